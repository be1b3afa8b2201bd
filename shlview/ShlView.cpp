// SPDX-License-Identifier: GPL-3.0-or-later
#include "shlview/ShlView.h"

#include <cstring>
#include <new>

#include "shell/SystemImageList.h"

namespace shlview {

using namespace shell;

IMalloc* ShellMalloc = nullptr;
IShellFolder* DesktopFolder = nullptr;

namespace {

// Acquires the unit-wide references at static start-up, before any form exists, and releases
// them at the end of the program. The shell layer's allocator is a function-local static that
// SHGetMalloc builds here, before this object is complete, so it is destroyed after this object.
struct UnitReferences {
    UnitReferences() {
        if (SUCCEEDED(SHGetMalloc(&ShellMalloc)))
            SHGetDesktopFolder(&DesktopFolder);
    }
    ~UnitReferences() {
        if (DesktopFolder) {
            DesktopFolder->Release();
            DesktopFolder = nullptr;
        }
        if (ShellMalloc) {
            ShellMalloc->Release();
            ShellMalloc = nullptr;
        }
    }
    UnitReferences(const UnitReferences&) = delete;
    UnitReferences& operator=(const UnitReferences&) = delete;
};

const UnitReferences unitReferences;

uint16_t CountAt(const void* position) {
    uint16_t count;
    std::memcpy(&count, position, sizeof count);
    return count;
}

void WriteTerminator(void* position) {
    const uint16_t zero = 0;
    std::memcpy(position, &zero, sizeof zero);
}

// The unit's allocator, or the shell's afresh should the unit not hold one: blocks are always
// given back to the one pool they came from.
void* AllocBlock(std::size_t size) {
    if (ShellMalloc)
        return ShellMalloc->Alloc(size);
    return AllocZeroed(size);
}

void FreeBlock(void* block) {
    if (!block)
        return;
    if (ShellMalloc) {
        ShellMalloc->Free(block);
        return;
    }
    ComPtr<IMalloc> allocator;
    if (SUCCEEDED(SHGetMalloc(allocator.put())))
        allocator->Free(block);
}

} // namespace

void ShellFree::operator()(void* block) const {
    FreeBlock(block);
}

unsigned IdListSize(LPCITEMIDLIST ids) {
    if (!ids)
        return 0;
    unsigned size = 2;
    for (auto* at = reinterpret_cast<const unsigned char*>(ids); uint16_t cb = CountAt(at);
         at += cb)
        size += cb;
    return size;
}

LPITEMIDLIST NextItemId(LPCITEMIDLIST ids) {
    if (!ids)
        return nullptr;
    const uint16_t cb = CountAt(ids);
    if (cb == 0)
        return nullptr;
    auto* next = reinterpret_cast<const unsigned char*>(ids) + cb;
    if (CountAt(next) == 0)
        return nullptr;
    return reinterpret_cast<LPITEMIDLIST>(const_cast<unsigned char*>(next));
}

LPITEMIDLIST CopyFirstItemId(LPCITEMIDLIST ids) {
    if (!ids)
        return nullptr;
    const uint16_t cb = CountAt(ids);
    void* block = AllocBlock(std::size_t(cb) + 2);
    if (!block)
        return nullptr;
    auto* out = static_cast<unsigned char*>(block);
    std::memcpy(out, ids, cb);
    WriteTerminator(out + cb);
    return static_cast<LPITEMIDLIST>(block);
}

LPITEMIDLIST JoinIdLists(LPCITEMIDLIST first, LPCITEMIDLIST second) {
    const unsigned firstLength = first ? IdListSize(first) - 2 : 0;
    const unsigned secondLength = IdListSize(second);
    void* block = AllocZeroed(std::size_t(firstLength) + secondLength + 2);
    if (!block)
        return nullptr;
    auto* out = static_cast<unsigned char*>(block);
    if (firstLength)
        std::memcpy(out, first, firstLength);
    if (secondLength)
        std::memcpy(out + firstLength, second, secondLength);
    WriteTerminator(out + firstLength + secondLength);
    return static_cast<LPITEMIDLIST>(block);
}

void* AllocZeroed(std::size_t size) {
    ComPtr<IMalloc> allocator;
    if (FAILED(SHGetMalloc(allocator.put())) || !allocator)
        return nullptr;
    void* block = allocator->Alloc(size);
    if (block)
        std::memset(block, 0, size);
    return block;
}

bool GetItemDisplayName(IShellFolder* folder, LPCITEMIDLIST id, DWORD flags, std::string& name) {
    name.clear();
    if (!folder)
        return false;
    STRRET result{};
    const HRESULT hr = folder->GetDisplayNameOf(id, flags, &result);
    if (hr != S_OK) {
        // A success code other than S_OK still hands over what it filled in: a wide block that
        // came with it goes back to the allocator rather than being lost.
        if (SUCCEEDED(hr) && result.uType == STRRET_WSTR)
            FreeBlock(result.pOleStr);
        return false;
    }
    switch (result.uType) {
    case STRRET_WSTR:
        if (!result.pOleStr)
            return false;
        name = WideToAnsi(result.pOleStr);
        FreeBlock(result.pOleStr);
        return true;
    case STRRET_OFFSET: {
        // The text lies inside the id; it is read no further than the id's own count.
        const uint16_t cb = id ? CountAt(id) : 0;
        if (result.uOffset >= cb)
            return false;
        const char* text = reinterpret_cast<const char*>(id) + result.uOffset;
        name.assign(text, strnlen(text, cb - result.uOffset));
        return true;
    }
    case STRRET_CSTR:
        name.assign(result.cStr, strnlen(result.cStr, MAX_PATH));
        return true;
    default:
        return false;
    }
}

int GetItemIconIndex(LPCITEMIDLIST absoluteIds, UINT flags) {
    SHFILEINFO info{};
    if (!SHGetFileInfo(absoluteIds, 0, &info, sizeof info, flags | SHGFI_PIDL))
        return SystemImageList::indexOf(SystemImageList::Kind::File);
    return info.iIcon;
}

void FolderItemDataDelete::operator()(TFolderItemData* data) const {
    if (!data)
        return;
    // The folder reference first, then the two lists, then the record's own block.
    data->ParentFolder.reset();
    data->RelativeId.reset();
    data->AbsoluteIds.reset();
    data->~TFolderItemData();
    FreeBlock(data);
}

FolderItemDataPtr NewFolderItemData() {
    void* block = AllocZeroed(sizeof(TFolderItemData));
    if (!block)
        return nullptr;
    return FolderItemDataPtr(::new (block) TFolderItemData());
}

} // namespace shlview
