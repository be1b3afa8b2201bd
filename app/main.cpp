// SPDX-License-Identifier: GPL-3.0-or-later
// The program entry: the command line, the platform and the converter state, the title, the main
// window, the message loop until that window closes.

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "StartFolders.h"
#include "Unit1.h"
#include "WindowLanguage.h"
#include "core/ConverterState.h"
#include "core/ProgramPath.h"
#include "core/StartArgument.h"
#include "disc/Intl.h"
#include "gui/Application.h"
#include "gui/Language.h"

namespace {

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

// The one line said when there is nowhere to show the window, and the exit status then.
[[noreturn]] void NoDisplay(bool displayNamed) {
    const QByteArray where =
        qEnvironmentVariableIsSet("QT_QPA_PLATFORM")   ? qgetenv("QT_QPA_PLATFORM")
        : qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ? qgetenv("WAYLAND_DISPLAY")
                                                       : qgetenv("DISPLAY");
    const std::string line =
        displayNamed
            ? kvx::intl::Format(_("kvxconv: the window cannot be shown on '%s': no display "
                                  "answers there, or Qt's platform plugin is missing; kvxextract "
                                  "converts without a window (kvxextract --help)"),
                                where.constData())
            : std::string(_("kvxconv: no display to show the window on (neither DISPLAY nor "
                            "WAYLAND_DISPLAY is set); kvxextract converts without a window "
                            "(kvxextract --help)"));
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
    // No unwinding: Qt is half made, and its fatal error would otherwise abort with a core dump.
    std::_Exit(2);
}

// While the platform starts: its complaints about a display it cannot reach are held back, and
// its fatal error (no platform could be started) becomes the line above.
QtMessageHandler platformDefault = nullptr;
void PlatformStartMessages(QtMsgType type, const QMessageLogContext& context,
                           const QString& message) {
    if (type == QtFatalMsg)
        NoDisplay(true);
    const std::string_view category = context.category ? context.category : "";
    if (category.starts_with("qt.qpa"))
        return;
    if (platformDefault)
        platformDefault(type, context, message);
}

} // namespace

int main(int argc, char** argv) {
    // 0. The program's own path, taken before anything can change the current folder. --help,
    // --version and a command line that is wrong whatever the platform takes out of it (an
    // unknown option, two paths, a path that is no folder or disc image) are answered before the
    // platform starts, so they need no display.
    const std::string programPath = kvx::ProgramPath(argc > 0 ? argv[0] : nullptr);
    const std::string programFolder =
        programPath.empty() ? std::string()
                            : std::filesystem::path(programPath).parent_path().string();
    // What is printed before the window is in the terminal's language (the window's rule).
    kvx::intl::UseUserLanguage(programFolder);
    std::optional<app::StartArgument> start;
    // A folder or image that cannot be used opens the window at the default folder, which says
    // why in a message box (and the line on stderr).
    std::optional<app::UnusableStart> unusable;
    if (const std::optional<int> code =
            app::AnswerCommandLine(app::WithoutPlatformOptions(Arguments(argc, argv)),
                                   kvx::CurrentFolder(), start, &unusable))
        return *code;

    // 1. The platform's units and the converter state. The shell folder browser's allocator and
    // desktop folder are taken when its unit starts, before main, and given back after it. The
    // platform takes its own options (-platform, -style, ...) out of the arguments.
    // Without a display, or a platform named instead (-platform, QT_QPA_PLATFORM), one line and
    // exit status 2; a display that cannot be reached ends the same way from Qt's fatal error.
    if (!app::PlatformNamed(Arguments(argc, argv)) && !qEnvironmentVariableIsSet("DISPLAY") &&
        !qEnvironmentVariableIsSet("WAYLAND_DISPLAY"))
        NoDisplay(false);
    gui::Application::ChooseEventLoop();
    platformDefault = qInstallMessageHandler(PlatformStartMessages);
    gui::Application application(argc, argv);
    qInstallMessageHandler(platformDefault);
    QCoreApplication::setApplicationName(QStringLiteral("kvxconv"));
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.kvxconv.kvxconv"));
    kvx::converterState();
    // The interface language: English when the user's first UI language is; Japanese otherwise.
    // The core's reasons in the message boxes follow it.
    app::UseWindowLanguage(programFolder);

    // What the platform left is ours: at most the folder or disc image to start at.
    if (const std::optional<int> code =
            app::AnswerCommandLine(Arguments(argc, argv), kvx::CurrentFolder(), start, &unusable))
        return *code;

    // 2. The title of the task-bar button.
    gui::Application::SetTitle(ApplicationTitle());

    // 3. The main window; building it runs FormCreate. Both folders default to the command
    // line's folder or disc image, else to the folder this copy of the program was started from.
    TForm1 Form1(programPath, start);
    if (unusable)
        Form1.ReportUnusableStart(unusable->path, unusable->reason);
    QGuiApplication::setWindowIcon(Form1.windowIcon());
    Form1.show();

    // 4. The message loop, until the main window closes.
    return application.exec();
}
