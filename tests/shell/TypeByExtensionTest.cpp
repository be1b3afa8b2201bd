// SPDX-License-Identifier: GPL-3.0-or-later
// Which names the MIME database types by their extension alone, told from its glob lists.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/TypeByExtension.h"

namespace {

using shell::NameShapes;

const std::vector<std::string> GlobLists = {"# a comment\n"
                                            "50:text/plain:*.txt\n"
                                            "50:text/x-csrc:*.c:cs\n"
                                            "50:text/x-c++src:*.C:cs\n"
                                            "50:text/x-cmake:CMakeLists.txt\n"
                                            "50:application/x-compressed-tar:*.tar.gz\n"
                                            "50:application/gzip:*.gz\n"
                                            "10:text/x-readme:README*\n"
                                            "50:text/troff:*.[1-9]\n"
                                            "50:application/x-sharedlib:*.so.[0-9]*\n"
                                            "50:application/x-trash:*~\n"
                                            "50:video/x-vdr:[0-9][0-9][0-9].vdr\n",
                                            // A second folder's list.
                                            "50:text/x-makefile:Makefile.*\n"};

TEST(NameShapes, OnlyNamesNoLongerPatternCanMatchAreTypedByTheirExtension) {
    const NameShapes shapes = NameShapes::FromGlobLists(GlobLists, true);
    const struct {
        const char* name;
        const char* extension; // empty: asked for itself
    } cases[] = {
        {"notes.txt", ".txt"},
        {"a.b.txt", ".txt"},
        {"NOTES.TXT", ".TXT"}, // as it is: a case-sensitive pattern could tell it apart
        {"x.C", ".C"},
        {"x.gz", ".gz"},
        {"page.3", ".3"},   // "*.[1-9]" looks at the extension alone
        {"page.33", ".33"}, // and matches this one not at all
        {".txt", ".txt"},
        {"cmakelists.TXT", ""}, // a whole name, in any case
        {"CMakeLists.txt", ""},
        {"x.tar.gz", ""},
        {"readme.txt", ""}, // a beginning
        {"ReadMe", ""},
        {"lib.so.1", ""}, // a part inside
        {"notes.txt~", ""},
        {"123.vdr", ""},
        {"abc.vdr", ""}, // what no pattern matches may still be asked for itself
        {"Makefile.am", ""},
        {"noextension", ""},
        {"\xe7\x94\xbb.txt", ""}, // not ASCII
        {"tab\t.txt", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(shapes.TypingExtension(c.name)), c.extension) << c.name;
}

// Names of any length, beside whole-name patterns of any length.
TEST(NameShapes, LongNamesAreToldApartAsShortOnesAre) {
    const std::string longWhole = std::string(300, 'w') + ".txt";
    const NameShapes shapes = NameShapes::FromGlobLists(
        {"50:text/plain:*.txt\n50:text/x-long:" + longWhole + "\n50:text/x-six:ab.txt\n"}, true);
    const std::string upperLongWhole = std::string(300, 'W') + ".txt";
    const struct {
        std::string name;
        const char* extension;
    } cases[] = {
        {std::string(255, 'n') + ".txt", ".txt"},
        {std::string(300, 'n') + ".txt", ".txt"},
        {longWhole, ""},
        {upperLongWhole, ""}, // a whole name, in any case
        {std::string(299, 'w') + ".txt", ".txt"},
        {"AB.TXT", ""},
        {"ac.txt", ".txt"}, // as long as a whole name, and another
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::string(shapes.TypingExtension(c.name)), c.extension) << c.name.size();
}

TEST(NameShapes, WhereTheListsMayNotBeAllPatternsEveryNameIsAskedForItself) {
    const std::vector<std::vector<std::string>> doubtful = {
        {"50:a:*[0-9]*\n"}, // may match any name
        {"50:a:*.[txt\n"},  // a pattern read otherwise, perhaps
        {"a line without fields\n"},
    };
    for (const std::vector<std::string>& lists : doubtful) {
        const NameShapes shapes = NameShapes::FromGlobLists(lists, true);
        EXPECT_EQ(shapes.TypingExtension("notes.txt"), "") << lists[0];
    }
    EXPECT_EQ(NameShapes::FromGlobLists(GlobLists, false).TypingExtension("notes.txt"), "");
}

} // namespace
