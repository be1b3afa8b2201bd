// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The main window: its layout (every control with the name, place and caption the window is
// known by), the three-step wizard its buttons drive, and the window's side of the scan and the
// extraction (the searching page, the status panels, the preview).

#include <QCheckBox>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QTreeView>
#include <QWidget>

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>

#include "CatalogueModel.h"
#include "StartFolders.h"
#include "core/Catalogue.h"
#include "core/ConverterState.h"
#include "core/Extraction.h"
#include "core/Scan.h"
#include "gui/Application.h"
#include "gui/Controls.h"
#include "gui/Form.h"
#include "gui/ImageControl.h"
#include "gui/Notebook.h"
#include "gui/StatusBar.h"
#include "shlview/TFolderView.h"

class TGalleryForm;

// The window's caption and the application's title, in the interface language.
QString ApplicationTitle();

// The window's wording of the core's file errors for the standard error box: what failed, the
// full path, the system's reason; nullopt for any other error.
std::optional<QString> WordFileError(const std::exception& error);

class TForm1 : public gui::Form, private kvx::ScanObserver, private kvx::ConvertObserver {
    Q_OBJECT
public:
    // Builds the window from its layout and runs FormCreate. Both folders default to the folder
    // of executablePath (the running program's own path, as the file system spells it), or for
    // the installed program to a disc or home (app::DefaultStartFolders).
    explicit TForm1(std::string executablePath, QWidget* parent = nullptr);
    // The same, with both folders starting at the command line's folder or disc image instead
    // (when one is given).
    TForm1(std::string executablePath, std::optional<app::StartArgument> startArgument,
           QWidget* parent = nullptr);
    ~TForm1() override;

    // The controls, parent before child, in the stacking order of the layout (later ones lie
    // above earlier siblings). Each carries its name as its objectName.
    gui::StatusBar StatusBar1;
    gui::ScrollBox ScrollBox1;
    gui::Notebook Notebook1;
    QWidget PageGView; // preview
    QWidget PageInSel; // folder choice
    QWidget PageMain;  // confirm
    QWidget PageFind;  // searching

    gui::ImageControl Image1;

    gui::Label Label1;
    gui::Label Label8;
    shlview::TFolderView FolderView1;
    QPushButton BtnOk;
    QPushButton BtnPrev;
    QPushButton BtnMKDIR;
    QPushButton BtnExit;

    gui::Label Label3;
    gui::Label Label5;
    gui::Label Label4;
    gui::Label Label6;
    QCheckBox CheckBox1;
    gui::Label Label9;
    QCheckBox CheckBox2;
    gui::Label Label10;
    gui::Panel Panel1;
    gui::Label Label2;
    gui::Label Label7;
    // How many folders the scan could not read; shown only when some could not be.
    gui::Label Label14;
    QTreeView ListView1; // the catalogue's four columns, never shown
    QPushButton BtnStart;
    QPushButton Button1;
    QPushButton Button2;
    QPushButton BtnGallery; // the gallery of the catalogue, to choose the pictures to convert
    // The pictures' output format: BMP (the payload's bytes, the default) or PNG; remembered
    // for the next start.
    gui::Label LabelFormat;
    QComboBox ComboFormat;

    gui::Label Label11;
    gui::Label Label12;
    gui::Label Label13;

    // Handlers: the platform calls each inside the application's guard.
    void FormCreate();
    void FormResize();
    void FormClose();
    void FolderView1Change();
    void BtnOkClick();
    void BtnPrevClick();
    void BtnExitClick();
    void BtnStartClick();
    void Button1Click();
    void Button2Click();
    void CheckBox1Click();
    void BtnGalleryClick();

    // The folder or disc image given at the start could not be used (the window opens at its
    // default folder instead): a message box says so with the reason once the window shows.
    void ReportUnusableStart(const std::string& path, const std::string& reason);
    // The text of that box; empty when the start had none to show.
    QString StartProblem() const { return startProblem_; }

    // The catalogue that ListView1 and the gallery show.
    kvx::Catalogue& catalogue() { return catalogue_; }
    CatalogueModel& catalogueModel() { return catalogue_; }
    // The gallery window while it is open (BtnGallery), else null.
    TGalleryForm* gallery() const;

protected:
    std::string SizeText(int64_t bytes) const;
    // The scan's status text for panel 1 ("BMPﾌｧｲﾙ:%d個(%s) WAVﾌｧｲﾙ:%d個(%s)" in Japanese).
    QString ScanStatusText(const kvx::ConverterState& state) const;
    void StartScan();
    void ScanFolder(const std::string& relativePath);
    void ConvertAll();
    void ShowSourceStep();
    void ShowTargetStep();
    // The confirm page with the totals of the last scan: the folders, the image total, the
    // folders that could not be read, and Start only when there is something to convert.
    void ShowConfirmPage();

    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildLayout();
    // The controls' places and sizes for the window's present size.
    void layOutPages();
    // Scrolls the tree so that its selected row's start is in view, also sideways.
    void revealSelected(int attempts = 3);
    bool revealPosted_ = false;
    bool revealWanted_ = false;
    void connectHandlers();
    // Whether the picked folder is one the step can take; otherwise says why and gives false.
    bool pickedFolderUsable();
    // The standard error box over the page the handler has come back to; then the focus is
    // where that page put it.
    void showErrorHere(std::exception_ptr error);
    // PlannedCount and the image total of the confirm page for the checked pictures: with every
    // one checked, ImageCount and ImageBytes as the scan left them.
    int32_t CheckedImageCount() const;
    void ShowCheckedTotals();
    // The gallery checked or unchecked pictures.
    void CheckedChanged();

    // The scan's reports: the searching page's file label, the status panels.
    void fileVisited(const std::string& name) override;
    void imageFound(const std::string& name) override;
    void entryDone(const kvx::ConverterState& state) override;
    void folderFailed(const kvx::FileError& error) override;

    // The extraction's reports: the preview, the status panels.
    // The preview reads what it shows from the file; the bytes are copied, never decoded.
    bool wantsPayload() const override { return false; }
    void starting(const std::string& sourcePath, const std::string& outputPath) override;
    void preview(int32_t width, int32_t height, std::span<const uint8_t> payload) override;
    void converted(const std::string& fileName) override;
    void progress(const std::string& text) override;
    // A close request waits: the run ends before the next picture, the one being written is
    // finished first.
    bool stopRequested() const override { return CloseWaiting() && !rowUnderWay_; }
    // Between the pieces of a large picture's copy the window takes its messages too, so that a
    // close request is seen at once.
    void copied(uint64_t done, uint64_t total) override;
    // The status panel says that the run is stopping, painted at once.
    void closeWaiting();
    // After every entry of the scan and every row of the conversion.
    void LetMessagesThrough();

    std::string executablePath_;
    std::optional<app::StartArgument> startArgument_;
    CatalogueModel catalogue_;
    QPointer<QWidget> gallery_; // a TGalleryForm
    // While the scan or the conversion runs: the window painted once a frame.
    std::unique_ptr<gui::FramePacedPainting> painting_;
    // While the conversion runs: the source it reads, and the packed file of the current row
    // (its folder relative to the source, its name), which the preview reads too.
    kvx::SourceTree* convertSource_ = nullptr;
    std::string rowFolder_;
    std::string rowFile_;
    bool rowUnderWay_ = false;
    // When the pending messages were last let through.
    std::chrono::steady_clock::time_point lastMessages_{};
    // The status text of the scan for the totals it was made from.
    std::array<int64_t, 4> statusTotals_{};
    QString statusText_;
    // The folders of the last scan that could not be read, and the first one's path and reason.
    QString startProblem_;
    bool startProblemShown_ = false;
    int unreadableFolders_ = 0;
    QString firstUnreadable_;
};
