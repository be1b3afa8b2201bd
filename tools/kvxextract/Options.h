// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace kvx::tool {

// One --include or --exclude, in the order given: the first whose pattern matches a packed
// file's path decides.
struct PathRule {
    bool include = true;
    std::string pattern;
    bool operator==(const PathRule&) const = default;
};

struct Options {
    enum class Format { Bmp, Png };
    enum class Progress { Auto, On, Off };

    bool help = false;
    bool version = false;
    bool verify = false;
    bool dryRun = false;
    bool skipExisting = false;
    bool quiet = false;
    bool verbose = false;
    bool json = false;
    Format format = Format::Bmp;
    int jobs = 0; // pictures encoded at once (-j N); 0: as many as the processors the run may use
    Progress progress = Progress::Auto;
    std::vector<PathRule> rules{};
    std::string source;
    std::string target; // empty with dryRun
};

struct ParsedOptions {
    Options options;
    std::string problem; // a usage error in words; empty when the arguments are good
};

// Reads kvxextract's arguments (without the program name) the GNU way: long options with their
// value after "=" or as the next argument, unambiguous abbreviations of them, bundled short
// options ("-nq"), "--" ending the options, options and folders in any order.
ParsedOptions ParseOptions(const std::vector<std::string>& args);

} // namespace kvx::tool
