// SPDX-License-Identifier: GPL-3.0-or-later
// The file list's column texts and mask rule on their own, without a widget: tables of names,
// sizes, times and locales against the texts the user is to see.

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include <QLocale>

#include <gtest/gtest.h>

#include "shlview/ColumnTexts.h"

namespace {

using shlview::DateColumnText;
using shlview::ExtensionOf;
using shlview::MaskAdmits;
using shlview::SizeColumnText;

// File times count from 1601 and time_t from 1970. The 369 years between hold 89 leap days: 369 *
// 365 + 89 = 134774 days, times 86400 seconds.
constexpr std::int64_t SecondsFrom1601To1970 = 11644473600;

// A file time counts steps of 100 ns, ten million to the second, split into a low and a high half.
// The offset is added while the value is still signed, so that a time before 1970, which is
// negative as a time_t, is positive by the time it becomes unsigned. For 0 the ticks are
// 116444736000000000, which gives the low half 0xD53E8000 and the high half 0x019DB1DE.
shell::FILETIME FileTimeOf(std::time_t when) {
    const auto ticks = std::uint64_t(std::int64_t(when) + SecondsFrom1601To1970) * 10000000u;
    return {shell::DWORD(ticks & 0xFFFFFFFFu), shell::DWORD(ticks >> 32)};
}

// A wall-clock time of the process's time zone, "yyyy-mm-dd hh:mm:ss", as a file time.
shell::FILETIME LocalTime(const char* text) {
    std::tm parts{};
    // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
    // value.
    EXPECT_NE(::strptime(text, "%Y-%m-%d %H:%M:%S", &parts), nullptr) << text;
    // Has mktime find out whether summer time applied at that date. The zero left by the
    // initializer would declare standard time and move summer dates by an hour in zones that have
    // it.
    parts.tm_isdst = -1;
    return FileTimeOf(std::mktime(&parts));
}

TEST(ColumnTexts, TheExtensionIsTheLastComponentsTailFromItsLastDot) {
    // The slash is looked for before the dot counts: in "/disc/sub.bmp/plain" the only dot lies in
    // a folder's name, so the result is empty. A dot in first or last place counts like any other,
    // which makes ".hidden" all extension and "trailing." just ".".
    const struct {
        std::string name, extension;
    } cases[] = {
        {"a.bmp", ".bmp"},
        {"/disc/EV001.KVX", ".KVX"},
        {"two.dots.bmp", ".bmp"},
        {"noext", ""},
        {"/disc/sub.bmp/plain", ""}, // a folder's dot gives its files none
        {"/disc/sub.bmp/", ""},
        {".hidden", ".hidden"},
        {"trailing.", "."},
        {"\x83\x5C.bmp", ".bmp"},               // CP932 whose second byte is a backslash
        {"\xE3\x82\xBD.\xC3\xA4", ".\xC3\xA4"}, // UTF-8 on both sides of the dot
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExtensionOf(c.name), c.extension) << c.name;
}

TEST(ColumnTexts, TheMaskAdmitsExtensionsInAnyAsciiCase) {
    using Mask = std::vector<std::string>;
    // An empty mask admits everything, while a mask holding one empty entry admits nothing here.
    // "noext" has an empty extension that would equal that entry in a plain comparison, so the
    // rows with {""} keep the two cases apart.
    const struct {
        Mask mask;
        std::string name;
        bool admitted;
    } cases[] = {
        {{}, "noext", true},
        {{}, "/disc/anything.xyz", true},
        {{".bmp"}, "/disc/a.bmp", true},
        {{".bmp"}, "/disc/B.BMP", true},
        {{".BMP"}, "/disc/c.Bmp", true},
        {{".bmp"}, "/disc/two.dots.bmp", true},
        {{".bmp"}, "/disc/two.bmp.txt", false},
        {{".bmp"}, "/disc/x.bmpx", false},
        {{".bmp"}, "/disc/noext", false},
        {{".bmp"}, "/disc/sub.bmp/plain", false},
        {{"BMP"}, "/disc/a.bmp", false}, // an entry without its dot matches nothing
        {{""}, "/disc/noext", false},    // nor does an empty one
        {{""}, "/disc/trailing.", false},
        {{".txt", ".bmp"}, "/disc/a.BMP", true},
        {{".\xC3\xA4"}, "/disc/y.\xC3\xA4", true},
        {{".\xC3\xA4"}, "/disc/z.\xC3\x84", false}, // only a to z change case
        {{".kvx"}, "/disc/\x83\x5C.KVX", true},
    };
    for (const auto& c : cases) {
        std::string mask;
        // Each entry is bracketed in the failure message, so that an empty mask prints as nothing
        // and an empty entry as "[]".
        for (const std::string& entry : c.mask)
            mask += "[" + entry + "]";
        EXPECT_EQ(MaskAdmits(c.mask, c.name), c.admitted) << mask << " " << c.name;
    }
}

TEST(ColumnTexts, SizesAreKilobytesRoundedUpPastTheByteCount) {
    // The number is bytes / 1024 + 1 with the division cut off, so an exact multiple goes one
    // further: 1023 gives 1 and 1024 gives 2. It is padded with spaces to four places and grows
    // beyond them when it must. The last row guards against overflow, as adding to the byte count
    // before dividing would wrap around at ~0ull.
    const struct {
        std::uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "   1KB"},
        {1, "   1KB"},
        {1023, "   1KB"},
        {1024, "   2KB"},
        {5000000, "4883KB"},
        {9999 * 1024 - 1, "9999KB"},
        {9999 * 1024, "10000KB"}, // more than four places
        {123456789, "120564KB"},
        {(4ull << 30) + 1023, "4194305KB"}, // the high part alone
        {5ull << 30, "5242881KB"},
        {~0ull, "18014398509481984KB"},
    };
    for (const auto& c : cases) {
        shell::WIN32_FIND_DATA found{};
        // The record holds the size as two 32-bit halves. For 5ull << 30 they are 1 and
        // 0x40000000, so code that read the low half alone would show a much smaller file.
        found.nFileSizeHigh = shell::DWORD(c.bytes >> 32);
        found.nFileSizeLow = shell::DWORD(c.bytes & 0xFFFFFFFFu);
        EXPECT_EQ(SizeColumnText(found).toStdString(), c.text) << c.bytes;
    }
}

TEST(ColumnTexts, DatesAreFieldsOfTheLocalTimeWithTheWholeYearOutsideDosDates) {
    const struct {
        shell::FILETIME when;
        const char* text;
    } cases[] = {
        {LocalTime("2024-03-05 14:07:00"), "24/03/05 14:07"},
        {LocalTime("2000-01-02 03:04:00"), "00/01/02 03:04"},
        {LocalTime("2099-12-31 23:59:00"), "99/12/31 23:59"},
        {LocalTime("2024-03-05 14:07:59"), "24/03/05 14:07"}, // seconds are dropped, not rounded
        {LocalTime("1980-01-01 00:00:00"), "80/01/01 00:00"}, // the first DOS date
        {LocalTime("2107-12-31 23:59:00"), "07/12/31 23:59"}, // the last one
        // Outside the DOS dates the year shows whole, in the same layout.
        {LocalTime("1979-12-31 23:59:00"), "1979/12/31 23:59"},
        {LocalTime("1975-06-01 12:00:00"), "1975/06/01 12:00"},
        {LocalTime("1900-02-28 08:30:00"), "1900/02/28 08:30"},
        {LocalTime("2108-01-01 00:00:00"), "2108/01/01 00:00"},
        {LocalTime("2110-07-04 09:05:00"), "2110/07/04 09:05"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DateColumnText(c.when, "/", ":").toStdString(), c.text) << c.text;
    EXPECT_EQ(DateColumnText(LocalTime("2024-03-05 14:07:00"), ".", ".").toStdString(),
              "24.03.05 14.07");
}

TEST(ColumnTexts, TheDateIsTheTimeZonesWallClock) {
    const shell::FILETIME instant = FileTimeOf(1709615220); // 2024-03-05 05:07 UTC
    const struct {
        const char* zone;
        const char* text;
    } cases[] = {
        {"UTC0", "24/03/05 05:07"},
        {"JST-9", "24/03/05 14:07"},
        {"EST5EDT,M3.2.0,M11.1.0", "24/03/05 00:07"},
        {"HST10", "24/03/04 19:07"}, // the day before
    };
    const shell::FILETIME first{0, 0}; // the first time the find data holds: 1601 in UTC
    const char* const outer = std::getenv("TZ");
    const std::optional<std::string> saved =
        outer ? std::optional<std::string>(outer) : std::nullopt;
    for (const auto& c : cases) {
        ::setenv("TZ", c.zone, 1);
        ::tzset();
        EXPECT_EQ(DateColumnText(instant, "/", ":").toStdString(), c.text) << c.zone;
    }
    ::setenv("TZ", "UTC0", 1);
    ::tzset();
    EXPECT_EQ(DateColumnText(first, "/", ":").toStdString(), "1601/01/01 00:00");
    ::setenv("TZ", "JST-9", 1);
    ::tzset();
    EXPECT_EQ(DateColumnText(first, "-", ".").toStdString(), "1601-01-01 09.00");
    if (saved)
        ::setenv("TZ", saved->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

TEST(ColumnTexts, SeparatorsComeFromTheLocalesShortFormats) {
    // The two separators are independent of each other: German has "." in dates but ":" in times,
    // Finnish has "." in both. The locales are named outright, so the machine's own settings have
    // no say.
    const struct {
        QLocale locale;
        const char* date;
        const char* time;
    } cases[] = {
        {QLocale::c(), "/", ":"},
        {QLocale(QLocale::German, QLocale::Germany), ".", ":"},
        {QLocale(QLocale::Finnish, QLocale::Finland), ".", "."},
        {QLocale(QLocale::Japanese, QLocale::Japan), "/", ":"},
        {QLocale(QLocale::Korean, QLocale::SouthKorea), ".", ":"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(shlview::DateSeparatorOf(c.locale).toStdString(), c.date)
            << c.locale.name().toStdString();
        EXPECT_EQ(shlview::TimeSeparatorOf(c.locale).toStdString(), c.time)
            << c.locale.name().toStdString();
    }
}

} // namespace
