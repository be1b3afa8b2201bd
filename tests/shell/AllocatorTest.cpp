// SPDX-License-Identifier: GPL-3.0-or-later
// The task allocator: one process-wide pool that counts what is still out.

#include <gtest/gtest.h>

#include <cstring>

#include "shell/ComPtr.h"
#include "shell/ShellApi.h"

namespace {

using namespace shell;

// Drives the task allocator through its COM interface and compares the pool's live-block count
// before and after. SHGetMalloc hands out references to one process-wide pool, so a block taken
// through one reference can be given back through another. Because other code may hold blocks, the
// tests that count read a starting value first and expect only differences from it. The rest
// covers interface queries, a null output pointer and the death of the process when it frees
// memory the pool never gave out.
TEST(Allocator, EveryReferenceIsTheOnePoolAndCountsLiveBlocks) {
    ComPtr<IMalloc> first, second;
    ASSERT_EQ(SHGetMalloc(first.put()), S_OK);
    ASSERT_EQ(SHGetMalloc(second.put()), S_OK);
    EXPECT_EQ(first.get(), second.get());

    const std::size_t start = ShellMallocLiveBlocks();
    void* a = first->Alloc(10);
    void* b = second->Alloc(0); // an empty block is still a block to give back
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(ShellMallocLiveBlocks(), start + 2);
    EXPECT_EQ(first->GetSize(a), 10u);
    second->Free(a); // freed through the other reference: the same pool
    first->Free(b);
    first->Free(nullptr);
    EXPECT_EQ(ShellMallocLiveBlocks(), start);
}

TEST(Allocator, ReallocKeepsTheContentAndTheCount) {
    ComPtr<IMalloc> allocator;
    ASSERT_EQ(SHGetMalloc(allocator.put()), S_OK);
    const std::size_t start = ShellMallocLiveBlocks();
    auto* block = static_cast<char*>(allocator->Alloc(4));
    std::memcpy(block, "abc", 4);
    // The result replaces the old pointer at once, because growing from 4 to 4096 bytes may move
    // the block and leave the old address invalid.
    block = static_cast<char*>(allocator->Realloc(block, 4096));
    ASSERT_NE(block, nullptr);
    EXPECT_STREQ(block, "abc");
    EXPECT_EQ(allocator->GetSize(block), 4096u);
    EXPECT_EQ(ShellMallocLiveBlocks(), start + 1);
    EXPECT_EQ(allocator->Realloc(block, 0), nullptr); // size 0 frees
    EXPECT_EQ(ShellMallocLiveBlocks(), start);
    void* fresh = allocator->Realloc(nullptr, 8); // null allocates
    EXPECT_EQ(ShellMallocLiveBlocks(), start + 1);
    allocator->Free(fresh);
    EXPECT_EQ(ShellMallocLiveBlocks(), start);
}

TEST(Allocator, AnImpossibleRequestGivesNoneAndCountsNothing) {
    ComPtr<IMalloc> allocator;
    ASSERT_EQ(SHGetMalloc(allocator.put()), S_OK);
    const std::size_t start = ShellMallocLiveBlocks();
    EXPECT_EQ(allocator->Alloc(std::size_t(-1) / 2), nullptr);
    EXPECT_EQ(ShellMallocLiveBlocks(), start);
}

TEST(Allocator, QueryInterfaceAnswersOnlyItsOwnInterfaces) {
    ComPtr<IMalloc> allocator;
    ASSERT_EQ(SHGetMalloc(allocator.put()), S_OK);
    void* object = nullptr;
    ASSERT_EQ(allocator->QueryInterface(IID::IMalloc, &object), S_OK);
    EXPECT_EQ(object, allocator.get());
    // A successful QueryInterface adds a reference of its own, which ComPtr does not know about,
    // so it is released by hand.
    static_cast<IMalloc*>(object)->Release();
    EXPECT_EQ(allocator->QueryInterface(IID::IShellFolder, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(SHGetMalloc(nullptr), E_POINTER);
}

TEST(AllocatorDeathTest, FreeingAForeignBlockStopsTheProgram) {
    ComPtr<IMalloc> allocator;
    ASSERT_EQ(SHGetMalloc(allocator.put()), S_OK);
    alignas(16) static char foreign[64] = {};
    // EXPECT_DEATH runs the call in a child process and matches its error output, so this process
    // goes on. The pointer is 16-aligned and has 32 zeroed bytes of the array in front of it.
    EXPECT_DEATH(allocator->Free(foreign + 32), "did not allocate");
}

} // namespace
