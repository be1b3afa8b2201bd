// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <utility>

namespace shell {

// An owning reference to a reference-counted shell object (IMalloc, IShellFolder, IEnumIDList).
// - ComPtr(p) and copying take a new reference (AddRef); destruction and reset() Release.
// - attach(p) takes over a reference the caller already holds, without AddRef.
// - detach() hands the reference to the caller, without Release.
// - put() releases what is held and gives the address to fill, for an out parameter that hands
//   over a reference (BindToObject, EnumObjects, SHGetMalloc).
template <class T> class ComPtr {
public:
    ComPtr() = default;
    explicit ComPtr(T* p) : p_(p) {
        if (p_)
            p_->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
    ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
    ~ComPtr() { reset(); }

    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(p_, other.p_);
        return *this;
    }

    void reset() {
        if (T* p = std::exchange(p_, nullptr))
            p->Release();
    }
    void attach(T* p) {
        reset();
        p_ = p;
    }
    [[nodiscard]] T* detach() { return std::exchange(p_, nullptr); }
    T** put() {
        reset();
        return &p_;
    }

    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

} // namespace shell
