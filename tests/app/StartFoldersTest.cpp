// SPDX-License-Identifier: GPL-3.0-or-later
// Where the window starts: the command line's forms, the folders an argument gives, the default
// of a copy started from anywhere against the installed program's, and the window opening there.
// How an argument is checked and the program finds itself are the core's (tests/core).

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "StartFolders.h"
#include "Unit1.h"
#include "core/ConverterState.h"
#include "fixtures/DiscTree.h"
#include "shell/Volumes.h"

namespace fx = kvx::fixtures;
using Action = app::CommandLine::Action;

namespace {

// Drops one trailing slash so that folder paths compare equal to the spelling the program reports:
// "/a/" becomes "/a". A lone "/" is kept, since without its slash the root would be an empty path.
std::string NoSlash(std::string path) {
    if (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

struct LineCase {
    const char* name;
    std::vector<std::string> arguments;
    Action action;
    // Empty where no path may be reported. That holds for Help, Version and Fail even when the
    // arguments contain one: {"/a", "--version"} expects no path.
    std::optional<std::string> path;
};

// GoogleTest finds this overload by argument-dependent lookup and names the case in a failure
// instead of dumping the bytes of the struct.
void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.name;
}

class CommandLineForms : public ::testing::TestWithParam<LineCase> {};

TEST_P(CommandLineForms, GiveTheActionAndPath) {
    const LineCase& c = GetParam();
    const app::CommandLine line = app::ParseCommandLine(c.arguments);
    EXPECT_EQ(line.action, c.action);
    EXPECT_EQ(line.path, c.path);
    // Ties the message to the action in both directions: Fail must explain itself, and the other
    // actions must leave the error empty.
    EXPECT_EQ(line.error.empty(), c.action != Action::Fail) << line.error;
}

// The case names become the last part of the test names through the lambda at the end, so a new
// case needs a unique name of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Start, CommandLineForms,
    ::testing::Values(
        LineCase{"Nothing", {}, Action::Run, std::nullopt},
        LineCase{"AFolder", {"/media/cdrom"}, Action::Run, "/media/cdrom"},
        LineCase{"ARelativeImage", {"games/GAME.iso"}, Action::Run, "games/GAME.iso"},
        LineCase{"Help", {"--help"}, Action::Help, std::nullopt},
        LineCase{"ShortHelp", {"-h"}, Action::Help, std::nullopt},
        LineCase{"Version", {"--version"}, Action::Version, std::nullopt},
        LineCase{"ShortVersion", {"-V"}, Action::Version, std::nullopt},
        // Help wins over a mistake before it, as GNU tools do.
        LineCase{"HelpWinsOverMistakes", {"-x", "a", "b", "--help"}, Action::Help, std::nullopt},
        LineCase{"VersionAfterAPath", {"/a", "--version"}, Action::Version, std::nullopt},
        LineCase{"UnknownShortOption", {"-x"}, Action::Fail, std::nullopt},
        LineCase{"UnknownLongOption", {"--verbose", "/a"}, Action::Fail, std::nullopt},
        LineCase{"TwoPaths", {"/a", "/b"}, Action::Fail, std::nullopt},
        // After "--" everything is a path, even one that reads like an option.
        LineCase{"PathAfterDashDashLooksLikeHelp", {"--", "--help"}, Action::Run, "--help"},
        LineCase{"PathAfterDashDashLooksLikeAnOption", {"--", "-x"}, Action::Run, "-x"},
        LineCase{"TwoPathsAfterDashDash", {"--", "-x", "-y"}, Action::Fail, std::nullopt},
        // A lone "-" is a name, not an option.
        LineCase{"ADashAlone", {"-"}, Action::Run, "-"}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(CommandLineTexts, HelpNamesTheFormsAndVersionTheProjectVersion) {
    const std::string help = app::HelpText();
    EXPECT_EQ(help.rfind("Usage: kvxconv [FOLDER | IMAGE]\n", 0), 0u) << help;
    EXPECT_NE(help.find("--version"), std::string::npos);
    // rfind with position 0 can match only at the very start, so this checks a prefix. The newline
    // in it makes the version end there: a longer version that merely begins the same would fail.
    EXPECT_EQ(app::VersionText().rfind("kvxconv " KVX_EXPECTED_VERSION "\n", 0), 0u)
        << app::VersionText();
    EXPECT_NE(app::VersionText().find("GPL-3.0-or-later"), std::string::npos);
}

TEST(StartFoldersFor, AFolderGivesBothFoldersAndAnImageItsFolderAsTarget) {
    using Kind = app::StartArgument::Kind;
    struct Case {
        Kind kind;
        const char* path;
        const char* source;
        const char* target;
    };
    // A folder serves unchanged as source and target. An image stays whole as the source while the
    // target loses the last component, so GAME.iso in /home/user/IMAGES gives /home/user/IMAGES.
    for (const Case& c : {
             Case{Kind::Folder, "/media/cdrom", "/media/cdrom", "/media/cdrom"},
             Case{Kind::Folder, "/", "/", "/"},
             Case{Kind::Image, "/home/user/IMAGES/GAME.iso", "/home/user/IMAGES/GAME.iso",
                  "/home/user/IMAGES"},
             Case{Kind::Image, "/media/ゲーム/GAME.cue", "/media/ゲーム/GAME.cue", "/media/ゲーム"},
         }) {
        const app::StartFolders start = app::StartFoldersFor({c.kind, c.path});
        EXPECT_EQ(start.source, c.source) << c.path;
        EXPECT_EQ(start.target, c.target) << c.path;
    }
}

// The edge case of cutting off the file name: everything before the last slash of "/GAME.iso" is
// empty, yet the target has to be "/".
TEST(StartImage, AnImageInTheRootHasTheRootAsTarget) {
    const app::StartFolders start =
        app::StartFoldersFor({app::StartArgument::Kind::Image, "/GAME.iso"});
    EXPECT_EQ(start.source, "/GAME.iso");
    EXPECT_EQ(start.target, "/");
}

// The installed-location default, with the install folder and the volume list of the test's own.
class InstalledDefault : public ::testing::Test {
protected:
    void SetUp() override {
        bin = NoSlash(disc.folder("usr/bin"));
        cd = NoSlash(disc.folder("media/cdrom"));
        usb = NoSlash(disc.folder("media/usb"));
        // The setter hands back the earlier value, which is kept so that TearDown can restore it.
        previousBin = app::SetInstalledBinFolder(bin);
    }
    // Both settings live outside the fixture. Left in place, they would make later tests in the
    // same process see this test's install folder and volumes.
    void TearDown() override {
        app::SetInstalledBinFolder(previousBin);
        shell::SetVolumeSource(nullptr);
    }
    void volumes(std::vector<shell::VolumeInfo> list) {
        // The lambda holds its own copy of the list, because it is called after this function has
        // returned and the parameter is gone.
        shell::SetVolumeSource([list] { return list; });
    }
    // The volume class is given as {} here and in the other entries of these tests, so a disc has
    // to be recognised by the remaining fields.
    static shell::VolumeInfo root() { return {"/", "ext4", "/dev/sda1", {}, {}}; }

    fx::DiscTree disc;
    std::string bin, cd, usb;
    std::optional<std::string> previousBin;
};

TEST_F(InstalledDefault, ACopyStartedElsewhereOpensAtItsOwnFolder) {
    // A disc is listed on purpose: if a copy outside the install folder looked at the volumes too,
    // the answer would be cd instead of game.
    volumes({root(), {cd, "iso9660", "/dev/sr0", "GAME", {}}});
    const std::string game = NoSlash(disc.folder("GAME"));
    const app::StartFolders start = app::DefaultStartFolders(game + "/kvxconv");
    EXPECT_EQ(start.source, game);
    EXPECT_EQ(start.target, game);
    // The rules of a drive path stay as they were.
    EXPECT_EQ(app::DefaultStartFolders("Q:\\SETUP.EXE").source, "Q:\\");
}

TEST_F(InstalledDefault, TheInstalledProgramOpensAtTheFirstOpticalVolume) {
    // Removable media come before it in the Computer folder but are no disc; of two discs the
    // first in the Computer folder's order wins.
    const std::string dvd = NoSlash(disc.folder("media/dvd"));
    // dvd is listed before cd, yet cd is expected, so the order of this list does not decide. cd
    // comes first by path, device and label alike.
    volumes({root(),
             {usb, "vfat", "/dev/sdb1", "STICK", {}},
             {dvd, "udf", "/dev/sr1", "B", {}},
             {cd, "iso9660", "/dev/sr0", "A", {}}});
    const app::StartFolders start = app::DefaultStartFolders(bin + "/kvxconv");
    EXPECT_EQ(start.source, cd);
    EXPECT_EQ(start.target, cd);
}

TEST_F(InstalledDefault, TheInstalledProgramOpensAtAMountedDiscImage) {
    // A disc image the user mounted (through a loop device, whatever its file system, or a FUSE
    // image mounter) is a disc, ahead of a USB stick the Computer folder lists first.
    const std::vector<shell::VolumeInfo> images = {
        {cd, "iso9660", "/dev/loop3", "IMAGE", {}},
        {cd, "vfat", "/dev/loop4", "DISK", {}},
        {cd, "fuse.fuseiso", "fuseiso", {}, {}},
        {cd, "fuse.archivemount", disc.path("GAME.iso"), {}, {}},
    };
    for (const shell::VolumeInfo& image : images) {
        SCOPED_TRACE(image.fsType + " " + image.device);
        volumes({root(), {usb, "vfat", "/dev/sdb1", "STICK", {}}, image});
        EXPECT_EQ(app::DefaultStartFolders(bin + "/kvxconv").source, cd);
    }
}

TEST_F(InstalledDefault, WithoutAnOpticalVolumeTheInstalledProgramOpensAtHome) {
    // The stick is the only medium besides the root, so a program that accepted just any removable
    // volume would answer usb here.
    volumes({root(), {usb, "vfat", "/dev/sdb1", "STICK", {}}});
    const app::StartFolders start = app::DefaultStartFolders(bin + "/kvxconv");
    EXPECT_EQ(start.source, shell::HomePath());
    EXPECT_EQ(start.target, shell::HomePath());
    EXPECT_NE(start.source, bin);
}

TEST_F(InstalledDefault, TheInstallFolderReachedThroughALinkIsStillTheInstallFolder) {
    // As /bin and /usr/bin on a merged-/usr system.
    disc.link("bin", "usr/bin");
    volumes({root()});
    // The executable's path is spelled through the link and differs from the folder set in SetUp.
    // Comparing the two as text would take this for a copy started elsewhere and answer the link's
    // own folder.
    EXPECT_EQ(app::DefaultStartFolders(disc.path("bin") + "/kvxconv").source, shell::HomePath());
    // A sibling folder whose name starts the same is not it.
    const std::string binx = NoSlash(disc.folder("usr/binx"));
    EXPECT_EQ(app::DefaultStartFolders(binx + "/kvxconv").source, binx);
}

// The window opens where the start folders say.
class StartWindow : public InstalledDefault {
protected:
    std::unique_ptr<TForm1> open(const std::string& executable,
                                 std::optional<app::StartArgument> argument = std::nullopt) {
        // The state is shared by the whole process, so what an earlier test left is cleared first.
        // Clearing it after the form is built could wipe the start folders the tests read from it.
        kvx::converterState() = kvx::ConverterState{};
        auto form = std::make_unique<TForm1>(executable, std::move(argument));
        form->show();
        // Handles the events queued by show() before a test reads the tree and the state.
        QApplication::processEvents();
        return form;
    }
};

TEST_F(StartWindow, AFolderArgumentOpensTheTreeThereForBothSteps) {
    const std::string game = NoSlash(disc.folder("GAME"));
    disc.kvx("GAME/A.KVX");
    volumes({root()});
    // The executable is the installed one, whose default with only the root mounted would be home,
    // so finding game below proves that the argument wins.
    auto form = open(bin + "/kvxconv", app::StartArgument{app::StartArgument::Kind::Folder, game});
    const kvx::ConverterState& state = kvx::converterState();
    EXPECT_EQ(state.SourceFolder, game);
    EXPECT_EQ(state.TargetFolder, game);
    EXPECT_EQ(form->FolderView1.GetSelectedPath(), game);
    // The picked folder carries a trailing slash, unlike the source and target folders above.
    EXPECT_EQ(state.PickedFolder, game + "/");
    EXPECT_EQ(form->Notebook1.ActivePage(), QStringLiteral("InSel"));
}

TEST_F(StartWindow, AnImageArgumentKeepsTheImageAsSourceAndItsFolderAsTarget) {
    // The content is plain text and no real disc image. The argument is handed over with its kind
    // already decided, so the test is about the two folders kept in the state and leaves the tree
    // unchecked.
    const std::string image = disc.file("IMAGES/GAME.iso", "an image");
    volumes({root()});
    auto form = open(bin + "/kvxconv", app::StartArgument{app::StartArgument::Kind::Image, image});
    EXPECT_EQ(kvx::converterState().SourceFolder, image);
    EXPECT_EQ(kvx::converterState().TargetFolder, disc.path("IMAGES"));
}

TEST_F(StartWindow, TheInstalledProgramOpensTheTreeAtTheDisc) {
    disc.kvx("media/cdrom/TITLE.KVX");
    volumes({root(), {cd, "iso9660", "/dev/sr0", "GAME", {}}});
    // With no argument given, the form has to work out the default from the executable's path and
    // the volumes, which must therefore be set before this call.
    auto form = open(bin + "/kvxconv");
    EXPECT_EQ(kvx::converterState().SourceFolder, cd);
    EXPECT_EQ(form->FolderView1.GetSelectedPath(), cd);
}

TEST_F(StartWindow, TheInstalledProgramWithoutADiscOpensTheTreeAtHome) {
    // Pins the list to the root alone, so that a disc mounted on the machine running the test
    // cannot change the result.
    volumes({root()});
    auto form = open(bin + "/kvxconv");
    EXPECT_EQ(kvx::converterState().SourceFolder, shell::HomePath());
    EXPECT_EQ(form->FolderView1.GetSelectedPath(), shell::HomePath());
}

} // namespace
