// SPDX-License-Identifier: GPL-3.0-or-later
// The folder of ImageFolder.h: an image's folders listed and parsed from the open image they
// share; binding, ordering and names are FolderBase's.

#include "shell/ImageFolder.h"

#include <cerrno>
#include <string>
#include <vector>

#include "shell/DirEntries.h"
#include "shell/Enumerator.h"
#include "shell/FolderBase.h"
#include "shell/ImageItems.h"
#include "shell/RefCounted.h"
#include "shell/ShellResults.h"

namespace shell {

namespace {

using kvx::disc::DiscEntry;
using kvx::disc::DiscError;

class ImageFolder final
    : public RefCounted<ImageFolder, IShellFolder, IID::IShellFolder, FolderBase> {
public:
    ImageFolder(ItemDesc self, std::shared_ptr<SharedImage> image)
        : RefCounted(std::move(self)), image_(std::move(image)) {}
    virtual ~ImageFolder() = default;

    HRESULT EnumObjects(HWND, DWORD flags, IEnumIDList** enumerator) override;

private:
    HRESULT parsePath(const std::string& text, IdListBuilder& builder) const override {
        if (text.empty() || text.front() == '/')
            return E_INVALIDARG;
        return AddImageComponents(self(), text, builder);
    }
    bool holds(const ItemView& view) const override { return view.kind == ItemKind::ImageEntry; }
    HRESULT renameChild(LPCITEMIDLIST id, const ItemDesc& item, const std::string& typed,
                        bool unchanged, LPITEMIDLIST* newId) override;

    const std::shared_ptr<SharedImage> image_;
};

HRESULT ImageFolder::EnumObjects(HWND, DWORD flags, IEnumIDList** enumerator) {
    if (!enumerator)
        return E_POINTER;
    *enumerator = nullptr;
    std::vector<std::string> items;
    {
        const std::lock_guard guard(image_->lock);
        try {
            for (const DiscEntry& entry : image_->image->list(self().inside)) {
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

HRESULT ImageFolder::renameChild(LPCITEMIDLIST id, const ItemDesc&, const std::string&,
                                 bool unchanged, LPITEMIDLIST* newId) {
    // The name confirmed as it is shown renames nothing; any other name would have to be
    // written into the image, which is read-only.
    if (!unchanged)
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
