#pragma once

// The namespace's folders: one folder class for the Desktop, Computer and every file-system
// folder, told apart by the description of the item it is.

#include "shell/ComPtr.h"
#include "shell/ItemDesc.h"
#include "shell/ShellFolder.h"

namespace shell {

// A new folder object for a description (one reference, for the caller).
HRESULT MakeFolder(const ItemDesc& item, ComPtr<IShellFolder>& folder);

} // namespace shell
