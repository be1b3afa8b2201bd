// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/RowTexts.h"

#include <algorithm>
#include <vector>

#include "gui/SharedTexts.h"

namespace gui {

namespace {

// The first unit of an entry: below LongLength a short text's length; otherwise the two high
// bits tell a long text's length from a shared text's id, the rest and the next unit its value.
constexpr char16_t LongLength = 0x8000;
constexpr char16_t SharedId = 0xC000;
constexpr char16_t KindMask = 0xC000;

using Entries = std::vector<RowTexts::Entry>;

// Every text of the block, each with its shared id where it has one.
Entries Read(const char16_t* block) {
    Entries entries;
    if (!block)
        return entries;
    const int count = block[0];
    entries.reserve(std::size_t(count));
    std::vector<qsizetype> lengths; // of the texts kept in the block, in their order
    qsizetype at = 1;
    for (int i = 0; i < count; ++i) {
        const char16_t first = block[at++];
        if (!(first & LongLength)) {
            lengths.push_back(first);
            entries.push_back({{}, SharedTexts::NoId});
            continue;
        }
        const std::uint32_t value = (std::uint32_t(first & ~KindMask) << 16) | block[at++];
        if ((first & KindMask) == SharedId) {
            entries.push_back({SharedTexts::Instance().Text(value), value});
        } else {
            lengths.push_back(qsizetype(value));
            entries.push_back({{}, SharedTexts::NoId});
        }
    }
    // The texts kept in the block follow the entries.
    auto length = lengths.begin();
    for (RowTexts::Entry& entry : entries)
        if (entry.shared == SharedTexts::NoId) {
            entry.text = QStringView(block + at, *length);
            at += *length++;
        }
    return entries;
}

void ReleaseAll(const Entries& entries) {
    for (const RowTexts::Entry& entry : entries)
        if (entry.shared != SharedTexts::NoId)
            SharedTexts::Instance().Release(entry.shared);
}

RowTexts::Entry NewEntry(QStringView text, bool share) {
    text = text.first(std::min(text.size(), RowTexts::MaxLength));
    const std::uint32_t id = share ? SharedTexts::Instance().Offer(text) : SharedTexts::NoId;
    return {id == SharedTexts::NoId ? text : SharedTexts::Instance().Text(id), id};
}

} // namespace

RowTexts::~RowTexts() {
    // Only the shared texts need telling: the entries are walked, nothing is built.
    const char16_t* block = block_.get();
    const int count = Count();
    for (qsizetype at = 1, i = 0; i < count; ++i) {
        const char16_t first = block[at++];
        if (!(first & LongLength))
            continue;
        const std::uint32_t value = (std::uint32_t(first & ~KindMask) << 16) | block[at++];
        if ((first & KindMask) == SharedId)
            SharedTexts::Instance().Release(value);
    }
}

QStringView RowTexts::At(int index) const {
    if (index < 0 || index >= Count())
        return {};
    // Walks the entries without building them all: this is what the view asks for as it paints.
    const char16_t* block = block_.get();
    qsizetype at = 1, before = 0, length = 0;
    for (int i = 0; i < Count(); ++i) {
        const char16_t first = block[at++];
        qsizetype inlineLength = first;
        if (first & LongLength) {
            const std::uint32_t value = (std::uint32_t(first & ~KindMask) << 16) | block[at++];
            if ((first & KindMask) == SharedId) {
                if (i == index)
                    return SharedTexts::Instance().Text(value);
                continue;
            }
            inlineLength = qsizetype(value);
        }
        if (i < index)
            before += inlineLength;
        else if (i == index)
            length = inlineLength;
    }
    return QStringView(block + at + before, length);
}

bool RowTexts::Set(int index, QStringView text, bool share) {
    if (index < 0 || index >= MaxCount)
        return false;
    Entries entries = Read(block_.get());
    if (index < int(entries.size()) && entries[std::size_t(index)].text == text)
        return false;
    if (index >= int(entries.size()))
        entries.resize(std::size_t(index) + 1, Entry{{}, SharedTexts::NoId});
    for (const Entry& kept : entries)
        if (kept.shared != SharedTexts::NoId)
            SharedTexts::Instance().AddUse(kept.shared);
    Entry& replaced = entries[std::size_t(index)];
    if (replaced.shared != SharedTexts::NoId)
        SharedTexts::Instance().Release(replaced.shared);
    replaced = NewEntry(text, share);
    Rebuild(entries.data(), int(entries.size()));
    return true;
}

bool RowTexts::SetFrom(int first, const QStringList& texts, bool share) {
    if (first < 0)
        return false;
    Entries entries = Read(block_.get());
    // No texts from first on: only those after it go.
    const int count = texts.isEmpty() ? std::min(first, int(entries.size()))
                                      : int(std::min<qsizetype>(first + texts.size(), MaxCount));
    const bool same =
        int(entries.size()) == count &&
        std::equal(texts.begin(), texts.begin() + (count - std::min(first, count)),
                   entries.begin() + std::min(first, count),
                   [](const QString& text, const Entry& entry) { return entry.text == text; });
    if (same)
        return false;
    entries.resize(std::size_t(count), Entry{{}, SharedTexts::NoId});
    for (int i = 0; i < std::min(first, count); ++i)
        if (entries[std::size_t(i)].shared != SharedTexts::NoId)
            SharedTexts::Instance().AddUse(entries[std::size_t(i)].shared);
    for (int i = first; i < count; ++i)
        entries[std::size_t(i)] = NewEntry(texts[i - first], share);
    Rebuild(entries.data(), count);
    return true;
}

bool RowTexts::SetAll(QStringView first, const QStringList& rest, bool shareRest) {
    const int count = int(std::min<qsizetype>(1 + rest.size(), MaxCount));
    if (block_) {
        const Entries entries = Read(block_.get());
        if (int(entries.size()) == count && entries[0].text == first &&
            std::equal(rest.begin(), rest.begin() + (count - 1), entries.begin() + 1,
                       [](const QString& text, const Entry& entry) { return entry.text == text; }))
            return false;
    }
    // Every text is new: the old block's uses go in Rebuild, after the texts are copied (one
    // may be a view of the old block).
    Entries entries;
    entries.reserve(std::size_t(count));
    entries.push_back(NewEntry(first, false));
    for (int i = 1; i < count; ++i)
        entries.push_back(NewEntry(rest[i - 1], shareRest));
    Rebuild(entries.data(), count);
    return true;
}

void RowTexts::Rebuild(const Entry* entries, int count) {
    // The old block's uses go last: a new entry may show a text of the old block.
    const Entries old = Read(block_.get());
    std::unique_ptr<char16_t[]> block;
    if (count > 0) {
        qsizetype units = 1;
        for (int i = 0; i < count; ++i) {
            const qsizetype length = entries[i].text.size();
            if (entries[i].shared != SharedTexts::NoId)
                units += 2;
            else
                units += (length < LongLength ? 1 : 2) + length;
        }
        block.reset(new char16_t[std::size_t(units)]);
        block[0] = char16_t(count);
        qsizetype at = 1;
        for (int i = 0; i < count; ++i) {
            const Entry& entry = entries[i];
            const bool shared = entry.shared != SharedTexts::NoId;
            const qsizetype value = shared ? qsizetype(entry.shared) : entry.text.size();
            if (!shared && value < LongLength) {
                block[at++] = char16_t(value);
            } else {
                block[at++] = char16_t((shared ? SharedId : LongLength) | (value >> 16));
                block[at++] = char16_t(value & 0xFFFF);
            }
        }
        for (int i = 0; i < count; ++i)
            if (entries[i].shared == SharedTexts::NoId) {
                std::copy_n(entries[i].text.utf16(), entries[i].text.size(), block.get() + at);
                at += entries[i].text.size();
            }
    }
    block_ = std::move(block);
    ReleaseAll(old);
}

} // namespace gui
