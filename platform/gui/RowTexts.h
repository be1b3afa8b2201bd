// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The texts of one list row (its caption and the sub-items after it) in one block of UTF-16: a
// row costs one allocation for all its texts, where a string object per column costs a header
// and an allocation each, and the view's own per-column data another copy. A list of 100,000
// rows keeps these for every row, so the few bytes per text add up. A text that many rows show
// alike may be kept as a reference to the one shared copy instead (SharedTexts).
//
// Layout of the block: the count of texts, then each text's entry (one unit for the length of a
// short text, two for a long one's, or two for the id of a shared one), then the characters of
// the texts kept in the block, one after the other. No block: no texts.

#include <cstdint>
#include <memory>

#include <QStringList>
#include <QStringView>

namespace gui {

class RowTexts {
public:
    RowTexts() = default;
    ~RowTexts();
    RowTexts(const RowTexts&) = delete;
    RowTexts& operator=(const RowTexts&) = delete;

    int Count() const { return block_ ? int(block_[0]) : 0; }
    // Text index; empty when there is none. The view lasts until this row's texts change.
    QStringView At(int index) const;
    // Replaces text index, adding empty texts before it where there are none; false when it
    // was already that text (nothing changed). With share, a text common among rows is kept as
    // a reference to its shared copy.
    bool Set(int index, QStringView text, bool share = false);
    // The texts from index first on become texts (those after them go); false when nothing
    // changed. Empty texts are added before first where there are none.
    bool SetFrom(int first, const QStringList& texts, bool share = false);
    // The texts become first and then rest (those after them go), as Set(0, first) and then
    // SetFrom(1, rest, shareRest) leave them, in one change; false when nothing changed.
    bool SetAll(QStringView first, const QStringList& rest, bool shareRest = false);

    // The most texts a row keeps, and the longest text (longer ones are cut).
    static constexpr int MaxCount = 0xFFFF;
    static constexpr qsizetype MaxLength = (qsizetype(1) << 30) - 1;

    struct Entry {
        QStringView text;
        std::uint32_t shared; // its id in SharedTexts, or SharedTexts::NoId
    };

private:
    // Builds the block anew from entries whose texts may point into the old block; the entries
    // with an id bring one use of it each.
    void Rebuild(const Entry* entries, int count);

    std::unique_ptr<char16_t[]> block_;
};

} // namespace gui
