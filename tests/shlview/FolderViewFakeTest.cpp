// SPDX-License-Identifier: GPL-3.0-or-later
// TFolderView over a fake namespace put in the desktop's place: what the tree asks the shell,
// what it shows of the answers, and that it gives back every id list and folder reference.

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "FakeShell.h"
#include "TreeNodes.h"
#include "fixtures/LeakCheck.h"
#include "gui/Screen.h"
#include "shlview/TFileView.h"
#include "shlview/TFolderView.h"

namespace {

using gui::TTreeNode;
using shlview::TFolderItemData;
using shlview::TFolderView;
using tree_nodes::ChildNamed;
using tree_nodes::ChildNames;
using tree_nodes::NameOf;

// A file list that records what the tree shows it.
class RecordingFileView : public shlview::TFileView {
public:
    // The vector is borrowed, not copied: its size is read at every ShowFolder call, so it must
    // outlive this list.
    explicit RecordingFileView(const std::vector<std::string>* changes) : changes_(changes) {}
    void ShowFolder(TFolderItemData* folder) override {
        shown.push_back(folder);
        // Entry i belongs to shown[i]. It holds how many changes had been reported by then, so a 1
        // after a single selection means OnChange had already run.
        changesWhenShown.push_back(changes_->size());
    }
    std::vector<TFolderItemData*> shown;
    std::vector<std::size_t> changesWhenShown;

private:
    const std::vector<std::string>* changes_;
};

// The fixture fills the fake folders and makes an empty tree. A test then adjusts the fakes or
// attaches a file list, and calls Load or tree->Loaded() itself, because what the tree lists is
// read from the fakes at that moment.
class FakeNamespaceTest : public kvx::fixtures::LeakCheckedTest {
protected:
    void SetUp() override {
        // desktop: zeta (unreadable), alpha {one, two}, no-sheet (never shown), mid (reports
        // sub-folders, lists none). The desktop's own order (mid, zeta, alpha) is neither the
        // listing's nor the names', so that only sorting by the shell's comparison gives it.
        constexpr shell::ULONG folderWithSubfolders =
            shell::SFGAO_FOLDER | shell::SFGAO_HASPROPSHEET | shell::SFGAO_HASSUBFOLDER;
        desktop.children = {{"zeta", folderWithSubfolders, &zeta, 2},
                            {"alpha", folderWithSubfolders, &alpha, 3},
                            {"no-sheet", shell::SFGAO_FOLDER | shell::SFGAO_HASSUBFOLDER, &alpha},
                            {"mid", folderWithSubfolders, &mid, 1}};
        // Listed as two, one, while the tests expect one, two, so a tree that kept the listing's
        // order would fail. Neither entry has SFGAO_HASSUBFOLDER, so neither gets a mark unless a
        // test adds the bit.
        alpha.children = {{"two", shell::SFGAO_FOLDER | shell::SFGAO_HASPROPSHEET, &two},
                          {"one", shell::SFGAO_FOLDER | shell::SFGAO_HASPROPSHEET, &one}};
        // The desktop still reports sub-folders for zeta, so its node carries a mark until
        // something opens it and the listing fails.
        zeta.listingFails = true;
        // Each display name maps to the chain of item names below the desktop. "ghost" and "inner"
        // are in no folder's children, so their paths parse but lead to no node.
        desktop.parses = {{u"fake:/alpha/two", {"alpha", "two"}},
                          {u"fake:/alpha/ghost", {"alpha", "ghost"}},
                          {u"fake:/zeta/inner", {"zeta", "inner"}}};

        // The base class starts before the tree exists, so that the id lists the tree allocates
        // count in the leak check.
        LeakCheckedTest::SetUp();
        // The global then points at a member of this fixture, so TearDown has to put the old
        // pointer back before the fixture goes.
        savedDesktop = std::exchange(shlview::DesktopFolder, &desktop);
        tree = std::make_unique<TFolderView>();
        tree->resize(300, 400);
        // Clearing the selection also reports, with a null node, which NameOf turns into "(none)"
        // in the expected lists.
        tree->OnChange = [this](QObject*, TTreeNode* node) { changes.push_back(NameOf(node)); };
    }

    void TearDown() override {
        // Order matters here: the views go first, since their nodes hold folder references until
        // then, and only afterwards are the counts read. A test that has already reset either
        // pointer does no harm, as resetting an empty unique_ptr does nothing.
        fileView.reset();
        tree.reset();
        shlview::DesktopFolder = savedDesktop;
        // The no-sheet entry has no folder of its own: it points at alpha, so these six are all
        // there is to check.
        for (const fake::Folder* folder : {&desktop, &alpha, &zeta, &mid, &one, &two})
            EXPECT_EQ(folder->OutstandingReferences(), 0) << folder->parsingName;
        // Comes last, so that the tree has already returned its id lists when the allocator is
        // compared with the start.
        LeakCheckedTest::TearDown();
    }

    // Kept apart from SetUp so that a test can change attributes, children or listing hooks first.
    // It also empties the recorded changes, so tests count from the loaded tree on.
    void Load() {
        tree->Loaded();
        root = tree->Items().GetFirstNode();
        ASSERT_NE(root, nullptr);
        changes.clear();
    }
    // Looks among the root's direct children only, and needs Load to have set root.
    TTreeNode* Node(const std::string& name) const { return ChildNamed(root, name); }
    // The in-place editor is a child of the viewport. Null means that no edit is open, which the
    // rename tests use both to see that none started and to wait for one to end.
    QLineEdit* Editor() const { return tree->viewport()->findChild<QLineEdit*>(); }

    // The string is the folder's parsing name, which the tree shows for the root and returns from
    // GetSelectedPath. The folders are declared before tree, so they are destroyed after it and
    // outlive the references its nodes hold.
    fake::Folder desktop{"fake:"};
    fake::Folder alpha{"fake:/alpha"};
    fake::Folder zeta{"fake:/zeta"};
    fake::Folder mid{"fake:/mid"};
    fake::Folder one{"fake:/alpha/one"};
    fake::Folder two{"fake:/alpha/two"};
    shell::IShellFolder* savedDesktop = nullptr;
    std::unique_ptr<TFolderView> tree;
    std::unique_ptr<RecordingFileView> fileView;
    // Owned by the tree: null until Load, and not to be used after tree.reset().
    TTreeNode* root = nullptr;
    std::vector<std::string> changes;
};

TEST_F(FakeNamespaceTest, LoadedShowsTheRootAndItsFirstLevelInTheShellsOrderWithoutSheetlessItems) {
    Load();
    EXPECT_EQ(tree->Items().TopLevelCount(), 1);
    EXPECT_EQ(NameOf(root), "fake:") << "the root shows the desktop's parsing name";
    EXPECT_TRUE(root->Expanded());
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"mid", "zeta", "alpha"}));
    EXPECT_EQ(desktop.listings, 1);
    EXPECT_EQ(desktop.lastListingFlags, 0xA0u);
    // Four queries for four listed items, no-sheet included: it is left out because of the answer,
    // not skipped beforehand.
    EXPECT_EQ(desktop.attributesAsked, std::vector<shell::ULONG>(4, 0x80000040u));
    EXPECT_FALSE(tree->rootIsDecorated());
    // A mark does not need children: HasChildren() is true from the reported attributes while
    // Count() stays 0 until the node is opened.
    for (const char* name : {"alpha", "mid", "zeta"}) {
        EXPECT_TRUE(Node(name)->HasChildren()) << name;
        EXPECT_EQ(Node(name)->Count(), 0) << name << " listed before it was opened";
    }
    EXPECT_EQ(alpha.listings, 0);
    EXPECT_EQ(tree->Selected(), nullptr);
    EXPECT_TRUE(changes.empty());
}

// The listing's "has sub-folders" is an offer: the folder is asked again, for that bit alone and
// once, when the mark is first read; a "no" from the listing stands without asking again.
TEST_F(FakeNamespaceTest, ASubFolderOfferIsConfirmedOnceWhenTheMarkIsFirstRead) {
    // Set before Load, so that the listing of alpha offers a sub-folder for "one" and none for
    // "two".
    alpha.Find("one")->attributes |= shell::SFGAO_HASSUBFOLDER;
    Load();
    TTreeNode* alphaNode = Node("alpha");
    alphaNode->Expand(false);
    // One query for each of the two children while listing; the reads below are measured against
    // these two entries.
    ASSERT_EQ(alpha.attributesAsked, std::vector<shell::ULONG>(2, 0x80000040u));

    alpha.Find("one")->attributes &= ~shell::SFGAO_HASSUBFOLDER; // gone since the listing
    alpha.Find("two")->attributes |= shell::SFGAO_HASSUBFOLDER;  // never offered
    EXPECT_FALSE(ChildNamed(alphaNode, "one")->HasChildren());
    EXPECT_FALSE(ChildNamed(alphaNode, "one")->HasChildren());
    EXPECT_FALSE(ChildNamed(alphaNode, "two")->HasChildren());
    // Three reads add one entry. The first read of "one" asks, the second reuses the answer, and
    // "two" is answered from the listing even though its attributes have changed since.
    EXPECT_EQ(alpha.attributesAsked,
              (std::vector<shell::ULONG>{0x80000040u, 0x80000040u, 0x80000000u}));
}

TEST_F(FakeNamespaceTest, ListsAFolderOnItsFirstExpansionOnly) {
    Load();
    TTreeNode* alphaNode = Node("alpha");
    alphaNode->Expand(false);
    EXPECT_EQ(alpha.listings, 1);
    EXPECT_EQ(ChildNames(alphaNode), (std::vector<std::string>{"one", "two"}));
    EXPECT_FALSE(alphaNode->Item(0)->HasChildren()) << "no sub-folders reported";

    // Collapsing keeps the child nodes, which is why the second expansion finds them and does not
    // list.
    alphaNode->Collapse(false);
    alphaNode->Expand(false);
    EXPECT_TRUE(alphaNode->Expanded());
    EXPECT_EQ(alpha.listings, 1) << "listed again although it has children";
}

// Children the folder cannot tell apart (its comparison fails, which counts as the same place)
// keep the order they were listed in among themselves; the others go by the folder's order.
TEST_F(FakeNamespaceTest, ChildrenTheFolderCannotOrderKeepTheListingsOrder) {
    constexpr shell::ULONG shown = shell::SFGAO_FOLDER | shell::SFGAO_HASPROPSHEET;
    // The last number is the rank the folder compares by: c 2, b 1, e 0, a 2, d 1. This replaces
    // the children from SetUp, so it has to come before Load.
    alpha.children = {{"c", shown, &one, 2},
                      {"b", shown, &one, 1},
                      {"e", shown, &one, 0},
                      {"a", shown, &one, 2},
                      {"d", shown, &one, 1}};
    alpha.tiesFail = true;
    Load();
    TTreeNode* alphaNode = Node("alpha");
    alphaNode->Expand(false);
    // Rank 0 gives e, rank 1 gives b then d, rank 2 gives c then a, each pair as listed. Breaking
    // ties by name would put a before c, so the sort has to be stable.
    EXPECT_EQ(ChildNames(alphaNode), (std::vector<std::string>{"e", "b", "d", "c", "a"}));
}

TEST_F(FakeNamespaceTest, AFolderThatListsNothingKeepsItsMarkAndIsListedAgain) {
    Load();
    TTreeNode* midNode = Node("mid");
    midNode->Expand(false);
    // The first expansion produced no child nodes, so nothing tells the tree that mid was already
    // listed and it asks again. Compare alpha, whose children stop a second listing.
    midNode->Expand(false);
    EXPECT_EQ(mid.listings, 2);
    EXPECT_TRUE(midNode->HasChildren());
    EXPECT_FALSE(midNode->Expanded());
}

TEST_F(FakeNamespaceTest, AnUnreadableFolderLosesItsMarkAndTheSelectionMovesToItsParent) {
    Load();
    tree->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tree.get()));
    TTreeNode* zetaNode = Node("zeta");
    tree->SetSelected(zetaNode);
    // Drops the event for selecting zeta, leaving only what the failed opening causes.
    changes.clear();

    // The Right key opens a collapsed node that has a mark, so the failure is reached the way a
    // user would reach it.
    QTest::keyClick(tree.get(), Qt::Key_Right);

    EXPECT_EQ(zeta.listings, 1);
    EXPECT_FALSE(zetaNode->HasChildren());
    EXPECT_FALSE(zetaNode->Expanded());
    EXPECT_EQ(tree->Selected(), root);
    EXPECT_EQ(changes, std::vector<std::string>{"fake:"});
}

TEST_F(FakeNamespaceTest, SelectPathOpensSelectsAndReportsOnlyChanges) {
    Load();
    struct Case {
        const char* path;
        std::string selected; // after the call
        std::vector<std::string> fired;
    };
    // The cases run on one tree and each starts from the selection the one before left, so their
    // order is part of the test. In the last, opening zeta fails and moves the selection from
    // "two" to the root, which fires "fake:"; then "inner" cannot be found and the selection is
    // cleared, which fires "(none)".
    const std::vector<Case> cases = {
        {"fake:/alpha/two", "two", {"two"}},
        {"fake:/alpha/two", "two", {}},              // already selected
        {"not a path the desktop knows", "two", {}}, // unparsable: nothing changes
        {"", "two", {}},
        {"fake:/alpha/ghost", "(none)", {"(none)"}}, // parses, but alpha does not list it
        {"fake:/alpha/ghost", "(none)", {}},         // nothing selected to clear
        {"fake:/alpha/two", "two", {"two"}},
        {"fake:/zeta/inner", "(none)", {"fake:", "(none)"}}, // zeta is unreadable on the way
    };
    for (const Case& c : cases) {
        changes.clear();
        tree->SelectPath(c.path);
        EXPECT_EQ(NameOf(tree->Selected()), c.selected) << c.path;
        EXPECT_EQ(changes, c.fired) << c.path;
    }
    EXPECT_TRUE(Node("alpha")->Expanded());
    // Five of the paths lead through alpha, yet it is listed once: looking for the missing "ghost"
    // does not list it again either.
    EXPECT_EQ(alpha.listings, 1);
    EXPECT_EQ(tree->GetSelectedPath(), "");
}

TEST_F(FakeNamespaceTest, EveryListingRunsUnderTheHourglassWithRedrawingHeldBack) {
    std::vector<std::string> seen;
    auto watch = [&](const char* folder) {
        // The folder name is captured by value because the parameter is gone once watch returns,
        // while seen and the tree are read when the listing runs.
        return [&, folder] {
            seen.push_back(
                std::string(folder) +
                (gui::Screen::GetCursor() == gui::crHourGlass ? " hourglass" : " arrow") +
                (tree->updatesEnabled() ? " drawing" : " held"));
        };
    };
    // The hooks are set before Load, since the desktop is listed there.
    desktop.onListing = watch("desktop");
    alpha.onListing = watch("alpha");
    Load();
    tree->SelectPath("fake:/alpha/two"); // a listing inside the path's own bracket
    EXPECT_EQ(seen, (std::vector<std::string>{"desktop hourglass held", "alpha hourglass held"}));
    mid.onListing = watch("mid");
    Node("mid")->Expand(false); // a listing on its own
    EXPECT_EQ(seen.back(), "mid hourglass held");
    EXPECT_EQ(gui::Screen::GetCursor(), gui::crDefault);
    EXPECT_TRUE(tree->updatesEnabled());
    // The brackets nest, so the count must be back at zero: one left open would keep redrawing
    // held back, one closed too often would end an outer bracket early.
    EXPECT_EQ(tree->Items().UpdateCount(), 0);
}

TEST_F(FakeNamespaceTest, GetSelectedPathOfAVirtualFolderIsItsParsingName) {
    Load();
    EXPECT_EQ(tree->GetSelectedPath(), "") << "nothing selected";
    tree->SelectPath("fake:/alpha/two");
    EXPECT_EQ(tree->GetSelectedPath(), "fake:/alpha/two");
    tree->SetSelected(Node("mid"));
    EXPECT_EQ(tree->GetSelectedPath(), "fake:/mid");
}

TEST_F(FakeNamespaceTest, ATreeWithoutRootChangesNothing) {
    // Without the desktop's own name no root node is made. Load is not used here because it
    // asserts that there is a root.
    desktop.ownNameFails = true;
    tree->Loaded();
    EXPECT_EQ(tree->Items().TopLevelCount(), 0);
    tree->SelectPath("fake:/alpha/two");
    tree->SelectChild(nullptr);
    EXPECT_EQ(tree->Selected(), nullptr);
    EXPECT_EQ(tree->GetSelectedPath(), "");
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(desktop.listings, 0);
}

TEST_F(FakeNamespaceTest, RenameInPlaceGoesThroughTheShellAndShowsWhatItReports) {
    Load();
    tree->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tree.get()));
    tree->activateWindow();
    tree->setFocus();
    // Makes the name the shell reports differ from the one typed, so that a node showing its own
    // editor text would fail.
    desktop.renamedSuffix = " (2)";
    TTreeNode* alphaNode = Node("alpha");
    alphaNode->Expand(false);
    tree->SetSelected(alphaNode);

    QTest::keyClick(tree.get(), Qt::Key_F2);
    QLineEdit* editor = Editor();
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    QTest::keyClicks(editor, "beta");
    QTest::keyClick(editor, Qt::Key_Return);
    // Runs the event loop until the edit has reached the shell, rather than relying on the key
    // press to finish it at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !desktop.renamesAsked.empty(); }));

    EXPECT_EQ(desktop.renamesAsked, std::vector<std::u16string>{u"beta"});
    EXPECT_EQ(desktop.renameFlags, std::vector<shell::DWORD>{0x20});
    EXPECT_EQ(NameOf(alphaNode), "beta (2)");
    // The order was mid, zeta, alpha, so alpha stood at 2 and is not sorted anew under its new
    // name.
    EXPECT_EQ(alphaNode->Index(), 2) << "the node keeps its place";
    const TFolderItemData* data = TFolderView::ItemData(alphaNode);
    EXPECT_EQ(fake::NameIn(data->RelativeId.get()), "beta (2)");
    EXPECT_EQ(fake::NameIn(data->AbsoluteIds.get()), "beta (2)");
    EXPECT_EQ(alpha.listings, 1) << "the children are kept, not listed again";
    EXPECT_TRUE(alphaNode->Expanded());
    EXPECT_EQ(ChildNames(alphaNode), (std::vector<std::string>{"one", "two"}));
    // Their absolute ids run through the new name, and their folder is the renamed one's.
    for (int i = 0; i < alphaNode->Count(); ++i) {
        const TFolderItemData* child = TFolderView::ItemData(alphaNode->Item(i));
        // NameIn reads the first id of a list. A child's absolute list starts with its parent's
        // id, so the parent's new name is expected here, not "one" or "two".
        EXPECT_EQ(fake::NameIn(child->AbsoluteIds.get()), "beta (2)") << i;
        EXPECT_EQ(child->ParentFolder.get(), &alpha) << i;
    }
}

TEST_F(FakeNamespaceTest, ARefusedOrCancelledRenameKeepsTheOldName) {
    Load();
    tree->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tree.get()));
    tree->activateWindow();
    tree->setFocus();
    desktop.refuseRenames = true;
    TTreeNode* midNode = Node("mid");
    tree->SetSelected(midNode);

    struct Case {
        const char* typed;
        Qt::Key ending;
        // Counted over both rounds: Return asks once and is refused, Escape adds nothing, so the
        // total stays 1.
        std::size_t renamesAsked;
    };
    for (const Case& c : {Case{"taken", Qt::Key_Return, 1}, Case{"dropped", Qt::Key_Escape, 1}}) {
        QTest::keyClick(tree.get(), Qt::Key_F2);
        QLineEdit* editor = Editor();
        ASSERT_NE(editor, nullptr) << c.typed;
        editor->selectAll();
        QTest::keyClicks(editor, c.typed);
        QTest::keyClick(editor, c.ending);
        // The old editor must be gone before the next F2, or Editor() could return it instead of
        // the new one.
        EXPECT_TRUE(QTest::qWaitFor([&] { return Editor() == nullptr; })) << c.typed;
        EXPECT_EQ(NameOf(midNode), "mid") << c.typed;
        EXPECT_EQ(desktop.renamesAsked.size(), c.renamesAsked) << c.typed;
        EXPECT_EQ(fake::NameIn(TFolderView::ItemData(midNode)->RelativeId.get()), "mid");
    }
}

TEST_F(FakeNamespaceTest, ConfirmingTheUnchangedNameAsksNoRenameAndKeepsTheBranchOpen) {
    // Gives "two" a mark, so that there is an open branch inside alpha that a needless new listing
    // would close.
    alpha.Find("two")->attributes |= shell::SFGAO_HASSUBFOLDER;
    two.children = {{"deep"}};
    Load();
    tree->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tree.get()));
    tree->activateWindow();
    tree->setFocus();
    // Also opens alpha on the way, which is the branch the rename must leave open.
    tree->SelectPath("fake:/alpha/two");
    TTreeNode* twoNode = tree->Selected();
    twoNode->Expand(false);
    ASSERT_TRUE(twoNode->Expanded());
    TTreeNode* alphaNode = Node("alpha");
    tree->SetSelected(alphaNode);

    for (const char* typed : {"", "alpha"}) { // Enter straight away; the same name typed again
        QTest::keyClick(tree.get(), Qt::Key_F2);
        QLineEdit* editor = Editor();
        ASSERT_NE(editor, nullptr) << typed;
        // In the first round the editor is left exactly as it opened, so Return confirms the name
        // it started with.
        if (*typed) {
            editor->selectAll();
            QTest::keyClicks(editor, typed);
        }
        QTest::keyClick(editor, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Editor() == nullptr; })) << typed;

        EXPECT_TRUE(desktop.renamesAsked.empty()) << typed;
        EXPECT_EQ(NameOf(alphaNode), "alpha") << typed;
        EXPECT_EQ(alpha.listings, 1) << typed << ": the children were listed again";
        EXPECT_EQ(two.listings, 1) << typed;
        EXPECT_TRUE(alphaNode->Expanded()) << typed;
        twoNode = ChildNamed(alphaNode, "two"); // taken afresh: a new listing would replace it
        ASSERT_NE(twoNode, nullptr) << typed;
        EXPECT_TRUE(twoNode->Expanded()) << typed << ": the open sub-folder was closed";
        EXPECT_EQ(ChildNames(twoNode), std::vector<std::string>{"deep"}) << typed;
    }
}

TEST_F(FakeNamespaceTest, TheRootIsNotRenamed) {
    Load();
    tree->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tree.get()));
    tree->SetSelected(root);
    QTest::keyClick(tree.get(), Qt::Key_F2);
    EXPECT_EQ(Editor(), nullptr);
    // Asks the node directly as well, so that the refusal does not depend on the key handling
    // alone.
    EXPECT_FALSE(root->EditText());
}

TEST_F(FakeNamespaceTest, AReadOnlyTreeRenamesNothing) {
    Load();
    tree->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(tree.get()));
    tree->SetReadOnly(true);
    // The same node opens an editor in the refused-rename test, so here it is the read-only
    // setting that prevents it.
    tree->SetSelected(Node("mid"));
    QTest::keyClick(tree.get(), Qt::Key_F2);
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_TRUE(desktop.renamesAsked.empty());
}

TEST_F(FakeNamespaceTest, SelectChildAndRenameChildNodeWorkBelowTheSelectedFolder) {
    Load();
    TTreeNode* alphaNode = Node("alpha");
    tree->SetSelected(alphaNode);
    changes.clear();

    // This local hides the fixture's folder of the same name for the rest of the test. It is an id
    // relative to alpha, the selected folder, and alpha has not been opened yet, so SelectChild
    // has to list it to find the node.
    const shlview::IdList two(fake::MakeIds({"two"}));
    tree->SelectChild(two.get());
    EXPECT_EQ(NameOf(tree->Selected()), "two");
    EXPECT_EQ(changes, std::vector<std::string>{"two"});

    // The file list renamed "one" to "uno" through the shell; the tree catches up.
    tree->SetSelected(alphaNode);
    alpha.Find("one")->name = "uno";
    const shlview::IdList oldId(fake::MakeIds({"one"}));
    const shlview::IdList newId(fake::MakeIds({"uno"}));
    const shlview::IdList newAbsolute(fake::MakeIds({"alpha", "uno"}));
    // The child is looked up by its old id below the selected folder, which is why alpha is
    // selected again first. The new absolute list runs from the desktop: alpha, then uno.
    tree->RenameChildNode(oldId.get(), newId.get(), newAbsolute.get());
    // "one" stood first and keeps its place; sorted by name, "uno" would come after "two".
    TTreeNode* renamed = alphaNode->Item(0);
    EXPECT_EQ(NameOf(renamed), "uno");
    const TFolderItemData* data = TFolderView::ItemData(renamed);
    EXPECT_EQ(fake::NameIn(data->RelativeId.get()), "uno");
    EXPECT_EQ(shlview::IdListSize(data->AbsoluteIds.get()), shlview::IdListSize(newAbsolute.get()));
    // Steps over alpha's id to reach the child's own. Together with the equal sizes this shows
    // that the whole chain was replaced, not just the last name.
    EXPECT_EQ(fake::NameIn(shlview::NextItemId(data->AbsoluteIds.get())), "uno");

    changes.clear();
    const shlview::IdList unknown(fake::MakeIds({"nowhere"}));
    tree->SelectChild(unknown.get());
    EXPECT_EQ(tree->Selected(), nullptr);
    EXPECT_EQ(changes, std::vector<std::string>{"(none)"});
}

TEST_F(FakeNamespaceTest, AnAttachedFileListIsShownEachNewFolderAfterOnChange) {
    fileView = std::make_unique<RecordingFileView>(&changes);
    tree->SetFileView(fileView.get());
    EXPECT_EQ(fileView->FolderView(), tree.get());
    Load();

    tree->SetSelected(Node("alpha"));
    tree->SetSelected(Node("alpha"));
    tree->SetSelected(nullptr);
    // Of the three calls, the first shows alpha, the second changes nothing, and the third reports
    // a change but has no folder to show.
    ASSERT_EQ(fileView->shown.size(), 1u) << "once per change, and none for no selection";
    EXPECT_EQ(fileView->shown[0], TFolderView::ItemData(Node("alpha")));
    EXPECT_EQ(fileView->changesWhenShown[0], 1u) << "OnChange comes first";

    // The list is destroyed while attached. The tree must drop its pointer, or the next selection
    // would call into a deleted object.
    fileView.reset();
    EXPECT_EQ(tree->FileView(), nullptr);
    tree->SetSelected(Node("mid"));
    EXPECT_EQ(changes.back(), "mid");
}

// An OnChange handler that moves the selection on: the inner change shows its folder, and the
// outer one, finishing after it, must not put its own (no longer selected) folder back.
TEST_F(FakeNamespaceTest, AnOnChangeThatSelectsElsewhereLeavesTheListOnTheSelectedFolder) {
    fileView = std::make_unique<RecordingFileView>(&changes);
    tree->SetFileView(fileView.get());
    Load();
    bool redirected = false;
    // Replaces the fixture's handler and refers to a local of this test, so it relies on no change
    // being reported once the body has ended, including while TearDown destroys the tree.
    tree->OnChange = [&](QObject*, TTreeNode* node) {
        changes.push_back(NameOf(node));
        // The exchange returns the old value: false on the call for "mid", which redirects, and
        // true on the nested call for "two", which therefore does not recurse.
        if (!std::exchange(redirected, true))
            tree->SelectPath("fake:/alpha/two");
    };

    tree->SetSelected(Node("mid"));

    EXPECT_EQ(changes, (std::vector<std::string>{"mid", "two"}));
    ASSERT_EQ(NameOf(tree->Selected()), "two");
    ASSERT_FALSE(fileView->shown.empty());
    EXPECT_EQ(fileView->shown.back(), TFolderView::ItemData(tree->Selected()));
    // The nested change shows "two" and returns; the outer one then finds that "mid" is no longer
    // selected and shows nothing.
    EXPECT_EQ(fileView->shown.size(), 1u) << "the folder left behind is not shown at all";
}

TEST_F(FakeNamespaceTest, AFileListForgetsATreeThatGoes) {
    fileView = std::make_unique<RecordingFileView>(&changes);
    tree->SetFileView(fileView.get());
    Load();
    // The opposite order to a list that goes first: here the list outlives the tree and has to
    // lose its pointer to it.
    tree.reset();
    EXPECT_EQ(fileView->FolderView(), nullptr);
}

TEST_F(FakeNamespaceTest, DestroyingTheTreeGivesBackEverythingItsNodesHeld) {
    Load();
    tree->SelectPath("fake:/alpha/two");
    Node("mid")->Expand(false);
    // Shows that the tree holds references and id lists at this point, so that the zero counts in
    // TearDown mean they were given back and not that none were taken.
    EXPECT_GT(desktop.OutstandingReferences() + alpha.OutstandingReferences(), 0);
    EXPECT_GT(shell::ShellMallocLiveBlocks(), liveAtStart);
    tree.reset(); // TearDown checks the references and the allocator
    // The one entry is "two" from SelectPath: opening mid reports no change, and neither does
    // losing the selected node with the tree.
    EXPECT_TRUE(changes.size() == 1u) << "no events while the tree goes";
}

} // namespace
