// SPDX-License-Identifier: GPL-3.0-or-later
#include <QCollator>
#include <QLocale>

#include <cstdint>
#include <string>
#include <string_view>

#include "shell/ListingScope.h"
#include "shell/QtText.h"
#include "shell/StringHash.h"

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

// Sorting a listing compares each name many times; its collation key is made once and kept.
// Keys order exactly as the collator does. Within a listing every name of it keeps its key (a
// cache emptied halfway through a sort would make most keys again); the next listing starts
// afresh. Outside any listing the cache is emptied when it grows large.
class FileNameKeys {
public:
    int compare(std::string_view first, std::string_view second) {
        if (first == second)
            return 0;
        const uint64_t listing = ListingScope::Current();
        if (listing != keysFor_ || (listing == 0 && keys_.size() + 2 > MaxKeys)) {
            keys_.clear();
            keysFor_ = listing;
        }
        const QCollatorSortKey& a = keyOf(first);
        const QCollatorSortKey& b = keyOf(second);
        const int order = Sign(a.compare(b));
        return order != 0 ? order : CompareBytes(first, second);
    }

    // Gives the keys' memory back.
    void release() {
        keys_.clear();
        keys_.rehash(0);
        keysFor_ = 0;
    }

private:
    static constexpr std::size_t MaxKeys = 1 << 16;

    const QCollatorSortKey& keyOf(std::string_view name) {
        auto found = keys_.find(name);
        if (found == keys_.end())
            found =
                keys_.emplace(std::string(name), FileNameCollator().sortKey(DisplayQString(name)))
                    .first;
        return found->second;
    }

    StringMap<QCollatorSortKey> keys_; // looked up by the name as it is
    uint64_t keysFor_ = 0;             // the listing the keys were made in, 0 for none
};

FileNameKeys& Keys() {
    thread_local FileNameKeys keys;
    return keys;
}

} // namespace

int CompareFileNames(std::string_view first, std::string_view second) {
    if (ListingScope::Current() != 0)
        ListingScope::ReleaseAtClose([] { Keys().release(); });
    return Keys().compare(first, second);
}

QCollatorSortKey FileNameSortKey(std::string_view name) {
    return FileNameCollator().sortKey(DisplayQString(name));
}

int CompareTexts(std::string_view first, std::string_view second) {
    return Compare(TextCollator(), first, second);
}

} // namespace shell
