// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a descriptor reader says about a disc: its tracks, where their sectors lie, how big a
// sector is and where its user data starts. Every image format ends here; the sector source
// (SectorSource.h) reads from it and the file system sits on that.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "disc/DiscError.h"

namespace kvx::disc {

enum class TrackMode {
    Audio,
    Mode1,      // 2048 bytes of user data a sector
    Mode2,      // formless MODE2 (2336 bytes after the header), read as form 1 when it is one
    Mode2Form1, // 2048 bytes of user data after the 8-byte sub-header
    Mode2Form2, // 2324 bytes a sector: video and sound, never a file system
};

// Sector sizes an image may store: user data only, MODE2 without sync and header, raw, and raw
// followed by 96 bytes of subchannel.
constexpr uint32_t kCookedSector = 2048;
constexpr uint32_t kMode2Sector = 2336;
constexpr uint32_t kRawSector = 2352;
constexpr uint32_t kRawSubSector = 2448;

struct Track {
    int number = 1;
    int session = 1;
    TrackMode mode = TrackMode::Mode1;
    std::string file;        // the file holding its sectors (a path the reader can open)
    uint64_t fileOffset = 0; // byte offset in file of the sector at startLba
    uint32_t sectorSize = kCookedSector;
    int64_t startLba = 0; // the disc address of that sector (its index 1)
    uint64_t sectors = 0; // sectors it has from there; 0: up to the end of file
    bool isData() const { return mode != TrackMode::Audio; }
};

struct DiscLayout {
    std::vector<Track> tracks; // in disc order
};

// Where the 2048 bytes of user data start in a sector of this mode and size, or nothing for a
// combination that holds no file system (audio, form 2) or no known layout (a size none of the
// above). Raw MODE2 sectors are read as form 1, the form file systems are written in.
std::optional<uint32_t> UserDataOffset(TrackMode mode, uint32_t sectorSize);

// A short name of a mode for messages ("MODE1", "audio").
const char* ModeName(TrackMode mode);

// Checks a reader's layout against sanity: sector sizes it knows, tracks in disc order that do
// not overlap, at least one track. Throws DiscError naming descriptor when it fails.
void CheckLayout(const DiscLayout& layout, const std::string& descriptor);

} // namespace kvx::disc
