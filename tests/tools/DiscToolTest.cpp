// SPDX-License-Identifier: GPL-3.0-or-later
// kvxextract with a disc image as its source: the exit codes and what is left behind.

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "KvxExtractRun.h"
#include "fixtures/DiscImages.h"
#include "fixtures/TreeTest.h"

namespace kvx {
namespace {

using namespace tree_test;
using namespace testing_tool;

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
        const std::size_t slash = path.rfind('/') + 1; // 0 without one
        const std::string fname = path.substr(slash);
        const std::string name = fname.substr(0, fname.size() - 4);
        EXPECT_THAT(dry.out,
                    HasSubstr(name + "\t" + fname + "\t" + path.substr(0, slash) + "\t1\n"));
        written.push_back(path.substr(0, path.size() - 4) + ".BMP");
    }
    DiscTree out;
    const ToolRun run = Extract({image, out.root()});
    EXPECT_EQ(run.code, 0) << run.err;
    std::sort(written.begin(), written.end());
    EXPECT_EQ(ListFiles(out.root()), written);
}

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
    fixtures::MakeIso(source.root(), image, {"--norock"});
    std::vector<uint8_t> bytes = fixtures::ReadFileBytes(image);
    fixtures::SetRecordExtent(bytes, "EV002.KVX;1", 0x00FFFFFF);
    fixtures::WriteFileBytes(image, bytes);
    DiscTree out;
    const ToolRun run = Extract({image, out.root()});
    EXPECT_EQ(run.code, 1);
    EXPECT_THAT(run.err, HasSubstr(image + "/CG/EV002.KVX"));
    EXPECT_EQ(ListFiles(out.root()), (std::vector<std::string>{"CG/EV001.BMP"}));
}

} // namespace
} // namespace kvx
