// SPDX-License-Identifier: GPL-3.0-or-later
#include "Unit1.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFont>
#include <QHeaderView>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QScopeGuard>
#include <QScrollBar>
#include <QShowEvent>
#include <QStringList>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "FolderDrop.h"
#include "GalleryForm.h"
#include "OutputFormat.h"
#include "PicturePreview.h"
#include "SystemReason.h"
#include "core/BmpReader.h"
#include "core/FileError.h"
#include "core/SourceTree.h"
#include "core/TextRules.h"
#include "disc/DiscImage.h"
#include "gui/Align.h"
#include "gui/Application.h"
#include "gui/MessageBox.h"
#include "gui/Text.h"
#include "png/PngWriter.h"

// Outside any namespace, as Qt's resource initialisation requires.
static void initKvxconvResources() {
    Q_INIT_RESOURCE(kvxconv);
}

namespace {

const QString kFontName = QStringLiteral("ＭＳ Ｐゴシック");
// Metric-compatible with the font the layout's pixel sizes were made for.
const QString kFontSubstitute = QStringLiteral("IPAPGothic");

QString shown(const std::string& bytes) {
    return gui::DisplayText(bytes);
}

// The packed file's own header before its bitmap.
constexpr uint64_t kPackedHeaderBytes = 12;

// The client area the layout is made for, and the pages' area inside the scroll box then.
constexpr QSize kDesignClient(385, 328);
constexpr QSize kDesignPage(381, 305);

// Thrown from the scan's reports when a close request waits: the scan ends, the window closes.
struct RunStopped {};

// The disc image a picked path leads into (the image itself or a folder inside it), if any.
std::optional<kvx::disc::ImagePath> ImageOfPicked(const std::string& picked) {
    if (picked.empty() || picked.front() != '/')
        return std::nullopt;
    return kvx::disc::SplitImagePath(picked);
}

// The folder holding a file (its path clean and absolute).
std::string FolderHolding(const std::string& file) {
    const std::size_t slash = file.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : file.substr(0, slash);
}

} // namespace

QString ApplicationTitle() {
    return QCoreApplication::translate("TForm1", "画像コンバータ（KVX拡張子用）");
}

std::optional<QString> WordFileError(const std::exception& error) {
    const auto* fileError = dynamic_cast<const kvx::FileError*>(&error);
    if (!fileError)
        return std::nullopt;
    QString what;
    switch (fileError->kind()) {
    case kvx::FileError::Kind::Open:
        what = QCoreApplication::translate("TForm1", "ファイルを開けません。");
        break;
    case kvx::FileError::Kind::Create:
        what = QCoreApplication::translate("TForm1", "ファイルを作成できません。");
        break;
    case kvx::FileError::Kind::Read:
        what = QCoreApplication::translate("TForm1", "ファイルを読み込めません。");
        break;
    case kvx::FileError::Kind::Write:
        what = QCoreApplication::translate("TForm1", "ファイルに書き込めません。");
        break;
    case kvx::FileError::Kind::Truncated:
        what = QCoreApplication::translate("TForm1",
                                           "ファイルが短すぎます。画像のヘッダーがありません。");
        break;
    case kvx::FileError::Kind::InvalidImage:
        what = QCoreApplication::translate("TForm1", "ビットマップ画像として正しくありません。");
        break;
    }
    QString text = what + QLatin1Char('\n') + shown(fileError->path());
    const QString reason = app::SystemReason(fileError->errorNumber(), fileError->reason());
    if (!reason.isEmpty())
        text += QLatin1Char('\n') + reason;
    return text;
}

namespace {

void installOnce() {
    static const bool installed = [] {
        initKvxconvResources();
        QFont::insertSubstitution(kFontName, kFontSubstitute);
        gui::Application::AddErrorWording(WordFileError);
        return true;
    }();
    (void)installed;
}

void place(QWidget& control, QWidget& parent, const char* name, int left, int top, int width,
           int height) {
    control.setParent(&parent);
    control.setObjectName(QString::fromLatin1(name));
    control.setGeometry(left, top, width, height);
}

void place(gui::Label& label, QWidget& parent, const char* name, int left, int top,
           const QString& caption) {
    label.setParent(&parent);
    label.setObjectName(QString::fromLatin1(name));
    label.move(left, top);
    label.SetCaption(caption);
}

// A label of one line at a fixed width (set by the layout), its caption ending in "…" when it
// does not fit.
void fixedLine(gui::Label& label) {
    label.SetAutoSize(false);
    label.resize(label.width(), label.fontMetrics().height());
    label.SetEllipsis(true);
}

void place(QPushButton& button, QWidget& parent, const char* name, int left, int top,
           const QString& caption, Qt::Key mnemonic) {
    place(button, parent, name, left, top, 65, 25);
    button.setText(caption);
    // Enter presses the focused button, as the space bar does.
    button.setAutoDefault(true);
    // Alt and a letter presses the button of the page showing (a hidden button takes no keys);
    // the caption stays as the layout gives it, so the key is told in the tooltip.
    const QKeySequence keys(Qt::ALT | mnemonic);
    button.setShortcut(keys);
    button.setToolTip(caption + QStringLiteral(" (") + keys.toString(QKeySequence::NativeText) +
                      QLatin1Char(')'));
}

} // namespace

TForm1::TForm1(std::string executablePath, QWidget* parent)
    : TForm1(std::move(executablePath), std::nullopt, parent) {}

TForm1::TForm1(std::string executablePath, std::optional<app::StartArgument> startArgument,
               QWidget* parent)
    : gui::Form(parent), executablePath_(std::move(executablePath)),
      startArgument_(std::move(startArgument)) {
    installOnce();
    buildLayout();
    connectHandlers();
    FolderView1.Loaded();
    app::AcceptFolderDrops(*this); // a folder or disc image dropped onto the folder page
    OnCreate = [this] { FormCreate(); };
    OnResize = [this] { FormResize(); };
    OnClose = [this] { FormClose(); };
    OnCloseWaiting = [this] { closeWaiting(); };
    Create();
}

TForm1::~TForm1() {
    // The gallery goes first, while this is still the window its close notice reaches.
    delete gallery_;
}

void TForm1::buildLayout() {
    setObjectName(QStringLiteral("Form1"));
    SetCaption(ApplicationTitle());
    QIcon icon;
    icon.addFile(QStringLiteral(":/kvxconv/icon-32.png"));
    icon.addFile(QStringLiteral(":/kvxconv/icon-16.png"));
    setWindowIcon(icon);
    QFont font(kFontName);
    font.setPixelSize(12);
    setFont(font);
    SetBounds(245, 123, 385, 328);

    place(StatusBar1, *this, "StatusBar1", 0, 309, 385, 19);
    StatusBar1.setFixedHeight(19);
    StatusBar1.AddPanel(80);
    StatusBar1.AddPanel(50);
    gui::SetAlign(&StatusBar1, gui::Align::Bottom);
    place(ScrollBox1, *this, "ScrollBox1", 0, 0, 385, 309);
    gui::SetAlign(&ScrollBox1, gui::Align::Client);

    place(Notebook1, ScrollBox1, "Notebook1", 0, 0, 353, 273);
    PageGView.setObjectName(QStringLiteral("GView"));
    PageInSel.setObjectName(QStringLiteral("InSel"));
    PageMain.setObjectName(QStringLiteral("Main"));
    PageFind.setObjectName(QStringLiteral("Find"));
    Notebook1.AddPage(QStringLiteral("GView"), &PageGView);
    Notebook1.AddPage(QStringLiteral("InSel"), &PageInSel);
    Notebook1.AddPage(QStringLiteral("Main"), &PageMain);
    Notebook1.AddPage(QStringLiteral("Find"), &PageFind);

    // Preview: the picture fills the page, at its natural size from the top-left corner.
    place(Image1, PageGView, "Image1", 0, 0, 353, 273);
    gui::SetAlign(&Image1, gui::Align::Client);

    // Folder choice.
    place(Label1, PageInSel, "Label1", 16, 16, 305, 12);
    Label1.SetAutoSize(false);
    Label1.SetEllipsis(true);
    Label1.SetCaption(QStringLiteral("1"));
    place(Label8, PageInSel, "Label8", 16, 32, 321, 12);
    Label8.SetAutoSize(false);
    Label8.SetEllipsis(true);
    Label8.SetCaption(QStringLiteral("2"));
    place(FolderView1, PageInSel, "FolderView1", 16, 56, 225, 201);
    FolderView1.SetReadOnly(true);
    FolderView1.setIndentation(19);
    place(BtnOk, PageInSel, "BtnOk", 272, 56, tr("決定"), Qt::Key_O);
    place(BtnPrev, PageInSel, "BtnPrev", 272, 96, tr("戻る"), Qt::Key_B);
    place(BtnMKDIR, PageInSel, "BtnMKDIR", 272, 136, tr("ﾌｫﾙﾀﾞ作成"), Qt::Key_N);
    place(BtnExit, PageInSel, "BtnExit", 272, 232, tr("終了"), Qt::Key_Q);
    QWidget::setTabOrder(&FolderView1, &BtnOk);
    QWidget::setTabOrder(&BtnOk, &BtnPrev);
    QWidget::setTabOrder(&BtnPrev, &BtnMKDIR);
    QWidget::setTabOrder(&BtnMKDIR, &BtnExit);

    // Confirm. Panel1 lies above the sound check box and its total and hides them: the page
    // offers only the image check box, yet Tab still reaches the sound one.
    place(Label3, PageMain, "Label3", 24, 16, tr("ﾃﾞｰﾀ読込ﾌｫﾙﾀﾞｰ："));
    place(Label5, PageMain, "Label5", 152, 16, QStringLiteral("?"));
    fixedLine(Label5);
    place(Label4, PageMain, "Label4", 24, 40, tr("画像保存ﾌｫﾙﾀﾞｰ："));
    place(Label6, PageMain, "Label6", 152, 40, QStringLiteral("?"));
    fixedLine(Label6);
    place(CheckBox1, PageMain, "CheckBox1", 24, 64, 145, 25);
    CheckBox1.setText(tr("画像をコンバートする"));
    CheckBox1.setChecked(true);
    place(Label9, PageMain, "Label9", 184, 69, QStringLiteral("?"));
    place(CheckBox2, PageMain, "CheckBox2", 24, 88, 145, 25);
    CheckBox2.setText(tr("音声をコンバートする"));
    CheckBox2.setChecked(false);
    place(Label10, PageMain, "Label10", 184, 96, QStringLiteral("?"));
    // Under the panel, out of sight and out of reach: Tab goes only where a person can see.
    CheckBox2.setFocusPolicy(Qt::NoFocus);
    place(Panel1, PageMain, "Panel1", 16, 88, 201, 49);
    place(Label2, Panel1, "Label2", 8, 13, tr("コンバートを開始します。"));
    place(Label7, Panel1, "Label7", 8, 29, tr("よろしいですか？"));
    Panel1.raise();
    place(Label14, PageMain, "Label14", 24, 152, QString());
    fixedLine(Label14);
    Label14.hide();
    place(ListView1, PageMain, "ListView1", 0, 192, 353, 81);
    ListView1.setModel(&catalogue_);
    ListView1.setUniformRowHeights(true);
    ListView1.header()->setStretchLastSection(false);
    ListView1.setColumnWidth(3, 40);
    ListView1.setRootIsDecorated(false);
    ListView1.hide();
    place(BtnStart, PageMain, "BtnStart", 272, 64, tr("開始"), Qt::Key_S);
    place(Button1, PageMain, "Button1", 272, 104, tr("戻る"), Qt::Key_B);
    place(Button2, PageMain, "Button2", 272, 144, tr("終了"), Qt::Key_Q);
    place(BtnGallery, PageMain, "BtnGallery", 272, 184, tr("画像一覧..."), Qt::Key_P);
    place(LabelFormat, PageMain, "LabelFormat", 24, 176, tr("保存形式："));
    place(ComboFormat, PageMain, "ComboFormat", 112, 172, 89, 22);
    ComboFormat.addItem(QStringLiteral("BMP"));
    ComboFormat.addItem(QStringLiteral("PNG"));
    ComboFormat.setAccessibleName(tr("保存形式"));
    LabelFormat.setBuddy(&ComboFormat);
    ComboFormat.setCurrentIndex(app::SavedOutputFormat() == app::OutputFormat::Png ? 1 : 0);
    QWidget::setTabOrder(&BtnExit, &BtnStart);
    QWidget::setTabOrder(&BtnStart, &Button1);
    QWidget::setTabOrder(&Button1, &Button2);
    QWidget::setTabOrder(&Button2, &ListView1);
    QWidget::setTabOrder(&ListView1, &CheckBox1);
    QWidget::setTabOrder(&CheckBox1, &CheckBox2);
    QWidget::setTabOrder(&CheckBox2, &ComboFormat);
    QWidget::setTabOrder(&ComboFormat, &BtnGallery);
    QWidget::setTabOrder(&BtnGallery, &Panel1);

    // Searching.
    place(Label11, PageFind, "Label11", 136, 104, tr("ファイル検索中..."));
    place(Label12, PageFind, "Label12", 128, 144, tr("しばらくお待ちください"));
    place(Label13, PageFind, "Label13", 136, 184, QString());
    // Sized to the file's name, up to the page's edge; a longer one ends in "…".
    Label13.SetEllipsis(true);

    // The page the layout was saved with; FormCreate moves on at once.
    Notebook1.SetActivePage(QStringLiteral("Main"));
}

void TForm1::connectHandlers() {
    using gui::Application;
    connect(&BtnOk, &QPushButton::clicked, this, Application::Guarded([this] { BtnOkClick(); }));
    connect(&BtnPrev, &QPushButton::clicked, this,
            Application::Guarded([this] { BtnPrevClick(); }));
    connect(&BtnExit, &QPushButton::clicked, this,
            Application::Guarded([this] { BtnExitClick(); }));
    connect(&BtnStart, &QPushButton::clicked, this,
            Application::Guarded([this] { BtnStartClick(); }));
    connect(&Button1, &QPushButton::clicked, this,
            Application::Guarded([this] { Button1Click(); }));
    connect(&Button2, &QPushButton::clicked, this,
            Application::Guarded([this] { Button2Click(); }));
    // Any change of state, by click, by the space bar or by the program.
    connect(&CheckBox1, &QCheckBox::toggled, this,
            Application::Guarded([this] { CheckBox1Click(); }));
    connect(&CheckBox2, &QCheckBox::toggled, this,
            Application::Guarded([this] { CheckBox1Click(); }));
    connect(&ComboFormat, &QComboBox::currentIndexChanged, this, [this](int index) {
        app::SaveOutputFormat(index == 1 ? app::OutputFormat::Png : app::OutputFormat::Bmp);
    });
    connect(&BtnGallery, &QPushButton::clicked, this,
            Application::Guarded([this] { BtnGalleryClick(); }));
    connect(&catalogue_, &CatalogueModel::checkedChanged, this,
            Application::Guarded([this] { CheckedChanged(); }));
    QScrollBar* sideways = FolderView1.horizontalScrollBar();
    connect(sideways, &QScrollBar::actionTriggered, this, [this] { revealWanted_ = false; });
    const auto again = [this] {
        if (revealWanted_)
            revealSelected();
    };
    connect(sideways, &QScrollBar::rangeChanged, this, again);
    connect(sideways, &QScrollBar::valueChanged, this, again);
    FolderView1.OnChange = [this](QObject*, gui::TTreeNode*) {
        gui::Application::Guard([this] { FolderView1Change(); });
    };
}

QString TForm1::ScanStatusText(const kvx::ConverterState& state) const {
    // The core's text, worded here so that it follows the interface language.
    return tr("BMPﾌｧｲﾙ:%1個(%2) WAVﾌｧｲﾙ:%3個(%4)")
        .arg(state.ImageCount)
        .arg(QString::fromStdString(SizeText(state.ImageBytes)))
        .arg(state.SoundCount)
        .arg(QString::fromStdString(SizeText(state.SoundBytes)));
}

std::string TForm1::SizeText(int64_t bytes) const {
    return kvx::SizeText(bytes);
}

void TForm1::FormCreate() {
    BtnMKDIR.hide();
    gui::SetAlign(&Notebook1, gui::Align::Client);
    auto& state = kvx::converterState();
    const app::StartFolders start = startArgument_ ? app::StartFoldersFor(*startArgument_)
                                                   : app::DefaultStartFolders(executablePath_);
    state.SourceFolder = start.source;
    state.TargetFolder = start.target;
    layOutPages();
    ShowSourceStep();
}

void TForm1::FormResize() {
    layOutPages();
    if (Notebook1.ActivePage() == QStringLiteral("GView"))
        return;
    Notebook1.SetWidth(ClientWidth());
    Notebook1.SetHeight(ClientHeight());
}

void TForm1::layOutPages() {
    // At the layout's own size (or smaller) every control is where the layout puts it. A larger
    // window gives its room to the tree and the texts, and the buttons keep to the right edge
    // (Quit to the bottom); the searching page stays in the middle. The preview fills its page
    // by alignment.
    const int dx = std::max(0, ClientWidth() - kDesignClient.width());
    const int dy = std::max(0, ClientHeight() - kDesignClient.height());
    const int pageWidth = kDesignPage.width() + dx;
    Label1.resize(305 + dx, Label1.height());
    Label8.resize(321 + dx, Label8.height());
    FolderView1.resize(225 + dx, 201 + dy);
    for (QPushButton* button :
         {&BtnOk, &BtnPrev, &BtnMKDIR, &BtnStart, &Button1, &Button2, &BtnGallery})
        button->move(272 + dx, button->y());
    BtnExit.move(272 + dx, 232 + dy);
    // The folders run to the page's edge above the buttons; the count of unread folders up to
    // the buttons beside it.
    for (gui::Label* path : {&Label5, &Label6})
        path->resize(pageWidth - path->x() - 8, path->height());
    Label14.resize(272 + dx - Label14.x() - 8, Label14.height());
    Label11.move(136 + dx / 2, 104 + dy / 2);
    Label12.move(128 + dx / 2, 144 + dy / 2);
    Label13.move(136 + dx / 2, 184 + dy / 2);
    Label13.setMaximumWidth(pageWidth - Label13.x() - 8);
}

void TForm1::FormClose() {}

void TForm1::ShowSourceStep() {
    Notebook1.SetActivePage(QStringLiteral("InSel"));
    // The step is about the tree. Were the focus left on the Back button, hiding it would hand
    // the focus on to Quit, and the next Return would end the run.
    FolderView1.setFocus();
    Label1.SetCaption(tr("ゲームＣＤのルートフォルダー、または"));
    Label8.SetCaption(tr("インストールしたフォルダーを指定してください。"));
    BtnPrev.hide();
    auto& state = kvx::converterState();
    state.WizardStep = 1;
    FolderView1.SelectPath(state.SourceFolder);
    // A disc image as the source shows its folders at once, as a folder given shows itself.
    if (ImageOfPicked(state.SourceFolder))
        if (gui::TTreeNode* node = FolderView1.Selected())
            node->Expand(false);
}

void TForm1::ShowTargetStep() {
    Notebook1.SetActivePage(QStringLiteral("InSel"));
    FolderView1.setFocus(); // as in the source step: Return must not reach Quit
    Label1.SetCaption(tr("データを保存するフォルダーを選択してください。"));
    Label8.SetCaption(QString());
    BtnPrev.show();
    auto& state = kvx::converterState();
    state.WizardStep = 2;
    FolderView1.SelectPath(state.TargetFolder);
    BtnOk.setEnabled(true);
}

void TForm1::revealSelected(int attempts) {
    // Once the tree has laid out its rows: the selected row's icon and the start of its name in
    // view, however deep it lies (the tree's own scrolling keeps to the column's left edge).
    // Until the person scrolls sideways, a change of the tree's width or of its scrolling (as
    // the tree lays out and scrolls to the row itself) brings the row's start back into view.
    revealWanted_ = true;
    if (revealPosted_ || attempts <= 0)
        return;
    revealPosted_ = true;
    QTimer::singleShot(0, this, [this, attempts] {
        revealPosted_ = false;
        gui::TTreeNode* node = FolderView1.Selected();
        if (!node)
            return;
        const QRect view = FolderView1.viewport()->rect();
        const auto shown = [&] {
            const QRect row = FolderView1.visualItemRect(node);
            return view.contains(QPoint(row.left() + 4, row.top())) &&
                   view.contains(QPoint(row.left() + 4, row.bottom()));
        };
        if (shown())
            return;
        FolderView1.scrollToItem(node);
        const QRect row = FolderView1.visualItemRect(node);
        // The row's start a step of indentation in from the left, so its parent's line shows.
        if (row.left() < 0 || row.left() + std::min(row.width(), view.width() / 2) > view.width()) {
            QScrollBar* bar = FolderView1.horizontalScrollBar();
            bar->setValue(bar->value() + row.left() - FolderView1.indentation());
        }
        if (!shown())
            revealSelected(attempts - 1);
    });
}

void TForm1::FolderView1Change() {
    revealSelected();
    auto& state = kvx::converterState();
    state.PickedFolder = kvx::NormalisePicked(FolderView1.GetSelectedPath());
    if (state.WizardStep == 1)
        BtnOk.setEnabled(true);
}

bool TForm1::pickedFolderUsable() {
    const std::string& picked = kvx::converterState().PickedFolder;
    // An empty or virtual pick would otherwise mean the process's current folder: the scan would
    // search it, and the pictures would be written under it.
    if (picked.empty()) {
        gui::MessageBox(this,
                        tr("フォルダーが選択されていません。\n"
                           "フォルダーを選択してから「決定」を押してください。"),
                        Caption(), gui::Buttons::Ok, gui::Icon::Warning);
        return false;
    }
    if (const std::optional<kvx::disc::ImagePath> image = ImageOfPicked(picked)) {
        // A disc image is read as the source through the same scan; it cannot take the output.
        if (kvx::converterState().WizardStep == 2) {
            const gui::TTreeNode* selected = FolderView1.Selected();
            const QString name = selected ? selected->Text() : shown(picked);
            const bool itself = image->inside.empty() || image->inside == "/";
            gui::MessageBox(this,
                            (itself ? tr("選択された「%1」はディスク イメージです。ディスク "
                                         "イメージは読み取り専用のため、保存先に指定できません。"
                                         "\nディスク上のフォルダーを選択してください。")
                                    : tr("選択された「%1」は読み取り専用のディスク イメージの中に"
                                         "あるため、指定できません。\nディスク上のフォルダーを"
                                         "選択してください。"))
                                .arg(name),
                            Caption(), gui::Buttons::Ok, gui::Icon::Warning);
            return false;
        }
        // The content is checked now, not while the tree is drawn: a file named like an image
        // that is none is refused here with the reason, before the scan starts.
        try {
            kvx::OpenSource(picked);
        } catch (const kvx::FileError& error) {
            gui::MessageBox(this, WordFileError(error).value_or(QString()), Caption(),
                            gui::Buttons::Ok, gui::Icon::Warning);
            return false;
        }
        return true;
    }
    std::error_code error;
    const std::filesystem::path folder(picked);
    if (!folder.is_absolute() || !std::filesystem::is_directory(folder, error)) {
        // The item as the tree shows it; its parsing name means nothing to the person.
        const gui::TTreeNode* selected = FolderView1.Selected();
        const QString name = selected ? selected->Text() : shown(picked);
        gui::MessageBox(this,
                        tr("選択された「%1」はディスク上のフォルダーではないため、"
                           "指定できません。\nディスク上のフォルダーを選択してください。")
                            .arg(name),
                        Caption(), gui::Buttons::Ok, gui::Icon::Warning);
        return false;
    }
    if (kvx::converterState().WizardStep == 2) {
        // Whether the folder takes files is known now, by making one and dropping it, rather
        // than at the first picture.
        try {
            kvx::PrepareTargetFolder(picked.back() == '/' ? picked : picked + '/');
        } catch (const kvx::FileError& error) {
            QString text = tr("保存先のフォルダーに書き込めません。") + QLatin1Char('\n') +
                           shown(error.path());
            const QString reason = app::SystemReason(error.errorNumber(), error.reason());
            if (!reason.isEmpty())
                text += QLatin1Char('\n') + reason;
            text += QLatin1Char('\n') + tr("書き込めるフォルダーを選択してください。");
            gui::MessageBox(this, text, Caption(), gui::Buttons::Ok, gui::Icon::Warning);
            return false;
        }
    }
    return true;
}

void TForm1::BtnOkClick() {
    auto& state = kvx::converterState();
    switch (state.WizardStep) {
    case 1:
        if (!pickedFolderUsable())
            return;
        state.SourceFolder = state.PickedFolder;
        // The output cannot go into a read-only image: the target step starts beside it.
        if (const std::optional<kvx::disc::ImagePath> image = ImageOfPicked(state.SourceFolder))
            state.TargetFolder = kvx::NormalisePicked(FolderHolding(image->image));
        Notebook1.SetActivePage(QStringLiteral("Find"));
        Repaint(); // the searching page is on screen before the scan blocks
        try {
            StartScan();
        } catch (const RunStopped&) {
            return; // the close that stopped it closes the window when this handler returns
        } catch (...) {
            // The source step comes back with the folder still selected, behind the error box:
            // the person can pick another folder or try the same one again.
            const std::exception_ptr error = std::current_exception();
            ShowSourceStep();
            showErrorHere(error);
            return;
        }
        ShowTargetStep();
        break;
    case 2:
        if (!pickedFolderUsable())
            return;
        state.TargetFolder = state.PickedFolder;
        state.WizardStep = 3;
        state.PlannedCount = CheckedImageCount();
        ShowConfirmPage();
        break;
    default:
        break;
    }
}

void TForm1::ReportUnusableStart(const std::string& path, const std::string& reason) {
    startProblem_ = tr("起動時に指定された「%1」を開けません。").arg(shown(path)) +
                    QLatin1Char('\n') + shown(reason) + QLatin1Char('\n') +
                    tr("既定のフォルダーから始めます。");
    if (isVisible())
        showEvent(nullptr);
}

void TForm1::showEvent(QShowEvent* event) {
    if (event)
        gui::Form::showEvent(event);
    if (startProblem_.isEmpty() || std::exchange(startProblemShown_, true))
        return;
    // Over the window, once it is on the screen.
    QTimer::singleShot(0, this, gui::Application::Guarded([this] {
                           gui::MessageBox(this, startProblem_, Caption(), gui::Buttons::Ok,
                                           gui::Icon::Warning);
                       }));
}

void TForm1::keyPressEvent(QKeyEvent* event) {
    // What the focused control leaves (the tree, a check box) comes here. A held key repeats:
    // only its first press counts, so one Return cannot run through the steps to Start.
    const bool plain = !(event->modifiers() & ~Qt::KeypadModifier) && !event->isAutoRepeat();
    const QString page = Notebook1.ActivePage();
    QPushButton* button = nullptr;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)) {
        if (page == QStringLiteral("InSel"))
            button = &BtnOk;
        else if (page == QStringLiteral("Main"))
            button = &BtnStart;
    } else if (plain && event->key() == Qt::Key_Escape) {
        if (page == QStringLiteral("InSel"))
            button = &BtnPrev; // shown on the target step only
        else if (page == QStringLiteral("Main"))
            button = &Button1;
    }
    if (button && button->isVisible() && button->isEnabled()) {
        event->accept();
        button->click();
        return;
    }
    gui::Form::keyPressEvent(event);
}

void TForm1::BtnPrevClick() {
    ShowSourceStep();
}

int32_t TForm1::CheckedImageCount() const {
    const int32_t images = kvx::converterState().ImageCount;
    return int32_t(catalogue_.selection().chosenCount(std::size_t(std::max(images, 0))));
}

void TForm1::ShowCheckedTotals() {
    const auto& state = kvx::converterState();
    const bool all = catalogue_.selection().allChosen();
    Label9.SetCaption(QString::fromStdString(
        SizeText(all ? state.ImageBytes : int64_t(catalogue_.checkedBytes()))));
}

void TForm1::CheckedChanged() {
    ShowCheckedTotals();
    // The gallery changes the choice on the confirm page: what Start will write follows it, as
    // the image check box's own click would set it.
    auto& state = kvx::converterState();
    if (state.WizardStep == 3 && CheckBox1.isChecked())
        state.PlannedCount = CheckedImageCount() + (CheckBox2.isChecked() ? state.SoundCount : 0);
}

TGalleryForm* TForm1::gallery() const {
    return static_cast<TGalleryForm*>(gallery_.data());
}

void TForm1::BtnGalleryClick() {
    // Deleted when closed; the guarded pointer forgets it then.
    TGalleryForm* gallery = this->gallery();
    if (!gallery) {
        gallery = new TGalleryForm(catalogue_, kvx::converterState().SourceFolder, this);
        gallery_ = gallery;
    }
    gallery->show();
    gallery->raise();
    gallery->activateWindow();
}

void TForm1::BtnExitClick() {
    Close();
}

void TForm1::BtnStartClick() {
    if (!BtnStart.isEnabled())
        return; // nothing to convert
    // Each Start counts its own pictures, also a second one after an error.
    kvx::converterState().ConvertedCount = 0;
    Notebook1.SetActivePage(QStringLiteral("GView"));
    try {
        ConvertAll();
    } catch (...) {
        // Back on the confirm page with Back and Start: what was written before the error stays,
        // and a second Start writes every picture again.
        const std::exception_ptr error = std::current_exception();
        ShowConfirmPage();
        showErrorHere(error);
        return;
    }
    // Stopped by a close request: that close ends the run as soon as this handler returns.
    if (CloseWaiting())
        return;
    Notebook1.SetActivePage(QStringLiteral("Main"));
    gui::MessageBox(this, tr("コンバートを終了しました。"), Caption(), gui::Buttons::Ok);
    Close();
}

void TForm1::showErrorHere(std::exception_ptr error) {
    QWidget* focus = focusWidget();
    gui::Application::ShowError(error);
    // The keys go on where the page put them, as before the box.
    activateWindow();
    if (focus && focus->isVisible())
        focus->setFocus();
}

void TForm1::ShowConfirmPage() {
    auto& state = kvx::converterState();
    ShowCheckedTotals();
    Label10.SetCaption(QString::fromStdString(SizeText(state.SoundBytes)));
    Notebook1.SetActivePage(QStringLiteral("Main"));
    Label5.SetCaption(shown(state.SourceFolder));
    Label6.SetCaption(shown(state.TargetFolder));
    // A source without packed images has nothing to start: the page says so and offers Back.
    const bool anything = state.ImageCount + state.SoundCount > 0;
    if (anything) {
        Label2.SetCaption(tr("コンバートを開始します。"));
        Label7.SetCaption(tr("よろしいですか？"));
    } else {
        Label2.SetCaption(tr("KVXファイルが見つかりませんでした。"));
        Label7.SetCaption(tr("「戻る」で別のフォルダーを選択できます。"));
    }
    BtnStart.setEnabled(anything);
    if (unreadableFolders_ > 0) {
        Label14.SetCaption(tr("読み込めなかったフォルダー：%1個").arg(unreadableFolders_));
        Label14.setToolTip(firstUnreadable_);
        Label14.show();
    } else {
        Label14.SetCaption(QString());
        Label14.setToolTip(QString());
        Label14.hide();
    }
    // Return starts from here; without anything to convert it goes back.
    (anything ? BtnStart : Button1).setFocus();
}

void TForm1::Button1Click() {
    ShowTargetStep();
}

void TForm1::Button2Click() {
    Close();
}

void TForm1::CheckBox1Click() {
    auto& state = kvx::converterState();
    if (CheckBox1.isChecked()) {
        state.ConvertMask |= 1;
        state.PlannedCount = CheckedImageCount();
    } else {
        state.ConvertMask &= 0xFE;
        state.PlannedCount = 0;
    }
    if (CheckBox2.isChecked()) {
        state.ConvertMask |= 2;
        state.PlannedCount += state.SoundCount;
    } else {
        state.ConvertMask &= 0xFD;
    }
}

namespace {

// The window's work for every entry (the label, the panels, the pending messages) takes about as
// long as reading the entry: the scan reads ahead on a thread of its own meanwhile.
constexpr kvx::ScanOptions kWindowScan{.readAhead = kvx::ScanOptions::kReadAhead};

} // namespace

void TForm1::StartScan() {
    unreadableFolders_ = 0;
    firstUnreadable_.clear();
    painting_ = std::make_unique<gui::FramePacedPainting>(*this);
    const auto done = qScopeGuard([this] { painting_.reset(); });
    kvx::StartScan(kvx::converterState(), catalogue_, *this, kWindowScan);
}

void TForm1::ScanFolder(const std::string& relativePath) {
    kvx::ScanFolder(kvx::converterState(), catalogue_, *this, relativePath, kWindowScan);
}

void TForm1::ConvertAll() {
    // The picture decoder makes up for pixel data cut short, so a damaged picture would be
    // written as if it were sound; the structural check refuses it before anything is written.
    kvx::ConvertOptions options;
    options.checkStructure = true;
    // Only the pictures checked in the gallery; with all checked, every row as always.
    if (!catalogue_.selection().allChosen())
        options.selection = &catalogue_.selection();
    if (ComboFormat.currentIndex() == 1) {
        // NAME.PNG, as the command line names it, encoded from the payload the preview shows.
        options.extension = ".PNG";
        options.encode = [](kvx::ByteSource& bitmap, const kvx::ConvertOptions::EncodeSink& write) {
            return kvx::EncodeBmpAsPng(bitmap, write);
        };
    }
    auto& state = kvx::converterState();
    const std::unique_ptr<kvx::SourceTree> source = kvx::OpenSource(state.SourceFolder);
    convertSource_ = source.get();
    rowUnderWay_ = false;
    lastMessages_ = {}; // the run's first long copy lets the messages through at once
    painting_ = std::make_unique<gui::FramePacedPainting>(*this);
    const auto done = qScopeGuard([this] {
        painting_.reset();
        convertSource_ = nullptr;
    });
    kvx::ConvertAll(state, catalogue_, *this, options, *source);
}

// The label, the panels and the preview take every report as it comes. Pending messages are
// handled after every entry; the window is painted once a frame (FramePacedPainting), not for
// every file.
void TForm1::LetMessagesThrough() {
    lastMessages_ = std::chrono::steady_clock::now();
    if (painting_)
        painting_->Step();
    else
        gui::Application::ProcessMessages();
}

void TForm1::fileVisited(const std::string& name) {
    Label13.SetCaption(shown(name));
}

void TForm1::imageFound(const std::string& name) {
    StatusBar1.SetPanelText(0, shown(name));
}

void TForm1::entryDone(const kvx::ConverterState& state) {
    // The text depends on the four totals alone, which most entries leave as they were.
    const std::array<int64_t, 4> totals = {state.ImageCount, state.ImageBytes, state.SoundCount,
                                           state.SoundBytes};
    if (totals != statusTotals_ || statusText_.isNull()) {
        statusTotals_ = totals;
        statusText_ = ScanStatusText(state);
    }
    StatusBar1.SetPanelText(1, statusText_);
    LetMessagesThrough();
    // The scan only reads: a close request ends it at once.
    if (CloseWaiting())
        throw RunStopped{};
}

void TForm1::folderFailed(const kvx::FileError& error) {
    if (unreadableFolders_++ == 0) {
        firstUnreadable_ = shown(error.path());
        const QString reason = app::SystemReason(error.errorNumber(), error.reason());
        if (!reason.isEmpty())
            firstUnreadable_ += QLatin1Char('\n') + reason;
    }
}

void TForm1::closeWaiting() {
    // The conversion ends after the picture being written, the scan at once; then the window
    // closes.
    StatusBar1.SetPanelText(1, tr("中止しています…"));
}

void TForm1::copied(uint64_t done, uint64_t total) {
    // Only a copy that takes long: most pictures are copied in one or two pieces, and their row's
    // end lets the messages through anyway.
    if (done < total &&
        std::chrono::steady_clock::now() - lastMessages_ >= std::chrono::milliseconds(10))
        LetMessagesThrough();
}

void TForm1::starting(const std::string& sourcePath, const std::string&) {
    rowUnderWay_ = true;
    // The core names the packed file by the source folder, the row's folder and its name.
    const std::string& sourceFolder = kvx::converterState().SourceFolder;
    const std::string relative = sourcePath.compare(0, sourceFolder.size(), sourceFolder) == 0
                                     ? sourcePath.substr(sourceFolder.size())
                                     : sourcePath;
    const std::size_t slash = relative.rfind('/');
    rowFolder_ = slash == std::string::npos ? std::string() : relative.substr(0, slash + 1);
    rowFile_ = slash == std::string::npos ? relative : relative.substr(slash + 1);
}

void TForm1::preview(int32_t width, int32_t height, std::span<const uint8_t>) {
    Notebook1.SetHeight(height);
    Notebook1.SetWidth(width);
    if (!convertSource_)
        return;
    // Only what the page can show is decoded, from the file: the picture's size does not
    // matter. A malformed one has been refused before this (the core's structural check); the
    // reader refuses it too, in the core's kind, which names the packed file and leaves no
    // output behind.
    const std::unique_ptr<kvx::SourceFile> file = convertSource_->openFile(rowFolder_, rowFile_);
    kvx::SourceFileBytes bytes(*file, kPackedHeaderBytes);
    Image1.SetPicture(app::DecodeShownPart(bytes, ScrollBox1.contentsRect().size()));
}

void TForm1::converted(const std::string& fileName) {
    rowUnderWay_ = false;
    StatusBar1.SetPanelText(1, shown(fileName));
}

void TForm1::progress(const std::string& text) {
    rowUnderWay_ = false; // also after a row that wrote nothing
    StatusBar1.SetPanelText(0, shown(text));
    LetMessagesThrough();
}
