// The folder of ImageFolder.h: an image's folders listed, bound, ordered and named from the open
// image they share.

#include "shell/ImageFolder.h"

#include <cerrno>
#include <string>
#include <vector>

#include "shell/DirEntries.h"
#include "shell/Encoding.h"
#include "shell/Enumerator.h"
#include "shell/ImageItems.h"
#include "shell/QtText.h"
#include "shell/RefCounted.h"
#include "shell/ShellResults.h"

namespace shell {

namespace {

using kvx::disc::DiscEntry;
using kvx::disc::DiscError;

int CompareImageItems(const ItemView& a, const ItemView& b) {
    if (a.isFolder() != b.isFolder())
        return a.isFolder() ? -1 : 1;
    return CompareFileNames(a.name, b.name);
}

class ImageFolder final : public RefCounted<ImageFolder, IShellFolder, IID::IShellFolder> {
public:
    ImageFolder(ItemDesc self, std::shared_ptr<SharedImage> image)
        : self_(std::move(self)), image_(std::move(image)) {}
    virtual ~ImageFolder() = default;

    HRESULT ParseDisplayName(HWND, IBindCtx*, LPCWSTR displayName, ULONG* eaten, LPITEMIDLIST* ids,
                             ULONG* attributes) override;
    HRESULT EnumObjects(HWND, DWORD flags, IEnumIDList** enumerator) override;
    HRESULT BindToObject(LPCITEMIDLIST ids, IBindCtx*, REFIID iid, void** object) override;
    HRESULT CompareIDs(LPARAM column, LPCITEMIDLIST first, LPCITEMIDLIST second) override;
    HRESULT GetAttributesOf(UINT count, LPCITEMIDLIST* ids, ULONG* attributes) override;
    HRESULT GetDisplayNameOf(LPCITEMIDLIST id, DWORD flags, STRRET* name) override;
    HRESULT SetNameOf(HWND, LPCITEMIDLIST id, LPCWSTR name, DWORD flags,
                      LPITEMIDLIST* newId) override;

private:
    std::optional<ItemDesc> firstChild(LPCITEMIDLIST ids) const {
        const std::optional<ItemView> view = ReadItem(ids);
        return view ? DescribeImageChild(self_, *view) : std::nullopt;
    }
    HRESULT bindFirst(LPCITEMIDLIST ids, ComPtr<IShellFolder>& folder) const {
        const std::optional<ItemDesc> item = firstChild(ids);
        if (!item)
            return E_INVALIDARG;
        return MakeImageFolder(*item, folder);
    }

    const ItemDesc self_;
    const std::shared_ptr<SharedImage> image_;
};

HRESULT ImageFolder::ParseDisplayName(HWND, IBindCtx*, LPCWSTR displayName, ULONG* eaten,
                                      LPITEMIDLIST* ids, ULONG* attributes) {
    if (!ids)
        return E_POINTER;
    *ids = nullptr;
    if (!displayName)
        return E_INVALIDARG;
    const std::u16string wide = WideFromTerminated(displayName);
    const std::string text = WideToAnsi(wide);
    if (text.empty() || text.front() == '/')
        return E_INVALIDARG;
    IdListBuilder builder;
    if (const HRESULT hr = AddImageComponents(self_, text, builder); FAILED(hr))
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

HRESULT ImageFolder::EnumObjects(HWND, DWORD flags, IEnumIDList** enumerator) {
    if (!enumerator)
        return E_POINTER;
    *enumerator = nullptr;
    std::vector<std::string> items;
    {
        const std::lock_guard guard(image_->lock);
        try {
            for (const DiscEntry& entry : image_->image->list(self_.inside)) {
                if (!(flags & (entry.isFolder ? SHCONTF_FOLDERS : SHCONTF_NONFOLDERS)))
                    continue;
                if (IsHidden(entry.name) && !(flags & SHCONTF_INCLUDEHIDDEN))
                    continue;
                // A name no id can carry (a "/" in a Rock Ridge name) cannot be shown either.
                if (std::string id = EncodedImageEntry(entry); !id.empty())
                    items.push_back(std::move(id));
            }
        } catch (const DiscError& error) {
            return HresultOfDiscError(error);
        } catch (const std::exception&) {
            return E_FAIL; // out of memory, say: no exception leaves the namespace
        }
    }
    *enumerator = NewEnumerator(std::move(items), UniqueDir(), flags);
    return S_OK;
}

HRESULT ImageFolder::BindToObject(LPCITEMIDLIST ids, IBindCtx* bindContext, REFIID iid,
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

HRESULT ImageFolder::CompareIDs(LPARAM column, LPCITEMIDLIST first, LPCITEMIDLIST second) {
    if (!first || !second || (column & 0xFFFF) != 0)
        return E_INVALIDARG;
    const bool firstEmpty = IsEmptyList(first), secondEmpty = IsEmptyList(second);
    if (firstEmpty || secondEmpty)
        return MakeCompareResult(firstEmpty && secondEmpty ? 0 : firstEmpty ? -1 : 1);
    const std::optional<ItemView> a = ReadItem(first), b = ReadItem(second);
    if (!a || !b || a->kind != ItemKind::ImageEntry || b->kind != ItemKind::ImageEntry)
        return E_INVALIDARG;
    if (const int order = CompareImageItems(*a, *b); order != 0)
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

HRESULT ImageFolder::GetAttributesOf(UINT count, LPCITEMIDLIST* ids, ULONG* attributes) {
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
            these = ImageAttributesOf(self_, mask, hr);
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
            these = ImageAttributesOf(*item, mask, hr);
        }
        if (FAILED(hr)) {
            *attributes = 0;
            return hr;
        }
        result &= these;
    }
    *attributes = result;
    return S_OK;
}

HRESULT ImageFolder::GetDisplayNameOf(LPCITEMIDLIST id, DWORD flags, STRRET* name) {
    if (!id || !name)
        return E_INVALIDARG;
    if (IsEmptyList(id)) {
        return (flags & SHGDN_FORPARSING) ? MakeNarrowStrRet(self_.path, name)
                                          : MakeWideStrRet(DisplayFromRawName(self_.name), name);
    }
    const std::optional<ItemDesc> item = firstChild(id);
    if (!item)
        return E_INVALIDARG;
    if (!HasOneItem(id)) {
        // The answer must not point into an id further down the list: hand it over as a text.
        ComPtr<IShellFolder> folder;
        if (const HRESULT hr = MakeImageFolder(*item, folder); FAILED(hr))
            return hr;
        LPCITEMIDLIST rest = SkipFirst(id);
        STRRET inner{};
        if (const HRESULT hr = folder->GetDisplayNameOf(rest, flags, &inner); hr != S_OK)
            return FAILED(hr) ? hr : E_FAIL;
        std::string text;
        if (!StrRetToString(inner, rest, text))
            return E_FAIL;
        return (flags & SHGDN_FORPARSING) ? MakeNarrowStrRet(text, name)
                                          : MakeWideStrRet(text, name);
    }
    if (flags & SHGDN_FORPARSING)
        return MakeNarrowStrRet((flags & SHGDN_INFOLDER) ? item->name : item->path, name);
    if (IsValidUtf8(item->name)) {
        name->uType = STRRET_OFFSET;
        name->uOffset = ItemNameOffset;
        return S_OK;
    }
    return MakeWideStrRet(DisplayFromRawName(item->name), name);
}

HRESULT ImageFolder::SetNameOf(HWND, LPCITEMIDLIST id, LPCWSTR name, DWORD, LPITEMIDLIST* newId) {
    if (newId)
        *newId = nullptr;
    if (!id || !name || !HasOneItem(id))
        return E_INVALIDARG;
    const std::optional<ItemDesc> item = firstChild(id);
    if (!item)
        return E_INVALIDARG;
    // The name confirmed as it is shown renames nothing; any other name would have to be
    // written into the image, which is read-only.
    const std::string typed = WideToAnsi(name);
    if (typed != item->name && typed != DisplayFromRawName(item->name))
        return E_ACCESSDENIED;
    if (newId) {
        IdListBuilder builder;
        builder.addRaw(&id->mkid);
        *newId = builder.take();
        if (!*newId)
            return E_OUTOFMEMORY;
    }
    return S_OK;
}

} // namespace

HRESULT MakeImageFolder(const ItemDesc& item, ComPtr<IShellFolder>& folder) {
    folder.reset();
    if (item.kind != ItemKind::Image &&
        !(item.kind == ItemKind::ImageEntry && (item.flags & EntryFolder)))
        return E_INVALIDARG;
    HRESULT hr = S_OK;
    std::shared_ptr<SharedImage> image = OpenSharedImage(item.image, hr);
    if (!image)
        return hr;
    if (item.kind == ItemKind::ImageEntry) {
        // The folder must still be one of the image (which may have been replaced since).
        const std::lock_guard guard(image->lock);
        try {
            const std::optional<DiscEntry> entry = image->image->lookup(item.inside);
            if (!entry)
                return HresultFromErrno(ENOENT);
            if (!entry->isFolder)
                return E_INVALIDARG;
        } catch (const DiscError& error) {
            return HresultOfDiscError(error);
        } catch (const std::exception&) {
            return E_FAIL; // out of memory, say: no exception leaves the namespace
        }
    }
    folder.attach(NewObject<ImageFolder>(item, std::move(image)));
    return S_OK;
}

} // namespace shell
