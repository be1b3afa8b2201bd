// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Language.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

#ifndef KVX_INSTALL_TRANSLATIONSDIR
#define KVX_INSTALL_TRANSLATIONSDIR ""
#endif

// The translations built into the program (translations/CMakeLists.txt). A resource of a static
// library is linked only when something refers to it, which this does.
static void EmbedTranslations() {
    Q_INIT_RESOURCE(kvxconv_translations);
}

namespace gui {

bool IsEnglishInterface(const QStringList& uiLanguages) {
    if (uiLanguages.isEmpty())
        return false;
    // "C" and "POSIX" parse as the C locale, whose language is not English.
    return QLocale(uiLanguages.first()).language() == QLocale::English;
}

QString InterfaceLanguage() {
    return IsEnglishInterface(QLocale::system().uiLanguages()) ? QStringLiteral("en")
                                                               : QStringLiteral("ja");
}

QStringList TranslationFolders() {
    return TranslationFoldersFor(QCoreApplication::applicationDirPath());
}

QStringList TranslationFoldersFor(const QString& programFolder) {
    QStringList folders;
    // The configured folder remains where the program's own cannot be named as text.
    if (!programFolder.isEmpty()) {
        const QDir here(programFolder);
        folders << QDir::cleanPath(here.filePath(QStringLiteral("../share/kvxconv/translations")))
                << QDir::cleanPath(here.filePath(QStringLiteral("../translations")));
    }
    const QString installed = QString::fromUtf8(KVX_INSTALL_TRANSLATIONSDIR);
    if (!installed.isEmpty() && !folders.contains(installed))
        folders << installed;
    return folders;
}

bool InstallTranslations(const QStringList& folders) {
    static bool installed = false;
    static bool found = true;
    auto* application = QCoreApplication::instance();
    if (!application)
        return false; // nothing to install into yet; a later call will
    if (installed)
        return found;
    installed = true;
    const QString language = InterfaceLanguage();
    // Qt's own texts (the buttons of its standard boxes, the edit menu), where they are installed.
    auto qtTexts = std::make_unique<QTranslator>(application);
    if (qtTexts->load(QStringLiteral("qtbase_") + language,
                      QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(qtTexts.release());
    if (language == QStringLiteral("ja"))
        return found;
    found = false;
    auto ours = std::make_unique<QTranslator>(application);
    // The copy built into the program comes last: a file found on the way is the one installed
    // or built beside it.
    EmbedTranslations();
    QStringList places = folders;
    places << QStringLiteral(":/kvxconv/translations");
    for (const QString& folder : places) {
        if (ours->load(QStringLiteral("kvxconv_") + language, folder)) {
            found = QCoreApplication::installTranslator(ours.release());
            break;
        }
    }
    return found;
}

} // namespace gui
