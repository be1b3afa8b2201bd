// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/SharedTexts.h"

#include <algorithm>

namespace gui {

namespace {

// A text is shared once it came up this often among the texts offered lately, which are
// RecentTexts at most: a window wide enough for the few texts a column repeats, small enough to
// cost nothing much while every text is new.
constexpr int TimesBeforeSharing = 3;

} // namespace

SharedTexts& SharedTexts::Instance() {
    static SharedTexts* const texts = new SharedTexts; // never destroyed: see the header
    return *texts;
}

std::uint32_t SharedTexts::Offer(QStringView text) {
    if (text.size() < MinLength)
        return NoId;
    // Rows offer the same few texts row after row (a type, a date): those found lately are
    // looked at first, by their texts, before the table is. An id whose text went has no uses.
    for (auto at = lately_.begin(); at != lately_.end(); ++at)
        if (const std::uint32_t id = *at;
            id != NoId && entries_[id].uses > 0 && entries_[id].text == text) {
            ++entries_[id].uses;
            std::rotate(lately_.begin(), at, at + 1); // to the front
            return id;
        }
    if (const auto found = ids_.find(text); found != ids_.end()) {
        ++entries_[found->second].uses;
        FoundLately(found->second);
        return found->second;
    }
    const std::size_t hash = qHash(text, 0);
    Seen* seen = &SeenSlot(hash);
    if (seen->round != round_) {
        if (seenCount_ >= RecentTexts) {
            if (++round_ == 0) { // every round had: start the rounds again
                seen_.fill(Seen{});
                round_ = 1;
            }
            seenCount_ = 0;
            seen = &SeenSlot(hash);
        }
        *seen = Seen{hash, round_, 1};
        ++seenCount_;
        return NoId;
    }
    if (++seen->times < TimesBeforeSharing)
        return NoId;
    std::uint32_t id;
    if (!free_.empty()) {
        id = free_.back();
        free_.pop_back();
    } else if (entries_.size() < MaxIds) {
        id = std::uint32_t(entries_.size());
        entries_.emplace_back();
    } else {
        return NoId;
    }
    entries_[id] = Entry{text.toString(), 1};
    seen->times = 0; // counted afresh once it goes
    ids_.emplace(entries_[id].text, id);
    FoundLately(id);
    return id;
}

SharedTexts::Seen& SharedTexts::SeenSlot(std::size_t hash) {
    std::size_t at = hash & (SeenSlots - 1);
    while (seen_[at].round == round_ && seen_[at].hash != hash)
        at = (at + 1) & (SeenSlots - 1);
    return seen_[at];
}

void SharedTexts::FoundLately(std::uint32_t id) {
    // The oldest goes.
    std::copy_backward(lately_.begin(), lately_.end() - 1, lately_.end());
    lately_.front() = id;
}

void SharedTexts::AddUse(std::uint32_t id) {
    ++entries_[id].uses;
}

void SharedTexts::Release(std::uint32_t id) {
    Entry& entry = entries_[id];
    if (--entry.uses > 0)
        return;
    ids_.erase(entry.text);
    entry.text = QString();
    free_.push_back(id);
}

QStringView SharedTexts::Text(std::uint32_t id) const {
    return entries_[id].text;
}

} // namespace gui
