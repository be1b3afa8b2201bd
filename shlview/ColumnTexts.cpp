// SPDX-License-Identifier: GPL-3.0-or-later
#include "shlview/ColumnTexts.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

namespace shlview {

namespace {

char AsciiUpper(char c) {
    return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
}

bool SameInAsciiCase(const std::string& first, const std::string& second) {
    if (first.size() != second.size())
        return false;
    for (std::size_t i = 0; i < first.size(); ++i)
        if (AsciiUpper(first[i]) != AsciiUpper(second[i]))
            return false;
    return true;
}

// The first character of a format that stands between its fields: not a letter, a quote or a
// space.
QString SeparatorIn(const QString& format, const QString& fallback) {
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'') {
            quoted = !quoted;
            continue;
        }
        if (!quoted && !c.isLetter() && !c.isSpace())
            return QString(c);
    }
    return fallback;
}

} // namespace

// Host paths separate components with "/" alone, and no byte of a multi-byte character (UTF-8,
// or the old Japanese code page) is a "." or a "/", so the bytes can be searched as they are.
std::string ExtensionOf(const std::string& parsingName) {
    const std::size_t slash = parsingName.rfind('/');
    const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = parsingName.rfind('.');
    if (dot == std::string::npos || dot < start)
        return {};
    return parsingName.substr(dot);
}

bool MaskAdmits(const std::vector<std::string>& mask, const std::string& parsingName) {
    if (mask.empty())
        return true;
    const std::string extension = ExtensionOf(parsingName);
    if (extension.empty())
        return false;
    for (const std::string& entry : mask)
        if (SameInAsciiCase(entry, extension))
            return true;
    return false;
}

QString SizeColumnText(const shell::WIN32_FIND_DATA& found) {
    const uint64_t bytes = (uint64_t(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
    // "%4d%s" with "KB": at least four places, right-aligned; written by hand for every row.
    char16_t digits[24];
    std::size_t count = 0;
    for (uint64_t kilobytes = bytes / 1024 + 1; kilobytes != 0; kilobytes /= 10)
        digits[count++] = char16_t(u'0' + kilobytes % 10);
    QString text;
    text.reserve(qsizetype(std::max<std::size_t>(count, 4) + 2));
    for (std::size_t pad = count; pad < 4; ++pad)
        text.append(u' ');
    while (count > 0)
        text.append(QChar(digits[--count]));
    text.append(u"KB");
    return text;
}

QString DateSeparatorOf(const QLocale& locale) {
    return SeparatorIn(locale.dateFormat(QLocale::ShortFormat), QStringLiteral("/"));
}

QString TimeSeparatorOf(const QLocale& locale) {
    return SeparatorIn(locale.timeFormat(QLocale::ShortFormat), QStringLiteral(":"));
}

namespace {

struct DateFields {
    int year, month, day, hour, minute;
};

// The fields of a local time as the DOS date and time give them: the years 1980 to 2107.
bool DosFields(const shell::FILETIME& local, DateFields& fields) {
    shell::WORD dosDate = 0, dosTime = 0;
    if (!shell::FileTimeToDosDateTime(&local, &dosDate, &dosTime))
        return false;
    fields = {1980 + (dosDate >> 9), (dosDate >> 5) & 0x0F, dosDate & 0x1F, dosTime >> 11,
              (dosTime >> 5) & 0x3F};
    return true;
}

// The same fields of any local time the find data can hold (1601 to 30828), from the calendar.
DateFields CalendarFields(const shell::FILETIME& local) {
    using namespace std::chrono;
    const uint64_t ticks = (uint64_t(local.dwHighDateTime) << 32) | local.dwLowDateTime;
    const uint64_t seconds = ticks / 10'000'000;
    const year_month_day date{sys_days{year{1601} / January / 1} +
                              days{static_cast<int64_t>(seconds / 86400)}};
    const int secondOfDay = static_cast<int>(seconds % 86400);
    return {static_cast<int>(date.year()), static_cast<int>(unsigned(date.month())),
            static_cast<int>(unsigned(date.day())), secondOfDay / 3600, secondOfDay / 60 % 60};
}

} // namespace

QString DateColumnText(const shell::FILETIME& lastWrite, const QString& dateSeparator,
                       const QString& timeSeparator) {
    shell::FILETIME local{};
    if (!shell::FileTimeToLocalFileTime(&lastWrite, &local))
        return {};
    DateFields fields{};
    // Outside the DOS dates a two-digit year would put 1975 beside 2075: the year shows whole.
    const bool wholeYear = !DosFields(local, fields);
    if (wholeYear)
        fields = CalendarFields(local);
    char yearDigits[8];
    const int yearCount =
        wholeYear ? std::snprintf(yearDigits, sizeof yearDigits, "%04d", fields.year)
                  : std::snprintf(yearDigits, sizeof yearDigits, "%02d", fields.year % 100);
    // Written digit by digit into one buffer: every row of a listing has one.
    constexpr qsizetype DigitsAndSpace = 9; // four two-digit fields and the space between
    QString text(yearCount + DigitsAndSpace + 2 * dateSeparator.size() + timeSeparator.size(),
                 Qt::Uninitialized);
    QChar* at = text.data();
    const auto two = [&at](int value) {
        *at++ = QChar(u'0' + value / 10 % 10);
        *at++ = QChar(u'0' + value % 10);
    };
    const auto put = [&at](const QString& separator) {
        at = std::copy(separator.cbegin(), separator.cend(), at);
    };
    for (int i = 0; i < yearCount; ++i)
        *at++ = QChar(char16_t(yearDigits[i]));
    put(dateSeparator);
    two(fields.month);
    put(dateSeparator);
    two(fields.day);
    *at++ = QChar(u' ');
    two(fields.hour);
    put(timeSeparator);
    two(fields.minute);
    return text;
}

} // namespace shlview
