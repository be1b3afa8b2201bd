// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The shell namespace as a whole, for the code that drives it: item descriptions (ItemDesc.h),
// the folder objects (Folder.h), and STRRET texts and result codes (ShellResults.h).

#include "shell/Folder.h"
#include "shell/ItemDesc.h"
#include "shell/ShellResults.h"
