// SPDX-License-Identifier: GPL-3.0-or-later
#include "OutputFormat.h"

#include <QSettings>
#include <QString>

namespace app {

namespace {

constexpr auto kKey = "output/format";

// The program's own settings file, whatever the application object is called (the tests' one
// too): kvxconv/kvxconv.conf in the user's configuration folder.
QSettings Settings() {
    return QSettings(QStringLiteral("kvxconv"), QStringLiteral("kvxconv"));
}

} // namespace

OutputFormat SavedOutputFormat() {
    return Settings().value(QLatin1String(kKey)).toString() == QLatin1String("png")
               ? OutputFormat::Png
               : OutputFormat::Bmp;
}

void SaveOutputFormat(OutputFormat format) {
    Settings().setValue(QLatin1String(kKey), format == OutputFormat::Png ? QStringLiteral("png")
                                                                         : QStringLiteral("bmp"));
}

} // namespace app
