// SPDX-License-Identifier: GPL-3.0-or-later
// Narrow and wide texts: file names round-trip byte for byte; names shown to people are decoded.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/Encoding.h"

namespace {

using namespace shell;

TEST(Encoding, Utf8ValidityFollowsTheStrictRules) {
    struct Case {
        std::string bytes;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"plain ascii", true},
        {"日本語", true},
        {"\xF0\x9F\x98\x80", true},  // U+1F600, four bytes
        {"\xC0\xAF", false},         // overlong "/"
        {"\xE0\x80\xAF", false},     // overlong, three bytes
        {"\xED\xA0\x80", false},     // an encoded surrogate
        {"\xF4\x90\x80\x80", false}, // above U+10FFFF
        {"\xE6\x97", false},         // cut short
        {"\x93\xfa\x96\x7b", false}, // CP932 for 日本
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsValidUtf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
}

TEST(Encoding, AnyByteStringRoundTripsThroughUtf16) {
    std::string everyByte;
    for (int b = 1; b < 256; ++b)
        everyByte += static_cast<char>(b);
    const std::string cases[] = {
        "",
        "name.txt",
        "日本語.KVX",
        "\x93\xfa\x96\x7b.txt",
        "mixed 日本 \xff\xfe end",
        "\xED\xB2\x80", // the UTF-8 form of an escape surrogate is itself escaped, not decoded
        everyByte,
    };
    for (const std::string& bytes : cases)
        EXPECT_EQ(WideToAnsi(AnsiToWide(bytes)), bytes) << testing::PrintToString(bytes);
}

TEST(Encoding, ValidTextConvertsToPlainUtf16) {
    EXPECT_EQ(AnsiToWide("日本"), u"日本");
    EXPECT_EQ(AnsiToWide("\xF0\x9F\x98\x80"), u"\U0001F600");
    EXPECT_EQ(WideToAnsi(u"名前"), "名前");
    // A lone surrogate that is no escaped byte cannot be carried: it shows as U+FFFD.
    EXPECT_EQ(WideToAnsi(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
    EXPECT_EQ(WideToAnsi(static_cast<const char16_t*>(nullptr)), "");
}

TEST(Encoding, NamesAreShownFromUtf8OrElseCp932) {
    struct Case {
        std::string raw;
        std::string shown;
    };
    const Case cases[] = {
        {"readme.txt", "readme.txt"},
        {"日本語.txt", "日本語.txt"},
        {"\x93\xfa\x96\x7b\x8c\xea.txt", "日本語.txt"},
        {"\xb1\xb2\xb3", "ｱｲｳ"},                // half-width katakana stays half-width
        {"\x83\x5c\x83\x74\x83\x67", "ソフト"}, // 0x5C as a trail byte is no separator
        {"\x87\x40", "①"},                      // an extension of this code page
        {"\x81\x60", "～"},                     // mapped as the code page maps it
        {"bad\xff\xfe", "bad\\xFF\\xFE"},       // neither: an escape for each bad byte
    };
    for (const Case& c : cases)
        EXPECT_EQ(DisplayFromRawName(c.raw), c.shown) << testing::PrintToString(c.raw);
}

// Bytes that decode as neither, and control characters, are shown as escapes of their bytes:
// names with different bytes look different, and every name shows on one line.
TEST(Encoding, BytesOfNoEncodingAndControlCharactersShowAsEscapes) {
    struct Case {
        std::string raw;
        std::string shown;
        bool escapesOnly; // the shown text is the raw name with escapes: it reads back to it
    };
    const Case cases[] = {
        {"\xff\xfe.txt", "\\xFF\\xFE.txt", true},
        {"\xfe\xff.txt", "\\xFE\\xFF.txt", true},
        {"\xe6\x97\xa5\xe6\x9c\xac\xff", "日本\\xFF", true}, // good UTF-8 beside a bad byte
        {"\xe6\x97\xff", "\\xE6\\x97\\xFF", true},           // a sequence cut short
        {"\xc0\xaf\xff", "\\xC0\\xAF\\xFF", true},           // an overlong "/"
        {"line\nbreak", "line\\x0Abreak", true},
        {"tab\there\r", "tab\\x09here\\x0D", true},
        {std::string("nul\0", 4), "nul\\x00", true},
        {"esc\x1b[31m", "esc\\x1B[31m", true},
        {"del\x7f", "del\\x7F", true},
        {"next\xc2\x85line", "next\\xC2\\x85line", true}, // U+0085, a control of C1
        {"\x93\xfa\n", "日\\x0A", false},                 // CP932 with a newline
        {"a\\b", "a\\b", true},                           // a backslash of its own
        // A backslash of the name is written twice only where it would read back as part of
        // an escape: before "xHH", before another backslash and before an escape.
        {"a\\x41", "a\\\\x41", true},
        {"a\\\\b", "a\\\\\\b", true},
        {"\\\xff", "\\\\\\xFF", true},
        {"\\\n", "\\\\\\x0A", true},
        {"end\\", "end\\", true},
        {"\\x4", "\\x4", true},
        {"\\xG1", "\\xG1", true},
        {"\\X41", "\\X41", true}, // only a small x makes an escape
        {"日本語", "日本語", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.raw));
        const std::string shown = DisplayFromRawName(c.raw);
        EXPECT_EQ(shown, c.shown);
        EXPECT_EQ(ShowsAsItself(c.raw), shown == c.raw);
        if (c.escapesOnly) {
            EXPECT_EQ(RawNameFromDisplay(shown), c.raw);
        }
    }
}

TEST(Encoding, TypedEscapesReadBackAsTheirBytes) {
    const std::pair<std::string, std::string> cases[] = {
        {"\\xFF\\xfe.txt", "\xff\xfe.txt"}, // either case of hex digit
        {"a\\x0Ab", "a\nb"},
        {"\\x", "\\x"},         // too short for an escape
        {"\\xG0", "\\xG0"},     // not hex
        {"\\X41", "\\X41"},     // only a small x escapes
        {"C:\\new", "C:\\new"}, // a backslash before anything else stays
        {"a\\\\x41", "a\\x41"}, // a doubled backslash is one, and ends what it began
        {"\\\\\\", "\\\\"},     // three: one pair, then one on its own
        {"", ""},
    };
    for (const auto& [typed, raw] : cases)
        EXPECT_EQ(RawNameFromDisplay(typed), raw) << typed;
}

// Every name that is not shown decoded from CP932 reads back from its shown form byte for byte:
// each byte, each byte after a backslash, each byte before "x41", and the pairs of them.
TEST(Encoding, EveryShownNameReadsBackToItsBytes) {
    std::vector<std::string> pieces = {"\\", "\\\\", "x41", "\\x41", "x4", "a"};
    for (int b = 0; b < 256; ++b)
        pieces.push_back(std::string(1, static_cast<char>(b)));
    for (const std::string& first : pieces)
        for (const std::string& second : pieces) {
            const std::string raw = first + second + "\xff"; // no code page decodes 0xFF
            const std::string shown = DisplayFromRawName(raw);
            ASSERT_EQ(RawNameFromDisplay(shown), raw)
                << testing::PrintToString(raw) << " shown as " << shown;
        }
}

TEST(Encoding, TruncationNeverSplitsACharacter) {
    EXPECT_EQ(TruncateUtf8("日本語", 9), "日本語");
    EXPECT_EQ(TruncateUtf8("日本語", 8), "日本");
    EXPECT_EQ(TruncateUtf8("日本語", 6), "日本");
    EXPECT_EQ(TruncateUtf8("日本語", 2), "");
    EXPECT_EQ(TruncateUtf8("abc", 2), "ab");
}

} // namespace
