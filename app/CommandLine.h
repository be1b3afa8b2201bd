#pragma once

// The window program's command line: kvxconv [FOLDER | IMAGE], --help, --version.

#include <optional>
#include <string>
#include <vector>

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

// The texts printed for --help and --version, each ending with a newline.
std::string HelpText();
std::string VersionText();

} // namespace app
