// SPDX-License-Identifier: GPL-3.0-or-later
// The enumerator of Enumerator.h: fixed ids first, then one id per listed entry.

#include "shell/Enumerator.h"

#include <cerrno>

#include "shell/ImageItems.h"
#include "shell/ItemIds.h"
#include "shell/RefCounted.h"
#include "shell/ShellResults.h"

namespace shell {

namespace {

// Next and Skip both draw from nextId, so they share one cursor: position_ through the fixed ids,
// then the directory stream's own place.
class EnumIds final : public RefCounted<EnumIds, IEnumIDList, IID::IEnumIDList> {
public:
    EnumIds(std::vector<std::string> fixed, UniqueDir dir, DWORD flags)
        : fixed_(std::move(fixed)), dir_(std::move(dir)), flags_(flags) {}
    virtual ~EnumIds() = default;

    HRESULT Next(ULONG count, LPITEMIDLIST* ids, ULONG* fetched) override {
        if (fetched)
            *fetched = 0;
        // Only a single-item request may omit fetched, since S_OK or S_FALSE then says whether the
        // one slot was filled.
        if (!ids || (count > 1 && !fetched))
            return E_INVALIDARG;
        ULONG done = 0;
        while (done < count) {
            LPITEMIDLIST id = nullptr;
            const HRESULT hr = nextId(id);
            if (hr == S_FALSE)
                break;
            if (FAILED(hr)) {
                if (done > 0)
                    break; // hand out what came; the error shows on the next call
                return hr;
            }
            ids[done++] = id;
        }
        if (fetched)
            *fetched = done;
        // Asking for 5 with 3 left fills three slots, sets fetched to 3 and returns S_FALSE; a
        // count of 0 returns S_OK and reads nothing.
        return done == count ? S_OK : S_FALSE;
    }

    HRESULT Skip(ULONG count) override {
        for (ULONG i = 0; i < count; ++i) {
            LPITEMIDLIST id = nullptr;
            const HRESULT hr = nextId(id);
            if (hr != S_OK)
                return hr;
            // No caller receives a skipped id, so its block is released here.
            TaskMalloc().Free(id);
        }
        return S_OK;
    }

    HRESULT Reset() override {
        position_ = 0;
        // Rewinding also makes the stream reflect the directory as it is now, so a second pass can
        // differ from the first.
        if (dir_)
            ::rewinddir(dir_.get());
        return S_OK;
    }

private:
    // The next id as a new task-allocator block; S_FALSE at the end.
    HRESULT nextId(LPITEMIDLIST& id) {
        IdListBuilder builder;
        if (position_ < fixed_.size()) {
            builder.addRaw(reinterpret_cast<const SHITEMID*>(fixed_[position_++].data()));
            id = builder.take();
            return id ? S_OK : E_OUTOFMEMORY;
        }
        // Computer passes no listing, so its sequence ends with the volumes.
        if (!dir_)
            return S_FALSE;
        for (;;) {
            // readdir returns null both at the end and on failure, and only a failure sets errno.
            // It is cleared on every pass because the calls made for the previous entry may have
            // changed it.
            errno = 0;
            const dirent* entry = ::readdir(dir_.get());
            if (!entry)
                return errno == 0 ? S_FALSE : HresultFromErrno(errno);
            if (IsDots(entry->d_name))
                continue;
            const std::string_view name(entry->d_name);
            if (IsHidden(name) && !(flags_ & SHCONTF_INCLUDEHIDDEN))
                continue;
            bool isLink = false;
            const bool isFolder = EntryIsFolder(dir_.get(), entry, isLink);
            // A disc image is a folder too: named as one, and its first bytes say it is one.
            const bool isImage = !isFolder && IsImageFileAt(::dirfd(dir_.get()), entry->d_name);
            // An image passes as a folder here, so a request for SHCONTF_NONFOLDERS alone leaves
            // it out.
            if (!(flags_ & (isFolder || isImage ? SHCONTF_FOLDERS : SHCONTF_NONFOLDERS)))
                continue;
            const uint8_t flags = (isFolder ? EntryFolder : 0) | (isLink ? EntryLink : 0);
            const bool added = isImage ? builder.add(ItemKind::Image, 0, name)
                                       : builder.add(ItemKind::Entry, flags, name);
            // An entry whose id cannot be built is left out, and the listing goes on.
            if (!added)
                continue;
            id = builder.take();
            return id ? S_OK : E_OUTOFMEMORY;
        }
    }

    std::vector<std::string> fixed_;
    std::size_t position_ = 0;
    UniqueDir dir_;
    // Filters directory entries only; fixed ids come out regardless, so the folder must choose
    // them by the flags beforehand.
    DWORD flags_;
};

} // namespace

IEnumIDList* NewEnumerator(std::vector<std::string> fixed, UniqueDir dir, DWORD flags) {
    return NewObject<EnumIds>(std::move(fixed), std::move(dir), flags);
}

} // namespace shell
