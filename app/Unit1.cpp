// SPDX-License-Identifier: GPL-3.0-or-later
#include "Unit1.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFont>
#include <QHeaderView>
#include <QIcon>
#include <QScopeGuard>
#include <QStringList>

#include <array>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "SystemReason.h"
#include "core/FileError.h"
#include "core/SourceTree.h"
#include "core/TextRules.h"
#include "disc/DiscImage.h"
#include "gui/Align.h"
#include "gui/Application.h"
#include "gui/MessageBox.h"
#include "gui/Text.h"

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

void place(QPushButton& button, QWidget& parent, const char* name, int left, int top,
           const QString& caption) {
    place(button, parent, name, left, top, 65, 25);
    button.setText(caption);
    // Enter presses the focused button, as the space bar does.
    button.setAutoDefault(true);
}

} // namespace

void ListViewCatalogue::clear() {
    list_.clear();
}

void ListViewCatalogue::append(const kvx::CatalogueRow& row) {
    const std::string* texts[] = {&row.name, &row.fname, &row.path, &row.type};
    auto item = std::make_unique<QTreeWidgetItem>();
    for (int column = 0; column < 4; ++column) {
        const std::string& text = *texts[column];
        item->setText(column, shown(text));
        item->setData(column, Qt::UserRole, QByteArray(text.data(), qsizetype(text.size())));
    }
    list_.addTopLevelItem(item.release()); // the list owns its items
}

std::size_t ListViewCatalogue::size() const {
    return std::size_t(list_.topLevelItemCount());
}

kvx::CatalogueRow ListViewCatalogue::row(std::size_t index) const {
    const QTreeWidgetItem* item = list_.topLevelItem(int(index));
    if (!item)
        throw std::out_of_range("catalogue row out of range");
    auto bytes = [item](int column) {
        return item->data(column, Qt::UserRole).toByteArray().toStdString();
    };
    return kvx::CatalogueRow{bytes(0), bytes(1), bytes(2), bytes(3)};
}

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
    OnCreate = [this] { FormCreate(); };
    OnResize = [this] { FormResize(); };
    OnClose = [this] { FormClose(); };
    Create();
}

TForm1::~TForm1() = default;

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
    Label1.SetCaption(QStringLiteral("1"));
    place(Label8, PageInSel, "Label8", 16, 32, 321, 12);
    Label8.SetAutoSize(false);
    Label8.SetCaption(QStringLiteral("2"));
    place(FolderView1, PageInSel, "FolderView1", 16, 56, 225, 201);
    FolderView1.SetReadOnly(true);
    FolderView1.setIndentation(19);
    place(BtnOk, PageInSel, "BtnOk", 272, 56, tr("決定"));
    place(BtnPrev, PageInSel, "BtnPrev", 272, 96, tr("戻る"));
    place(BtnMKDIR, PageInSel, "BtnMKDIR", 272, 136, tr("ﾌｫﾙﾀﾞ作成"));
    place(BtnExit, PageInSel, "BtnExit", 272, 232, tr("終了"));
    QWidget::setTabOrder(&FolderView1, &BtnOk);
    QWidget::setTabOrder(&BtnOk, &BtnPrev);
    QWidget::setTabOrder(&BtnPrev, &BtnMKDIR);
    QWidget::setTabOrder(&BtnMKDIR, &BtnExit);

    // Confirm. Panel1 lies above the sound check box and its total and hides them: the page
    // offers only the image check box, yet Tab still reaches the sound one.
    place(Label3, PageMain, "Label3", 24, 16, tr("ﾃﾞｰﾀ読込ﾌｫﾙﾀﾞｰ："));
    place(Label5, PageMain, "Label5", 152, 16, QStringLiteral("?"));
    place(Label4, PageMain, "Label4", 24, 40, tr("画像保存ﾌｫﾙﾀﾞｰ："));
    place(Label6, PageMain, "Label6", 152, 40, QStringLiteral("?"));
    place(CheckBox1, PageMain, "CheckBox1", 24, 64, 145, 25);
    CheckBox1.setText(tr("画像をコンバートする"));
    CheckBox1.setChecked(true);
    place(Label9, PageMain, "Label9", 184, 69, QStringLiteral("?"));
    place(CheckBox2, PageMain, "CheckBox2", 24, 88, 145, 25);
    CheckBox2.setText(tr("音声をコンバートする"));
    CheckBox2.setChecked(false);
    place(Label10, PageMain, "Label10", 184, 96, QStringLiteral("?"));
    place(Panel1, PageMain, "Panel1", 16, 88, 201, 49);
    place(Label2, Panel1, "Label2", 8, 13, tr("コンバートを開始します。"));
    place(Label7, Panel1, "Label7", 8, 29, tr("よろしいですか？"));
    Panel1.raise();
    place(ListView1, PageMain, "ListView1", 0, 192, 353, 81);
    ListView1.setColumnCount(4);
    ListView1.setHeaderLabels({QStringLiteral("name"), QStringLiteral("fname"),
                               QStringLiteral("path"), QStringLiteral("type")});
    ListView1.header()->setStretchLastSection(false);
    ListView1.setColumnWidth(3, 40);
    ListView1.setRootIsDecorated(false);
    ListView1.hide();
    place(BtnStart, PageMain, "BtnStart", 272, 64, tr("開始"));
    place(Button1, PageMain, "Button1", 272, 104, tr("戻る"));
    place(Button2, PageMain, "Button2", 272, 144, tr("終了"));
    QWidget::setTabOrder(&BtnExit, &BtnStart);
    QWidget::setTabOrder(&BtnStart, &Button1);
    QWidget::setTabOrder(&Button1, &Button2);
    QWidget::setTabOrder(&Button2, &ListView1);
    QWidget::setTabOrder(&ListView1, &CheckBox1);
    QWidget::setTabOrder(&CheckBox1, &CheckBox2);
    QWidget::setTabOrder(&CheckBox2, &Panel1);

    // Searching.
    place(Label11, PageFind, "Label11", 136, 104, tr("ファイル検索中..."));
    place(Label12, PageFind, "Label12", 128, 144, tr("しばらくお待ちください"));
    place(Label13, PageFind, "Label13", 136, 184, QString());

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
    ShowSourceStep();
}

void TForm1::FormResize() {
    if (Notebook1.ActivePage() == QStringLiteral("GView"))
        return;
    Notebook1.SetWidth(ClientWidth());
    Notebook1.SetHeight(ClientHeight());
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

void TForm1::FolderView1Change() {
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
    if (ImageOfPicked(picked)) {
        // A disc image is read as the source through the same scan; it cannot take the output.
        if (kvx::converterState().WizardStep == 2) {
            const gui::TTreeNode* selected = FolderView1.Selected();
            const QString name = selected ? selected->Text() : shown(picked);
            gui::MessageBox(this,
                            tr("選択された「%1」は読み取り専用のディスク イメージの中にあるため、"
                               "指定できません。\nディスク上のフォルダーを選択してください。")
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
        StartScan();
        ShowTargetStep();
        break;
    case 2:
        if (!pickedFolderUsable())
            return;
        state.TargetFolder = state.PickedFolder;
        state.WizardStep = 3;
        Label9.SetCaption(QString::fromStdString(SizeText(state.ImageBytes)));
        Label10.SetCaption(QString::fromStdString(SizeText(state.SoundBytes)));
        Notebook1.SetActivePage(QStringLiteral("Main"));
        Label5.SetCaption(shown(state.SourceFolder));
        Label6.SetCaption(shown(state.TargetFolder));
        state.PlannedCount = state.ImageCount;
        break;
    default:
        break;
    }
}

void TForm1::BtnPrevClick() {
    ShowSourceStep();
}

void TForm1::BtnExitClick() {
    Close();
}

void TForm1::BtnStartClick() {
    Notebook1.SetActivePage(QStringLiteral("GView"));
    ConvertAll();
    Notebook1.SetActivePage(QStringLiteral("Main"));
    gui::MessageBox(this, tr("コンバートを終了しました。"), Caption(), gui::Buttons::Ok);
    Close();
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
        state.PlannedCount = state.ImageCount;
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
    painting_ = std::make_unique<gui::FramePacedPainting>(*this);
    const auto done = qScopeGuard([this] { painting_.reset(); });
    kvx::ConvertAll(kvx::converterState(), catalogue_, *this, options);
}

// The label, the panels and the preview take every report as it comes. Pending messages are
// handled after every entry; the window is painted once a frame (FramePacedPainting), not for
// every file.
void TForm1::LetMessagesThrough() {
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
}

void TForm1::preview(int32_t width, int32_t height, std::span<const uint8_t> payload) {
    Notebook1.SetHeight(height);
    Notebook1.SetWidth(width);
    try {
        Image1.LoadFromBytes(payload.data(), payload.size());
    } catch (const gui::ImageTooLarge& error) {
        // A sound picture this row cannot show: the memory, not the file, is at fault.
        throw kvx::FileError(kvx::FileError::Kind::Read, std::string(), ENOMEM, error.what());
    } catch (const gui::InvalidImage& error) {
        // The core knows this kind: it names the packed file and leaves no output behind.
        throw kvx::FileError(kvx::FileError::Kind::InvalidImage, std::string(), 0, error.what());
    }
}

void TForm1::converted(const std::string& fileName) {
    StatusBar1.SetPanelText(1, shown(fileName));
}

void TForm1::progress(const std::string& text) {
    StatusBar1.SetPanelText(0, shown(text));
    LetMessagesThrough();
}
