// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <memory>
#include <type_traits>

#include "shell/ShellFolder.h"

namespace shell {

// The reference counting of a shell object made on the heap that implements one interface
// (Interface, known by Iid). It is born holding one reference, its creator's, and deletes itself
// when the last one is released. Derived is the final class, whose destructor runs then. Base,
// the Interface itself unless told, is the class it is built on: one between the interface and
// the counting that answers the calls several kinds of object answer alike (FolderBase). What
// QueryInterface hands out is the Interface either way.
template <class Derived, class Interface, IID Iid, class Base = Interface>
class RefCounted : public Base {
    static_assert(std::is_base_of_v<Interface, Base>);

public:
    using Base::Base;

    ULONG AddRef() override { return ++references_; }
    ULONG Release() override {
        const ULONG left = --references_;
        if (left == 0)
            std::unique_ptr<Derived> self(static_cast<Derived*>(this));
        return left;
    }
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        if (iid == IID::IUnknown || iid == Iid) {
            AddRef();
            *object = static_cast<Interface*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

private:
    std::atomic<ULONG> references_{1};
};

// A new self-owning object: from here on its reference count owns it, and its Release destroys it.
template <class T, class... Args> T* NewObject(Args&&... args) {
    return std::make_unique<T>(std::forward<Args>(args)...).release();
}

} // namespace shell
