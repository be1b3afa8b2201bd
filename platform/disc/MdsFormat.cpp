// SPDX-License-Identifier: GPL-3.0-or-later
// Media descriptors (.mds, version 1) with their data file (.mdf): sessions, their tracks with
// mode, sector size and where each starts in the data file. All numbers little-endian.

#include <algorithm>
#include <array>

#include "disc/ImageFormat.h"
#include "disc/Intl.h"

namespace kvx::disc {

namespace {

// Recognises a media descriptor by its opening text and turns it into a DiscLayout, without
// reading any sector data. kMdsFormat joins the check and the reader for the code that chooses a
// format. ReadMds holds the whole descriptor in memory and follows the byte offsets stored in it:
// header to session table, session to track blocks, track block to its length and its footer,
// footer to the data file's name. An offset must pass the need check before the bytes behind it
// are read, because the Le16 and Le32 reads rely on it.
constexpr std::string_view kSignature = "MEDIA DESCRIPTOR";
constexpr std::size_t kLargestDescriptor = 1 << 20;
constexpr std::size_t kHeader = 88;
constexpr std::size_t kSessionBlock = 24;
constexpr std::size_t kTrackBlock = 80;
constexpr std::size_t kExtraBlock = 8;
constexpr std::size_t kFooter = 16;

bool LooksLikeMds(const ImageProbe& probe) {
    return probe.head().substr(0, kSignature.size()) == kSignature;
}

// Only the low four bits count, so 0xA9 and 0x09 both give Audio. An empty result makes ReadMds
// refuse the descriptor.
std::optional<TrackMode> ModeOf(uint8_t byte) {
    switch (byte & 0x0F) {
    case 0x9:
        return TrackMode::Audio;
    case 0xA:
        return TrackMode::Mode1;
    case 0xB:
        return TrackMode::Mode2;
    case 0xC:
        return TrackMode::Mode2Form1;
    case 0xD:
        return TrackMode::Mode2Form2;
    }
    return std::nullopt;
}

// The data file's name as the footer gives it: 8-bit bytes or UTF-16LE, ended by a zero.
std::string FileName(std::string_view mds, std::size_t at, bool wide, const std::string& path) {
    std::string name;
    if (wide) {
        // Both bytes of a unit must lie inside the descriptor, so an odd last byte is left unread
        // and the name counts as unended.
        for (std::size_t i = at; i + 1 < mds.size(); i += 2) {
            const char32_t unit = Le16(mds, i);
            if (unit == 0)
                return name;
            // Names of data files are short and mostly ASCII; others as UTF-8.
            if (unit < 0x80) {
                name += static_cast<char>(unit);
            } else if (unit < 0x800) {
                // Two UTF-8 bytes: U+00E9 gives 0xC3 0xA9.
                name += static_cast<char>(0xC0 | (unit >> 6));
                name += static_cast<char>(0x80 | (unit & 0x3F));
            } else {
                // Three UTF-8 bytes: U+65E5 gives 0xE6 0x97 0xA5.
                name += static_cast<char>(0xE0 | (unit >> 12));
                name += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
                name += static_cast<char>(0x80 | (unit & 0x3F));
            }
        }
    } else {
        const std::size_t end = mds.find('\0', at);
        if (end != std::string_view::npos)
            return std::string(mds.substr(at, end - at));
    }
    throw DiscError(path, _("a damaged media descriptor: the data file's name runs past its end"));
}

DiscLayout ReadMds(const ImageProbe& probe) {
    const std::string& path = probe.path();
    const std::string bytes = probe.wholeFile(kLargestDescriptor);
    const std::string_view mds = bytes;
    const auto damaged = [&](const std::string& what) {
        return DiscError(
            path, intl::Format(_("a truncated or damaged media descriptor: %s"), what.c_str()));
    };
    // The first test keeps the subtraction in the second from wrapping, and no sum is formed that
    // could overflow. In a descriptor of 500 bytes, 80 bytes at 490 fail because only 10 are left.
    // Callers mark the text with N_ and it is translated here, when the error is built.
    const auto need = [&](std::size_t at, std::size_t size, const char* what) {
        if (at > mds.size() || size > mds.size() - at)
            throw damaged(intl::Format(_("%s lies past its end (byte %s of %s)"), _(what),
                                       std::to_string(at).c_str(),
                                       std::to_string(mds.size()).c_str()));
    };
    // Covers the fixed fields read below, the last of which ends at byte 84.
    need(0, kHeader, N_("the header"));
    const uint8_t major = static_cast<uint8_t>(mds[16]);
    if (major != 1)
        throw DiscError(path, intl::Format(_("a media descriptor of version %u, which may be "
                                             "compressed or encrypted; only version 1 is read"),
                                           unsigned{major}));
    const unsigned sessions = Le16(mds, 0x14);
    const uint32_t sessionsAt = Le32(mds, 0x50);
    if (sessions == 0 || sessions > 99)
        throw damaged(intl::Format(_("it claims %u sessions"), sessions));
    // At most 99 * 24 = 2376 bytes, so the product cannot overflow; the table must fit as a whole
    // before the loop starts.
    need(sessionsAt, std::size_t{sessions} * kSessionBlock, N_("the session table"));

    DiscLayout layout;
    // Declared outside the session loop, so a later session's track can use a file named in an
    // earlier one.
    std::string dataFile;
    for (unsigned s = 0; s < sessions; ++s) {
        const std::size_t session = sessionsAt + s * kSessionBlock;
        const unsigned number = Le16(mds, session + 8);
        const unsigned blocks = static_cast<uint8_t>(mds[session + 10]);
        const uint32_t blocksAt = Le32(mds, session + 20);
        need(blocksAt, std::size_t{blocks} * kTrackBlock, N_("a session's track table"));
        for (unsigned b = 0; b < blocks; ++b) {
            const std::size_t block = blocksAt + b * kTrackBlock;
            const unsigned point = static_cast<uint8_t>(mds[block + 4]);
            if (point == 0 || point > 99)
                continue; // a lead-in point (first and last track, lead-out)
            const std::optional<TrackMode> mode = ModeOf(static_cast<uint8_t>(mds[block]));
            if (!mode)
                throw damaged(intl::Format(_("track %u has the unknown mode 0x%02X"), point,
                                           unsigned{static_cast<uint8_t>(mds[block])}));
            Track track;
            track.number = static_cast<int>(point);
            // A session numbered 0 takes its place in the table instead, counted from 1.
            track.session = static_cast<int>(number == 0 ? s + 1 : number);
            track.mode = *mode;
            track.sectorSize = Le16(mds, block + 16);
            track.startLba = Le32(mds, block + 36);
            track.fileOffset = Le64(mds, block + 40);
            const uint32_t extraAt = Le32(mds, block + 12);
            // Without this block sectors keeps its default; SectorSource works out a count of 0
            // from the data file's size.
            if (extraAt != 0) {
                need(extraAt, kExtraBlock, N_("a track's length"));
                track.sectors = Le32(mds, extraAt + 4);
            }
            const uint32_t names = Le32(mds, block + 48);
            const uint32_t footerAt = Le32(mds, block + 52);
            if (names > 0 && footerAt != 0) {
                need(footerAt, kFooter, N_("a track's file name"));
                const uint32_t nameAt = Le32(mds, footerAt);
                // Only the first byte is checked here, as the length is unknown; FileName looks
                // for the ending zero itself and throws if there is none.
                need(nameAt, 1, N_("a track's file name"));
                std::string name = FileName(mds, nameAt, Le32(mds, footerAt + 4) != 0, path);
                // "*.mdf": this descriptor's own name with the data file's extension.
                if (name.size() > 1 && name[0] == '*') {
                    // For "/games/disc.mds" and "*.mdf" the slash is at 6 and the dot at 11, so
                    // the stem "disc" gives "disc.mdf". A dot before the last slash belongs to a
                    // folder, and the whole file name is then the stem.
                    const std::size_t slash = path.rfind('/');
                    const std::size_t dot = path.rfind('.');
                    const std::size_t stem =
                        dot == std::string::npos || (slash != std::string::npos && dot < slash)
                            ? path.size()
                            : dot;
                    name = path.substr(slash == std::string::npos ? 0 : slash + 1,
                                       stem - (slash == std::string::npos ? 0 : slash + 1)) +
                           name.substr(1);
                }
                track.file = FindDataFile(path, name);
                // Remembers the resolved file for following tracks that name none; the first track
                // kept must therefore name one.
                dataFile = track.file;
            } else if (dataFile.empty()) {
                throw damaged(intl::Format(_("track %u names no data file"), point));
            } else {
                track.file = dataFile;
            }
            layout.tracks.push_back(track);
        }
    }
    return layout;
}

constexpr std::array<std::string_view, 1> kExtensions = {".mds"};

} // namespace

// N_ leaves the plain literal here, since this is initialised before main can choose a language.
const ImageFormat kMdsFormat = {N_("media descriptor"), kExtensions, LooksLikeMds, ReadMds};

} // namespace kvx::disc
