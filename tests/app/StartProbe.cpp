// SPDX-License-Identifier: GPL-3.0-or-later
// kvx-start-probe [--installed-bin FOLDER] [ARGUMENTS...]: starts the window exactly as kvxconv
// does (its own path from the process, the command line checked before and after the platform
// takes its options, its translation), then prints, one per line and as raw bytes, the source
// folder, the target folder, the path selected in the folder tree and the window's caption, and
// ends. Copied into a
// folder to see what a copy started from there opens at. --installed-bin stands in for the
// configured install folder.

#include <QGuiApplication>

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

// The arguments after the program's name, without --installed-bin and its folder, which go to
// the stand-in of the install folder.
std::vector<std::string> Arguments(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() >= 2 && arguments[0] == "--installed-bin") {
        app::SetInstalledBinFolder(arguments[1]);
        arguments.erase(arguments.begin(), arguments.begin() + 2);
    }
    return arguments;
}

} // namespace

int main(int argc, char** argv) {
    const std::string programPath = kvx::ProgramPath(argv[0]);
    std::optional<app::StartArgument> start;
    if (const std::optional<int> code = app::AnswerCommandLine(
            app::WithoutPlatformOptions(Arguments(argc, argv)), kvx::CurrentFolder(), start))
        return *code;
    gui::Application application(argc, argv);
    gui::InstallTranslations();
    if (const std::optional<int> code =
            app::AnswerCommandLine(Arguments(argc, argv), kvx::CurrentFolder(), start))
        return *code;
    TForm1 form(programPath, start);
    const kvx::ConverterState& state = kvx::converterState();
    std::printf("%s\n%s\n%s\n%s\n", state.SourceFolder.c_str(), state.TargetFolder.c_str(),
                form.FolderView1.GetSelectedPath().c_str(),
                form.windowTitle().toUtf8().constData());
    return 0;
}
