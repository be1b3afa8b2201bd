// Test entry of the control suites (folder tree, file list): one QApplication for all tests,
// offscreen unless told otherwise.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    // The desktop's own folders are the user's home and desktop: point both at an empty folder
    // of the run's own, so that no test depends on (or reads through) the developer's home.
    QTemporaryDir home;
    if (!home.isValid() || !QDir(home.path()).mkpath("Desktop"))
        return 1;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_DESKTOP_DIR", (home.path() + "/Desktop").toLocal8Bit());
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
