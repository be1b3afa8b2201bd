// SPDX-License-Identifier: GPL-3.0-or-later
// The file list and the folder tree follow what other programs do in the folders they show:
// entries made, renamed and removed by another process show within a second, what the user had
// selected, scrolled to and opened stays, a burst of changes costs one refill, and a folder that
// goes away shows its parent.

#include <string>
#include <vector>

#include <QProcess>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include "FileViewFixture.h"
#include "TreeNodes.h"

namespace {

using fvtest::FileViewTest;
using gui::TListItem;
using gui::TTreeNode;
using tree_nodes::ChildNamed;
using tree_nodes::NameOf;

constexpr int WithinASecond = 1000;

// A file list that counts its refills.
class CountingList : public shlview::TFileView {
public:
    int refills = 0;

protected:
    void RefreshFolder() override {
        ++refills;
        shlview::TFileView::RefreshFolder();
    }
};

class LiveFolderTest : public FileViewTest {
protected:
    // Runs a shell command in the disc's folder, as another program would.
    void Elsewhere(const std::string& command) {
        QProcess sh;
        sh.setWorkingDirectory(QString::fromStdString(disc.base()));
        sh.start("sh", {"-c", QString::fromStdString(command)});
        ASSERT_TRUE(sh.waitForFinished(10000)) << command;
        ASSERT_EQ(sh.exitCode(), 0) << command;
    }
    std::string SelectedCaption() const {
        const TListItem* item = list->Selected();
        return item ? item->Caption().toStdString() : "(none)";
    }
};

TEST_F(LiveFolderTest, FilesMadeRenamedAndRemovedElsewhereShowWithinASecondAndTheSelectionStays) {
    disc.file("live/keep.txt", "k");
    disc.file("live/old.txt", "o");
    disc.sparseFile("live/big.bin", 5000000);
    ShowWindows();
    ShowFolder("live");
    ASSERT_TRUE(list->Watching());
    ClickHeader(1); // by size, the largest first
    list->SetSelected(Item("keep.txt"));

    Elsewhere("printf 'twelve bytes' > live/new.txt");
    EXPECT_TRUE(QTest::qWaitFor([&] { return Item("new.txt") != nullptr; }, WithinASecond));
    EXPECT_EQ(Item("new.txt")->SubItem(0), "   1KB") << "as written, not as first made";
    EXPECT_EQ(SelectedCaption(), "keep.txt");
    EXPECT_EQ(Captions().front(), "big.bin") << "the order chosen stays";
    EXPECT_EQ(list->SortIndicatorColumn(), 1);
    EXPECT_FALSE(list->SortIndicatorAscending());

    Elsewhere("mv live/old.txt live/renamed.txt");
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return Item("renamed.txt") && !Item("old.txt"); }, WithinASecond));
    EXPECT_EQ(SelectedCaption(), "keep.txt");

    Elsewhere("rm live/new.txt");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Item("new.txt"); }, WithinASecond));
    EXPECT_EQ(SelectedCaption(), "keep.txt");
    EXPECT_EQ(Captions().size(), 3u);

    // The selected item itself removed: nothing is selected, and nothing else is.
    Elsewhere("rm live/keep.txt");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !Item("keep.txt"); }, WithinASecond));
    EXPECT_EQ(list->Selected(), nullptr);
}

// Hundreds of files arriving at once are one refill, and the row at the top stays there.
TEST_F(LiveFolderTest, ABurstOfChangesIsOneRefillAndTheScrollPositionStays) {
    for (int i = 0; i < 80; ++i)
        disc.file("many/f" + std::to_string(100 + i), "x");
    list.reset();
    auto counting = std::make_unique<CountingList>();
    counting->resize(500, 400);
    counting->Loaded();
    CountingList* shown = counting.get();
    list = std::move(counting);
    ShowWindows();
    ShowFolder("many");
    TListItem* middle = Item("f140");
    ASSERT_NE(middle, nullptr);
    list->scrollToItem(middle, QAbstractItemView::PositionAtTop);
    ASSERT_GT(list->verticalScrollBar()->value(), 0);
    const std::string topBefore = list->ItemAt(QPoint(0, 0))->Caption().toStdString();

    // Files sort before the ones there ("a..." < "f..."): the rows below the top grow.
    // Made apart, then moved in at once, as a copy that finishes in a moment does.
    Elsewhere("mkdir arriving && for i in $(seq 1 600); do echo x > arriving/a$i; done && "
              "mv arriving/* many/");
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->Items().Count() == 680; }, 5000));
    QTest::qWait(shell::FolderWatch::QuietMs * 2);
    EXPECT_EQ(shown->refills, 1);
    ASSERT_NE(list->ItemAt(QPoint(0, 0)), nullptr);
    EXPECT_EQ(list->ItemAt(QPoint(0, 0))->Caption().toStdString(), topBefore);
}

TEST_F(LiveFolderTest, TheShownFolderRemovedShowsItsParent) {
    for (const char* parent : {"linked", "alone"}) {
        disc.file(parent + std::string("/inner/file.txt"));
        disc.file(parent + std::string("/beside.txt"));
    }
    for (const bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "with a tree" : "alone");
        const std::string parent = linked ? "linked" : "alone";
        if (linked)
            Link();
        ShowFolder(parent + "/inner");
        ASSERT_NE(Item("file.txt"), nullptr);
        Elsewhere("rm -r " + parent + "/inner");
        EXPECT_TRUE(QTest::qWaitFor([&] { return Item("beside.txt") != nullptr; }, WithinASecond));
        EXPECT_EQ(Item("file.txt"), nullptr);
        EXPECT_EQ(Captions(), (std::vector<std::string>{"beside.txt"}));
        if (linked) {
            EXPECT_EQ(TreeSelection(), parent);
        }
        EXPECT_TRUE(list->Watching()) << "the parent is watched now";
        tree->SetFileView(nullptr);
        list->SetFolderView(nullptr);
    }
}

TEST_F(LiveFolderTest, TheTreeFollowsFoldersMadeRenamedAndRemovedElsewhereAndKeepsOpenBranches) {
    disc.folder("t/a/b/c");
    disc.folder("t/x");
    ShowWindows();
    tree->SelectPath(disc.path("t/a/b"));
    TTreeNode* b = tree->Selected();
    ASSERT_EQ(NameOf(b), "b");
    b->Expand(false);
    TTreeNode* a = b->Parent();
    TTreeNode* t = a->Parent();
    ASSERT_TRUE(tree->Watching(t));

    Elsewhere("mkdir t/new && touch t/not-a-folder");
    EXPECT_TRUE(QTest::qWaitFor([&] { return ChildNamed(t, "new") != nullptr; }, WithinASecond));
    EXPECT_EQ(tree_nodes::ChildNames(t), (std::vector<std::string>{"a", "new", "x"}));
    Elsewhere("mv t/x t/y && rmdir t/new");
    EXPECT_TRUE(QTest::qWaitFor([&] { return ChildNamed(t, "y") && !ChildNamed(t, "new"); },
                                WithinASecond));
    EXPECT_EQ(tree_nodes::ChildNames(t), (std::vector<std::string>{"a", "y"}));
    // The same nodes, open as they were, the selection where it was.
    EXPECT_EQ(t->Item(0), a);
    EXPECT_EQ(a->Item(0), b);
    EXPECT_TRUE(a->Expanded());
    EXPECT_TRUE(b->Expanded());
    EXPECT_EQ(tree->Selected(), b);

    // The selected folder removed: the selection moves to the folder that held it.
    Elsewhere("rm -r t/a");
    EXPECT_TRUE(QTest::qWaitFor([&] { return ChildNamed(t, "a") == nullptr; }, WithinASecond));
    EXPECT_EQ(tree->Selected(), t);
}

// A folder renamed by another program is the same folder under its new name: its node stays,
// open with what is below it, the selection stays in it, and the list shows it again.
TEST_F(LiveFolderTest, AFolderRenamedElsewhereKeepsItsNodeItsOpenBranchesAndTheSelection) {
    disc.file("ren/a/b/c/file.txt");
    Link();
    ShowWindows();
    ShowFolder("ren/a/b");
    TTreeNode* b = tree->Selected();
    ASSERT_EQ(NameOf(b), "b");
    b->Expand(false);
    TTreeNode* c = ChildNamed(b, "c");
    ASSERT_NE(c, nullptr);
    TTreeNode* a = b->Parent();
    TTreeNode* ren = a->Parent();
    ASSERT_EQ(Captions(), std::vector<std::string>{"c"});

    const struct {
        const char* command;
        const char* aName;
        const char* bName;
    } steps[] = {{"mv ren/a ren/a2", "a2", "b"}, {"mv ren/a2/b ren/a2/b2", "a2", "b2"}};
    for (const auto& step : steps) {
        SCOPED_TRACE(step.command);
        Elsewhere(step.command);
        // The same nodes under the new names (compared, not looked into: a replaced node is gone).
        const auto sameNodes = [&] {
            TTreeNode* shownA = ChildNamed(ren, step.aName);
            return shownA == a && ChildNamed(shownA, step.bName) == b;
        };
        EXPECT_TRUE(QTest::qWaitFor(sameNodes, WithinASecond));
        ASSERT_TRUE(sameNodes()) << "a renamed node was replaced";
        ASSERT_EQ(b->Parent(), a);
        ASSERT_EQ(ChildNamed(b, "c"), c);
        EXPECT_TRUE(a->Expanded());
        EXPECT_TRUE(b->Expanded());
        EXPECT_EQ(tree->Selected(), b);
        QTest::qWait(shell::FolderWatch::QuietMs * 3); // the list's own report comes too
        EXPECT_EQ(tree->Selected(), b);
        EXPECT_EQ(Captions(), std::vector<std::string>{"c"});
    }
    EXPECT_EQ(NameOf(b), "b2");
    EXPECT_EQ(tree->GetSelectedPath(), disc.path("ren/a2/b2"));
    // The kept records lead where the folders now are.
    tree->SetSelected(c);
    EXPECT_EQ(tree->GetSelectedPath(), disc.path("ren/a2/b2/c"));
    EXPECT_EQ(Captions(), std::vector<std::string>{"file.txt"});
}

} // namespace
