// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The folder object of a disc image and of each folder inside one: listed from the image,
// read-only (nothing inside is renamed), its items' paths "image file/folder inside/name".

#include "shell/ComPtr.h"
#include "shell/ItemDesc.h"
#include "shell/ShellFolder.h"

namespace shell {

// A new folder object for an image item or a folder inside an image (one reference, for the
// caller). Opens the image, which is where its content is checked: a file that is not a readable
// image, or a folder the image no longer holds, fails here.
HRESULT MakeImageFolder(const ItemDesc& item, ComPtr<IShellFolder>& folder);

} // namespace shell
