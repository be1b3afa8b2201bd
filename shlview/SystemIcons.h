// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The shell's system image lists as the controls show them: the list SHGetFileInfo hands out, and
// its icons as the platform controls take them.

#include "gui/ImageList.h"
#include "shell/ShellApi.h"
#include "shell/SystemImageList.h"

namespace shlview {

// The system image list that SHGetFileInfo gives for the current directory under flags
// (SHGFI_SYSICONINDEX, with SHGFI_SMALLICON for the small one); none when the shell has none.
// The list is the shell's: nobody here owns it.
shell::HIMAGELIST CurrentSystemImageList(shell::UINT flags);

// An image list over the shell's system image list: the icon theme's icon of an index, or the
// style's standard icon of the same kind where the theme has none.
gui::TImageList SystemImageListIcons(shell::HIMAGELIST list);

} // namespace shlview
