// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Where the running program lives and where it was started from, as the file system spells them.

#include <string>
#include <string_view>

namespace kvx {

// The full path of the running executable as raw bytes, whatever encoding its folder names
// are in: the kernel's link /proc/self/exe, else argv[0] made absolute (against the current
// folder when it holds a "/", else by searching PATH). Empty when neither gives a path.
// Qt's application path decodes the name as UTF-8 and so loses a folder named in Shift-JIS.
std::string ProgramPath(const char* argv0);

// The same search for argv[0] alone, without asking the kernel; for the fallback's tests.
std::string ProgramPathFromArgv0(std::string_view argv0, std::string_view currentFolder,
                                 std::string_view searchPath);

// The process's current folder as raw bytes, however long; empty when it cannot be had (it was
// removed, or a folder above it may not be searched).
std::string CurrentFolder();

} // namespace kvx
