// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the namespace hands back besides objects: texts as STRRET, in the three forms a folder
// may fill, and the host's errno values as the shell's result codes.

#include <string>
#include <string_view>

#include "shell/ShellTypes.h"

namespace shell {

// Errors of the host as the shell's codes.
HRESULT HresultFromErrno(int error);

// The text in a new wide block of the task allocator (STRRET_WSTR).
HRESULT MakeWideStrRet(std::string_view text, STRRET* name);
// Narrow texts that fit go in the structure itself, longer ones in a wide block.
HRESULT MakeNarrowStrRet(std::string_view text, STRRET* name);

// Turns a STRRET that a folder filled for id into a narrow text, giving back a wide block.
bool StrRetToString(STRRET& name, LPCITEMIDLIST id, std::string& text);

class IShellFolder;
// The name folder gives id (SHGDN flags) as a narrow text; a success other than S_OK, or a
// STRRET that cannot be read, is a failure.
HRESULT NameOfAsText(IShellFolder& folder, LPCITEMIDLIST id, DWORD flags, std::string& text);

} // namespace shell
