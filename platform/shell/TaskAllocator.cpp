// SPDX-License-Identifier: GPL-3.0-or-later
// The task allocator: one process-wide pool that counts its live blocks.

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "shell/ShellApi.h"

namespace shell {

namespace {

class TaskAllocator final : public IMalloc {
public:
    ULONG AddRef() override { return ++references_; }
    // The allocator is process-wide and outlives every reference: the count is kept for the
    // usual rules, but reaching zero destroys nothing.
    ULONG Release() override { return --references_; }
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        if (iid == IID::IUnknown || iid == IID::IMalloc) {
            AddRef();
            *object = static_cast<IMalloc*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    void* Alloc(std::size_t size) override {
        if (size > MaxBlock)
            return nullptr;
        void* raw = std::malloc(sizeof(Header) + size);
        if (!raw)
            return nullptr;
        ::new (raw) Header{Magic, size};
        ++live_;
        return static_cast<char*>(raw) + sizeof(Header);
    }

    void* Realloc(void* block, std::size_t size) override {
        if (!block)
            return Alloc(size);
        if (size == 0) {
            Free(block);
            return nullptr;
        }
        if (size > MaxBlock)
            return nullptr;
        Header* header = HeaderOf(block);
        void* raw = std::realloc(header, sizeof(Header) + size);
        if (!raw)
            return nullptr; // the old block stays valid, as realloc leaves it
        static_cast<Header*>(raw)->size = size;
        return static_cast<char*>(raw) + sizeof(Header);
    }

    void Free(void* block) override {
        if (!block)
            return;
        Header* header = HeaderOf(block);
        header->magic = 0;
        std::free(header);
        --live_;
    }

    std::size_t GetSize(void* block) override {
        return block ? HeaderOf(block)->size : static_cast<std::size_t>(-1);
    }

    std::size_t liveBlocks() const { return live_.load(); }

private:
    // Keeps every block aligned for any type the layer places in it.
    struct alignas(std::max_align_t) Header {
        std::uint64_t magic;
        std::size_t size;
    };
    static constexpr std::uint64_t Magic = 0x6b76787461736b31ull;
    static constexpr std::size_t MaxBlock = std::size_t(1) << 30;

    // A block that this allocator did not hand out (or one already freed) would corrupt the heap
    // if it were given to free(): stop at once instead.
    static Header* HeaderOf(void* block) {
        Header* header = reinterpret_cast<Header*>(static_cast<char*>(block) - sizeof(Header));
        if (header->magic != Magic) {
            std::fputs("shell task allocator: a block it did not allocate\n", stderr);
            std::abort();
        }
        return header;
    }

    std::atomic<ULONG> references_{0};
    std::atomic<std::size_t> live_{0};
};

TaskAllocator& TheAllocator() {
    // A function-local static: built on first use, which is before any static of a layer above
    // that holds a reference, and therefore destroyed after all of them.
    static TaskAllocator allocator;
    return allocator;
}

} // namespace

HRESULT SHGetMalloc(IMalloc** allocator) {
    if (!allocator)
        return E_POINTER;
    TaskAllocator& task = TheAllocator();
    task.AddRef();
    *allocator = &task;
    return S_OK;
}

std::size_t ShellMallocLiveBlocks() {
    return TheAllocator().liveBlocks();
}

IMalloc& TaskMalloc() {
    return TheAllocator();
}

} // namespace shell
