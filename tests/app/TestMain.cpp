// The entry of the window suites: one application object for the whole run, offscreen unless the
// environment names another platform.

#include <gtest/gtest.h>

#include <QtGlobal>

#include "gui/Application.h"

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    gui::Application application(argc, argv);
    // Windows are closed by the tests; that must not end anything.
    application.setQuitOnLastWindowClosed(false);
    gui::Application::SetTitle(QStringLiteral("画像コンバータ（KVX拡張子用）"));
    return RUN_ALL_TESTS();
}
