// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The directories of an ISO 9660 file system read from their records: what each entry is called
// under the image's name set, where its data lies, and which entries a damaged image holds that no
// path can name. Read from the bytes the image's sector source gives, never through another
// library's reading of the records:
//   - Joliet names are UTF-16 big-endian (UCS-2 on older discs), surrogate pairs included, and
//     become UTF-8 in full; a lone surrogate becomes U+FFFD;
//   - Rock Ridge names come from NM entries, continued in CE areas where the record has no room;
//   - Rock Ridge deep-folder relocation is undone: an entry with a child link (CL) is the
//     relocated folder, in its real place; the folders marked relocated (RE) are not listed, nor
//     is the folder that held them once nothing else is left in it;
//   - a file recorded in several extents (ISO 9660 level 3, files of 4 GiB and more) is one
//     entry of its whole size.
// Every bound is checked against the records and the image's size; a record that breaks them
// makes the folder unreadable (DiscError), an entry that cannot be given is a DamagedEntry.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "disc/DiscImage.h"

namespace kvx::disc {

// The recording time of a directory record (its 7 bytes: years since 1900, month, day, hour,
// minute, second, offset from UTC in quarter hours) as seconds since 1970 UTC; 0 when the fields
// make no date.
int64_t RecordTime(const uint8_t* fields);

// Reads size bytes of user data from the start of logical sector `sector`; throws DiscError.
using ReadUserData = std::function<void(uint64_t sector, uint8_t* into, std::size_t size)>;

// A folder above the one being read, root first.
struct FolderOnPath {
    uint32_t sector = 0;
    std::string path; // as DiscEntry::libPath
};

class DirectoryReader {
public:
    // sectors: how many logical sectors the image holds (nothing beyond is read); root: the root
    // folder of the tree that names is read from (its first record tells how Rock Ridge entries
    // are laid out).
    // image: the file that errors name.
    DirectoryReader(std::string image, NameSet names, uint64_t sectors, const DiscEntry& root,
                    ReadUserData read);

    // The entries of folder, in the order of their records. above: the folders from the root down
    // to folder's parent (empty for the root). Throws DiscError when the records are malformed.
    FolderRecords read(const DiscEntry& folder, std::span<const FolderOnPath> above) const;

    // One record's fields, and what its Rock Ridge entries say (the reader's own).
    struct Record;
    struct SystemUse;

private:
    void readSystemUse(const uint8_t* area, std::size_t size, SystemUse& use,
                       const std::string& where) const;
    std::string relocatedFolder(const DiscEntry& holder, DiscEntry& entry) const;
    bool holdsOnlyRelocated(const DiscEntry& folder) const;
    std::vector<uint8_t> readDirectory(const DiscEntry& folder) const;

    std::string image_;
    NameSet names_;
    uint64_t sectors_;
    ReadUserData read_;
    std::size_t suspSkip_ = 0; // bytes before the System Use entries of every record
};

// Whether the first sector of a root folder's directory opens with the sharing protocol's SP
// entry in its "." record, as a tree with Rock Ridge entries does: how many bytes every record's
// System Use area then has before its entries; nothing when there is no SP entry.
std::optional<std::size_t> SharingProtocolSkip(std::span<const uint8_t> rootSector);

// The UTF-8 form of a Joliet name's UTF-16 big-endian bytes (an odd last byte is dropped).
std::string Utf8OfUtf16BigEndian(std::span<const uint8_t> bytes);

} // namespace kvx::disc
