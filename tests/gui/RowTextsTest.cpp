// SPDX-License-Identifier: GPL-3.0-or-later
// The one-block store of a list row's texts: what each change leaves, and whether it says so.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include "gui/RowTexts.h"
#include "gui/SharedTexts.h"

namespace {

using gui::RowTexts;

// Copies each text out of the row, so the list stays good whatever the row does next. An empty
// text still gives an entry, so a row of "a" and an empty one differs from a row of "a" alone.
QStringList All(const RowTexts& texts) {
    QStringList all;
    for (int i = 0; i < texts.Count(); ++i)
        all.append(texts.At(i).toString());
    return all;
}

// Replaces everything from index 0 on, so the whole row. The answer is dropped: the tests judge
// the change that follows.
void Fill(RowTexts& texts, const QStringList& values) {
    texts.SetFrom(0, values);
}

TEST(RowTexts, EachChangeLeavesTheTextsItNamesAndSaysWhetherAnythingChanged) {
    // 0x8000 is 32768, one more than 15 bits hold, and 70000 is past 65535; both lengths end up in
    // one row with short texts below.
    const QString longText(0x8000, QChar(u'l'));  // the first length that takes two units
    const QString longerText(70000, QChar(u'm')); // beyond 16 bits
    // Ten UTF-16 units for nine characters, as the last one takes two.
    const QString japanese = QStringLiteral("画像 ファイル 😀"); // a surrogate pair included
    struct Case {
        const char* name;
        QStringList before;
        std::function<bool(RowTexts&)> change;
        bool changed;
        QStringList after;
    };
    // A case of two steps joins them with &&, so it passes only if both report a change.
    const Case cases[] = {
        {"first text of none", {}, [](RowTexts& t) { return t.Set(0, u"a"); }, true, {"a"}},
        {"beyond the last: empty ones between",
         {"a"},
         [](RowTexts& t) { return t.Set(3, u"d"); },
         true,
         {"a", "", "", "d"}},
        {"the same text again",
         {"a", "b"},
         [](RowTexts& t) { return t.Set(1, u"b"); },
         false,
         {"a", "b"}},
        {"an empty text where there is one",
         {"a", ""},
         [](RowTexts& t) { return t.Set(1, QStringView()); },
         false,
         {"a", ""}},
        {"an empty text beyond the last counts",
         {"a"},
         [](RowTexts& t) { return t.Set(1, QStringView()); },
         true,
         {"a", ""}},
        {"a middle one replaced, longer",
         {"a", "b", "c"},
         [](RowTexts& t) { return t.Set(1, u"bravo"); },
         true,
         {"a", "bravo", "c"}},
        {"a text copied from the same row",
         {"caption", "x"},
         [](RowTexts& t) { return t.Set(1, t.At(0)); },
         true,
         {"caption", "caption"}},
        {"the texts after the first, fewer",
         {"a", "b", "c"},
         [](RowTexts& t) { return t.SetFrom(1, {"x"}); },
         true,
         {"a", "x"}},
        {"the texts after the first, none",
         {"a", "b"},
         [](RowTexts& t) { return t.SetFrom(1, {}); },
         true,
         {"a"}},
        {"the texts after the first, on none",
         {},
         [](RowTexts& t) {
             // The row has no text at index 0 yet, so an empty one is put there and x and y land
             // at 1 and 2.
             return t.SetFrom(1, {"x", "y"});
         },
         true,
         {"", "x", "y"}},
        {"the texts after the first, the same",
         {"a", "b"},
         [](RowTexts& t) { return t.SetFrom(1, {"b"}); },
         false,
         {"a", "b"}},
        {"all of them gone", {"a", "b"}, [](RowTexts& t) { return t.SetFrom(0, {}); }, true, {}},
        {"all at once, on none",
         {},
         [](RowTexts& t) {
             return t.SetAll(u"a", {"b", "c"});
         },
         true,
         {"a", "b", "c"}},
        {"all at once, fewer",
         {"a", "b", "c", "d"},
         [](RowTexts& t) { return t.SetAll(u"x", {"y"}); },
         true,
         {"x", "y"}},
        {"all at once, the first alone",
         {"a", "b"},
         [](RowTexts& t) { return t.SetAll(u"a", {}); },
         true,
         {"a"}},
        {"all at once, the same",
         {"a", "b"},
         [](RowTexts& t) { return t.SetAll(u"a", {"b"}); },
         false,
         {"a", "b"}},
        {"all at once, the first an empty text",
         {},
         [](RowTexts& t) { return t.SetAll(QStringView(), {}); },
         true,
         {""}},
        {"all at once, from the row's own texts",
         {"caption", "size"},
         [](RowTexts& t) {
             // The first argument is a view into the very row being rewritten, so its text has to
             // be read before the old storage goes. The other one is copied by toString()
             // beforehand. The two texts swap places while the row grows to three.
             return t.SetAll(t.At(1), {t.At(0).toString(), "type"});
         },
         true,
         {"size", "caption", "type"}},
        {"long texts beside short ones",
         {"a", "b", "c"},
         [&](RowTexts& t) { return t.Set(1, longText) && t.Set(3, longerText); },
         true,
         {"a", longText, "c", longerText}},
        {"a long text replaced by a short one",
         {longerText, "b"},
         [](RowTexts& t) { return t.Set(0, u"s"); },
         true,
         {"s", "b"}},
        {"text beyond UCS-2",
         {"a"},
         [&](RowTexts& t) { return t.Set(0, japanese); },
         true,
         {japanese}},
        {"a negative index", {"a"}, [](RowTexts& t) { return t.Set(-1, u"x"); }, false, {"a"}},
    };
    for (const Case& c : cases) {
        RowTexts texts;
        Fill(texts, c.before);
        EXPECT_EQ(c.change(texts), c.changed) << c.name;
        EXPECT_EQ(All(texts), c.after) << c.name;
        // Reading outside the row on either side gives an empty text. In a row of none Count() is
        // 0, so even index 0 is outside.
        EXPECT_EQ(texts.At(-1).size(), 0) << c.name;
        EXPECT_EQ(texts.At(texts.Count()).size(), 0) << c.name;
    }
}

// The table is the program's own: every test starts from what it holds and uses texts of its own.
TEST(SharedTexts, ATextIsSharedOnceItComesUpOftenAndGoesWithItsLastUse) {
    gui::SharedTexts& shared = gui::SharedTexts::Instance();
    // Other texts may already be in the table, so counts are compared with this one and not with
    // zero.
    const std::size_t before = shared.Count();
    const QString text = QStringLiteral("shared texts: a type name");
    EXPECT_EQ(shared.Offer(text), gui::SharedTexts::NoId) << "first time";
    EXPECT_EQ(shared.Offer(text), gui::SharedTexts::NoId) << "second time";
    // The third offer is the first to get an id, and it counts as one use, which the caller has to
    // release.
    const std::uint32_t id = shared.Offer(text);
    ASSERT_NE(id, gui::SharedTexts::NoId);
    // A second use of the same entry: the table matches by content, and Count() goes up by one
    // text, not by uses. Hence the two releases below, of which only the last removes it.
    EXPECT_EQ(shared.Offer(QString(text)), id) << "the same text, another string";
    EXPECT_EQ(shared.Text(id), text);
    EXPECT_EQ(shared.Count(), before + 1);
    shared.Release(id);
    EXPECT_EQ(shared.Text(id), text) << "one use left";
    shared.Release(id);
    EXPECT_EQ(shared.Count(), before);
    EXPECT_EQ(shared.Offer(text), gui::SharedTexts::NoId) << "gone: counted afresh";

    // Texts that never come up again, and short ones, are never taken.
    for (int i = 0; i < 1000; ++i)
        EXPECT_EQ(shared.Offer(QStringLiteral("shared texts: new %1").arg(i)),
                  gui::SharedTexts::NoId);
    // Five offers are well past the third, where a longer text gets its id, so it is the length
    // that keeps this one out.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(shared.Offer(u"abc"), gui::SharedTexts::NoId);
    EXPECT_EQ(shared.Count(), before);
}

// Texts offered row after row are found again among those found lately; an id whose text went,
// and is then another text's, is that other text's alone.
TEST(SharedTexts, AnIdGivenToAnotherTextIsThatTextsAlone) {
    gui::SharedTexts& shared = gui::SharedTexts::Instance();
    const std::size_t before = shared.Count();
    // Offers a text three times: the first two only count, the third takes the id. The caller is
    // left with exactly one use.
    const auto share = [&](const QString& text) {
        std::uint32_t id = gui::SharedTexts::NoId;
        for (int i = 0; i < 3; ++i)
            id = shared.Offer(text);
        return id;
    };
    const QString first = QStringLiteral("shared texts: first of the lately found");
    const QString second = QStringLiteral("shared texts: second of the lately found");
    const std::uint32_t a = share(first);
    const std::uint32_t b = share(second);
    ASSERT_NE(a, gui::SharedTexts::NoId);
    ASSERT_NE(b, gui::SharedTexts::NoId);
    // Row after row, each found again, and told apart.
    for (int row = 0; row < 5; ++row) {
        // Each offer that finds a text adds a use, so after five rows first and second have 1 + 5
        // = 6 uses each.
        EXPECT_EQ(shared.Offer(first), a);
        EXPECT_EQ(shared.Offer(second), b);
    }
    for (int use = 0; use < 6; ++use)
        shared.Release(a); // first is gone
    EXPECT_EQ(shared.Count(), before + 1);
    const QString third = QStringLiteral("shared texts: third, in the first one's place");
    // Whether c has the same number as a is not checked; what follows must hold either way.
    const std::uint32_t c = share(third);
    ASSERT_NE(c, gui::SharedTexts::NoId);
    EXPECT_EQ(shared.Text(c), third);
    // Must not come back with the id it had before, which may be third's by now.
    EXPECT_EQ(shared.Offer(first), gui::SharedTexts::NoId) << "gone: counted afresh";
    EXPECT_EQ(shared.Offer(third), c);
    // The seventh use of second: one from share, five from the rows and this one. Third has two,
    // from share and the line above, so the releases below bring both to zero.
    EXPECT_EQ(shared.Offer(second), b);
    for (int use = 0; use < 2; ++use)
        shared.Release(c);
    for (int use = 0; use < 7; ++use)
        shared.Release(b);
    EXPECT_EQ(shared.Count(), before);

    // A text that came up twice, then not while many others came up, is counted afresh.
    const QString rare = QStringLiteral("shared texts: now and then");
    EXPECT_EQ(shared.Offer(rare), gui::SharedTexts::NoId);
    EXPECT_EQ(shared.Offer(rare), gui::SharedTexts::NoId);
    // Each of these comes up once. They push out the count of two that rare had, or its next offer
    // would be the third and return an id.
    for (int i = 0; i < 200; ++i)
        EXPECT_EQ(shared.Offer(QStringLiteral("shared texts: in between %1").arg(i)),
                  gui::SharedTexts::NoId);
    EXPECT_EQ(shared.Offer(rare), gui::SharedTexts::NoId) << "forgotten meanwhile";
    EXPECT_EQ(shared.Offer(rare), gui::SharedTexts::NoId);
    const std::uint32_t now = shared.Offer(rare);
    ASSERT_NE(now, gui::SharedTexts::NoId);
    EXPECT_EQ(shared.Text(now), rare);
    shared.Release(now);
    EXPECT_EQ(shared.Count(), before);
}

TEST(RowTexts, RowsShowingTheSameTextShareItAndEachChangesOnlyItsOwn) {
    const gui::SharedTexts& shared = gui::SharedTexts::Instance();
    const std::size_t before = shared.Count();
    const QString type = QStringLiteral("row texts: the type");
    const QString date = QStringLiteral("row texts: the date");
    std::vector<std::unique_ptr<RowTexts>> rows;
    for (int i = 0; i < 6; ++i) {
        rows.push_back(std::make_unique<RowTexts>());
        // Half of them with all the texts at once, where the first is the row's own.
        if (i % 2)
            rows.back()->SetAll(QStringLiteral("row %1").arg(i), {type, date}, true);
        else
            rows.back()->SetFrom(0, {QStringLiteral("row %1").arg(i), type, date}, true);
    }
    // Type and date come up six times each, past the third offer, while each row's name comes up
    // once and stays out of the table.
    EXPECT_EQ(shared.Count(), before + 2) << "the type and the date";
    // The index is a place in rows at the time of the call, so after the erase below 1 means the
    // row once at 4.
    const auto expectRow = [&](int i, const QStringList& texts) {
        EXPECT_EQ(All(*rows[std::size_t(i)]), texts) << i;
    };

    // One row's texts changed every way: the others keep theirs.
    RowTexts& changed = *rows[4];
    EXPECT_TRUE(changed.Set(1, u"row texts: another type", true));
    // The source is a view of the row's own text at 2, the date. The row then uses it twice, so
    // overwriting index 2 next must give up one use and leave the date at 3 readable.
    EXPECT_TRUE(changed.Set(3, changed.At(2), true)) << "a shared text copied within the row";
    EXPECT_TRUE(changed.Set(2, u"x", true));
    expectRow(4, {"row 4", "row texts: another type", "x", date});
    for (int i : {0, 1, 2, 3, 5})
        expectRow(i, {QStringLiteral("row %1").arg(i), type, date});
    EXPECT_TRUE(changed.SetFrom(1, {}, true));
    expectRow(4, {"row 4"});

    // The shared copies go with the last rows that show them.
    rows.erase(rows.begin(), rows.begin() + 3);
    // Rows 0 to 2 are gone, and the former 3, 4 and 5 have moved to 0, 1 and 2. The last one must
    // still read its shared texts although other users of them went.
    expectRow(1, {"row 4"});
    expectRow(2, {"row 5", type, date});
    rows.clear();
    EXPECT_EQ(shared.Count(), before);
}

} // namespace
