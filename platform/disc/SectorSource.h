// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one way the file system reads a disc: the 2048 bytes of user data of a logical sector,
// whatever layout the image stores it in (2048-byte sectors, MODE2 without sync and header,
// raw 2352-byte sectors in MODE1 or MODE2 form 1, raw sectors followed by 96 bytes of
// subchannel), from whichever track and data file holds that address. Addresses are the disc's
// own (absolute), as the directory records of a later session give them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "disc/DiscLayout.h"
#include "disc/UniqueFd.h"

namespace kvx::disc {

class SectorSource {
public:
    // Opens every data file of the layout once, for the life of the source. Errors name
    // descriptor (the file given) and say which data file and what is wrong with it.
    SectorSource(const DiscLayout& layout, const std::string& descriptor);

    SectorSource(const SectorSource&) = delete;
    SectorSource& operator=(const SectorSource&) = delete;

    // The tracks, their sector counts known.
    const std::vector<Track>& tracks() const { return tracks_; }
    // The path of the file holding a track's sectors, and its size.
    const std::string& fileOf(std::size_t track) const { return files_[fileIndex_[track]].path; }
    int fdOf(std::size_t track) const { return files_[fileIndex_[track]].fd.get(); }
    // Where the user data of a track's sectors starts in each.
    uint32_t dataOffsetOf(std::size_t track) const { return dataOffset_[track]; }

    // The data track holding the address, or nothing.
    std::optional<std::size_t> trackAt(int64_t lba) const;
    // Whether count sectors from lba all lie in one data track of the image.
    bool holds(int64_t lba, uint64_t count) const;

    // Reads size bytes of user data, from offsetInFirst bytes into sector lba on, through the
    // following sectors of its track. scratch is room for whole raw sectors (a larger one means
    // fewer reads; none is needed for 2048-byte sectors, which are read straight into `into`).
    // Throws DiscError naming the data file when the image ends or cannot be read.
    void read(int64_t lba, uint64_t offsetInFirst, uint8_t* into, std::size_t size,
              std::span<uint8_t> scratch) const;

    // Where size bytes of user data from sector lba on lie as one byte range of a data file
    // (2048-byte sectors): its descriptor and the offset. Nothing for other layouts, where user
    // data sits between sector headers.
    struct Contiguous {
        int fd;
        uint64_t offset;
    };
    std::optional<Contiguous> contiguous(int64_t lba, uint64_t size) const;

private:
    struct DataFile {
        std::string path;
        UniqueFd fd;
        uint64_t size = 0;
    };
    std::vector<Track> tracks_;
    std::vector<std::size_t> fileIndex_;
    std::vector<uint32_t> dataOffset_;
    std::vector<DataFile> files_;
};

} // namespace kvx::disc
