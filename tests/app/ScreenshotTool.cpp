// SPDX-License-Identifier: GPL-3.0-or-later
// Renders the window's four pages offscreen during a whole run on the sample disc and writes them
// as PNG files into the folder given:
//   1-folder.png     the folder page of the source step, the tree opened at the disc's root
//   2-searching.png  the searching page while the scan is under way
//   3-confirm.png    the confirm page with both folders and the image total
//   4-preview.png    the preview page while the pictures are written
//   5-gallery.png    the gallery opened from the confirm page, two pictures unchecked
// Usage: kvx-screenshots OUTPUT-FOLDER [DISC-FOLDER]; under LANGUAGE=en, in the English interface.
// The disc is written to DISC-FOLDER (which must not exist yet; it is removed afterwards), or to
// a temporary folder. The computer the tree shows holds only the root volume and the disc, as an
// optical disc, so the pictures show the tool and nothing of the machine they were taken on
// beyond the disc's path and the desktop's ($HOME).

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QtGlobal>

#include <cstdio>
#include <string>

#include "GalleryForm.h"
#include "Unit1.h"
#include "core/ConverterState.h"
#include "fixtures/ModalBoxes.h"
#include "fixtures/SampleDisc.h"
#include "gui/Application.h"
#include "gui/Language.h"
#include "shell/Volumes.h"

namespace {

bool save(QWidget& window, const QDir& folder, const char* name) {
    const QString path = folder.filePath(QString::fromLatin1(name));
    if (!window.grab().toImage().save(path, "PNG")) {
        std::fprintf(stderr, "kvx-screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    gui::Application application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: kvx-screenshots OUTPUT-FOLDER [DISC-FOLDER]\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "kvx-screenshots: cannot make %s\n", argv[1]);
        return 1;
    }
    // The interface language of the environment: LANGUAGE=en takes the English pictures.
    gui::InstallTranslations();
    gui::Application::SetTitle(ApplicationTitle());

    QTemporaryDir scratch;
    if (!scratch.isValid())
        return 1;
    const QString discFolder =
        argc == 3
            ? QDir::cleanPath(QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[2])))
            : QDir(scratch.path()).filePath(QStringLiteral("KVXDISC"));
    if (QFileInfo::exists(discFolder)) {
        std::fprintf(stderr, "kvx-screenshots: %s exists already\n", qPrintable(discFolder));
        return 1;
    }
    // Removes the disc however the run ends.
    struct Remove {
        QString folder;
        ~Remove() { QDir(folder).removeRecursively(); }
    } remove{discFolder};
    const std::string disc = QFile::encodeName(discFolder).toStdString() + "/";
    kvx::fixtures::WriteSampleDisc(disc);
    shell::SetVolumeSource([discFolder] {
        return std::vector<shell::VolumeInfo>{
            {"/", "ext4", "/dev/sda1", {}, shell::VolumeClass::Fixed},
            {QFile::encodeName(discFolder).toStdString(), "iso9660", "/dev/sr0", "KVXDISC",
             shell::VolumeClass::Optical},
        };
    });

    TForm1 form(disc + "kvxconv");
    form.show();
    QTest::qWait(50);
    bool ok = save(form, out, "1-folder.png");

    // The searching page, a moment into the scan.
    bool searched = false;
    int entries = 0;
    auto scanShot = QObject::connect(
        &form.StatusBar1, &gui::StatusBar::panelTextChanged, [&](int panel, const QString&) {
            if (panel == 1 && !searched && form.Notebook1.ActivePage() == QStringLiteral("Find") &&
                ++entries == 12) {
                searched = true;
                ok = save(form, out, "2-searching.png") && ok;
            }
        });
    QTest::mouseClick(&form.BtnOk, Qt::LeftButton);
    QObject::disconnect(scanShot);
    ok = searched && ok;

    // The target step keeps the disc's root; confirm it.
    QTest::mouseClick(&form.BtnOk, Qt::LeftButton);
    QTest::qWait(20);
    ok = save(form, out, "3-confirm.png") && ok;

    // The gallery over the catalogue, every thumbnail in, two pictures unchecked; then all
    // checked again, so the run goes on as without it.
    QTest::mouseClick(&form.BtnGallery, Qt::LeftButton);
    if (TGalleryForm* gallery = form.gallery()) {
        gallery->resize(640, 420);
        ok = QTest::qWaitForWindowExposed(gallery) && ok;
        CatalogueModel& rows = form.catalogueModel();
        ok = QTest::qWaitFor(
                 [&] {
                     for (std::size_t row = 0; row < rows.size(); ++row)
                         if (gallery->thumbnails().state(row) == ThumbnailCache::State::Unknown)
                             return false;
                     return true;
                 },
                 10000) &&
             ok;
        for (std::size_t row = 1; row < rows.size() && row < 4; row += 2)
            rows.setChecked(row, false);
        gallery->ListGallery.setCurrentIndex(gallery->shown().index(2, 0));
        QTest::qWait(20);
        ok = save(*gallery, out, "5-gallery.png") && ok;
        QTest::mouseClick(&gallery->BtnAll, Qt::LeftButton);
        QTest::mouseClick(&gallery->BtnClose, Qt::LeftButton);
        QTest::qWait(20);
    } else {
        ok = false;
    }

    // The preview page, on the title picture, once its progress is shown.
    bool previewed = false;
    auto previewShot = QObject::connect(
        &form.StatusBar1, &gui::StatusBar::panelTextChanged, [&](int panel, const QString&) {
            if (panel == 0 && !previewed &&
                form.StatusBar1.PanelText(1) == QStringLiteral("TITLE.BMP")) {
                previewed = true;
                ok = save(form, out, "4-preview.png") && ok;
            }
        });
    ModalBoxes finish;
    QTest::mouseClick(&form.BtnStart, Qt::LeftButton);
    QObject::disconnect(previewShot);
    ok = previewed && ok;
    shell::SetVolumeSource(nullptr);
    return ok ? 0 : 1;
}
