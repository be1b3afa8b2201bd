// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Paths of any length. The system refuses a path of PATH_MAX bytes or more in one piece
// (ENAMETOOLONG), however short each of its names; reached one folder at a time, through open
// folder descriptors, a path has no limit but the file system's own. Short paths are passed whole,
// as before, so the common case costs no extra call. Internal to the core and the command line.

#include <fcntl.h>

#include <string>

#include "core/UniqueFd.h"

namespace kvx {

// Opens the folder at path (relative to the folder open as base, or to the current folder with
// AT_FDCWD; an absolute path starts at the root), following links as the system would. With make,
// every missing folder on the way is made (mode 0777 less the umask). On failure the result is
// invalid, errno says why, and failed (when given) is the leading part of path that could not be
// opened or made.
UniqueFd OpenFolderAt(int base, const std::string& path, bool make, std::string* failed = nullptr);

// The folder holding path's last name, open, and that name: *at calls on them act on path. A short
// path is left whole against AT_FDCWD. The folder is invalid and errno set when it cannot be
// reached.
struct PathAt {
    UniqueFd owned;
    int folder = AT_FDCWD;
    std::string name;
    explicit operator bool() const { return folder == AT_FDCWD || owned; }
};
PathAt ReachPath(const std::string& path);

} // namespace kvx
