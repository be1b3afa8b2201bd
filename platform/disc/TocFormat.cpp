// SPDX-License-Identifier: GPL-3.0-or-later
// Tables of contents (.toc + its data files): a disc type, then TRACK blocks naming the
// file and range that hold each track's sectors.

#include <sys/stat.h>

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

// Recognises a text table of contents and turns it into a disc layout whose tracks each have a
// file, byte offset, sector size and absolute start address. Both the probe and the reader work on
// the same word list, which keeps quoted strings apart from keywords and carries line numbers for
// the messages. The reader makes two passes: the first gathers what each TRACK block states, the
// second walks the tracks in order to settle file positions and addresses. The order matters,
// because a running address and a per-file cursor pass from one track to the next.
constexpr std::size_t kLargestToc = 1 << 20;
// A second of disc time is 75 sectors, so an hour is 270,000.
constexpr uint64_t kSectorsAnHour = 75 * 60 * 60;

struct TocMode {
    std::string_view name;
    TrackMode mode;
    uint32_t size;
};

// The size is the stride between sectors in the data file, so one track mode appears with several
// sizes. ReadToc multiplies by it to turn sectors into byte offsets.
constexpr TocMode kModes[] = {
    {"AUDIO", TrackMode::Audio, kRawSector},
    {"MODE1", TrackMode::Mode1, kCookedSector},
    {"MODE1_RAW", TrackMode::Mode1, kRawSector},
    {"MODE2", TrackMode::Mode2, kMode2Sector},
    {"MODE2_FORM1", TrackMode::Mode2Form1, kCookedSector},
    {"MODE2_FORM2", TrackMode::Mode2Form2, 2324},
    {"MODE2_FORM_MIX", TrackMode::Mode2, kMode2Sector},
    {"MODE2_RAW", TrackMode::Mode2, kRawSector},
};

// The match is exact and case-sensitive. Null means the word is no mode, which callers also use to
// test whether an optional mode word is present.
const TocMode* ModeNamed(std::string_view word) {
    for (const TocMode& mode : kModes) {
        if (mode.name == word)
            return &mode;
    }
    return nullptr;
}

// The quoted flag keeps a file or title spelled like a keyword, such as "TRACK", from being taken
// for one.
struct Token {
    std::string text;
    bool quoted = false;
    int line = 0;
};

// The words of the text: "//" comments and CD_TEXT { ... } blocks left out.
std::vector<Token> Tokens(std::string_view text) {
    std::vector<Token> tokens;
    int line = 1;
    int depth = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\n')
            ++line;
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            // Stops on the newline without consuming it, so that the main loop counts the line.
            while (i < text.size() && text[i] != '\n')
                ++i;
        } else if (c == '{') {
            ++depth;
            ++i;
        } else if (c == '}') {
            // A stray closing brace leaves the depth at 0. A negative depth would drop every later
            // word, since words are kept only at depth 0.
            depth = depth > 0 ? depth - 1 : 0;
            ++i;
        } else if (c == '"') {
            // Strings are scanned inside braces too, though not kept there, so a brace within a
            // quoted title does not change the depth.
            std::string word;
            ++i;
            while (i < text.size() && text[i] != '"') {
                // The character after a backslash is taken as it stands, so an escaped quote does
                // not end the string.
                if (text[i] == '\\' && i + 1 < text.size())
                    ++i;
                word += text[i++];
            }
            ++i;
            if (depth == 0)
                tokens.push_back({word, true, line});
        } else {
            const std::size_t start = i;
            // A quote or brace ends a word even without white space, so a file name's closing
            // quote may be followed directly by its #offset.
            while (i < text.size() && !std::isspace(static_cast<unsigned char>(text[i])) &&
                   text[i] != '"' && text[i] != '{' && text[i] != '}')
                ++i;
            if (depth == 0)
                tokens.push_back({std::string(text.substr(start, i - start)), false, line});
        }
    }
    // CD_TEXT's own word goes with its block.
    std::erase_if(tokens, [](const Token& t) { return !t.quoted && t.text == "CD_TEXT"; });
    return tokens;
}

bool LooksLikeToc(const ImageProbe& probe) {
    const std::string_view head = probe.head();
    // Control characters other than tab and line ends mark a binary file, which is turned away
    // before any splitting into words. Bytes from 0x80 up pass, so names and titles need not be
    // ASCII.
    if (std::any_of(head.begin(), head.end(), [](char c) {
            const auto u = static_cast<unsigned char>(c);
            return u == 0 || (u < 0x20 && c != '\t' && c != '\r' && c != '\n');
        }))
        return false;
    const std::vector<Token> tokens = Tokens(head);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const std::string& word = tokens[i].text;
        if (tokens[i].quoted)
            continue;
        if (word == "CD_DA" || word == "CD_ROM" || word == "CD_ROM_XA" || word == "CD_I")
            return true;
        // A table without a disc type word is still recognised by a TRACK followed by a known
        // mode; TRACK alone is not enough, as it could occur in other text.
        if (word == "TRACK" && i + 1 < tokens.size() && ModeNamed(tokens[i + 1].text))
            return true;
    }
    return false;
}

// The whole text must be decimal digits that fit 64 bits. A sign, trailing characters, an empty
// text or an overflow all give nothing, so "12x" is not read as 12.
std::optional<uint64_t> Unsigned(std::string_view text) {
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

DiscLayout ReadToc(const ImageProbe& probe) {
    const std::string& path = probe.path();
    const std::vector<Token> tokens = Tokens(probe.wholeFile(kLargestToc));
    // Returns the error instead of throwing it, so that each place of use reads as a throw.
    const auto fail = [&](const Token& at, const std::string& what) {
        return DiscError(path, intl::Format(_("a damaged table of contents: line %d: %s"), at.line,
                                            what.c_str()));
    };
    // A length: mm:ss:ff in sectors, or a count of units (samples of audio, bytes of data).
    const auto length = [&](const Token& token, uint64_t unitsPerSector) -> uint64_t {
        const std::string& text = token.text;
        const std::size_t first = text.find(':');
        if (first == std::string::npos) {
            const std::optional<uint64_t> units = Unsigned(text);
            if (!units)
                throw fail(token, intl::Format(_("'%s' is no length"), text.c_str()));
            // A partly filled sector counts as a whole one: with 588 samples to a raw audio
            // sector, 1000 samples give (1000 + 587) / 588 = 2 sectors.
            return (*units + unitsPerSector - 1) / unitsPerSector;
        }
        const std::size_t second = text.find(':', first + 1);
        const auto m = Unsigned(std::string_view(text).substr(0, first));
        // With only one colon the seconds and frames stay empty, and the check below rejects the
        // text as no time.
        const auto s = second == std::string::npos
                           ? std::nullopt
                           : Unsigned(std::string_view(text).substr(first + 1, second - first - 1));
        const auto f = second == std::string::npos
                           ? std::nullopt
                           : Unsigned(std::string_view(text).substr(second + 1));
        if (!m || !s || !f || *s >= 60 || *f >= 75 || *m > 999)
            throw fail(token, intl::Format(_("'%s' is no time (mm:ss:ff)"), text.c_str()));
        // 00:02:00 gives (0 * 60 + 2) * 75 + 0 = 150 sectors. The limit below is ten hours, so
        // 600:00:00 still passes and 600:00:01 does not.
        const uint64_t sectors = (*m * 60 + *s) * 75 + *f;
        if (sectors > kSectorsAnHour * 10)
            throw fail(token, intl::Format(_("'%s' is longer than any disc"), text.c_str()));
        return sectors;
    };
    // Tells an optional length from the keyword that may stand in its place. It looks at the first
    // digit only, so it accepts plain counts too; length() does the full check.
    const auto isTime = [](const Token& t) {
        return !t.quoted && !t.text.empty() &&
               (std::isdigit(static_cast<unsigned char>(t.text[0])) != 0);
    };

    // What one TRACK block states, before files are looked up. An empty optional means the block
    // did not say, which the second pass treats differently from a stated zero.
    struct Pending {
        const TocMode* mode = nullptr;
        uint32_t size = 0;
        int number = 0;
        std::string file;
        std::optional<uint64_t> byteOffset; // where the track's data starts in its file
        std::optional<uint64_t> sectors;    // of data in the file
        uint64_t virtualSectors = 0;        // PREGAP, ZERO, SILENCE: addresses no file holds
        std::optional<uint64_t> start;      // START: index 1, from the track's first sector
        int line = 0;
    };
    std::vector<Pending> pending;
    // Words that no branch knows are passed over, together with their arguments, so statements
    // that do not affect the layout need no handling here.
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const Token& token = tokens[i];
        const std::string& word = token.text;
        // Moves the outer loop's index, so an argument taken here is not looked at again as a
        // keyword.
        const auto next = [&]() -> const Token& {
            if (i + 1 >= tokens.size())
                throw fail(token, intl::Format(_("%s is cut short"), word.c_str()));
            return tokens[++i];
        };
        if (token.quoted)
            continue;
        if (word == "TRACK") {
            const Token& modeWord = next();
            const TocMode* mode = ModeNamed(modeWord.text);
            if (!mode)
                throw fail(modeWord, intl::Format(_("the track mode %s is none of AUDIO, MODE1, "
                                                    "MODE1_RAW, MODE2, MODE2_FORM1, MODE2_RAW"),
                                                  modeWord.text.c_str()));
            Pending track;
            track.mode = mode;
            track.size = mode->size;
            track.number = static_cast<int>(pending.size()) + 1;
            track.line = token.line;
            if (i + 1 < tokens.size() &&
                (tokens[i + 1].text == "RW" || tokens[i + 1].text == "RW_RAW")) {
                // Each sector is followed by 96 bytes of subchannel in the file, so the stride
                // grows: a raw sector of 2352 bytes takes 2448.
                track.size += 96;
                ++i;
            }
            pending.push_back(track);
        } else if (word == "DATAFILE" || word == "FILE" || word == "AUDIOFILE") {
            if (pending.empty())
                throw fail(token, intl::Format(_("%s before any TRACK"), word.c_str()));
            Pending& track = pending.back();
            const Token& name = next();
            if (!name.quoted)
                throw fail(name, intl::Format(_("%s names no file in quotes"), word.c_str()));
            const bool first = track.file.empty();
            if (first)
                track.file = name.text;
            std::optional<uint64_t> offset;
            if (i + 1 < tokens.size() && tokens[i + 1].text.starts_with('#')) {
                const Token& hash = next();
                offset = Unsigned(std::string_view(hash.text).substr(1));
                if (!offset)
                    throw fail(hash, intl::Format(_("'%s' is no byte offset"), hash.text.c_str()));
            }
            // Audio is counted in samples of 4 bytes; data lengths as bytes.
            const uint64_t units =
                track.mode->mode == TrackMode::Audio ? track.size / 4 : track.size;
            uint64_t startSectors = 0;
            // After FILE or AUDIOFILE the first number is a start within the file and the second a
            // length. DATAFILE has no start, so its only number is the length.
            if (word != "DATAFILE" && i + 1 < tokens.size() && isTime(tokens[i + 1]))
                startSectors = length(next(), units);
            std::optional<uint64_t> sectors;
            if (i + 1 < tokens.size() && isTime(tokens[i + 1]))
                sectors = length(next(), units);
            if (first) {
                // With a 2352-byte stride, #0 and a start of 00:02:00 give byte 150 * 2352 =
                // 352,800. With neither an offset nor a start, the field stays empty and the track
                // follows the previous data of its file.
                if (offset || startSectors)
                    track.byteOffset = offset.value_or(0) + startSectors * track.size;
                track.sectors = sectors;
            } else if (sectors && track.sectors) {
                *track.sectors += *sectors;
            }
        } else if (word == "PREGAP" || word == "SILENCE" || word == "ZERO") {
            if (pending.empty())
                throw fail(token, intl::Format(_("%s before any TRACK"), word.c_str()));
            if (word == "ZERO" && i + 1 < tokens.size() && ModeNamed(tokens[i + 1].text))
                ++i;
            const uint64_t sectors = length(next(), pending.back().size / 4);
            pending.back().virtualSectors += sectors;
            // Index 1 falls right after the pregap. SILENCE and ZERO add addresses too but leave
            // the start alone.
            if (word == "PREGAP")
                pending.back().start = pending.back().virtualSectors;
        } else if (word == "START") {
            if (pending.empty())
                throw fail(token, intl::Format(_("%s before any TRACK"), "START"));
            // A START without a time puts index 1 after the fileless sectors counted so far.
            if (i + 1 < tokens.size() && isTime(tokens[i + 1]))
                pending.back().start = length(next(), pending.back().size / 4);
            else
                pending.back().start = pending.back().virtualSectors;
        }
    }
    if (pending.empty())
        throw DiscError(path, _("a table of contents without a TRACK"));

    DiscLayout layout;
    int64_t lba = 0;
    std::map<std::string, uint64_t> cursor; // where the next data of each file starts
    // The address advances by each track's full length, including sectors no file holds and tracks
    // left out of the result, so later tracks keep their places on the disc.
    for (const Pending& track : pending) {
        if (track.file.empty())
            throw DiscError(path, intl::Format(_("a damaged table of contents: track %d names no "
                                                 "file"),
                                               track.number));
        Track out;
        out.number = track.number;
        out.mode = track.mode->mode;
        out.sectorSize = track.size;
        const bool data = out.isData();
        std::string file;
        // A missing file is an error only for a data track. An audio track carries on with an
        // empty name: it is not listed, but its stated length still counts in the addresses.
        try {
            file = FindDataFile(path, track.file);
        } catch (const DiscError&) {
            if (data)
                throw;
        }
        uint64_t fileSize = 0;
        if (!file.empty()) {
            struct stat st;
            if (::stat(file.c_str(), &st) == 0)
                fileSize = static_cast<uint64_t>(st.st_size);
        }
        // A file met for the first time has its cursor created at 0, so its first track begins at
        // the start of the file.
        const uint64_t begin = track.byteOffset.value_or(cursor[file]);
        if (!file.empty() && begin > fileSize)
            throw DiscError(path,
                            intl::Format(_("track %d starts at byte %s, past the end of %s (%s "
                                           "bytes)"),
                                         track.number, std::to_string(begin).c_str(),
                                         Quoted(file).c_str(), std::to_string(fileSize).c_str()));
        // Without a stated length the track runs to the end of the file, a partial last sector
        // included: 5000 bytes at 2048 each give (5000 + 2047) / 2048 = 3 sectors.
        const uint64_t inFile = track.sectors.value_or(
            fileSize > begin ? (fileSize - begin + track.size - 1) / track.size : 0);
        const uint64_t start = track.start.value_or(0);
        const uint64_t total = track.virtualSectors + inFile;
        if (start > total)
            throw DiscError(path, intl::Format(_("a damaged table of contents: track %d starts "
                                                 "after its end"),
                                               track.number));
        // Taken from the whole range, before the part ahead of index 1 is cut off below, so the
        // next track of this file begins after all of this one's data.
        cursor[file] = begin + inFile * track.size;
        out.file = file;
        out.startLba = lba + static_cast<int64_t>(start);
        // Only the part of the start beyond the fileless sectors is skipped in the file. With none
        // of those, a start of 150 and 1000 raw sectors, the track begins 150 addresses and
        // 352,800 bytes later and keeps 850 sectors. With a pregap of 150 instead, nothing is
        // skipped and all 1000 remain.
        const uint64_t skipInFile = start > track.virtualSectors ? start - track.virtualSectors : 0;
        out.fileOffset = begin + skipInFile * track.size;
        out.sectors = inFile - std::min(inFile, skipInFile);
        lba += static_cast<int64_t>(total);
        // A track whose start equals its end has no sectors left and is dropped. The others keep
        // the numbers counted from the TRACK blocks, so the list can have gaps.
        if (!file.empty() && out.sectors > 0)
            layout.tracks.push_back(out);
    }
    return layout;
}

constexpr std::array<std::string_view, 1> kExtensions = {".toc"};

} // namespace

// The only way to the probe and the reader from outside, since both have internal linkage.
const ImageFormat kTocFormat = {N_("table of contents (.toc)"), kExtensions, LooksLikeToc, ReadToc};

} // namespace kvx::disc
