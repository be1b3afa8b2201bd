// SPDX-License-Identifier: GPL-3.0-or-later
#include "shlview/ColumnTexts.h"

#include <algorithm>
#include <cstdint>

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

QString DateColumnText(const shell::FILETIME& lastWrite, const QString& dateSeparator,
                       const QString& timeSeparator) {
    shell::FILETIME local{};
    shell::WORD dosDate = 0, dosTime = 0;
    if (!shell::FileTimeToLocalFileTime(&lastWrite, &local) ||
        !shell::FileTimeToDosDateTime(&local, &dosDate, &dosTime))
        return {};
    const int year = 1980 + (dosDate >> 9);
    const int month = (dosDate >> 5) & 0x0F;
    const int day = dosDate & 0x1F;
    const int hour = dosTime >> 11;
    const int minute = (dosTime >> 5) & 0x3F;
    // Written digit by digit into one buffer: every row of a listing has one.
    constexpr qsizetype DigitsAndSpace = 11; // five two-digit fields and the space between
    QString text(DigitsAndSpace + 2 * dateSeparator.size() + timeSeparator.size(),
                 Qt::Uninitialized);
    QChar* at = text.data();
    const auto two = [&at](int value) {
        *at++ = QChar(u'0' + value / 10 % 10);
        *at++ = QChar(u'0' + value % 10);
    };
    const auto put = [&at](const QString& separator) {
        at = std::copy(separator.cbegin(), separator.cend(), at);
    };
    two(year % 100);
    put(dateSeparator);
    two(month);
    put(dateSeparator);
    two(day);
    *at++ = QChar(u' ');
    two(hour);
    put(timeSeparator);
    two(minute);
    return text;
}

} // namespace shlview
