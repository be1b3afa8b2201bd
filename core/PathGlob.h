// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Choosing packed images by their path: shell-like patterns, and an ordered list of them that
// takes some files in and leaves others out.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kvx {

// Whether pattern matches the whole of path (a path relative to the source, "/" between its
// folders: "CG/EV/EV001.KVX"). "*" matches any run of characters within one name, "?" one
// character of a name, "**" any run across folders, and "**/" also no folder at all, so
// "**/EV*.KVX" matches "EV1.KVX" as well as "CG/EV/EV1.KVX". "\" takes the next character
// literally. Letters match in either case, as the scan finds ".KVX" in either: a disc's names
// come in upper case, its Joliet names in any case. The pattern is taken as PathPattern made it.
bool GlobMatch(std::string_view pattern, std::string_view path);

// A pattern as the user gave it, made ready for GlobMatch: a leading "/" or "./" goes (every
// pattern is matched from the source's root anyway), and a trailing "/" stands for everything
// below that folder ("MAP/" is "MAP/**").
std::string PathPattern(std::string_view given);

// An ordered list of rules, each taking in or leaving out the paths its pattern matches. The
// first rule that matches a path decides; a path no rule matches is taken in, so an empty list
// takes in everything.
class PathFilter {
public:
    void include(std::string_view pattern) { rules_.push_back({true, PathPattern(pattern)}); }
    void exclude(std::string_view pattern) { rules_.push_back({false, PathPattern(pattern)}); }
    bool empty() const { return rules_.empty(); }
    std::size_t size() const { return rules_.size(); }
    bool takes(std::string_view path) const;

private:
    struct Rule {
        bool include;
        std::string pattern;
    };
    std::vector<Rule> rules_;
};

} // namespace kvx
