// SPDX-License-Identifier: GPL-3.0-or-later
#include "disc/CueSheet.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace kvx::disc {

namespace {

// Recognises cue sheet text, turns it into a list of tracks and finds on disk the file that a
// track names. LooksLikeCueSheet and ParseCueSheet walk the bytes line by line and take words off
// each line with NextWord; commands are compared in upper case, so a sheet may write them in
// either case. ResolveCueFile takes a track's file name as written and tries it beside the sheet,
// from the full name to a search of the folder that ignores case. No state is kept between calls.
std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && Upper(a) == Upper(b);
}

std::string_view Trim(std::string_view s) {
    // The cast matters: isspace is undefined for a negative char, which a byte above 0x7F is where
    // char is signed. Trimming also drops the "\r" of a CRLF line.
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front())))
        s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back())))
        s.remove_suffix(1);
    return s;
}

// The next word of line (a quoted one without its quotes), removed from line.
std::string NextWord(std::string_view& line) {
    line = Trim(line);
    if (line.empty())
        return {};
    std::string word;
    if (line.front() == '"') {
        const std::size_t end = line.find('"', 1);
        // For "a b" in quotes the closing quote is at 4, so three characters are taken and five
        // removed. Without a closing quote the rest of the line is the word.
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

// "mm:ss:ff" as frames, or nothing.
std::optional<uint64_t> Frames(const std::string& msf) {
    unsigned m = 0, s = 0, f = 0;
    char tail = 0;
    // The %c catches anything after the frames: sscanf then returns 4 and the time is refused.
    // "00:02:00" gives 150 frames.
    if (std::sscanf(msf.c_str(), "%u:%u:%u%c", &m, &s, &f, &tail) != 3 || s >= 60 || f >= 75)
        return std::nullopt;
    return (uint64_t{m} * 60 + s) * 75 + f;
}

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

bool LooksLikeCueSheet(std::string_view bytes) {
    // A UTF-8 byte order mark would otherwise stick to the first word, and a FILE on the first
    // line would not be recognised.
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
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
        // The scan goes on after a match, because a control byte further down still rules the text
        // out.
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
    bool fileHasTrack = false;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        const std::string command = Upper(NextWord(line));
        if (command == "FILE") {
            file = NextWord(line);
            fileHasTrack = false;
        } else if (command == "TRACK") {
            CueTrack track;
            track.number = std::atoi(NextWord(line).c_str());
            track.mode = Upper(NextWord(line));
            track.file = file;
            // The flag is cleared by each FILE line, so the first TRACK after it is the one
            // marked.
            track.firstInFile = !fileHasTrack;
            fileHasTrack = true;
            tracks.push_back(track);
        } else if (command == "INDEX" && !tracks.empty()) {
            const std::string number = NextWord(line);
            // INDEX 00, the gap before a track, is passed over. A malformed time leaves index1 at
            // 0.
            if (std::atoi(number.c_str()) == 1) {
                if (const auto frames = Frames(NextWord(line)))
                    tracks.back().index1 = *frames;
            }
        }
    }
    return tracks;
}

std::optional<std::string> ResolveCueFile(const std::string& sheetPath, const std::string& file) {
    const std::size_t slash = sheetPath.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : sheetPath.substr(0, slash + 1);
    std::string relative = file;
    for (char& c : relative) {
        if (c == '\\')
            c = '/';
    }
    if (relative.empty())
        return std::nullopt;
    // An absolute name is not tried as written. "C:\rips\GAME.BIN" becomes "C:/rips/GAME.BIN" and,
    // if that is not found below the sheet's folder, "GAME.BIN" is looked for beside the sheet.
    if (relative.front() != '/' && IsRegularFile(folder + relative))
        return folder + relative;
    const std::size_t last = relative.rfind('/');
    const std::string name = last == std::string::npos ? relative : relative.substr(last + 1);
    if (name.empty())
        return std::nullopt;
    if (IsRegularFile(folder + name))
        return folder + name;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.empty() ? "." : folder.c_str()),
                                                  ::closedir);
    if (!dir)
        return std::nullopt;
    while (const dirent* entry = ::readdir(dir.get())) {
        // When several names differ just in case, the first regular file in readdir's order wins.
        if (SameIgnoringCase(entry->d_name, name) && IsRegularFile(folder + entry->d_name))
            return folder + entry->d_name;
    }
    return std::nullopt;
}

} // namespace kvx::disc
