// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <QImage>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "KvxExtractRun.h"
#include "fixtures/Bmp.h"
#include "fixtures/SampleDisc.h"
#include "fixtures/TreeTest.h"
#include "kvxextract/ExtractTool.h"

// The suite asks for more memory than there is: it is linked with the allocator hook of
// fixtures/AllocatorMayFail.cpp.

namespace kvx {
namespace {

using namespace tree_test;
using namespace testing_tool;

// Each row is one refused command line with the text its error must hold. The usage exit code, the
// message on standard error and an empty standard output are checked for every row, so a message
// sent to the wrong stream fails too. "plain-file" serves twice: as a source that is no folder and
// as a target that is no folder.
TEST(KvxExtract, UsageErrorsExitWithTwoAndWriteNothing) {
    DiscTree disc;
    disc.kvx("A.KVX");
    const std::string src = disc.root();
    const std::string dst = disc.path("out");
    disc.file("plain-file", "x");
    const struct {
        std::vector<std::string> args;
        const char* says;
    } cases[] = {
        {{}, "no source folder"},
        {{src}, "no target folder"},
        {{"--verify", src}, "no target folder"},
        {{src, dst, "third"}, "too many arguments"},
        {{"--dry-run", src, dst}, "too many arguments"},
        {{"--bogus", src, dst}, "unknown option '--bogus'"},
        {{"", dst}, "empty folder name"},
        {{disc.path("missing"), dst}, "cannot read the source folder"},
        {{disc.path("plain-file"), dst}, "cannot read the source folder"},
        {{src, disc.path("plain-file")}, "cannot use the target folder"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        const ToolRun run = Extract(c.args);
        EXPECT_EQ(run.code, tool::kExitUsage);
        EXPECT_THAT(run.err, HasSubstr(c.says));
        EXPECT_THAT(run.out, IsEmpty());
    }
    // One listing after the loop covers every case: the target "out" lies inside the source tree,
    // so a file written there by any of the runs would appear here as an extra name.
    EXPECT_THAT(ListFiles(disc.root()), ElementsAre("A.KVX", "plain-file"));
}

TEST(KvxExtract, HelpDescribesTheOptionsAndExitCodes) {
    const ToolRun run = Extract({"--help"});
    EXPECT_EQ(run.code, tool::kExitOk);
    for (const char* word : {"SOURCE TARGET", "--verify", "--dry-run", ".KVX", "Exit status"})
        EXPECT_THAT(run.out, HasSubstr(word));
}

TEST(KvxExtract, ConvertsTheSampleDiscExactly) {
    DiscTree source;
    const fixtures::SampleDiscContents disc = fixtures::WriteSampleDisc(source.root());
    std::vector<std::string> expected;
    // A row's path is empty or ends with a slash, so plain concatenation gives the relative name:
    // "CG/EV/" + "EV001" + ".BMP" is "CG/EV/EV001.BMP".
    for (const CatalogueRow& row : disc.images)
        expected.push_back(row.path + row.name + ".BMP");
    // The comparison with the files written goes element by element, so both lists have to be in
    // the same order.
    std::sort(expected.begin(), expected.end());
    const std::string count = std::to_string(disc.images.size());

    for (const bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "--verify" : "plain");
        // A new target for each pass: files left by the plain pass would otherwise hide a --verify
        // pass that wrote nothing.
        DiscTree target;

        const ToolRun run =
            Extract(WithOption(verify ? "--verify" : "", {source.root(), target.path("OUT")}));

        EXPECT_EQ(run.code, tool::kExitOk) << run.err;
        EXPECT_THAT(run.err, IsEmpty()); // not a terminal: no progress line
        EXPECT_THAT(run.out, HasSubstr("found " + count + " packed images"));
        EXPECT_THAT(run.out, HasSubstr("wrote " + count + " files"));
        EXPECT_THAT(run.out, Not(HasSubstr("failed")));
        std::vector<std::string> written = ListFiles(target.path("OUT/"));
        EXPECT_EQ(written, expected);
        for (const CatalogueRow& row : disc.images) {
            const std::vector<uint8_t> packed = ReadFileBytes(source.root() + row.path + row.fname);
            const std::vector<uint8_t> bmp =
                ReadFileBytes(target.path("OUT/") + row.path + row.name + ".BMP");
            // The output must be the packed file without its first 12 bytes, bit for bit. With
            // both end iterators given, std::equal compares the lengths as well, so a cut or
            // padded file fails.
            EXPECT_TRUE(std::equal(bmp.begin(), bmp.end(), packed.begin() + 12, packed.end()))
                << row.fname;
        }
    }
}

TEST(KvxExtract, GoesOnPastEveryFailureAndReportsEach) {
    DiscTree source;
    source.kvx("A.KVX");
    source.kvx("SUB/C.KVX");
    // A symbolic link to a name that does not exist: the folder lists it, but opening it fails
    // with the "No such file or directory" expected below.
    source.link("BROKEN.KVX", "nowhere");
    std::vector<uint8_t> bad = fixtures::MakeKvx();
    // 12 steps over the packed header and 28 is the bit depth's place in a bitmap (14 bytes of
    // file header, then 14 into the info header), so bytes 40 and 41 of the packed file change.
    // The rest stays well formed, and the depth is the only reason to refuse it.
    fixtures::PutLe16(bad, 12 + 28, 7);
    source.file("BAD.KVX", bad);
    DiscTree target;
    // An earlier output under the name the refused picture would get. Its five bytes must survive,
    // which shows that a failed conversion leaves an existing file as it was.
    target.file("BAD.BMP", "older");

    const ToolRun run = Extract({source.root(), target.root()});

    EXPECT_EQ(run.code, tool::kExitFailures);
    EXPECT_THAT(run.err, HasSubstr("kvxextract: cannot open '" + source.root() +
                                   "BROKEN.KVX': No such file or directory\n"));
    EXPECT_THAT(run.err, HasSubstr("kvxextract: '" + source.root() +
                                   "BAD.KVX' is not a valid bitmap: unsupported bit depth 7\n"));
    EXPECT_THAT(ListFiles(target.root()), ElementsAre("A.BMP", "BAD.BMP", "SUB/C.BMP"));
    EXPECT_EQ(ReadFileBytes(target.root() + "BAD.BMP"),
              std::vector<uint8_t>({'o', 'l', 'd', 'e', 'r'}));
    // The counts overlap: A, SUB/C and BAD are the 3 found, while the 2 failures are BAD and the
    // broken link, which counts as failed without counting as found.
    EXPECT_THAT(run.out, HasSubstr("found 3 packed images"));
    EXPECT_THAT(run.out, HasSubstr("wrote 2 files"));
    EXPECT_THAT(run.out, HasSubstr("2 failed"));
}

TEST(KvxExtract, VerifyReportsAPictureTooLargeForMemoryAndGoesOn) {
    // 2^40 bytes, one tebibyte. The shift is done in off_t because an int is too narrow for it.
    constexpr off_t kHugeFile = off_t{1} << 40; // sparse: a picture's headers, then a hole
    constexpr uint64_t kPayload = kHugeFile - 12;
    // Some machines hand out any amount and fail only when the pages are touched.
    void* block =
        ::mmap(nullptr, kPayload, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // If the system grants the whole mapping, the tool's own request might be granted too and the
    // expected message would not come. The block is released first because GTEST_SKIP returns from
    // the test.
    if (block != MAP_FAILED) {
        ::munmap(block, kPayload);
        GTEST_SKIP() << "this machine hands out " << kPayload << " bytes at once";
    }
    DiscTree source;
    source.kvx("A.KVX");
    const std::string huge = source.kvx("HUGE.KVX");
    // Lengthening the file keeps its headers and adds a hole that reads as zeros, so it takes next
    // to no disk space. Some file systems refuse such a length, and the test is then skipped, not
    // failed.
    if (::truncate(huge.c_str(), kHugeFile) != 0)
        GTEST_SKIP() << "the temporary folder's file system holds no file that long";
    source.kvx("SUB/C.KVX");
    DiscTree target;

    const ToolRun run = Extract({"--verify", source.root(), target.root()});

    EXPECT_EQ(run.code, tool::kExitFailures);
    // The figure is the payload's size, 12 bytes less than the file's: 1099511627764.
    EXPECT_THAT(run.err,
                HasSubstr("kvxextract: cannot read '" + huge + "': not enough memory for " +
                          std::to_string(kPayload) + " bytes\n"));
    EXPECT_THAT(ListFiles(target.root()), ElementsAre("A.BMP", "SUB/C.BMP"));
    EXPECT_THAT(run.out, HasSubstr("wrote 2 files"));
    EXPECT_THAT(run.out, HasSubstr("1 failed"));
}

// A well-formed bitmap with a 52-byte info header (masks after the 40 usual bytes): the
// structural check accepts it, the window's reader does not.
std::vector<uint8_t> WithV2InfoHeader() {
    const std::vector<uint8_t> plain = fixtures::MakeBmp({.width = 5, .height = 3});
    // The first 54 bytes are the 14-byte file header and the usual 40-byte info header.
    std::vector<uint8_t> bmp(plain.begin(), plain.begin() + 54);
    // Growing from 54 to 66 bytes appends 12 zero bytes, the room for the masks. The pixel data
    // must follow them, so this comes before the insert.
    bmp.resize(14 + 52, 0);
    bmp.insert(bmp.end(), plain.begin() + 54, plain.end());
    // Three header fields must agree with the new layout: the file size at 2, taken after the last
    // insert, the offset of the pixel data at 10, now 66, and the info header's own size at 14. A
    // stale one could get the bitmap refused for another reason than the one under test.
    fixtures::PutLe32(bmp, 2, static_cast<uint32_t>(bmp.size()));
    fixtures::PutLe32(bmp, 10, 14 + 52);
    fixtures::PutLe32(bmp, 14, 52);
    return bmp;
}

// The same two pictures are converted twice. The plain run must accept both, which proves that
// V2.KVX passes the structural check and that its refusal in the second run comes from --verify
// alone.
TEST(KvxExtract, VerifyRefusesWhatTheWindowsReaderCannotDecode) {
    DiscTree source;
    source.kvx("GOOD.KVX");
    source.file("V2.KVX", fixtures::PackKvx(WithV2InfoHeader()));

    DiscTree plainTarget;
    const ToolRun plain = Extract({source.root(), plainTarget.root()});
    EXPECT_EQ(plain.code, tool::kExitOk) << plain.err;
    EXPECT_THAT(ListFiles(plainTarget.root()), ElementsAre("GOOD.BMP", "V2.BMP"));

    // A separate target, since the V2.BMP written by the plain run would spoil the listing below.
    DiscTree verifiedTarget;
    const ToolRun verified = Extract({"--verify", source.root(), verifiedTarget.root()});
    EXPECT_EQ(verified.code, tool::kExitFailures);
    EXPECT_THAT(
        verified.err,
        HasSubstr("kvxextract: '" + source.root() +
                  "V2.KVX' is not a valid bitmap: the window's bitmap reader refuses it: "));
    EXPECT_THAT(ListFiles(verifiedTarget.root()), ElementsAre("GOOD.BMP"));
}

TEST(KvxExtract, DryRunPrintsTheCatalogueAndWritesNothing) {
    DiscTree source;
    source.kvx("CG/EV/EV001.KVX");
    source.kvx("title.kvx");

    const ToolRun run = Extract({"--dry-run", source.root()});

    EXPECT_EQ(run.code, tool::kExitOk);
    EXPECT_THAT(run.out, HasSubstr("name\tfname\tpath\ttype\n"));
    // The leading line break ties the match to the start of a row. In the next check the path of a
    // picture at the root is empty, so two tabs stand side by side.
    EXPECT_THAT(run.out, HasSubstr("\nEV001\tEV001.KVX\tCG/EV/\t1\n"));
    EXPECT_THAT(run.out, HasSubstr("\ntitle\ttitle.kvx\t\t1\n"));
    // The summary goes to standard error, which keeps the table alone on standard output.
    EXPECT_THAT(run.out, Not(HasSubstr("found")));
    EXPECT_THAT(run.err, HasSubstr("found 2 packed images"));
    EXPECT_THAT(ListFiles(source.root()), ElementsAre("CG/EV/EV001.KVX", "title.kvx"));
}

TEST(KvxExtract, IncludeAndExcludeChooseWhatIsWrittenAndListed) {
    DiscTree source;
    // The width is the length of the file's name: 15, 17, 14, 11 and 9. All five pictures
    // therefore differ, and a payload written under another picture's name is caught by the byte
    // comparison below.
    for (const char* file :
         {"CG/EV/EV001.KVX", "CG/EV/EV001_S.KVX", "CG/MAP/M01.KVX", "SYS/WIN.KVX", "title.kvx"})
        source.kvx(file, {.width = int(std::string(file).size())});
    // Rules are tried in order, and a picture that no rule matches is kept. In the third case
    // EV001_S falls to the first rule, EV001 is kept by the second, and the last one drops the
    // other three.
    const struct {
        std::vector<std::string> rules;
        std::vector<std::string> written;
    } cases[] = {
        {{},
         {"CG/EV/EV001.BMP", "CG/EV/EV001_S.BMP", "CG/MAP/M01.BMP", "SYS/WIN.BMP", "title.BMP"}},
        {{"--exclude=CG/MAP/"},
         {"CG/EV/EV001.BMP", "CG/EV/EV001_S.BMP", "SYS/WIN.BMP", "title.BMP"}},
        {{"--exclude", "**/*_S.KVX", "--include", "CG/EV/**", "--exclude", "**"},
         {"CG/EV/EV001.BMP"}},
        // The first rule that matches decides: the later exclusion of CG/EV comes too late.
        {{"--include=**/EV*", "--exclude=CG/EV/", "--exclude=**"},
         {"CG/EV/EV001.BMP", "CG/EV/EV001_S.BMP"}},
        {{"--include=*.KVX", "--exclude=**"}, {"title.BMP"}},           // "*" stays at the root
        {{"--exclude=TITLE.KVX", "--exclude=cg/*/*"}, {"SYS/WIN.BMP"}}, // either case
        {{"--exclude=**"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.rules));
        DiscTree target;
        std::vector<std::string> args = c.rules;
        args.push_back(source.root());
        args.push_back(target.root());
        const ToolRun run = Extract(args);
        EXPECT_EQ(run.code, tool::kExitOk) << run.err;
        EXPECT_EQ(ListFiles(target.root()), c.written);
        // The source name is rebuilt by cutting the four characters of ".BMP" and adding the
        // packed extension, which is lower case for title.kvx alone.
        for (const std::string& file : c.written)
            EXPECT_TRUE(ReadFileBytes(target.path(file)) ==
                        ReadKvxPayload(source.path(file.substr(0, file.size() - 4) +
                                                   (file == "title.BMP" ? ".kvx" : ".KVX"))));

        // A dry run lists the same pictures, in the table and in JSON, and counts the others.
        std::vector<std::string> dry = c.rules;
        // Options go in front and only the source follows the rules: a dry run takes no target and
        // would refuse a second folder.
        dry.insert(dry.begin(), "--dry-run");
        dry.push_back(source.root());
        const ToolRun table = Extract(dry);
        EXPECT_EQ(Lines(table.out).size(), c.written.size() + 1); // the heading line
        dry.insert(dry.begin(), "--json");
        const ToolRun json = Extract(dry);
        const std::vector<std::string> lines = Lines(json.out);
        // Stops here on a wrong count, because the loop and lines.back() below rely on one line
        // per picture followed by a summary line.
        ASSERT_EQ(lines.size(), c.written.size() + 1);
        std::vector<std::string> listed; // in the order the folders list them
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
            const std::size_t at = lines[i].find("\"output\":\"");
            ASSERT_NE(at, std::string::npos) << lines[i];
            // 10 is the length of the searched text "output":" with its quotes, so the value
            // starts here and runs to the next quote. None of these names holds a quote that would
            // need escaping.
            const std::size_t from = at + 10;
            listed.push_back(lines[i].substr(from, lines[i].find('"', from) - from));
        }
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, c.written);
        if (!c.rules.empty()) {
            // Five pictures less those written: the case that drops only CG/MAP/ gives 5 - 4 = 1.
            // The comma in the JSON check keeps 1 from matching a longer number.
            const std::string excluded = std::to_string(5 - c.written.size());
            EXPECT_THAT(lines.back(), HasSubstr("\"excluded\":" + excluded + ","));
            const std::string says = "; " + excluded + " excluded by --include/--exclude";
            EXPECT_THAT(run.out, HasSubstr(says));
            EXPECT_THAT(table.err, HasSubstr(says));
        } else {
            EXPECT_THAT(lines.back(), Not(HasSubstr("excluded")));
        }
    }
}

TEST(KvxExtract, SourceAndTargetMayEndWithSlashesOrNot) {
    for (const char* suffix : {"", "/", "//"}) {
        SCOPED_TRACE(suffix);
        DiscTree source;
        source.kvx("CG/A.KVX");
        DiscTree target;
        std::string src = source.root();
        // root() ends with a slash. Without it the suffix alone decides whether the argument ends
        // with none, one or two.
        src.pop_back();
        // Neither NEW nor DEEP exists yet, so the run also has to create a target two levels deep.
        std::string dst = target.root() + "NEW/DEEP";
        const ToolRun run = Extract({src + suffix, dst + suffix});
        EXPECT_EQ(run.code, tool::kExitOk) << run.err;
        EXPECT_THAT(ListFiles(target.root()), ElementsAre("NEW/DEEP/CG/A.BMP"));
    }
}

// The fixtures' pictures decode, with the window's reader, to the colours they promise; other
// suites rely on this when they look at a preview.
TEST(Fixtures, EveryKindDecodesToTheExpectedPixels) {
    for (const fixtures::BmpShape& shape : fixtures::EveryKind()) {
        SCOPED_TRACE(fixtures::KindName(shape));
        const std::vector<uint8_t> bmp = fixtures::MakeBmp(shape);
        const QImage image = QImage::fromData(bmp.data(), static_cast<int>(bmp.size()), "BMP");
        ASSERT_FALSE(image.isNull());
        // The size is asserted before the pixels are read, which keeps every image.pixel(x, y)
        // below inside the image.
        ASSERT_EQ(image.width(), shape.width);
        ASSERT_EQ(image.height(), shape.height);
        // Sixteen bits leave as few as five for a channel, so neighbouring levels lie about 8
        // apart once widened to eight bits. The other depths must match exactly.
        const int tolerance = shape.bitCount == 16 ? 8 : 0;
        // Wrong pixels are counted and checked once, so a badly decoded picture gives one failure
        // with a figure instead of one for each pixel.
        int wrong = 0;
        for (int y = 0; y < shape.height; ++y) {
            for (int x = 0; x < shape.width; ++x) {
                const QRgb got = image.pixel(x, y);
                const fixtures::Rgb want = fixtures::ExpectedPixel(shape, x, y);
                if (std::abs(qRed(got) - want.r) > tolerance ||
                    std::abs(qGreen(got) - want.g) > tolerance ||
                    std::abs(qBlue(got) - want.b) > tolerance)
                    wrong += 1;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace
} // namespace kvx
