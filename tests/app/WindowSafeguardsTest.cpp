// SPDX-License-Identifier: GPL-3.0-or-later
// The window against a person's slips and against pictures that are damaged or very large:
// where the focus goes when a step changes, a double click whose second click lands on the next
// page's button, a picture cut short, one larger than Qt takes by default or than memory holds,
// and a folder of the tree that is no folder on disk. Driven by clicks and keys as a person
// drives the window.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QStyleHints>
#include <QTest>
#include <QThreadPool>
#include <QWindow>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Unit1.h"
#include "WindowDriving.h"
#include "core/ConverterState.h"
#include "fixtures/Bmp.h"
#include "fixtures/DiscTree.h"
#include "fixtures/ModalBoxes.h"

namespace fx = kvx::fixtures;

// Texts in failure messages as text. QString lives in the global namespace, where lookup finds
// this.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}

namespace {

using namespace windowdriving;

const QString kFinished = QStringLiteral("コンバートを終了しました。");

// Clicks at a point of the window as the window system delivers it: to whatever control lies
// there, with the given times of press and release on the input events' clock, so that Qt tells
// a double click by the platform's own interval.
class Pointer {
public:
    explicit Pointer(QWidget& window) : window_(*window.windowHandle()) {
        time_ = QTest::lastMouseTimestamp + 10000;
    }
    ~Pointer() {
        // QTest's own clicks come after these, and never as a double click with them.
        QTest::lastMouseTimestamp = time_ + 10000;
    }
    // A click at local (window coordinates) pressed `after` ms after the last release.
    void click(QPoint local, int after) {
        const QPointF global = window_.mapToGlobal(QPointF(local));
        time_ += after;
        qt_handleMouseEvent(&window_, QPointF(local), global, Qt::LeftButton, Qt::LeftButton,
                            QEvent::MouseButtonPress, {}, time_);
        time_ += 30;
        qt_handleMouseEvent(&window_, QPointF(local), global, Qt::NoButton, Qt::LeftButton,
                            QEvent::MouseButtonRelease, {}, time_);
        QApplication::processEvents();
    }

private:
    QWindow& window_;
    int time_;
};

QPoint centreIn(QWidget& window, QWidget& control) {
    return control.mapTo(&window, control.rect().center());
}

// Whether file b holds exactly the bytes of file a from offset skipA on.
bool SameBytes(const std::string& a, const std::string& b, std::size_t skipA) {
    std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
    fa.seekg(std::streamoff(skipA));
    std::vector<char> ba(1 << 20), bb(1 << 20);
    while (fa && fb) {
        fa.read(ba.data(), std::streamsize(ba.size()));
        fb.read(bb.data(), std::streamsize(bb.size()));
        if (fa.gcount() != fb.gcount() ||
            !std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin()))
            return false;
    }
    return fa.eof() && fb.eof();
}

class Safeguards : public ::testing::Test {
protected:
    void SetUp() override {
        kvx::converterState() = kvx::ConverterState{};
        disc.kvx("TITLE.KVX", {.width = 64, .height = 48, .bitCount = 24});
        disc.kvx("CG/EV/EV001.KVX", {.width = 40, .height = 30, .bitCount = 8});
        disc.folder("SAVE");
    }

    std::unique_ptr<TForm1> open() { return openWindow(disc.root() + "kvxconv"); }

    void toTargetStep(TForm1& form) {
        QTest::mouseClick(&form.BtnOk, Qt::LeftButton);
        ASSERT_EQ(kvx::converterState().WizardStep, 2);
        pickSubFolder(form, QStringLiteral("SAVE"));
    }

    void toConfirmPage(TForm1& form) {
        toTargetStep(form);
        QTest::mouseClick(&form.BtnOk, Qt::LeftButton);
        ASSERT_EQ(form.Notebook1.ActivePage(), QStringLiteral("Main"));
    }

    fx::DiscTree disc;
};

// Return presses the focused button, and in the tree it does what OK does. Were the focus left
// where a button hid, it would move on to 終了 and Return would end the run without a question.
TEST_F(Safeguards, EveryStepPutsTheFocusOnTheTreeWhereReturnIsOk) {
    struct Way {
        const char* name;
        void (*go)(TForm1&);
        int step;
        QString pageAfterReturn;
        int stepAfterReturn;
    };
    const Way ways[] = {
        {"at start-up", [](TForm1&) {}, 1, "InSel", 2},
        {"OK on the source step",
         [](TForm1& form) { QTest::mouseClick(&form.BtnOk, Qt::LeftButton); }, 2, "Main", 3},
        {"Back clicked on the target step",
         [](TForm1& form) {
             QTest::mouseClick(&form.BtnOk, Qt::LeftButton);
             QTest::mouseClick(&form.BtnPrev, Qt::LeftButton);
         },
         1, "InSel", 2},
        {"OK, then Back by the keyboard",
         [](TForm1& form) {
             QTest::mouseClick(&form.BtnOk, Qt::LeftButton);
             form.BtnOk.setFocus();
             QTest::keyClick(&form.BtnOk, Qt::Key_Tab);
             ASSERT_EQ(QApplication::focusWidget(), &form.BtnPrev);
             QTest::keyClick(&form.BtnPrev, Qt::Key_Space);
         },
         1, "InSel", 2},
        {"OK on both steps, then Back on the confirm page",
         [](TForm1& form) {
             QTest::mouseClick(&form.BtnOk, Qt::LeftButton);
             QTest::mouseClick(&form.BtnOk, Qt::LeftButton);
             ASSERT_EQ(form.Notebook1.ActivePage(), QStringLiteral("Main"));
             QTest::mouseClick(&form.Button1, Qt::LeftButton);
         },
         2, "Main", 3},
    };
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        kvx::converterState() = kvx::ConverterState{};
        auto form = open();
        way.go(*form);
        ASSERT_EQ(kvx::converterState().WizardStep, way.step);
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(focus, &form->FolderView1) << focus->objectName().toStdString();
        QTest::keyClick(focus, Qt::Key_Return);
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->Notebook1.ActivePage(), way.pageAfterReturn);
        EXPECT_EQ(kvx::converterState().WizardStep, way.stepAfterReturn);
        form->close();
    }
}

// The keyboard alone takes a person through the wizard: Alt and a letter presses a button of the
// page showing (never a hidden one), Escape goes back where there is a Back, and Return on the
// confirm page starts.
TEST_F(Safeguards, TheKeyboardAloneRunsTheWizard) {
    auto form = open();
    // A button's key shows the button pressed for a moment (about 100 ms), then clicks it.
    const auto alt = [&](Qt::Key key) {
        QTest::keyClick(QApplication::focusWidget(), key, Qt::AltModifier);
        QTest::qWait(250);
    };
    // The keys are told in the buttons' tooltips; the captions stay as they are.
    EXPECT_EQ(form->BtnOk.text(), QStringLiteral("決定"));
    EXPECT_TRUE(form->BtnOk.toolTip().contains(QStringLiteral("Alt+O")))
        << form->BtnOk.toolTip().toStdString();
    // Back is hidden on the source step: its key does nothing, nor does Escape.
    alt(Qt::Key_B);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(kvx::converterState().WizardStep, 1);
    alt(Qt::Key_O);
    ASSERT_EQ(kvx::converterState().WizardStep, 2);
    EXPECT_EQ(QApplication::focusWidget(), &form->FolderView1);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(kvx::converterState().WizardStep, 1);
    alt(Qt::Key_O);
    alt(Qt::Key_B);
    EXPECT_EQ(kvx::converterState().WizardStep, 1);
    alt(Qt::Key_O);
    // SAVE picked with the arrow keys: into the folder, down to its sub-folder.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    for (int i = 0; i < 10 && kvx::converterState().PickedFolder != disc.root() + "SAVE/"; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    ASSERT_EQ(kvx::converterState().PickedFolder, disc.root() + "SAVE/");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(form->Notebook1.ActivePage(), QStringLiteral("Main"));
    EXPECT_EQ(QApplication::focusWidget(), &form->BtnStart);
    // Escape and Alt+B go back from the confirm page; Alt+O there is the target step's OK.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_EQ(form->Notebook1.ActivePage(), QStringLiteral("InSel"));
    alt(Qt::Key_O);
    ASSERT_EQ(form->Notebook1.ActivePage(), QStringLiteral("Main"));
    alt(Qt::Key_B);
    EXPECT_EQ(form->Notebook1.ActivePage(), QStringLiteral("InSel"));
    alt(Qt::Key_O);
    ASSERT_EQ(form->Notebook1.ActivePage(), QStringLiteral("Main"));
    // Return from the image box starts, as from anywhere on the page but another button.
    form->CheckBox1.setFocus();
    ModalBoxes boxes;
    QTest::keyClick(&form->CheckBox1, Qt::Key_Return);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, kFinished);
    EXPECT_EQ(fx::ListFiles(disc.root() + "SAVE/"),
              (std::vector<std::string>{"CG/EV/EV001.BMP", "TITLE.BMP"}));
    EXPECT_FALSE(form->isVisible());
}

// After a double click on OK of the target step, the keys go to Start: the next Return converts.
TEST_F(Safeguards, AfterADoubleClickTheFocusIsWhereTheNextKeyMakesSense) {
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    auto form = open();
    toTargetStep(*form);
    const QPoint at = centreIn(*form, form->BtnOk);
    {
        Pointer pointer(*form);
        pointer.click(at, 0);
        pointer.click(at, interval / 4);
    }
    ASSERT_EQ(form->Notebook1.ActivePage(), QStringLiteral("Main"));
    EXPECT_EQ(QApplication::focusWidget(), &form->BtnStart);
    ModalBoxes boxes;
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, kFinished);
}

// 開始 lies under 決定 and 戻る under 戻る: the second click of a double click must not press the
// button of the page the first click brought up.
TEST_F(Safeguards, TheSecondClickOfADoubleClickDoesNotPressTheNextPagesButton) {
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    ASSERT_GT(interval, 60);

    struct Case {
        const char* name;
        bool fromConfirmPage;
        QPushButton TForm1::*button;
        QPushButton TForm1::*under; // what lies at the same place on the next page
        QString page;
        int step;
    };
    const Case cases[] = {
        {"決定 on the source step", false, &TForm1::BtnOk, &TForm1::BtnOk, "InSel", 2},
        {"決定 on the target step", false, &TForm1::BtnOk, &TForm1::BtnStart, "Main", 3},
        {"戻る on the confirm page", true, &TForm1::Button1, &TForm1::BtnPrev, "InSel", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kvx::converterState() = kvx::ConverterState{};
        auto form = open();
        if (c.fromConfirmPage)
            toConfirmPage(*form);
        else if (c.page == QStringLiteral("Main"))
            toTargetStep(*form);
        const QPoint at = centreIn(*form, form.get()->*c.button);
        ModalBoxes boxes;
        {
            Pointer pointer(*form);
            pointer.click(at, 0);
            ASSERT_EQ(form->Notebook1.ActivePage(), c.page);
            QWidget& under = form.get()->*c.under;
            ASSERT_TRUE(under.isVisible());
            ASSERT_EQ(form->childAt(at), &under);
            // Well within the platform's interval, as a double click comes.
            pointer.click(at, interval - 60);
        }
        EXPECT_EQ(form->Notebook1.ActivePage(), c.page);
        EXPECT_EQ(kvx::converterState().WizardStep, c.step);
        EXPECT_TRUE(form->isVisible());
        EXPECT_TRUE(boxes.boxes().empty());
        EXPECT_EQ(fx::ListFiles(disc.root() + "SAVE/"), std::vector<std::string>{});
        form->close();
    }
}

TEST_F(Safeguards, AClickAfterTheDoubleClickIntervalPressesTheButtonAsUsual) {
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    auto form = open();
    toTargetStep(*form);
    const QPoint at = centreIn(*form, form->BtnOk);
    ModalBoxes boxes;
    {
        Pointer pointer(*form);
        pointer.click(at, 0);
        ASSERT_EQ(form->Notebook1.ActivePage(), QStringLiteral("Main"));
        pointer.click(at, interval + 10);
    }
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, kFinished);
    EXPECT_EQ(fx::ListFiles(disc.root() + "SAVE/"),
              (std::vector<std::string>{"CG/EV/EV001.BMP", "TITLE.BMP"}));
    EXPECT_FALSE(form->isVisible());
}

// Qt's decoder fills in what is missing, so a picture cut short would be written as if it were
// whole. The run stops at it with the invalid-image error and its reason.
TEST_F(Safeguards, APictureWhosePixelsAreCutShortStopsTheRunAndLeavesNothingUnderItsName) {
    struct Case {
        const char* name;
        std::size_t keep; // payload bytes kept after the 54 bytes of headers
    };
    const fx::BmpShape shape{.width = 32, .height = 20, .bitCount = 24};
    const std::size_t pixels = 32 * 3 * 20;
    for (const Case c : {Case{"the last row half gone", pixels - 48}, Case{"one pixel", 3}}) {
        SCOPED_TRACE(c.name);
        kvx::converterState() = kvx::ConverterState{};
        std::vector<uint8_t> bytes = fx::MakeKvx(shape);
        bytes.resize(fx::kKvxHeaderBytes + 54 + c.keep);
        disc.file("CG/CUT.KVX", bytes);
        std::filesystem::remove_all(disc.path("SAVE/CG"));

        auto form = open();
        toConfirmPage(*form);
        ModalBoxes boxes;
        QTest::mouseClick(&form->BtnStart, Qt::LeftButton);
        ASSERT_EQ(boxes.boxes().size(), 1u); // the error; no finish message
        const QStringList lines = boxes.boxes()[0].text.split(QLatin1Char('\n'));
        ASSERT_EQ(lines.size(), 3) << boxes.boxes()[0].text.toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("ビットマップ画像として正しくありません。"));
        EXPECT_EQ(lines[1], q(disc.root() + "CG/CUT.KVX"));
        // The reason gives what the rows need and what the file holds.
        EXPECT_TRUE(lines[2].contains(QString::number(pixels))) << lines[2].toStdString();
        EXPECT_TRUE(lines[2].contains(QString::number(c.keep))) << lines[2].toStdString();
        EXPECT_EQ(form->Notebook1.ActivePage(), QStringLiteral("Main"));
        EXPECT_TRUE(form->isVisible());
        EXPECT_FALSE(std::filesystem::exists(disc.path("SAVE/CG/CUT.BMP")));
        // Whatever else is there is a whole picture.
        for (const std::string& file : fx::ListFiles(disc.root() + "SAVE/")) {
            const std::string packed = file.substr(0, file.size() - 4) + ".KVX";
            EXPECT_TRUE(
                SameBytes(disc.path(packed), disc.path("SAVE/" + file), fx::kKvxHeaderBytes))
                << file;
        }
        form->close();
    }
}

// The target left at its default, the source: a packed image named SELF.KVX.BMP would be written
// as SELF.KVX.BMP, its own name. The window says so as of any picture it cannot write, and the
// packed file stays as it was.
TEST_F(Safeguards, APictureThatWouldBeItsOwnOutputIsNotWrittenOverItself) {
    const std::vector<uint8_t> self = fx::MakeKvx({.width = 12, .height = 9, .bitCount = 24});
    disc.file("SELF.KVX.BMP", self);
    auto form = open();
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    ASSERT_EQ(kvx::converterState().WizardStep, 2);
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton); // the default target: the source itself
    ASSERT_EQ(form->Notebook1.ActivePage(), QStringLiteral("Main"));
    ASSERT_EQ(kvx::converterState().TargetFolder, disc.root());
    ModalBoxes boxes;
    QTest::mouseClick(&form->BtnStart, Qt::LeftButton);

    ASSERT_EQ(boxes.boxes().size(), 1u); // the error; no finish message
    const QStringList lines = boxes.boxes()[0].text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << boxes.boxes()[0].text.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("ファイルを作成できません。"));
    EXPECT_EQ(lines[1], q(disc.root() + "SELF.KVX.BMP"));
    EXPECT_EQ(fx::ReadFileBytes(disc.path("SELF.KVX.BMP")), self);
    EXPECT_TRUE(form->isVisible());
    form->close();
}

// 7000 x 7000 at 24 bits: 147 MB in the file, 196 MB decoded.
constexpr fx::BmpShape kLarge{.width = 7000, .height = 7000, .bitCount = 24};

// Whether the preview holds the top-left corner of the shape's picture, pixel for pixel (16-bit
// channels within the rounding decoders may differ by).
::testing::AssertionResult ShowsTopLeftOf(const QImage& shown, const fx::BmpShape& shape) {
    const int tolerance = shape.bitCount == 16 ? 8 : 0;
    for (int y = 0; y < shown.height(); ++y)
        for (int x = 0; x < shown.width(); ++x) {
            const QColor got = shown.pixelColor(x, y);
            const fx::Rgb want = fx::ExpectedPixel(shape, x, y);
            if (std::abs(got.red() - want.r) > tolerance ||
                std::abs(got.green() - want.g) > tolerance ||
                std::abs(got.blue() - want.b) > tolerance)
                return ::testing::AssertionFailure()
                       << "at " << x << "," << y << ": " << got.name().toStdString();
        }
    return ::testing::AssertionSuccess();
}

// The preview shows the picture at its natural size from the top-left corner: what lies beyond
// the page is neither shown nor decoded.
TEST_F(Safeguards, APictureLargerThanThePageIsShownFromItsTopLeftCornerAndWrittenWhole) {
    disc.kvx("BIG/LARGE.KVX", kLarge);
    auto form = open();
    toConfirmPage(*form);
    QImage shownWhenWritten;
    QObject::connect(&form->StatusBar1, &gui::StatusBar::panelTextChanged,
                     [&](int panel, const QString& text) {
                         if (panel == 1 && text == QStringLiteral("LARGE.BMP"))
                             shownWhenWritten = form->Image1.Picture();
                     });
    ModalBoxes boxes;
    QTest::mouseClick(&form->BtnStart, Qt::LeftButton);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, kFinished);
    EXPECT_EQ(shownWhenWritten.size(), form->ScrollBox1.contentsRect().size());
    EXPECT_TRUE(ShowsTopLeftOf(shownWhenWritten, kLarge));
    const std::string output = disc.path("SAVE/BIG/LARGE.BMP");
    ASSERT_TRUE(std::filesystem::exists(output));
    EXPECT_EQ(std::filesystem::file_size(output) + fx::kKvxHeaderBytes,
              std::filesystem::file_size(disc.path("BIG/LARGE.KVX")));
    EXPECT_TRUE(SameBytes(disc.path("BIG/LARGE.KVX"), output, fx::kKvxHeaderBytes));
}

// Every kind, as it is and larger than the page (only its top-left corner then shows: for rows
// stored as they are, only that part is read).
TEST_F(Safeguards, EveryKindOfPictureIsPreviewedAsItLooks) {
    std::vector<fx::BmpShape> shapes = fx::EveryKind();
    const std::size_t kinds = shapes.size();
    for (std::size_t i = 0; i < kinds; ++i) {
        fx::BmpShape larger = shapes[i];
        larger.width = 523;
        larger.height = 411;
        shapes.push_back(larger);
    }
    for (std::size_t i = 0; i < shapes.size(); ++i)
        disc.kvx("KINDS/K" + std::to_string(100 + i) + ".KVX", shapes[i]);
    auto form = open();
    toConfirmPage(*form);
    std::map<QString, QImage> shown;
    QObject::connect(&form->StatusBar1, &gui::StatusBar::panelTextChanged,
                     [&](int panel, const QString& text) {
                         if (panel == 1 && text.startsWith(QLatin1Char('K')))
                             shown[text] = form->Image1.Picture();
                     });
    ModalBoxes boxes;
    QTest::mouseClick(&form->BtnStart, Qt::LeftButton);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, kFinished);
    for (std::size_t i = 0; i < shapes.size(); ++i) {
        SCOPED_TRACE(fx::KindName(shapes[i]));
        SCOPED_TRACE(i < kinds ? "as it is" : "larger than the page");
        const QImage& image = shown[QStringLiteral("K%1.BMP").arg(100 + i)];
        EXPECT_EQ(image.size(), QSize(shapes[i].width, shapes[i].height)
                                    .boundedTo(form->ScrollBox1.contentsRect().size()));
        EXPECT_TRUE(ShowsTopLeftOf(image, shapes[i]));
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The address space this process has mapped, in bytes.
uint64_t MappedBytes() {
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    unsigned long long pages = 0;
    if (statm) {
        if (std::fscanf(statm, "%llu", &pages) != 1)
            pages = 0;
        std::fclose(statm);
    }
    return pages * uint64_t(::sysconf(_SC_PAGESIZE));
}

// A packed picture of width x height whose pixels are all zero, written sparse: only its headers
// take room on the disk. rle8 gives a run-length picture whose stream ends at once (every pixel
// palette entry 0) instead.
void WriteSparsePicture(const std::string& path, int32_t width, int32_t height, uint16_t bits,
                        bool rle8 = false) {
    std::vector<uint8_t> bmp =
        fx::MakeBmp({.width = 8, .height = 2, .bitCount = bits, .rle8 = rle8});
    const uint32_t offset = uint32_t(bmp[10]) | uint32_t(bmp[11]) << 8 | uint32_t(bmp[12]) << 16 |
                            uint32_t(bmp[13]) << 24;
    bmp.resize(offset);
    const uint64_t pixels = rle8 ? 2 : (uint64_t(width) * bits + 31) / 32 * 4 * uint64_t(height);
    if (rle8) {
        bmp.push_back(0); // end of the picture
        bmp.push_back(1);
    }
    fx::PutLe32(bmp, 2, uint32_t(offset + pixels));
    fx::PutLe32(bmp, 18, uint32_t(width));
    fx::PutLe32(bmp, 22, uint32_t(height));
    fx::PutLe32(bmp, 34, uint32_t(pixels));
    const std::vector<uint8_t> packed = fx::PackKvx(bmp);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(packed.data()), std::streamsize(packed.size()));
    std::filesystem::resize_file(path, fx::kKvxHeaderBytes + offset + pixels);
}

// In a child process: cuts the address space down to what is mapped now plus 96 MB, room for
// neither a whole picture nor its decoded copy, and runs the conversion. Ends the process with 0
// when it finished with every output exact and the previews showing the pictures' corners.
[[noreturn]] void ConvertWithLittleMemory(TForm1& form, const std::string& source,
                                          const std::string& target,
                                          const std::vector<std::string>& pictures) {
    const uint64_t room = MappedBytes() + (96u << 20);
    const rlimit limit{room, room};
    ::setrlimit(RLIMIT_AS, &limit);
    // The painter's helper threads are made afresh here; a few keep their stacks within the room.
    QThreadPool::globalInstance()->setMaxThreadCount(2);
    std::vector<QSize> shownSizes;
    QObject::connect(&form.StatusBar1, &gui::StatusBar::panelTextChanged,
                     [&](int panel, const QString&) {
                         if (panel == 1 && form.Notebook1.ActivePage() == QStringLiteral("GView"))
                             shownSizes.push_back(form.Image1.Picture().size());
                     });
    ModalBoxes boxes;
    QTest::mouseClick(&form.BtnStart, Qt::LeftButton);
    bool ok = boxes.boxes().size() == 1 && boxes.boxes()[0].text == kFinished;
    if (!boxes.boxes().empty())
        std::fprintf(stderr, "%s\n", boxes.boxes()[0].text.toStdString().c_str());
    const QSize page = form.ScrollBox1.contentsRect().size();
    // The fixture's two small pictures besides these, shown whole.
    ok = ok && shownSizes.size() == pictures.size() + 2 &&
         std::count(shownSizes.begin(), shownSizes.end(), page) == std::ptrdiff_t(pictures.size());
    for (const std::string& picture : pictures) {
        const std::string output = target + picture.substr(0, picture.size() - 4) + ".BMP";
        const bool exact = SameBytes(source + picture, output, fx::kKvxHeaderBytes);
        std::fprintf(stderr, "%s: %s\n", picture.c_str(), exact ? "exact" : "NOT exact");
        ok = ok && exact;
    }
    std::fflush(stderr);
    ::_exit(ok ? 0 : 1);
}

// Run in a child process whose address space leaves room for neither a whole picture nor its
// decoded copy: pictures of 147 MB and of 30000 x 30000 pixels are copied exactly and previewed.
TEST_F(Safeguards, PicturesOfAnySizeConvertAndShowInBoundedMemory) {
    if (kSanitized)
        GTEST_SKIP() << "the sanitizers reserve address space of their own";
    if (QGuiApplication::platformName() != QStringLiteral("offscreen"))
        GTEST_SKIP() << "a child process must not share a display connection";
    disc.kvx("BIG/LARGE.KVX", kLarge);
    // 112 MB of one-bit rows, and a run-length picture of a few bytes: 900 MB each decoded.
    WriteSparsePicture(disc.path("BIG/HUGE1.KVX"), 30000, 30000, 1);
    WriteSparsePicture(disc.path("BIG/HUGERLE.KVX"), 30000, 30000, 8, true);
    auto form = open();
    toConfirmPage(*form);
    // The painter's helper threads would not exist in the child, yet their pool would count
    // them as idle; let them end first.
    QThreadPool::globalInstance()->waitForDone();
    EXPECT_EXIT(ConvertWithLittleMemory(*form, disc.root(), disc.path("SAVE/"),
                                        {"BIG/HUGE1.KVX", "BIG/HUGERLE.KVX", "BIG/LARGE.KVX"}),
                ::testing::ExitedWithCode(0), "HUGERLE.KVX: exact");
}

// The message names the folder as the tree shows it, not by the name the shell parses.
TEST_F(Safeguards, ARefusedVirtualPickIsNamedAsTheTreeShowsIt) {
    for (const int step : {1, 2}) {
        SCOPED_TRACE(step);
        kvx::converterState() = kvx::ConverterState{};
        auto form = open();
        if (step == 2)
            QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
        ASSERT_EQ(kvx::converterState().WizardStep, step);
        gui::TTreeNode* computer =
            childNamed(form->FolderView1.Items().GetFirstNode(), QStringLiteral("コンピュータ"));
        ASSERT_NE(computer, nullptr);
        clickNode(form->FolderView1, computer);
        ASSERT_EQ(form->FolderView1.Selected(), computer);
        ModalBoxes boxes;
        QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
        ASSERT_EQ(boxes.boxes().size(), 1u);
        const QString text = boxes.boxes()[0].text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("選択された「コンピュータ」はディスク上の"
                                                   "フォルダーではないため、指定できません。")))
            << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("::"))) << text.toStdString();
        EXPECT_EQ(kvx::converterState().WizardStep, step);
        EXPECT_EQ(form->Notebook1.ActivePage(), QStringLiteral("InSel"));
        form->close();
    }
}

} // namespace
