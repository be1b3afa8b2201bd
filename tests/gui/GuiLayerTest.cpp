// SPDX-License-Identifier: GPL-3.0-or-later
// The GUI layer the window is written against: the guard and its error box, the close request
// that waits, alignment, the notebook, the status panels, the image control, the message box.

#include <gtest/gtest.h>

#include <QAbstractEventDispatcher>
#include <QBuffer>
#include <QCloseEvent>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "fixtures/Bmp.h"
#include "fixtures/ModalBoxes.h"
#include "gui/Align.h"
#include "gui/Application.h"
#include "gui/Controls.h"
#include "gui/Form.h"
#include "gui/ImageControl.h"
#include "gui/MessageBox.h"
#include "gui/Notebook.h"
#include "gui/StatusBar.h"
#include "gui/Text.h"

namespace {

struct NotStd {};

QByteArray bmpBytes(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

QImage checkerboard(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y, (x + y) % 2 ? qRgb(255, 0, 0) : qRgb(0, 0, 255));
    return image;
}

} // namespace

TEST(GuiGuard, AnErrorAbandonsTheHandlerAndShowsTheStandardBox) {
    struct Case {
        std::function<void()> fail;
        QString expected;
    };
    const Case cases[] = {
        {[] { throw std::runtime_error("disk on fire"); }, QStringLiteral("disk on fire")},
        {[] { throw std::runtime_error("\xe8\xaa\xad\xe3\x82\x81\xe3\x81\xaa\xe3\x81\x84"); },
         QStringLiteral("読めない")},
        {[] { throw NotStd{}; }, QStringLiteral("原因不明のエラーが発生しました。")},
    };
    for (const Case& c : cases) {
        ModalBoxes boxes;
        bool ranOn = false;
        const bool completed = gui::Application::Guard([&] {
            c.fail();
            ranOn = true;
        });
        EXPECT_FALSE(completed);
        EXPECT_FALSE(ranOn);
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].text, c.expected);
        // The title the test entry gives the application.
        EXPECT_EQ(boxes.boxes()[0].title, QStringLiteral("画像コンバータ（KVX拡張子用）"));
        EXPECT_EQ(boxes.boxes()[0].icon, QMessageBox::Critical);
        EXPECT_FALSE(gui::Application::Busy());
    }
}

TEST(GuiGuard, AWordingInstalledLaterTakesPrecedenceAndCanDecline) {
    struct Special : std::runtime_error {
        using std::runtime_error::runtime_error;
    };
    gui::Application::AddErrorWording([](const std::exception& e) -> std::optional<QString> {
        if (dynamic_cast<const Special*>(&e))
            return QStringLiteral("特別: ") + QString::fromUtf8(e.what());
        return std::nullopt;
    });
    EXPECT_EQ(gui::Application::DescribeError(std::make_exception_ptr(Special("x"))),
              QStringLiteral("特別: x"));
    EXPECT_EQ(gui::Application::DescribeError(std::make_exception_ptr(std::logic_error("y"))),
              QStringLiteral("y"));
    // A message of its own keeps its lines; a name in it is shown as names are.
    EXPECT_EQ(gui::Application::DescribeError(
                  std::make_exception_ptr(std::logic_error("first\n/disc/\x89\xe6\xff\tz"))),
              QStringLiteral("first\n/disc/\\x89\\xE6\\xFF\\x09z"));
}

TEST(GuiGuard, ACompletedHandlerShowsNothing) {
    ModalBoxes boxes;
    int runs = 0;
    EXPECT_TRUE(gui::Application::Guard([&] { ++runs; }));
    EXPECT_EQ(runs, 1);
    QTest::qWait(20);
    EXPECT_TRUE(boxes.boxes().empty());
}

// The suites run the event loop the program chooses: Qt's own, not GLib's, unless the user has
// chosen either way.
TEST(GuiEventLoop, TheProgramRunsQtsOwnLoopUnlessTheUserChose) {
    const QByteArray dispatcher = QAbstractEventDispatcher::instance()->metaObject()->className();
    EXPECT_FALSE(dispatcher.contains("Glib")) << dispatcher.constData();
    // Once the application object is made the environment is the user's again, so that the
    // programs this one starts (a file's opener) choose their own loop: as the run began.
    std::ifstream started("/proc/self/environ", std::ios::binary);
    std::optional<std::string> startedWith;
    for (std::string entry; std::getline(started, entry, '\0');)
        if (entry.rfind("QT_NO_GLIB=", 0) == 0)
            startedWith = entry.substr(std::strlen("QT_NO_GLIB="));
    EXPECT_EQ(qEnvironmentVariableIsSet("QT_NO_GLIB"), startedWith.has_value());
    if (startedWith) {
        EXPECT_EQ(qgetenv("QT_NO_GLIB").toStdString(), *startedWith);
    }

    const QByteArray before = qgetenv("QT_NO_GLIB");
    const struct {
        const char* set; // null: not set
        QByteArray chosen;
    } cases[] = {{nullptr, "1"}, {"", ""}, {"0", "0"}, {"1", "1"}};
    for (const auto& c : cases) {
        if (c.set)
            qputenv("QT_NO_GLIB", c.set);
        else
            qunsetenv("QT_NO_GLIB");
        gui::Application::ChooseEventLoop();
        EXPECT_TRUE(qEnvironmentVariableIsSet("QT_NO_GLIB"));
        EXPECT_EQ(qgetenv("QT_NO_GLIB"), c.chosen) << (c.set ? c.set : "(not set)");
    }
    qputenv("QT_NO_GLIB", before);
}

TEST(GuiForm, ACloseRequestDuringAHandlerWaitsUntilTheOutermostHandlerHasReturned) {
    gui::Form form;
    int closes = 0;
    form.OnClose = [&] { ++closes; };
    form.show();
    bool visibleInside = false;
    bool visibleAfterInner = false;
    gui::Application::Guard([&] {
        // The desktop's close box, delivered while the handler lets messages through.
        QCloseEvent event;
        QApplication::sendEvent(&form, &event);
        form.Close();
        gui::Application::ProcessMessages();
        gui::Application::Guard([] {});
        visibleAfterInner = form.isVisible();
        visibleInside = form.isVisible() && closes == 0;
    });
    EXPECT_TRUE(visibleInside);
    EXPECT_TRUE(visibleAfterInner);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(closes, 1);
}

TEST(GuiForm, ACloseWaitsAlsoForAHandlerThatFails) {
    ModalBoxes boxes;
    gui::Form form;
    form.show();
    gui::Application::Guard([&] {
        form.Close();
        throw std::runtime_error("stopped");
    });
    EXPECT_EQ(boxes.boxes().size(), 1u);
    EXPECT_FALSE(form.isVisible());
}

TEST(GuiForm, ACloseOutsideAnyHandlerHappensAtOnceAndAFailingOnCloseKeepsTheWindow) {
    gui::Form form;
    form.show();
    form.Close();
    EXPECT_FALSE(form.isVisible());

    ModalBoxes boxes;
    gui::Form stubborn;
    stubborn.OnClose = [] { throw std::runtime_error("not now"); };
    stubborn.show();
    stubborn.Close();
    EXPECT_TRUE(stubborn.isVisible());
    EXPECT_EQ(boxes.boxes().size(), 1u);
}

TEST(GuiForm, SetBoundsPlacesTheFrameAndSizesTheClientArea) {
    gui::Form form;
    form.SetBounds(245, 123, 385, 328);
    EXPECT_EQ(form.pos(), QPoint(245, 123));
    EXPECT_EQ(form.ClientWidth(), 385);
    EXPECT_EQ(form.ClientHeight(), 328);
}

TEST(GuiAlign, BottomThenClientShareTheParentAndFollowItsSize) {
    QWidget parent;
    parent.resize(385, 328);
    QWidget bottom(&parent), client(&parent), free(&parent);
    bottom.resize(100, 19);
    free.setGeometry(5, 6, 7, 8);
    gui::SetAlign(&bottom, gui::Align::Bottom);
    gui::SetAlign(&client, gui::Align::Client);
    EXPECT_EQ(bottom.geometry(), QRect(0, 309, 385, 19));
    EXPECT_EQ(client.geometry(), QRect(0, 0, 385, 309));
    EXPECT_EQ(free.geometry(), QRect(5, 6, 7, 8));

    parent.show();
    parent.resize(500, 400);
    QApplication::processEvents();
    EXPECT_EQ(bottom.geometry(), QRect(0, 381, 500, 19));
    EXPECT_EQ(client.geometry(), QRect(0, 0, 500, 381));

    // A size set on a client-aligned notebook is taken back by its alignment.
    gui::Notebook notebook(&client);
    gui::SetAlign(&notebook, gui::Align::Client);
    notebook.SetHeight(2000);
    notebook.SetWidth(3);
    EXPECT_EQ(notebook.geometry(), client.contentsRect());
    gui::SetAlign(&notebook, gui::Align::None);
    notebook.SetHeight(20);
    notebook.SetWidth(30);
    EXPECT_EQ(notebook.size(), QSize(30, 20));
}

TEST(GuiAlign, AFrameLeavesItsEdgeToTheAlignedChild) {
    gui::ScrollBox box;
    box.resize(385, 309);
    QWidget child(&box);
    gui::SetAlign(&child, gui::Align::Client);
    EXPECT_EQ(child.geometry(), box.contentsRect());
    EXPECT_LT(child.width(), 385);
}

TEST(GuiNotebook, PagesAreChosenByCaption) {
    gui::Notebook notebook;
    QWidget a, b, c;
    notebook.AddPage(QStringLiteral("GView"), &a);
    notebook.AddPage(QStringLiteral("InSel"), &b);
    notebook.AddPage(QStringLiteral("Main"), &c);
    EXPECT_EQ(notebook.Pages(), (QStringList{"GView", "InSel", "Main"}));
    EXPECT_EQ(notebook.ActivePage(), QStringLiteral("GView"));
    notebook.SetActivePage(QStringLiteral("Main"));
    EXPECT_EQ(notebook.ActivePage(), QStringLiteral("Main"));
    EXPECT_EQ(notebook.currentWidget(), &c);
    EXPECT_EQ(notebook.Page(QStringLiteral("InSel")), &b);
    EXPECT_EQ(notebook.Page(QStringLiteral("Nope")), nullptr);
    EXPECT_THROW(notebook.SetActivePage(QStringLiteral("main")), std::out_of_range);
    EXPECT_EQ(notebook.ActivePage(), QStringLiteral("Main"));
    QWidget d;
    EXPECT_THROW(notebook.AddPage(QStringLiteral("GView"), &d), std::invalid_argument);
    EXPECT_EQ(notebook.count(), 3);
    // The pages are the test's; take them back before they go.
    for (QWidget* page : {&a, &b, &c})
        notebook.removeWidget(page);
}

TEST(GuiStatusBar, FixedPanelsFromTheLeftAndTheLastStretches) {
    gui::StatusBar bar;
    bar.resize(385, 19);
    bar.AddPanel(80);
    bar.AddPanel(50);
    EXPECT_EQ(bar.PanelCount(), 2);
    const QRect first = bar.PanelRect(0);
    const QRect last = bar.PanelRect(1);
    EXPECT_EQ(first.left(), 0);
    EXPECT_EQ(first.width(), 80);
    EXPECT_GT(last.left(), first.right());
    EXPECT_GT(last.width(), 250); // to the size grip, not 50
    EXPECT_LE(last.right(), 384);

    std::vector<std::pair<int, QString>> changes;
    QObject::connect(&bar, &gui::StatusBar::panelTextChanged,
                     [&](int index, const QString& text) { changes.emplace_back(index, text); });
    std::vector<std::pair<int, QString>> writes;
    QObject::connect(&bar, &gui::StatusBar::panelTextSet,
                     [&](int index, const QString& text) { writes.emplace_back(index, text); });
    bar.SetPanelText(1, QStringLiteral("BMPﾌｧｲﾙ:0個(0B)"));
    bar.SetPanelText(1, QStringLiteral("BMPﾌｧｲﾙ:0個(0B)")); // unchanged: no report
    bar.SetPanelText(0, QStringLiteral("1/3"));
    bar.SetPanelText(2, QStringLiteral("nowhere"));
    bar.SetPanelText(-1, QStringLiteral("nowhere"));
    EXPECT_EQ(bar.PanelText(0), QStringLiteral("1/3"));
    EXPECT_EQ(bar.PanelText(1), QStringLiteral("BMPﾌｧｲﾙ:0個(0B)"));
    EXPECT_EQ(bar.PanelText(2), QString());
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0], std::make_pair(1, QStringLiteral("BMPﾌｧｲﾙ:0個(0B)")));
    EXPECT_EQ(changes[1], std::make_pair(0, QStringLiteral("1/3")));
    // Every write on a panel is reported, the repeated one too; none on a panel that is not.
    ASSERT_EQ(writes.size(), 3u);
    EXPECT_EQ(writes[0], changes[0]);
    EXPECT_EQ(writes[1], changes[0]);
    EXPECT_EQ(writes[2], changes[1]);
}

// The control copies the common bitmaps itself and leaves the rest to the decoder: either way a
// person sees what the decoder makes of the file, pixel for pixel.
TEST(GuiImageControl, EveryKindOfBitmapShowsTheDecodersPixels) {
    using kvx::fixtures::BmpShape;
    using kvx::fixtures::Pattern;
    for (const uint16_t bits : {1, 4, 8, 16, 24, 32}) {
        for (const bool topDown : {false, true}) {
            for (const QSize size : {QSize(1, 1), QSize(3, 7), QSize(33, 5), QSize(64, 2)}) {
                const BmpShape shape{.width = size.width(),
                                     .height = size.height(),
                                     .bitCount = bits,
                                     .topDown = topDown,
                                     .pattern = Pattern::Plasma,
                                     .seed = 7};
                const std::vector<uint8_t> bmp = kvx::fixtures::MakeBmp(shape);
                const QByteArray bytes(reinterpret_cast<const char*>(bmp.data()),
                                       qsizetype(bmp.size()));
                SCOPED_TRACE(testing::Message() << bits << " bits, " << size.width() << "x"
                                                << size.height() << (topDown ? " top-down" : ""));
                const QImage expected = QImage::fromData(bytes, "BMP");
                ASSERT_FALSE(expected.isNull());
                gui::ImageControl image;
                image.LoadFromBytes(bytes.constData(), std::size_t(bytes.size()));
                ASSERT_EQ(image.Picture().size(), size);
                for (int y = 0; y < size.height(); ++y)
                    for (int x = 0; x < size.width(); ++x)
                        ASSERT_EQ(image.Picture().pixel(x, y), expected.pixel(x, y))
                            << x << "," << y;
            }
        }
    }
}

// A stream read from its position: after the picture, the stream stands past its pixels, with
// or without the decoder.
TEST(GuiImageControl, AStreamStandsPastThePictureAfterLoading) {
    for (const uint16_t bits : {4, 24}) {
        const std::vector<uint8_t> bmp =
            kvx::fixtures::MakeBmp({.width = 5, .height = 3, .bitCount = bits});
        QByteArray bytes("head");
        bytes.append(reinterpret_cast<const char*>(bmp.data()), qsizetype(bmp.size()));
        bytes.append("tail");
        QBuffer stream(&bytes);
        stream.open(QIODevice::ReadOnly);
        stream.seek(4);
        gui::ImageControl image;
        image.LoadFromStream(stream);
        EXPECT_EQ(image.Picture().size(), QSize(5, 3)) << bits;
        EXPECT_EQ(stream.read(4), QByteArray("tail")) << bits;
    }
}

TEST(GuiImageControl, ShowsABitmapAtItsNaturalSizeFromTheTopLeft) {
    gui::ImageControl image;
    image.resize(100, 100);
    const QByteArray bytes = bmpBytes(checkerboard(40, 30));
    image.LoadFromBytes(bytes.constData(), std::size_t(bytes.size()));
    EXPECT_EQ(image.Picture().size(), QSize(40, 30));
    EXPECT_EQ(image.Picture().pixel(1, 0), qRgb(255, 0, 0));
    EXPECT_FALSE(image.hasScaledContents());
    EXPECT_EQ(image.alignment(), Qt::AlignLeft | Qt::AlignTop);

    // What a person sees: the picture's pixels at the control's top-left corner, the rest empty.
    image.show();
    const QImage shown = image.grab().toImage();
    EXPECT_EQ(shown.pixel(0, 0), qRgb(0, 0, 255));
    EXPECT_EQ(shown.pixel(1, 0), qRgb(255, 0, 0));
    EXPECT_NE(shown.pixel(60, 60), qRgb(255, 0, 0));
    EXPECT_NE(shown.pixel(60, 60), qRgb(0, 0, 255));
}

TEST(GuiImageControl, BytesThatAreNoBitmapRaiseInvalidImageAndKeepThePicture) {
    const QByteArray good = bmpBytes(checkerboard(8, 8));
    QByteArray truncated = good.left(40);
    QByteArray badMagic = good;
    badMagic[0] = 'X';
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        checkerboard(8, 8).save(&buffer, "PNG");
    }
    QByteArray zeroWidth = good;
    zeroWidth[18] = zeroWidth[19] = zeroWidth[20] = zeroWidth[21] = 0;
    const std::pair<const char*, QByteArray> cases[] = {
        {"empty", QByteArray()},
        {"header only", good.left(14)},
        {"truncated", truncated},
        {"not BM", badMagic},
        {"a PNG file", png},
        {"zero width", zeroWidth},
        {"text", QByteArray("BM hello")},
    };
    for (const auto& [name, bytes] : cases) {
        SCOPED_TRACE(name);
        gui::ImageControl image;
        image.LoadFromBytes(good.constData(), std::size_t(good.size()));
        EXPECT_THROW(image.LoadFromBytes(bytes.constData(), std::size_t(bytes.size())),
                     gui::InvalidImage);
        EXPECT_EQ(image.Picture().size(), QSize(8, 8));
    }
}

TEST(GuiImageControl, LoadsFromAStreamAtItsPosition) {
    QByteArray bytes("twelve bytes");
    bytes += bmpBytes(checkerboard(5, 7));
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    stream.seek(12);
    gui::ImageControl image;
    image.LoadFromStream(stream);
    EXPECT_EQ(image.Picture().size(), QSize(5, 7));
}

TEST(GuiMessageBox, ReturnsTheButtonThePersonPressed) {
    struct Case {
        gui::Buttons buttons;
        QMessageBox::StandardButton pressed;
        gui::Answer expected;
    };
    const Case cases[] = {
        {gui::Buttons::Ok, QMessageBox::Ok, gui::Answer::Ok},
        {gui::Buttons::OkCancel, QMessageBox::Ok, gui::Answer::Ok},
        {gui::Buttons::OkCancel, QMessageBox::Cancel, gui::Answer::Cancel},
        {gui::Buttons::YesNo, QMessageBox::Yes, gui::Answer::Yes},
        {gui::Buttons::YesNo, QMessageBox::No, gui::Answer::No},
    };
    QWidget owner;
    owner.show();
    for (const Case& c : cases) {
        ModalBoxes boxes(c.pressed);
        EXPECT_EQ(gui::MessageBox(&owner, QStringLiteral("本文"), QStringLiteral("題"), c.buttons,
                                  gui::Icon::Question),
                  c.expected);
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_EQ(boxes.boxes()[0].text, QStringLiteral("本文"));
        EXPECT_EQ(boxes.boxes()[0].title, QStringLiteral("題"));
        EXPECT_TRUE(boxes.boxes()[0].parentedToWindow);
    }
}

TEST(GuiMessageBox, EscapeAnswersCancelOrNoWhereThereIsOne) {
    const std::pair<gui::Buttons, gui::Answer> cases[] = {
        {gui::Buttons::Ok, gui::Answer::Ok},
        {gui::Buttons::OkCancel, gui::Answer::Cancel},
        {gui::Buttons::YesNo, gui::Answer::No},
    };
    for (const auto& [buttons, expected] : cases) {
        ModalBoxes boxes;
        boxes.onShown = [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Escape); };
        EXPECT_EQ(gui::MessageBox(nullptr, QStringLiteral("x"), QStringLiteral("y"), buttons),
                  expected);
    }
}

// A shown label takes the size of its last text before it is painted, however many texts came
// in between.
TEST(GuiLabel, AShownLabelFitsItsLastTextBeforeItIsPainted) {
    QWidget parent;
    parent.resize(400, 100);
    gui::Label label(&parent);
    label.move(8, 8);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    const QString longest = QStringLiteral("ﾃﾞｰﾀ読込ﾌｫﾙﾀﾞｰ：ﾃﾞｰﾀ読込ﾌｫﾙﾀﾞｰ：");
    gui::Label measure;
    measure.setFont(label.font());
    measure.SetCaption(longest);
    const QSize fitted = measure.size();
    struct PaintedSize : QObject {
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                sizes.push_back(static_cast<QWidget*>(watched)->size());
            return false;
        }
        std::vector<QSize> sizes;
    } painted;
    label.installEventFilter(&painted);
    for (int i = 0; i < 100; ++i)
        label.SetCaption(QStringLiteral("x%1").arg(i));
    label.SetCaption(longest);
    QApplication::processEvents();
    label.repaint();
    EXPECT_EQ(label.Caption(), longest);
    EXPECT_EQ(label.size(), fitted);
    ASSERT_FALSE(painted.sizes.empty());
    for (const QSize& size : painted.sizes)
        EXPECT_EQ(size, fitted);
    EXPECT_EQ(label.pos(), QPoint(8, 8));
}

// A loop that lets the messages through at every step paints the window once a frame: every step
// handles the messages, and a frame's step paints the label fitted to its last caption.
TEST(GuiFramePacedPainting, EveryStepHandlesTheMessagesAndAFrameStepPaintsTheLastCaption) {
    QWidget window;
    window.resize(400, 100);
    gui::Label label(&window);
    label.move(8, 8);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    const QString last = QStringLiteral("ﾃﾞｰﾀ読込ﾌｫﾙﾀﾞｰ：ﾃﾞｰﾀ読込ﾌｫﾙﾀﾞｰ：");
    gui::Label measure;
    measure.setFont(label.font());
    measure.SetCaption(last);
    struct Paints : QObject {
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint)
                painted.push_back({static_cast<gui::Label*>(watched)->Caption(),
                                   static_cast<QWidget*>(watched)->size()});
            return false;
        }
        std::vector<std::pair<QString, QSize>> painted;
    } paints;
    label.installEventFilter(&paints);
    int timers = 0;
    {
        gui::FramePacedPainting painting(window);
        painting.Step(); // the first step paints
        paints.painted.clear();
        for (int i = 0; i < 50; ++i) {
            QTimer::singleShot(0, [&] { ++timers; });
            label.SetCaption(QStringLiteral("x%1").arg(i));
            painting.Step();
        }
        EXPECT_EQ(timers, 50); // every step let the messages through
        label.SetCaption(last);
        QTest::qSleep(20);
        painting.Step();
    }
    ASSERT_FALSE(paints.painted.empty());
    EXPECT_EQ(paints.painted.back().first, last);
    EXPECT_EQ(paints.painted.back().second, measure.size());
    EXPECT_TRUE(window.updatesEnabled());
}

// Between frames a new caption leaves the message queue alone (no layout request for the parent
// at every step of a fast loop), yet the label still fits its caption at the frame and can be
// given any size and limits after the loop, as before it.
TEST(GuiFramePacedPainting, CaptionsBetweenFramesPostNothingAndTheLabelKeepsItsLimits) {
    QWidget window;
    window.resize(400, 100);
    gui::Label label(&window);
    label.move(8, 8);
    label.setMaximumSize(300, 40);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    // The layout requests the window gets, and the frames (the label's paints) they came in.
    struct LayoutRequests : QObject {
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::LayoutRequest)
                ++count;
            if (event->type() == QEvent::Paint)
                ++frames;
            return false;
        }
        int count = 0;
        int frames = 0;
    } requests;
    window.installEventFilter(&requests);
    label.installEventFilter(&requests);
    const QString last = QStringLiteral("ﾃﾞｰﾀ読込ﾌｫﾙﾀﾞｰ：ﾃﾞｰﾀ");
    {
        gui::FramePacedPainting painting(window);
        painting.Step();
        for (int i = 0; i < 200; ++i) {
            label.SetCaption(QStringLiteral("F%1.DAT").arg(i));
            EXPECT_EQ(label.Caption(), QStringLiteral("F%1.DAT").arg(i));
            painting.Step();
        }
        label.SetCaption(last);
    }
    window.removeEventFilter(&requests);
    label.removeEventFilter(&requests);
    // A few at each frame that passed while the loop ran, not one for every caption.
    EXPECT_LE(requests.count, 2 * requests.frames + 4);
    EXPECT_LT(requests.frames, 100);
    gui::Label measure;
    measure.setFont(label.font());
    measure.SetCaption(last);
    EXPECT_EQ(label.size(), measure.size());
    EXPECT_EQ(label.minimumSize(), QSize(0, 0));
    EXPECT_EQ(label.maximumSize(), QSize(300, 40));
    label.SetAutoSize(false);
    label.resize(250, 30);
    EXPECT_EQ(label.size(), QSize(250, 30));
}

// Pacing is the paced window's own: a label there shows its last caption at each frame, and one
// of another window takes every caption at once.
TEST(GuiFramePacedPainting, OnlyTheLabelsOfThePacedWindowWaitForTheFrame) {
    QWidget paced, other;
    gui::Label inside(&paced), outside(&other);
    for (QWidget* window : {&paced, &other}) {
        window->resize(300, 60);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    }
    QApplication::processEvents();
    {
        gui::FramePacedPainting painting(paced);
        painting.Step();
        for (int i = 0; i < 20; ++i) {
            const QString caption = QStringLiteral("F%1.DAT").arg(i);
            inside.SetCaption(caption);
            outside.SetCaption(caption);
            EXPECT_EQ(inside.Caption(), caption);
            EXPECT_EQ(outside.text(), caption);
            painting.Step();
        }
        QTest::qSleep(20);
        inside.SetCaption(QStringLiteral("LAST.KVX"));
        painting.Step(); // a frame has passed: the label has its caption before it paints
        EXPECT_EQ(inside.text(), QStringLiteral("LAST.KVX"));
        inside.SetCaption(QStringLiteral("END.KVX"));
    }
    // The scope's end gives the label what was still waiting.
    EXPECT_EQ(inside.text(), QStringLiteral("END.KVX"));
    EXPECT_EQ(inside.Caption(), QStringLiteral("END.KVX"));
}

// A fit asked for before the pacing began and handled during it does not take the place of the
// frame's: the caption that waits still reaches the label.
TEST(GuiFramePacedPainting, AFitAskedForBeforeThePacingLeavesTheWaitingCaptionToTheFrame) {
    QWidget window;
    window.resize(300, 60);
    gui::Label label(&window);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::processEvents();
    label.SetCaption(QStringLiteral("BEFORE.KVX")); // a shown label asks for its fit
    {
        gui::FramePacedPainting painting(window);
        label.SetCaption(QStringLiteral("WAITING.KVX"));
        QApplication::processEvents(); // the fit asked for before arrives now
        EXPECT_EQ(label.Caption(), QStringLiteral("WAITING.KVX"));
        label.FitPending(); // what the frame's step does for every label
        EXPECT_EQ(label.text(), QStringLiteral("WAITING.KVX"));
    }
    EXPECT_EQ(label.text(), QStringLiteral("WAITING.KVX"));
}

TEST(GuiLabel, AutoSizeFollowsTheTextUnlessSwitchedOff) {
    QWidget parent;
    gui::Label label(&parent);
    label.move(24, 16);
    label.SetCaption(QStringLiteral("ﾃﾞｰﾀ読込ﾌｫﾙﾀﾞｰ："));
    const int width = label.width();
    label.SetCaption(QStringLiteral("ﾃﾞｰﾀ読込ﾌｫﾙﾀﾞｰ：ﾃﾞｰﾀ読込ﾌｫﾙﾀﾞｰ："));
    EXPECT_GT(label.width(), width);
    EXPECT_EQ(label.pos(), QPoint(24, 16));

    gui::Label fixed(&parent);
    fixed.SetAutoSize(false);
    fixed.setGeometry(16, 16, 305, 12);
    fixed.SetCaption(QStringLiteral("ゲームＣＤのルートフォルダー、または、とても長い一行の文"));
    EXPECT_EQ(fixed.geometry(), QRect(16, 16, 305, 12));
}

TEST(GuiText, NamesDecodeAsUtf8OrElseAsShiftJis) {
    const std::pair<std::string, QString> cases[] = {
        {"EV001.KVX", QStringLiteral("EV001.KVX")},
        {"\xe7\x94\xbb\xe5\x83\x8f.KVX", QStringLiteral("画像.KVX")}, // UTF-8
        {"\x89\xe6\x91\x9c.KVX", QStringLiteral("画像.KVX")},         // CP932
        {"\xb6\xc5.KVX", QStringLiteral("ｶﾅ.KVX")},                   // CP932 half-width
        {"", QString()},
        // A path: each component decodes on its own.
        {"/home/\xe3\x81\x82/\x89\xe6\x91\x9c/EV.KVX", QStringLiteral("/home/あ/画像/EV.KVX")},
        {"/", QStringLiteral("/")},
    };
    for (const auto& [bytes, expected] : cases)
        EXPECT_EQ(gui::DisplayText(bytes), expected) << bytes;
}

// What decodes as neither, and control characters, show as the escapes of their bytes: no two
// names look the same, and a name shows on one line. Showing a shown text again changes nothing.
TEST(GuiText, BytesOfNoEncodingAndControlCharactersShowAsEscapes) {
    const std::pair<std::string, QString> cases[] = {
        {"\xff\xfe.txt", QStringLiteral("\\xFF\\xFE.txt")},
        {"\xfe\xff.txt", QStringLiteral("\\xFE\\xFF.txt")},
        {"A\xff\xff", QStringLiteral("A\\xFF\\xFF")},
        {"\xe6\x97\xa5\xff", QStringLiteral("日\\xFF")},     // good UTF-8 beside a bad byte
        {"\xe6\x97\xff", QStringLiteral("\\xE6\\x97\\xFF")}, // a sequence cut short
        {"two\nlines", QStringLiteral("two\\x0Alines")},
        {"tab\t\r\x1b\x7f", QStringLiteral("tab\\x09\\x0D\\x1B\\x7F")},
        {"c1\xc2\x85", QStringLiteral("c1\\xC2\\x85")}, // U+0085, a control of C1
        {"\x89\xe6\n", QStringLiteral("画\\x0A")},      // CP932 with a newline
        {"a\\b", QStringLiteral("a\\b")},               // a backslash of its own
        // A path: each component on its own.
        {"/media/\x89\xe6/\xff/x\ny", QStringLiteral("/media/画/\\xFF/x\\x0Ay")},
    };
    for (const auto& [bytes, expected] : cases) {
        const QString shown = gui::DisplayText(bytes);
        EXPECT_EQ(shown.toStdString(), expected.toStdString());
        EXPECT_EQ(gui::DisplayText(shown.toStdString()), shown) << shown.toStdString();
    }
}
