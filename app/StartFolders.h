#pragma once

// Where the window's source and target folders start: at the folder or disc image named on the
// command line; without one at the program's own folder, as a copy started from a game CD
// expects; or, for the copy installed on the system, at the first optical disc, else at home.

#include <optional>
#include <string>
#include <string_view>

namespace app {

struct StartFolders {
    std::string source;
    std::string target;
};

// The command line's folder or disc image, made absolute and clean (no trailing "/").
struct StartArgument {
    enum class Kind { Folder, Image };
    Kind kind = Kind::Folder;
    std::string path;
};

// Checks the command line's argument against the file system: an existing folder, or an
// existing regular file (a disc image). A relative path is taken from currentFolder. Anything
// else gives nullopt with the reason in error ("No such file or directory", ...).
std::optional<StartArgument>
ResolveStartArgument(std::string_view argument, std::string_view currentFolder, std::string& error);

// A folder: both folders are it. A disc image: the source is the image, the target the folder
// that holds it.
StartFolders StartFoldersFor(const StartArgument& argument);

// Without an argument. A copy started from anywhere but the installed program's folder: both are
// the program's own folder (DefaultFolder). Started from the installed program's folder: the
// first mounted optical disc or disc image in the Computer folder's order, else the user's home.
StartFolders DefaultStartFolders(std::string_view executablePath);

// The folder the program is installed into (the build's configured install location).
std::string InstalledBinFolder();
// Tests put another folder in its place; nullopt restores the configured one. Gives back the
// one in force before.
std::optional<std::string> SetInstalledBinFolder(std::optional<std::string> folder);

// Whether two folder paths name the same folder: the same clean path, or the same file system
// object (as /bin and /usr/bin are on a merged-/usr system).
bool SameFolder(std::string_view a, std::string_view b);

} // namespace app
