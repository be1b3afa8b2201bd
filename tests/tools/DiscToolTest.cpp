// SPDX-License-Identifier: GPL-3.0-or-later
// kvxextract with a disc image as its source: the exit codes and what is left behind.

#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "KvxExtractRun.h"
#include "fixtures/DiscFormats.h"
#include "fixtures/DiscImages.h"
#include "fixtures/TreeTest.h"

namespace kvx {
namespace {

using namespace tree_test;
using namespace testing_tool;

// Each test builds its folders with DiscTree, turns one into an image through the fixtures or
// writes a broken image by hand, and runs the tool on it with Extract. It then checks the exit
// code, the captured text and the files that ListFiles finds in the output folder. The codes
// expected are 0 for a whole success, 1 when a single entry fails and the rest is written, and 2
// when the image itself cannot be opened, in which case no file may appear. Images are made in a
// different folder from the outputs, so the output listing holds just what the tool wrote.
TEST(DiscTool, ConvertsAndListsAnImageAndSaysSoInItsHelp) {
    DiscTree source;
    source.kvx("CG/EV001.KVX");
    DiscTree work;
    fixtures::MakeIso(source.root(), work.path("GAME.iso"), {"-R"});
    const ToolRun dry = Extract({"--dry-run", work.path("GAME.iso")});
    EXPECT_EQ(dry.code, 0) << dry.err;
    EXPECT_THAT(dry.out, HasSubstr("EV001\tEV001.KVX\tCG/\t1\n"));
    DiscTree out;
    const ToolRun run = Extract({work.path("GAME.iso"), out.root()});
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(ListFiles(out.root()), (std::vector<std::string>{"CG/EV001.BMP"}));
    EXPECT_THAT(Extract({"--help"}).out, HasSubstr("IMAGE TARGET"));
}

// Joliet names held as UTF-16 (Japanese, emoji, 64 characters) are listed and written whole.
TEST(DiscTool, JolietNamesAreListedAndWrittenWhole) {
    DiscTree source;
    for (const std::string& path : fixtures::WideJolietPaths())
        source.kvx(path);
    DiscTree work;
    const std::string image = work.path("j.iso");
    fixtures::MakeIso(source.root(), image, fixtures::JolietOnly());
    const ToolRun dry = Extract({"--dry-run", image});
    EXPECT_EQ(dry.code, 0) << dry.err;
    std::vector<std::string> written;
    for (const std::string& path : fixtures::WideJolietPaths()) {
        // rfind gives npos when there is no slash, and adding one wraps it to 0: the file name is
        // then the whole path and the folder column is empty. For "A/BC.KVX" the value is 2, which
        // splits it into "A/" and "BC.KVX".
        const std::size_t slash = path.rfind('/') + 1; // 0 without one
        const std::string fname = path.substr(slash);
        // The four bytes taken off are the ASCII ".KVX", so a name in multi-byte characters is not
        // cut inside one of them.
        const std::string name = fname.substr(0, fname.size() - 4);
        EXPECT_THAT(dry.out,
                    HasSubstr(name + "\t" + fname + "\t" + path.substr(0, slash) + "\t1\n"));
        written.push_back(path.substr(0, path.size() - 4) + ".BMP");
    }
    DiscTree out;
    const ToolRun run = Extract({image, out.root()});
    EXPECT_EQ(run.code, 0) << run.err;
    // Whole vectors are compared below, so order counts. The expected names were gathered in the
    // fixture's order and are put into byte order first.
    std::sort(written.begin(), written.end());
    EXPECT_EQ(ListFiles(out.root()), written);

    // The image maker's default Joliet (UCS-2, no emoji) is read whole as well.
    DiscTree plain;
    plain.kvx("背景/背景一二三.KVX");
    // With Rock Ridge off, the Japanese names can come from nowhere but the Joliet tree, as plain
    // ISO 9660 names cannot hold them.
    fixtures::MakeIso(plain.root(), work.path("ucs2.iso"), {"--norock", "-J"});
    const ToolRun ucs2 = Extract({"--dry-run", work.path("ucs2.iso")});
    EXPECT_EQ(ucs2.code, 0) << ucs2.err;
    EXPECT_THAT(ucs2.out, HasSubstr("背景一二三\t背景一二三.KVX\t背景/\t1\n"));
}

// Cuts the last "seconds" key and its value, up to but not including the comma or brace after it:
// {"a":1,"seconds":0.5} becomes {"a":1,}. That is no longer valid JSON, which does not matter as
// both sides of the comparison are cut alike. Text without the key comes back unchanged.
std::string WithoutSeconds(std::string json) {
    const std::size_t at = json.rfind("\"seconds\":");
    if (at != std::string::npos)
        json.erase(at, json.find_first_of(",}", at) - at);
    return json;
}

// Each format lists, writes and resumes as the .iso it was made from: the same table in the same
// order, the same JSON lines, the same files.
TEST(DiscTool, EveryFormatListsWritesAndResumesAsTheIsoDoes) {
    // Seeds differ, and so do the sizes and depths given, so a format that hands back another
    // file's data fails the byte comparison below.
    DiscTree source;
    source.kvx("TITLE.KVX", {.seed = 1});
    source.kvx("CG/EV/EV001.KVX", {.width = 64, .height = 40, .bitCount = 24, .seed = 2});
    source.kvx("CG/BG/BG01.KVX", {.width = 16, .height = 16, .bitCount = 8, .seed = 3});
    DiscTree work;
    fixtures::MakeIso(source.root(), work.path("GAME.iso"), {"-R", "-J"});
    // The audio track after the data track must not change the result: the expected output is that
    // of the bare .iso.
    const fixtures::Disc disc = {fixtures::DataTrack(work.path("GAME.iso")),
                                 fixtures::AudioTrack(150, 400)};
    fixtures::WriteMds(disc, work.path("GAME.mds"), {2448, false});
    fixtures::WriteCcd(disc, work.path("CLONE.ccd"), true);
    fixtures::WriteNrg(disc, work.path("GAME.nrg"), 2, true, {2352, false});
    fixtures::WriteToc(disc, work.path("GAME.toc"), "TOC.bin", {2048, false});
    fixtures::WriteCuePerTrack(disc, work.path("GAME.cue"), "GAME", {2352, true});

    // These two runs are the yardstick for every format below, so a failed listing ends the test
    // here.
    const ToolRun iso = Extract({"--dry-run", work.path("GAME.iso")});
    const ToolRun isoJson = Extract({"--dry-run", "--json", work.path("GAME.iso")});
    ASSERT_EQ(iso.code, 0) << iso.err;
    DiscTree out;
    ASSERT_EQ(Extract({work.path("GAME.iso"), out.path("iso/")}).code, 0);
    // Where a format is a pair of files, both the descriptor (.mds, .ccd) and its data file (.mdf,
    // .img) are given in turn, and either must lead to the same listing.
    for (const char* image :
         {"GAME.mds", "GAME.mdf", "CLONE.ccd", "CLONE.img", "GAME.nrg", "GAME.toc", "GAME.cue"}) {
        SCOPED_TRACE(image);
        const ToolRun dry = Extract({"--dry-run", work.path(image)});
        EXPECT_EQ(dry.code, 0) << dry.err;
        EXPECT_EQ(dry.out, iso.out);
        ToolRun json = Extract({"--dry-run", "--json", work.path(image)});
        EXPECT_EQ(json.code, 0) << json.err;
        // The lines name the image given as the source; otherwise they are the .iso's (but for
        // the time the run took).
        for (std::size_t at; (at = json.out.find(work.path(image))) != std::string::npos;)
            json.out.replace(at, work.path(image).size(), work.path("GAME.iso"));
        EXPECT_EQ(WithoutSeconds(json.out), WithoutSeconds(isoJson.out));
        const std::string target = out.path(std::string(image) + "/");
        const ToolRun run = Extract({work.path(image), target});
        EXPECT_EQ(run.code, 0) << run.err;
        // This has to stop the test on a difference, because the loop below reads each listed name
        // from both folders.
        ASSERT_EQ(ListFiles(target), ListFiles(out.path("iso/")));
        for (const std::string& file : ListFiles(target))
            EXPECT_EQ(ReadFileBytes(target + file), ReadFileBytes(out.path("iso/") + file));
        // The outputs are all there from the run just made. With -n that must count as success,
        // not as a failure to write.
        const ToolRun again = Extract({"-n", work.path(image), target});
        EXPECT_EQ(again.code, 0) << again.err;
    }
    const std::string help = Extract({"--help"}).out;
    for (const char* format : {".mds", ".mdf", ".ccd", ".nrg", ".toc", ".cue", "2448"})
        EXPECT_THAT(help, HasSubstr(format));
}

// Three descriptors that break at different points: a data file that is gone, an offset beyond the
// data, and a footer that leads outside the file.
TEST(DiscTool, ABadDescriptorExitsWithTwoNamingItAndWritesNothing) {
    DiscTree source;
    source.kvx("CG/EV001.KVX");
    DiscTree work;
    fixtures::MakeIso(source.root(), work.path("GAME.iso"), {"-R"});
    fixtures::WriteMds({fixtures::DataTrack(work.path("GAME.iso"))}, work.path("GAME.mds"),
                       {2352, false});
    // WriteMds has put the track data beside the descriptor as GAME.mdf. Taking it away leaves a
    // whole descriptor that points to nothing.
    ASSERT_EQ(::unlink(work.path("GAME.mdf").c_str()), 0);
    // The number after # is a byte offset into the data file, here about 100 GB into an image that
    // holds one small picture.
    work.file("GAME.toc", "CD_ROM\nTRACK MODE1\nDATAFILE \"GAME.iso\" #99999999999\n");
    // The file is 3000 + 4 + 8 = 3012 bytes long. Its last twelve bytes form the footer, a tag and
    // a 64-bit offset, and the offset's bytes are all 0x7F, far beyond 3012.
    work.file("GAME.nrg", std::string(3000, 'z') + "NER5" + std::string(8, '\x7F'));
    DiscTree out;
    for (const auto& [image, says] : std::vector<std::pair<std::string, std::string>>{
             {"GAME.mds", "its data file 'GAME.mdf' is not beside it"},
             {"GAME.toc", "past the end of"},
             {"GAME.nrg", "its footer points past the end of the file"}}) {
        SCOPED_TRACE(image);
        const ToolRun run = Extract({work.path(image), out.path("t/")});
        EXPECT_EQ(run.code, 2);
        EXPECT_THAT(run.err, HasSubstr(work.path(image)));
        EXPECT_THAT(run.err, HasSubstr(says));
        EXPECT_THAT(ListFiles(out.root()), IsEmpty());
    }
}

// The .cue is well formed but names a GAME.BIN that was not made; the .iso has no bytes at all.
TEST(DiscTool, AnImageThatCannotBeOpenedExitsWithTwoAndWritesNothing) {
    DiscTree work;
    work.file("GAME.cue", "FILE \"GAME.BIN\" BINARY\n  TRACK 01 MODE1/2352\n");
    work.file("zero.iso", "");
    DiscTree out;
    for (const char* image : {"GAME.cue", "zero.iso"}) {
        SCOPED_TRACE(image);
        const std::string target = out.path("t/");
        const ToolRun run = Extract({work.path(image), target});
        EXPECT_EQ(run.code, 2);
        EXPECT_THAT(run.err, HasSubstr(work.path(image)));
        EXPECT_THAT(ListFiles(out.root()), IsEmpty());
    }
}

TEST(DiscTool, AFileThatCannotBeReadFailsAloneWithOne) {
    DiscTree source;
    source.kvx("CG/EV001.KVX", {.seed = 1});
    source.kvx("CG/EV002.KVX", {.seed = 2});
    DiscTree work;
    const std::string image = work.path("GAME.iso");
    // Without Rock Ridge the directory records carry the plain ISO names with their version
    // suffix, which is why the record is looked up below as "EV002.KVX;1" while the error text is
    // expected without ";1".
    fixtures::MakeIso(source.root(), image, {"--norock"});
    std::vector<uint8_t> bytes = fixtures::ReadFileBytes(image);
    // The extent is a block number. At 2048 bytes a block, 0x00FFFFFF lies about 32 GiB in, well
    // past the end of this image. The directory stays readable, so the file is found and just its
    // data fails.
    fixtures::SetRecordExtent(bytes, "EV002.KVX;1", 0x00FFFFFF);
    fixtures::WriteFileBytes(image, bytes);
    DiscTree out;
    const ToolRun run = Extract({image, out.root()});
    EXPECT_EQ(run.code, 1);
    EXPECT_THAT(run.err, HasSubstr(image + "/CG/EV002.KVX"));
    EXPECT_EQ(ListFiles(out.root()), (std::vector<std::string>{"CG/EV001.BMP"}));
}

// An entry of a damaged image that cannot be given (here a Rock Ridge name holding "/") is
// reported with its path and why, on the terminal and in the JSON; the rest is written; exit 1.
TEST(DiscTool, AnEntryThatCannotBeGivenIsReportedAndTheRestWritten) {
    DiscTree source;
    source.kvx("CG/AXB.KVX", {.seed = 1});
    source.kvx("CG/KEPT.KVX", {.seed = 2});
    DiscTree work;
    const std::string image = work.path("GAME.iso");
    fixtures::MakeIso(source.root(), image, {"-R"});
    std::vector<uint8_t> bytes = fixtures::ReadFileBytes(image);
    // Both names are seven bytes long, so the new one fits exactly where the old one stood.
    fixtures::SetRockRidgeName(bytes, "AXB.KVX", "A/B.KVX");
    fixtures::WriteFileBytes(image, bytes);
    // The slash inside the name is shown as \x2F, so the reported path cannot be taken for a file
    // B.KVX in a folder A.
    const std::string line = "cannot read '" + image +
                             "/CG/A\\x2FB.KVX': unsafe name: a Rock Ridge name holding \"/\"; it "
                             "is left out";

    DiscTree out;
    const ToolRun run = Extract({image, out.root()});
    EXPECT_EQ(run.code, 1);
    EXPECT_THAT(run.err, HasSubstr(line));
    EXPECT_EQ(ListFiles(out.root()), (std::vector<std::string>{"CG/KEPT.BMP"}));

    // A dry run writes nothing, yet it must exit with 1 too, since the bad entry already shows
    // while listing.
    const ToolRun json = Extract({"--dry-run", "--json", image});
    EXPECT_EQ(json.code, 1);
    // JSON escapes the backslash once more, so \x2F on the terminal is \\x2F here, and the quotes
    // around the slash become \" in the same way.
    EXPECT_THAT(json.out, HasSubstr("{\"type\":\"error\",\"source\":\"" + image +
                                    "/CG/A\\\\x2FB.KVX\",\"error\":\""));
    EXPECT_THAT(json.out, HasSubstr("holding \\\"/\\\"; it is left out\"}"));
}

} // namespace
} // namespace kvx
