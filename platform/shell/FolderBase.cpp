// SPDX-License-Identifier: GPL-3.0-or-later
// The folder base of FolderBase.h: the calls every folder answers alike, each from the
// descriptions of the items, and each passing a list of more than one id on to the folder of its
// first.

#include "shell/FolderBase.h"

#include "shell/Encoding.h"
#include "shell/Folder.h"
#include "shell/ImageItems.h"
#include "shell/QtText.h"
#include "shell/ShellResults.h"
#include "shell/Volumes.h"

namespace shell {

namespace {

int KindRank(const ItemView& item) {
    switch (item.kind) {
    case ItemKind::Computer:
        return 0;
    case ItemKind::Home:
        return 1;
    case ItemKind::Volume:
        return 2 + VolumeRank(item.name, item.volumeClass());
    default:
        return 10;
    }
}

// An entry, a disc image and an entry inside one are listed under the name their id holds.
bool IsNamedEntry(ItemKind kind) {
    return kind == ItemKind::Entry || kind == ItemKind::Image || kind == ItemKind::ImageEntry;
}

// Two children of one folder: Computer, Home and the volumes in their order, then the folders,
// then the files, each by name. A disc image is a folder: it goes with the folders.
int CompareItems(const ItemView& a, const ItemView& b) {
    const int ra = KindRank(a), rb = KindRank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    if (IsNamedEntry(a.kind) && a.isFolder() != b.isFolder())
        return a.isFolder() ? -1 : 1;
    return CompareFileNames(a.name, b.name);
}

} // namespace

std::optional<ItemDesc> FolderBase::firstChild(LPCITEMIDLIST ids) const {
    const std::optional<ItemView> view = ReadItem(ids);
    if (!view)
        return std::nullopt;
    // Only the Desktop is described anew; the others are not copied for every child.
    return self_.kind == ItemKind::Desktop ? DescribeChild(DesktopDesc(), *view)
                                           : DescribeChild(self_, *view);
}

HRESULT FolderBase::bindFirst(LPCITEMIDLIST ids, ComPtr<IShellFolder>& folder) const {
    const std::optional<ItemDesc> item = firstChild(ids);
    if (!item)
        return E_INVALIDARG;
    return MakeFolder(*item, folder);
}

HRESULT FolderBase::ParseDisplayName(HWND, IBindCtx*, LPCWSTR displayName, ULONG* eaten,
                                     LPITEMIDLIST* ids, ULONG* attributes) {
    if (!ids)
        return E_POINTER;
    *ids = nullptr;
    if (!displayName)
        return E_INVALIDARG;
    const std::u16string wide = WideFromTerminated(displayName);
    IdListBuilder builder;
    if (const HRESULT hr = parsePath(WideToAnsi(wide), builder); FAILED(hr))
        return hr;
    LPITEMIDLIST list = builder.take();
    if (!list)
        return E_OUTOFMEMORY;
    if (attributes && *attributes) {
        LPCITEMIDLIST one = list;
        if (FAILED(GetAttributesOf(1, &one, attributes)))
            *attributes = 0;
    }
    if (eaten)
        *eaten = static_cast<ULONG>(wide.size());
    *ids = list;
    return S_OK;
}

HRESULT FolderBase::BindToObject(LPCITEMIDLIST ids, IBindCtx* bindContext, REFIID iid,
                                 void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (iid != IID::IShellFolder && iid != IID::IUnknown)
        return E_NOINTERFACE;
    if (!ids || IsEmptyList(ids))
        return E_INVALIDARG;
    ComPtr<IShellFolder> folder;
    if (const HRESULT hr = bindFirst(ids, folder); FAILED(hr))
        return hr;
    LPCITEMIDLIST rest = SkipFirst(ids);
    if (!IsEmptyList(rest))
        return folder->BindToObject(rest, bindContext, iid, object);
    *object = static_cast<IShellFolder*>(folder.detach());
    return S_OK;
}

HRESULT FolderBase::CompareIDs(LPARAM column, LPCITEMIDLIST first, LPCITEMIDLIST second) {
    if (!first || !second || (column & 0xFFFF) != 0)
        return E_INVALIDARG;
    const bool firstEmpty = IsEmptyList(first), secondEmpty = IsEmptyList(second);
    if (firstEmpty || secondEmpty)
        return MakeCompareResult(firstEmpty && secondEmpty ? 0 : firstEmpty ? -1 : 1);
    const std::optional<ItemView> a = ReadItem(first), b = ReadItem(second);
    if (!a || !b || !holds(*a) || !holds(*b))
        return E_INVALIDARG;
    if (const int order = CompareItems(*a, *b); order != 0)
        return MakeCompareResult(order);
    LPCITEMIDLIST restA = SkipFirst(first), restB = SkipFirst(second);
    if (IsEmptyList(restA) || IsEmptyList(restB))
        return MakeCompareResult(IsEmptyList(restA) && IsEmptyList(restB) ? 0
                                 : IsEmptyList(restA)                     ? -1
                                                                          : 1);
    ComPtr<IShellFolder> folder;
    if (const HRESULT hr = bindFirst(first, folder); FAILED(hr))
        return hr;
    return folder->CompareIDs(column, restA, restB);
}

HRESULT FolderBase::GetAttributesOf(UINT count, LPCITEMIDLIST* ids, ULONG* attributes) {
    if (!attributes)
        return E_POINTER;
    if (count == 0 || !ids) {
        *attributes = 0;
        return E_INVALIDARG;
    }
    const ULONG mask = *attributes;
    ULONG result = mask;
    for (UINT i = 0; i < count; ++i) {
        LPCITEMIDLIST id = ids[i];
        HRESULT hr = S_OK;
        ULONG these = 0;
        if (!id) {
            hr = E_INVALIDARG;
        } else if (IsEmptyList(id)) {
            these = AttributesOf(current(), mask, hr);
        } else if (!HasOneItem(id)) {
            ComPtr<IShellFolder> folder;
            LPCITEMIDLIST rest = SkipFirst(id);
            these = mask;
            hr = bindFirst(id, folder);
            if (SUCCEEDED(hr))
                hr = folder->GetAttributesOf(1, &rest, &these);
        } else if (const std::optional<ItemDesc> item = firstChild(id); !item) {
            hr = E_INVALIDARG;
        } else {
            these = AttributesOf(*item, mask, hr);
        }
        if (FAILED(hr)) {
            // Nothing holds for an item that cannot be looked at.
            *attributes = 0;
            return hr;
        }
        result &= these;
    }
    *attributes = result;
    return S_OK;
}

HRESULT FolderBase::GetDisplayNameOf(LPCITEMIDLIST id, DWORD flags, STRRET* name) {
    if (!id || !name)
        return E_INVALIDARG;
    if (IsEmptyList(id)) {
        const ItemDesc self = current();
        return (flags & SHGDN_FORPARSING) ? MakeNarrowStrRet(ParsingNameOf(self), name)
                                          : MakeWideStrRet(DisplayNameOf(self), name);
    }
    if (HasOneItem(id))
        if (const std::optional<ItemView> view = ReadItem(id); view && ShowsNameOfId(*view)) {
            // Every item of a listing asks, for both names: what firstChild would describe is
            // known from the id and this folder's path, with no need to work the whole item out.
            if (flags & SHGDN_FORPARSING) {
                if (flags & SHGDN_INFOLDER)
                    return MakeNarrowStrRet(view->name, name);
                return MakeNarrowStrRet(
                    JoinPath(self_.kind == ItemKind::Desktop ? DesktopPath() : self_.path,
                             view->name),
                    name);
            }
            if (ShowsAsItself(view->name)) {
                // The name it shows is the one its id holds.
                name->uType = STRRET_OFFSET;
                name->uOffset = ItemNameOffset;
                return S_OK;
            }
        }
    const std::optional<ItemDesc> item = firstChild(id);
    if (!item)
        return E_INVALIDARG;
    if (!HasOneItem(id)) {
        // The answer must not point into an id further down the list: hand it over as a text.
        ComPtr<IShellFolder> folder;
        if (const HRESULT hr = MakeFolder(*item, folder); FAILED(hr))
            return hr;
        std::string text;
        if (const HRESULT hr = NameOfAsText(*folder.get(), SkipFirst(id), flags, text); FAILED(hr))
            return hr;
        return (flags & SHGDN_FORPARSING) ? MakeNarrowStrRet(text, name)
                                          : MakeWideStrRet(text, name);
    }
    if (flags & SHGDN_FORPARSING) {
        if ((flags & SHGDN_INFOLDER) && IsNamedEntry(item->kind))
            return MakeNarrowStrRet(item->name, name);
        return MakeNarrowStrRet(ParsingNameOf(*item), name);
    }
    if (IsNamedEntry(item->kind) && ShowsAsItself(item->name)) {
        // The name shown is the name stored in the id.
        name->uType = STRRET_OFFSET;
        name->uOffset = ItemNameOffset;
        return S_OK;
    }
    return MakeWideStrRet(DisplayNameOf(*item), name);
}

bool FolderBase::ShowsNameOfId(const ItemView& child) const {
    // An entry of a file-system folder (or of the Desktop) as firstChild describes it: its name
    // is the one in the id, its path this folder's and that name. Entries of a disc image, and
    // anything else, are described in full.
    if (child.kind != ItemKind::Entry || IsImageKind(self_.kind))
        return false;
    switch (self_.kind) {
    case ItemKind::Desktop:
    case ItemKind::Home:
    case ItemKind::Volume:
        return true;
    case ItemKind::Entry:
        return (self_.flags & EntryFolder) != 0;
    default:
        return false;
    }
}

HRESULT FolderBase::SetNameOf(HWND, LPCITEMIDLIST id, LPCWSTR name, DWORD, LPITEMIDLIST* newId) {
    if (newId)
        *newId = nullptr;
    if (!id || !name || !HasOneItem(id))
        return E_INVALIDARG;
    const std::optional<ItemDesc> item = firstChild(id);
    if (!item)
        return E_INVALIDARG;
    const std::string typed = WideToAnsi(name);
    // The editor starts from the name as shown, which for a name that is not UTF-8 is decoded
    // text, not the name's bytes: taking it back as typed would rewrite the name. Confirming the
    // shown name keeps the name exactly as it is, and so does a text whose escapes read back as
    // the name's bytes.
    const bool unchanged = typed == DisplayNameOf(*item) || RawNameFromDisplay(typed) == item->name;
    return renameChild(id, *item, typed, unchanged, newId);
}

} // namespace shell
