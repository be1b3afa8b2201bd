// SPDX-License-Identifier: GPL-3.0-or-later
// TFileView driven by a folder tree over the real shell namespace: opening folders and files by
// double click, renaming folders that the tree shows too, folders that cannot be listed, and a
// tree that renames or goes away under the list.

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "FileViewFixture.h"
#include "LockingShell.h"
#include "TreeNodes.h"
#include "fixtures/Permissions.h"

namespace {

namespace fs = std::filesystem;
using gui::TListItem;
using gui::TTreeNode;
using shlview::TFileView;
using shlview::TFolderView;
using tree_nodes::ChildNamed;

// A list without a path gives a text that equals no path on the disc, so a failed lookup shows up
// in the comparison.
std::string PathOf(shell::LPCITEMIDLIST ids) {
    std::string path;
    return shell::SHGetPathFromIDList(ids, path) ? path : "(no path)";
}

class FileViewLinkTest : public fvtest::FileViewTest {
protected:
    // The base class has to go first, as it makes the tree and the list that the handlers are
    // attached to. changes then logs the selections of the tree, and shownAtDblClick keeps what
    // the list showed at the moment each double click was reported, which tells whether the folder
    // had been opened by then.
    void SetUp() override {
        FileViewTest::SetUp();
        disc.folder("d/inner");
        disc.file("d/inner/deep.txt");
        disc.sparseFile("d/f.txt", 10);
        tree->OnChange = [this](QObject*, TTreeNode* node) {
            changes.push_back(node ? node->Text().toStdString() : "(none)");
        };
        list->OnDblClick = [this](QObject*) { shownAtDblClick.push_back(Captions()); };
    }

    // Renames the tree's selected node, as TypeNewName does for an item of the list. The wait is
    // stricter than Editor(): the line edit must be deleted, not just hidden.
    void TypeInTree(const std::string& text) {
        tree->activateWindow();
        tree->setFocus();
        QTest::keyClick(tree.get(), Qt::Key_F2);
        QLineEdit* editor = tree->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        editor->insert(QString::fromStdString(text));
        QTest::keyClick(editor, Qt::Key_Return);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return tree->viewport()->findChild<QLineEdit*>() == nullptr; }));
    }

    std::vector<std::string> changes;
    std::vector<std::vector<std::string>> shownAtDblClick;
};

// Folders are listed ahead of files, so "inner" comes before "f.txt". The second selection must
// replace these items and not add to them.
TEST_F(FileViewLinkTest, TheTreesSelectionIsListedHere) {
    Link();
    EXPECT_EQ(list->FolderView(), tree.get());
    tree->SelectPath(disc.path("d"));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"inner", "f.txt"}));
    EXPECT_EQ(PathOf(list->FolderIds()), disc.path("d"));
    tree->SelectPath(disc.path("d/inner"));
    EXPECT_EQ(Captions(), std::vector<std::string>{"deep.txt"});
}

TEST_F(FileViewLinkTest, DoubleClickingAFolderOpensItInTheTreeAndListsItHere) {
    Link();
    ShowWindows();
    list->SetIsExecute(true); // the tree opens folders all the same
    ShowFolder("d");
    // ShowFolder itself changed the selection to "d"; clearing the log leaves only what the double
    // click causes.
    changes.clear();

    DoubleClick(Item("inner"));
    EXPECT_EQ(TreeSelection(), "inner");
    EXPECT_EQ(tree->GetSelectedPath(), disc.path("d/inner"));
    EXPECT_EQ(changes, std::vector<std::string>{"inner"});
    EXPECT_EQ(Captions(), std::vector<std::string>{"deep.txt"});
    EXPECT_EQ(shownAtDblClick, (std::vector<std::vector<std::string>>{{"deep.txt"}}))
        << "OnDblClick comes after the folder was opened";
    EXPECT_TRUE(recorder->opened.empty());
    EXPECT_EQ(list->Selected(), nullptr);
    // A slow second click opens the name editor after a delay, so its absence can be checked only
    // once that delay has surely passed.
    QTest::qWait(QApplication::doubleClickInterval() * 2 + 100);
    EXPECT_EQ(Editor(), nullptr) << "a double click is no slow second click";
}

TEST_F(FileViewLinkTest, DoubleClickRunsOpenOnWhatTheTreeDoesNotOpen) {
    struct Case {
        const char* what;
        bool linked;
        bool isExecute;
        const char* item;
        std::vector<std::string> opened; // relative to the disc
    };
    // A folder with a linked tree is not in this table, because the tree opens it and no "Open"
    // runs. In each row here the selection and the items must stay as they were, and OnDblClick
    // must come exactly once, whether or not anything was opened.
    const Case cases[] = {
        {"a folder, no tree", false, true, "inner", {"d/inner"}},
        {"a file, no tree", false, true, "f.txt", {"d/f.txt"}},
        {"a file, with a tree", true, true, "f.txt", {"d/f.txt"}},
        {"neither", false, false, "f.txt", {}},
        {"a tree but no IsExecute", true, false, "f.txt", {}},
    };
    ShowWindows();
    for (const Case& c : cases) {
        // The link is set or cleared from both sides, so that a row without a tree has no trace of
        // the link from the row before.
        tree->SetFileView(c.linked ? list.get() : nullptr);
        list->SetFolderView(c.linked ? tree.get() : nullptr);
        list->SetIsExecute(c.isExecute);
        ShowFolder("d");
        recorder->opened.clear();
        shownAtDblClick.clear();

        DoubleClick(Item(c.item));
        std::vector<std::string> expected;
        for (const std::string& rel : c.opened)
            expected.push_back(disc.path(rel));
        EXPECT_EQ(recorder->opened, expected) << c.what;
        EXPECT_EQ(shownAtDblClick.size(), 1u) << c.what;
        EXPECT_EQ(TreeSelection(), "d") << c.what;
        EXPECT_EQ(Captions(), (std::vector<std::string>{"inner", "f.txt"})) << c.what;
        // Without this pause the first click of the next row could be taken together with this
        // row's double click.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
    }

    // No key opens or runs anything.
    list->SetSelected(Item("f.txt"));
    recorder->opened.clear();
    for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space})
        QTest::keyClick(list.get(), key);
    EXPECT_TRUE(recorder->opened.empty());
}

TEST_F(FileViewLinkTest, RenamingAFolderHereRenamesTheTreesNodeWithItsNewIds) {
    disc.folder("r/old/sub");
    disc.file("r/file.txt");
    Link();
    ShowWindows();
    ShowFolder("r");
    // The node is held across the rename and compared afterwards: renaming a child must neither
    // replace its parent nor move the selection.
    TTreeNode* r = tree->Selected();

    TypeNewName(Item("old"), "new");
    EXPECT_TRUE(fs::is_directory(disc.path("r/new/sub")));
    EXPECT_FALSE(fs::exists(disc.path("r/old")));
    EXPECT_NE(Item("new"), nullptr);
    EXPECT_EQ(tree->Selected(), r);
    TTreeNode* node = ChildNamed(r, "new");
    ASSERT_NE(node, nullptr) << "the tree's node has the new name";
    EXPECT_EQ(ChildNamed(r, "old"), nullptr);
    const shlview::TFolderItemData* data = TFolderView::ItemData(node);
    // A node's record names its folder twice, by the absolute ids and by an id relative to the
    // parent folder. Both have to change, since a stale one would still lead to "r/old", so each
    // is turned back into a path on its own.
    EXPECT_EQ(PathOf(data->AbsoluteIds.get()), disc.path("r/new"));
    std::string parsing;
    shlview::GetItemDisplayName(data->ParentFolder.get(), data->RelativeId.get(),
                                shell::SHGDN_FORPARSING, parsing);
    EXPECT_EQ(parsing, disc.path("r/new"));

    // The renamed folder opens from the list in the tree under its new name.
    DoubleClick(Item("new"));
    EXPECT_EQ(TreeSelection(), "new");
    EXPECT_EQ(tree->GetSelectedPath(), disc.path("r/new"));
    EXPECT_EQ(Captions(), std::vector<std::string>{"sub"});
}

TEST_F(FileViewLinkTest, RenamingAFolderHereKeepsItsOpenBranchInTheTreeUnderTheNewName) {
    disc.folder("r/old/sub/inner");
    Link();
    ShowWindows();
    ShowFolder("r");
    TTreeNode* r = tree->Selected();
    r->Expand(false);
    TTreeNode* old = ChildNamed(r, "old");
    ASSERT_NE(old, nullptr);
    old->Expand(false);
    TTreeNode* sub = ChildNamed(old, "sub");
    ASSERT_NE(sub, nullptr);
    sub->Expand(false);
    TTreeNode* inner = ChildNamed(sub, "inner");
    ASSERT_NE(inner, nullptr);
    changes.clear();

    TypeNewName(Item("old"), "new");

    ASSERT_TRUE(fs::is_directory(disc.path("r/new/sub/inner")));
    EXPECT_EQ(tree->Selected(), r);
    EXPECT_TRUE(changes.empty());
    EXPECT_EQ(Captions(), std::vector<std::string>{"new"});
    // The same nodes (the ones held here are deleted nodes otherwise: stop before using them).
    ASSERT_EQ(ChildNamed(r, "new"), old) << "the renamed node was replaced";
    EXPECT_TRUE(old->Expanded());
    ASSERT_EQ(ChildNamed(old, "sub"), sub) << "the open branch was listed again";
    EXPECT_TRUE(sub->Expanded()) << "the open sub-folder was closed";
    ASSERT_EQ(ChildNamed(sub, "inner"), inner);
    EXPECT_EQ(PathOf(TFolderView::ItemData(sub)->AbsoluteIds.get()), disc.path("r/new/sub"));
    EXPECT_EQ(PathOf(TFolderView::ItemData(inner)->AbsoluteIds.get()),
              disc.path("r/new/sub/inner"));
    // Once the watches have told both controls of the rename, still the same nodes, still open.
    QTest::qWait(shell::FolderWatch::QuietMs * 3);
    ASSERT_EQ(ChildNamed(r, "new"), old);
    ASSERT_EQ(ChildNamed(old, "sub"), sub);
    EXPECT_TRUE(old->Expanded());
    EXPECT_TRUE(sub->Expanded());
    EXPECT_EQ(Captions(), std::vector<std::string>{"new"});
    // The kept nodes lead where they now are.
    tree->SetSelected(inner);
    EXPECT_EQ(tree->GetSelectedPath(), disc.path("r/new/sub/inner"));
    EXPECT_EQ(PathOf(list->FolderIds()), disc.path("r/new/sub/inner"));
}

// Names that decode as neither UTF-8 nor CP932, or hold a control character, show their bytes as
// escapes: each can be told from the others and shows whole. The escapes stand for the bytes when
// a name is typed again: kept as shown, the name keeps its bytes; changed, it keeps those shown.
TEST_F(FileViewLinkTest, NamesOfNoEncodingOrWithControlCharactersAreShownApartAndRenamedByByte) {
    // The same two bytes name a folder and begin a file's name, and another file has them in
    // reverse order. Shown with a common replacement character, the two files would look alike.
    // The bytes FF FE appear as the eight characters \xFF\xFE, which this source writes with
    // doubled backslashes.
    disc.folder("n/\xff\xfe");
    disc.file("n/\xff\xfe.txt");
    disc.file("n/\xfe\xff.txt");
    disc.file("n/two\nlines.txt");
    Link();
    ShowWindows();
    ShowFolder("n");
    std::vector<std::string> captions = Captions();
    // Sorted, so that the check is about the texts and not about the order the list gives them.
    std::sort(captions.begin(), captions.end());
    EXPECT_EQ(captions, (std::vector<std::string>{"\\xFE\\xFF.txt", "\\xFF\\xFE", "\\xFF\\xFE.txt",
                                                  "two\\x0Alines.txt"}));
    TTreeNode* n = tree->Selected();
    n->Expand(false);
    ASSERT_NE(ChildNamed(n, "\\xFF\\xFE"), nullptr);

    const auto before = kvx::fixtures::Snapshot(disc.root());
    TypeNewName(Item("\\xFE\\xFF.txt"), "\\xFE\\xFF.txt");
    EXPECT_EQ(kvx::fixtures::Snapshot(disc.root()), before) << "the shown name kept its bytes";

    // Only the tail is new. The typed \x0A has to become the newline byte again, so the file on
    // disk keeps its line break and does not get four literal characters.
    TypeNewName(Item("two\\x0Alines.txt"), "two\\x0Alines, again.txt");
    EXPECT_TRUE(fs::exists(disc.path("n/two\nlines, again.txt")));
    EXPECT_NE(Item("two\\x0Alines, again.txt"), nullptr);

    TypeNewName(Item("\\xFF\\xFE"), "\\xFF\\xFE-2");
    EXPECT_TRUE(fs::is_directory(disc.path("n/\xff\xfe-2")));
    EXPECT_NE(ChildNamed(n, "\\xFF\\xFE-2"), nullptr) << "the tree's node follows";
    // This file shares its first two bytes with the renamed folder and must be left as it was.
    EXPECT_TRUE(fs::exists(disc.path("n/\xff\xfe.txt")));
}

TEST_F(FileViewLinkTest, RenamingAFileOrARefusedRenameLeavesTheTreeAlone) {
    disc.folder("r/old");
    disc.file("r/file.txt");
    Link();
    ShowWindows();
    ShowFolder("r");
    TTreeNode* r = tree->Selected();
    r->Expand(false);
    // Folders alone become nodes of the tree, so "r" has one child although it holds a file as
    // well.
    ASSERT_EQ(r->Count(), 1);

    TypeNewName(Item("file.txt"), "renamed.txt");
    EXPECT_TRUE(fs::exists(disc.path("r/renamed.txt")));
    // The name is already taken by the file renamed just above, so this rename must be refused
    // without any effect on disk, in the list or in the tree.
    TypeNewName(Item("old"), "renamed.txt");
    EXPECT_NE(Item("old"), nullptr) << "the old name is shown again";
    EXPECT_TRUE(fs::is_directory(disc.path("r/old")));
    ASSERT_EQ(r->Count(), 1);
    EXPECT_EQ(r->Item(0)->Text(), "old");
    EXPECT_EQ(PathOf(TFolderView::ItemData(r->Item(0))->AbsoluteIds.get()), disc.path("r/old"));
}

TEST_F(FileViewLinkTest, TheListFollowsWhenTheTreeRenamesTheFolderItShows) {
    disc.file("t/x.txt");
    Link();
    ShowWindows();
    ShowFolder("t");
    TypeInTree("t2");
    ASSERT_TRUE(fs::is_directory(disc.path("t2")));
    // The tree renamed the folder that the list is showing. Had the list kept its old ids, it
    // would still point to "t", which no longer exists.
    EXPECT_EQ(PathOf(list->FolderIds()), disc.path("t2"));

    list->activateWindow();
    list->setFocus();
    // Goes beyond the ids: a rename from the list only succeeds if the folder it works through has
    // moved to "t2" too.
    TypeNewName(Item("x.txt"), "y.txt");
    EXPECT_TRUE(fs::exists(disc.path("t2/y.txt")));
    EXPECT_NE(Item("y.txt"), nullptr);
}

TEST_F(FileViewLinkTest, AListForgetsATreeThatGoesAndWorksOnItsOwn) {
    Link();
    ShowWindows();
    ShowFolder("d");
    // The list must drop its pointer when the tree is destroyed; a double click would otherwise
    // reach a deleted tree. What it shows stays and stays usable: with no tree a folder is run
    // through "Open", and renaming works on the folder alone.
    tree.reset();
    EXPECT_EQ(list->FolderView(), nullptr);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"inner", "f.txt"}));

    list->SetIsExecute(true);
    DoubleClick(Item("inner"));
    EXPECT_EQ(recorder->opened, std::vector<std::string>{disc.path("d/inner")});
    // Lets the double click run out before the item is touched again, so that the selection and F2
    // below are taken on their own.
    QTest::qWait(QApplication::doubleClickInterval() + 50);
    TypeNewName(Item("inner"), "outer");
    EXPECT_TRUE(fs::is_directory(disc.path("d/outer")));
}

// The real namespace, with some folders that cannot be listed.
class FileViewLockedTest : public FileViewLinkTest {
protected:
    // Both folders hold a "same.txt", so that an action on the wrong folder would find a file
    // there and show up. The guard is a member and therefore exists before SetUp makes the tree;
    // the path itself can be locked only after it was made.
    void SetUp() override {
        FileViewLinkTest::SetUp();
        disc.file("u/same.txt");
        disc.file("u/locked/same.txt");
        disc.file("u/locked/inside.txt");
        locks.Lock(disc.path("u/locked"));
    }
    // Made before the tree, so that the tree starts at the locking desktop.
    locking::DesktopGuard locks;
};

TEST_F(FileViewLockedTest, AFolderThatCannotBeListedMovesTheTreeToItsParent) {
    Link();
    tree->SelectPath(disc.path("u/locked"));
    EXPECT_EQ(TreeSelection(), "u");
    // The selection first lands on the locked folder. Its listing fails in the linked list, and
    // only then does the tree go up to the parent, so both steps are logged.
    EXPECT_EQ(changes, (std::vector<std::string>{"locked", "u"}));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"locked", "same.txt"}));
    EXPECT_EQ(PathOf(list->FolderIds()), disc.path("u"));
}

TEST_F(FileViewLockedTest, WithoutATreeTheOldItemsStayButActOnNoFolder) {
    ShowWindows();
    ShowFolder("u");
    const std::vector<std::string> shown = Captions();
    // With no link the tree stays on the locked folder, and the list is handed that folder's
    // record directly. The failure leaves the list with the items of "u" but without a folder to
    // act on.
    tree->SelectPath(disc.path("u/locked"));
    list->ShowFolder(TFolderView::ItemData(tree->Selected()));
    EXPECT_EQ(Captions(), shown) << "the items stay";
    EXPECT_EQ(list->Folder(), nullptr);

    // They are the other folder's items: "same.txt" here must not rename or open the locked
    // folder's file of that name.
    const auto before = kvx::fixtures::Snapshot(disc.root());
    list->SetIsExecute(true);
    list->SetSelected(Item("same.txt"));
    QTest::keyClick(list.get(), Qt::Key_F2);
    EXPECT_EQ(Editor(), nullptr);
    DoubleClick(Item("same.txt"));
    EXPECT_TRUE(recorder->opened.empty());
    EXPECT_EQ(kvx::fixtures::Snapshot(disc.root()), before);

    // The same record must work as soon as the folder can be listed: a failed attempt leaves
    // nothing behind that blocks the next one.
    locks.Unlock(disc.path("u/locked"));
    list->ShowFolder(TFolderView::ItemData(tree->Selected()));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"inside.txt", "same.txt"}));
}

// The real namespace, counting the renames asked of it.
class FileViewCountingTest : public FileViewLinkTest {
protected:
    // F2 on the item and Enter straight away: the name confirmed as the editor shows it.
    void ConfirmName(TListItem* item) {
        ASSERT_NE(item, nullptr);
        list->SetSelected(item);
        QTest::keyClick(list.get(), Qt::Key_F2);
        QLineEdit* editor = Editor();
        ASSERT_NE(editor, nullptr);
        QTest::keyClick(editor, Qt::Key_Return);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Editor() == nullptr; }));
    }
    // Made before the tree, so that the tree starts at the counting desktop.
    locking::DesktopGuard counted;
};

// The editor starts from the shown name, which for a name that is not UTF-8 is decoded text:
// confirming it, or typing it again, is no rename at all.
TEST_F(FileViewCountingTest, ConfirmingTheShownNameAsksNoRename) {
    // Three characters of two bytes each on disk, shown as three characters of three bytes each in
    // UTF-8. Comparing the typed text with the bytes on disk would find a difference and rewrite
    // the name in UTF-8, so an unchanged name has to be recognised by its shown text.
    const std::string raw = "\x83\x65\x83\x58\x83\x67.txt"; // in the old Japanese code page
    const std::string shown = "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.txt";
    disc.sparseFile("jp/" + raw, 10);
    disc.file("jp/plain.txt");
    ShowWindows();
    ShowFolder("jp");
    const auto before = kvx::fixtures::Snapshot(disc.root());
    for (const std::string& caption : {shown, std::string("plain.txt")}) {
        ConfirmName(Item(caption));
        // The item is looked up again, since the confirmation before may have replaced it.
        TypeNewName(Item(caption), caption);
        // Counting the requests is needed on top of the snapshot, as a rename to the same name
        // would leave the disc unchanged and go unnoticed. The count is never reset, so it covers
        // all confirmations up to this point.
        EXPECT_EQ(counted.RenamesAsked(), 0) << caption;
        EXPECT_NE(Item(caption), nullptr) << caption;
        EXPECT_EQ(kvx::fixtures::Snapshot(disc.root()), before) << caption;
    }
    EXPECT_TRUE(fs::exists(disc.path("jp/" + raw)));
}

TEST_F(FileViewCountingTest, ConfirmingAFoldersNameKeepsItsOpenBranchInTheTree) {
    disc.folder("r/old/sub/inner");
    Link();
    ShowWindows();
    ShowFolder("r");
    TTreeNode* r = tree->Selected();
    r->Expand(false);
    TTreeNode* old = ChildNamed(r, "old");
    ASSERT_NE(old, nullptr);
    old->Expand(false);
    ASSERT_NE(ChildNamed(old, "sub"), nullptr);
    ChildNamed(old, "sub")->Expand(false);
    const auto before = kvx::fixtures::Snapshot(disc.root());

    // If this were passed on as a rename to the same name, the branch in the tree could be rebuilt
    // and closed although nothing changed on disk. No request at all must be made, and "old" and
    // "sub" must still be open.
    ConfirmName(Item("old"));

    EXPECT_EQ(counted.RenamesAsked(), 0);
    EXPECT_EQ(kvx::fixtures::Snapshot(disc.root()), before);
    EXPECT_NE(Item("old"), nullptr);
    EXPECT_EQ(TreeSelection(), "r");
    old = ChildNamed(r, "old"); // taken afresh: a new listing would replace the nodes below r
    ASSERT_NE(old, nullptr);
    EXPECT_TRUE(old->Expanded());
    TTreeNode* sub = ChildNamed(old, "sub");
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->Expanded()) << "the open sub-folder was closed";
}

TEST_F(FileViewLinkTest, AFolderWithoutReadPermissionMovesTheTreeToItsParent) {
    disc.file("p/closed/inside.txt");
    Link();
    // Search permission without read permission: the path can still be resolved and selected, but
    // its entries cannot be listed.
    fs::permissions(disc.path("p/closed"), fs::perms::owner_exec);
    {
        // A process run as root reads folders whatever their mode says, so the selection has to
        // happen while this object is in force.
        const kvx::fixtures::PermissionsBindRoot bind;
        ASSERT_TRUE(bind.ok());
        tree->SelectPath(disc.path("p/closed"));
    }
    // Given back before the checks, so that the folder can be read and removed again when the
    // test's disc goes away.
    fs::permissions(disc.path("p/closed"), fs::perms::owner_all);
    EXPECT_EQ(TreeSelection(), "p");
    EXPECT_EQ(Captions(), std::vector<std::string>{"closed"});
}

} // namespace
