// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The texts of one list row (its caption and the sub-items after it) in one block of UTF-16: a
// row costs one allocation for all its texts, where a string object per column costs a header
// and an allocation each, and the view's own per-column data another copy. A list of 100,000
// rows keeps these for every row, so the few bytes per text add up.
//
// Layout of the block: the count of texts, then each text's length (one unit below 0x8000, two
// units above), then the characters of all texts one after the other. No block: no texts.

#include <memory>

#include <QStringList>
#include <QStringView>

namespace gui {

class RowTexts {
public:
    RowTexts() = default;
    RowTexts(const RowTexts&) = delete;
    RowTexts& operator=(const RowTexts&) = delete;

    int Count() const { return block_ ? int(block_[0]) : 0; }
    // Text index; empty when there is none.
    QStringView At(int index) const;
    // Replaces text index, adding empty texts before it where there are none; false when it
    // was already that text (nothing changed).
    bool Set(int index, QStringView text);
    // The texts from index first on become texts (those after them go); false when nothing
    // changed. Empty texts are added before first where there are none.
    bool SetFrom(int first, const QStringList& texts);

    // The most texts a row keeps.
    static constexpr int MaxCount = 0xFFFF;

private:
    // Builds the block anew from views, which may point into the old block.
    void Rebuild(const QStringView* texts, int count);

    std::unique_ptr<char16_t[]> block_;
};

} // namespace gui
