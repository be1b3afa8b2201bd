#include "CommandLine.h"

#include "ProgramVersion.h"

namespace app {

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
    CommandLine line;
    bool optionsEnded = false;
    for (const std::string& argument : arguments) {
        if (!optionsEnded && argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (!optionsEnded && (argument == "--help" || argument == "-h"))
            return {CommandLine::Action::Help, std::nullopt, {}};
        if (!optionsEnded && (argument == "--version" || argument == "-V"))
            return {CommandLine::Action::Version, std::nullopt, {}};
        if (!optionsEnded && argument.size() > 1 && argument.front() == '-') {
            if (line.action != CommandLine::Action::Fail)
                line = {CommandLine::Action::Fail, std::nullopt,
                        "unknown option '" + argument + "'"};
            continue;
        }
        if (line.action == CommandLine::Action::Fail)
            continue;
        if (line.path) {
            line = {CommandLine::Action::Fail, std::nullopt,
                    "more than one folder or disc image given"};
            continue;
        }
        line.path = argument;
    }
    return line;
}

std::string HelpText() {
    return "Usage: kvxconv [FOLDER | IMAGE]\n"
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
           "The command-line converter kvxextract does the same without a window.\n";
}

std::string VersionText() {
    return std::string("kvxconv ") + KVXCONV_VERSION +
           "\n"
           "License GPL-3.0-or-later: GNU GPL version 3 or later "
           "<https://gnu.org/licenses/gpl.html>.\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

} // namespace app
