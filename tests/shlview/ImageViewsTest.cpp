// SPDX-License-Identifier: GPL-3.0-or-later
// The folder tree and the file list on a disc image made for each test: the image expands like a
// folder, SelectPath leads into it, the list shows its files with sizes and dates, renames inside
// are refused and opening a file inside does nothing.

#include <string>
#include <vector>

#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include "FileViewFixture.h"
#include "TreeNodes.h"
#include "fixtures/DiscFormats.h"
#include "fixtures/DiscImages.h"
#include "fixtures/Files.h"
#include "shell/SystemImageList.h"

namespace {

using gui::TListItem;
using gui::TTreeNode;
using shlview::TFolderView;
using tree_nodes::ChildNamed;
using tree_nodes::ChildNames;
using tree_nodes::NameOf;

// Each test gets its own disc: a small source tree is written, packed into GAME.iso and placed
// beside an ordinary folder called plain. All of it is on disc before the base fixture's SetUp
// runs, so a new file for the image has to be added above the MakeIso call.
class ImageViewsTest : public fvtest::FileViewTest {
protected:
    void SetUp() override {
        disc.file("src/CG/EV/EV001.KVX", std::string(3000, 'e'));
        disc.file("src/CG/A.KVX", "a");
        disc.file("src/README.TXT", "hello");
        // Set after the file is written, since writing would renew the time, and before the image
        // is made, which takes the date over. The five numbers all differ, so swapped date fields
        // would show in the list.
        disc.touch("src/README.TXT", 2003, 4, 5, 6, 7);
        disc.folder("src/SE");
        disc.folder("discs/plain");
        // The image is written outside src, so it cannot pack itself.
        kvx::fixtures::MakeIso(disc.path("src"), disc.path("discs/GAME.iso"), {"-R", "-J"});
        FileViewTest::SetUp();
    }

    std::string image() const { return disc.path("discs/GAME.iso"); }
};

TEST_F(ImageViewsTest, TheTreeShowsTheImageBesideFoldersAndExpandsIntoIt) {
    tree->SelectPath(disc.path("discs"));
    TTreeNode* discs = tree->Selected();
    ASSERT_EQ(NameOf(discs), "discs");
    discs->Expand(false);
    // The image is sorted by name among the folders, neither before nor after them as a group.
    EXPECT_EQ(ChildNames(discs), (std::vector<std::string>{"GAME.iso", "plain"}));
    TTreeNode* game = ChildNamed(discs, "GAME.iso");
    ASSERT_NE(game, nullptr);
    EXPECT_TRUE(game->HasChildren());
    EXPECT_FALSE(game->icon(0).isNull());
    EXPECT_EQ(game->ImageIndex(),
              shell::SystemImageList::indexOf(shell::SystemImageList::Kind::DiscImage));

    game->Expand(false);
    // README.TXT also lies at the top of the image but is missing here, because the tree lists no
    // plain files inside an image either. A.KVX in CG is left out below in the same way.
    EXPECT_EQ(ChildNames(game), (std::vector<std::string>{"CG", "SE"}));
    TTreeNode* cg = ChildNamed(game, "CG");
    ASSERT_NE(cg, nullptr);
    EXPECT_TRUE(cg->HasChildren());
    cg->Expand(false);
    EXPECT_EQ(ChildNames(cg), std::vector<std::string>{"EV"});
    // Read-only: nothing in an image changes, so nothing in it is watched.
    EXPECT_TRUE(tree->Watching(discs));
    EXPECT_FALSE(tree->Watching(game));
    EXPECT_FALSE(tree->Watching(cg));
    EXPECT_FALSE(ChildNamed(game, "SE")->HasChildren()) << "an empty folder has no button";
}

TEST_F(ImageViewsTest, SelectPathOpensTheWayIntoTheImage) {
    // The second round starts with EV already selected, so it checks that a closing slash leads to
    // the same node and does not end up in the path given back.
    for (const std::string& inside : {std::string("/CG/EV"), std::string("/CG/EV/")}) {
        SCOPED_TRACE(inside);
        tree->SelectPath(image() + inside);
        ASSERT_EQ(NameOf(tree->Selected()), "EV");
        EXPECT_EQ(tree->GetSelectedPath(), image() + "/CG/EV");
        // Two steps up from EV pass CG and reach the image, which is an ordinary node on the way.
        EXPECT_EQ(NameOf(tree->Selected()->Parent()->Parent()), "GAME.iso");
    }
    tree->SelectPath(image());
    EXPECT_EQ(NameOf(tree->Selected()), "GAME.iso");
    EXPECT_EQ(tree->GetSelectedPath(), image());
    // The image was selected just before, so a selection that was cleared or moved to a nearby
    // folder would fail the next check.
    tree->SelectPath(image() + "/MISSING");
    EXPECT_EQ(NameOf(tree->Selected()), "GAME.iso") << "what is not there selects nothing new";
}

TEST_F(ImageViewsTest, TheListShowsTheFilesOfAnImageFolderWithSizesAndDates) {
    ShowFolder("discs/GAME.iso");
    // The list puts folders before files: by name alone README.TXT would stand between CG and SE.
    EXPECT_EQ(Captions(), (std::vector<std::string>{"CG", "SE", "README.TXT"}));
    // Sizes show in whole KB, and the 5 bytes of "hello" come out as 1, not 0.
    EXPECT_EQ(Item("README.TXT")->SubItem(0).toStdString(), "   1KB");
    EXPECT_EQ(Item("README.TXT")->SubItem(2).toStdString(), "03/04/05 06:07");
    EXPECT_FALSE(list->Watching());
    ShowFolder("discs/GAME.iso/CG/EV");
    EXPECT_FALSE(list->Watching());
    EXPECT_EQ(Captions(), std::vector<std::string>{"EV001.KVX"});
    // 3000 bytes are about 2.9 times 1024 and show as 3; cutting the fraction off would give 2.
    EXPECT_EQ(Item("EV001.KVX")->SubItem(0).toStdString(), "   3KB");
}

TEST_F(ImageViewsTest, OpeningInTheListEntersFoldersAndOpensNoFileInside) {
    // With list and tree linked, a double click on the image in the list can be checked through
    // the tree's selection.
    Link();
    ShowWindows();
    ShowFolder("discs");
    DoubleClick(Item("GAME.iso"));
    EXPECT_EQ(TreeSelection(), "GAME.iso");
    EXPECT_EQ(Captions(), (std::vector<std::string>{"CG", "SE", "README.TXT"}));
    DoubleClick(Item("README.TXT"));
    // The record covers the whole test, so entering GAME.iso must not have counted as opening a
    // file either.
    EXPECT_TRUE(recorder->opened.empty());
}

TEST_F(ImageViewsTest, RenamesInsideTheImageAreRefusedInTheListAndInTheTree) {
    // The bytes are kept from before both attempts, so the comparison at the end shows that
    // neither wrote to the image.
    const std::vector<uint8_t> before = kvx::fixtures::ReadFileBytes(image());
    ShowWindows();
    ShowFolder("discs/GAME.iso");
    TypeNewName(Item("README.TXT"), "OTHER.TXT");
    EXPECT_NE(Item("README.TXT"), nullptr);
    EXPECT_EQ(Item("OTHER.TXT"), nullptr);

    tree->show();
    tree->activateWindow();
    tree->setFocus();
    tree->SelectPath(image() + "/CG");
    TTreeNode* cg = tree->Selected();
    ASSERT_EQ(NameOf(cg), "CG");
    QTest::keyClick(tree.get(), Qt::Key_F2);
    // F2 may bring up no editor here, and that counts as a refusal too. If one appears, the new
    // name is typed and confirmed, and the test waits for the editor to go before it reads the
    // node's name.
    if (QLineEdit* editor = tree->viewport()->findChild<QLineEdit*>()) {
        editor->selectAll();
        QTest::keyClicks(editor, "PICTURES");
        QTest::keyClick(editor, Qt::Key_Return);
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return tree->viewport()->findChild<QLineEdit*>() == nullptr; }));
    }
    EXPECT_EQ(NameOf(cg), "CG");
    EXPECT_EQ(tree->GetSelectedPath(), image() + "/CG");
    EXPECT_EQ(kvx::fixtures::ReadFileBytes(image()), before);
}

TEST_F(ImageViewsTest, EveryFormatExpandsInTheTreeAndAFakeImageIsAFile) {
    namespace fx = kvx::fixtures;
    // Every format below wraps the same GAME.iso as its data track, which is why the loop further
    // down can expect CG and SE under each node.
    const fx::Disc game = {fx::DataTrack(image())};
    disc.folder("formats");
    fx::WriteMds(game, disc.path("formats/GAME.mds"), {2448, false});
    fx::WriteCcd(game, disc.path("formats/CLONE.ccd"));
    fx::WriteNrg(game, disc.path("formats/GAME.nrg"), 2, true, {2048, false});
    fx::WriteToc(game, disc.path("formats/GAME.toc"), "TOC.bin", {2352, true});
    fx::WriteCuePerTrack(game, disc.path("formats/GAME.cue"), "GAME", {2352, false});
    disc.file("formats/FAKE.iso", std::string(50000, 'x'));
    // The tree goes to the folder only once all files are written, so its first listing holds them
    // and the test need not wait for a change report.
    tree->SelectPath(disc.path("formats"));
    TTreeNode* formats = tree->Selected();
    ASSERT_EQ(NameOf(formats), "formats");
    formats->Expand(false);
    // The data files read by content (.mdf, .img, .bin) are images too; the fake .iso and the
    // .sub are files, not in the tree.
    EXPECT_EQ(ChildNames(formats), (std::vector<std::string>{
                                       "CLONE.ccd", "CLONE.img", "GAME (Track 1).bin", "GAME.cue",
                                       "GAME.mdf", "GAME.mds", "GAME.nrg", "GAME.toc", "TOC.bin"}));
    for (int i = 0; i < formats->Count(); ++i) {
        TTreeNode* node = formats->Item(i);
        SCOPED_TRACE(NameOf(node));
        node->Expand(false);
        EXPECT_EQ(ChildNames(node), (std::vector<std::string>{"CG", "SE"}));
    }
    // The list beside the tree shows the fake image as a file among the others.
    ShowFolder("formats");
    // The two files left out of the tree can still be reached in the list.
    ASSERT_NE(Item("FAKE.iso"), nullptr);
    EXPECT_NE(Item("CLONE.sub"), nullptr);
}

TEST_F(ImageViewsTest, AnImageThatFailsToOpenShowsAnEmptyListNotThePreviousFolders) {
    // Shown as an image (a sheet), but its data file is not there.
    disc.file("discs/BROKEN.cue", "FILE \"MISSING.bin\" BINARY\n  TRACK 01 MODE1/2352\n");
    // A folder with known files is shown first; without it an empty list at the end would prove
    // nothing.
    ShowFolder("discs/GAME.iso");
    ASSERT_NE(Item("README.TXT"), nullptr);
    tree->SelectPath(disc.path("discs/BROKEN.cue"));
    TTreeNode* broken = tree->Selected();
    ASSERT_EQ(NameOf(broken), "BROKEN.cue");
    // List and tree are not linked in this test, so the node's record is handed to the list
    // directly.
    list->ShowFolder(TFolderView::ItemData(broken));
    EXPECT_EQ(list->Items().Count(), 0);
    EXPECT_EQ(Item("README.TXT"), nullptr);
}

TEST_F(ImageViewsTest, AFileNamedLikeAnImageThatIsNoneLosesItsButtonWhenOpened) {
    disc.file("discs/FAKE.cue", "FILE \"MISSING.bin\" BINARY\n  TRACK 01 MODE1/2352\n");
    tree->SelectPath(disc.path("discs/FAKE.cue"));
    TTreeNode* fake = tree->Selected();
    ASSERT_EQ(NameOf(fake), "FAKE.cue");
    EXPECT_TRUE(fake->HasChildren()) << "listing reads no content";
    // Expanding is the first step that needs the data file the sheet names. As it is missing, the
    // node loses its button and the selection moves up to the parent folder.
    fake->Expand(false);
    EXPECT_FALSE(fake->HasChildren());
    EXPECT_EQ(fake->Count(), 0);
    EXPECT_EQ(NameOf(tree->Selected()), "discs");
}

} // namespace
