// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing packed images by path: the pattern matcher and the first-rule-decides filter.

#include <string>

#include <gtest/gtest.h>

#include "core/PathGlob.h"

namespace kvx {
namespace {

TEST(PathGlob, MatchesThePatternTable) {
    const struct {
        const char* pattern;
        const char* path;
        bool matches;
    } cases[] = {
        // Literal names, in either case of letters.
        {"EV001.KVX", "EV001.KVX", true},
        {"ev001.kvx", "EV001.KVX", true},
        {"EV001.KVX", "EV001.KVXX", false},
        {"EV001.KVX", "CG/EV001.KVX", false}, // the whole path, not the last name
        // "*" and "?" stay within one name.
        {"*.KVX", "EV001.KVX", true},
        {"*.KVX", "CG/EV001.KVX", false},
        {"CG/*", "CG/EV/EV001.KVX", false},
        {"CG/*/*.KVX", "CG/EV/EV001.KVX", true},
        {"EV00?.KVX", "EV001.KVX", true},
        {"EV00?.KVX", "EV0010.KVX", false},
        {"CG?EV001.KVX", "CG/EV001.KVX", false},
        {"*", "", true},
        {"?", "", false},
        {"E*V*1.KVX", "EV001.KVX", true},
        {"*1*1*1*1*1*1*1*1*2", "1111111111111111111111111111111111111111", false},
        // "**" crosses folders; "**/" may stand for no folder at all.
        {"**", "CG/EV/EV001.KVX", true},
        {"**.KVX", "CG/EV/EV001.KVX", true},
        {"**/EV*.KVX", "EV001.KVX", true},
        {"**/EV*.KVX", "CG/EV/EV001.KVX", true},
        {"**/EV*.KVX", "CG/MAP/M01.KVX", false},
        {"CG/**/EV001.KVX", "CG/EV001.KVX", true},
        {"CG/**/EV001.KVX", "CG/A/B/EV001.KVX", true},
        {"CG/**/EV001.KVX", "CGX/EV001.KVX", false},
        {"CG/**", "CG/EV/EV001.KVX", true},
        {"CG/**", "CGX/EV001.KVX", false},
        {"C**1.KVX", "CG/EV/EV001.KVX", true},
        // A backslash takes the next character literally.
        {"A\\*.KVX", "A*.KVX", true},
        {"A\\*.KVX", "AB.KVX", false},
        // "?" is one character of a UTF-8 name, one byte of any other.
        {"CG/イベント*.KVX", "CG/イベント01.KVX", true},
        {"CG/?ベント01.KVX", "CG/イベント01.KVX", true},
        {"CG/?ント01.KVX", "CG/イベント01.KVX", false},
        {"?.KVX",
         "\x83"
         "A.KVX",
         false},
        {"??.KVX",
         "\x83"
         "A.KVX",
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " against " + c.path);
        EXPECT_EQ(GlobMatch(PathPattern(c.pattern), c.path), c.matches);
    }
}

TEST(PathGlob, PatternsAreMadeRelativeAndAFolderStandsForItsContent) {
    EXPECT_EQ(PathPattern("/CG/*.KVX"), "CG/*.KVX");
    EXPECT_EQ(PathPattern("./CG/*.KVX"), "CG/*.KVX");
    EXPECT_EQ(PathPattern("MAP/"), "MAP/**");
    EXPECT_TRUE(GlobMatch(PathPattern("MAP/"), "MAP/A/M01.KVX"));
    EXPECT_FALSE(GlobMatch(PathPattern("MAP/"), "MAP.KVX"));
}

TEST(PathGlob, TheFirstMatchingRuleDecidesAndUnmatchedPathsAreTaken) {
    PathFilter none;
    EXPECT_TRUE(none.takes("ANY/THING.KVX"));

    // Event pictures but not their thumbnails; everything else as well, since nothing leaves it
    // out.
    PathFilter filter;
    filter.exclude("CG/EV/*_S.KVX");
    filter.include("CG/EV/**");
    filter.exclude("CG/**");
    const struct {
        const char* path;
        bool taken;
    } cases[] = {
        {"CG/EV/EV001.KVX", true}, {"CG/EV/EV001_S.KVX", false}, {"CG/EV/SUB/EV9_S.KVX", true},
        {"CG/MAP/M01.KVX", false}, {"SYS/WIN.KVX", true},        {"TOP.KVX", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(filter.takes(c.path), c.taken);
    }

    // Only the event pictures: a final catch-all leaves out what the rules before did not take.
    PathFilter only;
    only.include("**/EV*");
    only.exclude("**");
    EXPECT_TRUE(only.takes("CG/EV/EV001.KVX"));
    EXPECT_TRUE(only.takes("EV2.KVX"));
    EXPECT_FALSE(only.takes("CG/MAP/M01.KVX"));
}

} // namespace
} // namespace kvx
