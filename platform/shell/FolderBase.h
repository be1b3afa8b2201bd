// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What every folder object of the namespace answers alike, whether its items are on the disk or
// inside a disc image: binding, ordering, attributes and names are worked out from the
// descriptions of the items (ItemDesc.h), which know every kind. A folder class adds only what
// its own kind of folder does differently: its listing, the paths it parses, what a rename does,
// and which kinds of item it holds.

#include <optional>
#include <string>
#include <utility>

#include "shell/ComPtr.h"
#include "shell/ItemDesc.h"
#include "shell/ShellFolder.h"

namespace shell {

class FolderBase : public IShellFolder {
public:
    explicit FolderBase(ItemDesc self) : self_(std::move(self)) {}

    HRESULT ParseDisplayName(HWND, IBindCtx*, LPCWSTR displayName, ULONG* eaten, LPITEMIDLIST* ids,
                             ULONG* attributes) override;
    HRESULT BindToObject(LPCITEMIDLIST ids, IBindCtx*, REFIID iid, void** object) override;
    HRESULT CompareIDs(LPARAM column, LPCITEMIDLIST first, LPCITEMIDLIST second) override;
    HRESULT GetAttributesOf(UINT count, LPCITEMIDLIST* ids, ULONG* attributes) override;
    HRESULT GetDisplayNameOf(LPCITEMIDLIST id, DWORD flags, STRRET* name) override;
    HRESULT SetNameOf(HWND, LPCITEMIDLIST id, LPCWSTR name, DWORD flags,
                      LPITEMIDLIST* newId) override;

protected:
    ~FolderBase() = default; // only Release destroys

    // The folder itself as it is now: the Desktop follows the environment, every other folder
    // keeps the description it was made with.
    ItemDesc current() const { return self_.kind == ItemKind::Desktop ? DesktopDesc() : self_; }
    // The description the folder was made with, for what does not change (its kind, an image's
    // file and the path inside it).
    const ItemDesc& self() const { return self_; }
    // The child that the first id of a list names; none for a malformed id or a foreign kind.
    std::optional<ItemDesc> firstChild(LPCITEMIDLIST ids) const;
    // Whether firstChild of this one-item id gives an entry that shows the name its id holds,
    // at this folder's path joined with that name.
    bool ShowsNameOfId(const ItemView& child) const;

    // The ids of a path typed relative to this folder (or absolute, where the folder takes
    // that), one per component.
    virtual HRESULT parsePath(const std::string& text, IdListBuilder& builder) const = 0;
    // Whether an item of this kind can be a child of this folder (without looking at the disk).
    virtual bool holds(const ItemView& view) const = 0;
    // Renames the child item, named by the one-item id, to the name typed; unchanged says that
    // the name typed is the item's name as it is, in its bytes or as shown. newId, when given,
    // receives the child's id afterwards.
    virtual HRESULT renameChild(LPCITEMIDLIST id, const ItemDesc& item, const std::string& typed,
                                bool unchanged, LPITEMIDLIST* newId) = 0;

private:
    HRESULT bindFirst(LPCITEMIDLIST ids, ComPtr<IShellFolder>& folder) const;

    const ItemDesc self_;
};

} // namespace shell
