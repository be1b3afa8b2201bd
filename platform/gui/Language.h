// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The interface language: Japanese, the language the texts are written in, unless the user's
// first UI language is English. Every text people read goes through Qt's translation system
// (QCoreApplication::translate); the English translation is a .qm file built from
// translations/kvxconv_en.ts, loaded from beside the program in the build tree or from where it
// was installed, else from the copy built into the program.

#include <QString>
#include <QStringList>

namespace gui {

// Whether the first of these UI languages (BCP 47 tags as QLocale::uiLanguages() gives them) is
// English. "C", an empty list and every other language mean the Japanese interface.
bool IsEnglishInterface(const QStringList& uiLanguages);
// "en" or "ja", from QLocale::system().uiLanguages() (LANGUAGE, LC_ALL, LC_MESSAGES, LANG).
QString InterfaceLanguage();

// Where the translations are looked for, in order: below the program's own folder as installed
// (../share/kvxconv/translations), beside it in the build tree (../translations), and the
// folder the build was configured to install them into.
QStringList TranslationFolders();
// The same for a program in programFolder (empty: a folder that cannot be named as text).
QStringList TranslationFoldersFor(const QString& programFolder);

// Installs the translation of the interface language into the running application, once; later
// calls do nothing. The Japanese interface needs none. The folders are looked in first, then the
// copy built into the program, so a program copied alone anywhere still speaks English. Returns
// false (and the interface stays Japanese) when no application object exists yet, or when the
// English translation cannot be loaded from anywhere.
bool InstallTranslations(const QStringList& folders = TranslationFolders());

} // namespace gui
