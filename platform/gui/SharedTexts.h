// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One copy of the texts that many list rows show alike (a type name, the date of files copied
// together), which the rows refer to by a small id instead of each keeping the characters. A
// text is shared once it has come up a few times among the texts offered lately; a text that
// keeps coming up new (a file name) is never taken, so it costs nothing here. Each id counts its
// uses: the copy goes with the last one.
//
// One table for the program, used from the thread the controls live in. It is never destroyed,
// so that an item destroyed late (a control of a static object) still finds it.

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include <QHash>
#include <QString>
#include <QStringView>

namespace gui {

class SharedTexts {
public:
    static constexpr std::uint32_t NoId = 0xFFFFFFFFu;
    // The ids there can be at most.
    static constexpr std::uint32_t MaxIds = 1u << 30;
    // Shorter texts take no more room kept by each row than an id does.
    static constexpr qsizetype MinLength = 4;

    static SharedTexts& Instance();

    // The id of the shared copy of text, this use counted; NoId while text is not shared (not
    // common enough yet, or too short): the caller keeps its own copy then.
    std::uint32_t Offer(QStringView text);
    void AddUse(std::uint32_t id);
    void Release(std::uint32_t id);
    QStringView Text(std::uint32_t id) const;
    // The texts shared at present.
    std::size_t Count() const { return ids_.size(); }

private:
    SharedTexts() = default;

    struct Hash {
        using is_transparent = void;
        std::size_t operator()(QStringView text) const { return qHash(text, 0); }
    };
    struct Equal {
        using is_transparent = void;
        bool operator()(QStringView a, QStringView b) const { return a == b; }
    };
    struct Entry {
        QString text;
        std::uint32_t uses = 0;
    };

    // Puts id first among those found lately.
    void FoundLately(std::uint32_t id);

    std::vector<Entry> entries_;
    std::vector<std::uint32_t> free_; // entries with no uses, to be taken first
    std::unordered_map<QString, std::uint32_t, Hash, Equal> ids_;
    // Texts offered lately and not shared, with the times they came up, forgotten all at once
    // when RecentTexts have come up. A text is known here by its hash alone, which costs no copy
    // of every new text: two texts of one hash could only be shared a little early.
    static constexpr std::size_t RecentTexts = 64;
    struct Seen {
        std::size_t hash = 0;
        std::uint32_t round = 0; // the round it came up in; an older one is no text at all
        int times = 0;
    };
    // Where hash is, or the free place where it goes.
    Seen& SeenSlot(std::size_t hash);
    // Open addressing, never more than half full; a power of two, for the mask.
    static constexpr std::size_t SeenSlots = 2 * RecentTexts;
    static_assert((SeenSlots & (SeenSlots - 1)) == 0);
    std::array<Seen, SeenSlots> seen_{};
    std::uint32_t round_ = 1;
    std::size_t seenCount_ = 0; // texts of this round
    // The ids found last, the latest first; NoId where none.
    std::array<std::uint32_t, 4> lately_ = {NoId, NoId, NoId, NoId};
};

} // namespace gui
