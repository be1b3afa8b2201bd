// SPDX-License-Identifier: GPL-3.0-or-later
// The base services the file list formats with: file times and the user's string order.

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "shell/ShellApi.h"

namespace {

using namespace shell;

// Checks file time conversions and the user's string order with tables of cases. Unix seconds go
// through FromUnix into the 100-nanosecond ticks of a FILETIME, and ToUnix brings a result back so
// that expectations stay in plain seconds. The TimeZone guard changes the environment of the whole
// process, so each case builds its own and drops it before the next begins.
constexpr uint64_t TicksPerSecond = 10000000;
constexpr uint64_t EpochDifference = 11644473600;

FILETIME FromUnix(int64_t seconds) {
    // Negative seconds wrap in the unsigned cast and the addition wraps them back: -11644473600
    // gives 0 ticks, the start of 1601. Anything earlier has no valid result.
    const uint64_t ticks = (uint64_t(seconds) + EpochDifference) * TicksPerSecond;
    return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

int64_t ToUnix(const FILETIME& time) {
    const uint64_t ticks = (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    // Both sides are made signed before subtracting, so times before 1970 come out negative.
    // Fractions of a second are dropped.
    return int64_t(ticks / TicksPerSecond) - int64_t(EpochDifference);
}

// Sets TZ for the life of the guard.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        // The old value is copied into a string, since setenv may invalidate the pointer getenv
        // returned.
        if (const char* old = std::getenv("TZ"))
            saved_ = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~TimeZone() {
        if (saved_)
            ::setenv("TZ", saved_->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }

private:
    // Empty when TZ was not set at all, in which case the destructor removes the variable instead
    // of setting it.
    std::optional<std::string> saved_;
};

TEST(FileTime, LocalTimeUsesTheOffsetInForceAtThatMoment) {
    struct Case {
        const char* zone;
        int64_t utc;
        int64_t shift;
    };
    // POSIX zone strings count hours west of Greenwich as positive, so "JST-9" lies nine hours
    // ahead of UTC and its shift is +32400 seconds.
    const Case cases[] = {
        {"UTC0", 981173106, 0},
        {"JST-9", 981173106, 9 * 3600},
        {"CET-1CEST,M3.5.0,M10.5.0/3", 981173106, 3600},     // February: winter time
        {"CET-1CEST,M3.5.0,M10.5.0/3", 996811506, 2 * 3600}, // August: summer time
        {"EST5EDT,M3.2.0,M11.1.0", 981173106, -5 * 3600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        const TimeZone zone(c.zone);
        const FILETIME utc = FromUnix(c.utc);
        FILETIME local{};
        ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &local));
        EXPECT_EQ(ToUnix(local), c.utc + c.shift);
    }
    FILETIME out{};
    EXPECT_FALSE(FileTimeToLocalFileTime(nullptr, &out));
}

TEST(FileTime, DosDateAndTimeHoldFrom1980To2107) {
    struct Case {
        int64_t unix;
        bool ok;
        WORD date;
        WORD time;
    };
    // The date packs year minus 1980, month and day; the time packs hour, minute and half the
    // seconds, so 04:05:06 ends in 3. Seven bits of year reach 127, which is 2107. No zone is set,
    // so the fields must be those of UTC.
    const Case cases[] = {
        {315532800, true, (0 << 9) | (1 << 5) | 1, 0}, // 1980-01-01 00:00:00
        {981173106, true, (21 << 9) | (2 << 5) | 3,
         (4 << 11) | (5 << 5) | 3},                      // 2001-02-03 04:05:06
        {951782400, true, (20 << 9) | (2 << 5) | 29, 0}, // 2000-02-29
        {4354819198, true, (127 << 9) | (12 << 5) | 31,
         (23 << 11) | (59 << 5) | 29}, // 2107-12-31 23:59:58
        {315532799, false, 0, 0},      // 1979-12-31 23:59:59
        {4354819200, false, 0, 0},     // 2108-01-01
        {-11644473600, false, 0, 0},   // 1601
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.unix);
        const FILETIME time = FromUnix(c.unix);
        WORD date = 0xFFFF, clock = 0xFFFF;
        EXPECT_EQ(FileTimeToDosDateTime(&time, &date, &clock) != 0, c.ok);
        if (c.ok) {
            EXPECT_EQ(date, c.date);
            EXPECT_EQ(clock, c.time);
        }
    }
}

TEST(StringOrder, LstrcmpFollowsTheUserCollationNotTheBytes) {
    struct Case {
        const char* first;
        const char* second;
        int sign;
    };
    const Case cases[] = {
        {"abc", "abc", 0},
        {"a", "b", -1},
        {"b", "a", 1},
        {"a", "B", -1}, // as bytes "B" comes first
        {"", "a", -1},
        {nullptr, "", 0},
        {"   1KB", "   2KB", -1},
        {"  10KB", "   2KB", 1}, // text, not numbers: a space sorts before a digit
        {"01/02/03 04:05", "01/02/03 04:05", 0},
    };
    for (const Case& c : cases) {
        // Only the first text may be null: it is replaced here, while the second is appended as it
        // is.
        SCOPED_TRACE(std::string(c.first ? c.first : "(null)") + " vs " + c.second);
        const int order = lstrcmpA(c.first, c.second);
        // Only the sign is compared, as the size of the result carries no promise.
        EXPECT_EQ(order < 0 ? -1 : order > 0 ? 1 : 0, c.sign);
    }
}

} // namespace
