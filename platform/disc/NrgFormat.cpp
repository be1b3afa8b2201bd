// SPDX-License-Identifier: GPL-3.0-or-later
// .nrg images: the sectors first, then a list of chunks that a footer points at (NER5 and
// a 64-bit offset in version 2, NERO and a 32-bit one in version 1). Disc-at-once images give
// each track's offsets in DAOX/DAOI chunks, track-at-once ones in ETN2/ETNF; CUEX/CUES give the
// addresses, SINF the tracks of each session. All numbers big-endian.

#include <algorithm>
#include <array>
#include <map>

#include "disc/ImageFormat.h"
#include "disc/Intl.h"

namespace kvx::disc {

namespace {

// The chunk list is small; a list claiming more is damage, and reading it would cost for
// nothing.
constexpr std::size_t kLargestChunks = 1 << 20;
// Empty chunks take 8 bytes each, so a list within the size limit could still hold 131072 of them.
// Stopping here leaves END! unseen, and the list is refused as one that does not end.
constexpr int kMostChunks = 4096;

// version is 2 or 1 and decides how wide the offsets in the chunks are; chunks is the byte in the
// file where the chunk list starts.
struct Footer {
    int version = 0;
    uint64_t chunks = 0;
};

// Looks at the last 12 bytes for both versions. The version 2 footer fills them (4 of signature, 8
// of offset); the version 1 footer is 8 bytes long, so its signature sits at 4 and its offset at
// 8. Files under 12 bytes are turned away first, which also keeps the subtraction from wrapping.
std::optional<Footer> FooterOf(const ImageProbe& probe) {
    if (probe.size() < 12)
        return std::nullopt;
    const std::string tail = probe.bytesAt(probe.size() - 12, 12);
    if (tail.size() != 12)
        return std::nullopt;
    if (tail.substr(0, 4) == "NER5")
        return Footer{2, Be64(tail, 4)};
    if (tail.substr(4, 4) == "NERO")
        return Footer{1, Be32(tail, 8)};
    return std::nullopt;
}

// The footer's signature alone: where it points is the reader's to check, so that a footer
// pointing past the end is said as such.
bool LooksLikeNrg(const ImageProbe& probe) {
    return FooterOf(probe).has_value();
}

struct Mode {
    TrackMode mode;
    uint32_t size;
};

// The mode value fixes both the kind of track and its sector size. Track-at-once tracks use this
// size, while disc-at-once records carry their own, which replaces it.
std::optional<Mode> ModeOf(uint32_t value) {
    switch (value) {
    case 0x00:
        return Mode{TrackMode::Mode1, kCookedSector};
    case 0x02:
        return Mode{TrackMode::Mode2Form1, kCookedSector};
    case 0x03:
        return Mode{TrackMode::Mode2, kMode2Sector};
    case 0x05:
        return Mode{TrackMode::Mode1, kRawSector};
    case 0x06:
        return Mode{TrackMode::Mode2, kRawSector};
    case 0x07:
        return Mode{TrackMode::Audio, kRawSector};
    case 0x0F:
        return Mode{TrackMode::Mode1, kRawSubSector};
    case 0x10:
        return Mode{TrackMode::Audio, kRawSubSector};
    case 0x11:
        return Mode{TrackMode::Mode2, kRawSubSector};
    }
    return std::nullopt;
}

// Works in two passes. The first walks the chunks and collects extents, cue addresses and session
// counts; the second joins them by position into tracks. They are joined only after the walk, so
// the cue chunks may stand before or after the track chunks.
DiscLayout ReadNrg(const ImageProbe& probe) {
    const std::string& path = probe.path();
    const auto damaged = [&](const std::string& what) {
        return DiscError(path, intl::Format(_("a damaged .nrg image: %s"), what.c_str()));
    };
    const std::optional<Footer> footer = FooterOf(probe);
    if (!footer)
        throw damaged(_("no footer of the format in its last 12 bytes"));
    const uint64_t footerBytes = footer->version == 2 ? 12 : 8;
    // The byte where the footer starts, and so the upper bound for the chunk list and for the
    // tracks' data.
    const uint64_t end = probe.size() - footerBytes;
    if (footer->chunks >= end)
        throw damaged(intl::Format(_("its footer points past the end of the file (byte %s of %s)"),
                                   std::to_string(footer->chunks).c_str(),
                                   std::to_string(probe.size()).c_str()));
    if (end - footer->chunks > kLargestChunks)
        throw damaged(intl::Format(_("its chunk list claims %s bytes"),
                                   std::to_string(end - footer->chunks).c_str()));
    const std::string bytes =
        probe.bytesAt(footer->chunks, static_cast<std::size_t>(end - footer->chunks));
    const std::string_view list = bytes;
    const bool wide = footer->version == 2;

    // One track's bytes in the file, from offset up to but not including end. lba stays empty for
    // disc-at-once records, which sends the address choice below to the cue chunks.
    struct Extent {
        uint64_t offset = 0; // of index 1
        uint64_t end = 0;
        Mode mode{};
        std::optional<int64_t> lba;
        int session = 1;
    };
    std::vector<Extent> extents;
    std::vector<int64_t> index1; // from the cue chunks, in track order
    std::vector<uint32_t> sessionTracks;
    std::size_t at = 0;
    bool ended = false;
    for (int chunk = 0; chunk < kMostChunks && at + 8 <= list.size(); ++chunk) {
        const std::string_view id = list.substr(at, 4);
        const uint32_t size = Be32(list, at + 4);
        // Tested before the size, so the size field of END! plays no part.
        if (id == "END!") {
            ended = true;
            break;
        }
        // The loop condition guarantees at + 8 <= list.size(), so this subtraction cannot wrap.
        if (size > list.size() - at - 8)
            throw damaged(intl::Format(_("its chunk %s runs past the end of the file"),
                                       std::string(id).c_str()));
        const std::string_view body = list.substr(at + 8, size);
        // Moves on before the body is parsed, so a chunk of an unknown id is simply passed over.
        at += 8 + size;
        if (id == "CUEX" || id == "CUES") {
            for (std::size_t e = 0; e + 8 <= body.size(); e += 8) {
                const uint8_t track = static_cast<uint8_t>(body[e + 1]);
                const uint8_t index = static_cast<uint8_t>(body[e + 2]);
                // Keeps just the start of each real track: 0 is the lead-in, 0xAA the lead-out,
                // and other indexes are not the track's start. The track number is then dropped,
                // since the place in index1 ties an address to its track.
                if (track == 0 || track == 0xAA || index != 1)
                    continue;
                int64_t lba;
                if (id == "CUEX") {
                    // Signed, because addresses before sector 0 are negative: 0xFFFFFF6A is -150.
                    lba = static_cast<int32_t>(Be32(body, e + 4));
                } else {
                    const auto m = static_cast<uint8_t>(body[e + 5]);
                    const auto s = static_cast<uint8_t>(body[e + 6]);
                    const auto f = static_cast<uint8_t>(body[e + 7]);
                    // 75 frames a second, with sector 0 at 00:02:00: (0 * 60 + 2) * 75 + 0 - 150 =
                    // 0, and 01:02:10 gives 4510.
                    lba = (int64_t{m} * 60 + s) * 75 + f - 150;
                }
                index1.push_back(lba);
            }
        } else if (id == "DAOX" || id == "DAOI") {
            const std::size_t record = id == "DAOX" ? 42 : 30;
            if (body.size() < 22)
                throw damaged(
                    intl::Format(_("its %s chunk is cut short"), std::string(id).c_str()));
            // Provisional: one more than the SINF chunks met so far. The counts replace it below
            // for the tracks they cover.
            const int session = static_cast<int>(sessionTracks.size()) + 1;
            for (std::size_t r = 22; r + record <= body.size(); r += record) {
                const std::optional<Mode> mode = ModeOf(static_cast<uint8_t>(body[r + 14]));
                if (!mode)
                    throw damaged(intl::Format(_("a track of the unknown mode %u"),
                                               unsigned{static_cast<uint8_t>(body[r + 14])}));
                Extent extent;
                extent.mode = *mode;
                extent.mode.size = Be16(body, r + 12);
                extent.offset = wide ? Be64(body, r + 26) : Be32(body, r + 22);
                extent.end = wide ? Be64(body, r + 34) : Be32(body, r + 26);
                extent.session = session;
                extents.push_back(extent);
            }
        } else if (id == "ETN2" || id == "ETNF") {
            const std::size_t record = id == "ETN2" ? 32 : 20;
            for (std::size_t r = 0; r + record <= body.size(); r += record) {
                Extent extent;
                const uint64_t offset = wide ? Be64(body, r) : Be32(body, r);
                const uint64_t length = wide ? Be64(body, r + 8) : Be32(body, r + 4);
                const uint32_t mode = Be32(body, r + (wide ? 16 : 8));
                const std::optional<Mode> known = ModeOf(mode);
                if (!known)
                    throw damaged(intl::Format(_("a track of the unknown mode %u"), mode));
                extent.mode = *known;
                extent.offset = offset;
                // A length so large that the sum wraps gives an end below offset, which the range
                // check in the second pass refuses.
                extent.end = offset + length;
                extent.lba = Be32(body, r + (wide ? 20 : 12));
                extent.session = static_cast<int>(sessionTracks.size()) + 1;
                extents.push_back(extent);
            }
        } else if (id == "SINF") {
            if (body.size() >= 4)
                sessionTracks.push_back(Be32(body, 0));
        }
    }
    if (!ended)
        throw damaged(_("its chunk list does not end (no END! chunk)"));
    if (extents.empty())
        throw damaged(_("it lists no track (no DAOX, DAOI, ETN2 or ETNF chunk)"));

    // SINF chunks follow the sessions they count: the first chunk's tracks are session 1's.
    if (!sessionTracks.empty()) {
        // Counts of 2 and 1 put tracks 1 and 2 in session 1 and track 3 in session 2. Counts
        // beyond the tracks listed are ignored, and tracks beyond the counts keep the session set
        // while reading.
        std::size_t track = 0;
        for (std::size_t s = 0; s < sessionTracks.size(); ++s) {
            for (uint32_t k = 0; k < sessionTracks[s] && track < extents.size(); ++k)
                extents[track++].session = static_cast<int>(s) + 1;
        }
    }
    DiscLayout layout;
    for (std::size_t i = 0; i < extents.size(); ++i) {
        const Extent& extent = extents[i];
        // Must come before the division below, as a disc-at-once record can give a size of 0.
        if (extent.mode.size == 0)
            throw damaged(intl::Format(_("track %zu has sectors of 0 bytes"), i + 1));
        if (extent.end < extent.offset || extent.end > end)
            throw damaged(intl::Format(_("track %zu lies past the end of the file or ends before "
                                         "it starts"),
                                       i + 1));
        Track track;
        track.number = static_cast<int>(i) + 1;
        track.session = extent.session;
        track.mode = extent.mode.mode;
        track.sectorSize = extent.mode.size;
        track.file = path;
        track.fileOffset = extent.offset;
        // Part of a sector at the end is dropped: 2048000 bytes of 2048 give 1000 sectors, and so
        // do 2049000.
        track.sectors = (extent.end - extent.offset) / extent.mode.size;
        // The track's own address comes first, then the cue address at the same position, and last
        // the sector after the previous track: one starting at 0 with 1000 sectors puts the next
        // at 1000.
        if (extent.lba)
            track.startLba = *extent.lba;
        else if (i < index1.size())
            track.startLba = index1[i];
        else
            track.startLba = layout.tracks.empty()
                                 ? 0
                                 : layout.tracks.back().startLba +
                                       static_cast<int64_t>(layout.tracks.back().sectors);
        // SectorSource takes a count of 0 to mean everything up to the end of the file, which here
        // would include the chunk list and footer.
        if (track.sectors == 0)
            throw damaged(intl::Format(_("track %d holds no sector"), track.number));
        layout.tracks.push_back(track);
    }
    return layout;
}

constexpr std::array<std::string_view, 1> kExtensions = {".nrg"};

} // namespace

// ReadNrg looks for the footer again itself, so it does not depend on LooksLikeNrg having been
// called.
const ImageFormat kNrgFormat = {N_(".nrg image"), kExtensions, LooksLikeNrg, ReadNrg};

} // namespace kvx::disc
