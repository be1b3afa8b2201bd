// The program entry: the command line, the platform and the converter state, the title, the main
// window, the message loop until that window closes.

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>

#include <cstdio>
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

// Prints the answer of a command line that opens no window; nullopt when it asks for one.
std::optional<int> Answer(const app::CommandLine& line) {
    switch (line.action) {
    case app::CommandLine::Action::Help:
        std::fputs(app::HelpText().c_str(), stdout);
        return 0;
    case app::CommandLine::Action::Version:
        std::fputs(app::VersionText().c_str(), stdout);
        return 0;
    case app::CommandLine::Action::Fail:
        std::fprintf(stderr, "kvxconv: %s\nTry 'kvxconv --help' for more information.\n",
                     line.error.c_str());
        return 2;
    case app::CommandLine::Action::Run:
        break;
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    // 0. The program's own path, taken before anything can change the current folder. --help and
    // --version answer before the platform starts, so they need no display.
    // Anything else waits until the platform has taken out its own options and their values.
    const std::string programPath = kvx::ProgramPath(argc > 0 ? argv[0] : nullptr);
    if (const app::CommandLine early = app::ParseCommandLine(Arguments(argc, argv));
        early.action == app::CommandLine::Action::Help ||
        early.action == app::CommandLine::Action::Version)
        return *Answer(early);

    // 1. The platform's units and the converter state. The shell folder browser's allocator and
    // desktop folder are taken when its unit starts, before main, and given back after it. The
    // platform takes its own options (-platform, -style, ...) out of the arguments.
    gui::Application application(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("kvxconv"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.kvxconv.kvxconv"));
    kvx::converterState();
    // The interface language: English when the user's first UI language is; Japanese otherwise.
    gui::InstallTranslations();

    // What is left is ours: at most the folder or disc image to start at.
    const app::CommandLine line = app::ParseCommandLine(Arguments(argc, argv));
    if (const std::optional<int> code = Answer(line))
        return *code;
    std::optional<app::StartArgument> start;
    if (line.path) {
        std::string error;
        start = kvx::ResolveStartArgument(*line.path, kvx::CurrentFolder(), error);
        if (!start) {
            std::fprintf(stderr, "kvxconv: %s: %s\n", line.path->c_str(), error.c_str());
            return 2;
        }
    }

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
