// SPDX-License-Identifier: GPL-3.0-or-later
// kvx-start-probe [--installed-bin FOLDER] [ARGUMENTS...]: starts the window exactly as kvxconv
// does (its own path from the process, the command line checked before and after the platform
// takes its options, its translation), then prints, one per line and as raw bytes, the source
// folder, the target folder, the path selected in the folder tree, the window's caption and the
// message box it would show about the start (when it would), and ends. Copied into a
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
    // A folder or image that cannot be used opens the window at the default folder, which says
    // why in a message box (and the line on stderr).
    std::optional<app::UnusableStart> unusable;
    if (const std::optional<int> code =
            app::AnswerCommandLine(app::WithoutPlatformOptions(Arguments(argc, argv)),
                                   kvx::CurrentFolder(), start, &unusable))
        return *code;
    gui::Application application(argc, argv);
    gui::InstallTranslations();
    if (const std::optional<int> code =
            app::AnswerCommandLine(Arguments(argc, argv), kvx::CurrentFolder(), start, &unusable))
        return *code;
    TForm1 form(programPath, start);
    if (unusable)
        form.ReportUnusableStart(unusable->path, unusable->reason);
    const kvx::ConverterState& state = kvx::converterState();
    std::printf("%s\n%s\n%s\n%s\n", state.SourceFolder.c_str(), state.TargetFolder.c_str(),
                form.FolderView1.GetSelectedPath().c_str(),
                form.windowTitle().toUtf8().constData());
    // The message box the window would show about the start, its lines joined by " | ".
    if (!form.StartProblem().isEmpty())
        std::printf("%s\n", form.StartProblem()
                                .replace(QLatin1Char('\n'), QStringLiteral(" | "))
                                .toUtf8()
                                .constData());
    return 0;
}
