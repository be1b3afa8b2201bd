// SPDX-License-Identifier: GPL-3.0-or-later
#include <clocale>
#include <string>

#include <gtest/gtest.h>

#include "core/ConverterState.h"
#include "core/Scan.h"
#include "core/TextRules.h"

namespace kvx {
namespace {

// One row for the two path tests below: the bytes given and the exact bytes wanted back. The input
// is also streamed on a mismatch, so a failure names its row.
struct PathCase {
    std::string input;
    std::string expected;
};

// The name after the last separator is cut off, and normally that separator goes too. It stays
// where the rest would no longer be a root: "Q:\SETUP.EXE" gives "Q:\", not "Q:", and "/kvxconv"
// gives "/", not an empty string. A bare name has no folder and gives an empty string.
TEST(TextRules, DefaultFolderKeepsTheSeparatorOnlyForARoot) {
    const PathCase cases[] = {
        {"Q:\\SETUP.EXE", "Q:\\"},
        {"E:\\CONV.EXE", "E:\\"},
        {"C:\\Games\\Tool\\CONV.EXE", "C:\\Games\\Tool"},
        {"C:\\Games\\CONV.EXE", "C:\\Games"},
        {"\\\\server\\CONV.EXE", "\\\\server\\"},
        {"\\\\server\\share\\CONV.EXE", "\\\\server\\share"},
        {"\\\\server\\share\\dir\\CONV.EXE", "\\\\server\\share\\dir"},
        {"/kvxconv", "/"},
        {"/media/cdrom/kvxconv", "/media/cdrom"},
        {"/opt/kvx/bin/kvxconv", "/opt/kvx/bin"},
        {"/media/ゲーム/kvxconv", "/media/ゲーム"},
        // A backslash is an ordinary character in a POSIX name.
        {"/mnt/a\\b/kvxconv", "/mnt/a\\b"},
        {"kvxconv", ""},
    };
    for (const PathCase& c : cases)
        EXPECT_EQ(DefaultFolder(c.input), c.expected) << c.input;
}

// A separator is added only where none ends the path, so "D:\" is not doubled while "D:" becomes
// "D:\". The one added matches the path's own style, and an empty path stays empty rather than
// turning into a root.
TEST(TextRules, NormalisePickedAddsTheSeparatorUnlessARoot) {
    const PathCase cases[] = {
        {"", ""},
        {"D:\\", "D:\\"},
        {"D:\\DATA", "D:\\DATA\\"},
        {"C:\\Games", "C:\\Games\\"},
        {"D:", "D:\\"},
        {"\\\\server\\share", "\\\\server\\share\\"},
        {"\\\\server", "\\\\server\\"},
        {"\\\\server\\", "\\\\server\\"},
        {"/", "/"},
        {"/media/cdrom", "/media/cdrom/"},
        {"/home/user/ゲーム", "/home/user/ゲーム/"},
    };
    for (const PathCase& c : cases)
        EXPECT_EQ(NormalisePicked(c.input), c.expected) << c.input;
}

// The unit changes only above its limit: 1024 is still bytes and 1048576 is still KB. The ties are
// exact in binary, so they expose rounding to even: 1152 / 1024 is 1.125, which must give 1.13,
// not 1.12. These texts expect a point, so LC_NUMERIC must be "C" here.
TEST(TextRules, SizeTextBoundariesAndLargeTotals) {
    const struct {
        int64_t bytes;
        const char* text;
    } cases[] = {
        {-5, "-5B"},
        {0, "0B"},
        {1, "1B"},
        {1024, "1024B"},
        {1025, "1.00KB"},
        {5 * 1024 + 512, "5.50KB"},
        // Exact halves of a hundredth round up, never to even.
        {1152, "1.13KB"},
        {1408, "1.38KB"},
        {1664, "1.63KB"},
        {1179648, "1.13MB"},
        {1048576 + 655360, "1.63MB"},
        {1151, "1.12KB"}, // just under a half
        {2047, "2.00KB"}, // rounding carries into the whole part
        {1048575, "1024.00KB"},
        {1048576, "1024.00KB"},
        {1048577, "1.00MB"},
        {3407872, "3.25MB"},
        {int64_t{3} << 30, "3072.00MB"}, // beyond what a 32-bit total could hold
        {int64_t{1} << 40, "1048576.00MB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SizeText(c.bytes), c.text) << c.bytes;
}

// The window sets LC_NUMERIC from the user's locale; the texts must then use its separator.
TEST(TextRules, SizeTextUsesTheLocalesDecimalSeparator) {
    const char* commaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8",
                                  "ru_RU.UTF-8", "ru_RU.utf8", "nl_NL.UTF-8", "nl_NL.utf8"};
    const char* chosen = nullptr;
    for (const char* name : commaLocales) {
        // A successful call also makes the locale current, so the loop stops at the first one
        // installed; null means the name is unknown here and nothing changed.
        if (std::setlocale(LC_NUMERIC, name)) {
            chosen = name;
            break;
        }
    }
    if (!chosen)
        GTEST_SKIP() << "no locale with a decimal comma is installed";
    // The texts are made while the comma locale is current and compared after it is put back.
    const std::string size = SizeText(1025);
    const std::string tie = SizeText(1152);
    ConverterState state;
    state.ImageCount = 2;
    state.ImageBytes = 3407872;
    const std::string status = ScanStatusText(state);
    // The locale belongs to the whole process; left in place, it would put commas into the texts
    // of later tests.
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(size, "1,00KB") << chosen;
    EXPECT_EQ(tie, "1,13KB") << chosen;
    EXPECT_EQ(status, "BMPﾌｧｲﾙ:2個(3,25MB) WAVﾌｧｲﾙ:0個(0B)") << chosen;
}

TEST(ConverterStateTest, StartValues) {
    const ConverterState state;
    EXPECT_EQ(state.WizardStep, 1);
    EXPECT_EQ(state.ConvertMask, 1);
    EXPECT_EQ(state.ConvertedCount, 0);
    EXPECT_EQ(state.ImageCount, 0);
    EXPECT_EQ(state.ImageBytes, 0);
    EXPECT_EQ(state.SoundCount, 0);
    EXPECT_EQ(state.SoundBytes, 0);
    EXPECT_EQ(state.PlannedCount, 0);
    EXPECT_TRUE(state.SourceFolder.empty());
    EXPECT_TRUE(state.TargetFolder.empty());
    EXPECT_TRUE(state.PickedFolder.empty());
    // Each call must give the same object, since its users share one state. The start values above
    // are read from a fresh object, which no other test can have changed.
    EXPECT_EQ(&converterState(), &converterState());
}

} // namespace
} // namespace kvx
