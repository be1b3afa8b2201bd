// SPDX-License-Identifier: GPL-3.0-or-later
#include "disc/CueSheet.h"

#include "disc/Intl.h"
#include "disc/TextParts.h"

#include <cctype>
#include <charconv>
#include <optional>

namespace kvx::disc {

namespace {

// Recognises cue sheets and parses them line by line. ParseCueSheet cuts the text at newlines,
// takes words off the front of each line with NextWord, and lets the first word pick the branch.
// State is carried down the sheet: a TRACK takes the current file and session, while INDEX and
// PREGAP times land in the track added last, so the order of lines matters. Number and Frames
// return nothing on bad text and leave the caller to decide whether that is an error.
// LooksLikeCueSheet splits lines the same way but answers only yes or no.
std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

// The next word of line (a quoted one without its quotes), removed from line.
std::string NextWord(std::string_view& line) {
    line = Trim(line);
    if (line.empty())
        return {};
    std::string word;
    // A quoted word may hold spaces: FILE "a b.bin" BINARY gives a b.bin and leaves BINARY in
    // line. Without a closing quote the word runs to the end of the line. There is no escape for a
    // quote inside the quotes.
    if (line.front() == '"') {
        const std::size_t end = line.find('"', 1);
        word = std::string(line.substr(1, end == std::string_view::npos ? end : end - 1));
        line.remove_prefix(end == std::string_view::npos ? line.size() : end + 1);
        return word;
    }
    std::size_t end = 0;
    while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])))
        ++end;
    word = std::string(line.substr(0, end));
    line.remove_prefix(end);
    return word;
}

// The whole text must be decimal digits: from_chars skips no spaces and takes no sign for an
// unsigned value, and stopping early counts as failure. "07" gives 7, while "7x", "-1", an empty
// text and a value too large for unsigned give nothing.
std::optional<unsigned> Number(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

// "mm:ss:ff" as frames, or nothing: seconds under 60, frames under 75, minutes as a disc has
// them (a few hours at most).
std::optional<uint64_t> Frames(std::string_view msf) {
    const std::size_t first = msf.find(':');
    // The second search is skipped when the first failed, since npos + 1 would wrap to 0 and
    // search from the start again.
    const std::size_t second = first == std::string_view::npos ? first : msf.find(':', first + 1);
    if (second == std::string_view::npos)
        return std::nullopt;
    const auto m = Number(msf.substr(0, first));
    const auto s = Number(msf.substr(first + 1, second - first - 1));
    const auto f = Number(msf.substr(second + 1));
    if (!m || !s || !f || *m > 999 || *s >= 60 || *f >= 75)
        return std::nullopt;
    // "02:03:04" is (2 * 60 + 3) * 75 + 4 = 9229 frames. The sum is made in 64 bits from the first
    // product on.
    return (uint64_t{*m} * 60 + *s) * 75 + *f;
}

struct Mode {
    std::string_view name;
    TrackMode mode;
    uint32_t size;
};

// Names must be in upper case, because ParseCueSheet compares them with the upper-cased word of
// the sheet. Rows can share a TrackMode and differ only in sector size, as MODE1/2048 and
// MODE1/2352 do, so both values go into the track.
constexpr Mode kModes[] = {
    {"AUDIO", TrackMode::Audio, kRawSector},
    {"CDG", TrackMode::Audio, kRawSubSector},
    {"MODE1/2048", TrackMode::Mode1, kCookedSector},
    {"MODE1/2352", TrackMode::Mode1, kRawSector},
    {"MODE1/2448", TrackMode::Mode1, kRawSubSector},
    {"MODE2/2048", TrackMode::Mode2Form1, kCookedSector},
    {"MODE2/2324", TrackMode::Mode2Form2, 2324},
    {"MODE2/2336", TrackMode::Mode2, kMode2Sector},
    {"MODE2/2352", TrackMode::Mode2, kRawSector},
    {"MODE2/2448", TrackMode::Mode2, kRawSubSector},
    {"CDI/2336", TrackMode::Mode2, kMode2Sector},
    {"CDI/2352", TrackMode::Mode2, kRawSector},
};

} // namespace

bool LooksLikeCueSheet(std::string_view bytes) {
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    // Finding a command does not end the scan: a control byte further on still makes the answer
    // false.
    bool command = false;
    std::size_t start = 0;
    while (start < bytes.size()) {
        std::size_t end = bytes.find('\n', start);
        if (end == std::string_view::npos)
            end = bytes.size();
        const std::string_view line = bytes.substr(start, end - start);
        for (const char c : line) {
            const auto u = static_cast<unsigned char>(c);
            if (u == 0 || (u < 0x20 && c != '\t' && c != '\r'))
                return false; // binary bytes: not a text file
        }
        std::string_view rest = line;
        const std::string word = Upper(NextWord(rest));
        if (word == "FILE" || word == "TRACK")
            command = true;
        start = end + 1;
    }
    return command;
}

std::vector<CueTrack> ParseCueSheet(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    std::vector<CueTrack> tracks;
    std::string file;
    std::size_t files = 0;
    int session = 1;
    std::size_t start = 0;
    int lineNumber = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        ++lineNumber;
        // Builds the exception but does not throw it; callers write throw fail(...). It captures
        // by reference, so it reports the current lineNumber, counted from 1.
        const auto fail = [&](const std::string& what) {
            return CueSyntaxError(intl::Format(_("line %d: %s"), lineNumber, what.c_str()));
        };
        const std::string command = Upper(NextWord(line));
        if (command == "FILE") {
            file = NextWord(line);
            if (file.empty())
                throw fail(_("FILE names no file"));
            // Files are counted rather than compared by name, so two FILE lines with the same name
            // still get different file numbers.
            ++files;
        } else if (command == "TRACK") {
            if (files == 0)
                throw fail(_("a TRACK before any FILE"));
            CueTrack track;
            const std::string number = NextWord(line);
            const auto value = Number(number);
            if (!value || *value < 1 || *value > 99)
                throw fail(
                    intl::Format(_("TRACK %s is no track number (1 to 99)"), number.c_str()));
            track.number = static_cast<int>(*value);
            track.mode = Upper(NextWord(line));
            const Mode* mode = nullptr;
            for (const Mode& known : kModes) {
                if (known.name == track.mode)
                    mode = &known;
            }
            if (!mode)
                throw fail(intl::Format(_("the track mode %s is none of AUDIO, MODE1/2048, "
                                          "MODE1/2352, MODE2/2336, MODE2/2352"),
                                        track.mode.c_str()));
            track.trackMode = mode->mode;
            track.sectorSize = mode->size;
            track.file = file;
            // A TRACK before any FILE has already thrown, so files is at least 1 and the
            // subtraction cannot wrap.
            track.fileNumber = files - 1;
            track.session = session;
            tracks.push_back(track);
        } else if (command == "INDEX" || command == "PREGAP") {
            if (tracks.empty())
                throw fail(intl::Format(_("%s before any TRACK"), command.c_str()));
            // PREGAP has no number before its time, so number stays empty and the next word is the
            // time.
            const std::string number = command == "INDEX" ? NextWord(line) : "";
            const std::string time = NextWord(line);
            // The time of every INDEX is checked, but only that of INDEX 1 is stored below. A bad
            // time on INDEX 00 therefore still rejects the sheet.
            const std::optional<uint64_t> frames = Frames(time);
            if (!frames)
                throw fail(intl::Format(
                    _("%s is no time (mm:ss:ff, seconds under 60, frames "
                      "under 75)"),
                    (command + " " + (number.empty() ? "" : number + " ") + time).c_str()));
            if (command == "PREGAP")
                tracks.back().pregap = *frames;
            else if (Number(number) == 1u)
                tracks.back().index1 = *frames;
        } else if (command == "REM") {
            // A session number that is missing or outside 1 to 99 is ignored and the current
            // session stays. The change reaches only the TRACK lines that follow.
            if (Upper(NextWord(line)) == "SESSION") {
                const auto value = Number(NextWord(line));
                if (value && *value >= 1 && *value <= 99)
                    session = static_cast<int>(*value);
            }
        }
    }
    return tracks;
}

} // namespace kvx::disc
