// SPDX-License-Identifier: GPL-3.0-or-later
#include "disc/DiscLayout.h"
#include "disc/Intl.h"

#include <string>

namespace kvx::disc {

// The mode is decided first, then the sector size within it. Empty means the pair cannot be read
// as a file system, which CheckLayout turns into an error for a data track that is not form 2, so
// a new mode or size has to be added here as well.
std::optional<uint32_t> UserDataOffset(TrackMode mode, uint32_t sectorSize) {
    // The subchannel bytes trail the raw sector, so both raw sizes share one offset.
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
        // 12 bytes of sync, 4 of header and 8 of sub-header come first: 12 + 4 + 8 = 24. MODE1 has
        // no sub-header, hence its 16.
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
        throw DiscError(descriptor, _("its track table lists no track"));
    if (layout.tracks.size() > kMostTracks)
        throw DiscError(descriptor, intl::Format(_("its track table lists %zu tracks, more than a "
                                                   "disc holds"),
                                                 layout.tracks.size()));
    const Track* previous = nullptr;
    for (const Track& track : layout.tracks) {
        const uint32_t size = track.sectorSize;
        // 2324 passes for form 2 only; a MODE1 track of that size is refused here.
        if (size != kCookedSector && size != kMode2Sector && size != kRawSector &&
            size != kRawSubSector && !(track.mode == TrackMode::Mode2Form2 && size == 2324))
            throw DiscError(descriptor, intl::Format(_("track %d has sectors of %u bytes, none "
                                                       "of 2048, 2336, 2352 or 2448"),
                                                     track.number, size));
        // Form 2 is exempt because UserDataOffset gives nothing for it at any size. A MODE1 track
        // in 2336-byte sectors passes the size check above but stops here.
        if (track.isData() && track.mode != TrackMode::Mode2Form2 &&
            !UserDataOffset(track.mode, size))
            throw DiscError(descriptor, intl::Format(_("track %d is %s in sectors of %u bytes, "
                                                       "which is no layout"),
                                                     track.number, ModeName(track.mode), size));
        if (track.startLba < -150 || track.startLba > (int64_t{1} << 32))
            throw DiscError(descriptor,
                            intl::Format(_("track %d starts at an impossible address (%s)"),
                                         track.number, std::to_string(track.startLba).c_str()));
        // Only neighbours are compared. A track at 0 with 300 sectors lets the next start at 300
        // but not at 299; when its length is 0 (unknown), only the order of the starts is checked.
        if (previous) {
            const bool ordered = track.startLba >= previous->startLba;
            const bool apart =
                previous->sectors == 0 ||
                previous->startLba + static_cast<int64_t>(previous->sectors) <= track.startLba;
            if (!ordered || !apart)
                throw DiscError(descriptor,
                                intl::Format(_("track %d overlaps track %d in the track table"),
                                             track.number, previous->number));
        }
        previous = &track;
    }
}

} // namespace kvx::disc
