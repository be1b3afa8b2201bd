// SPDX-License-Identifier: GPL-3.0-or-later
// The GUI layer's tree base, driven through real key presses and clicks, offscreen.

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "fixtures/TreeButtons.h"
#include "gui/TreeView.h"

namespace {

using gui::TTreeNode;

// Gives a copy of the text, so what the tree records stays readable after the node is deleted. No
// node becomes "(none)", which lets a cleared selection be compared like a name.
std::string NameOf(const TTreeNode* node) {
    return node ? node->Text().toStdString() : "(none)";
}

// A tree that records what its hooks see and can forbid expansions or fill children lazily.
class RecordingTree : public gui::TCustomTreeView {
public:
    // The counter is the caller's and may be null. It lets a test count deletions that happen
    // while the tree is being destroyed, when the vector of names is no longer within reach.
    explicit RecordingTree(int* deletedCount = nullptr) : deletedCount_(deletedCount) {
        OnChange = [this](QObject* sender, TTreeNode* node) {
            EXPECT_EQ(sender, this);
            changes.push_back(NameOf(node));
        };
        OnExpanded = [this](QObject*, TTreeNode* node) { expanded.push_back(NameOf(node)); };
    }
    // The nodes have to go while this class is still whole. In the base destructor a virtual call
    // no longer reaches the NodeDeleted override here, and the vectors it writes to are gone.
    ~RecordingTree() override { DestroyItems(); }

    std::function<bool(TTreeNode*)> allowExpansion = [](TTreeNode*) { return true; };
    // While unset, a marked node finds nothing to list when it is asked to open.
    std::function<void(TTreeNode*)> fill;
    std::function<bool(TTreeNode*)> hasChildren; // NodeHasChildren's answer; none: the base's
    std::vector<std::string> marksAsked;         // NodeHasChildren, in order
    std::vector<std::string> asked;              // NodeExpanding, in order
    std::vector<std::string> expanded;           // OnExpanded
    std::vector<std::string> changes;            // OnChange
    std::vector<std::string> deleted;            // NodeDeleted
    // Addresses for comparing only; the objects are being destroyed when they are noted.
    std::vector<QObject*> removed;

    TTreeNode* Add(TTreeNode* parent, const char* text) { return Items().AddChild(parent, text); }

protected:
    // Fills before it answers, so a refused node has its children too. Only a marked node without
    // children is filled, so opening it again does not list them twice. If allowExpansion says no,
    // the base is not asked.
    bool NodeExpanding(TTreeNode* node) override {
        asked.push_back(NameOf(node));
        if (fill && node->HasChildren() && node->Count() == 0)
            fill(node);
        return allowExpansion(node) && gui::TCustomTreeView::NodeExpanding(node);
    }
    // Noted before the answer is worked out, so the list shows how often and in what order the
    // tree asks, whatever the answer.
    bool NodeHasChildren(TTreeNode* node) override {
        marksAsked.push_back(NameOf(node));
        return hasChildren ? hasChildren(node) : gui::TCustomTreeView::NodeHasChildren(node);
    }
    // The name is read first, while the node still has its text.
    void NodeDeleted(TTreeNode* node) override {
        deleted.push_back(NameOf(node));
        if (deletedCount_)
            ++*deletedCount_;
        gui::TCustomTreeView::NodeDeleted(node);
    }
    void ComponentRemoved(QObject* component, gui::TOperation operation) override {
        if (operation == gui::opRemove)
            removed.push_back(component);
        gui::TCustomTreeView::ComponentRemoved(component, operation);
    }

private:
    int* deletedCount_;
};

// Starts each test with an open root holding folder, which is marked as having children but has
// none, and other, a plain leaf.
class TreeViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        tree = std::make_unique<RecordingTree>();
        tree->resize(300, 400);
        tree->SetReadOnly(true); // no slow-click edits in the way of the clicks below
        root = tree->Add(nullptr, "root");
        folder = tree->Add(root, "folder");
        folder->SetHasChildren(true);
        other = tree->Add(root, "other");
        // Folder and other need visible rows, or the points computed from their rectangles would
        // hit nothing.
        root->Expand(false);
        tree->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tree.get()));
        // Opening root went through the same hooks; the tests count from here.
        tree->asked.clear();
        tree->expanded.clear();
    }

public:
    // Where a user clicks to open a node: the button in the indentation step before its label.
    QPoint ButtonOf(TTreeNode* node) const {
        // The item's rectangle begins after its indentation, so half a step to the left is the
        // middle of the button's column: with a step of 20, 10 pixels before the label.
        const QRect item = tree->visualItemRect(node);
        return QPoint(item.left() - tree->indentation() / 2, item.center().y());
    }
    QPoint LabelOf(TTreeNode* node) const {
        const QRect item = tree->visualItemRect(node);
        return QPoint(item.left() + 30, item.center().y());
    }
    bool ButtonPainted(TTreeNode* node) const { return kvx::fixtures::ButtonPainted(*tree, node); }

protected:
    std::unique_ptr<RecordingTree> tree;
    // The nodes belong to the tree; once a test has deleted one or cleared the tree, its pointer
    // must not be used.
    TTreeNode* root = nullptr;
    TTreeNode* folder = nullptr;
    TTreeNode* other = nullptr;
};

// The name becomes part of the generated test name, so it must be unique and made of letters and
// digits.
struct OpenPath {
    const char* name;
    std::function<void(TreeViewTest&, RecordingTree&, TTreeNode*)> open;
};
// Found by GoogleTest when it prints a parameter; without it a failure would show the raw bytes of
// the struct.
void PrintTo(const OpenPath& path, std::ostream* out) {
    *out << path.name;
}

// Seven paths, each allowed and forbidden, give 14 tests.
class TreeViewExpansionTest : public TreeViewTest,
                              public ::testing::WithParamInterface<std::tuple<OpenPath, bool>> {};

// Every way a user or a caller opens a node asks NodeExpanding exactly once, before the node
// shows its children, and a refusal leaves it closed.
TEST_P(TreeViewExpansionTest, AsksFirstAndHonoursTheAnswer) {
    const auto& [path, allowed] = GetParam();
    // The capture needs its own initialiser, because before C++20 a structured binding cannot be
    // captured by name.
    tree->allowExpansion = [allowed = allowed](TTreeNode*) { return allowed; };
    int filledWhileClosed = 0;
    tree->fill = [&](TTreeNode* node) {
        // A node that is still closed when it is filled proves that the question came before the
        // opening.
        if (!node->Expanded())
            ++filledWhileClosed;
        tree->Add(node, "child");
    };

    path.open(*this, *tree, folder);

    // One entry exactly: an empty list means the path bypassed the question, two entries that it
    // asked twice.
    EXPECT_EQ(tree->asked, std::vector<std::string>{"folder"}) << path.name;
    EXPECT_EQ(folder->Expanded(), allowed) << path.name;
    EXPECT_EQ(tree->expanded.size(), allowed ? 1u : 0u) << path.name;
    // Holds for a refusal as well, since the filling is done inside NodeExpanding before the
    // answer is given.
    EXPECT_EQ(folder->Count(), 1) << path.name;
    if (allowed) {
        EXPECT_FALSE(tree->visualItemRect(folder->Item(0)).isEmpty()) << path.name;
    }
    // Through expandItem the node is already open when it is asked, so only the final state can be
    // checked for that path.
    if (std::string(path.name) != "QtExpandItem") {
        EXPECT_EQ(filledWhileClosed, 1) << path.name << ": children listed before opening";
    }
}

const OpenPath openPaths[] = {
    {"Expand", [](TreeViewTest&, RecordingTree&, TTreeNode* node) { node->Expand(false); }},
    {"RightKey",
     [](TreeViewTest&, RecordingTree& tree, TTreeNode* node) {
         // Keys act on the current node, so it has to be selected before the key is sent.
         tree.SetSelected(node);
         QTest::keyClick(&tree, Qt::Key_Right);
     }},
    {"PlusKey",
     [](TreeViewTest&, RecordingTree& tree, TTreeNode* node) {
         tree.SetSelected(node);
         QTest::keyClick(&tree, Qt::Key_Plus);
     }},
    {"AsteriskKey",
     [](TreeViewTest&, RecordingTree& tree, TTreeNode* node) {
         // In Qt this key opens the whole subtree. The child that fill adds is not marked, so
         // folder is still the only one asked.
         tree.SetSelected(node);
         QTest::keyClick(&tree, Qt::Key_Asterisk);
     }},
    {"ButtonClick",
     [](TreeViewTest& test, RecordingTree& tree, TTreeNode* node) {
         // Item views take mouse events on the viewport, and the points are in its coordinates.
         QTest::mouseClick(tree.viewport(), Qt::LeftButton, {}, test.ButtonOf(node));
     }},
    {"DoubleClick",
     [](TreeViewTest& test, RecordingTree& tree, TTreeNode* node) {
         QTest::mouseDClick(tree.viewport(), Qt::LeftButton, {}, test.LabelOf(node));
     }},
    // Qt's own path, which expands first: the tree asks afterwards and takes it back if refused.
    {"QtExpandItem",
     [](TreeViewTest&, RecordingTree& tree, TTreeNode* node) { tree.expandItem(node); }},
};

INSTANTIATE_TEST_SUITE_P(Paths, TreeViewExpansionTest,
                         ::testing::Combine(::testing::ValuesIn(openPaths), ::testing::Bool()),
                         [](const auto& info) {
                             // Gives names such as ButtonClickForbidden.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) ? "Allowed" : "Forbidden");
                         });

TEST_F(TreeViewTest, MarkedNodeShowsItsButtonAndIsAskedAgainWhileItFindsNothing) {
    // With this policy Qt paints the button even though the node has no children yet.
    EXPECT_EQ(folder->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
    EXPECT_TRUE(folder->HasChildren());
    EXPECT_FALSE(other->HasChildren());

    folder->Expand(false);
    EXPECT_FALSE(folder->Expanded()) << "nothing to show";
    // An attempt that found nothing is not remembered: the node is asked a second time, which
    // makes two entries.
    folder->Expand(false);
    EXPECT_EQ(tree->asked, (std::vector<std::string>{"folder", "folder"}));
    EXPECT_TRUE(folder->HasChildren()) << "the mark stays";
    other->Expand(false);
    // Neither the call nor the double click on a leaf adds to those two.
    QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, LabelOf(other));
    EXPECT_EQ(tree->asked.size(), 2u) << "a leaf is not asked";

    folder->SetHasChildren(false);
    EXPECT_FALSE(folder->HasChildren());
    EXPECT_NE(folder->childIndicatorPolicy(), QTreeWidgetItem::ShowIndicator);
}

// A mark left to be learnt is asked for when its row is first painted, or when it is read, once:
// not for the rows out of view. The rows show a button exactly where the answer is yes.
// The children go in one by one or in one insertion (which learns the marks of the first rows
// before they go in, when they will show at once): the same rows are asked, once.
class TreeViewMarkTest : public TreeViewTest, public ::testing::WithParamInterface<bool> {};

TEST_P(TreeViewMarkTest, AMarkLeftToBeLearntIsAskedWhenItsRowIsPaintedOrItIsRead) {
    // The answer is taken from the number after "sub": 297 divides by three and gets a button, 298
    // and 299 do not.
    const bool inOneInsertion = GetParam();
    // Every third has children: sub0, sub3, ...
    tree->hasChildren = [](TTreeNode* node) { return node->Text().mid(3).toInt() % 3 == 0; };
    std::vector<TTreeNode*> nodes;
    // Owns the nodes until they are handed over in one go. The plain pointers in nodes are taken
    // before that and stay good, as only the ownership moves.
    std::vector<std::unique_ptr<TTreeNode>> made;
    for (int i = 0; i < 300; ++i) {
        const QString name = QStringLiteral("sub%1").arg(i);
        if (inOneInsertion) {
            made.push_back(tree->Items().NewNode(name));
            nodes.push_back(made.back().get());
        } else {
            nodes.push_back(tree->Items().AddChild(folder, name));
        }
        // Has to come before the node's row is shown, so that its mark is still open at the first
        // paint.
        nodes.back()->SetHasChildrenUnlearnt();
    }
    if (inOneInsertion)
        tree->Items().AddChildren(folder, std::move(made));
    folder->Expand(false);
    // The single insertion may learn the first rows' marks early, so only the other way can
    // promise that nothing was asked yet.
    if (!inOneInsertion) {
        EXPECT_TRUE(tree->marksAsked.empty()) << "asked before anything was shown";
    }

    QTest::qWait(50); // the paint after the layout
    const QRect view = tree->viewport()->rect();
    // Collected from top to bottom, so the comparison below checks the order of asking as well as
    // the set.
    std::vector<std::string> inView;
    for (TTreeNode* node : nodes)
        if (view.intersects(tree->visualItemRect(node)))
            inView.push_back(NameOf(node));
    // Guards for the test itself: more than three rows in view show both answers, and fewer than
    // 100 of the 300 leave plenty that must not be asked.
    ASSERT_GT(inView.size(), 3u);
    ASSERT_LT(inView.size(), 100u);
    EXPECT_EQ(tree->marksAsked, inView) << "the rows painted, each once, and no others";
    for (TTreeNode* node : nodes) {
        if (view.intersects(tree->visualItemRect(node))) {
            // The nodes went in by number, so Index() is the number in the name.
            EXPECT_EQ(ButtonPainted(node), node->Index() % 3 == 0) << NameOf(node);
            EXPECT_EQ(node->HasChildren(), node->Index() % 3 == 0) << NameOf(node);
        }
    }
    // Reading the marks in the loop above must not have asked again.
    EXPECT_EQ(tree->marksAsked.size(), inView.size()) << "a mark learnt is kept";

    // Read before it was ever shown: the true answer, asked once.
    tree->marksAsked.clear();
    // Far below the view, so reading it is what triggers the question. The second read of 298 is
    // answered from what was learnt, which leaves two entries for three reads.
    EXPECT_TRUE(nodes[297]->HasChildren());
    EXPECT_FALSE(nodes[298]->HasChildren());
    EXPECT_FALSE(nodes[298]->HasChildren());
    EXPECT_EQ(tree->marksAsked, (std::vector<std::string>{"sub297", "sub298"}));

    // Scrolled into view, the last rows show what was learnt, and the others in view are asked.
    tree->marksAsked.clear();
    tree->scrollToBottom();
    QTest::qWait(50);
    EXPECT_FALSE(tree->marksAsked.empty());
    // Its answer was learnt by the read above, so painting it must not ask. Sub299 was never read
    // and is asked by the paint, once.
    EXPECT_EQ(std::count(tree->marksAsked.begin(), tree->marksAsked.end(), "sub297"), 0);
    EXPECT_TRUE(ButtonPainted(nodes[297]));
    EXPECT_FALSE(ButtonPainted(nodes[298]));
    EXPECT_FALSE(ButtonPainted(nodes[299]));
    EXPECT_EQ(std::count(tree->marksAsked.begin(), tree->marksAsked.end(), "sub299"), 1);

    // A click where no button is painted opens nothing.
    tree->asked.clear();
    // The point is computed from the row alone, so it lies where a button would be if there were
    // one.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, ButtonOf(nodes[299]));
    EXPECT_TRUE(tree->asked.empty());
    EXPECT_FALSE(nodes[299]->Expanded());
}

INSTANTIATE_TEST_SUITE_P(Insertions, TreeViewMarkTest, ::testing::Bool(), [](const auto& info) {
    return info.param ? "InOneInsertion" : "OneByOne";
});

// A name wider than the tree is shown whole, with a horizontal scroll bar, and the width stays
// when that row scrolls out of view: it does not come and go as rows do.
TEST_F(TreeViewTest, TheNamesColumnFitsTheWidestRowSeenAndKeepsIt) {
    const QString wide = QString(120, QLatin1Char('W'));
    // The wide name is the fourth child and thus among the first rows painted; 200 children make
    // sure it leaves the view at the bottom. The temporary behind constData() lives until the Add
    // call is over.
    for (int i = 0; i < 200; ++i)
        tree->Add(folder, i == 3 ? wide.toUtf8().constData() : "short");
    folder->Expand(false);
    QTest::qWait(50);
    const int needed = tree->fontMetrics().horizontalAdvance(wide);
    const int shown = tree->columnWidth(0);
    // More than the bare text width, since the column also has the indentation to hold.
    EXPECT_GT(shown, needed);
    EXPECT_TRUE(tree->horizontalScrollBar()->isVisible());

    tree->scrollToBottom();
    QTest::qWait(50);
    // Exactly the same width, although only short names are in view now.
    EXPECT_EQ(tree->columnWidth(0), shown);
    EXPECT_TRUE(tree->horizontalScrollBar()->isVisible());
}

TEST_F(TreeViewTest, OnChangeFiresOncePerChangeOfSelectedNode) {
    struct Step {
        const char* action;
        std::function<void()> run;
        std::vector<std::string> fired;
    };
    TTreeNode* extra = tree->Add(root, "extra");
    // The steps build on each other, so their order matters. Arrow down reaches other because
    // folder is closed, and the deletion of extra is silent because other is selected by then.
    // Clearing the tree leaves the captured pointers dangling, so no step after it may use a node.
    const std::vector<Step> steps = {
        {"select folder", [&] { tree->SetSelected(folder); }, {"folder"}},
        {"select it again", [&] { tree->SetSelected(folder); }, {}},
        {"arrow down", [&] { QTest::keyClick(tree.get(), Qt::Key_Down); }, {"other"}},
        {"click extra",
         [&] { QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, LabelOf(extra)); },
         {"extra"}},
        {"ctrl+click keeps it",
         [&] {
             QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::ControlModifier,
                               LabelOf(extra));
         },
         {}},
        {"clear", [&] { tree->SetSelected(nullptr); }, {"(none)"}},
        {"clear again", [&] { tree->SetSelected(nullptr); }, {}},
        {"select other", [&] { tree->SetSelected(other); }, {"other"}},
        {"delete a node not selected", [&] { extra->Delete(); }, {}},
        {"clear the whole tree", [&] { tree->Items().Clear(); }, {"(none)"}},
        {"clear the empty tree", [&] { tree->Items().Clear(); }, {}},
    };
    for (const Step& step : steps) {
        // Emptied before each step, so that a step answers only for what it fired itself.
        tree->changes.clear();
        step.run();
        EXPECT_EQ(tree->changes, step.fired) << step.action;
    }
}

TEST_F(TreeViewTest, DeletingTheSelectedNodeReportsTheNodeThatTakesOver) {
    tree->SetSelected(other);
    tree->changes.clear();
    other->Delete();
    ASSERT_EQ(tree->changes.size(), 1u);
    ASSERT_NE(tree->Selected(), nullptr) << "a single-selection tree hands the selection on";
    // Which node takes over is left open; the one reported must be the one that is selected
    // afterwards, and it is reported once.
    EXPECT_EQ(tree->changes[0], NameOf(tree->Selected()));
}

TEST_F(TreeViewTest, EveryDeletionPassesThroughNodeDeleted) {
    // Kept outside the tree's scope so that it can still be read when the tree is gone.
    int deleted = 0;
    int created = 0;
    {
        RecordingTree local(&deleted);
        auto add = [&](TTreeNode* parent, const char* text) {
            ++created;
            return local.Add(parent, text);
        };
        TTreeNode* top = add(nullptr, "top");
        TTreeNode* a = add(top, "a");
        add(a, "a1");
        add(a, "a2");
        TTreeNode* b = add(top, "b");
        add(b, "b1");
        add(top, "c");
        local.SetSelected(a);

        // A node is reported before its children, and they are reported too: three deletions for
        // one call.
        a->Delete();
        EXPECT_EQ(local.deleted, (std::vector<std::string>{"a", "a1", "a2"}));
        b->Expand(false);
        b->DeleteChildren();
        EXPECT_EQ(local.deleted.back(), "b1");
        EXPECT_EQ(b->Count(), 0);
        EXPECT_FALSE(b->Expanded()) << "an emptied node closes, so that it is asked again";

        // Takes top, b and c, which are what is left: 3 + 1 + 3 = 7.
        local.Items().Clear();
        EXPECT_EQ(deleted, 7);
        add(nullptr, "again");
        add(local.Items().GetFirstNode(), "below");
        local.changes.clear();
    } // destroyed with two nodes in it
    // Nine of each: the seven above and the two that went with the tree, which are counted only if
    // its destructor passes them through the hook.
    EXPECT_EQ(deleted, created);
}

TEST_F(TreeViewTest, ArrowKeysOpenCloseAndWalk) {
    tree->fill = [&](TTreeNode* node) { tree->Add(node, "inner"); };
    tree->SetSelected(folder);
    // The first press only opens the node and leaves the selection there; the second steps to the
    // first child. Left does the reverse: from the child to its parent, then closing the parent
    // while it stays selected.
    QTest::keyClick(tree.get(), Qt::Key_Right);
    EXPECT_TRUE(folder->Expanded());
    QTest::keyClick(tree.get(), Qt::Key_Right);
    EXPECT_EQ(NameOf(tree->Selected()), "inner");
    QTest::keyClick(tree.get(), Qt::Key_Left);
    EXPECT_EQ(NameOf(tree->Selected()), "folder");
    QTest::keyClick(tree.get(), Qt::Key_Left);
    EXPECT_FALSE(folder->Expanded());
    EXPECT_EQ(NameOf(tree->Selected()), "folder");
}

TEST_F(TreeViewTest, CollapsingAboveTheSelectionMovesItUp) {
    tree->fill = [&](TTreeNode* node) { tree->Add(node, "inner"); };
    folder->Expand(false);
    // The child exists by now, because fill ran within Expand.
    tree->SetSelected(folder->Item(0));
    tree->changes.clear();
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, ButtonOf(folder));
    EXPECT_FALSE(folder->Expanded());
    // A single entry: the selection goes straight to the closed node, with no cleared selection
    // reported in between.
    EXPECT_EQ(tree->changes, std::vector<std::string>{"folder"});
}

TEST_F(TreeViewTest, TypingSelectsTheMatchingNode) {
    tree->Add(root, "gamma");
    tree->SetSelected(root);
    tree->changes.clear();
    // Qt joins keys typed in quick succession into one search. "g" already finds gamma and "ga"
    // still matches it, so the selection changes once.
    QTest::keyClicks(tree.get(), "ga");
    EXPECT_EQ(NameOf(tree->Selected()), "gamma");
    EXPECT_EQ(tree->changes, std::vector<std::string>{"gamma"});
}

TEST_F(TreeViewTest, CustomSortKeepsSelectionAndOpenBranches) {
    TTreeNode* inner = tree->Add(folder, "inner");
    folder->Expand(false);
    // Added last, so the order is folder, other, alpha and the sort has to move rows around the
    // open branch.
    tree->Add(root, "alpha");
    tree->SetSelected(inner);
    tree->changes.clear();

    root->CustomSort([](const TTreeNode* a, const TTreeNode* b) {
        return QString::compare(a->Text(), b->Text());
    });

    ASSERT_EQ(root->Count(), 3);
    EXPECT_EQ(NameOf(root->Item(0)), "alpha");
    EXPECT_EQ(NameOf(root->Item(1)), "folder");
    EXPECT_EQ(NameOf(root->Item(2)), "other");
    EXPECT_TRUE(folder->Expanded());
    // The same node object, not just one of the same name, and no change reported for the move.
    EXPECT_EQ(tree->Selected(), inner);
    EXPECT_TRUE(tree->changes.empty());
}

// Label editing is tested over the tree and the list alike (ItemViewEditTest.cpp).

QIcon Solid(QColor colour) {
    // One colour all over, so a single pixel tells which icon it is.
    QPixmap pixmap(16, 16);
    pixmap.fill(colour);
    return QIcon(pixmap);
}

TEST_F(TreeViewTest, NodesShowTheirImageAndTheSelectedImageWhenSelected) {
    std::vector<int> askedFor;
    tree->SetImages([&](int index) {
        askedFor.push_back(index);
        return Solid(index == 1 ? Qt::red : Qt::blue);
    });
    // Index 1 gives red for the normal state and index 2 blue for the selected one; a single icon
    // carries both.
    other->SetImageIndex(1);
    other->SetSelectedIndex(2);

    const QIcon icon = other->icon(0);
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon.pixmap(16, QIcon::Normal).toImage().pixelColor(8, 8), QColor(Qt::red));
    EXPECT_EQ(icon.pixmap(16, QIcon::Selected).toImage().pixelColor(8, 8), QColor(Qt::blue));
    EXPECT_TRUE(folder->icon(0).isNull()) << "no image index, no icon";
}

// What the row shows follows its indices and the tree's images, also once it is on screen.
TEST_F(TreeViewTest, AShownNodesNewImageIsWhatItsRowPaints) {
    const auto colourOf = [](int index) {
        return index == 1 ? QColor(Qt::red) : index == 3 ? QColor(Qt::green) : QColor(Qt::blue);
    };
    tree->SetImages([&](int index) { return Solid(colourOf(index)); });
    // Grabs the row as the viewport draws it and looks for one pixel of exactly this colour. It
    // therefore sees what is painted, not just what the node has stored.
    const auto paints = [&](QColor colour) {
        const QImage row = tree->viewport()->grab(tree->visualItemRect(other)).toImage();
        for (int y = 0; y < row.height(); ++y)
            for (int x = 0; x < row.width(); ++x)
                if (row.pixelColor(x, y) == colour)
                    return true;
        return false;
    };
    other->SetImageIndex(1);
    EXPECT_TRUE(paints(Qt::red));
    // Created after the first image is set, so it counts only the change from 1 to 3.
    QSignalSpy told(tree->model(), &QAbstractItemModel::dataChanged);
    other->SetImageIndex(3);
    EXPECT_EQ(told.count(), 1) << "the view is not told to paint the row again";
    EXPECT_TRUE(paints(Qt::green));
    EXPECT_FALSE(paints(Qt::red)) << "the old icon is still shown";
    // The index is still 3, but the new function gives magenta for any index, so an icon kept from
    // the old one would show as green.
    tree->SetImages([](int) { return Solid(Qt::magenta); });
    EXPECT_TRUE(paints(Qt::magenta)) << "new images, old icons";
    other->SetImageIndex(-1);
    EXPECT_FALSE(paints(Qt::magenta)) << "no image index, no icon";
}

TEST_F(TreeViewTest, ComponentRemovedWhenANotifiedObjectGoes) {
    auto watched = std::make_unique<QObject>();
    // Taken while the object lives; after the reset it serves only as a value to compare.
    QObject* address = watched.get();
    tree->FreeNotification(address);
    watched.reset();
    EXPECT_EQ(tree->removed, std::vector<QObject*>{address});

    auto forgotten = std::make_unique<QObject>();
    tree->FreeNotification(forgotten.get());
    // With the notification withdrawn, the object's end goes unreported and the list keeps its one
    // entry.
    tree->RemoveFreeNotification(forgotten.get());
    forgotten.reset();
    EXPECT_EQ(tree->removed.size(), 1u);
}

} // namespace
