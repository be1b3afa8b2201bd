// SPDX-License-Identifier: GPL-3.0-or-later
// The interface language as a person meets it: the window, its message boxes, the tree's and the
// list's names and captions, all in the language the environment picks (English under
// LANGUAGE=en; Japanese under C and under a German locale), and every caption of the layout
// fitting the control the layout gives it. The suite runs once per environment; the language
// it expects is named by KVX_EXPECTED_LANGUAGE ("en" or "ja").

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QFontMetrics>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QtGlobal>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "GalleryForm.h"
#include "Unit1.h"
#include "WindowDriving.h"
#include "WindowLanguage.h"
#include "core/ConverterState.h"
#include "core/FileError.h"
#include "core/TextRules.h"
#include "fixtures/DiscTree.h"
#include "fixtures/ModalBoxes.h"
#include "gui/Application.h"
#include "gui/Language.h"
#include "gui/Text.h"
#include "shell/Volumes.h"
#include "shlview/TFileView.h"
#include "shlview/TFolderView.h"

namespace fx = kvx::fixtures;

namespace {

using namespace windowdriving;

// The window's language as the program sets it up, the core's reasons included.
class WindowLanguageSetUp : public ::testing::Environment {
public:
    void SetUp() override {
        app::UseWindowLanguage(QCoreApplication::applicationDirPath().toStdString());
    }
};
const ::testing::Environment* const kWindowLanguage =
    ::testing::AddGlobalTestEnvironment(new WindowLanguageSetUp);

bool English() {
    const QByteArray expected = qgetenv("KVX_EXPECTED_LANGUAGE");
    EXPECT_TRUE(expected == "en" || expected == "ja")
        << "KVX_EXPECTED_LANGUAGE=" << expected.data();
    return expected == "en";
}

// A text of the interface in both languages; the one the suite expects.
struct Words {
    const char* ja;
    const char* en;
    QString expected() const { return QString::fromUtf8(English() ? en : ja); }
};

TEST(InterfaceLanguage, EnglishOnlyWhenTheFirstUiLanguageIsEnglish) {
    const struct {
        QStringList languages;
        bool english;
    } cases[] = {
        {{"en"}, true},
        {{"en-US", "en-Latn-US", "en"}, true},
        {{"en-GB", "de-DE", "de"}, true},
        {{"de-DE", "en-US"}, false}, // English second: the user reads German first
        {{"ja-JP", "ja"}, false},
        {{"de-DE", "de-Latn-DE", "de"}, false},
        {{"C"}, false},
        {{"POSIX"}, false},
        {{}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(gui::IsEnglishInterface(c.languages), c.english)
            << c.languages.join(',').toStdString();
}

TEST(InterfaceLanguage, TheEnvironmentPicksTheExpectedLanguage) {
    EXPECT_EQ(gui::InterfaceLanguage(), English() ? QStringLiteral("en") : QStringLiteral("ja"));
    // The translation was found in the build tree (the suite runs from it as the program does).
    EXPECT_TRUE(gui::InstallTranslations());
    EXPECT_EQ(gui::Application::Title(), English()
                                             ? QStringLiteral("Image Converter (for KVX files)")
                                             : QStringLiteral("画像コンバータ（KVX拡張子用）"));
}

TEST(InterfaceLanguage, TheTranslationIsLookedForBesideTheProgramThenWhereItWasInstalled) {
    const QStringList installed = gui::TranslationFoldersFor(QString());
    ASSERT_EQ(installed.size(), 1) << "the configured folder alone";
    EXPECT_TRUE(installed[0].endsWith(QStringLiteral("/share/kvxconv/translations")))
        << installed[0].toStdString();
    const QStringList moved = gui::TranslationFoldersFor(QStringLiteral("/opt/kvx/bin"));
    ASSERT_GE(moved.size(), 2);
    EXPECT_EQ(moved[0], QStringLiteral("/opt/kvx/share/kvxconv/translations")); // installed
    EXPECT_EQ(moved[1], QStringLiteral("/opt/kvx/translations"));               // the build tree
    EXPECT_EQ(moved.last(), installed[0]);
}

class LanguageWindow : public ::testing::Test {
protected:
    void SetUp() override {
        kvx::converterState() = kvx::ConverterState{};
        disc.kvx("TITLE.KVX", {.width = 32, .height = 24, .bitCount = 24});
        disc.folder("SAVE");
    }

    std::unique_ptr<TForm1> open() { return openWindow(disc.root() + "kvxconv"); }

    // Selects the sub-folder of the selected folder with this name by the tree's own call, not
    // by a click as pickSubFolder does.
    static void selectSubFolder(TForm1& form, const QString& name) {
        form.FolderView1.setFocus();
        QTest::keyClick(&form.FolderView1, Qt::Key_Right);
        gui::TTreeNode* node = childNamed(form.FolderView1.Selected(), name);
        ASSERT_NE(node, nullptr) << name.toStdString();
        form.FolderView1.SetSelected(node);
        ASSERT_EQ(form.FolderView1.Selected(), node);
    }

    fx::DiscTree disc;
};

// The fixed captions of the layout, in both languages.
struct Caption {
    const char* control;
    Words words;
};
const Caption kLayoutCaptions[] = {
    {"BtnOk", {"決定", "OK"}},
    {"BtnPrev", {"戻る", "Back"}},
    {"BtnMKDIR", {"ﾌｫﾙﾀﾞ作成", "New folder"}},
    {"BtnExit", {"終了", "Quit"}},
    {"Label3", {"ﾃﾞｰﾀ読込ﾌｫﾙﾀﾞｰ：", "Source folder:"}},
    {"Label4", {"画像保存ﾌｫﾙﾀﾞｰ：", "Save pictures in:"}},
    {"CheckBox1", {"画像をコンバートする", "Convert images"}},
    {"CheckBox2", {"音声をコンバートする", "Convert sound"}},
    {"Label2", {"コンバートを開始します。", "The conversion will start."}},
    {"Label7", {"よろしいですか？", "Is that all right?"}},
    {"BtnStart", {"開始", "Start"}},
    {"Button1", {"戻る", "Back"}},
    {"Button2", {"終了", "Quit"}},
    {"BtnGallery", {"画像一覧...", "Pictures..."}},
    {"Label11", {"ファイル検索中...", "Searching for files..."}},
    {"Label12", {"しばらくお待ちください", "Please wait a moment"}},
};
const Words kSourcePrompt1{"ゲームＣＤのルートフォルダー、または",
                           "Choose the root folder of the game CD, or"};
const Words kSourcePrompt2{"インストールしたフォルダーを指定してください。",
                           "the folder the game was installed in."};
const Words kTargetPrompt{"データを保存するフォルダーを選択してください。",
                          "Choose the folder to save the data in."};
const Words kFinished{"コンバートを終了しました。", "The conversion has finished."};

QString textOf(QWidget* control) {
    if (auto* button = qobject_cast<QAbstractButton*>(control))
        return button->text();
    if (auto* label = qobject_cast<QLabel*>(control))
        return label->text();
    ADD_FAILURE() << "no text on " << control->objectName().toStdString();
    return {};
}

TEST_F(LanguageWindow, EveryCaptionOfAWholeRunIsInTheInterfaceLanguage) {
    auto form = open();
    EXPECT_EQ(form->windowTitle(), gui::Application::Title());
    for (const Caption& caption : kLayoutCaptions) {
        auto* control = form->findChild<QWidget*>(QString::fromLatin1(caption.control));
        ASSERT_NE(control, nullptr) << caption.control;
        EXPECT_EQ(textOf(control), caption.words.expected()) << caption.control;
    }
    EXPECT_EQ(form->Label1.text(), kSourcePrompt1.expected());
    EXPECT_EQ(form->Label8.text(), kSourcePrompt2.expected());

    // The scan's status text, then the target step's prompt.
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    const auto& state = kvx::converterState();
    ASSERT_EQ(state.ImageCount, 1);
    const QString size = q(kvx::SizeText(state.ImageBytes));
    EXPECT_EQ(form->StatusBar1.PanelText(1),
              English() ? QStringLiteral("BMP files: 1 (%1) WAV files: 0 (0B)").arg(size)
                        : QStringLiteral("BMPﾌｧｲﾙ:1個(%1) WAVﾌｧｲﾙ:0個(0B)").arg(size));
    EXPECT_EQ(form->Label1.text(), kTargetPrompt.expected());
    EXPECT_EQ(form->Label8.text(), QString());

    // The confirm page, then the finish message under the window's caption.
    selectSubFolder(*form, QStringLiteral("SAVE"));
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    ASSERT_EQ(form->Notebook1.ActivePage(), QStringLiteral("Main"));

    // The gallery speaks the window's language.
    QTest::mouseClick(&form->BtnGallery, Qt::LeftButton);
    TGalleryForm* gallery = form->gallery();
    ASSERT_NE(gallery, nullptr);
    EXPECT_EQ(gallery->windowTitle(), (Words{"画像一覧", "Pictures"}.expected()));
    EXPECT_EQ(gallery->BtnAll.text(), (Words{"すべて選択(&A)", "Select &all"}.expected()));
    EXPECT_EQ(gallery->BtnClose.text(), (Words{"閉じる", "Close"}.expected()));
    EXPECT_EQ(gallery->LabelCount.text(),
              English() ? QStringLiteral("1 of 1 pictures checked (%1)").arg(size)
                        : QStringLiteral("1 / 1 枚を選択（%1）").arg(size));
    QTest::mouseClick(&gallery->BtnClose, Qt::LeftButton);

    ModalBoxes boxes;
    QTest::mouseClick(&form->BtnStart, Qt::LeftButton);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text, kFinished.expected());
    EXPECT_EQ(boxes.boxes()[0].title, form->windowTitle());
}

// Every caption of the layout fits the room the layout gives it, measured with the control's
// font (the window's): a label its own width, or up to the next control on its line; a button
// and a check box the part of their width the style draws the text in.
TEST_F(LanguageWindow, NoCaptionOfTheLayoutIsCutOff) {
    auto form = open();
    struct Room {
        const char* control;
        QString text;
        int width; // the room of the layout, in pixels
    };
    std::vector<Room> rooms = {
        {"Label1", kSourcePrompt1.expected(), 305},
        {"Label8", kSourcePrompt2.expected(), 321},
        {"Label1", kTargetPrompt.expected(), 305},
        {"Label3", {}, 152 - 24}, // Label5, the folder itself, starts at 152
        {"Label4", {}, 152 - 24},
        {"Label2", {}, 201 - 8}, // inside Panel1
        {"Label7", {}, 201 - 8},
        {"Label11", {}, 353 - 136}, // to the page's edge
        {"Label12", {}, 353 - 128},
    };
    for (const Caption& caption : kLayoutCaptions) {
        const std::string name = caption.control;
        if (name.starts_with("Btn") || name.starts_with("Button"))
            rooms.push_back({caption.control, caption.words.expected(), 65});
        else if (name.starts_with("CheckBox"))
            rooms.push_back({caption.control, caption.words.expected(), 145});
    }
    for (Room& room : rooms) {
        auto* control = form->findChild<QWidget*>(QString::fromLatin1(room.control));
        ASSERT_NE(control, nullptr) << room.control;
        if (room.text.isEmpty())
            room.text = textOf(control);
        ASSERT_FALSE(room.text.isEmpty()) << room.control;
        EXPECT_EQ(control->font().pixelSize(), 12) << room.control << ": the window's font";
        const int textWidth = QFontMetrics(control->font()).horizontalAdvance(room.text);
        int frame = 0; // what the control's own drawing takes of its room
        if (auto* button = qobject_cast<QAbstractButton*>(control)) {
            EXPECT_EQ(control->width(), room.width) << room.control;
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = room.text;
            option.rect = QRect(0, 0, room.width, control->height());
            const QStyle::SubElement contents = qobject_cast<QCheckBox*>(control)
                                                    ? QStyle::SE_CheckBoxContents
                                                    : QStyle::SE_PushButtonContents;
            frame =
                room.width - control->style()->subElementRect(contents, &option, control).width();
        } else {
            // A label is as wide as its room (a fixed one) or grown to its text (an automatic one).
            EXPECT_GE(control->width(), std::min(textWidth, room.width)) << room.control;
        }
        EXPECT_LE(textWidth + frame, room.width)
            << room.control << " \"" << room.text.toStdString() << "\"";
    }
}

TEST_F(LanguageWindow, TheTreeNamesThePlacesInTheInterfaceLanguage) {
    const std::string disc = this->disc.base();
    shell::SetVolumeSource([disc] {
        return std::vector<shell::VolumeInfo>{
            {"/", "ext4", "/dev/sda1", {}, shell::VolumeClass::Fixed},
            {disc, "iso9660", "/dev/sr0", {}, shell::VolumeClass::Optical},
        };
    });
    struct RestoreVolumes {
        ~RestoreVolumes() { shell::SetVolumeSource(nullptr); }
    } restore;
    auto form = open();
    gui::TTreeNode* desktop = form->FolderView1.Items().GetFirstNode();
    ASSERT_NE(desktop, nullptr);
    const Words computer{"コンピュータ", "Computer"};
    gui::TTreeNode* computerNode = childNamed(desktop, computer.expected());
    ASSERT_NE(computerNode, nullptr) << computer.expected().toStdString();
    EXPECT_NE(childNamed(desktop, Words{"ホーム", "Home"}.expected()), nullptr);
    computerNode->Expand(false);
    EXPECT_NE(childNamed(computerNode, Words{"ローカル ディスク (/)", "Local Disk (/)"}.expected()),
              nullptr);
    EXPECT_NE(childNamed(computerNode, Words{"光学ドライブ", "Optical Drive"}.expected() +
                                           QStringLiteral(" (") + gui::DisplayText(disc) +
                                           QStringLiteral(")")),
              nullptr);
}

TEST(LanguageFileList, CaptionsAndTypeNamesAreInTheInterfaceLanguage) {
    fx::DiscTree disc;
    disc.kvx("PIC.KVX");
    disc.file("NOTES");
    disc.folder("SUB");
    shlview::TFolderView tree;
    tree.Loaded();
    shlview::TFileView list;
    list.Loaded();
    tree.SetFileView(&list);
    tree.SelectPath(disc.base());
    ASSERT_NE(tree.Selected(), nullptr);

    const Words captions[] = {
        {"名前", "Name"}, {"ｻｲｽﾞ", "Size"}, {"ﾌｧｲﾙの種類", "Type"}, {"更新日時", "Modified"}};
    ASSERT_EQ(list.Columns().Count(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(list.Columns()[i]->Caption(), captions[i].expected()) << i;

    const struct {
        const char* name;
        Words type;
    } items[] = {
        {"PIC.KVX", {"KVX ファイル", "KVX file"}}, // no known type: named after its extension
        {"NOTES", {"ファイル", "File"}},           // nor an extension
        {"SUB", {"フォルダー", "folder"}},         // the MIME database's translated comment
    };
    ASSERT_EQ(list.Items().Count(), 3);
    for (const auto& item : items) {
        const gui::TListItem* found = nullptr;
        for (int i = 0; i < list.Items().Count(); ++i)
            if (list.Items()[i]->Caption() == QString::fromLatin1(item.name))
                found = list.Items()[i];
        ASSERT_NE(found, nullptr) << item.name;
        EXPECT_EQ(found->SubItem(1), item.type.expected()) << item.name;
    }
    tree.SetFileView(nullptr);
}

TEST(LanguageMessages, FileErrorsGiveTheSystemsReasonInTheInterfaceLanguage) {
    const Words open{"ファイルを開けません。", "The file cannot be opened."};
    const struct {
        int errorNumber;
        Words reason;
    } cases[] = {
        {ENOENT,
         {"ファイルまたはフォルダーが見つかりません。", "The file or folder does not exist."}},
        {EACCES, {"アクセスが拒否されました。", "Access is denied."}},
        {EROFS, {"読み取り専用のディスクには書き込めません。", "The disk is read-only."}},
        {ENOSPC, {"ディスクの空き容量が足りません。", "There is not enough space on the disk."}},
        {EISDIR, {"ファイルではなくフォルダーです。", "It is a folder, not a file."}},
        {ENOTDIR,
         {"パスの途中にフォルダーでないものがあります。", "A part of the path is not a folder."}},
        {ENAMETOOLONG,
         {"ファイル名またはパスが長すぎます。", "The file name or path is too long."}},
        {EIO,
         {"ディスクの読み書き中にエラーが発生しました。",
          "The disk could not be read or written (input/output error)."}},
    };
    const std::string path = "/disc/CG/A.KVX";
    for (const auto& c : cases) {
        const kvx::FileError error(kvx::FileError::Kind::Open, path, c.errorNumber,
                                   std::strerror(c.errorNumber));
        EXPECT_EQ(WordFileError(error),
                  open.expected() + QStringLiteral("\n/disc/CG/A.KVX\n") + c.reason.expected())
            << c.errorNumber;
    }
    // Any other error keeps the C library's words; a reason not the system's stays as given.
    const kvx::FileError other(kvx::FileError::Kind::Open, path, EPERM, std::strerror(EPERM));
    EXPECT_EQ(WordFileError(other), open.expected() + QStringLiteral("\n/disc/CG/A.KVX\n") +
                                        QString::fromLocal8Bit(std::strerror(EPERM)));
    const kvx::FileError own(kvx::FileError::Kind::Open, path, 0, "not a regular file");
    EXPECT_EQ(WordFileError(own),
              open.expected() + QStringLiteral("\n/disc/CG/A.KVX\nnot a regular file"));
    // An error that is no exception at all.
    EXPECT_EQ(
        gui::Application::DescribeError(std::make_exception_ptr(42)),
        (Words{"原因不明のエラーが発生しました。", "An unknown error has occurred."}.expected()));
}

TEST_F(LanguageWindow, TheErrorBoxOfAFailedScanSaysWhyInTheInterfaceLanguage) {
    disc.link("GONE.KVX", "NOWHERE.KVX"); // a candidate that cannot be opened
    auto form = open();
    ModalBoxes boxes;
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].title, form->windowTitle());
    const Words what{"ファイルを開けません。", "The file cannot be opened."};
    const Words why{"ファイルまたはフォルダーが見つかりません。",
                    "The file or folder does not exist."};
    EXPECT_EQ(boxes.boxes()[0].text, what.expected() + QLatin1Char('\n') +
                                         q(disc.path("GONE.KVX")) + QLatin1Char('\n') +
                                         why.expected());
    form->close();
}

TEST_F(LanguageWindow, TheCoresOwnReasonInAnErrorBoxIsInTheInterfaceLanguage) {
    // A packed image the scan takes (its bitmap signature is there) that ends before the
    // bitmap's headers: the conversion's box gives the core's reason, worded by the core.
    disc.file("SHORT.KVX", std::string(12, '\0') + "BM1234");
    auto form = open();
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    selectSubFolder(*form, QStringLiteral("SAVE"));
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    ASSERT_EQ(form->Notebook1.ActivePage(), QStringLiteral("Main"));
    ModalBoxes boxes;
    QTest::mouseClick(&form->BtnStart, Qt::LeftButton);
    ASSERT_FALSE(boxes.boxes().empty());
    const Words what{"ファイルが短すぎます。画像のヘッダーがありません。",
                     "The file is too short to hold a picture's headers."};
    const Words why{"18 バイトで、ビットマップのヘッダを収めるには短すぎます",
                    "18 bytes, too short to hold a bitmap's headers"};
    EXPECT_EQ(boxes.boxes()[0].text, what.expected() + QLatin1Char('\n') +
                                         q(disc.path("SHORT.KVX")) + QLatin1Char('\n') +
                                         why.expected());
    form->close();
}

TEST_F(LanguageWindow, TheWarningsOfAnUnusablePickAreInTheInterfaceLanguage) {
    auto form = open();
    // Computer is no folder on a disk.
    gui::TTreeNode* desktop = form->FolderView1.Items().GetFirstNode();
    ASSERT_NE(desktop, nullptr);
    gui::TTreeNode* computer = childNamed(desktop, Words{"コンピュータ", "Computer"}.expected());
    ASSERT_NE(computer, nullptr);
    form->FolderView1.SetSelected(computer);
    ModalBoxes boxes;
    QTest::mouseClick(&form->BtnOk, Qt::LeftButton);
    ASSERT_EQ(boxes.boxes().size(), 1u);
    EXPECT_EQ(boxes.boxes()[0].text,
              English() ? QStringLiteral("“%1” is not a folder on a disk and cannot be chosen.\n"
                                         "Select a folder on a disk.")
                              .arg(computer->Text())
                        : QStringLiteral("選択された「%1」はディスク上のフォルダーではないため、"
                                         "指定できません。\nディスク上のフォルダーを選択して"
                                         "ください。")
                              .arg(computer->Text()));
    EXPECT_EQ(form->Notebook1.ActivePage(), QStringLiteral("InSel"));
}

} // namespace
