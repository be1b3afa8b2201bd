// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/RowTexts.h"

#include <algorithm>
#include <vector>

namespace gui {

namespace {

constexpr char16_t LongLength = 0x8000; // the first unit of a two-unit length

qsizetype LengthUnits(qsizetype length) {
    return length < LongLength ? 1 : 2;
}

// Reads the length at units[*at], moving *at past it.
qsizetype ReadLength(const char16_t* units, qsizetype* at) {
    const char16_t first = units[(*at)++];
    if (!(first & LongLength))
        return first;
    return (qsizetype(first & ~LongLength) << 16) | units[(*at)++];
}

// Every text of the block as a view into it.
std::vector<QStringView> Views(const char16_t* block) {
    std::vector<QStringView> views;
    if (!block)
        return views;
    const int count = block[0];
    qsizetype at = 1;
    std::vector<qsizetype> lengths;
    lengths.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i)
        lengths.push_back(ReadLength(block, &at));
    views.reserve(lengths.size());
    for (const qsizetype length : lengths) {
        views.emplace_back(block + at, length);
        at += length;
    }
    return views;
}

} // namespace

QStringView RowTexts::At(int index) const {
    if (index < 0 || index >= Count())
        return {};
    const char16_t* units = block_.get();
    qsizetype at = 1, offset = 0;
    for (int i = 0; i < index; ++i)
        offset += ReadLength(units, &at);
    const qsizetype length = ReadLength(units, &at);
    for (int i = index + 1; i < Count(); ++i)
        ReadLength(units, &at);
    return QStringView(units + at + offset, length);
}

bool RowTexts::Set(int index, QStringView text) {
    if (index < 0 || index >= MaxCount)
        return false;
    std::vector<QStringView> texts = Views(block_.get());
    if (index < int(texts.size()) && texts[std::size_t(index)] == text)
        return false;
    if (index >= int(texts.size()))
        texts.resize(std::size_t(index) + 1);
    texts[std::size_t(index)] = text;
    Rebuild(texts.data(), int(texts.size()));
    return true;
}

bool RowTexts::SetFrom(int first, const QStringList& texts) {
    if (first < 0)
        return false;
    const int count = int(std::min<qsizetype>(first + texts.size(), MaxCount));
    std::vector<QStringView> next = Views(block_.get());
    const std::vector<QStringView> before = next;
    next.resize(std::size_t(count));
    for (int i = first; i < count; ++i)
        next[std::size_t(i)] = texts[i - first];
    if (next.size() == before.size() && std::equal(next.begin(), next.end(), before.begin()))
        return false;
    Rebuild(next.data(), count);
    return true;
}

void RowTexts::Rebuild(const QStringView* texts, int count) {
    if (count == 0) {
        block_.reset();
        return;
    }
    qsizetype units = 1;
    for (int i = 0; i < count; ++i)
        units += LengthUnits(texts[i].size()) + texts[i].size();
    std::unique_ptr<char16_t[]> block(new char16_t[std::size_t(units)]);
    block[0] = char16_t(count);
    qsizetype at = 1;
    for (int i = 0; i < count; ++i) {
        const qsizetype length = texts[i].size();
        if (length < LongLength) {
            block[at++] = char16_t(length);
        } else {
            block[at++] = char16_t(LongLength | (length >> 16));
            block[at++] = char16_t(length & 0xFFFF);
        }
    }
    for (int i = 0; i < count; ++i) {
        std::copy_n(texts[i].utf16(), texts[i].size(), block.get() + at);
        at += texts[i].size();
    }
    block_ = std::move(block); // the old block, which the views may point into, goes last
}

} // namespace gui
