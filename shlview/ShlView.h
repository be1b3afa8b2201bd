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

unsigned IdListSize(LPCITEMIDLIST ids);
LPITEMIDLIST NextItemId(LPCITEMIDLIST ids);
LPITEMIDLIST CopyFirstItemId(LPCITEMIDLIST ids);
LPITEMIDLIST JoinIdLists(LPCITEMIDLIST first, LPCITEMIDLIST second);
void* AllocZeroed(std::size_t size);
bool GetItemDisplayName(shell::IShellFolder* folder, LPCITEMIDLIST id, shell::DWORD flags,
                        std::string& name);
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
