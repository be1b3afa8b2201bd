// SPDX-License-Identifier: GPL-3.0-or-later
// The programs as a person starts them: kvxconv answering --help and --version without a display,
// refusing a wrong command line, and a copy started from a folder whose name is Shift-JIS
// opening at that folder. Programs are started with raw byte paths (no text conversion on the
// way), as a file manager or a shell starts them.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/DiscImages.h"
#include "fixtures/DiscTree.h"

extern char** environ;

namespace fx = kvx::fixtures;

namespace {

struct Outcome {
    int exitCode = -1;
    std::string out;
    std::string err;
};

std::string ReadAll(const std::string& path) {
    const std::vector<uint8_t> bytes = fx::ReadFileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Runs program with arguments in folder, its environment the test's own with changes ("NAME=v"
// sets, "NAME" alone removes); stdout and stderr land in files of scratch.
Outcome RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                   const std::string& folder, const std::vector<std::string>& changes,
                   const fx::DiscTree& scratch) {
    std::vector<std::string> environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string variable = *entry;
        const std::string name = variable.substr(0, variable.find('='));
        bool changed = false;
        for (const std::string& change : changes)
            changed = changed || change.substr(0, change.find('=')) == name;
        if (!changed)
            environment.push_back(variable);
    }
    for (const std::string& change : changes)
        if (change.find('=') != std::string::npos)
            environment.push_back(change);

    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv, envp;
    for (std::string& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : environment)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    const std::string outPath = scratch.path("stdout"), errPath = scratch.path("stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    Outcome outcome;
    if (spawned != 0) {
        outcome.err = "could not start " + program;
        return outcome;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.out = ReadAll(outPath);
    outcome.err = ReadAll(errPath);
    return outcome;
}

// Without any display: a window could not open, so an answer proves none was tried. The messages
// in English (the suites' C.UTF-8 locale alone would pick Japanese, as for the window).
const std::vector<std::string> kNoDisplay{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                          "LANGUAGE=en"};

// The changes of a, then those of b, which win over a's for the same variable.
std::vector<std::string> Joined(std::vector<std::string> a, const std::vector<std::string>& b) {
    for (const std::string& change : b) {
        const std::string name = change.substr(0, change.find('='));
        std::erase_if(a, [&](const std::string& e) { return e.substr(0, e.find('=')) == name; });
        a.push_back(change);
    }
    return a;
}

std::size_t LineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

class Program : public ::testing::Test {
protected:
    fx::DiscTree scratch;
};

TEST_F(Program, VersionAndHelpAnswerWithoutADisplay) {
    Outcome version = RunProgram(KVXCONV_PROGRAM, {"--version"}, "/", kNoDisplay, scratch);
    EXPECT_EQ(version.exitCode, 0) << version.err;
    EXPECT_EQ(version.out.substr(0, version.out.find('\n')), "kvxconv " KVX_EXPECTED_VERSION);
    EXPECT_EQ(version.err, "");

    Outcome help = RunProgram(KVXCONV_PROGRAM, {"--help"}, "/", kNoDisplay, scratch);
    EXPECT_EQ(help.exitCode, 0) << help.err;
    EXPECT_EQ(help.out.rfind("Usage: kvxconv [FOLDER | IMAGE]\n", 0), 0u) << help.out;
    EXPECT_EQ(RunProgram(KVXCONV_PROGRAM, {"-V"}, "/", kNoDisplay, scratch).out, version.out);
    EXPECT_EQ(RunProgram(KVXCONV_PROGRAM, {"-h"}, "/", kNoDisplay, scratch).out, help.out);
}

TEST_F(Program, AWrongCommandLineIsRefusedWithExitCode2AndNoWindow) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // A path that cannot be used opens the window at the default folder instead (a copy's
    // start, below).
    for (const Case& c :
         {Case{{"--frobnicate"}, "kvxconv: unknown option '--frobnicate'\n"},
          Case{{"/", "/tmp"}, "kvxconv: more than one folder or disc image given\n"}}) {
        // The platform is there (offscreen), so only the command line can stop the start.
        Outcome outcome = RunProgram(KVXCONV_PROGRAM, c.arguments, "/",
                                     {"QT_QPA_PLATFORM=offscreen", "LANGUAGE=en"}, scratch);
        EXPECT_EQ(outcome.exitCode, 2) << c.arguments[0];
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.out, "");
    }
}

TEST_F(Program, WithoutADisplayAWrongCommandLineIsStillRefusedWithExitCode2) {
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    const std::string missing = scratch.path("NOWHERE");
    const std::string readme = scratch.file("disc/README.TXT", "Read me first.\n");
    for (const Case& c : {
             Case{{"--bogus"}, "kvxconv: unknown option '--bogus'\n"},
             Case{{missing}, "kvxconv: " + missing + ": No such file or directory\n"},
             Case{{"a", "b"}, "kvxconv: more than one folder or disc image given\n"},
             Case{{readme}, "kvxconv: " + readme + ": not a disc image"},
             // Qt's own options and their values are left to Qt, in either dash form: what is
             // refused is what stays.
             Case{{"-platform", "offscreen", "--bogus"}, "kvxconv: unknown option '--bogus'\n"},
             Case{{"--platform", "minimal", "a", "--bogus"}, "kvxconv: unknown option '--bogus'\n"},
             Case{{"-style=fusion", "-reverse", "-stylesheet", "a.qss", "a", "b"},
                  "kvxconv: more than one folder or disc image given\n"},
         }) {
        SCOPED_TRACE(c.arguments.back());
        Outcome outcome = RunProgram(KVXCONV_PROGRAM, c.arguments, "/", kNoDisplay, scratch);
        EXPECT_EQ(outcome.exitCode, 2) << outcome.err;
        EXPECT_NE(outcome.err.find(c.message), std::string::npos) << outcome.err;
        EXPECT_EQ(outcome.out, "");
    }
}

TEST_F(Program, WithoutAUsableDisplayItSaysSoInOneLineAndExitsWithTwo) {
    // No display at all, one that does not answer, a platform whose plugin is not there.
    const std::vector<std::vector<std::string>> places = {
        {},
        {"DISPLAY=:4242"},
        {"WAYLAND_DISPLAY=kvx-no-such-socket", "QT_QPA_PLATFORM=wayland"},
        {"QT_QPA_PLATFORM=kvx-no-such-plugin"},
    };
    const std::string folder = scratch.folder("disc");
    for (const auto& place : places) {
        SCOPED_TRACE(testing::PrintToString(place));
        const Outcome english =
            RunProgram(KVXCONV_PROGRAM, {folder}, "/", Joined(kNoDisplay, place), scratch);
        EXPECT_EQ(english.exitCode, 2) << english.err; // 134 is the abort of Qt's fatal error
        EXPECT_EQ(LineCount(english.err), 1u) << english.err;
        EXPECT_EQ(english.err.rfind("kvxconv: ", 0), 0u) << english.err;
        EXPECT_NE(english.err.find("kvxextract"), std::string::npos) << english.err;
        EXPECT_EQ(english.out, "");
        // In the user's language: the same one line in Japanese.
        const Outcome japanese = RunProgram(
            KVXCONV_PROGRAM, {folder}, "/",
            Joined(kNoDisplay, Joined(place, {"LANGUAGE=", "LC_ALL=", "LANG=ja_JP.UTF-8"})),
            scratch);
        EXPECT_EQ(japanese.exitCode, 2) << japanese.err;
        EXPECT_EQ(LineCount(japanese.err), 1u) << japanese.err;
        EXPECT_NE(japanese.err.find("ウィンドウ"), std::string::npos) << japanese.err;
    }
}

TEST_F(Program, HelpAndMistakesSpeakTheTerminalsLanguage) {
    const std::vector<std::string> japanese = {"DISPLAY",   "WAYLAND_DISPLAY", "QT_QPA_PLATFORM",
                                               "LANGUAGE=", "LC_ALL=",         "LANG=ja_JP.UTF-8"};
    const Outcome help = RunProgram(KVXCONV_PROGRAM, {"--help"}, "/", japanese, scratch);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.out.rfind("使い方: kvxconv", 0), 0u) << help.out;
    const Outcome wrong = RunProgram(KVXCONV_PROGRAM, {"--frobnicate"}, "/", japanese, scratch);
    EXPECT_EQ(wrong.exitCode, 2);
    EXPECT_EQ(wrong.err, "kvxconv: 不明なオプション '--frobnicate' です\n"
                         "詳しくは 'kvxconv --help' を実行してください。\n");
    const Outcome missing =
        RunProgram(KVXCONV_PROGRAM, {scratch.path("NOWHERE")}, "/", japanese, scratch);
    EXPECT_NE(missing.err.find("そのようなファイルやディレクトリはありません"), std::string::npos)
        << missing.err;
    // The C locale cannot write Japanese: English.
    const Outcome plain =
        RunProgram(KVXCONV_PROGRAM, {"--help"}, "/", {"LANGUAGE=", "LC_ALL=", "LANG=C"}, scratch);
    EXPECT_EQ(plain.out.rfind("Usage: kvxconv [FOLDER | IMAGE]\n", 0), 0u) << plain.out;
}

// A copy of the window, started offscreen by the probe (the same start as kvxconv's), placed in
// folder; gives the source, target and selected folder and the window's caption it reports.
class CopiedProgram : public Program {
protected:
    std::vector<std::string> startCopy(const std::string& folder,
                                       const std::vector<std::string>& arguments = {},
                                       const std::string& current = "/",
                                       const std::string& language = "LANGUAGE=") {
        const std::string copy = folder + "/kvxconv";
        std::filesystem::copy_file(KVX_START_PROBE, copy,
                                   std::filesystem::copy_options::overwrite_existing);
        ::chmod(copy.c_str(), 0755);
        const std::string home = scratch.folder("home");
        Outcome outcome = RunProgram(copy, arguments, current,
                                     {"QT_QPA_PLATFORM=offscreen", "HOME=" + home,
                                      "XDG_DESKTOP_DIR=" + home, "LC_ALL=C.UTF-8", language},
                                     scratch);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        std::vector<std::string> lines;
        std::string::size_type start = 0, end;
        while ((end = outcome.out.find('\n', start)) != std::string::npos) {
            lines.push_back(outcome.out.substr(start, end - start));
            start = end + 1;
        }
        lines.resize(4);
        return lines;
    }
};

TEST_F(CopiedProgram, FindsItsTranslationWhereverItIsInstalledOrBuilt) {
    const std::string english = "Image Converter (for KVX files)";
    const std::string japanese = "画像コンバータ（KVX拡張子用）";
    // The program's folder and that of its translation, in the two layouts it looks in.
    const struct {
        const char* program;
        const char* translations;
        const char* why;
    } layouts[] = {
        {"prefix/bin", "prefix/share/kvxconv/translations", "installed under a prefix"},
        {"build/bin", "build/translations", "in a build tree"},
    };
    for (const auto& layout : layouts) {
        SCOPED_TRACE(layout.why);
        const std::string folder = scratch.folder(layout.program);
        std::filesystem::copy_file(KVX_TRANSLATION_EN,
                                   scratch.folder(layout.translations) + "/kvxconv_en.qm",
                                   std::filesystem::copy_options::overwrite_existing);
        EXPECT_EQ(startCopy(folder, {}, "/", "LANGUAGE=en")[3], english);
        EXPECT_EQ(startCopy(folder, {}, "/", "LANGUAGE=")[3], japanese); // the C locale
        EXPECT_EQ(startCopy(folder, {}, "/", "LANGUAGE=de")[3], japanese);
    }
}

TEST_F(CopiedProgram, ALoneCopyWithNoTranslationsBesideItSpeaksEnglishAllTheSame) {
    // Nothing beside the copy nor above it: the translation built into the program serves.
    const std::string folder = scratch.folder("lone/copy");
    EXPECT_EQ(startCopy(folder, {}, "/", "LANGUAGE=en")[3], "Image Converter (for KVX files)");
    EXPECT_EQ(startCopy(folder, {}, "/", "LANGUAGE=")[3], "画像コンバータ（KVX拡張子用）");
}

// A folder or image that cannot be used is no reason to refuse the window: it opens at the
// default folder and says why, in a message box and on stderr.
TEST_F(CopiedProgram, AnUnusableStartArgumentOpensAtTheDefaultFolderAndSaysWhy) {
    struct Case {
        std::string argument;
        std::string reason;
    };
    const std::string missing = scratch.path("NOWHERE");
    // A file is taken only as a disc image; the reader says why this one is none.
    const std::string readme = scratch.file("disc/README.TXT", "Read me first.\n");
    const std::string folder = scratch.folder("tool");
    const std::string copy = folder + "/kvxconv";
    std::filesystem::copy_file(KVX_START_PROBE, copy);
    ::chmod(copy.c_str(), 0755);
    const std::string home = scratch.folder("home");
    for (const Case& c :
         {Case{missing, "No such file or directory"}, Case{readme, "not a disc image"},
          Case{readme + "/CG", "not a disc image"}}) {
        SCOPED_TRACE(c.argument);
        const Outcome outcome =
            RunProgram(copy, {c.argument}, "/",
                       {"QT_QPA_PLATFORM=offscreen", "HOME=" + home, "XDG_DESKTOP_DIR=" + home,
                        "LC_ALL=C.UTF-8", "LANGUAGE=en"},
                       scratch);
        EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
        // Said once on stderr, though the command line is read before and after the platform.
        const std::string line = "kvxconv: " + c.argument + ": ";
        EXPECT_EQ(outcome.err.find(line), outcome.err.rfind(line)) << outcome.err;
        EXPECT_NE(outcome.err.find(line), std::string::npos) << outcome.err;
        EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << outcome.err;
        // The window at the copy's own folder, with the box that names the path and the reason.
        const std::string shown = outcome.out;
        EXPECT_EQ(shown.rfind(folder + "\n" + folder + "\n" + folder + "\n", 0), 0u) << shown;
        EXPECT_NE(shown.find("“" + c.argument + "” cannot be opened."), std::string::npos) << shown;
        EXPECT_NE(shown.find(c.reason), std::string::npos) << shown;
        EXPECT_NE(shown.find("Starting at the default folder."), std::string::npos) << shown;
    }
}

TEST_F(CopiedProgram, AShiftJisFolderNameIsFoundAsTheFileSystemSpellsIt) {
    // "ゲーム" in Shift-JIS: not valid UTF-8, so a decoded path would lose it.
    const std::string folder = scratch.folder("CD/\x83Q\x81[\x83\x80");
    const std::vector<std::string> reported = startCopy(folder);
    EXPECT_EQ(reported[0], scratch.path("CD/\x83Q\x81[\x83\x80"));
    EXPECT_EQ(reported[1], reported[0]);
    EXPECT_EQ(reported[2], reported[0]); // the tree opened there
}

TEST_F(CopiedProgram, ARelativeFolderArgumentIsTakenFromTheCurrentFolder) {
    scratch.folder("CD/DATA");
    const std::string cd = scratch.path("CD");
    const std::vector<std::string> reported = startCopy(cd, {"DATA"}, cd);
    EXPECT_EQ(reported[0], cd + "/DATA");
    EXPECT_EQ(reported[1], cd + "/DATA");
    EXPECT_EQ(reported[2], cd + "/DATA");
}

TEST_F(CopiedProgram, ARelativeImageArgumentOpensTheTreeAtTheImageBesideItsFolder) {
    fx::DiscTree content;
    content.kvx("CG/A.KVX");
    const std::string folder = scratch.folder("Downloads");
    fx::MakeIso(content.root(), folder + "/GAME.iso", {"-R", "-J"});
    const std::vector<std::string> reported =
        startCopy(scratch.folder("bin"), {"GAME.iso"}, folder);
    EXPECT_EQ(reported[0], folder + "/GAME.iso");
    EXPECT_EQ(reported[1], folder);
    EXPECT_EQ(reported[2], folder + "/GAME.iso"); // the tree opened at the image
}

TEST_F(CopiedProgram, QtsPlatformOptionStillReachesQtWithoutADisplay) {
    // No display and no platform in the environment: only the command line's -platform lets the
    // window open, with the folder after it.
    const std::string copy = scratch.folder("bin") + "/kvxconv";
    std::filesystem::copy_file(KVX_START_PROBE, copy);
    ::chmod(copy.c_str(), 0755);
    const std::string game = scratch.folder("GAME");
    const std::string home = scratch.folder("home");
    std::vector<std::string> environment = kNoDisplay;
    environment.insert(environment.end(), {"HOME=" + home, "XDG_DESKTOP_DIR=" + home});
    Outcome outcome = RunProgram(copy, {"-platform", "offscreen", game}, "/", environment, scratch);
    EXPECT_EQ(outcome.exitCode, 0) << outcome.err;
    EXPECT_EQ(outcome.out.substr(0, outcome.out.find('\n')), game);
}

TEST_F(CopiedProgram, TheCopyInTheInstallFolderStartsAtHomeOrADisc) {
    const std::string bin = scratch.path("usr/bin");
    scratch.folder("usr/bin");
    const std::vector<std::string> reported = startCopy(bin, {"--installed-bin", bin});
    // The machine's own mounts decide between a disc and home; never the install folder.
    EXPECT_NE(reported[0], bin);
    EXPECT_FALSE(reported[0].empty());
}

} // namespace
