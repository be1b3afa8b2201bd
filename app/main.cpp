// The program entry: the platform and the converter state, the title, the main window, the
// message loop until that window closes.

#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QString>

#include "Unit1.h"
#include "core/ConverterState.h"
#include "gui/Application.h"

int main(int argc, char** argv) {
    // 1. The platform's units and the converter state. The shell folder browser's allocator and
    // desktop folder are taken when its unit starts, before main, and given back after it.
    gui::Application application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kvxconv"));
    QGuiApplication::setDesktopFileName(QStringLiteral("kvxconv"));
    kvx::converterState();

    // 2. The title of the task-bar button.
    gui::Application::SetTitle(QStringLiteral("画像コンバータ（KVX拡張子用）"));

    // 3. The main window; building it runs FormCreate. Both folders default to the folder this
    // copy of the program was started from.
    TForm1 Form1(QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString());
    QGuiApplication::setWindowIcon(Form1.windowIcon());
    Form1.show();

    // 4. The message loop, until the main window closes.
    return application.exec();
}
