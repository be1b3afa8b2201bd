#include <QCollator>
#include <QLocale>

#include "shell/QtText.h"

namespace shell {

namespace {

// The user's locale for collation. The C locale has no collation rules of its own (Qt then
// compares code points and ignores the numeric mode), so it falls back to the neutral English
// rules, which order digits as numbers and letters without regard to case as file managers do.
QLocale CollationLocale() {
    QLocale locale;
    if (locale.language() == QLocale::C)
        return QLocale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

const QCollator& FileNameCollator() {
    thread_local const QCollator collator = [] {
        QCollator c(CollationLocale());
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return collator;
}

const QCollator& TextCollator() {
    thread_local const QCollator collator = [] {
        QCollator c(CollationLocale());
        c.setCaseSensitivity(Qt::CaseSensitive);
        return c;
    }();
    return collator;
}

int Sign(int value) {
    return value < 0 ? -1 : value > 0 ? 1 : 0;
}

int CompareBytes(std::string_view first, std::string_view second) {
    return Sign(first.compare(second));
}

int Compare(const QCollator& collator, std::string_view first, std::string_view second) {
    if (first == second)
        return 0;
    const int order = Sign(collator.compare(DisplayQString(first), DisplayQString(second)));
    return order != 0 ? order : CompareBytes(first, second);
}

} // namespace

int CompareFileNames(std::string_view first, std::string_view second) {
    return Compare(FileNameCollator(), first, second);
}

int CompareTexts(std::string_view first, std::string_view second) {
    return Compare(TextCollator(), first, second);
}

} // namespace shell
