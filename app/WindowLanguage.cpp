// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowLanguage.h"

#include <QString>

#include "disc/Intl.h"
#include "gui/Language.h"

namespace app {

void UseWindowLanguage(const std::string& programFolder) {
    static bool done = false;
    if (done)
        return;
    // Set before the work below, so if that throws, a later call still returns at once without
    // retrying.
    done = true;
    gui::InstallTranslations();
    // Every interface language other than "en" selects Japanese for the catalogue.
    kvx::intl::UseWindowLanguage(programFolder, gui::InterfaceLanguage() == QStringLiteral("en")
                                                    ? kvx::intl::Language::English
                                                    : kvx::intl::Language::Japanese);
}

} // namespace app
