// SPDX-License-Identifier: GPL-3.0-or-later
// The program entry: the command line, the platform and the converter state, the title, the main
// window, the message loop until that window closes.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "StartFolders.h"
#include "Unit1.h"
#include "core/ConverterState.h"
#include "core/ProgramPath.h"
#include "core/StartArgument.h"
#include "gui/Application.h"
#include "gui/Language.h"

namespace {

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

} // namespace

int main(int argc, char** argv) {
    // 0. The program's own path, taken before anything can change the current folder. --help,
    // --version and a command line that is wrong whatever the platform takes out of it (an
    // unknown option, two paths, a path that is no folder or disc image) are answered before the
    // platform starts, so they need no display.
    const std::string programPath = kvx::ProgramPath(argc > 0 ? argv[0] : nullptr);
    std::optional<app::StartArgument> start;
    if (const std::optional<int> code = app::AnswerCommandLine(
            app::WithoutPlatformOptions(Arguments(argc, argv)), kvx::CurrentFolder(), start))
        return *code;

    // 1. The platform's units and the converter state. The shell folder browser's allocator and
    // desktop folder are taken when its unit starts, before main, and given back after it. The
    // platform takes its own options (-platform, -style, ...) out of the arguments.
    gui::Application::ChooseEventLoop();
    gui::Application application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kvxconv"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.kvxconv.kvxconv"));
    kvx::converterState();
    // The interface language: English when the user's first UI language is; Japanese otherwise.
    gui::InstallTranslations();

    // What the platform left is ours: at most the folder or disc image to start at.
    if (const std::optional<int> code =
            app::AnswerCommandLine(Arguments(argc, argv), kvx::CurrentFolder(), start))
        return *code;

    // 2. The title of the task-bar button.
    gui::Application::SetTitle(ApplicationTitle());

    // 3. The main window; building it runs FormCreate. Both folders default to the command
    // line's folder or disc image, else to the folder this copy of the program was started from.
    TForm1 Form1(programPath, start);
    QGuiApplication::setWindowIcon(Form1.windowIcon());
    Form1.show();

    // 4. The message loop, until the main window closes.
    return application.exec();
}
