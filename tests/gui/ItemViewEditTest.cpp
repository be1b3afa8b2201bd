// SPDX-License-Identifier: GPL-3.0-or-later
// Label editing of the GUI layer's tree and list bases, one suite over both, driven through real
// key presses and clicks, offscreen; then what only the list has (its further columns).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QTest>
#include <QTreeWidgetItemIterator>
#include <QtGlobal>

#include <gtest/gtest.h>

#include "gui/ListView.h"
#include "gui/TreeView.h"

namespace {

// A control that records every label edit its hook sees: the typed text, or none when cancelled.
template <class Base> class Recording : public Base {
public:
    using Item = std::remove_pointer_t<decltype(std::declval<const Base&>().Selected())>;
    std::vector<std::optional<QString>> edits;

protected:
    void LabelEdited(Item* item, const QString* text) override {
        edits.push_back(text ? std::optional<QString>(*text) : std::nullopt);
        Base::LabelEdited(item, text);
    }
};

// What the suite needs of each control: a few items to edit, the one selected for editing first,
// and two to delete while edited (one with a sibling after it, then the last one).
template <class Item> struct Fill {
    Item* edited;
    std::vector<Item*> deletedWhileEdited;
};

struct Tree {
    using View = gui::TCustomTreeView;
    using Item = gui::TTreeNode;

    static Fill<Item> Make(Recording<View>& tree) {
        tree.resize(300, 400);
        tree.SetReadOnly(true); // as the tree's own suite builds it: editable only once shown
        Item* root = tree.Items().AddChild(nullptr, "root");
        Item* folder = tree.Items().AddChild(root, "folder");
        folder->SetHasChildren(true);
        Item* other = tree.Items().AddChild(root, "other");
        root->Expand(false);
        return {other, {folder, other}};
    }
    static QString Label(const Item* node) { return node->Text(); }
    static bool Edit(Item* node) { return node->EditText(); }
    static QPoint LabelPoint(const View& tree, Item* node) {
        const QRect item = tree.visualItemRect(node);
        return QPoint(item.left() + 30, item.center().y());
    }
    static void ExpectOnlyTheLabelChanged(const Item*) {}
};

struct List {
    using View = gui::TCustomListView;
    using Item = gui::TListItem;

    static Fill<Item> Make(Recording<View>& list) {
        list.resize(400, 300);
        for (const char* caption : {"name", "size", "type"})
            list.Columns().Add()->SetCaption(caption);
        auto add = [&](const char* caption, const QStringList& subItems) {
            Item* item = list.Items().Add();
            item->SetCaption(caption);
            item->SetSubItems(subItems);
            return item;
        };
        add("alpha", {"1", "text"});
        Item* beta = add("beta", {"22", "image"});
        Item* gamma = add("gamma", {"333", "text"});
        return {beta, {beta, gamma}};
    }
    static QString Label(const Item* item) { return item->Caption(); }
    static bool Edit(Item* item) { return item->EditCaption(); }
    static QPoint LabelPoint(const View& list, Item* item) { return CellOf(list, item, 0); }
    static QPoint CellOf(const View& list, Item* item, int column) {
        return list.visualRect(list.indexFromItem(item, column)).center();
    }
    static void ExpectOnlyTheLabelChanged(const Item* item) {
        EXPECT_EQ(item->SubItem(0), "22") << "only the caption is edited";
    }
};

template <class Kind> class ItemViewEditTest : public ::testing::Test {
protected:
    using View = typename Kind::View;
    using Item = typename Kind::Item;

    void SetUp() override {
        view = std::make_unique<Recording<View>>();
        fill = Kind::Make(*view);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        view->SetReadOnly(false);
        view->activateWindow();
        view->setFocus();
        view->SetSelected(fill.edited);
    }

    // The two ways an edit is refused, each named: the view read-only, OnEditing saying no.
    std::vector<std::pair<const char*, std::function<void()>>> Refusals() {
        auto& view = *this->view;
        return {
            {"read-only", [&view] { view.SetReadOnly(true); }},
            {"OnEditing says no",
             [&view] {
                 view.SetReadOnly(false);
                 view.OnEditing = [](QObject*, Item*, bool& allow) { allow = false; };
             }},
        };
    }
    QLineEdit* Editor() const {
        const QWidget* viewport = view->viewport();
        return viewport->findChild<QLineEdit*>();
    }
    void Type(const char* text, Qt::Key end) {
        QLineEdit* editor = Editor();
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, text);
        // The editor hands its text in once it has seen the key.
        QTest::keyClick(editor, end);
    }
    std::vector<QString> Labels() const {
        std::vector<QString> labels;
        for (QTreeWidgetItemIterator it(view.get()); *it; ++it)
            labels.push_back((*it)->text(0));
        return labels;
    }

    std::unique_ptr<Recording<View>> view;
    Fill<Item> fill{};
};

using Controls = ::testing::Types<Tree, List>;
class ControlNames {
public:
    template <class Kind> static std::string GetName(int) {
        return std::is_same_v<Kind, Tree> ? "Tree" : "List";
    }
};
TYPED_TEST_SUITE(ItemViewEditTest, Controls, ControlNames);

TYPED_TEST(ItemViewEditTest, F2ThenEnterHandsInTheTypedText) {
    auto& view = *this->view;
    view.OnEdited = [](QObject*, typename TestFixture::Item*, QString& text) {
        text = text.trimmed();
    };
    QTest::keyClick(&view, Qt::Key_F2);
    this->Type(" renamed ", Qt::Key_Return);

    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.edits.empty(); }));
    ASSERT_EQ(view.edits.size(), 1u);
    EXPECT_EQ(view.edits[0], std::optional<QString>(" renamed "));
    EXPECT_EQ(TypeParam::Label(this->fill.edited), "renamed")
        << "OnEdited decides what the item shows";
    TypeParam::ExpectOnlyTheLabelChanged(this->fill.edited);
}

TYPED_TEST(ItemViewEditTest, EscapeCancelsWithNoText) {
    auto& view = *this->view;
    const QString before = TypeParam::Label(this->fill.edited);
    QTest::keyClick(&view, Qt::Key_F2);
    this->Type("typed", Qt::Key_Escape);

    ASSERT_EQ(view.edits.size(), 1u);
    EXPECT_EQ(view.edits[0], std::nullopt);
    EXPECT_EQ(TypeParam::Label(this->fill.edited), before);
}

TYPED_TEST(ItemViewEditTest, SlowSecondClickOnTheSelectedLabelEdits) {
    QTest::mouseClick(this->view->viewport(), Qt::LeftButton, {},
                      TypeParam::LabelPoint(*this->view, this->fill.edited));
    EXPECT_TRUE(QTest::qWaitFor([&] { return this->Editor() != nullptr; }));
}

TYPED_TEST(ItemViewEditTest, ReadOnlyOrRefusedEditOpensNothing) {
    auto& view = *this->view;
    const auto refusals = this->Refusals();
    for (const auto& [name, refuse] : refusals) {
        refuse();
        QTest::keyClick(&view, Qt::Key_F2);
        EXPECT_EQ(this->Editor(), nullptr) << name;
        EXPECT_FALSE(TypeParam::Edit(this->fill.edited)) << name;
        EXPECT_TRUE(view.edits.empty()) << name;
    }
}

// What Qt reports through its message handler while an object of this class lives.
class QtMessages {
public:
    QtMessages() { previous_ = qInstallMessageHandler(&QtMessages::Record); }
    ~QtMessages() {
        qInstallMessageHandler(previous_);
        Recorded().clear();
    }
    QtMessages(const QtMessages&) = delete;
    QtMessages& operator=(const QtMessages&) = delete;
    std::vector<std::string> texts() const { return Recorded(); }

private:
    static std::vector<std::string>& Recorded() {
        static std::vector<std::string> recorded;
        return recorded;
    }
    static void Record(QtMsgType, const QMessageLogContext&, const QString& text) {
        Recorded().push_back(text.toStdString());
    }
    QtMessageHandler previous_ = nullptr;
};

// F2, or a slow second click on the selected label, where no edit may begin is refused without a
// word: nothing on the console either.
TYPED_TEST(ItemViewEditTest, AnEditThatMayNotBeginIsRefusedQuietly) {
    auto& view = *this->view;
    const auto refusals = this->Refusals();
    const std::vector<std::pair<const char*, std::function<void()>>> requests = {
        {"F2", [&] { QTest::keyClick(&view, Qt::Key_F2); }},
        {"slow second click",
         [&] {
             QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                               TypeParam::LabelPoint(view, this->fill.edited));
             // Longer than the wait by which a click on the selected label opens its editor.
             QTest::qWait(QApplication::doubleClickInterval() * 2);
         }},
    };
    for (const auto& [name, refuse] : refusals) {
        refuse();
        for (const auto& [request, make] : requests) {
            view.SetSelected(this->fill.edited);
            const QtMessages messages;
            make();
            QApplication::processEvents();
            EXPECT_EQ(this->Editor(), nullptr) << name << ", " << request;
            EXPECT_TRUE(view.edits.empty()) << name << ", " << request;
            EXPECT_EQ(messages.texts(), std::vector<std::string>{}) << name << ", " << request;
        }
    }
}

// A click on the selected label waits for a possible double click before it edits: what changes
// in that time refuses the edit as quietly.
TYPED_TEST(ItemViewEditTest, WhatChangesWhileAClickWaitsRefusesItsEditQuietly) {
    auto& view = *this->view;
    const std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"made read-only", [&] { view.SetReadOnly(true); }},
        {"every item deleted", [&] { view.Items().Clear(); }},
    };
    for (const auto& [name, change] : changes) {
        const QtMessages messages;
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {},
                          TypeParam::LabelPoint(view, this->fill.edited));
        change();
        QTest::qWait(QApplication::doubleClickInterval() * 2);
        EXPECT_EQ(this->Editor(), nullptr) << name;
        EXPECT_TRUE(view.edits.empty()) << name;
        EXPECT_EQ(messages.texts(), std::vector<std::string>{}) << name;
    }
}

// The editor of a deleted item hands its text in on its way out; the item that takes the row
// over must not get it, nor any other.
TYPED_TEST(ItemViewEditTest, AnItemDeletedWhileEditedReportsNoEdit) {
    auto& view = *this->view;
    for (typename TestFixture::Item* edited : this->fill.deletedWhileEdited) {
        const QString name = TypeParam::Label(edited);
        view.SetSelected(edited);
        ASSERT_TRUE(TypeParam::Edit(edited)) << name.toStdString();
        QLineEdit* editor = this->Editor();
        ASSERT_NE(editor, nullptr) << name.toStdString();
        editor->selectAll();
        QTest::keyClicks(editor, "typed");
        std::vector<QString> remaining = this->Labels();
        std::erase(remaining, name);

        edited->Delete();
        QApplication::processEvents();

        EXPECT_TRUE(view.edits.empty()) << name.toStdString();
        EXPECT_TRUE(!this->Editor() || !this->Editor()->isVisible()) << name.toStdString();
        EXPECT_EQ(this->Labels(), remaining) << name.toStdString() << ": the others keep theirs";
    }
}

// What only the list has: further columns, whose texts are not edited.
using ListEditTest = ItemViewEditTest<List>;

TEST_F(ListEditTest, F2OnAnotherColumnEditsTheCaption) {
    Item* beta = fill.edited;
    view->setCurrentIndex(view->indexFromItem(beta, 2));
    QTest::keyClick(view.get(), Qt::Key_F2);
    Type("caption", Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->edits.empty(); }));
    EXPECT_EQ(beta->Caption(), "caption");
    EXPECT_EQ(beta->SubItem(1), "image");
}

TEST_F(ListEditTest, SlowSecondClickOnTheSelectedCaptionEditsAndOnOtherColumnsDoesNot) {
    Item* beta = fill.edited;
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, List::CellOf(*view, beta, 1));
    QTest::qWait(QApplication::doubleClickInterval() * 2 + 100);
    EXPECT_EQ(Editor(), nullptr);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, List::CellOf(*view, beta, 0));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Editor() != nullptr; }));
}

} // namespace
