// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The folder or disc image named on the window program's command line, checked against the file
// system.

#include <optional>
#include <string>
#include <string_view>

namespace kvx {

// The command line's folder or disc image, made absolute and clean (no trailing "/").
struct StartArgument {
    enum class Kind { Folder, Image }; // Image: a disc image, or a folder inside one
    Kind kind = Kind::Folder;
    std::string path;
};

// Checks the command line's argument against the file system: an existing folder, or an
// existing regular file that opens as a disc image the way the scan opens a source (OpenSource).
// A relative path is taken from currentFolder. Anything else gives nullopt with the reason in
// error ("No such file or directory", "not a disc image: ...", ...).
std::optional<StartArgument>
ResolveStartArgument(std::string_view argument, std::string_view currentFolder, std::string& error);

// Whether two folder paths name the same folder: the same clean path, or the same file system
// object (as /bin and /usr/bin are on a merged-/usr system).
bool SameFolder(std::string_view a, std::string_view b);

} // namespace kvx
