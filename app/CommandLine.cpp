// SPDX-License-Identifier: GPL-3.0-or-later
#include "CommandLine.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <utility>

#include <QtGlobal>

#include "ProgramVersion.h"
#include "disc/Intl.h"

namespace app {
namespace {

// Qt 6's options that take the next argument as their value: QCoreApplication's,
// QGuiApplication's, QApplication's and the X11 platform's (-display, -name, -visual; -geometry,
// -title and -icon where X11 is the default platform).
constexpr std::array<std::string_view, 17> kPlatformOptionsWithValue = {"-platform",
                                                                        "-platformpluginpath",
                                                                        "-platformtheme",
                                                                        "-plugin",
                                                                        "-qwindowgeometry",
                                                                        "-qwindowicon",
                                                                        "-qwindowtitle",
                                                                        "-geometry",
                                                                        "-title",
                                                                        "-icon",
                                                                        "-session",
                                                                        "-style",
                                                                        "-stylesheet",
                                                                        "-display",
                                                                        "-name",
                                                                        "-visual",
                                                                        "-qmljsdebugger"};
// Those that stand alone.
constexpr std::array<std::string_view, 7> kPlatformFlags = {
    "-reverse", "-testability", "-widgetcount", "-qdebug", "-qdevel", "-nograb", "-dograb"};
// Those that carry their value after "=".
constexpr std::array<std::string_view, 3> kPlatformOptionsWithInlineValue = {
    "-style=", "-stylesheet=", "-qmljsdebugger="};

// Compares whole strings, so "-style" is found but "-style=fusion" is not; the inline form needs
// the prefix test in WithoutPlatformOptions().
template <std::size_t N>
bool OneOf(const std::array<std::string_view, N>& names, std::string_view option) {
    return std::find(names.begin(), names.end(), option) != names.end();
}

} // namespace

std::vector<std::string> WithoutPlatformOptions(const std::vector<std::string>& arguments) {
    std::vector<std::string> left;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // A view of the argument: dropping its first dash below affects the comparison, while the
        // argument itself is kept as it was typed.
        std::string_view option = arguments[i];
        // Qt reads "--platform" as "-platform", and does not stop at "--".
        if (option.size() > 2 && option.substr(0, 2) == "--")
            option.remove_prefix(1);
        if (OneOf(kPlatformOptionsWithValue, option)) {
            // Skipping by index takes the value out whatever it looks like: {"-platform", "xcb",
            // "/games"} leaves {"/games"}. When the option comes last, i passes the end and the
            // loop stops.
            ++i; // its value, when there is one
            continue;
        }
        if (OneOf(kPlatformFlags, option))
            continue;
        // The value sits in the same argument here, so a match removes one argument and the next
        // one is looked at as usual.
        if (std::any_of(kPlatformOptionsWithInlineValue.begin(),
                        kPlatformOptionsWithInlineValue.end(),
                        [option](std::string_view name) { return option.starts_with(name); }))
            continue;
        left.push_back(arguments[i]);
    }
    return left;
}

bool PlatformNamed(const std::vector<std::string>& arguments) {
    // A variable that is set but empty counts as no platform named.
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    // The option alone decides: its value is not looked at, and "-platform" as the last argument
    // counts too.
    return std::any_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
        return argument == "-platform" || argument == "--platform";
    });
}

std::optional<int> AnswerCommandLine(const std::vector<std::string>& arguments,
                                     std::string_view currentFolder,
                                     std::optional<kvx::StartArgument>& start,
                                     std::optional<UnusableStart>* unusable) {
    // Parsing touches no files; the path is first looked up in the Run case below. The Help,
    // Version and Fail answers return before start and *unusable are changed.
    const CommandLine line = ParseCommandLine(arguments);
    switch (line.action) {
    case CommandLine::Action::Help:
        std::fputs(HelpText().c_str(), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::fputs(VersionText().c_str(), stdout);
        return 0;
    case CommandLine::Action::Fail:
        std::fprintf(stderr, "kvxconv: %s\n%s\n", line.error.c_str(),
                     _("Try 'kvxconv --help' for more information."));
        return 2;
    case CommandLine::Action::Run:
        break;
    }
    start.reset();
    // Takes the finding of an earlier call out and leaves *unusable empty. It then stays empty
    // when this call finds no problem, and the old finding is still at hand to compare with.
    const std::optional<UnusableStart> before =
        unusable ? std::exchange(*unusable, std::nullopt) : std::nullopt;
    if (line.path) {
        std::string error;
        start = kvx::ResolveStartArgument(*line.path, currentFolder, error);
        if (!start) {
            UnusableStart problem{*line.path, error};
            // An empty before is unequal to any problem, so a first finding is printed. A second
            // call with the same path and reason finds them equal and prints nothing; a new path
            // or another reason is printed again. Without unusable there is nothing to compare
            // with, and the mistake is printed each time.
            if (!unusable || before != problem)
                std::fprintf(stderr, "kvxconv: %s: %s\n", line.path->c_str(), error.c_str());
            // The caller that passes no unusable gets the exit code for a wrong command line; the
            // other goes on with start empty and the problem stored.
            if (!unusable)
                return 2;
            *unusable = std::move(problem);
        }
    }
    return std::nullopt;
}

// Goes through all arguments even after a mistake, because a later --help or --version still
// replaces the error: {"--bogus", "--help"} gives Help. The mistake found first is the one
// reported.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        // The first "--" is dropped and everything after it is a path: {"--", "-x"} gives the path
        // "-x", and {"--", "--"} gives the path "--".
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && (argument == "--help" || argument == "-h"))
            return {CommandLine::Action::Help, std::nullopt, {}};
        if (!optionsEnded && (argument == "--version" || argument == "-V"))
            return {CommandLine::Action::Version, std::nullopt, {}};
        // The length test lets a lone "-" through as a path. An empty argument also fails it,
        // before front() could be called on an empty string, and is taken as a path.
        if (!optionsEnded && argument.size() > 1 && argument.front() == '-') {
            if (line.action != CommandLine::Action::Fail)
                line = {CommandLine::Action::Fail, std::nullopt,
                        kvx::intl::Format(_("unknown option '%s'"), argument.c_str())};
            continue;
        }
        // After a mistake plain arguments are passed over, so a failed line never carries a path.
        if (line.action == CommandLine::Action::Fail)
            continue;
        // Assigning a whole new line also drops the path stored before: {"a", "b"} ends as Fail
        // with no path.
        if (line.path) {
            line = {CommandLine::Action::Fail, std::nullopt,
                    _("more than one folder or disc image given")};
            continue;
        }
        line.path = argument;
    }
    return line;
}

// The adjacent literals join into one, so _() receives the whole text as a single string.
std::string HelpText() {
    return _("Usage: kvxconv [FOLDER | IMAGE]\n"
             "Takes the pictures out of a game's packed .KVX files and saves them as BMP files,\n"
             "in a three-step window: choose the source, choose the target, start.\n"
             "\n"
             "  FOLDER      start with both the source and the target at FOLDER\n"
             "  IMAGE       start with a disc image (.iso, .cue, ...) as the source and the\n"
             "              folder holding it as the target\n"
             "  -h, --help     show this help and exit\n"
             "  -V, --version  show the version and exit\n"
             "\n"
             "Without FOLDER or IMAGE both folders start at the program's own folder, so a copy\n"
             "started from a game CD opens at the CD's root; the installed program starts at the\n"
             "first mounted optical disc or disc image, else at your home folder.\n"
             "The command-line converter kvxextract does the same without a window.\n");
}

// The name and the version are put in front outside _(), so the licence text alone goes through
// it.
std::string VersionText() {
    return std::string("kvxconv ") + KVXCONV_VERSION + "\n" +
           _("License GPL-3.0-or-later: GNU GPL version 3 or later "
             "<https://gnu.org/licenses/gpl.html>.\n"
             "This is free software: you are free to change and redistribute it.\n"
             "There is NO WARRANTY, to the extent permitted by law.\n");
}

} // namespace app
