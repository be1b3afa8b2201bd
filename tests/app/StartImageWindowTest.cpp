// SPDX-License-Identifier: GPL-3.0-or-later
// The window started with a disc image on its command line: the argument checked as the program
// checks it, the tree opened at the image itself, and OK (決定) scanning the image as the source,
// with the folder that holds it as the target. Each kind of image the reader knows by content.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "StartFolders.h"
#include "Unit1.h"
#include "core/ConverterState.h"
#include "core/StartArgument.h"
#include "fixtures/DiscImages.h"
#include "fixtures/DiscTree.h"
#include "fixtures/ModalBoxes.h"

namespace fx = kvx::fixtures;

namespace {

class StartImageWindow : public ::testing::Test {
protected:
    void SetUp() override {
        kvx::converterState() = kvx::ConverterState{};
        content.kvx("TITLE.KVX");
        content.kvx("CG/EV/EV001.KVX");
        content.kvx("CG/EV/EV002.KVX");
        content.file("CG/README.TXT", "not a picture");
        // The folder holds the image and no sub-folder: the image alone gives it something to
        // open in the tree, as in a downloads folder.
        disc.folder("IMAGES");
        fx::MakeIso(content.root(), disc.path("IMAGES/GAME.iso"), {"-R", "-J"});
    }

    // A raw-sector image of the same content with its cue sheet beside it; gives the sheet.
    std::string cueSheet() {
        const std::string iso = disc.path("IMAGES/GAME.iso");
        fx::WriteRawImage(iso, disc.path("IMAGES/GAME.bin"), fx::RawMode::Mode2Form1);
        const std::size_t sectors = fx::ReadFileBytes(iso).size() / 2048;
        disc.file("IMAGES/GAME.cue", fx::CueSheetText("GAME.bin", fx::RawMode::Mode2Form1,
                                                      static_cast<uint32_t>(sectors), 0));
        return disc.path("IMAGES/GAME.cue");
    }

    // The window of a copy kept elsewhere, started with path on its command line, checked as
    // the program checks it.
    std::unique_ptr<TForm1> start(const std::string& path) {
        std::string error;
        const std::optional<app::StartArgument> argument =
            kvx::ResolveStartArgument(path, "/", error);
        EXPECT_TRUE(argument) << path << ": " << error;
        if (!argument)
            return nullptr;
        EXPECT_EQ(argument->kind, app::StartArgument::Kind::Image);
        auto form = std::make_unique<TForm1>(disc.path("elsewhere/kvxconv"), argument);
        form->show();
        form->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
        QApplication::processEvents();
        return form;
    }

    // Starts with image, expects the tree on it, then OK: the scan of the whole image.
    void startAndScan(const std::string& image) {
        auto& state = kvx::converterState();
        auto form = start(image);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(state.SourceFolder, image);
        EXPECT_EQ(state.TargetFolder, disc.path("IMAGES"));
        EXPECT_EQ(form->Notebook1.ActivePage(), QStringLiteral("InSel"));
        EXPECT_EQ(form->FolderView1.GetSelectedPath(), image);
        EXPECT_EQ(state.PickedFolder, image + "/");

        ModalBoxes boxes;
        QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
        EXPECT_TRUE(boxes.boxes().empty())
            << boxes.boxes().front().text.toStdString(); // a refusal would say why
        ASSERT_EQ(state.WizardStep, 2);
        EXPECT_EQ(state.SourceFolder, image + "/");
        EXPECT_EQ(state.ImageCount, 3);
        EXPECT_EQ(form->catalogue().size(), 3u);
        // The target step opens beside the image, where its pictures can be written.
        EXPECT_EQ(state.TargetFolder, disc.path("IMAGES") + "/");
        EXPECT_EQ(form->FolderView1.GetSelectedPath(), disc.path("IMAGES"));
    }

    fx::DiscTree content;
    fx::DiscTree disc;
};

TEST_F(StartImageWindow, AnIsoImageIsSelectedInTheTreeAndScannedOnOk) {
    startAndScan(disc.path("IMAGES/GAME.iso"));
}

TEST_F(StartImageWindow, ACueSheetIsSelectedInTheTreeAndItsRawTrackScannedOnOk) {
    startAndScan(cueSheet());
}

} // namespace
