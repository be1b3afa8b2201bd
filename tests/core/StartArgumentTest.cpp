// SPDX-License-Identifier: GPL-3.0-or-later
// Where the window program starts, as far as the file system decides it: the command line's
// folder or disc image checked and made clean, the same folder reached through a link, and the
// program's own path from the process or from argv[0].

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "core/ProgramPath.h"
#include "core/StartArgument.h"
#include "core/TextRules.h"
#include "fixtures/DiscFormats.h"
#include "fixtures/DiscImages.h"
#include "fixtures/DiscTree.h"

namespace kvx {
namespace {

namespace fx = kvx::fixtures;

std::string NoSlash(std::string path) {
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

TEST(TextRules, CleanAbsolutePathUndoesDotsAndDoubledSeparatorsLexically) {
    struct Case {
        const char* input;
        const char* expected;
    };
    for (const Case& c : {
             Case{"/", "/"},
             Case{"//", "/"},
             Case{"/media/cdrom/", "/media/cdrom"},
             Case{"/media//cdrom", "/media/cdrom"},
             Case{"/media/./cdrom/.", "/media/cdrom"},
             Case{"/media/cdrom/CG/..", "/media/cdrom"},
             Case{"/media/..", "/"},
             // Above the root is the root, as the kernel takes it.
             Case{"/../../etc", "/etc"},
             // Names that only look like dots are names.
             Case{"/a/.../b/..c", "/a/.../b/..c"},
             Case{"/media/ゲーム/", "/media/ゲーム"},
             Case{"relative/path", ""},
             Case{"", ""},
         }) {
        EXPECT_EQ(CleanAbsolutePath(c.input), c.expected) << c.input;
    }
}

class StartArgumentTest : public ::testing::Test {
protected:
    // A disc image of a folder with one packed picture, at relative inside disc.
    std::string image(const std::string& relative) {
        fx::DiscTree content;
        content.kvx("CG/A.KVX");
        disc.folder(relative.substr(0, relative.rfind('/') + 1));
        fx::MakeIso(content.root(), disc.path(relative), {"-R", "-J"});
        return disc.path(relative);
    }

    fx::DiscTree disc;
};

TEST_F(StartArgumentTest, AFolderOrADiscImageIsTakenWithItsKind) {
    disc.kvx("GAME/CG/A.KVX");
    image("IMAGES/GAME.iso");
    std::string error;

    auto folder = ResolveStartArgument(disc.path("GAME"), "/", error);
    ASSERT_TRUE(folder) << error;
    EXPECT_EQ(folder->kind, StartArgument::Kind::Folder);
    EXPECT_EQ(folder->path, disc.path("GAME"));

    auto image = ResolveStartArgument(disc.path("IMAGES/GAME.iso"), "/", error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->kind, StartArgument::Kind::Image);
    EXPECT_EQ(image->path, disc.path("IMAGES/GAME.iso"));

    // A descriptor with its data file is an image too: the path given is the descriptor's.
    fx::WriteMds({fx::DataTrack(disc.path("IMAGES/GAME.iso"))}, disc.path("IMAGES/GAME.mds"),
                 {2448, false});
    auto mds = ResolveStartArgument(disc.path("IMAGES/GAME.mds"), "/", error);
    ASSERT_TRUE(mds) << error;
    EXPECT_EQ(mds->kind, StartArgument::Kind::Image);
    EXPECT_EQ(mds->path, disc.path("IMAGES/GAME.mds"));
    ASSERT_EQ(::unlink(disc.path("IMAGES/GAME.mdf").c_str()), 0);
    EXPECT_FALSE(ResolveStartArgument(disc.path("IMAGES/GAME.mds"), "/", error));
    EXPECT_EQ(error, "its data file 'GAME.mdf' is not beside it");
}

TEST_F(StartArgumentTest, RelativePathsAreTakenFromTheCurrentFolderAndCleaned) {
    disc.folder("GAME/CG");
    image("GAME.img");
    std::string error;
    struct Case {
        std::string argument;
        std::string expected;
    };
    for (const Case& c :
         {Case{"GAME", disc.path("GAME")}, Case{"GAME/", disc.path("GAME")},
          Case{"./GAME/CG/..", disc.path("GAME")}, Case{"GAME/CG", disc.path("GAME/CG")},
          Case{".", NoSlash(disc.root())}, Case{"GAME.img", disc.path("GAME.img")}}) {
        auto start = ResolveStartArgument(c.argument, NoSlash(disc.root()), error);
        ASSERT_TRUE(start) << c.argument << ": " << error;
        EXPECT_EQ(start->path, c.expected) << c.argument;
    }
    // A current folder given with its trailing "/" joins the same way.
    auto start = ResolveStartArgument("GAME", disc.root(), error);
    ASSERT_TRUE(start) << error;
    EXPECT_EQ(start->path, disc.path("GAME"));
}

TEST_F(StartArgumentTest, APathThroughALinkKeepsTheLinksName) {
    disc.folder("usr/GAME");
    disc.link("GAME", "usr/GAME");
    std::string error;
    auto start = ResolveStartArgument(disc.path("GAME"), "/", error);
    ASSERT_TRUE(start) << error;
    EXPECT_EQ(start->kind, StartArgument::Kind::Folder);
    EXPECT_EQ(start->path, disc.path("GAME"));
}

TEST_F(StartArgumentTest, AMissingPathOrAnotherKindOfFileIsRefusedWithItsReason) {
    std::string error;
    EXPECT_FALSE(ResolveStartArgument(disc.path("NOWHERE"), "/", error));
    EXPECT_EQ(error, "No such file or directory");
    disc.file("FILE", "x");
    // A path that goes on below a file is taken as a folder inside a disc image: this file is
    // none, and the reason says so of it.
    EXPECT_FALSE(ResolveStartArgument(disc.path("FILE/below"), "/", error));
    EXPECT_EQ(error.rfind(disc.path("FILE") + ": not a disc image", 0), 0u) << error;
    EXPECT_FALSE(ResolveStartArgument("/dev/null", "/", error));
    EXPECT_EQ(error, "a character device, not a folder or a disc image file");
    EXPECT_FALSE(ResolveStartArgument("", "/", error));
    EXPECT_EQ(error, "empty path");
}

TEST_F(StartArgumentTest, ARegularFileThatIsNoDiscImageIsRefusedWithTheReaderReason) {
    struct Case {
        const char* name;
        std::string content;
        std::string reason; // the start of what is said
    };
    for (const Case& c : {
             Case{"README.TXT", "Read me first.\n", "not a disc image"},
             Case{"EMPTY.iso", "", "an empty file (0 bytes), not a disc image"},
             // A megabyte of zeros is long enough for a volume descriptor, and holds none.
             Case{"ZEROS.bin", std::string(1 << 20, '\0'), "not a disc image"},
             Case{"NOTES.cue", "just some notes\n", "not a cue sheet"},
         }) {
        disc.file(c.name, c.content);
        std::string error;
        EXPECT_FALSE(ResolveStartArgument(disc.path(c.name), "/", error)) << c.name;
        EXPECT_EQ(error.rfind(c.reason, 0), 0u) << c.name << ": " << error;
    }
}

TEST_F(StartArgumentTest, ACueSheetWhoseTrackFileIsMissingIsRefusedNamingThatFile) {
    disc.file("GAME.cue", "FILE \"GAME.bin\" BINARY\n  TRACK 01 MODE1/2352\n"
                          "    INDEX 01 00:00:00\n");
    std::string error;
    EXPECT_FALSE(ResolveStartArgument(disc.path("GAME.cue"), "/", error));
    // The sheet is what was named; the reason says which file is not there.
    EXPECT_NE(error.find("GAME.bin"), std::string::npos) << error;
}

TEST_F(StartArgumentTest, SameFolderIsTheSameCleanPathOrTheSameFolderThroughALink) {
    const std::string bin = NoSlash(disc.folder("usr/bin"));
    disc.link("bin", "usr/bin");
    const std::string binx = NoSlash(disc.folder("usr/binx"));
    disc.file("usr/tool", "x");
    disc.link("tool", "usr/tool");
    EXPECT_TRUE(SameFolder(bin, bin + "/"));
    EXPECT_TRUE(SameFolder(bin, disc.path("usr/./binx/../bin")));
    EXPECT_TRUE(SameFolder(disc.path("bin"), bin));
    EXPECT_FALSE(SameFolder(binx, bin));
    // Two names of one file are no folder; a path that is not absolute names none.
    EXPECT_FALSE(SameFolder(disc.path("tool"), disc.path("usr/tool")));
    EXPECT_FALSE(SameFolder("usr/bin", "usr/bin"));
    EXPECT_FALSE(SameFolder(disc.path("missing"), disc.path("gone")));
}

TEST(ProgramPath, IsTheRunningTestAsTheKernelSpellsIt) {
    const std::string path = ProgramPath(nullptr);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_EQ(path.substr(path.rfind('/') + 1), "core_tests");
}

TEST(ProgramPath, WithoutTheKernelArgv0IsMadeAbsoluteOrSearchedOnPath) {
    fx::DiscTree disc;
    const std::string tool = disc.file("bin/tool", "#!/bin/sh\n");
    ASSERT_EQ(std::system(("chmod +x '" + tool + "'").c_str()), 0);
    disc.file("other/tool", "not executable");
    const std::string bin = NoSlash(disc.path("bin"));
    const std::string other = NoSlash(disc.path("other"));
    struct Case {
        std::string argv0, current, path, expected;
    };
    for (const Case& c : {
             Case{"/opt/kvx/kvxconv", "/home", "", "/opt/kvx/kvxconv"},
             Case{"./kvxconv", "/media/cdrom", "", "/media/cdrom/./kvxconv"},
             Case{"sub/kvxconv", "/media/cdrom/", "", "/media/cdrom/sub/kvxconv"},
             // The first folder on PATH that holds an executable of that name.
             Case{"tool", "/", other + ":" + bin, bin + "/tool"},
             // An empty entry is the current folder.
             Case{"tool", bin, "/nonexistent::", bin + "/tool"},
             Case{"tool", "/", other, ""},
             Case{"", "/", bin, ""},
         }) {
        EXPECT_EQ(ProgramPathFromArgv0(c.argv0, c.current, c.path), c.expected)
            << c.argv0 << " in " << c.current << " on " << c.path;
    }
}

TEST(ProgramPath, TheCurrentFolderFollowsTheProcess) {
    fx::DiscTree disc;
    const std::string folder = NoSlash(disc.folder("ゲーム/CG"));
    const std::string before = CurrentFolder();
    ASSERT_FALSE(before.empty());
    EXPECT_EQ(before.front(), '/');
    ASSERT_EQ(::chdir(folder.c_str()), 0);
    const std::string there = CurrentFolder();
    ASSERT_EQ(::chdir(before.c_str()), 0);
    EXPECT_EQ(there, folder);
}

} // namespace
} // namespace kvx
