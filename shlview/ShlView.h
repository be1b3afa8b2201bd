// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The id-list layer of the shell folder browser: the unit-wide allocator and desktop folder, the
// helpers that measure, walk, copy and join item id lists, and the record each tree node carries.

#include <memory>
#include <string>

#include "shell/ComPtr.h"
#include "shell/ShellApi.h"

namespace shlview {

using shell::LPCITEMIDLIST;
using shell::LPITEMIDLIST;

// Held for the life of the program: acquired when the unit starts (the allocator first, the
// desktop folder only if that worked), released when it ends (the desktop folder first).
extern shell::IMalloc* ShellMalloc;
extern shell::IShellFolder* DesktopFolder;

// Gives a block back to ShellMalloc: the deleter of every owned id list.
struct ShellFree {
    void operator()(void* block) const;
};
// An owned item id list. Releasing it gives the block back to ShellMalloc.
using IdList = std::unique_ptr<shell::ITEMIDLIST, ShellFree>;

// 0 for none, else 2 + the sum of the counts.
unsigned IdListSize(LPCITEMIDLIST ids);
// The item after the one at ids; none when that one is the last, the list is empty, or ids is
// none. Points into the same list.
LPITEMIDLIST NextItemId(LPCITEMIDLIST ids);
// A new one-item list (ShellMalloc) with a copy of the first item; of the empty list, a new
// empty list; none for none or when memory cannot be had.
LPITEMIDLIST CopyFirstItemId(LPCITEMIDLIST ids);
// A new list with the items of first, then those of second; either may be none. None when memory
// cannot be had. Both lists stay with the caller.
LPITEMIDLIST JoinIdLists(LPCITEMIDLIST first, LPCITEMIDLIST second);
// A zero-filled block of the shell's allocator, obtained afresh; ShellMalloc frees it.
void* AllocZeroed(std::size_t size);
// The name of id (relative to folder) as narrow (UTF-8) text. True only when the folder answered
// exactly S_OK with a name of a known kind; name is empty otherwise. A wide name's block is
// given back; a name inside the id is read no further than the id's own count.
bool GetItemDisplayName(shell::IShellFolder* folder, LPCITEMIDLIST id, shell::DWORD flags,
                        std::string& name);
// The system image list index of an absolute id list under SHGetFileInfo flags (SHGFI_PIDL is
// added); the plain file icon when the shell cannot tell.
int GetItemIconIndex(LPCITEMIDLIST absoluteIds, shell::UINT flags);

// What a folder-tree node carries to reach its shell item. Owned by its node (the file list only
// borrows it): the record is a block of ShellMalloc; destroying it releases the parent folder
// reference and gives both lists back. ParentFolder is none only for the root (the desktop).
struct TFolderItemData {
    shell::ComPtr<shell::IShellFolder> ParentFolder;
    IdList RelativeId;
    IdList AbsoluteIds;
};
struct FolderItemDataDelete {
    void operator()(TFolderItemData* data) const; // runs the destructor, frees the block
};
using FolderItemDataPtr = std::unique_ptr<TFolderItemData, FolderItemDataDelete>;
// A new empty record in a ShellMalloc block; none when memory cannot be had.
FolderItemDataPtr NewFolderItemData();

} // namespace shlview
