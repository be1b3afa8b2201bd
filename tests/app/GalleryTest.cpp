// SPDX-License-Identifier: GPL-3.0-or-later
// The gallery of the catalogue, driven as a person drives it from the confirm page: thumbnails
// with names and pixel sizes, checks changed with clicks and keys, the filter, the viewer, and
// then Start writing exactly the checked pictures.

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "GalleryForm.h"
#include "PictureViewer.h"
#include "Thumbnails.h"
#include "Unit1.h"
#include "WindowDriving.h"
#include "core/TextRules.h"
#include "fixtures/DiscTree.h"
#include "fixtures/ModalBoxes.h"

namespace fx = kvx::fixtures;

namespace {

using namespace windowdriving;

class Gallery : public ::testing::Test {
protected:
    void SetUp() override {
        kvx::converterState() = kvx::ConverterState{};
        disc.kvx("TITLE.KVX", {.width = 64, .height = 48, .bitCount = 24});
        disc.kvx("CG/EV/EV001.KVX", {.width = 40, .height = 30, .bitCount = 8});
        disc.kvx("CG/EV/ev002.kvx", {.width = 33, .height = 7, .bitCount = 24, .topDown = true});
        disc.kvx("MAP/M01.KVX", {.width = 16, .height = 16, .bitCount = 4});
        disc.kvx("MAP/M02.KVX", {.width = 1600, .height = 1200, .bitCount = 24});
        disc.folder("SAVE");
    }

    // The window on its confirm page, the target SAVE, and the gallery opened by its button with
    // every thumbnail in.
    void openGallery() {
        form = openWindow(disc.root() + "kvxconv");
        QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
        pickSubFolder(*form, QStringLiteral("SAVE"));
        QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
        ASSERT_EQ(form->Notebook1.ActivePage(), QStringLiteral("Main"));
        ASSERT_EQ(form->BtnGallery.text(), QStringLiteral("画像一覧..."));
        QTest::mouseClick(&form->BtnGallery, Qt::LeftButton);
        gallery = form->gallery();
        ASSERT_NE(gallery, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(gallery));
        ASSERT_TRUE(QTest::qWaitFor([this] {
            for (std::size_t row = 0; row < model().size(); ++row)
                if (gallery->thumbnails().state(row) == ThumbnailCache::State::Unknown)
                    return false;
            return true;
        }));
    }

    CatalogueModel& model() { return form->catalogueModel(); }
    // The gallery's item of the picture with this file name.
    QModelIndex item(const std::string& fname) {
        for (std::size_t row = 0; row < model().size(); ++row)
            if (model().at(row).fname == fname)
                return gallery->shown().mapFromSource(model().index(int(row), 0));
        return {};
    }
    bool checked(const std::string& fname) {
        return item(fname).data(Qt::CheckStateRole).toInt() == Qt::Checked;
    }
    QPoint middleOf(const QModelIndex& index) {
        return gallery->ListGallery.visualRect(index).center();
    }
    QPoint checkOf(const QModelIndex& index) {
        return GalleryDelegate::CheckRect(gallery->ListGallery.visualRect(index)).center();
    }
    QWidget* viewport() { return gallery->ListGallery.viewport(); }
    int64_t bytesOf(const std::vector<std::string>& relatives) const {
        int64_t sum = 0;
        for (const auto& relative : relatives)
            sum += int64_t(std::filesystem::file_size(disc.path(relative)));
        return sum;
    }
    // Start, the finish message answered.
    void start() {
        ModalBoxes boxes;
        QTest::mouseClick(&form->BtnStart, Qt::LeftButton);
        ASSERT_EQ(boxes.boxes().size(), 1u);
    }
    void expectWritten(const std::vector<std::string>& packed) {
        std::vector<std::string> outputs;
        for (const std::string& file : packed)
            outputs.push_back(file.substr(0, file.size() - 4) + ".BMP");
        std::sort(outputs.begin(), outputs.end());
        EXPECT_EQ(fx::ListFiles(disc.root() + "SAVE/"), outputs);
        for (const std::string& file : packed)
            EXPECT_EQ(
                fx::ReadFileBytes(disc.path("SAVE/" + file.substr(0, file.size() - 4) + ".BMP")),
                fx::KvxPayload(fx::ReadFileBytes(disc.path(file))))
                << file;
    }

    fx::DiscTree disc;
    std::unique_ptr<TForm1> form;
    TGalleryForm* gallery = nullptr;
};

TEST_F(Gallery, ShowsEveryPictureCheckedWithItsNameAndSizeToTheEyeAndTheScreenReader) {
    openGallery();
    EXPECT_EQ(gallery->windowTitle(), QStringLiteral("画像一覧"));
    EXPECT_TRUE(gallery->isModal() || gallery->windowModality() == Qt::WindowModal);
    ASSERT_EQ(gallery->shown().rowCount(), 5);
    // In catalogue order, as the hidden list holds them.
    for (int row = 0; row < 5; ++row)
        EXPECT_EQ(gallery->shown().index(row, 0).data().toString(),
                  form->ListView1.model()->index(row, 0).data().toString());
    EXPECT_EQ(gallery->LabelCount.text(),
              QStringLiteral("5 / 5 枚を選択（%1）")
                  .arg(q(kvx::SizeText(kvx::converterState().ImageBytes))));

    const std::map<std::string, QString> pixels = {{"TITLE.KVX", "64 × 48"},
                                                   {"EV001.KVX", "40 × 30"},
                                                   {"ev002.kvx", "33 × 7"},
                                                   {"M01.KVX", "16 × 16"},
                                                   {"M02.KVX", "1600 × 1200"}};
    QAccessibleInterface* list = QAccessible::queryAccessibleInterface(&gallery->ListGallery);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->text(QAccessible::Name), QStringLiteral("画像"));
    for (const auto& [fname, size] : pixels) {
        SCOPED_TRACE(fname);
        const QModelIndex index = item(fname);
        ASSERT_TRUE(index.isValid());
        EXPECT_TRUE(checked(fname));
        const QImage* thumbnail =
            gallery->thumbnails().thumbnail(std::size_t(gallery->shown().mapToSource(index).row()));
        ASSERT_NE(thumbnail, nullptr);
        EXPECT_LE(thumbnail->width(), GalleryDelegate::kThumbnail);
        EXPECT_LE(thumbnail->height(), GalleryDelegate::kThumbnail);
        EXPECT_TRUE(index.data(Qt::AccessibleDescriptionRole).toString().endsWith(size));
        EXPECT_TRUE(index.data(Qt::ToolTipRole).toString().contains(size));
        // The screen reader hears the name and whether it is checked.
        QAccessibleInterface* cell = nullptr;
        for (int i = 0; i < list->childCount() && !cell; ++i)
            if (list->child(i)->text(QAccessible::Name) == index.data().toString())
                cell = list->child(i);
        ASSERT_NE(cell, nullptr);
        EXPECT_TRUE(cell->state().checkable);
        EXPECT_TRUE(cell->state().checked);
    }
    // The big picture's thumbnail keeps its proportions.
    const QImage* big = gallery->thumbnails().thumbnail(
        std::size_t(gallery->shown().mapToSource(item("M02.KVX")).row()));
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(big->size(), QSize(96, 72));
}

TEST_F(Gallery, ClicksAndKeysUncheckAndStartWritesExactlyTheCheckedPictures) {
    openGallery();
    // A click on the check box of one picture.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, checkOf(item("TITLE.KVX")));
    EXPECT_FALSE(checked("TITLE.KVX"));
    // A click elsewhere on a picture selects it and leaves its check alone; the space bar
    // toggles it.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, middleOf(item("M01.KVX")));
    EXPECT_TRUE(checked("M01.KVX"));
    QTest::keyClick(viewport(), Qt::Key_Space);
    EXPECT_FALSE(checked("M01.KVX"));
    // The arrow keys move on; the space bar twice toggles there and back.
    const QModelIndex before = gallery->ListGallery.currentIndex();
    QTest::keyClick(viewport(), Qt::Key_Right);
    ASSERT_NE(gallery->ListGallery.currentIndex(), before);
    const std::string next =
        model()
            .at(std::size_t(
                gallery->shown().mapToSource(gallery->ListGallery.currentIndex()).row()))
            .fname;
    QTest::keyClick(viewport(), Qt::Key_Space);
    QTest::keyClick(viewport(), Qt::Key_Space);
    EXPECT_TRUE(checked(next));

    EXPECT_EQ(model().checkedCount(), 3u);
    const int64_t checkedBytes = bytesOf({"CG/EV/EV001.KVX", "CG/EV/ev002.kvx", "MAP/M02.KVX"});
    EXPECT_EQ(gallery->LabelCount.text(),
              QStringLiteral("3 / 5 枚を選択（%1）").arg(q(kvx::SizeText(checkedBytes))));
    // The confirm page follows: the image total and what Start plans.
    EXPECT_EQ(form->Label9.text(), q(kvx::SizeText(checkedBytes)));
    EXPECT_EQ(kvx::converterState().PlannedCount, 3);

    QTest::mouseClick(&gallery->BtnClose, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return form->gallery() == nullptr; }));
    start();
    expectWritten({"CG/EV/EV001.KVX", "CG/EV/ev002.kvx", "MAP/M02.KVX"});
    EXPECT_EQ(kvx::converterState().ConvertedCount, 3);
    EXPECT_EQ(form->StatusBar1.PanelText(0), QStringLiteral("3/3"));
}

TEST_F(Gallery, WithEveryPictureCheckedStartWritesWhatItAlwaysWrote) {
    openGallery();
    // Unchecked and checked again: the choice is everything once more.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, checkOf(item("EV001.KVX")));
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, checkOf(item("EV001.KVX")));
    EXPECT_TRUE(model().selection().allChosen());
    gallery->close();
    EXPECT_EQ(form->Label9.text(), q(kvx::SizeText(kvx::converterState().ImageBytes)));
    EXPECT_EQ(kvx::converterState().PlannedCount, 5);
    start();
    expectWritten(
        {"CG/EV/EV001.KVX", "CG/EV/ev002.kvx", "MAP/M01.KVX", "MAP/M02.KVX", "TITLE.KVX"});
    EXPECT_EQ(form->StatusBar1.PanelText(0), QStringLiteral("5/5"));
}

TEST_F(Gallery, TheFilterNarrowsTheItemsAndTheButtonsActOnWhatIsShown) {
    openGallery();
    QTest::keyClicks(&gallery->EditFilter, QStringLiteral("ev"));
    // The folder CG/EV and the name ev002, in either case.
    ASSERT_EQ(gallery->shown().rowCount(), 2);
    EXPECT_TRUE(item("EV001.KVX").isValid());
    EXPECT_TRUE(item("ev002.kvx").isValid());
    EXPECT_FALSE(item("TITLE.KVX").isValid());
    QTest::mouseClick(&gallery->BtnNone, Qt::LeftButton);
    QTest::keyClick(&gallery->EditFilter, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(&gallery->EditFilter, QStringLiteral("map/"));
    ASSERT_EQ(gallery->shown().rowCount(), 2);
    QTest::mouseClick(&gallery->BtnInvert, Qt::LeftButton);
    gallery->EditFilter.clear();
    ASSERT_EQ(gallery->shown().rowCount(), 5);
    EXPECT_FALSE(checked("EV001.KVX"));
    EXPECT_FALSE(checked("ev002.kvx"));
    EXPECT_FALSE(checked("M01.KVX")); // inverted while shown
    EXPECT_FALSE(checked("M02.KVX"));
    EXPECT_TRUE(checked("TITLE.KVX")); // not shown then, left alone
    EXPECT_EQ(gallery->LabelCount.text(),
              QStringLiteral("1 / 5 枚を選択（%1）").arg(q(kvx::SizeText(bytesOf({"TITLE.KVX"})))));
    QTest::mouseClick(&gallery->BtnInvert, Qt::LeftButton);
    EXPECT_EQ(model().checkedCount(), 4u);
    QTest::mouseClick(&gallery->BtnAll, Qt::LeftButton);
    EXPECT_TRUE(model().selection().allChosen());
}

TEST_F(Gallery, TheViewerShowsThePictureFittedAtFullSizeZoomedAndPanned) {
    openGallery();
    // A double click as the window system gives it: press, release, double click, release.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, middleOf(item("M02.KVX")));
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, middleOf(item("M02.KVX")));
    EXPECT_TRUE(checked("M02.KVX")); // opening leaves the check alone
    TPictureViewer* viewer = gallery->viewer();
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    PictureView& view = viewer->View;
    EXPECT_EQ(view.picture().size(), QSize(1600, 1200));
    // Opened fitted into the window.
    EXPECT_TRUE(view.fitting());
    EXPECT_LT(view.scale(), 1.0);
    EXPECT_LE(1600 * view.scale(), view.viewport()->width() + 1);
    // The pixels are the picture's own.
    const fx::Rgb want = fx::ExpectedPixel({.width = 1600, .height = 1200, .bitCount = 24}, 5, 7);
    EXPECT_EQ(view.picture().pixelColor(5, 7), QColor(want.r, want.g, want.b));
    QTest::mouseClick(&viewer->BtnActual, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(view.scale(), 1.0);
    EXPECT_TRUE(viewer->LabelZoom.text().endsWith(QStringLiteral("100%")));
    // 100 % keeps the middle of the view where it was; dragging pans.
    const QPoint start = view.offset();
    EXPECT_GT(start.x(), 0);
    const QPoint from = view.viewport()->rect().center();
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, QPointF(from - QPoint(50, 40)),
                     view.viewport()->mapToGlobal(QPointF(from - QPoint(50, 40))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(view.viewport(), &move);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, from - QPoint(50, 40));
    const QPoint panned = start + QPoint(50, 40);
    EXPECT_EQ(view.offset(), panned);
    // The wheel zooms about the pointer.
    const QPoint at(10, 10);
    QWheelEvent wheel(QPointF(at), view.viewport()->mapToGlobal(QPointF(at)), QPoint(),
                      QPoint(0, 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(view.viewport(), &wheel);
    EXPECT_DOUBLE_EQ(view.scale(), 1.25);
    // The picture's point under the pointer stays under it.
    EXPECT_EQ(view.offset(), (panned + at) * 1.25 - at);
    QTest::mouseClick(&viewer->BtnFit, Qt::LeftButton);
    EXPECT_TRUE(view.fitting());
    QTest::mouseClick(&viewer->BtnClose, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([this] { return gallery->viewer() == nullptr; }));

    // Enter opens the current picture too.
    gallery->ListGallery.setCurrentIndex(item("TITLE.KVX"));
    QTest::keyClick(viewport(), Qt::Key_Return);
    ASSERT_NE(gallery->viewer(), nullptr);
    EXPECT_EQ(gallery->viewer()->View.picture().size(), QSize(64, 48));
}

TEST_F(Gallery, TheViewerHoldsOfALargePictureOnlyAnOverviewAndThePartOnScreen) {
    const fx::BmpShape shape{.width = 5000, .height = 4000, .bitCount = 1};
    disc.kvx("OMAKE/POSTER.KVX", shape);
    openGallery();
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, middleOf(item("POSTER.KVX")));
    QTest::mouseDClick(viewport(), Qt::LeftButton, {}, middleOf(item("POSTER.KVX")));
    TPictureViewer* viewer = gallery->viewer();
    ASSERT_NE(viewer, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(viewer));
    PictureView& view = viewer->View;
    EXPECT_EQ(view.pictureSize(), QSize(5000, 4000));
    EXPECT_TRUE(viewer->LabelZoom.text().startsWith(QStringLiteral("5000 × 4000")));
    // Fitted, the overview is enough: nothing is decoded at full size.
    EXPECT_LE(view.picture().width(), 4096);
    EXPECT_LE(view.picture().height(), 4096);
    view.viewport()->repaint();
    EXPECT_TRUE(view.decodedRegion().isEmpty());
    // At 100 % the part on screen (and some around it) is decoded, not the picture.
    QTest::mouseClick(&viewer->BtnActual, Qt::LeftButton);
    view.viewport()->repaint();
    const QRect part = view.decodedRegion();
    const QSize area = view.viewport()->size();
    ASSERT_FALSE(part.isEmpty());
    EXPECT_LE(part.width(), 2 * area.width() + 2);
    EXPECT_LE(part.height(), 2 * area.height() + 2);
    EXPECT_TRUE(part.contains(QRect(view.offset(), area)));
    for (const QPoint at : {QPoint(0, 0), QPoint(part.width() - 1, part.height() - 1)}) {
        const QPoint inPicture = part.topLeft() + at;
        const fx::Rgb want = fx::ExpectedPixel(shape, inPicture.x(), inPicture.y());
        EXPECT_EQ(view.decodedPart().pixelColor(at), QColor(want.r, want.g, want.b));
    }
}

TEST_F(Gallery, ABrokenPictureShowsWhyAndStaysCheckable) {
    // The scan takes it (its payload starts with BM), but its info header is nothing.
    std::vector<uint8_t> broken(12 + 80, 0);
    broken[12] = 'B';
    broken[13] = 'M';
    disc.file("CG/BROKEN.KVX", broken);
    openGallery();
    const std::size_t row = std::size_t(gallery->shown().mapToSource(item("BROKEN.KVX")).row());
    EXPECT_EQ(gallery->thumbnails().state(row), ThumbnailCache::State::Broken);
    EXPECT_EQ(gallery->thumbnails().thumbnail(row), nullptr);
    const QString why = item("BROKEN.KVX").data(Qt::ToolTipRole).toString();
    EXPECT_TRUE(why.startsWith(QStringLiteral("ビットマップ画像として正しくありません。\n")))
        << why.toStdString();
    EXPECT_GT(why.size(), 25);
    // The viewer says the same in place of the picture.
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, middleOf(item("BROKEN.KVX")));
    QTest::keyClick(viewport(), Qt::Key_Return);
    ASSERT_NE(gallery->viewer(), nullptr);
    EXPECT_TRUE(gallery->viewer()->LabelProblem.isVisibleTo(gallery->viewer()));
    EXPECT_TRUE(gallery->viewer()->LabelProblem.text().startsWith(
        QStringLiteral("ビットマップ画像として正しくありません。\n")));
    EXPECT_TRUE(gallery->viewer()->View.pictureSize().isEmpty());
    gallery->viewer()->close();
    ASSERT_TRUE(QTest::qWaitFor([this] { return gallery->viewer() == nullptr; }));
    // Checkable like any other: unchecked, the rest is written.
    EXPECT_TRUE(checked("BROKEN.KVX"));
    QTest::mouseClick(viewport(), Qt::LeftButton, {}, checkOf(item("BROKEN.KVX")));
    EXPECT_FALSE(checked("BROKEN.KVX"));
    gallery->close();
    start();
    expectWritten(
        {"CG/EV/EV001.KVX", "CG/EV/ev002.kvx", "MAP/M01.KVX", "MAP/M02.KVX", "TITLE.KVX"});
}

// The cache holds no more than its bound, the least recently shown given up first, and keeps
// what it learnt of every picture.
TEST(Thumbnails, HoldAtMostTheirBoundAndRememberEveryPicture) {
    fx::DiscTree disc;
    CatalogueModel catalogue;
    for (int i = 0; i < 12; ++i) {
        const std::string name = "P" + std::to_string(i) + ".KVX";
        disc.kvx(name, {.width = 10 + i, .height = 5});
        catalogue.append({"P" + std::to_string(i), name, "", "1", 0});
    }
    ThumbnailCache cache(catalogue, disc.root(), QSize(8, 8), 4);
    std::vector<std::size_t> all;
    for (std::size_t row = 0; row < 12; ++row)
        all.push_back(row);
    cache.want(all);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cache.busyCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_LE(cache.heldCount(), 4u);
    for (std::size_t row = 0; row < 12; ++row) {
        EXPECT_EQ(cache.state(row), ThumbnailCache::State::Shown);
        EXPECT_EQ(cache.pixels(row), QSize(10 + int(row), 5));
    }
    // Asked again, what is held is not made again and what was given up is.
    int made = 0;
    QObject::connect(&cache, &ThumbnailCache::made, [&made](std::size_t) { ++made; });
    cache.want(all);
    ASSERT_TRUE(QTest::qWaitFor([&] { return cache.busyCount() == 0; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(made, 12 - 4);
    EXPECT_LE(cache.heldCount(), 4u);
}

// After the rows asked for, the others are made in catalogue order until the bound is reached,
// and no further.
TEST(Thumbnails, FillTheRestInTheBackgroundUpToTheirBound) {
    fx::DiscTree disc;
    CatalogueModel catalogue;
    for (int i = 0; i < 10; ++i) {
        const std::string name = "P" + std::to_string(i) + ".KVX";
        disc.kvx(name, {.width = 10 + i, .height = 5});
        catalogue.append({"P" + std::to_string(i), name, "", "1", 0});
    }
    ThumbnailCache cache(catalogue, disc.root(), QSize(8, 8), 4);
    cache.want({7});
    ASSERT_TRUE(QTest::qWaitFor([&] {
        QCoreApplication::processEvents();
        return cache.busyCount() == 0 && cache.heldCount() == 4;
    }));
    QTest::qWait(20);
    EXPECT_EQ(cache.heldCount(), 4u);
    EXPECT_NE(cache.thumbnail(7), nullptr);
    // The first rows of the catalogue, then nothing more.
    for (std::size_t row = 0; row < 3; ++row)
        EXPECT_EQ(cache.state(row), ThumbnailCache::State::Shown) << row;
    for (std::size_t row = 3; row < 7; ++row)
        EXPECT_EQ(cache.state(row), ThumbnailCache::State::Unknown) << row;
}

} // namespace
