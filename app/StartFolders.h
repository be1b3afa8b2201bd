// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the window's source and target folders start: at the folder or disc image named on the
// command line; without one at the program's own folder, as a copy started from a game CD
// expects; or, for the copy installed on the system, at the first optical disc, else at home.

#include <optional>
#include <string>
#include <string_view>

#include "core/StartArgument.h"

namespace app {

struct StartFolders {
    std::string source;
    std::string target;
};

// The command line's folder or disc image (kvx::ResolveStartArgument checks it).
using StartArgument = kvx::StartArgument;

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

} // namespace app
