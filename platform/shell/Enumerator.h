// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The enumerator a folder hands out: first the fixed items it was given (Computer, Home, the
// volumes), then the entries of an open listing, filtered by the SHCONTF flags.

#include <string>
#include <vector>

#include "shell/DirEntries.h"
#include "shell/ShellFolder.h"

namespace shell {

// A new enumerator (one reference, for the caller). fixed holds encoded item ids without their
// terminator; dir may be null when the folder has no listing.
IEnumIDList* NewEnumerator(std::vector<std::string> fixed, UniqueDir dir, DWORD flags);

} // namespace shell
