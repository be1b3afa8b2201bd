// SPDX-License-Identifier: GPL-3.0-or-later
// kvxextract's command line: the GNU conventions, resuming, quiet and verbose runs, the warning
// for a target inside the source, the version.

#include <sys/stat.h>

#include <regex>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "KvxExtractRun.h"
#include "fixtures/TreeTest.h"
#include "kvxextract/ExtractTool.h"
#include "kvxextract/Options.h"

namespace kvx {
namespace {

using namespace tree_test;
using namespace testing_tool;
using tool::Options;
using tool::ParseOptions;

// Rules go into one list in command-line order, whichever option gave them; false marks an exclude
// and true an include. The abbreviation --excl=** lands third as {false, "**"}, and the operands S
// and T are picked out from between the options.
TEST(KvxExtractOptions, IncludeAndExcludeKeepTheirOrder) {
    const tool::ParsedOptions parsed =
        ParseOptions({"--exclude", "A/**", "S", "--include=B*", "--excl=**", "T"});
    ASSERT_THAT(parsed.problem, IsEmpty());
    EXPECT_EQ(parsed.options.rules,
              (std::vector<tool::PathRule>{{false, "A/**"}, {true, "B*"}, {false, "**"}}));
    EXPECT_EQ(parsed.options.source, "S");
    EXPECT_EQ(parsed.options.target, "T");
    // An empty value and a missing one are different problems: "--include=" has a value but no
    // pattern in it, while a final "--exclude" has no argument left to take.
    EXPECT_THAT(ParseOptions({"--include=", "S", "T"}).problem,
                HasSubstr("'--include' needs a pattern"));
    EXPECT_THAT(ParseOptions({"S", "T", "--exclude"}).problem, HasSubstr("needs a value"));
}

// Checks the parser alone, without a run. The rows cover joined short options, options after
// operands, values given with "=" or as the next argument, and unique abbreviations. Where an
// option is repeated or reversed the last one wins, so png then bmp gives Bmp. After "--" even
// "-n" and "--json" are operands.
TEST(KvxExtractOptions, ParsesTheGnuForms) {
    using Format = Options::Format;
    using Progress = Options::Progress;
    // Each row names only what differs from the defaults.
    const struct {
        std::vector<std::string> args;
        // Designated initializers must follow the order in which Options declares its fields, so a
        // new row has to keep that order to compile.
        Options want;
    } cases[] = {
        {{"S", "T"}, {.source = "S", .target = "T"}},
        {{"-nq", "S", "T"}, {.skipExisting = true, .quiet = true, .source = "S", .target = "T"}},
        {{"S", "-v", "T", "--skip-existing"},
         {.skipExisting = true, .verbose = true, .source = "S", .target = "T"}},
        {{"--format=png", "S", "T"}, {.format = Format::Png, .source = "S", .target = "T"}},
        {{"--format", "png", "--format", "bmp", "S", "T"},
         {.format = Format::Bmp, .source = "S", .target = "T"}},
        {{"--form=png", "--js", "S", "T"},
         {.json = true, .format = Format::Png, .source = "S", .target = "T"}},
        {{"--progress", "--no-progress", "S", "T"},
         {.progress = Progress::Off, .source = "S", .target = "T"}},
        {{"--no-progress", "--progress", "S", "T"},
         {.progress = Progress::On, .source = "S", .target = "T"}},
        {{"--", "-n", "--json"}, {.source = "-n", .target = "--json"}},
        {{"-q", "--", "S", "-T"}, {.quiet = true, .source = "S", .target = "-T"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const tool::ParsedOptions parsed = ParseOptions(c.args);
        // A row that fails to parse ends the whole test here, since the comparisons below would
        // mean nothing for it.
        ASSERT_THAT(parsed.problem, IsEmpty());
        const Options& o = parsed.options;
        // Fields are compared one by one so that a failure names the field. A row that sets a
        // field not listed here needs its own comparison.
        EXPECT_EQ(o.skipExisting, c.want.skipExisting);
        EXPECT_EQ(o.quiet, c.want.quiet);
        EXPECT_EQ(o.verbose, c.want.verbose);
        EXPECT_EQ(o.json, c.want.json);
        EXPECT_EQ(o.format, c.want.format);
        EXPECT_EQ(o.progress, c.want.progress);
        EXPECT_EQ(o.source, c.want.source);
        EXPECT_EQ(o.target, c.want.target);
    }
}

// These rows go through a whole run, so they also check the exit status, the hint to try --help
// and that standard output stays empty.
TEST(KvxExtractOptions, UsageErrorsNameTheProblem) {
    const struct {
        std::vector<std::string> args;
        // The message after the program's name. It quotes only the offending part: -nx accepts n
        // and blames '-x', and --bogus=1 is named without its value. --ver fits --verify,
        // --verbose and --version alike, so it is refused rather than guessed.
        const char* says;
    } cases[] = {
        {{"--format=gif", "S", "T"}, "unknown format 'gif' (bmp or png)"},
        {{"S", "T", "--format"}, "option '--format' needs a value"},
        {{"--json=yes", "S", "T"}, "option '--json' takes no value"},
        {{"-nx", "S", "T"}, "unknown option '-x'"},
        {{"--bogus=1", "S", "T"}, "unknown option '--bogus'"},
        {{"--ver", "S", "T"}, "unknown option '--ver' (or an ambiguous abbreviation)"},
        {{"-qv", "S", "T"}, "--quiet and --verbose cannot go together"},
        {{"--verify", "--dry-run", "S"}, "--verify cannot go with --dry-run"},
        {{"-n", "--dry-run", "S"}, "--skip-existing cannot go with --dry-run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ToolRun run = Extract(c.args);
        EXPECT_EQ(run.code, tool::kExitUsage);
        EXPECT_THAT(run.err, HasSubstr("kvxextract: " + std::string(c.says)));
        EXPECT_THAT(run.err, HasSubstr("Try 'kvxextract --help'"));
        EXPECT_THAT(run.out, IsEmpty());
    }
}

TEST(KvxExtractOptions, HelpListsEveryOptionWithItsShortFormAndVersionSaysTheVersion) {
    for (const char* help : {"--help", "-h"}) {
        const ToolRun run = Extract({help});
        EXPECT_EQ(run.code, tool::kExitOk);
        for (const char* word :
             {"-n, --skip-existing", "--format=FORMAT", "--verify", "--dry-run", "--json",
              "\\udcXX", "-q, --quiet", "-v, --verbose", "--progress", "--no-progress",
              "-h, --help", "-V, --version", "Exit status", "128 + the signal"})
            EXPECT_THAT(run.out, HasSubstr(word));
    }
    for (const char* version : {"--version", "-V"}) {
        const ToolRun run = Extract({version});
        EXPECT_EQ(run.code, tool::kExitOk);
        // The whole output is compared, so nothing else may be printed. KVX_TEST_VERSION has to be
        // a string literal, because it is joined to its neighbours at compile time.
        EXPECT_EQ(run.out, "kvxextract (kvxconv) " KVX_TEST_VERSION "\n");
    }
}

// The help is the source of the option list, so an option added there fails this test until the
// manual page has it too.
TEST(KvxExtractOptions, TheManualPageDescribesEveryOptionOfTheHelpAndTheExitStatuses) {
    const std::vector<uint8_t> bytes = ReadFileBytes(KVX_MAN_PAGE);
    const std::string page(bytes.begin(), bytes.end());
    const std::string help = Extract({"--help"}).out;
    int options = 0;
    // The option lines: "  -n, --skip-existing  ..." or "      --format=FORMAT  ...".
    const std::regex optionLine("^  (-[a-zA-Z], |    )--([a-z-]+).*");
    for (const std::string& line : testing_tool::Lines(help)) {
        std::smatch match;
        // The whole line must match, which passes over headings and continuation lines. The second
        // group is the bare long name: "--format=FORMAT" gives "format", as "=" is not in its
        // character class.
        if (!std::regex_match(line, match, optionLine))
            continue;
        // The page writes its hyphens as \-, so skip-existing is searched for as
        // \-\-skip\-existing.
        std::string troff;
        for (const char c : match[2].str())
            troff += c == '-' ? std::string("\\-") : std::string(1, c);
        EXPECT_THAT(page, HasSubstr("\\-\\-" + troff)) << line;
        options += 1;
    }
    // Without a minimum, a change in the help's layout could leave the loop with no matching line
    // and the test would pass having checked nothing.
    EXPECT_GE(options, 11);
    // The line break belongs to the pattern: without it ".B 1" would also be found in ".B 128+N".
    for (const char* status : {".B 0\n", ".B 1\n", ".B 2\n", ".B 128+N\n"})
        EXPECT_THAT(page, HasSubstr(status));
}

TEST(KvxExtractOptions, SkipExistingResumesARunAndReplacingStaysTheDefault) {
    DiscTree source;
    source.kvx("A.KVX");
    source.kvx("CG/B.KVX", {.width = 6, .height = 2, .seed = 9});
    source.kvx("CG/C.KVX", {.width = 3, .height = 3, .seed = 19});
    DiscTree target;
    // What an interrupted run left: the first picture written, the rest not.
    target.file("A.BMP", "kept as it is");
    // These bytes are no bitmap, so a rewrite of A.BMP cannot go unnoticed.
    const std::vector<uint8_t> kept = ReadFileBytes(target.path("A.BMP"));

    const ToolRun resumed = Extract({"-n", "--json", source.root(), target.root()});

    EXPECT_EQ(resumed.code, tool::kExitOk) << resumed.err;
    EXPECT_EQ(ReadFileBytes(target.path("A.BMP")), kept);
    for (const char* name : {"CG/B", "CG/C"}) {
        EXPECT_EQ(ReadFileBytes(target.path(name + std::string(".BMP"))),
                  ReadKvxPayload(source.path(name + std::string(".KVX"))));
    }
    EXPECT_THAT(resumed.out, HasSubstr("\"output\":\"" + target.path("A.BMP") +
                                       "\",\"bytes\":0,\"status\":\"skipped\""));
    // A skipped file counts neither as written nor as failed, and the run still exits with
    // success.
    EXPECT_THAT(resumed.out, HasSubstr("\"written\":2,\"skipped\":1,\"failed\":0"));
    EXPECT_THAT(resumed.err, HasSubstr("skipped 1 file that existed"));

    // The same target again, now without -n: all three outputs exist by this time, and all three
    // are written anew. This has to come after the resumed run, whose checks need the old A.BMP.
    const ToolRun replaced = Extract({source.root(), target.root()});
    EXPECT_EQ(replaced.code, tool::kExitOk);
    EXPECT_NE(ReadFileBytes(target.path("A.BMP")), kept);
    EXPECT_THAT(replaced.out, HasSubstr("wrote 3 files"));
}

TEST(KvxExtractOptions, QuietPrintsErrorsOnlyAndVerboseALinePerFile) {
    DiscTree source;
    source.kvx("A.KVX");
    source.kvx("SUB/B.KVX");
    // A link to nothing gives every round one failure, so the error line and the failure status
    // are checked even under -q.
    source.link("BROKEN.KVX", "nowhere");
    const struct {
        const char* option;
        bool summary;
        bool perFile;
    } cases[] = {{"-q", false, false}, {"", true, false}, {"-v", true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        // A new target for each round, so the files listed at the end are that round's own.
        DiscTree target;
        const ToolRun run = Extract(WithOption(c.option, {source.root(), target.root()}));
        EXPECT_EQ(run.code, tool::kExitFailures);
        EXPECT_THAT(run.err, HasSubstr("BROKEN.KVX': No such file or directory"));
        // Comparing the search's result with the flag checks presence and absence in one line. The
        // broken link is not among the 2 found.
        EXPECT_EQ(run.out.find("found 2 packed images") != std::string::npos, c.summary);
        EXPECT_EQ(run.out.find("wrote '" + target.path("SUB/B.BMP") + "' (") != std::string::npos,
                  c.perFile);
        EXPECT_THAT(ListFiles(target.root()), ElementsAre("A.BMP", "SUB/B.BMP"));
    }
}

TEST(KvxExtractOptions, CountsAreWordedForOneAndForMany) {
    DiscTree one;
    one.kvx("A.KVX");
    DiscTree target;
    const ToolRun run = Extract({one.root(), target.root()});
    // The parenthesis pins the singular: "images (" would not match.
    EXPECT_THAT(run.out, HasSubstr("found 1 packed image ("));
    EXPECT_THAT(run.out, HasSubstr("wrote 1 file ("));
    EXPECT_THAT(run.out, Not(HasSubstr("1 files")));
    // One size style: the same as the found line's.
    EXPECT_THAT(run.out, Not(HasSubstr(" MB")));
}

TEST(KvxExtractOptions, ATargetInsideTheSourceIsWarnedAboutOnceAndNotSearchedAgain) {
    DiscTree source;
    source.kvx("A.KVX");
    source.kvx("CG/B.KVX");
    // The first round creates OUT; the second starts with the first one's pictures already inside
    // the source.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const ToolRun run = Extract({source.root(), source.path("OUT")});
        EXPECT_EQ(run.code, tool::kExitOk) << run.err;
        const std::string warning = "kvxextract: warning: the target folder '" +
                                    source.path("OUT") + "' lies inside the source folder";
        EXPECT_THAT(run.err, HasSubstr(warning));
        // The first and the last occurrence are the same one, so the warning was printed once.
        EXPECT_EQ(run.err.find(warning), run.err.rfind(warning));
        EXPECT_THAT(run.out, HasSubstr("found 2 packed images"));
    }
    // Had the second round searched OUT, its copies would appear here as OUT/A.BMP and the like.
    EXPECT_THAT(ListFiles(source.path("OUT/")), ElementsAre("A.BMP", "CG/B.BMP"));
}

TEST(KvxExtractOptions, ProgressCanBeForcedOnWhereThereIsNoTerminal) {
    DiscTree source;
    source.kvx("A.KVX");
    const struct {
        const char* option;
        bool shown;
    } cases[] = {{"--progress", true}, {"--no-progress", false}, {"", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        DiscTree target;
        const ToolRun run = Extract(WithOption(c.option, {source.root(), target.root()}));
        EXPECT_EQ(run.code, tool::kExitOk);
        // Progress lines start with a carriage return, so its presence tells whether progress was
        // shown. With neither option there is none, as standard error is captured here.
        EXPECT_EQ(run.err.find("\r") != std::string::npos, c.shown) << run.err;
    }
}

} // namespace
} // namespace kvx
