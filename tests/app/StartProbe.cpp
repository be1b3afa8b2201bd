// kvx-start-probe [--installed-bin FOLDER] [ARGUMENTS...]: starts the window offscreen exactly as
// kvxconv does (its own path from the process, its translation, the command line after the
// platform's options), then prints, one per line and as raw bytes, the source folder, the target
// folder, the path selected in the folder tree and the window's caption, and ends. Copied into a
// folder to see what a copy started from there opens at. --installed-bin stands in for the
// configured install folder.

#include <QGuiApplication>

#include <cstdio>
#include <cstring>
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

int main(int argc, char** argv) {
    const std::string programPath = kvx::ProgramPath(argv[0]);
    gui::Application application(argc, argv);
    gui::InstallTranslations();
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() >= 2 && arguments[0] == "--installed-bin") {
        app::SetInstalledBinFolder(arguments[1]);
        arguments.erase(arguments.begin(), arguments.begin() + 2);
    }
    const app::CommandLine line = app::ParseCommandLine(arguments);
    if (line.action != app::CommandLine::Action::Run) {
        std::fprintf(stderr, "kvx-start-probe: %s\n", line.error.c_str());
        return 2;
    }
    std::optional<app::StartArgument> start;
    if (line.path) {
        std::string error;
        start = kvx::ResolveStartArgument(*line.path, kvx::CurrentFolder(), error);
        if (!start) {
            std::fprintf(stderr, "kvx-start-probe: %s: %s\n", line.path->c_str(), error.c_str());
            return 2;
        }
    }
    TForm1 form(programPath, start);
    const kvx::ConverterState& state = kvx::converterState();
    std::printf("%s\n%s\n%s\n%s\n", state.SourceFolder.c_str(), state.TargetFolder.c_str(),
                form.FolderView1.GetSelectedPath().c_str(),
                form.windowTitle().toUtf8().constData());
    return 0;
}
