// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The window program's command line: kvxconv [FOLDER | IMAGE], --help, --version.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/StartArgument.h"

namespace app {

struct CommandLine {
    enum class Action {
        Run,     // open the window, at path when one is given
        Help,    // print HelpText() and end
        Version, // print VersionText() and end
        Fail,    // print error and the hint to --help on stderr, end with exit code 2
    };
    Action action = Action::Run;
    std::optional<std::string> path;
    std::string error;
};

// Reads the arguments after the program's name. "--help"/"-h" and "--version"/"-V" win over
// everything before them is checked; "--" ends the options, so a folder may be called "-x".
// More than one path, or an unknown option, fails.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// The arguments the platform leaves to the program: Qt's own options (-platform NAME,
// -style=NAME, -display NAME, ...), with one dash or two, taken out together with their values,
// as Qt takes them out when the application object is made. For checking a command line before
// that object exists, which needs a display. It takes out every option some Qt platform knows,
// so it never refuses what Qt would take; what it leaves in error is checked again once the
// platform has taken its own.
std::vector<std::string> WithoutPlatformOptions(const std::vector<std::string>& arguments);

// Whether the arguments name the platform Qt is to show the window on (-platform NAME, with one
// dash or two) or the environment does (QT_QPA_PLATFORM): then no display is looked for.
bool PlatformNamed(const std::vector<std::string>& arguments);

// The start as far as the command line decides it: parses the arguments and checks their folder
// or disc image against the file system (kvx::ResolveStartArgument, from currentFolder). For
// --help, --version and every wrong command line it prints the answer (the text on stdout, a
// mistake on stderr naming the program) and gives the exit code. Otherwise nullopt, with the
// folder or disc image to start at in start (nullopt: none given).
//
// With unusable, a path that names no folder or disc image (or one that cannot be read) is no
// wrong command line: the window opens at its default folder and says why. The path and the
// reason then go into *unusable (emptied otherwise), and the reason is printed on stderr, once
// for calls that find the same.
struct UnusableStart {
    std::string path;
    std::string reason;
    bool operator==(const UnusableStart&) const = default;
};
std::optional<int> AnswerCommandLine(const std::vector<std::string>& arguments,
                                     std::string_view currentFolder,
                                     std::optional<kvx::StartArgument>& start,
                                     std::optional<UnusableStart>* unusable = nullptr);

// The texts printed for --help and --version, each ending with a newline.
std::string HelpText();
std::string VersionText();

} // namespace app
