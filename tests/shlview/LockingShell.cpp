// SPDX-License-Identifier: GPL-3.0-or-later
#include "LockingShell.h"

#include <atomic>
#include <utility>

#include "shlview/ShlView.h"

namespace locking {

using namespace shell;

namespace {

// Stands between the unit's code and a real shell folder, refusing the listing of chosen paths,
// taking a bit from chosen items' attributes and passing the rest through. The choices live in one
// State that a wrapper hands to the folders it binds, so a path locked later takes effect on
// folders bound earlier. DesktopGuard starts the chain: it wraps shlview::DesktopFolder, puts the
// wrapper in its place and puts the old pointer back when it ends.
class LockingFolder final : public IShellFolder {
public:
    LockingFolder(IShellFolder* inner, State state) : inner_(inner), state_(std::move(state)) {}

    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        // The count is kept in a local because the member is gone once the unique_ptr has deleted
        // the object.
        const ULONG left = --references_;
        if (left == 0)
            std::unique_ptr<LockingFolder> self(this);
        return left;
    }
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        *object = nullptr;
        if (iid != IID::IUnknown && iid != IID::IShellFolder)
            return E_NOINTERFACE;
        AddRef();
        *object = static_cast<IShellFolder*>(this);
        return S_OK;
    }

    HRESULT ParseDisplayName(HWND owner, IBindCtx* context, LPCWSTR name, ULONG* eaten,
                             LPITEMIDLIST* ids, ULONG* attributes) override {
        return inner_->ParseDisplayName(owner, context, name, eaten, ids, attributes);
    }
    HRESULT EnumObjects(HWND owner, DWORD flags, IEnumIDList** enumerator) override {
        // Looked up afresh at each listing, so a folder object bound before Lock or Unlock follows
        // the change.
        if (state_->locked.count(OwnPath())) {
            if (enumerator)
                *enumerator = nullptr;
            return E_ACCESSDENIED;
        }
        return inner_->EnumObjects(owner, flags, enumerator);
    }
    HRESULT BindToObject(LPCITEMIDLIST ids, IBindCtx* context, REFIID iid, void** object) override {
        // Bound into a local first, so that the unwrapped folder is not handed to the caller. The
        // cast below holds only if iid asks for an IShellFolder.
        void* bound = nullptr;
        const HRESULT hr = inner_->BindToObject(ids, context, iid, &bound);
        if (object)
            *object = nullptr;
        ComPtr<IShellFolder> folder;
        folder.attach(static_cast<IShellFolder*>(bound));
        // The inner folder's own error code is passed on; a success without a folder, or a caller
        // without a place for it, becomes E_FAIL.
        if (FAILED(hr) || !folder || !object)
            return FAILED(hr) ? hr : E_FAIL;
        *object = Wrap(folder.get(), state_);
        return S_OK;
    }
    HRESULT CompareIDs(LPARAM column, LPCITEMIDLIST first, LPCITEMIDLIST second) override {
        return inner_->CompareIDs(column, first, second);
    }
    HRESULT GetAttributesOf(UINT count, LPCITEMIDLIST* ids, ULONG* attributes) override {
        const HRESULT hr = inner_->GetAttributesOf(count, ids, attributes);
        // The answer holds what all the items have: one hidden item takes the bit from it.
        if (SUCCEEDED(hr) && attributes && ids && !state_->hidden.empty())
            for (UINT i = 0; i < count; ++i)
                if (state_->hidden.count(PathOf(ids[i])))
                    *attributes &= ~SFGAO_HASPROPSHEET;
        return hr;
    }
    HRESULT GetDisplayNameOf(LPCITEMIDLIST id, DWORD flags, STRRET* name) override {
        return inner_->GetDisplayNameOf(id, flags, name);
    }
    HRESULT SetNameOf(HWND owner, LPCITEMIDLIST id, LPCWSTR name, DWORD flags,
                      LPITEMIDLIST* newId) override {
        ++state_->renamesAsked;
        return inner_->SetNameOf(owner, id, name, flags, newId);
    }

private:
    ~LockingFolder() = default;
    // The destructor is private, so a stray delete does not compile; the unique_ptr in Release and
    // in Wrap needs this friend to be able to delete.
    friend struct std::default_delete<LockingFolder>;

    std::string OwnPath() const {
        const ITEMIDLIST self{}; // the empty list: the folder itself
        return PathOf(&self);
    }
    // Whole strings are compared with the sets, so a path given to Lock or HidePropertySheet must
    // be spelled exactly as the inner folder's parsing name.
    std::string PathOf(LPCITEMIDLIST id) const {
        std::string path;
        shlview::GetItemDisplayName(inner_.get(), id, SHGDN_FORPARSING, path);
        return path;
    }

    std::atomic<ULONG> references_{1};
    ComPtr<IShellFolder> inner_;
    State state_;
};

} // namespace

IShellFolder* Wrap(IShellFolder* inner, State state) {
    return std::make_unique<LockingFolder>(inner, std::move(state)).release();
}

DesktopGuard::DesktopGuard() {
    wrapped_.attach(Wrap(shlview::DesktopFolder, state_));
    // The wrapper was built around the old desktop in the line before; exchanging first would
    // leave nothing to wrap.
    saved_ = std::exchange(shlview::DesktopFolder, wrapped_.get());
}

DesktopGuard::~DesktopGuard() {
    // Runs before the member wrapped_ lets go of its reference, so the global does not point at a
    // wrapper already released. Nested guards must end in reverse order.
    shlview::DesktopFolder = saved_;
}

} // namespace locking
