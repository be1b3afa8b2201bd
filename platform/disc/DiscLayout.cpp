// SPDX-License-Identifier: GPL-3.0-or-later
#include "disc/DiscLayout.h"

#include <string>

namespace kvx::disc {

std::optional<uint32_t> UserDataOffset(TrackMode mode, uint32_t sectorSize) {
    const bool raw = sectorSize == kRawSector || sectorSize == kRawSubSector;
    switch (mode) {
    case TrackMode::Audio:
    case TrackMode::Mode2Form2:
        return std::nullopt;
    case TrackMode::Mode1:
        if (sectorSize == kCookedSector)
            return 0;
        if (raw)
            return 16;
        return std::nullopt;
    case TrackMode::Mode2:
    case TrackMode::Mode2Form1:
        if (sectorSize == kCookedSector)
            return 0;
        if (sectorSize == kMode2Sector)
            return 8; // the sub-header, then the user data
        if (raw)
            return 24;
        return std::nullopt;
    }
    return std::nullopt;
}

const char* ModeName(TrackMode mode) {
    switch (mode) {
    case TrackMode::Audio:
        return "audio";
    case TrackMode::Mode1:
        return "MODE1";
    case TrackMode::Mode2:
        return "MODE2";
    case TrackMode::Mode2Form1:
        return "MODE2 form 1";
    case TrackMode::Mode2Form2:
        return "MODE2 form 2";
    }
    return "?";
}

void CheckLayout(const DiscLayout& layout, const std::string& descriptor) {
    // A CD holds at most 99 tracks; a table of more is damage (or a loop read out).
    constexpr std::size_t kMostTracks = 99;
    if (layout.tracks.empty())
        throw DiscError(descriptor, "its track table lists no track");
    if (layout.tracks.size() > kMostTracks)
        throw DiscError(descriptor, "its track table lists " +
                                        std::to_string(layout.tracks.size()) +
                                        " tracks, more than a disc holds");
    const Track* previous = nullptr;
    for (const Track& track : layout.tracks) {
        const std::string which = "track " + std::to_string(track.number);
        const uint32_t size = track.sectorSize;
        if (size != kCookedSector && size != kMode2Sector && size != kRawSector &&
            size != kRawSubSector && !(track.mode == TrackMode::Mode2Form2 && size == 2324))
            throw DiscError(descriptor, which + " has sectors of " + std::to_string(size) +
                                            " bytes, none of 2048, 2336, 2352 or 2448");
        if (track.isData() && track.mode != TrackMode::Mode2Form2 &&
            !UserDataOffset(track.mode, size))
            throw DiscError(descriptor, which + " is " + ModeName(track.mode) + " in sectors of " +
                                            std::to_string(size) + " bytes, which is no layout");
        if (track.startLba < -150 || track.startLba > (int64_t{1} << 32))
            throw DiscError(descriptor, which + " starts at an impossible address (" +
                                            std::to_string(track.startLba) + ")");
        if (previous) {
            const bool ordered = track.startLba >= previous->startLba;
            const bool apart =
                previous->sectors == 0 ||
                previous->startLba + static_cast<int64_t>(previous->sectors) <= track.startLba;
            if (!ordered || !apart)
                throw DiscError(descriptor, which + " overlaps track " +
                                                std::to_string(previous->number) +
                                                " in the track table");
        }
        previous = &track;
    }
}

} // namespace kvx::disc
