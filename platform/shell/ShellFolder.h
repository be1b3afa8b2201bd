// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The shell's object interfaces. Reference counting follows the usual rules: an interface pointer
// handed out through an out parameter carries one reference that the receiver releases.

#include <cstddef>

#include "shell/ShellTypes.h"

namespace shell {

class IUnknown {
public:
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;

protected:
    ~IUnknown() = default; // only Release destroys
};

// The task allocator: every item id list and every STRRET_WSTR text is one of its blocks.
class IMalloc : public IUnknown {
public:
    virtual void* Alloc(std::size_t size) = 0;
    virtual void* Realloc(void* block, std::size_t size) = 0;
    virtual void Free(void* block) = 0; // null is allowed
    virtual std::size_t GetSize(void* block) = 0;

protected:
    ~IMalloc() = default;
};

// Hands out a folder's children one id at a time; each id is a task-allocator block that the
// receiver frees. Next answers S_OK while an id comes, S_FALSE at the end, a failure code on error.
class IEnumIDList : public IUnknown {
public:
    virtual HRESULT Next(ULONG count, LPITEMIDLIST* ids, ULONG* fetched) = 0;
    virtual HRESULT Skip(ULONG count) = 0;
    virtual HRESULT Reset() = 0;

protected:
    ~IEnumIDList() = default;
};

class IShellFolder : public IUnknown {
public:
    // An absolute path (UTF-16) turned into an id list relative to this folder (for the desktop,
    // an absolute id list). eaten and attributes may be null.
    virtual HRESULT ParseDisplayName(HWND owner, IBindCtx* bindContext, LPCWSTR displayName,
                                     ULONG* eaten, LPITEMIDLIST* ids, ULONG* attributes) = 0;
    // SHCONTF flags. Fails when the folder cannot be read.
    virtual HRESULT EnumObjects(HWND owner, DWORD flags, IEnumIDList** enumerator) = 0;
    // The shell folder of a child (a relative id of one or more items); *object is null on failure.
    virtual HRESULT BindToObject(LPCITEMIDLIST ids, IBindCtx* bindContext, REFIID iid,
                                 void** object) = 0;
    // Column 0 only: the low 16 bits of the success code, read as signed, order the two ids.
    virtual HRESULT CompareIDs(LPARAM column, LPCITEMIDLIST first, LPCITEMIDLIST second) = 0;
    // On entry *attributes holds the SFGAO bits asked for; on return those that hold for all ids.
    virtual HRESULT GetAttributesOf(UINT count, LPCITEMIDLIST* ids, ULONG* attributes) = 0;
    virtual HRESULT GetDisplayNameOf(LPCITEMIDLIST id, DWORD flags, STRRET* name) = 0;
    // Renames a child in place and hands back its new relative id (a task-allocator block).
    virtual HRESULT SetNameOf(HWND owner, LPCITEMIDLIST id, LPCWSTR name, DWORD flags,
                              LPITEMIDLIST* newId) = 0;

protected:
    ~IShellFolder() = default;
};

} // namespace shell
