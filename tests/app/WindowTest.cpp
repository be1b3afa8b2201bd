// SPDX-License-Identifier: GPL-3.0-or-later
// The main window driven as a person drives it: clicks and keys on the real controls through
// whole runs on small fixture discs, then what the person sees and what lands on disk.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontInfo>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "OutputFormat.h"
#include "Unit1.h"
#include "WindowDriving.h"
#include "core/ConverterState.h"
#include "core/FileError.h"
#include "core/Scan.h"
#include "core/TextRules.h"
#include "fixtures/Bmp.h"
#include "fixtures/DiscTree.h"
#include "fixtures/ModalBoxes.h"
#include "fixtures/Permissions.h"
#include "gui/Application.h"

namespace fx = kvx::fixtures;

namespace {

using namespace windowdriving;

// Compared both with the window's title and with the title of its message boxes, so a change of
// either wording must be made here too.
const QString kCaption = QStringLiteral("画像コンバータ（KVX拡張子用）");
const QString kFinished = QStringLiteral("コンバートを終了しました。");

// What the status panels and the page showed, each time a panel changed; and every text written
// to a panel, the same again included.
struct Report {
    int panel;
    QString text;
    // Read from the form inside the signal handler, like the picture size and the notebook
    // rectangle below. It shows the state at the moment of the panel change, not after the click
    // returned.
    QString page;
    QSize picture;
    QRect notebook;
};

// Listens to the status bar for as long as it lives. A test builds it just before the click it
// wants to observe and reads it once the click returns. The connected lambdas hold this object's
// address, so it must not be copied or moved, and the form must outlive it.
class Recorder {
public:
    explicit Recorder(TForm1& form) : form_(form) {
        // Connected without a context object, so Qt would not drop the connection when the
        // recorder dies. The handle is kept for the destructor to do it.
        connection_ = QObject::connect(
            &form.StatusBar1, &gui::StatusBar::panelTextChanged,
            [this](int panel, const QString& text) {
                reports.push_back({panel, text, form_.Notebook1.ActivePage(),
                                   form_.Image1.Picture().size(), form_.Notebook1.geometry()});
            });
        // The second signal also fires when a panel gets the text it already shows, which the
        // first does not report. Progress such as "0/0" written three times can be counted only
        // here.
        writeConnection_ = QObject::connect(&form.StatusBar1, &gui::StatusBar::panelTextSet,
                                            [this](int panel, const QString& text) {
                                                writes.push_back({panel, text});
                                            });
    }
    ~Recorder() {
        // Without this, a later panel write would call a lambda whose recorder is gone. Recorders
        // are declared after the form, so they are destroyed first and the sender still exists
        // here.
        QObject::disconnect(connection_);
        QObject::disconnect(writeConnection_);
    }
    // The changes of one panel in the order they came. A text repeated back to back appears once.
    std::vector<QString> texts(int panel) const {
        std::vector<QString> out;
        for (const Report& r : reports)
            if (r.panel == panel)
                out.push_back(r.text);
        return out;
    }
    // Unlike texts(), this keeps repeats, so the result has one item per write to the panel.
    std::vector<QString> written(int panel) const {
        std::vector<QString> out;
        for (const auto& [p, text] : writes)
            if (p == panel)
                out.push_back(text);
        return out;
    }
    // Folds the reports of both panels into distinct page names. A result of one name proves that
    // no panel changed while another page was up.
    std::set<QString> pages() const {
        std::set<QString> out;
        for (const Report& r : reports)
            out.insert(r.page);
        return out;
    }
    std::vector<Report> reports;
    std::vector<std::pair<int, QString>> writes;

private:
    TForm1& form_;
    QMetaObject::Connection connection_;
    QMetaObject::Connection writeConnection_;
};

// Sorted so that the tests do not depend on the order in which the scan meets the files. The order
// is by byte, which puts capitals first: "TITLE.KVX" comes before "ev002.kvx".
std::vector<std::string> fnames(kvx::Catalogue& catalogue) {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < catalogue.size(); ++i)
        out.push_back(catalogue.row(i).fname);
    std::sort(out.begin(), out.end());
    return out;
}

// isVisible() is false for a child of a hidden page even if the child itself was never hidden, so
// only what the person could press now is returned. The search goes through all levels and takes
// check boxes as well.
std::vector<QWidget*> visibleButtons(QWidget& form) {
    std::vector<QWidget*> out;
    for (QAbstractButton* button : form.findChildren<QAbstractButton*>())
        if (button->isVisible())
            out.push_back(button);
    return out;
}

// Gives each test a small disc with three pictures and several entries the scan must pass over: a
// text file, a name with .KVX in the middle, an empty folder and a picture inside a dot folder.
// Later counts of three rest on exactly this set.
class Window : public ::testing::Test {
protected:
    void SetUp() override {
        // The state is one object shared by the whole process, so what the previous test left in
        // it must go before a window is opened.
        kvx::converterState() = kvx::ConverterState{};
        // The three pictures differ in size, depth and row order, so that a size seen in the
        // preview tells which picture it was.
        disc.kvx("TITLE.KVX", {.width = 64, .height = 48, .bitCount = 24});
        disc.kvx("CG/EV/EV001.KVX", {.width = 40, .height = 30, .bitCount = 8});
        // The extension in small letters checks that the scan ignores case. It also gives a source
        // whose output name cannot be had by keeping the extension's case.
        disc.kvx("CG/EV/ev002.kvx", {.width = 33, .height = 7, .bitCount = 24, .topDown = true});
        disc.file("README.TXT", "not a picture");
        disc.file("DATA/LIST.KVX.TXT", "bytes 12 and 13 are no BM");
        disc.folder("SAVE");
        disc.folder(".cache");
        disc.kvx(".cache/HIDDEN.KVX");
    }

    std::unique_ptr<TForm1> open(const std::string& executable = {}) {
        // The program's path decides the folders the window starts with. The default puts the
        // program in the disc's root, though no such file is created there.
        return openWindow(executable.empty() ? disc.root() + "kvxconv" : executable);
    }

    // The source step confirmed at the default folder, the target step confirmed at SAVE.
    void toConfirmPage(TForm1& form) {
        // This click runs the complete scan before it returns, so the tree already asks for the
        // target on the next line.
        QTest::mouseClick(&form.BtnOk, Qt::LeftButton);
        pickSubFolder(form, QStringLiteral("SAVE"));
        QTest::mouseClick(&form.BtnOk, Qt::LeftButton);
        // A failed ASSERT leaves only this helper. The calling test goes on and fails at its own
        // checks.
        ASSERT_EQ(form.Notebook1.ActivePage(), QStringLiteral("Main"));
    }

    // The root ends with a slash. The folders taken from the program's path do not, while a folder
    // picked in the tree does, so the tests need both spellings.
    std::string rootNoSlash() const { return disc.root().substr(0, disc.root().size() - 1); }
    // Adds up the sizes of the packed files as they lie on disk, which is the figure the scan
    // totals, not the size of the bitmaps inside them. The files must exist when it is called, as
    // file_size throws otherwise.
    int64_t bytesOf(const std::vector<std::string>& relatives) const {
        int64_t sum = 0;
        for (const auto& relative : relatives)
            sum += int64_t(std::filesystem::file_size(disc.path(relative)));
        return sum;
    }

    fx::DiscTree disc;
};

TEST_F(Window, AWholeRunFromTheDefaultFoldersToTheFinishMessage) {
    // A reference to the shared state, so every later check through it sees the current values
    // without fetching it again.
    auto& state = kvx::converterState();
    auto form = open();

    // Start-up: both folders are the program's folder, the tree opened there, step 1.
    EXPECT_EQ(form->pos(), QPoint(245, 123));
    EXPECT_EQ(form->Notebook1.ActivePage(), QStringLiteral("InSel"));
    EXPECT_EQ(form->Label1.text(), QStringLiteral("ゲームＣＤのルートフォルダー、または"));
    EXPECT_EQ(form->Label8.text(),
              QStringLiteral("インストールしたフォルダーを指定してください。"));
    EXPECT_FALSE(form->BtnPrev.isVisible());
    EXPECT_FALSE(form->BtnMKDIR.isVisible());
    EXPECT_TRUE(form->BtnOk.isVisible());
    // Source and target start without the trailing slash, the picked folder just below has one.
    // The confirm page later shows the form with the slash, because OK copies the picked folder.
    EXPECT_EQ(state.SourceFolder, rootNoSlash());
    EXPECT_EQ(state.TargetFolder, rootNoSlash());
    EXPECT_EQ(form->FolderView1.GetSelectedPath(), rootNoSlash());
    EXPECT_EQ(state.PickedFolder, disc.root());
    EXPECT_EQ(form->StatusBar1.PanelText(0), QString());
    EXPECT_EQ(form->StatusBar1.PanelText(1), QString());

    // OK: the scan, on the searching page, then the target step.
    Recorder scan(*form);
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    // The set holds the page of each change in either panel, so a single "Find" means that nothing
    // was reported before the page turned or after it turned back.
    EXPECT_EQ(scan.pages(), std::set<QString>{QStringLiteral("Find")});
    EXPECT_EQ(fnames(form->catalogue()),
              (std::vector<std::string>{"EV001.KVX", "TITLE.KVX", "ev002.kvx"}));
    EXPECT_EQ(state.ImageCount, 3);
    EXPECT_EQ(state.ImageBytes, bytesOf({"TITLE.KVX", "CG/EV/EV001.KVX", "CG/EV/ev002.kvx"}));
    EXPECT_EQ(form->StatusBar1.PanelText(1), q(kvx::ScanStatusText(state)));
    EXPECT_TRUE(form->StatusBar1.PanelText(1).startsWith(QStringLiteral("BMPﾌｧｲﾙ:3個(")));
    EXPECT_TRUE(form->StatusBar1.PanelText(1).endsWith(QStringLiteral(") WAVﾌｧｲﾙ:0個(0B)")));
    const std::vector<QString> found = scan.texts(0);
    // Panel 0 changed three times for three pictures, though the scan passed many more entries.
    // ASSERT guards the call to back() below, which needs a list that is not empty.
    ASSERT_EQ(found.size(), 3u);
    EXPECT_EQ(form->StatusBar1.PanelText(0), found.back());
    EXPECT_EQ(state.WizardStep, 2);
    EXPECT_EQ(form->Notebook1.ActivePage(), QStringLiteral("InSel"));
    EXPECT_EQ(form->Label1.text(),
              QStringLiteral("データを保存するフォルダーを選択してください。"));
    EXPECT_EQ(form->Label8.text(), QString());
    EXPECT_TRUE(form->BtnPrev.isVisible());

    // Back, a changed disc, OK again: the catalogue holds the second scan's rows only.
    QTest::mouseClick(&form->BtnPrev, Qt::LeftButton);
    EXPECT_EQ(state.WizardStep, 1);
    EXPECT_FALSE(form->BtnPrev.isVisible());
    EXPECT_EQ(form->Label1.text(), QStringLiteral("ゲームＣＤのルートフォルダー、または"));
    // One picture goes and one comes, so the count stays at three and would not betray a stale
    // total. Rows kept from the first scan would show as six names, and the byte total would be
    // off as well.
    std::filesystem::remove(disc.path("TITLE.KVX"));
    disc.kvx("CG/EV/EV003.KVX", {.width = 20, .height = 10, .bitCount = 4});
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    EXPECT_EQ(fnames(form->catalogue()),
              (std::vector<std::string>{"EV001.KVX", "EV003.KVX", "ev002.kvx"}));
    EXPECT_EQ(state.ImageCount, 3);
    const int64_t total = bytesOf({"CG/EV/EV001.KVX", "CG/EV/ev002.kvx", "CG/EV/EV003.KVX"});
    EXPECT_EQ(state.ImageBytes, total);

    // The target: SAVE, picked in the tree. OK: the confirm page.
    pickSubFolder(*form, QStringLiteral("SAVE"));
    // Picking alone changes PickedFolder. The target is taken from it at the OK that follows.
    EXPECT_EQ(state.PickedFolder, disc.root() + "SAVE/");
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    EXPECT_EQ(form->Notebook1.ActivePage(), QStringLiteral("Main"));
    EXPECT_EQ(state.WizardStep, 3);
    EXPECT_EQ(form->Label5.text(), q(disc.root()));
    EXPECT_EQ(form->Label6.text(), q(disc.root() + "SAVE/"));
    // The label gives the total of the second scan. A total carried over from the first would
    // include the removed TITLE.KVX.
    EXPECT_EQ(form->Label9.text(), q(kvx::SizeText(total)));
    EXPECT_EQ(form->Label10.text(), QStringLiteral("0B"));
    EXPECT_EQ(state.PlannedCount, 3);

    // Start: every picture shown at its natural size, the progress, the files, the message.
    Recorder convert(*form);
    // Must exist before the click: the finish box opens inside the click handler, and nothing
    // after that line would run until the box is dismissed.
    ModalBoxes boxes;
    QTest::mouseClick(&form->BtnStart, Qt::LeftButton);
    // Checked on the writes, not the changes, so that a progress text written twice for one row
    // would show up.
    EXPECT_EQ(convert.written(0), (std::vector<QString>{"1/3", "2/3", "3/3"}));
    // QSize has no ordering of its own, so the set gets one: by width, then by height. A lambda
    // without captures converts to the function pointer named in the type.
    std::set<QSize, bool (*)(const QSize&, const QSize&)> sizes([](const QSize& a, const QSize& b) {
        return std::pair(a.width(), a.height()) < std::pair(b.width(), b.height());
    });
    for (const Report& r : convert.reports) {
        EXPECT_EQ(r.page, QStringLiteral("GView"));
        // The notebook fills the inner area of the scroll box during the preview too; a large or
        // small picture must not resize it.
        EXPECT_EQ(r.notebook, form->ScrollBox1.contentsRect());
        // Panel 0 carries the progress and panel 1 the file name. Taking sizes at the progress
        // text alone ties each picture to the point where its row is counted.
        if (r.panel == 0)
            sizes.insert(r.picture);
    }
    // Exactly three sizes, and the three expected ones are among them, so there is no room for an
    // empty picture or one left from the row before.
    EXPECT_EQ(sizes.size(), 3u);
    EXPECT_TRUE(sizes.count(QSize(40, 30)) && sizes.count(QSize(33, 7)) &&
                sizes.count(QSize(20, 10)));
    // Compared as a set because the order of the rows is not part of the promise. The new
    // extension is .BMP in capitals even for ev002.kvx.
    const std::vector<QString> written = convert.texts(1);
    EXPECT_EQ(std::set<QString>(written.begin(), written.end()),
              (std::set<QString>{"EV001.BMP", "ev002.BMP", "EV003.BMP"}));
    // The sub-folders of the source are rebuilt below the target, and nothing but the three
    // pictures is written.
    EXPECT_EQ(fx::ListFiles(disc.root() + "SAVE/"),
              (std::vector<std::string>{"CG/EV/EV001.BMP", "CG/EV/EV003.BMP", "CG/EV/ev002.BMP"}));
    for (const char* name : {"EV001", "EV003", "ev002"}) {
        // ev002 is the one source with a small extension, and it is also the one name that starts
        // with a small e.
        const std::string ext = name[0] == 'e' ? ".kvx" : ".KVX";
        // Byte for byte the payload of the source, so the conversion must not decode the picture
        // for the preview and then write it out anew.
        EXPECT_EQ(fx::ReadFileBytes(disc.path(std::string("SAVE/CG/EV/") + name + ".BMP")),
                  fx::KvxPayload(fx::ReadFileBytes(disc.path(std::string("CG/EV/") + name + ext))))
            << name;
    }
    EXPECT_EQ(state.ConvertedCount, 3);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, kFinished);
    EXPECT_EQ(boxes.boxes()[0].title, kCaption);
    EXPECT_TRUE(boxes.boxes()[0].parentedToWindow);
    EXPECT_EQ(boxes.boxes()[0].icon, QMessageBox::NoIcon);
    // The window closes by itself once the finish message has been dismissed.
    EXPECT_FALSE(form->isVisible());
}

TEST_F(Window, TheImageBoxClearedWritesNothingAndShowsZeroOfZero) {
    auto form = open();
    toConfirmPage(*form);
    // Aimed at the left end, where a check box draws its mark: x is 8 of 145 and y is 12, half the
    // height of 25. The default would be the centre of the control.
    QTest::mouseClick(&form->CheckBox1, Qt::LeftButton, {}, QPoint(8, 12));
    EXPECT_FALSE(form->CheckBox1.isChecked());
    // Bit 0 of the mask stands for the images and is set at the start, so clearing this one box
    // leaves zero.
    EXPECT_EQ(kvx::converterState().ConvertMask, 0);
    EXPECT_EQ(kvx::converterState().PlannedCount, 0);
    // Taken after the confirm page is reached and before the start, so a difference can come only
    // from the conversion.
    const auto before = fx::ListFiles(disc.root());

    Recorder convert(*form);
    ModalBoxes boxes;
    QTest::mouseClick(&form->BtnStart, Qt::LeftButton);
    // One progress text after each of the three rows, though none is converted.
    EXPECT_EQ(convert.written(0), (std::vector<QString>{"0/0", "0/0", "0/0"}));
    EXPECT_EQ(fx::ListFiles(disc.root()), before);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, kFinished);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(Window, TheTotalsRoundAnExactHalfUp) {
    // A filler the scan takes for a picture (it looks at bytes 12 and 13 only) brings the total
    // to 16.625 KB, a tie at two decimals.
    const int64_t pictures = bytesOf({"TITLE.KVX", "CG/EV/EV001.KVX", "CG/EV/ev002.kvx"});
    // 16384 + 640 = 17024 bytes, and 17024 / 1024 = 16.625. That number is exact in binary, so it
    // is a true tie: rounding to the even digit would give 16.62, rounding the half up gives
    // 16.63.
    const int64_t total = 16 * 1024 + 640;
    // The filler makes up the difference and needs at least 14 bytes, or the writes to index 12
    // and 13 below would fall outside the string.
    ASSERT_LE(pictures + 14, total);
    std::string filler(std::size_t(total - pictures), '\0');
    filler[12] = 'B';
    filler[13] = 'M';
    disc.file("FILLER.KVX", filler);

    auto form = open();
    toConfirmPage(*form);
    EXPECT_EQ(kvx::converterState().ImageBytes, total);
    EXPECT_EQ(form->Label9.text(), QStringLiteral("16.63KB"));
    // The filler counts as a fourth picture, and the same rounding must appear in the status bar
    // as in the label.
    EXPECT_EQ(form->StatusBar1.PanelText(1),
              QStringLiteral("BMPﾌｧｲﾙ:4個(16.63KB) WAVﾌｧｲﾙ:0個(0B)"));
}

// The planned count and the mask are separate values. Confirming the target sets the count from
// the scan again but leaves the box and the mask as the person set them.
TEST_F(Window, GoingBackAndConfirmingAgainResetsThePlannedCount) {
    auto& state = kvx::converterState();
    auto form = open();
    toConfirmPage(*form);
    QTest::mouseClick(&form->CheckBox1, Qt::LeftButton, {}, QPoint(8, 12));
    EXPECT_EQ(state.PlannedCount, 0);

    // Button1 is the back button of the confirm page; BtnPrev belongs to the folder page.
    QTest::mouseClick(&form->Button1, Qt::LeftButton);
    EXPECT_EQ(form->Notebook1.ActivePage(), QStringLiteral("InSel"));
    EXPECT_EQ(state.WizardStep, 2);
    EXPECT_EQ(state.PickedFolder, disc.root() + "SAVE/"); // the tree opens at the target chosen
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    EXPECT_EQ(state.PlannedCount, 3);
    // The count is back at three while the box is still clear, a pair of values that clicking the
    // box alone would not produce.
    EXPECT_FALSE(form->CheckBox1.isChecked());
    EXPECT_EQ(state.ConvertMask, 0);

    Recorder convert(*form);
    ModalBoxes boxes;
    QTest::mouseClick(&form->BtnStart, Qt::LeftButton);
    // The left number counts pictures converted and the right one is the planned count. With the
    // mask at zero no row is converted, so it stays at 0 of 3 through all three rows.
    EXPECT_EQ(convert.written(0), (std::vector<QString>{"0/3", "0/3", "0/3"}));
    EXPECT_EQ(fx::ListFiles(disc.root() + "SAVE/"), std::vector<std::string>{});
    EXPECT_EQ(boxes.boxes().size(), 1u);
}

TEST_F(Window, AnUnreadableCandidateStopsTheScanAndBringsTheSourceStepBack) {
    disc.link("CG/BROKEN.KVX", "NOWHERE.KVX");
    auto form = open();
    ModalBoxes boxes;
    QString pageBehindTheBox;
    boxes.onShown = [&](QMessageBox&) { pageBehindTheBox = form->Notebook1.ActivePage(); };
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    const QString text = boxes.boxes()[0].text;
    EXPECT_TRUE(text.startsWith(QStringLiteral("ファイルを開けません。"))) << text.toStdString();
    EXPECT_TRUE(text.contains(q(disc.root() + "CG/BROKEN.KVX"))) << text.toStdString();
    EXPECT_EQ(boxes.boxes()[0].title, kCaption);
    EXPECT_EQ(boxes.boxes()[0].icon, QMessageBox::Critical);
    // Not a dead end: the source step, the same folder selected, OK ready.
    EXPECT_EQ(pageBehindTheBox, QStringLiteral("InSel"));
    EXPECT_EQ(form->Notebook1.ActivePage(), QStringLiteral("InSel"));
    EXPECT_EQ(kvx::converterState().WizardStep, 1);
    EXPECT_EQ(form->Label1.text(), QStringLiteral("ゲームＣＤのルートフォルダー、または"));
    EXPECT_EQ(form->FolderView1.GetSelectedPath(), rootNoSlash());
    EXPECT_TRUE(form->BtnOk.isVisible());
    EXPECT_TRUE(form->BtnOk.isEnabled());
    EXPECT_FALSE(form->BtnPrev.isVisible());
    EXPECT_FALSE(visibleButtons(*form).empty());
    // The window active again once the box has gone, the keys go to the tree.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    EXPECT_EQ(QApplication::focusWidget(), &form->FolderView1);
    EXPECT_TRUE(form->isVisible());

    // The cause put right, OK again searches and moves on.
    std::filesystem::remove(disc.path("CG/BROKEN.KVX"));
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    EXPECT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(kvx::converterState().WizardStep, 2);
    EXPECT_EQ(form->catalogue().size(), 3u);
}

TEST_F(Window, AnInvalidBitmapStopsTheConversionOnThePreviewPageLeavingNoHalfWrittenFile) {
    struct Case {
        const char* name;
        bool olderFile;
    };
    for (const Case c : {Case{"fresh", false}, Case{"older file", true}}) {
        SCOPED_TRACE(c.name);
        kvx::converterState() = kvx::ConverterState{};
        std::vector<uint8_t> bad = fx::MakeKvx({.width = 16, .height = 16, .bitCount = 8});
        fx::PutLe16(bad, 12 + 28, 7); // a bit depth no decoder knows
        disc.file("CG/BAD.KVX", bad);
        const std::string output = disc.path("SAVE/CG/BAD.BMP");
        std::filesystem::remove_all(disc.path("SAVE/CG"));
        if (c.olderFile)
            disc.file("SAVE/CG/BAD.BMP", "an older picture");

        auto form = open();
        toConfirmPage(*form);
        ModalBoxes boxes;
        QTest::mouseClick(&form->BtnStart, Qt::LeftButton);
        ASSERT_EQ(boxes.boxes().size(), 1u); // the error; no finish message
        const QString text = boxes.boxes()[0].text;
        EXPECT_TRUE(text.startsWith(QStringLiteral("ビットマップ画像として正しくありません。")))
            << text.toStdString();
        EXPECT_TRUE(text.contains(q(disc.root() + "CG/BAD.KVX"))) << text.toStdString();
        // Not a dead end: the confirm page with Start and Back.
        EXPECT_EQ(form->Notebook1.ActivePage(), QStringLiteral("Main"));
        EXPECT_TRUE(form->BtnStart.isVisible());
        EXPECT_TRUE(form->BtnStart.isEnabled());
        EXPECT_TRUE(form->Button1.isVisible());
        EXPECT_TRUE(form->isVisible());
        const auto left = fx::ListFiles(disc.root() + "SAVE/");
        // Whatever was written before the bad row is whole; nothing else is there.
        for (const std::string& file : left) {
            if (file == "CG/BAD.BMP") {
                EXPECT_TRUE(c.olderFile);
                const auto bytes = fx::ReadFileBytes(output);
                EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "an older picture");
                continue;
            }
            const std::string source = file.substr(0, file.size() - 4);
            const std::string packed = std::filesystem::exists(disc.path(source + ".KVX"))
                                           ? source + ".KVX"
                                           : source + ".kvx";
            EXPECT_EQ(fx::ReadFileBytes(disc.path("SAVE/" + file)),
                      fx::KvxPayload(fx::ReadFileBytes(disc.path(packed))))
                << file;
        }
        if (!c.olderFile) {
            EXPECT_FALSE(std::filesystem::exists(output));
        }
        form->close();
    }
}

TEST_F(Window, ASecondStartAfterAFailedConversionWritesEveryPictureAgain) {
    std::vector<uint8_t> bad = fx::MakeKvx({.width = 16, .height = 16, .bitCount = 8});
    fx::PutLe16(bad, 12 + 28, 7); // a bit depth no decoder knows
    disc.file("CG/BAD.KVX", bad);
    auto form = open();
    toConfirmPage(*form);
    {
        ModalBoxes boxes;
        QTest::mouseClick(&form->BtnStart, Qt::LeftButton);
        ASSERT_EQ(boxes.boxes().size(), 1u);
        EXPECT_NE(boxes.boxes()[0].text, kFinished);
    }
    ASSERT_EQ(form->Notebook1.ActivePage(), QStringLiteral("Main"));
    const std::vector<std::string> before = fx::ListFiles(disc.root() + "SAVE/");
    EXPECT_EQ(std::count(before.begin(), before.end(), "CG/BAD.BMP"), 0);
    // An earlier output is replaced by the second run, as every output is.
    if (!before.empty())
        disc.file("SAVE/" + before.front(), "stale");

    // The picture mended, Start by the keyboard: Return on the confirm page.
    disc.file("CG/BAD.KVX", fx::MakeKvx({.width = 16, .height = 16, .bitCount = 8}));
    Recorder convert(*form);
    ModalBoxes boxes;
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    ASSERT_EQ(QApplication::focusWidget(), &form->BtnStart);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, kFinished);
    // The run counts its own pictures.
    EXPECT_EQ(convert.written(0), (std::vector<QString>{"1/4", "2/4", "3/4", "4/4"}));
    const std::vector<std::string> files = fx::ListFiles(disc.root() + "SAVE/");
    EXPECT_EQ(files, (std::vector<std::string>{"CG/BAD.BMP", "CG/EV/EV001.BMP", "CG/EV/ev002.BMP",
                                               "TITLE.BMP"}));
    for (const std::string& file : files) {
        const std::string stem = file.substr(0, file.size() - 4);
        const std::string packed =
            std::filesystem::exists(disc.path(stem + ".KVX")) ? stem + ".KVX" : stem + ".kvx";
        EXPECT_EQ(fx::ReadFileBytes(disc.path("SAVE/" + file)),
                  fx::KvxPayload(fx::ReadFileBytes(disc.path(packed))))
            << file;
    }
    EXPECT_FALSE(form->isVisible());
}

TEST_F(Window, ASourceWithoutPackedImagesOffersBackButNoStart) {
    for (const char* file : {"TITLE.KVX", "CG/EV/EV001.KVX", "CG/EV/ev002.kvx"})
        std::filesystem::remove(disc.path(file));
    auto form = open();
    toConfirmPage(*form);
    EXPECT_EQ(form->Label2.text(), QStringLiteral("KVXファイルが見つかりませんでした。"));
    EXPECT_EQ(form->Label7.text(), QStringLiteral("「戻る」で別のフォルダーを選択できます。"));
    EXPECT_FALSE(form->BtnStart.isEnabled());
    EXPECT_TRUE(form->Button1.isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), &form->Button1);
    // Neither Return nor a click starts anything; Escape goes back.
    ModalBoxes boxes;
    QTest::keyClick(&form->CheckBox1, Qt::Key_Return);
    QTest::mouseClick(&form->BtnStart, Qt::LeftButton);
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(form->Notebook1.ActivePage(), QStringLiteral("Main"));
    EXPECT_TRUE(form->isVisible());
    QTest::keyClick(&form->CheckBox1, Qt::Key_Escape);
    EXPECT_EQ(form->Notebook1.ActivePage(), QStringLiteral("InSel"));
    EXPECT_EQ(kvx::converterState().WizardStep, 2);

    // Packed images found on a second search: the page offers Start again.
    disc.kvx("TITLE.KVX");
    QTest::mouseClick(&form->BtnPrev, Qt::LeftButton);
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    EXPECT_EQ(kvx::converterState().PickedFolder, disc.root() + "SAVE/");
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    ASSERT_EQ(form->Notebook1.ActivePage(), QStringLiteral("Main"));
    EXPECT_EQ(form->Label2.text(), QStringLiteral("コンバートを開始します。"));
    EXPECT_EQ(form->Label7.text(), QStringLiteral("よろしいですか？"));
    EXPECT_TRUE(form->BtnStart.isEnabled());
    EXPECT_EQ(QApplication::focusWidget(), &form->BtnStart);
    EXPECT_TRUE(fx::ListFiles(disc.root() + "SAVE/").empty());
}

// The system's reason as the window words it, for an error number.
QString ReasonFor(int error) {
    const kvx::FileError wording(kvx::FileError::Kind::Create, "/x", error,
                                 std::generic_category().message(error));
    return WordFileError(wording).value_or(QString()).split(QLatin1Char('\n')).last();
}

void RemoveWriting(const std::string& folder) {
    std::filesystem::permissions(folder,
                                 std::filesystem::perms::owner_write |
                                     std::filesystem::perms::group_write |
                                     std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);
}

TEST_F(Window, ATargetThatCannotBeWrittenIsRefusedOnItsStepAsAFolder) {
    const std::string target = disc.path("SAVE");
    const fx::PermissionsBindRoot bind;
    ASSERT_TRUE(bind.ok());
    RemoveWriting(target);
    auto form = open();
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    pickSubFolder(*form, QStringLiteral("SAVE"));
    ModalBoxes boxes;
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    const QStringList lines = boxes.boxes()[0].text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 4) << boxes.boxes()[0].text.toStdString();
    EXPECT_EQ(lines[0], QStringLiteral("保存先のフォルダーに書き込めません。"));
    EXPECT_TRUE(lines[1] == q(target) || lines[1] == q(target + "/")) << lines[1].toStdString();
    EXPECT_EQ(lines[2], ReasonFor(EACCES));
    EXPECT_EQ(lines[3], QStringLiteral("書き込めるフォルダーを選択してください。"));
    EXPECT_FALSE(boxes.boxes()[0].text.contains(QStringLiteral("ファイル")));
    EXPECT_EQ(boxes.boxes()[0].icon, QMessageBox::Warning);
    // Still the target step, nothing left behind by the probe.
    EXPECT_EQ(form->Notebook1.ActivePage(), QStringLiteral("InSel"));
    EXPECT_EQ(kvx::converterState().WizardStep, 2);
    EXPECT_EQ(fx::ListFiles(target), std::vector<std::string>{});
    // A folder that takes files goes on as usual.
    std::filesystem::permissions(target, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    EXPECT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(form->Notebook1.ActivePage(), QStringLiteral("Main"));
    EXPECT_EQ(fx::ListFiles(target), std::vector<std::string>{});
}

TEST_F(Window, AFolderBelowTheTargetThatCannotBeMadeStopsTheRunWithItsOwnReason) {
    // Every picture lies below CG, which exists and takes no new folder: the first thing the run
    // cannot do is make CG/EV, and the file it would then create there is missing for that reason
    // only.
    std::filesystem::remove(disc.path("TITLE.KVX"));
    disc.folder("SAVE/CG");
    const std::string below = disc.path("SAVE/CG");
    const fx::PermissionsBindRoot bind;
    ASSERT_TRUE(bind.ok());
    RemoveWriting(below);
    auto form = open();
    toConfirmPage(*form);
    ModalBoxes boxes;
    QTest::mouseClick(&form->BtnStart, Qt::LeftButton);
    ASSERT_EQ(boxes.boxes().size(), 1u); // the error; no finish message
    const QStringList lines = boxes.boxes()[0].text.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << boxes.boxes()[0].text.toStdString();
    EXPECT_EQ(lines[0].toStdString(), "ファイルを作成できません。");
    EXPECT_TRUE(lines[1] == q(below + "/EV") || lines[1] == q(below + "/EV/"))
        << lines[1].toStdString();
    // The folder creation's own error, not the missing folder the file creation would report.
    EXPECT_EQ(lines[2].toStdString(), ReasonFor(EACCES).toStdString());
    EXPECT_NE(lines[2].toStdString(), ReasonFor(ENOENT).toStdString());
    EXPECT_EQ(boxes.boxes()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(form->Notebook1.ActivePage(), QStringLiteral("Main"));
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(fx::ListFiles(disc.path("SAVE")), std::vector<std::string>{});
    std::filesystem::permissions(below, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
    form->close();
}

TEST_F(Window, FoldersThatCouldNotBeReadAreCountedOnTheConfirmPage) {
    disc.kvx("LOCKED/A/HIDDEN.KVX");
    disc.kvx("SHUT/HIDDEN.KVX");
    const fx::PermissionsBindRoot bind;
    ASSERT_TRUE(bind.ok());
    std::filesystem::permissions(disc.path("LOCKED/A"), std::filesystem::perms::none);
    std::filesystem::permissions(disc.path("SHUT"), std::filesystem::perms::none);
    auto form = open();
    ModalBoxes boxes;
    toConfirmPage(*form);
    // The search went on past them, silently: the other pictures are there.
    EXPECT_TRUE(boxes.boxes().empty());
    EXPECT_EQ(kvx::converterState().ImageCount, 3);
    EXPECT_TRUE(form->Label14.isVisible());
    EXPECT_EQ(form->Label14.text(), QStringLiteral("読み込めなかったフォルダー：2個"));
    const QStringList tip = form->Label14.toolTip().split(QLatin1Char('\n'));
    ASSERT_EQ(tip.size(), 2) << form->Label14.toolTip().toStdString();
    EXPECT_TRUE(tip[0] == q(disc.path("LOCKED/A")) || tip[0] == q(disc.path("SHUT")) ||
                tip[0] == q(disc.path("LOCKED/A/")) || tip[0] == q(disc.path("SHUT/")))
        << tip[0].toStdString();
    EXPECT_EQ(tip[1], ReasonFor(EACCES));
    for (const char* folder : {"LOCKED/A", "SHUT"})
        std::filesystem::permissions(disc.path(folder), std::filesystem::perms::owner_all);

    // A search that reads everything says nothing of the kind.
    QTest::mouseClick(&form->Button1, Qt::LeftButton);
    QTest::mouseClick(&form->BtnPrev, Qt::LeftButton);
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    ASSERT_EQ(form->Notebook1.ActivePage(), QStringLiteral("Main"));
    EXPECT_EQ(kvx::converterState().ImageCount, 5);
    EXPECT_FALSE(form->Label14.isVisible());
    EXPECT_TRUE(form->Label14.toolTip().isEmpty());
}

TEST_F(Window, AnUnusableStartArgumentIsExplainedOverTheWindowAtTheDefaultFolder) {
    auto form = std::make_unique<TForm1>(disc.root() + "kvxconv");
    form->ReportUnusableStart(disc.root() + "NOWHERE", "No such file or directory");
    ModalBoxes boxes;
    QString pageBehindTheBox;
    boxes.onShown = [&](QMessageBox&) { pageBehindTheBox = form->Notebook1.ActivePage(); };
    form->show();
    for (int wait = 0; wait < 200 && boxes.boxes().empty(); ++wait)
        QTest::qWait(10);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text,
              QStringLiteral("起動時に指定された「") + q(disc.root() + "NOWHERE") +
                  QStringLiteral("」を開けません。\nNo such file or directory\n"
                                 "既定のフォルダーから始めます。"));
    EXPECT_EQ(boxes.boxes()[0].icon, QMessageBox::Warning);
    EXPECT_TRUE(boxes.boxes()[0].parentedToWindow);
    EXPECT_EQ(pageBehindTheBox, QStringLiteral("InSel"));
    EXPECT_EQ(form->FolderView1.GetSelectedPath(), rootNoSlash());
    // Once only: showing the window again says nothing more.
    form->hide();
    form->show();
    QApplication::processEvents();
    EXPECT_EQ(boxes.boxes().size(), 1u);
}

// A close request during the search ends it (it only reads) and closes the window.
TEST_F(Window, ClosingDuringTheScanEndsItAndCloses) {
    for (int i = 0; i < 40; ++i)
        disc.kvx("MANY/P" + std::to_string(i) + ".KVX");
    auto form = open();
    bool visibleAfterRequest = false;
    QString pageAtRequest;
    QString panelAfterRequest;
    QTimer::singleShot(0, form.get(), [&] {
        pageAtRequest = form->Notebook1.ActivePage();
        form->close(); // as the frame's close box does
        visibleAfterRequest = form->isVisible();
        panelAfterRequest = form->StatusBar1.PanelText(1);
    });
    ModalBoxes boxes;
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    EXPECT_EQ(pageAtRequest, QStringLiteral("Find"));
    EXPECT_TRUE(visibleAfterRequest);
    EXPECT_EQ(panelAfterRequest, QStringLiteral("中止しています…"));
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(boxes.boxes().empty());
    // The search went no further, and the handler did not go on to the target step.
    EXPECT_LT(form->catalogue().size(), 43u);
    EXPECT_EQ(kvx::converterState().WizardStep, 1);
}

// A close request during the conversion stops it after the picture being written: every output
// is whole or absent, and there is no finish message.
TEST_F(Window, ClosingDuringTheConversionStopsAfterThePictureAndCloses) {
    for (int i = 0; i < 12; ++i)
        disc.kvx("MANY/P" + std::to_string(i) + ".KVX",
                 {.width = 30 + i, .height = 20, .bitCount = 24});
    auto form = open();
    toConfirmPage(*form);
    bool visibleAfterRequest = false;
    QString panelAfterRequest;
    int rowsAtRequest = -1;
    QObject::connect(&form->StatusBar1, &gui::StatusBar::panelTextSet,
                     [&](int panel, const QString& text) {
                         if (panel != 0 || text != QStringLiteral("2/15"))
                             return;
                         rowsAtRequest = kvx::converterState().ConvertedCount;
                         form->close();
                         visibleAfterRequest = form->isVisible();
                         panelAfterRequest = form->StatusBar1.PanelText(1);
                     });
    ModalBoxes boxes;
    QTest::mouseClick(&form->BtnStart, Qt::LeftButton);
    EXPECT_EQ(rowsAtRequest, 2);
    EXPECT_TRUE(visibleAfterRequest);
    EXPECT_EQ(panelAfterRequest, QStringLiteral("中止しています…"));
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(boxes.boxes().empty());
    // The two pictures written before the request, whole; nothing of the rest.
    const std::vector<std::string> files = fx::ListFiles(disc.root() + "SAVE/");
    EXPECT_EQ(files.size(), 2u);
    EXPECT_EQ(kvx::converterState().ConvertedCount, 2);
    for (const std::string& file : files) {
        const std::string stem = file.substr(0, file.size() - 4);
        const std::string packed =
            std::filesystem::exists(disc.path(stem + ".KVX")) ? stem + ".KVX" : stem + ".kvx";
        EXPECT_EQ(fx::ReadFileBytes(disc.path("SAVE/" + file)),
                  fx::KvxPayload(fx::ReadFileBytes(disc.path(packed))))
            << file;
    }
}

// A close request while a large picture is being copied is seen at once, and that picture is
// finished before the run stops.
TEST_F(Window, ClosingDuringALargePicturesCopyFinishesThatPictureAndCloses) {
    for (const char* file : {"TITLE.KVX", "CG/EV/EV001.KVX", "CG/EV/ev002.kvx"})
        std::filesystem::remove(disc.path(file));
    for (int i = 0; i < 3; ++i) // 6 MB each, copied in many pieces
        disc.kvx("BIG/B" + std::to_string(i) + ".KVX",
                 {.width = 2000, .height = 1000, .bitCount = 24, .seed = uint32_t(i)});
    auto form = open();
    toConfirmPage(*form);
    int writtenAtRequest = -1;
    QTimer::singleShot(0, form.get(), [&] {
        writtenAtRequest = int(fx::ListFiles(disc.root() + "SAVE/").size());
        form->close();
    });
    ModalBoxes boxes;
    QTest::mouseClick(&form->BtnStart, Qt::LeftButton);
    EXPECT_EQ(writtenAtRequest, 0); // asked during the first picture's copy
    EXPECT_FALSE(form->isVisible());
    EXPECT_TRUE(boxes.boxes().empty());
    const std::vector<std::string> files = fx::ListFiles(disc.root() + "SAVE/");
    ASSERT_EQ(files.size(), 1u);
    const std::string packed = "BIG/" + files[0].substr(4, files[0].size() - 8) + ".KVX";
    EXPECT_EQ(fx::ReadFileBytes(disc.path("SAVE/" + files[0])),
              fx::KvxPayload(fx::ReadFileBytes(disc.path(packed))));
}

// Without the check, an empty pick would scan the process's current folder and a virtual one
// would put the pictures under it.
TEST_F(Window, AnEmptyPickIsRefusedWithoutScanningTheCurrentFolder) {
    // A second disc that becomes the current folder. Its one picture is the bait: were an empty
    // path scanned, STRAY.KVX would turn up in the catalogue.
    fx::DiscTree elsewhere;
    elsewhere.kvx("STRAY.KVX");
    // The current folder belongs to the whole process, so it is kept here and put back at the end
    // for the tests that follow.
    const QString previous = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(q(elsewhere.root())));

    // A program folder the shell cannot parse: nothing is ever selected.
    auto form = open("/nonexistent-kvx-folder/sub/kvxconv");
    auto& state = kvx::converterState();
    EXPECT_EQ(state.PickedFolder, std::string());
    ModalBoxes boxes;
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_TRUE(
        boxes.boxes()[0].text.startsWith(QStringLiteral("フォルダーが選択されていません。")));
    EXPECT_EQ(boxes.boxes()[0].title, kCaption);
    EXPECT_EQ(boxes.boxes()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(form->Notebook1.ActivePage(), QStringLiteral("InSel"));
    EXPECT_EQ(state.WizardStep, 1);
    // An empty catalogue and an empty panel show that the scan never began, not merely that it
    // found nothing worth keeping.
    EXPECT_EQ(form->catalogue().size(), 0u);
    EXPECT_EQ(form->StatusBar1.PanelText(1), QString());
    // The source folder is cut from the program's path as text, whether or not it exists. The
    // picked folder comes from the tree and stays empty, and it is the one OK looks at.
    EXPECT_EQ(state.SourceFolder, "/nonexistent-kvx-folder/sub");
    ASSERT_TRUE(QDir::setCurrent(previous));
}

TEST_F(Window, AVirtualFolderIsRefusedAsTheTarget) {
    auto form = open();
    auto& state = kvx::converterState();
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    ASSERT_EQ(state.WizardStep, 2);
    // A node of the tree's first level that is no folder on disk (the computer, say).
    gui::TTreeNode* root = form->FolderView1.Items().GetFirstNode();
    ASSERT_NE(root, nullptr);
    gui::TTreeNode* virtualNode = nullptr;
    // Stops at the first match, so the node found is also the last one clicked and stays selected.
    // The OK below acts on that selection.
    for (int i = 0; i < root->Count() && !virtualNode; ++i) {
        clickNode(form->FolderView1, root->Item(i));
        const std::string path = form->FolderView1.GetSelectedPath();
        // An empty path is passed over because it has its own refusal; wanted here is a node with
        // a path that names no folder on disk.
        if (!path.empty() && !std::filesystem::is_directory(path))
            virtualNode = root->Item(i);
    }
    ASSERT_NE(virtualNode, nullptr);
    // A copy, since the next selection overwrites the shared value.
    const std::string picked = state.PickedFolder;
    ModalBoxes boxes;
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_TRUE(boxes.boxes()[0].text.contains(QStringLiteral("ディスク上のフォルダーではない")))
        << boxes.boxes()[0].text.toStdString();
    EXPECT_EQ(form->Notebook1.ActivePage(), QStringLiteral("InSel"));
    EXPECT_EQ(state.WizardStep, 2);
    // Still the value from the start, without a slash: the refusal comes before the target is
    // stored.
    EXPECT_EQ(state.TargetFolder, rootNoSlash());
    // Picking a real folder then goes on as usual.
    form->FolderView1.SelectPath(disc.root() + "SAVE");
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    EXPECT_EQ(form->Notebook1.ActivePage(), QStringLiteral("Main"));
    EXPECT_EQ(state.TargetFolder, disc.root() + "SAVE/");
    EXPECT_NE(picked, state.TargetFolder);
}

TEST_F(Window, TheLayoutPutsEveryControlWhereItBelongs) {
    auto form = open();
    EXPECT_EQ(form->windowTitle(), kCaption);
    EXPECT_EQ(form->size(), QSize(385, 328));
    EXPECT_EQ(form->StatusBar1.geometry(), QRect(0, 309, 385, 19));
    EXPECT_EQ(form->StatusBar1.PanelRect(0).width(), 80);
    EXPECT_EQ(form->StatusBar1.PanelCount(), 2);
    EXPECT_EQ(form->ScrollBox1.geometry(), QRect(0, 0, 385, 309));
    EXPECT_EQ(form->Notebook1.geometry(), form->ScrollBox1.contentsRect());
    EXPECT_EQ(form->Notebook1.Pages(), (QStringList{"GView", "InSel", "Main", "Find"}));

    struct Placed {
        const char* name;
        const char* page;
        QRect geometry; // an empty size: the control takes the size of its text
        QString caption;
    };
    const Placed controls[] = {
        {"Label1", "InSel", {16, 16, 305, 12}, {}},
        {"Label8", "InSel", {16, 32, 321, 12}, {}},
        {"FolderView1", "InSel", {16, 56, 225, 201}, {}},
        {"BtnOk", "InSel", {272, 56, 65, 25}, "決定"},
        {"BtnPrev", "InSel", {272, 96, 65, 25}, "戻る"},
        {"BtnMKDIR", "InSel", {272, 136, 65, 25}, "ﾌｫﾙﾀﾞ作成"},
        {"BtnExit", "InSel", {272, 232, 65, 25}, "終了"},
        {"Label3", "Main", {24, 16, 0, 0}, "ﾃﾞｰﾀ読込ﾌｫﾙﾀﾞｰ："},
        {"Label5", "Main", {152, 16, 0, 0}, "?"},
        {"Label4", "Main", {24, 40, 0, 0}, "画像保存ﾌｫﾙﾀﾞｰ："},
        {"Label6", "Main", {152, 40, 0, 0}, "?"},
        {"CheckBox1", "Main", {24, 64, 145, 25}, "画像をコンバートする"},
        {"Label9", "Main", {184, 69, 0, 0}, "?"},
        {"CheckBox2", "Main", {24, 88, 145, 25}, "音声をコンバートする"},
        {"Label10", "Main", {184, 96, 0, 0}, "?"},
        {"Panel1", "Main", {16, 88, 201, 49}, {}},
        {"ListView1", "Main", {0, 192, 353, 81}, {}},
        {"BtnStart", "Main", {272, 64, 65, 25}, "開始"},
        {"Button1", "Main", {272, 104, 65, 25}, "戻る"},
        {"Button2", "Main", {272, 144, 65, 25}, "終了"},
        {"BtnGallery", "Main", {272, 184, 65, 25}, "画像一覧..."},
        {"Label11", "Find", {136, 104, 0, 0}, "ファイル検索中..."},
        {"Label12", "Find", {128, 144, 0, 0}, "しばらくお待ちください"},
        {"Label13", "Find", {136, 184, 0, 0}, ""},
        {"Label2", "Panel1", {8, 13, 0, 0}, "コンバートを開始します。"},
        {"Label7", "Panel1", {8, 29, 0, 0}, "よろしいですか？"},
    };
    for (const Placed& c : controls) {
        SCOPED_TRACE(c.name);
        auto* control = form->findChild<QWidget*>(QString::fromLatin1(c.name));
        ASSERT_NE(control, nullptr);
        ASSERT_NE(control->parentWidget(), nullptr);
        EXPECT_EQ(control->parentWidget()->objectName(), QString::fromLatin1(c.page));
        if (c.geometry.isEmpty()) {
            EXPECT_EQ(control->pos(), c.geometry.topLeft());
        } else {
            EXPECT_EQ(control->geometry(), c.geometry);
        }
        if (!c.caption.isNull()) {
            if (auto* button = qobject_cast<QAbstractButton*>(control)) {
                EXPECT_EQ(button->text(), c.caption);
            } else if (auto* label = qobject_cast<QLabel*>(control)) {
                EXPECT_EQ(label->text(), c.caption);
            }
        }
    }
    EXPECT_TRUE(form->CheckBox1.isChecked());
    EXPECT_FALSE(form->CheckBox2.isChecked());
    EXPECT_TRUE(form->FolderView1.ReadOnly());
    EXPECT_EQ(form->FolderView1.indentation(), 19);
    EXPECT_EQ(form->Image1.geometry(), form->PageGView.rect());
    EXPECT_TRUE(form->ListView1.isHidden());
    EXPECT_EQ(form->ListView1.model()->headerData(0, Qt::Horizontal), QStringLiteral("name"));
    EXPECT_EQ(form->ListView1.model()->headerData(1, Qt::Horizontal), QStringLiteral("fname"));
    EXPECT_EQ(form->ListView1.model()->headerData(2, Qt::Horizontal), QStringLiteral("path"));
    EXPECT_EQ(form->ListView1.model()->headerData(3, Qt::Horizontal), QStringLiteral("type"));
    EXPECT_EQ(form->ListView1.columnWidth(3), 40);

    // The font the pixel sizes were made for, drawn with its metric-compatible substitute.
    EXPECT_EQ(form->font().family(), QStringLiteral("ＭＳ Ｐゴシック"));
    EXPECT_EQ(form->font().pixelSize(), 12);
    EXPECT_EQ(QFont::substitute(QStringLiteral("ＭＳ Ｐゴシック")).toLower(),
              QStringLiteral("ipapgothic"));
    EXPECT_EQ(QFontInfo(form->BtnOk.font()).family(), QStringLiteral("IPAPGothic"));
    const QList<QSize> iconSizes = form->windowIcon().availableSizes();
    EXPECT_TRUE(iconSizes.contains(QSize(32, 32)));
    EXPECT_TRUE(iconSizes.contains(QSize(16, 16)));
}

TEST_F(Window, TheSoundBoxIsHiddenUnderThePanelAndTabNeverLandsOnIt) {
    auto form = open();
    toConfirmPage(*form);
    // What lies at the sound box's place is the panel, so a click there changes nothing.
    const QPoint atSoundBox = form->CheckBox2.geometry().center();
    QWidget* hit = form->PageMain.childAt(atSoundBox);
    ASSERT_NE(hit, nullptr);
    EXPECT_TRUE(hit == &form->Panel1 || hit->parentWidget() == &form->Panel1);
    QWidget* atTotal = form->PageMain.childAt(form->Label10.geometry().center());
    EXPECT_TRUE(atTotal == &form->Panel1 || (atTotal && atTotal->parentWidget() == &form->Panel1));
    // The click goes where the window system would send it: to the widget under the point.
    QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(&form->PageMain, atSoundBox));
    EXPECT_FALSE(form->CheckBox2.isChecked());
    EXPECT_EQ(kvx::converterState().ConvertMask, 1);

    // Tab walks the page in the layout's order, only over what can be seen, the format's box
    // below the image box and the gallery's button last: the hidden list and the sound box
    // under the panel are skipped, both ways round.
    EXPECT_EQ(QApplication::focusWidget(), &form->BtnStart);
    const std::vector<QWidget*> order = {&form->Button1,     &form->Button2,    &form->CheckBox1,
                                         &form->ComboFormat, &form->BtnGallery, &form->BtnStart};
    for (QWidget* expected : order) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), expected)
            << (QApplication::focusWidget()
                    ? QApplication::focusWidget()->objectName().toStdString()
                    : "none");
    }
    for (auto it = order.rbegin() + 1; it != order.rend(); ++it) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        EXPECT_EQ(QApplication::focusWidget(), *it);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(QApplication::focusWidget(), &form->BtnStart);
    // The space bar on the image box toggles it alone.
    form->CheckBox1.setFocus();
    QTest::keyClick(&form->CheckBox1, Qt::Key_Space);
    EXPECT_FALSE(form->CheckBox1.isChecked());
    EXPECT_FALSE(form->CheckBox2.isChecked());
    EXPECT_EQ(kvx::converterState().ConvertMask, 0);
}

TEST_F(Window, TabOnTheFolderPageSkipsTheHiddenButtons) {
    auto form = open();
    struct Step {
        bool target;
        std::vector<QWidget*> order;
    };
    // The back button is hidden in the first step and joins the ring in the second. The button for
    // making folders is in neither list.
    const Step steps[] = {
        {false, {&form->BtnOk, &form->BtnExit, &form->FolderView1}},
        {true, {&form->BtnOk, &form->BtnPrev, &form->BtnExit, &form->FolderView1}},
    };
    for (const Step& step : steps) {
        // Only the second pass clicks OK. The scan behind it brings up the target step in the same
        // window.
        if (step.target)
            QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
        form->FolderView1.setFocus();
        for (QWidget* expected : step.order) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            EXPECT_EQ(QApplication::focusWidget(), expected)
                << expected->objectName().toStdString();
        }
    }
    // Enter presses the focused button: here Quit, which closes the window.
    form->BtnExit.setFocus();
    QTest::keyClick(&form->BtnExit, Qt::Key_Return);
    EXPECT_FALSE(form->isVisible());
}

// Each row starts from a given mask, switches each box once and compares the result. A row that
// starts with 0x1FF and ends with both boxes clear goes 0x1FF, 0xFE, 0xFC.
TEST_F(Window, TheCheckBoxesSetTheMaskAndThePlannedCount) {
    struct Case {
        int32_t maskBefore;
        bool images;
        bool sound;
        int32_t mask;
        // Follows the image box alone: 3 when it is checked, 0 when it is not. The sound box adds
        // nothing, as the disc has no sound files.
        int32_t planned;
    };
    const Case cases[] = {
        {1, false, false, 0x00, 0},
        {1, true, true, 0x03, 3},
        {1, false, true, 0x02, 0},
        {3, true, false, 0x01, 3},
        // Clearing a bit ANDs with 0xFE or 0xFD, which clears bits 8 to 31 as well.
        {0x1FF, false, false, 0xFC, 0},
        {0x1FF, true, false, 0xFD, 3},
        {0x100, true, true, 0x03, 3},
    };
    auto form = open();
    toConfirmPage(*form);
    auto& state = kvx::converterState();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.maskBefore);
        // Put the boxes in the opposite state quietly, then click each into the wanted one.
        form->CheckBox1.blockSignals(true);
        form->CheckBox2.blockSignals(true);
        form->CheckBox1.setChecked(!c.images);
        form->CheckBox2.setChecked(!c.sound);
        form->CheckBox1.blockSignals(false);
        form->CheckBox2.blockSignals(false);
        state.ConvertMask = c.maskBefore;
        // No real count is negative, so the value left after the clicks must have been written by
        // the handlers.
        state.PlannedCount = -1;
        QTest::mouseClick(&form->CheckBox1, Qt::LeftButton, {}, QPoint(8, 12));
        // The panel lies over the sound box, so it is switched from the keyboard.
        form->CheckBox2.setFocus();
        QTest::keyClick(&form->CheckBox2, Qt::Key_Space);
        EXPECT_EQ(form->CheckBox1.isChecked(), c.images);
        EXPECT_EQ(form->CheckBox2.isChecked(), c.sound);
        // In the row that starts with 0x100 both boxes are switched on and 0x03 is expected, so
        // bit 8 does not survive the setting of a bit either.
        EXPECT_EQ(state.ConvertMask, c.mask);
        EXPECT_EQ(state.PlannedCount, c.planned);
    }
}

TEST_F(Window, TheNotebookFillsTheScrollBoxAtAnySize) {
    auto form = open();
    // Grows, shrinks and then returns to the opening size, so a rectangle that only ever grew
    // would be noticed.
    for (const QSize size : {QSize(500, 420), QSize(300, 200), QSize(385, 328)}) {
        form->resize(size);
        QApplication::processEvents();
        // The bar keeps its 19 pixels and follows the lower edge: at 500 by 420 it starts at 401,
        // and the scroll box is 401 high.
        EXPECT_EQ(form->StatusBar1.geometry(), QRect(0, size.height() - 19, size.width(), 19));
        EXPECT_EQ(form->ScrollBox1.geometry(), QRect(0, 0, size.width(), size.height() - 19));
        EXPECT_EQ(form->Notebook1.geometry(), form->ScrollBox1.contentsRect());
    }
}

// What a tooltip shows when the pointer rests at local in widget; empty when none comes up.
QString TooltipAt(QWidget& widget, QPoint local) {
    // A tip goes away with a delay: one the event does not replace still shows this.
    const QString none = QStringLiteral("(no tooltip)");
    QToolTip::showText(widget.mapToGlobal(local), none, &widget);
    QHelpEvent help(QEvent::ToolTip, local, widget.mapToGlobal(local));
    QApplication::sendEvent(&widget, &help);
    const QString text = QToolTip::text();
    QToolTip::hideText();
    return text == none ? QString() : text;
}

TEST_F(Window, ALargerWindowGivesItsRoomToTheTreeAndTheTextsAndLongTextsEndInAnEllipsis) {
    // A source folder whose path the confirm page cannot hold at the layout's size.
    const std::string deep = "a-folder-with-a-rather-long-name/and-another-one-below-it/";
    disc.kvx(deep + "PIC.KVX");
    disc.folder(deep + "SAVE");
    auto form = open(disc.root() + deep + "kvxconv");
    const QSize design = form->size();
    struct Place {
        QWidget* control;
        QRect atDesign;
        QPoint grows; // how far width and height follow the window's growth (0 or 1)
        QPoint moves; // how far left and top follow it (0 or 1)
    };
    const Place places[] = {
        {&form->FolderView1, {16, 56, 225, 201}, {1, 1}, {0, 0}},
        {&form->BtnOk, {272, 56, 65, 25}, {0, 0}, {1, 0}},
        {&form->BtnExit, {272, 232, 65, 25}, {0, 0}, {1, 1}},
        {&form->BtnStart, {272, 64, 65, 25}, {0, 0}, {1, 0}},
        {&form->Button2, {272, 144, 65, 25}, {0, 0}, {1, 0}},
    };
    const auto check = [&](QSize extra) {
        for (const Place& p : places) {
            SCOPED_TRACE(p.control->objectName().toStdString());
            const QRect want(p.atDesign.left() + p.moves.x() * extra.width(),
                             p.atDesign.top() + p.moves.y() * extra.height(),
                             p.atDesign.width() + p.grows.x() * extra.width(),
                             p.atDesign.height() + p.grows.y() * extra.height());
            EXPECT_EQ(p.control->geometry(), want);
        }
    };
    const QSize extra(300, 180);
    form->resize(design + extra);
    QApplication::processEvents();
    check(extra);
    EXPECT_EQ(form->Notebook1.geometry(), form->ScrollBox1.contentsRect());
    form->resize(design);
    QApplication::processEvents();
    check({0, 0});

    // At the layout's size the confirm page cuts the source path with "…"; the whole path
    // shows as the tooltip and reaches screen readers.
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    pickSubFolder(*form, QStringLiteral("SAVE"));
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    ASSERT_EQ(form->Notebook1.ActivePage(), QStringLiteral("Main"));
    const QString source = q(disc.root() + deep);
    EXPECT_EQ(form->Label5.text(), source);
    EXPECT_TRUE(form->Label5.Elided());
    EXPECT_TRUE(form->Label5.ShownText().endsWith(QStringLiteral("…")));
    EXPECT_TRUE(source.startsWith(form->Label5.ShownText().chopped(1)));
    EXPECT_LE(form->Label5.geometry().right(), form->PageMain.width());
    EXPECT_EQ(TooltipAt(form->Label5, QPoint(5, 5)), source);
    EXPECT_EQ(TooltipAt(form->Label3, QPoint(5, 5)), QString()); // a caption that fits
    // A window wide enough holds it whole, and no tooltip repeats it.
    form->resize(design + QSize(600, 0));
    QApplication::processEvents();
    EXPECT_FALSE(form->Label5.Elided());
    EXPECT_EQ(form->Label5.ShownText(), source);
    EXPECT_EQ(TooltipAt(form->Label5, QPoint(5, 5)), QString());
    form->resize(design);
    QApplication::processEvents();

    // A status panel that cannot hold its text ends in "…" and shows it whole as its tooltip.
    const QString longName = QStringLiteral("A_PICTURE_WITH_A_NAME_FAR_TOO_LONG_FOR_THE_PANEL_"
                                            "OF_THE_STATUS_BAR_AT_THIS_SIZE.BMP");
    form->StatusBar1.SetPanelText(1, longName);
    EXPECT_TRUE(form->StatusBar1.ShownPanelText(1).endsWith(QStringLiteral("…")));
    EXPECT_EQ(TooltipAt(form->StatusBar1, form->StatusBar1.PanelRect(1).center()), longName);
    form->StatusBar1.SetPanelText(1, QStringLiteral("SHORT.BMP"));
    EXPECT_EQ(form->StatusBar1.ShownPanelText(1), QStringLiteral("SHORT.BMP"));
    EXPECT_EQ(TooltipAt(form->StatusBar1, form->StatusBar1.PanelRect(1).center()), QString());
}

TEST_F(Window, ADeepStartFolderIsScrolledIntoViewSideways) {
    std::string deep;
    for (int level = 0; level < 14; ++level)
        deep += "level-" + std::to_string(level) + "-of-a-deep-tree/";
    disc.folder(deep);
    auto form = open(disc.root() + deep + "kvxconv");
    gui::TTreeNode* selected = form->FolderView1.Selected();
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->Text(), QStringLiteral("level-13-of-a-deep-tree"));
    // The row's start (its icon and the beginning of its name) is where the person looks, once
    // the tree has laid itself out.
    const auto rowStartShown = [&] {
        const QRect row = form->FolderView1.visualItemRect(selected);
        const QRect view = form->FolderView1.viewport()->rect();
        return view.contains(QPoint(row.left() + 4, row.top())) &&
               view.contains(QPoint(row.left() + 4, row.bottom()));
    };
    for (int wait = 0; wait < 200 && !rowStartShown(); ++wait)
        QTest::qWait(10);
    EXPECT_TRUE(rowStartShown());
    EXPECT_GT(form->FolderView1.horizontalScrollBar()->value(), 0);
    // A click there picks it as any folder is picked.
    clickNode(form->FolderView1, selected);
    EXPECT_EQ(kvx::converterState().PickedFolder, disc.root() + deep);
}

TEST(WindowWording, FileErrorsAreShownInJapaneseWithThePathAndTheReason) {
    using Kind = kvx::FileError::Kind;
    const std::pair<Kind, QString> cases[] = {
        {Kind::Open, QStringLiteral("ファイルを開けません。")},
        {Kind::Create, QStringLiteral("ファイルを作成できません。")},
        {Kind::Read, QStringLiteral("ファイルを読み込めません。")},
        {Kind::Write, QStringLiteral("ファイルに書き込めません。")},
        {Kind::Truncated, QStringLiteral("ファイルが短すぎます。画像のヘッダーがありません。")},
        {Kind::InvalidImage, QStringLiteral("ビットマップ画像として正しくありません。")},
    };
    for (const auto& [kind, what] : cases) {
        // The path mixes encodings on purpose: the folder is in UTF-8, and the file name has the
        // two bytes that code page 932 uses for 画. The text shown must have both readable.
        const kvx::FileError error(kind, "/disc/おまけ/\x89\xe6.KVX", ENOENT,
                                   "No such file or directory");
        const std::optional<QString> text = WordFileError(error);
        ASSERT_TRUE(text.has_value());
        // The reason comes from the error number. The English system message handed in with it
        // must not reach the person.
        EXPECT_EQ(*text, what + QStringLiteral("\n/disc/おまけ/画.KVX\n"
                                               "ファイルまたはフォルダーが見つかりません。"));
    }
    // An exception that is not a FileError gets no wording, and the empty result tells the caller
    // so.
    EXPECT_FALSE(WordFileError(std::runtime_error("other")).has_value());
}

} // namespace

// The scan and the conversion show their reports once a frame; what they report must not thin
// out. A fixture of its own: many files, so that a frame passes while they run.
class WindowReports : public ::testing::Test {
protected:
    void SetUp() override { kvx::converterState() = kvx::ConverterState{}; }

    // Labels painted, with the caption each showed then.
    struct PaintLog : QObject {
        bool eventFilter(QObject* watched, QEvent* event) override {
            // The filter runs before the label handles the event, so the caption noted is the one
            // about to be drawn.
            if (event->type() == QEvent::Paint)
                if (auto* label = qobject_cast<QLabel*>(watched))
                    captions.push_back(label->text());
            // False passes the event on. Returning true would swallow it and the label would never
            // be drawn.
            return false;
        }
        std::vector<QString> captions;
    };

    std::unique_ptr<TForm1> open() {
        auto form = std::make_unique<TForm1>(disc.root() + "kvxconv");
        form->show();
        // Qt paints only a window that is exposed, so counting paints makes no sense before that.
        // EXPECT is used because ASSERT cannot stand in a function that returns a value.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        QApplication::processEvents();
        return form;
    }

    fx::DiscTree disc;
};

TEST_F(WindowReports, EveryFileNameReachesTheLabelAndEveryEntryThePanel) {
    std::set<QString> names;
    for (int folder = 0; folder < 4; ++folder) {
        for (int i = 0; i < 50; ++i) {
            const std::string name =
                "F" + std::to_string(folder) + "_" + std::to_string(i) + (i % 10 ? ".DAT" : ".KVX");
            const std::string relative = "D" + std::to_string(folder) + "/" + name;
            if (i % 10)
                disc.file(relative, "data");
            else
                disc.kvx(relative, {.width = 4, .height = 4});
            names.insert(q(name));
        }
    }
    auto form = open();
    // After every entry: the label names the file last looked at, the panel has its text.
    std::vector<QString> labelAtEntry;
    int panelWrites = 0;
    const auto connection = QObject::connect(
        &form->StatusBar1, &gui::StatusBar::panelTextSet, [&](int panel, const QString&) {
            if (panel != 1)
                return;
            ++panelWrites;
            // A folder or a dot entry leaves the label as it was, so a name is noted only when it
            // differs from the last one. A name skipped by the label would be missing here for
            // good.
            if (labelAtEntry.empty() || labelAtEntry.back() != form->Label13.Caption())
                labelAtEntry.push_back(form->Label13.Caption());
        });
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    QObject::disconnect(connection);

    // Each entry once: the 200 files, the folders D0..D3, and "." and ".." of the five folders
    // listed.
    EXPECT_EQ(panelWrites, 200 + 4 + 2 * 5);
    // Every name in turn: no name skipped, none twice.
    labelAtEntry.erase(std::remove(labelAtEntry.begin(), labelAtEntry.end(), QString()),
                       labelAtEntry.end());
    EXPECT_EQ(labelAtEntry.size(), names.size());
    // The same number of items and the same set together mean that no name came back later.
    EXPECT_EQ(std::set<QString>(labelAtEntry.begin(), labelAtEntry.end()), names);
    EXPECT_EQ(kvx::converterState().ImageCount, 20);
    form->close();
}

// Pending messages are handled after every entry of the scan, not now and then: an event that
// posts itself again each time it is handled is handled once an entry.
TEST_F(WindowReports, PendingMessagesAreHandledAfterEveryEntry) {
    for (int i = 0; i < 60; ++i)
        disc.file("DATA/F" + std::to_string(100 + i) + ".DAT", "data");
    auto form = open();
    struct Repost : QObject {
        bool event(QEvent* event) override {
            // Other events go to the base class, so that the object still behaves as an ordinary
            // QObject.
            if (event->type() != QEvent::User)
                return QObject::event(event);
            ++handled;
            // The chain goes on only while the flag is set. Once it is cleared, an event still
            // waiting is handled without posting another.
            if (running)
                QCoreApplication::postEvent(this, new QEvent(QEvent::User));
            return true;
        }
        int handled = 0;
        bool running = true;
    } repost;
    int entries = 0;
    const auto connection = QObject::connect(&form->StatusBar1, &gui::StatusBar::panelTextSet,
                                             [&](int panel, const QString&) {
                                                 if (panel == 1)
                                                     ++entries;
                                             });
    // Starts the chain; from here on one such event is always waiting when the scan handles
    // messages.
    QCoreApplication::postEvent(&repost, new QEvent(QEvent::User));
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    QObject::disconnect(connection);
    repost.running = false;
    // 60 files, the folder DATA, and "." and ".." of the two folders listed.
    EXPECT_EQ(entries, 60 + 1 + 2 * 2);
    // At least, not exactly: messages may also be handled outside the entries, and each such time
    // adds one.
    EXPECT_GE(repost.handled, entries);
    form->close();
}

TEST_F(WindowReports, TheWindowIsPaintedWhileALongScanRuns) {
    for (int i = 0; i < 40; ++i)
        disc.kvx("CG/P" + std::to_string(100 + i) + ".KVX", {.width = 4, .height = 4});
    auto form = open();
    // Each row the scan files takes a while, so the scan spans many frames.
    const auto slow = QObject::connect(form->ListView1.model(), &QAbstractItemModel::rowsInserted,
                                       [] { QTest::qSleep(5); });
    // Declared after the form and taken off the label right after the click, so only paints during
    // that click are logged.
    PaintLog log;
    form->Label13.installEventFilter(&log);
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    form->Label13.removeEventFilter(&log);
    QObject::disconnect(slow);
    ASSERT_EQ(kvx::converterState().ImageCount, 40);
    // 200 ms of scanning: the label was painted again and again, each time with a file's name,
    // at least one of them before the last file.
    std::set<QString> painted;
    // Keeps the captions that are picture names; a blank or other text proves nothing about the
    // progress. The set drops repaints of the same name.
    for (const QString& caption : log.captions)
        if (caption.endsWith(QStringLiteral(".KVX")))
            painted.insert(caption);
    // A window painted only at the end would show one name at most, so three different ones need
    // paints in the course of the scan.
    EXPECT_GE(painted.size(), 3u);
    form->close();
}

TEST_F(WindowReports, EveryPictureReachesTheImageControlAndIsShownWhenItsRowEnds) {
    std::map<QString, QSize> sizes;
    for (int i = 0; i < 30; ++i) {
        const std::string name = "P" + std::to_string(100 + i) + ".KVX";
        // The width runs from 10 to 39 and never repeats, so no two pictures share a size, and a
        // picture shown for the wrong row cannot pass.
        const int width = 10 + i, height = 5 + (i * 7) % 23;
        // Depths of 8, 24 and 32 bits take turns while every fourth picture is stored top down, so
        // each depth meets both row orders.
        const int bits = i % 3 == 0 ? 8 : (i % 3 == 1 ? 24 : 32);
        disc.kvx(
            "CG/" + name,
            {.width = width, .height = height, .bitCount = uint16_t(bits), .topDown = i % 4 == 0});
        // "P100.KVX" loses its last four characters and becomes "P100.BMP", the name the status
        // bar gives when the row ends.
        sizes[q(name).chopped(4) + QStringLiteral(".BMP")] = QSize(width, height);
    }
    disc.folder("SAVE");
    auto form = open();
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    pickSubFolder(*form, QStringLiteral("SAVE"));
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    ASSERT_EQ(form->Notebook1.ActivePage(), QStringLiteral("Main"));
    // When a row ends (its file name in panel 1), the control holds that row's picture.
    std::map<QString, QSize> shown;
    // Connected after the scan, since panel 1 carries the scan's totals until then. The page check
    // inside keeps out any text written off the preview page.
    const auto connection = QObject::connect(
        &form->StatusBar1, &gui::StatusBar::panelTextSet, [&](int panel, const QString& text) {
            if (panel == 1 && form->Notebook1.ActivePage() == QStringLiteral("GView"))
                shown[QFileInfo(text).fileName()] = form->Image1.Picture().size();
        });
    ModalBoxes boxes;
    QTest::mouseClick(&form->BtnStart, Qt::LeftButton);
    QObject::disconnect(connection);
    // Comparing whole maps checks names and sizes together: a missing row, an extra one or a late
    // picture each makes them differ.
    EXPECT_EQ(shown, sizes);
    EXPECT_EQ(boxes.boxes().size(), 1u);
}

namespace {

// PNG chosen on the confirm page: the pictures are written as NAME.PNG holding the bitmaps'
// pixels, each shown on the preview page as it is written, no .BMP beside them; the choice is
// there again in the next window, and BMP is the choice of a first start.
TEST_F(Window, PngChosenOnTheConfirmPageIsWrittenAndRemembered) {
    app::SaveOutputFormat(app::OutputFormat::Bmp);
    const auto restore = qScopeGuard([] { app::SaveOutputFormat(app::OutputFormat::Bmp); });
    auto form = open();
    toConfirmPage(*form);
    EXPECT_TRUE(form->ComboFormat.isVisible());
    EXPECT_EQ(form->ComboFormat.currentText(), QStringLiteral("BMP"));
    EXPECT_EQ(form->LabelFormat.text(), QStringLiteral("保存形式："));
    EXPECT_EQ(form->LabelFormat.buddy(), &form->ComboFormat);
    EXPECT_FALSE(form->ComboFormat.accessibleName().isEmpty());
    form->ComboFormat.setFocus();
    QTest::keyClick(&form->ComboFormat, Qt::Key_Down);
    ASSERT_EQ(form->ComboFormat.currentText(), QStringLiteral("PNG"));

    Recorder convert(*form);
    ModalBoxes boxes;
    QTest::mouseClick(&form->BtnStart, Qt::LeftButton);

    EXPECT_EQ(convert.written(0), (std::vector<QString>{"1/3", "2/3", "3/3"}));
    const std::vector<QString> written = convert.texts(1);
    EXPECT_EQ(std::set<QString>(written.begin(), written.end()),
              (std::set<QString>{"TITLE.PNG", "EV001.PNG", "ev002.PNG"}));
    for (const Report& r : convert.reports) {
        EXPECT_EQ(r.page, QStringLiteral("GView"));
        if (r.panel == 0) {
            EXPECT_FALSE(r.picture.isEmpty());
        }
    }
    EXPECT_EQ(fx::ListFiles(disc.root() + "SAVE/"),
              (std::vector<std::string>{"CG/EV/EV001.PNG", "CG/EV/ev002.PNG", "TITLE.PNG"}));
    for (const std::string name : {"CG/EV/EV001", "CG/EV/ev002", "TITLE"}) {
        SCOPED_TRACE(name);
        const std::string ext = name.ends_with("ev002") ? ".kvx" : ".KVX";
        const std::vector<uint8_t> bmp = fx::KvxPayload(fx::ReadFileBytes(disc.path(name + ext)));
        const QImage want = QImage::fromData(bmp.data(), int(bmp.size()), "BMP");
        const QImage got(q(disc.path("SAVE/" + name + ".PNG")), "PNG");
        ASSERT_FALSE(got.isNull());
        EXPECT_EQ(got.convertToFormat(QImage::Format_ARGB32),
                  want.convertToFormat(QImage::Format_ARGB32));
    }
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, kFinished);

    auto again = open();
    toConfirmPage(*again);
    EXPECT_EQ(again->ComboFormat.currentText(), QStringLiteral("PNG"));
}

} // namespace
