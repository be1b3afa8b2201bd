// SPDX-License-Identifier: GPL-3.0-or-later
// The window with a disc image made for each test: an image, or a folder inside one, taken as
// the source through the same three steps; refused as the target; a file named like an image
// that is none refused as the source with the reason.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Unit1.h"
#include "WindowDriving.h"
#include "core/ConverterState.h"
#include "core/StartArgument.h"
#include "fixtures/Bmp.h"
#include "fixtures/DiscImages.h"
#include "fixtures/DiscTree.h"
#include "fixtures/ModalBoxes.h"

namespace fx = kvx::fixtures;

namespace {

using namespace windowdriving;

class WindowImage : public ::testing::Test {
protected:
    void SetUp() override {
        kvx::converterState() = kvx::ConverterState{};
        disc.kvx("src/TITLE.KVX", {.width = 64, .height = 48, .bitCount = 24});
        disc.kvx("src/CG/EV/EV001.KVX", {.width = 40, .height = 30, .bitCount = 8});
        disc.kvx("src/CG/EV/EV002.KVX", {.width = 33, .height = 7, .bitCount = 24});
        disc.folder("discs/OUT");
        fx::MakeIso(disc.path("src"), disc.path("discs/GAME.iso"), {"-R", "-J"});
    }

    // The window of a program kept in discs/: both steps start there.
    std::unique_ptr<TForm1> open() { return openWindow(disc.path("discs/kvxconv")); }

    std::string image() const { return disc.path("discs/GAME.iso"); }

    fx::DiscTree disc;
};

TEST_F(WindowImage, AWholeRunWithTheSourceInsideAnImageAndTheTargetRefusedInsideIt) {
    auto& state = kvx::converterState();
    auto form = open();
    ASSERT_EQ(form->FolderView1.GetSelectedPath(), disc.path("discs"));

    // The source: CG inside the image, picked in the tree.
    pickSubFolder(*form, QStringLiteral("GAME.iso"));
    pickSubFolder(*form, QStringLiteral("CG"));
    EXPECT_EQ(state.PickedFolder, image() + "/CG/");
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    ASSERT_EQ(state.WizardStep, 2);
    EXPECT_EQ(state.SourceFolder, image() + "/CG/");
    EXPECT_EQ(state.ImageCount, 2);
    EXPECT_EQ(form->catalogue().size(), 2u);
    // The target step opens at the folder that holds the image, not inside it.
    EXPECT_EQ(state.TargetFolder, disc.path("discs") + "/");
    EXPECT_EQ(form->FolderView1.GetSelectedPath(), disc.path("discs"));

    // The image itself and a folder inside it are refused as the target, with the reason.
    for (const std::string& inside : {std::string(), std::string("/CG/EV")}) {
        SCOPED_TRACE(inside);
        form->FolderView1.SelectPath(image() + inside);
        ASSERT_EQ(form->FolderView1.GetSelectedPath(), image() + inside);
        ModalBoxes boxes;
        QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_TRUE(boxes.boxes()[0].text.contains(QStringLiteral("ディスク イメージ")))
            << boxes.boxes()[0].text.toStdString();
        EXPECT_TRUE(boxes.boxes()[0].text.contains(form->FolderView1.Selected()->Text()));
        EXPECT_EQ(boxes.boxes()[0].icon, QMessageBox::Warning);
        EXPECT_EQ(form->Notebook1.ActivePage(), QStringLiteral("InSel"));
        EXPECT_EQ(state.WizardStep, 2);
        EXPECT_EQ(state.TargetFolder, disc.path("discs") + "/");
    }

    // A folder on disk goes on to the confirm page, which shows both.
    form->FolderView1.SelectPath(disc.path("discs/OUT"));
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    ASSERT_EQ(form->Notebook1.ActivePage(), QStringLiteral("Main"));
    EXPECT_EQ(form->Label5.text(), q(image() + "/CG/"));
    EXPECT_EQ(form->Label6.text(), q(disc.path("discs/OUT/")));

    ModalBoxes boxes;
    QTest::mouseClick(&form->BtnStart, Qt::LeftButton);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, QStringLiteral("コンバートを終了しました。"));
    EXPECT_EQ(fx::ListFiles(disc.path("discs/OUT")),
              (std::vector<std::string>{"EV/EV001.BMP", "EV/EV002.BMP"}));
    for (const char* name : {"EV001", "EV002"}) {
        EXPECT_EQ(
            fx::ReadFileBytes(disc.path(std::string("discs/OUT/EV/") + name + ".BMP")),
            fx::KvxPayload(fx::ReadFileBytes(disc.path(std::string("src/CG/EV/") + name + ".KVX"))))
            << name;
    }
}

TEST_F(WindowImage, TheImageItselfIsASourceLikeAFolder) {
    auto& state = kvx::converterState();
    auto form = open();
    pickSubFolder(*form, QStringLiteral("GAME.iso"));
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    ASSERT_EQ(state.WizardStep, 2);
    EXPECT_EQ(state.SourceFolder, image() + "/");
    EXPECT_EQ(state.ImageCount, 3);
    EXPECT_EQ(state.TargetFolder, disc.path("discs") + "/");
}

// Joliet names held as UTF-16 (Japanese, emoji, 64 characters): the tree shows the folders by
// their names, and every picture is found and written under its whole name.
TEST_F(WindowImage, JolietNamesAreShownFoundAndWrittenWhole) {
    std::vector<std::string> written;
    uint32_t seed = 1;
    for (const std::string& path : fx::WideJolietPaths()) {
        disc.kvx("wide/" + path, {.width = 8, .height = 4, .bitCount = 24, .seed = seed++});
        written.push_back(path.substr(0, path.size() - 4) + ".BMP");
    }
    std::sort(written.begin(), written.end());
    const std::string wide = disc.path("discs/WIDE.iso");
    fx::MakeIso(disc.path("wide"), wide, fx::JolietOnly());

    auto& state = kvx::converterState();
    auto form = open();
    // The emoji folder inside the image, picked in the tree by its name, then the image itself.
    pickSubFolder(*form, QStringLiteral("WIDE.iso"));
    pickSubFolder(*form, QStringLiteral("絵🎨"));
    EXPECT_EQ(state.PickedFolder, wide + "/絵🎨/");
    form->FolderView1.SelectPath(wide);
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    ASSERT_EQ(state.WizardStep, 2);
    EXPECT_EQ(state.ImageCount, static_cast<int>(written.size()));
    form->FolderView1.SelectPath(disc.path("discs/OUT"));
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    ASSERT_EQ(form->Notebook1.ActivePage(), QStringLiteral("Main"));
    ModalBoxes boxes;
    QTest::mouseClick(&form->BtnStart, Qt::LeftButton);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, QStringLiteral("コンバートを終了しました。"));
    EXPECT_EQ(fx::ListFiles(disc.path("discs/OUT")), written);
    for (const std::string& path : fx::WideJolietPaths()) {
        EXPECT_EQ(
            fx::ReadFileBytes(disc.path("discs/OUT/" + path.substr(0, path.size() - 4) + ".BMP")),
            fx::KvxPayload(fx::ReadFileBytes(disc.path("wide/" + path))))
            << path;
    }
}

// Entries a damaged image holds but cannot give (a folder leading back to the root, a Rock Ridge
// name holding "/") are counted on the confirm page with the folders that could not be read;
// the rest is found.
TEST_F(WindowImage, EntriesOfADamagedImageAreCountedAsFoldersThatCouldNotBeRead) {
    disc.kvx("damaged/GOOD.KVX");
    disc.kvx("damaged/LOOP/IN.KVX");
    disc.kvx("damaged/CG/AXB.KVX");
    const std::string image = disc.path("discs/DAMAGED.iso");
    fx::MakeIso(disc.path("damaged"), image, {"-R"});
    std::vector<uint8_t> bytes = fx::ReadFileBytes(image);
    fx::SetRecordExtent(bytes, "LOOP",
                        bytes[16 * 2048 + 156 + 2] | bytes[16 * 2048 + 156 + 3] << 8);
    fx::SetRockRidgeName(bytes, "AXB.KVX", "A/B.KVX");
    fx::WriteFileBytes(image, bytes);

    auto& state = kvx::converterState();
    auto form = open();
    form->FolderView1.SelectPath(image);
    ASSERT_EQ(form->FolderView1.GetSelectedPath(), image);
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    ASSERT_EQ(state.WizardStep, 2);
    EXPECT_EQ(state.ImageCount, 1);
    form->FolderView1.SelectPath(disc.path("discs/OUT"));
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    ASSERT_EQ(form->Notebook1.ActivePage(), QStringLiteral("Main"));
    EXPECT_TRUE(form->Label14.isVisible());
    EXPECT_EQ(form->Label14.text(), QStringLiteral("読み込めなかったフォルダー：2個"));
    const QStringList tip = form->Label14.toolTip().split(QLatin1Char('\n'));
    ASSERT_EQ(tip.size(), 2) << form->Label14.toolTip().toStdString();
    EXPECT_TRUE(tip[0] == q(image + "/CG/A\\x2FB.KVX") || tip[0] == q(image + "/LOOP"))
        << tip[0].toStdString();
}

TEST_F(WindowImage, AnImageThatCannotBeOpenedIsRefusedAsTheSourceWithTheReason) {
    // A sheet (so shown as an image) whose data file is not there.
    disc.file("discs/FAKE.cue", "FILE \"MISSING.bin\" BINARY\n  TRACK 01 MODE1/2352\n");
    auto& state = kvx::converterState();
    auto form = open();
    form->FolderView1.SelectPath(disc.path("discs/FAKE.cue"));
    ASSERT_EQ(state.PickedFolder, disc.path("discs/FAKE.cue") + "/");
    ModalBoxes boxes;
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_TRUE(boxes.boxes()[0].text.startsWith(QStringLiteral("ファイルを開けません。")))
        << boxes.boxes()[0].text.toStdString();
    EXPECT_TRUE(boxes.boxes()[0].text.contains(q(disc.path("discs/FAKE.cue"))));
    EXPECT_EQ(form->Notebook1.ActivePage(), QStringLiteral("InSel"));
    EXPECT_EQ(state.WizardStep, 1);
    EXPECT_EQ(form->catalogue().size(), 0u);
}

TEST_F(WindowImage, AnImageGivenAtTheStartOpensTheTreeInsideIt) {
    kvx::converterState() = kvx::ConverterState{};
    auto form = std::make_unique<TForm1>(
        disc.path("discs/kvxconv"), app::StartArgument{app::StartArgument::Kind::Image, image()});
    form->show();
    QApplication::processEvents();
    gui::TTreeNode* selected = form->FolderView1.Selected();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->Text(), QStringLiteral("GAME.iso"));
    EXPECT_TRUE(selected->Expanded());
    EXPECT_NE(childNamed(selected, QStringLiteral("CG")), nullptr);
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    EXPECT_EQ(kvx::converterState().ImageCount, 3);
    EXPECT_EQ(kvx::converterState().TargetFolder, disc.path("discs") + "/");
}

// "kvxconv GAME.iso/CG" as the command line checks it: the window opens in the image's folder,
// and the output goes beside the image; the image itself is refused as the target as read-only.
TEST_F(WindowImage, AFolderInsideAnImageGivenAtTheStartOpensTheTreeThere) {
    kvx::converterState() = kvx::ConverterState{};
    std::string error;
    const std::optional<kvx::StartArgument> start =
        kvx::ResolveStartArgument("GAME.iso/CG", disc.path("discs"), error);
    ASSERT_TRUE(start) << error;
    auto form = std::make_unique<TForm1>(disc.path("tool/kvxconv"), start);
    form->show();
    QApplication::processEvents();
    EXPECT_EQ(kvx::converterState().SourceFolder, image() + "/CG");
    gui::TTreeNode* selected = form->FolderView1.Selected();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->Text(), QStringLiteral("CG"));
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    EXPECT_EQ(kvx::converterState().ImageCount, 2);
    EXPECT_EQ(kvx::converterState().TargetFolder, disc.path("discs") + "/");

    form->FolderView1.SelectPath(image());
    ModalBoxes boxes;
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_TRUE(boxes.boxes()[0].text.startsWith(
        QStringLiteral("選択された「GAME.iso」はディスク イメージです。ディスク イメージは読み取り"
                       "専用のため、保存先に指定できません。")))
        << boxes.boxes()[0].text.toStdString();
    EXPECT_EQ(kvx::converterState().WizardStep, 2);
}

} // namespace
