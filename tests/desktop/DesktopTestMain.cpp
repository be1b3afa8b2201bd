// The entry of the desktop suite: one application object for the whole run, offscreen unless the
// environment names another platform, and a home folder of the run's own, so no test reads the
// developer's home and the installed program's fallback folder is known.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtGlobal>

#include "gui/Application.h"

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QTemporaryDir home;
    if (!home.isValid() || !QDir(home.path()).mkpath("Desktop"))
        return 1;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_DESKTOP_DIR", QFile::encodeName(home.path() + "/Desktop"));
    gui::Application application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    gui::Application::SetTitle(QStringLiteral("画像コンバータ（KVX拡張子用）"));
    return RUN_ALL_TESTS();
}
