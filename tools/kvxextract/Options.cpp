// SPDX-License-Identifier: GPL-3.0-or-later
#include "kvxextract/Options.h"

#include <getopt.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <string>
#include <string_view>

#include "disc/Intl.h"

namespace kvx::tool {

namespace {

// Turns the command line into an Options object or a single problem text. ParseOptions lets
// getopt_long walk a private copy of the words, records each option as it comes, then checks the
// combination of options and the folders left over. The first problem found ends the parse, so a
// caller must look at problem before using the options. The values below serve options that have
// no short letter; they start at 256, above every character code, so they cannot clash with a
// letter in the same switch.
enum LongOnly : int {
    kVerify = 256,
    kDryRun,
    kJson,
    kFormat,
    kProgress,
    kNoProgress,
    kInclude,
    kExclude,
};

// With a null third member, getopt_long returns the fourth, so both spellings of an option reach
// one case: --jobs and -j each give 'j'. The row of zeros marks the end and must stay last.
constexpr option kLongOptions[] = {
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {"skip-existing", no_argument, nullptr, 'n'},
    {"quiet", no_argument, nullptr, 'q'},
    {"verbose", no_argument, nullptr, 'v'},
    {"verify", no_argument, nullptr, kVerify},
    {"dry-run", no_argument, nullptr, kDryRun},
    {"json", no_argument, nullptr, kJson},
    {"format", required_argument, nullptr, kFormat},
    {"progress", no_argument, nullptr, kProgress},
    {"no-progress", no_argument, nullptr, kNoProgress},
    {"jobs", required_argument, nullptr, 'j'},
    {"include", required_argument, nullptr, kInclude},
    {"exclude", required_argument, nullptr, kExclude},
    {nullptr, 0, nullptr, 0},
};

// The leading ':' makes a missing value come back as ':' instead of a message of getopt's own.
constexpr const char* kShortOptions = ":hVnqvj:";

} // namespace

ParsedOptions ParseOptions(const std::vector<std::string>& args) {
    ParsedOptions parsed;
    Options& o = parsed.options;
    // getopt_long wants a mutable argv and reorders it; it gets a copy of its own.
    std::vector<std::string> words;
    // argv will point into these strings, so words must not grow or change once the pointers have
    // been taken.
    words.reserve(args.size() + 1);
    words.push_back("kvxextract");
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    // argv ends in a null pointer as main()'s does; argc is taken from words and does not count
    // it.
    argv.push_back(nullptr);
    const int argc = static_cast<int>(words.size());

    // 0, not 1: getopt starts afresh, as each run of the tool (or test) must.
    optind = 0;
    // Keeps getopt from printing messages of its own; problems are returned to the caller as text.
    // These variables are global to the process, so two parses must not run at the same time.
    opterr = 0;
    for (;;) {
        const int c = ::getopt_long(argc, argv.data(), kShortOptions, kLongOptions, nullptr);
        if (c == -1)
            break;
        // optind is the index of the next word, so the one before it is the last word finished:
        // for a closing "--jobs" without a value it is "--jobs" itself.
        const std::string_view word = argv[optind - 1] ? argv[optind - 1] : "";
        switch (c) {
        case 'h':
            o.help = true;
            break;
        case 'V':
            o.version = true;
            break;
        case 'n':
            o.skipExisting = true;
            break;
        case 'q':
            o.quiet = true;
            break;
        case 'v':
            o.verbose = true;
            break;
        case kVerify:
            o.verify = true;
            break;
        case kDryRun:
            o.dryRun = true;
            break;
        case kJson:
            o.json = true;
            break;
        case kProgress:
            o.progress = Options::Progress::On;
            break;
        case kNoProgress:
            o.progress = Options::Progress::Off;
            break;
        case 'j': {
            // A whole number from 1 to 1024, nothing around it.
            const std::string value = optarg;
            char* end = nullptr;
            errno = 0;
            const long n = std::strtol(value.c_str(), &end, 10);
            // strtol stops at the first character it cannot use, so "8x" leaves end at the 'x' and
            // is refused. A number too large for a long is caught by errno, and "0" and "1025" by
            // the range. strtol would also take " 4" and "+4", which is why the first character
            // must be a digit.
            if (value.empty() || *end != '\0' || errno != 0 || n < 1 || n > 1024 ||
                !std::isdigit(static_cast<unsigned char>(value[0]))) {
                parsed.problem =
                    intl::Format(_("invalid number of jobs '%s' (a whole number from 1 to 1024)"),
                                 value.c_str());
                return parsed;
            }
            o.jobs = static_cast<int>(n);
            break;
        }
        case kInclude:
        case kExclude:
            // getopt accepts "--include=" as a value of no length, so an empty pattern has to be
            // refused here.
            if (*optarg == '\0') {
                parsed.problem = intl::Format(_("option '%s' needs a pattern"),
                                              c == kInclude ? "--include" : "--exclude");
                return parsed;
            }
            // Both kinds go into one list in the order given, because the first rule that matches
            // a file decides.
            o.rules.push_back({c == kInclude, optarg});
            break;
        case kFormat: {
            const std::string_view value = optarg;
            // Only these two spellings of each name are taken; "Png" is reported as unknown.
            if (value == "bmp" || value == "BMP") {
                o.format = Options::Format::Bmp;
            } else if (value == "png" || value == "PNG") {
                o.format = Options::Format::Png;
            } else {
                parsed.problem =
                    intl::Format(_("unknown format '%s' (bmp or png)"), std::string(value).c_str());
                return parsed;
            }
            break;
        }
        case ':':
            parsed.problem =
                intl::Format(_("option '%s' needs a value"), std::string(word).c_str());
            return parsed;
        default: // '?'
            // A long option's word is the last one getopt took; a short one may sit in a bundle.
            if (word.starts_with("--") && optopt == 0)
                parsed.problem =
                    intl::Format(_("unknown option '%s' (or an ambiguous abbreviation)"),
                                 std::string(word.substr(0, word.find('='))).c_str());
            else if (word.starts_with("--") && word.find('=') != std::string_view::npos)
                parsed.problem = intl::Format(_("option '%s' takes no value"),
                                              std::string(word.substr(0, word.find('='))).c_str());
            else
                parsed.problem = intl::Format(_("unknown option '-%c'"), static_cast<char>(optopt));
            return parsed;
        }
    }
    // Help and version need no folders, so they skip the checks below. A bad option met in the
    // loop has already returned its problem by then.
    if (o.help || o.version)
        return parsed;

    // getopt_long has moved the folders behind the options.
    const std::vector<std::string> folders(argv.begin() + optind, argv.begin() + argc);
    // One chain, so only the first fault is reported. The order also guards the indexing:
    // folders[0] is read only after the empty list has been ruled out, and folders[1] only when
    // there are two.
    if (o.quiet && o.verbose)
        parsed.problem = _("--quiet and --verbose cannot go together");
    else if (o.dryRun && o.verify)
        parsed.problem =
            _("--verify cannot go with --dry-run, which writes and so decodes nothing");
    else if (o.dryRun && o.skipExisting)
        parsed.problem = _("--skip-existing cannot go with --dry-run, which writes nothing");
    else if (folders.empty())
        parsed.problem = _("no source folder given");
    else if (!o.dryRun && folders.size() < 2)
        parsed.problem = _("no target folder given");
    else if (folders.size() > 2 || (o.dryRun && folders.size() > 1))
        parsed.problem = _("too many arguments");
    else if (folders[0].empty() || (folders.size() > 1 && folders[1].empty()))
        parsed.problem = _("an empty folder name");
    if (!parsed.problem.empty())
        return parsed;
    // In a dry run there is just the source, and target keeps its default value.
    o.source = folders[0];
    if (folders.size() > 1)
        o.target = folders[1];
    return parsed;
}

} // namespace kvx::tool
