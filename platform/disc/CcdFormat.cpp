// SPDX-License-Identifier: GPL-3.0-or-later
// Clone descriptors (.ccd, an INI text) with their raw image (.img; the .sub beside it holds
// subchannel data only and is never needed): the tracks from the [Entry n] points of the table
// of contents, their modes from the [TRACK n] sections.

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <map>

#include "disc/ImageFormat.h"
#include "disc/Intl.h"
#include "disc/TextParts.h"

namespace kvx::disc {

namespace {

// Turns the descriptor's text into a DiscLayout whose tracks all lie in one raw image.
// LooksLikeCcd judges by the opening bytes alone; ReadCcd then splits the text into sections,
// gathers track points and lead-outs from the [Entry n] ones, sorts the points by address and
// works out each track's byte offset and length. That order matters: the last step relies on
// sorted neighbours and on the lead-outs being complete. A missing entry value or an empty track
// list ends in a DiscError.
constexpr std::size_t kLargestDescriptor = 1 << 20;
// The lead-out and lead-in between the first session and the second, and between later ones:
// addresses a drive counts but the image file does not hold.
constexpr int64_t kFirstSessionGap = 11400;
constexpr int64_t kLaterSessionGap = 6900;

// The cast keeps bytes above 0x7F from reaching tolower as negative numbers, for which its
// behaviour is undefined.
std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Steps over a UTF-8 byte order mark, then compares nine characters, the length of "[clonecd]", in
// any letter case. A shorter head just fails to match.
bool LooksLikeCcd(const ImageProbe& probe) {
    std::string_view head = probe.head();
    if (head.substr(0, 3) == "\xEF\xBB\xBF")
        head.remove_prefix(3);
    return Lower(Trim(head).substr(0, 9)) == "[clonecd]";
}

// A value in decimal or 0x hex, or nothing.
std::optional<int64_t> Value(std::string_view text) {
    text = Trim(text);
    int base = 10;
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // The whole text has to be one number: "12abc", a lone "0x" and a value too large for 64 bits
    // give nothing, while "0xa2" gives 162.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return negative ? -value : value;
}

DiscLayout ReadCcd(const ImageProbe& probe) {
    const std::string& path = probe.path();
    const std::string text = probe.wholeFile(kLargestDescriptor);
    // Sections by their lower-cased names, keys lower-cased too.
    std::map<std::string, std::map<std::string, std::string>> sections;
    // Null until the first header, so lines ahead of it are dropped. A map's elements stay in
    // place as sections are added, which keeps this pointer valid.
    std::map<std::string, std::string>* current = nullptr;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string_view line = Trim(std::string_view(text).substr(start, end - start));
        start = end + 1;
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            // A header that occurs twice continues the same section, and a repeated key keeps its
            // later value.
            current = &sections[Lower(Trim(line.substr(1, line.size() - 2)))];
        } else if (current) {
            const std::size_t equals = line.find('=');
            if (equals != std::string_view::npos)
                (*current)[Lower(Trim(line.substr(0, equals)))] =
                    std::string(Trim(line.substr(equals + 1)));
        }
    }
    const auto damaged = [&](const std::string& what) {
        return DiscError(path, intl::Format(_("a damaged clone descriptor: %s"), what.c_str()));
    };

    struct Point {
        int session = 1;
        int track = 0;
        int control = 0;
        int64_t lba = 0;
    };
    std::vector<Point> tracks;
    std::map<int, int64_t> leadOut; // the lead-out address of each session
    for (const auto& section : sections) {
        const std::string& name = section.first;
        const std::map<std::string, std::string>& keys = section.second;
        if (name.rfind("entry ", 0) != 0)
            continue;
        const auto get = [&](const char* key) -> int64_t {
            const auto found = keys.find(key);
            const std::optional<int64_t> value =
                found == keys.end() ? std::nullopt : Value(found->second);
            if (!value)
                throw damaged(intl::Format(_("[%s] has no %s value"), name.c_str(), key));
            return *value;
        };
        Point point;
        point.session = static_cast<int>(get("session"));
        const int64_t which = get("point");
        point.control = static_cast<int>(get("control"));
        point.lba = get("plba");
        if (which == 0xA2)
            leadOut[point.session] = point.lba;
        // Points 1 to 99 are tracks; others, the lead-out's 0xA2 (162) among them, add none. All
        // four values are read before this test, so an entry that is no track must have them too.
        if (which < 1 || which > 99)
            continue;
        point.track = static_cast<int>(which);
        tracks.push_back(point);
    }
    if (tracks.empty())
        throw damaged(_("its table of contents lists no track"));
    // The map yields sections in text order, "entry 10" before "entry 2", so disc order is
    // restored here. The session changes and track lengths below compare neighbours.
    std::sort(tracks.begin(), tracks.end(),
              [](const Point& a, const Point& b) { return a.lba < b.lba; });

    // The image beside the descriptor: the same name with .img.
    const std::size_t slash = path.rfind('/');
    // A dot counts only after the last slash: "/discs/Game.ccd" gives "Game", and a dot in a
    // folder's name cuts nothing off.
    const std::size_t dot = path.rfind('.');
    const std::string stem = path.substr(
        slash == std::string::npos ? 0 : slash + 1,
        (dot == std::string::npos || (slash != std::string::npos && dot < slash) ? path.size()
                                                                                 : dot) -
            (slash == std::string::npos ? 0 : slash + 1));
    const std::string image = FindDataFile(path, stem + ".img");

    DiscLayout layout;
    int64_t skipped = 0; // addresses of the gaps between sessions, which the image lacks
    int session = tracks.front().session;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const Point& point = tracks[i];
        if (point.session != session) {
            // With a lead-out at 20000 and the next session's first track at 31400, the gap is
            // 11400, and that track begins at sector 20000 of the image. The fixed gaps serve only
            // when the lead-out is absent or not below the track's address.
            const auto end = leadOut.find(session);
            const int64_t gap = end != leadOut.end() && point.lba > end->second
                                    ? point.lba - end->second
                                    : (session == 1 ? kFirstSessionGap : kLaterSessionGap);
            skipped += gap;
            session = point.session;
        }
        Track track;
        track.number = point.track;
        track.session = point.session;
        track.sectorSize = kRawSector;
        track.file = image;
        track.startLba = point.lba;
        // Checked before the cast below, where a negative sector would wrap to a huge offset.
        // startLba keeps the disc address, gaps included; only the file offset leaves them out.
        if (point.lba - skipped < 0)
            throw damaged(intl::Format(_("track %d starts before the image"), point.track));
        track.fileOffset = static_cast<uint64_t>(point.lba - skipped) * kRawSector;
        // The mode from [TRACK n] when it says one; else the control bits tell data from audio.
        const auto section = sections.find("track " + std::to_string(point.track));
        std::optional<int64_t> mode;
        if (section != sections.end()) {
            const auto found = section->second.find("mode");
            if (found != section->second.end())
                mode = Value(found->second);
        }
        if (mode)
            track.mode = *mode == 0   ? TrackMode::Audio
                         : *mode == 1 ? TrackMode::Mode1
                                      : TrackMode::Mode2Form1;
        else
            track.mode = (point.control & 0x04) ? TrackMode::Mode1 : TrackMode::Audio;
        // The next track bounds this one only within its session, or the gap would count as data.
        // Tracks at 0 and 15000 with a lead-out at 20000 get 15000 and 5000 sectors. With neither
        // bound, sectors keeps its default.
        if (i + 1 < tracks.size() && tracks[i + 1].session == point.session)
            track.sectors = static_cast<uint64_t>(tracks[i + 1].lba - point.lba);
        else if (const auto end = leadOut.find(point.session);
                 end != leadOut.end() && end->second > point.lba)
            track.sectors = static_cast<uint64_t>(end->second - point.lba);
        layout.tracks.push_back(track);
    }
    return layout;
}

constexpr std::array<std::string_view, 1> kExtensions = {".ccd"};

} // namespace

const ImageFormat kCcdFormat = {N_("clone descriptor"), kExtensions, LooksLikeCcd, ReadCcd};

} // namespace kvx::disc
