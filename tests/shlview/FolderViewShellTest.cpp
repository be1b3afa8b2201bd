// SPDX-License-Identifier: GPL-3.0-or-later
// TFolderView over the real shell namespace, on folder trees made in a temporary folder.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "TreeNodes.h"
#include "fixtures/DiscTree.h"
#include "fixtures/LeakCheck.h"
#include "fixtures/Permissions.h"
#include "fixtures/TreeButtons.h"
#include "shlview/TFolderView.h"

namespace {

namespace fs = std::filesystem;
using gui::TTreeNode;
using shlview::TFolderItemData;
using shlview::TFolderView;
using tree_nodes::ChildNamed;
using tree_nodes::NameOf;

// The path of a folder as the shell gives it back for its id list.
std::string ShellPathOf(const std::string& path) {
    const std::u16string wide = QString::fromStdString(path).toStdU16String();
    shell::LPITEMIDLIST parsed = nullptr;
    shlview::DesktopFolder->ParseDisplayName(nullptr, nullptr, wide.c_str(), nullptr, &parsed,
                                             nullptr);
    const shlview::IdList ids(parsed);
    std::string result;
    if (!ids || !shell::SHGetPathFromIDList(ids.get(), result))
        return "(no path for " + path + ")";
    return result;
}

class ShellTreeTest : public kvx::fixtures::LeakCheckedTest {
protected:
    void SetUp() override {
        base = disc.base();
        // a/b/c/d, a/file.txt, a/.hidden, a/taken
        fs::create_directories(base + "/a/b/c/d");
        fs::create_directories(base + "/a/.hidden");
        fs::create_directories(base + "/a/taken");
        std::ofstream(base + "/a/file.txt") << "not a folder";

        LeakCheckedTest::SetUp();
        tree = std::make_unique<TFolderView>();
        tree->resize(400, 500);
        tree->OnChange = [this](QObject*, TTreeNode* node) { changes.push_back(NameOf(node)); };
        tree->Loaded();
        root = tree->Items().GetFirstNode();
        ASSERT_NE(root, nullptr);
    }

    void TearDown() override {
        tree.reset();
        LeakCheckedTest::TearDown();
    }

    void Show() {
        tree->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(tree.get()));
        tree->activateWindow();
        tree->setFocus();
    }

    // Whether the node's row, scrolled into view and painted, shows an expand button.
    bool ButtonShown(TTreeNode* node) {
        tree->scrollToItem(node);
        QTest::qWait(20);
        return kvx::fixtures::ButtonPainted(*tree, node);
    }

    // Renames the selected node by typing, as a user does.
    void TypeNewName(const char* name) {
        QTest::keyClick(tree.get(), Qt::Key_F2);
        QLineEdit* editor = tree->viewport()->findChild<QLineEdit*>();
        ASSERT_NE(editor, nullptr);
        editor->selectAll();
        QTest::keyClicks(editor, name);
        QTest::keyClick(editor, Qt::Key_Return);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return tree->viewport()->findChild<QLineEdit*>() == nullptr; }));
    }

    kvx::fixtures::DiscTree disc;
    std::string base;
    std::unique_ptr<TFolderView> tree;
    TTreeNode* root = nullptr;
    std::vector<std::string> changes;
};

TEST_F(ShellTreeTest, LoadedShowsTheDesktopAndItsFirstLevelInTheShellsOrder) {
    // The root shows the desktop folder's parsing name: the one the test entry made for the run.
    const char* desktop = std::getenv("XDG_DESKTOP_DIR");
    ASSERT_NE(desktop, nullptr);
    EXPECT_EQ(tree->Items().TopLevelCount(), 1);
    EXPECT_EQ(root->Text().toStdString(), desktop);
    EXPECT_TRUE(root->Expanded());
    EXPECT_FALSE(root->icon(0).isNull());
    ASSERT_GE(root->Count(), 2) << "at least Computer and Home";
    for (int i = 0; i + 1 < root->Count(); ++i) {
        const TFolderItemData* first = TFolderView::ItemData(root->Item(i));
        const TFolderItemData* second = TFolderView::ItemData(root->Item(i + 1));
        const shell::HRESULT hr = shlview::DesktopFolder->CompareIDs(0, first->RelativeId.get(),
                                                                     second->RelativeId.get());
        EXPECT_LT(shell::CompareResultOrder(hr), 0) << NameOf(root->Item(i));
    }
    for (int i = 0; i < root->Count(); ++i) {
        EXPECT_FALSE(root->Item(i)->Text().isEmpty());
        EXPECT_FALSE(root->Item(i)->icon(0).isNull()) << NameOf(root->Item(i));
        EXPECT_EQ(root->Item(i)->Count(), 0) << NameOf(root->Item(i)) << " listed too early";
    }
    EXPECT_EQ(tree->Selected(), nullptr);
    EXPECT_TRUE(changes.empty());
}

TEST_F(ShellTreeTest, SelectPathThreeLevelsDownOpensTheWayAndReportsOnce) {
    const std::string target = base + "/a/b/c";
    tree->SelectPath(target);

    TTreeNode* c = tree->Selected();
    ASSERT_EQ(NameOf(c), "c");
    EXPECT_EQ(changes, std::vector<std::string>{"c"});
    EXPECT_EQ(tree->GetSelectedPath(), ShellPathOf(target));
    EXPECT_EQ(tree->GetSelectedPath(), target);
    for (const TTreeNode* up = c->Parent(); up; up = up->Parent())
        EXPECT_TRUE(up->Expanded()) << NameOf(up);
    EXPECT_FALSE(c->Expanded());
    EXPECT_TRUE(c->HasChildren()) << "d is below";
    EXPECT_EQ(c->Count(), 0) << "the found folder itself is not listed";

    changes.clear();
    tree->SelectPath(target);
    tree->SelectPath(target + "/");
    EXPECT_TRUE(changes.empty()) << "the same folder again";
    EXPECT_EQ(tree->Selected(), c);
}

TEST_F(ShellTreeTest, SelectPathOfWhatTheTreeCannotShow) {
    tree->SelectPath(base + "/a/b");
    ASSERT_EQ(NameOf(tree->Selected()), "b");
    struct Case {
        std::string path;
        std::string selected;
        std::vector<std::string> fired;
    };
    const std::vector<Case> cases = {
        {base + "/missing", "b", {}},                           // the desktop cannot parse it
        {"a/b", "b", {}},                                       // relative
        {base + "/a/b" + std::string(1, '\0') + "/c", "b", {}}, // cut short by a NUL
        {base + "/a/file.txt", "(none)", {"(none)"}},  // parses, but only folders are listed
        {base + "/a/.hidden", ".hidden", {".hidden"}}, // hidden folders are listed
    };
    for (const Case& c : cases) {
        changes.clear();
        tree->SelectPath(c.path);
        EXPECT_EQ(NameOf(tree->Selected()), c.selected) << c.path;
        EXPECT_EQ(changes, c.fired) << c.path;
    }
}

TEST_F(ShellTreeTest, GetSelectedPathOfAVirtualFolderIsItsParsingName) {
    tree->SelectPath(base);
    TTreeNode* computer = tree->Selected();
    while (computer && computer->Parent() != root)
        computer = computer->Parent();
    ASSERT_NE(computer, nullptr);
    tree->SetSelected(computer);
    EXPECT_EQ(tree->GetSelectedPath(), "::Computer") << "not a file-system path";
}

TEST_F(ShellTreeTest, PathsLongerThanTheOldLimitWork) {
    std::string deep = base;
    for (char letter = 'p'; letter < 'v'; ++letter)
        deep += "/" + std::string(60, letter);
    fs::create_directories(deep);
    ASSERT_GT(deep.size(), 300u);

    tree->SelectPath(deep);
    EXPECT_EQ(NameOf(tree->Selected()), std::string(60, 'u'));
    EXPECT_EQ(tree->GetSelectedPath(), deep);
}

TEST_F(ShellTreeTest, RenameInPlaceRenamesTheFolderAndWhatIsBelowFollows) {
    Show();
    tree->SelectPath(base + "/a/b/c");
    TTreeNode* b = tree->Selected()->Parent();
    tree->SetSelected(b);
    ASSERT_TRUE(b->Expanded());

    TypeNewName("b2");

    EXPECT_TRUE(fs::is_directory(base + "/a/b2/c"));
    EXPECT_FALSE(fs::exists(base + "/a/b"));
    EXPECT_EQ(NameOf(b), "b2");
    EXPECT_EQ(tree->GetSelectedPath(), base + "/a/b2");
    ASSERT_EQ(b->Count(), 1);
    tree->SetSelected(b->Item(0));
    EXPECT_EQ(tree->GetSelectedPath(), base + "/a/b2/c");
}

// The nodes below a renamed folder are the same nodes, open as they were, and every record among
// them names the folder by its new name: its path, its parent folder, what it lists next.
TEST_F(ShellTreeTest, RenamingAFolderKeepsTheOpenBranchesBelowItAndTheirRecordsFollow) {
    fs::create_directories(base + "/a/b/c/d/e/f");
    Show();
    tree->SelectPath(base + "/a/b/c/d");
    TTreeNode* d = tree->Selected();
    ASSERT_EQ(NameOf(d), "d");
    d->Expand(false);
    TTreeNode* c = d->Parent();
    TTreeNode* b = c->Parent();
    TTreeNode* a = b->Parent();
    TTreeNode* e = ChildNamed(d, "e");
    ASSERT_NE(e, nullptr);
    ASSERT_EQ(e->Count(), 0) << "e is not listed yet";
    tree->SetSelected(b);
    changes.clear();

    TypeNewName("b2");

    ASSERT_TRUE(fs::is_directory(base + "/a/b2/c/d/e/f"));
    EXPECT_EQ(NameOf(b), "b2");
    EXPECT_EQ(tree->Selected(), b);
    EXPECT_TRUE(changes.empty()) << "the selection did not move";
    // The same nodes (the ones held here are deleted nodes otherwise: stop before using them).
    ASSERT_EQ(b->Count(), 1);
    ASSERT_EQ(b->Item(0), c) << "the open branch was listed again";
    ASSERT_EQ(c->Count(), 1);
    ASSERT_EQ(c->Item(0), d);
    ASSERT_EQ(d->Count(), 1);
    ASSERT_EQ(d->Item(0), e);
    for (const TTreeNode* open : {b, c, d})
        EXPECT_TRUE(open->Expanded()) << NameOf(open) << " was closed";
    // The tree watches the folders it lists: the rename it made itself, once told, changes no
    // node either.
    ASSERT_TRUE(tree->Watching(a));
    QTest::qWait(shell::FolderWatch::QuietMs * 3);
    ASSERT_EQ(ChildNamed(a, "b2"), b);
    ASSERT_EQ(ChildNamed(a, "b"), nullptr);
    ASSERT_EQ(b->Item(0), c);
    for (const TTreeNode* open : {b, c, d})
        EXPECT_TRUE(open->Expanded()) << NameOf(open) << " was closed";
    const std::pair<TTreeNode*, std::string> below[] = {
        {c, base + "/a/b2/c"}, {d, base + "/a/b2/c/d"}, {e, base + "/a/b2/c/d/e"}};
    for (const auto& [node, path] : below) {
        const TFolderItemData* data = TFolderView::ItemData(node);
        std::string shellPath;
        EXPECT_TRUE(shell::SHGetPathFromIDList(data->AbsoluteIds.get(), shellPath));
        EXPECT_EQ(shellPath, path);
        std::string parsing;
        shlview::GetItemDisplayName(data->ParentFolder.get(), data->RelativeId.get(),
                                    shell::SHGDN_FORPARSING, parsing);
        EXPECT_EQ(parsing, path);
    }
    // A folder first listed after the rename is listed through the records that were kept.
    e->Expand(false);
    TTreeNode* f = ChildNamed(e, "f");
    ASSERT_NE(f, nullptr);
    tree->SetSelected(f);
    EXPECT_EQ(tree->GetSelectedPath(), base + "/a/b2/c/d/e/f");
}

TEST_F(ShellTreeTest, ARefusedRenameShowsTheOldNameAgain) {
    Show();
    tree->SelectPath(base + "/a/b");
    TTreeNode* b = tree->Selected();
    for (const char* refused : {"taken", "x/y"}) {
        TypeNewName(refused);
        EXPECT_EQ(NameOf(b), "b") << refused;
        EXPECT_TRUE(fs::is_directory(base + "/a/b")) << refused;
        EXPECT_EQ(tree->GetSelectedPath(), base + "/a/b") << refused;
    }
    EXPECT_TRUE(fs::is_directory(base + "/a/taken"));
}

// The editor starts from the shown name, which for a name that is not UTF-8 is its decoded text:
// confirming it must leave the name's bytes, and the open branch below it, as they were.
TEST_F(ShellTreeTest, ConfirmingTheShownNameOfANonUtf8FolderChangesNothing) {
    const std::string raw = "\x83\x65\x83\x58\x83\x67"; // in the old Japanese code page
    const std::string shown = "\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88";
    fs::create_directories(base + "/a/" + raw + "/sub/inner");
    Show();
    tree->SelectPath(base + "/a");
    TTreeNode* a = tree->Selected();
    a->Expand(false);
    TTreeNode* jp = ChildNamed(a, shown);
    ASSERT_NE(jp, nullptr);
    jp->Expand(false);
    ASSERT_NE(ChildNamed(jp, "sub"), nullptr);
    ChildNamed(jp, "sub")->Expand(false);
    tree->SetSelected(jp);

    TypeNewName("");

    EXPECT_TRUE(fs::is_directory(base + "/a/" + raw + "/sub/inner"));
    EXPECT_FALSE(fs::exists(base + "/a/" + shown));
    EXPECT_EQ(NameOf(jp), shown);
    EXPECT_TRUE(jp->Expanded());
    TTreeNode* sub = ChildNamed(jp, "sub"); // taken afresh: a new listing would replace it
    ASSERT_NE(sub, nullptr);
    EXPECT_TRUE(sub->Expanded()) << "the open sub-folder was closed";
    EXPECT_EQ(tree->GetSelectedPath(), base + "/a/" + raw);
}

// A name of bytes that show as escapes is four times as long shown: the node shows all of it.
TEST_F(ShellTreeTest, ALongNameShownAsEscapesShowsWhole) {
    const std::string raw(200, '\xff');
    std::string shown;
    for (int i = 0; i < 200; ++i)
        shown += "\\xFF";
    fs::create_directories(base + "/a/" + raw);
    tree->SelectPath(base + "/a/" + raw);
    EXPECT_EQ(NameOf(tree->Selected()), shown);
    EXPECT_EQ(tree->GetSelectedPath(), base + "/a/" + raw);
}

TEST_F(ShellTreeTest, AnUnreadableFolderLosesItsMarkAndTheSelectionMovesUp) {
    const std::string locked = base + "/a/locked";
    fs::create_directories(locked + "/inner");
    tree->SelectPath(locked);
    TTreeNode* node = tree->Selected();
    ASSERT_EQ(NameOf(node), "locked");
    ASSERT_TRUE(node->HasChildren());
    fs::permissions(locked, fs::perms::owner_exec);
    {
        const kvx::fixtures::PermissionsBindRoot bind;
        ASSERT_TRUE(bind.ok());
        changes.clear();
        node->Expand(false);
    }
    fs::permissions(locked, fs::perms::owner_all);
    EXPECT_FALSE(node->HasChildren());
    EXPECT_EQ(NameOf(tree->Selected()), "a");
    EXPECT_EQ(changes, std::vector<std::string>{"a"});
}

// A folder's button, whether its row is painted or its mark read before it was ever shown: links
// to folders and disc images inside count, links to files and broken links do not.
TEST_F(ShellTreeTest, AFolderShowsItsButtonExactlyWhenItHoldsSomethingToOpen) {
    disc.folder("t/empty");
    disc.file("t/onlyfiles/a.txt");
    disc.folder("t/withsub/sub");
    disc.folder("t/withhiddensub/.sub");
    // Beside a file only: the folder's link count says two, yet the link counts.
    disc.file("t/withlinktodir/a.txt");
    disc.link("t/withlinktodir/link", disc.path("t/withsub"));
    disc.file("t/withlinktofile/a.txt");
    disc.link("t/withlinktofile/link", disc.path("t/withlinktofile/a.txt"));
    disc.link("t/withdangling/link", "nowhere");
    disc.file("t/withimage/GAME.iso", "an image");
    disc.file("t/withcuesheet/GAME.CUE", "FILE \"GAME.BIN\" BINARY\n");
    disc.link("t/linktowithsub", disc.path("t/withsub"));
    disc.link("t/linktoempty", disc.path("t/empty"));
    struct Case {
        const char* name;
        bool has;
    };
    const Case cases[] = {
        {"empty", false},        {"onlyfiles", false},    {"withsub", true},
        {"withhiddensub", true}, {"withlinktodir", true}, {"withlinktofile", false},
        {"withdangling", false}, {"withimage", true},     {"withcuesheet", true},
        {"linktowithsub", true}, {"linktoempty", false}};
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown ? "painted" : "read, never shown");
        if (shown)
            Show();
        tree->SelectPath(disc.path("t"));
        TTreeNode* t = tree->Selected();
        ASSERT_EQ(NameOf(t), "t");
        t->Expand(false);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            TTreeNode* node = ChildNamed(t, c.name);
            ASSERT_NE(node, nullptr);
            if (shown) {
                EXPECT_EQ(ButtonShown(node), c.has);
            }
            EXPECT_EQ(node->HasChildren(), c.has);
            EXPECT_EQ(node->Count(), 0) << "listed to draw a button";
        }
        // A fresh tree for the second round, whose rows nobody has asked about yet.
        tree = std::make_unique<TFolderView>();
        tree->resize(400, 500);
        tree->Loaded();
    }
}

// The listing offers a folder's button; whether the folder holds anything is found out when the
// row is first shown or its mark read, so what changed in between is what the row shows.
TEST_F(ShellTreeTest, ASubFolderMadeOrRemovedAfterTheListingShowsWhenTheRowDoes) {
    disc.folder("t/later");
    disc.folder("t/emptied/sub");
    disc.folder("t/readlater");
    tree->SelectPath(disc.path("t"));
    TTreeNode* t = tree->Selected();
    t->Expand(false);
    ASSERT_EQ(t->Count(), 3);

    disc.folder("t/later/sub");
    fs::remove(disc.path("t/emptied/sub"));
    disc.file("t/readlater/GAME.iso", "an image");
    EXPECT_TRUE(ChildNamed(t, "readlater")->HasChildren());
    Show();
    EXPECT_TRUE(ButtonShown(ChildNamed(t, "later")));
    EXPECT_FALSE(ButtonShown(ChildNamed(t, "emptied")));
    EXPECT_TRUE(ButtonShown(ChildNamed(t, "readlater")));

    // Once shown, the row keeps what it learnt until it is opened (which lists it).
    TTreeNode* later = ChildNamed(t, "later");
    later->Expand(false);
    EXPECT_TRUE(later->Expanded());
    EXPECT_EQ(tree_nodes::ChildNames(later), std::vector<std::string>{"sub"});
    ChildNamed(t, "emptied")->Expand(false);
    EXPECT_FALSE(ChildNamed(t, "emptied")->Expanded()) << "nothing to open";
}

TEST_F(ShellTreeTest, DestroyingTheTreeGivesEveryIdListBack) {
    tree->SelectPath(base + "/a/b/c");
    EXPECT_GT(shell::ShellMallocLiveBlocks(), liveAtStart);
    tree.reset();
    EXPECT_EQ(shell::ShellMallocLiveBlocks(), liveAtStart);
}

} // namespace
