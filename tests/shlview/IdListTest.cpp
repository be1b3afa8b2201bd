// SPDX-License-Identifier: GPL-3.0-or-later
// ShlView's id-list layer: the unit-wide references, the helpers that measure, walk, copy and
// join id lists, the display-name and icon helpers, and the tree node's record.

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <initializer_list>

#include "fixtures/DiscTree.h"
#include "fixtures/LeakCheck.h"
#include "fixtures/RootsGuard.h"
#include "fixtures/ShellCalls.h"
#include "shell/SystemImageList.h"
#include "shlview/ShlView.h"

namespace {

using namespace shell;
using namespace shlview;
using kvx::fixtures::LeakCheckedTest;

// A list of items with the given counts, each filled with its own byte value.
IdList MakeList(std::initializer_list<uint16_t> counts) {
    // The size starts at 2 for the zero count that ends the list, so no counts at all still give a
    // valid empty list of two bytes. MakeList({6, 8, 10}) takes 26 bytes.
    std::size_t size = 2;
    for (uint16_t cb : counts)
        size += cb;
    auto* bytes = static_cast<unsigned char*>(ShellMalloc->Alloc(size));
    std::size_t at = 0;
    unsigned char fill = 0xA0;
    for (uint16_t cb : counts) {
        // The count goes in low byte first, so 300 is stored as 0x2C, 0x01. It covers its own two
        // bytes as well as the body.
        bytes[at] = static_cast<unsigned char>(cb & 0xFF);
        bytes[at + 1] = static_cast<unsigned char>(cb >> 8);
        // A count must be at least 2: with less, cb - 2 would turn into a huge length for memset.
        // The fill byte grows by one per item, from 0xA0, so a comparison shows items that were
        // swapped or cut in the wrong place.
        std::memset(bytes + at + 2, fill++, cb - 2);
        at += cb;
    }
    bytes[at] = bytes[at + 1] = 0;
    // The IdList takes over the block. The raw pointer must not be freed or kept beyond it.
    return IdList(reinterpret_cast<LPITEMIDLIST>(bytes));
}

// The length is passed along because the bytes contain zeros, which would end a plain C string
// early. The two-byte terminator is part of the result, so tests that want the items alone cut it
// off.
std::string Bytes(LPCITEMIDLIST ids) {
    return std::string(reinterpret_cast<const char*>(ids), IdListSize(ids));
}

// Pointer steps have to be counted in bytes here. Adding 6 to an LPCITEMIDLIST would step by whole
// structures instead.
const unsigned char* At(LPCITEMIDLIST ids) {
    return reinterpret_cast<const unsigned char*>(ids);
}

// A folder whose display names the test decides; it counts its references and lives on the
// test's stack.
class FakeFolder final : public IShellFolder {
public:
    ULONG AddRef() override { return ++references; }
    // The hook runs before the count drops, so a test can look at the state at the moment of
    // release. Nothing is deleted at zero, since the object belongs to the stack.
    ULONG Release() override {
        if (onRelease)
            onRelease();
        return --references;
    }
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    HRESULT ParseDisplayName(HWND, IBindCtx*, LPCWSTR, ULONG*, LPITEMIDLIST*, ULONG*) override {
        return E_NOTIMPL;
    }
    HRESULT EnumObjects(HWND, DWORD, IEnumIDList**) override { return E_NOTIMPL; }
    HRESULT BindToObject(LPCITEMIDLIST, IBindCtx*, REFIID, void**) override { return E_NOTIMPL; }
    HRESULT CompareIDs(LPARAM, LPCITEMIDLIST, LPCITEMIDLIST) override { return E_NOTIMPL; }
    HRESULT GetAttributesOf(UINT, LPCITEMIDLIST*, ULONG*) override { return E_NOTIMPL; }
    // The id and the flags are ignored. The test must set answer before a name is asked for,
    // because calling an empty std::function throws.
    HRESULT GetDisplayNameOf(LPCITEMIDLIST, DWORD, STRRET* name) override { return answer(name); }
    HRESULT SetNameOf(HWND, LPCITEMIDLIST, LPCWSTR, DWORD, LPITEMIDLIST*) override {
        return E_NOTIMPL;
    }

    // Starts at 1 for the test's own hold on the object, so balanced AddRef and Release calls
    // bring it back to 1, not to 0.
    ULONG references = 1;
    std::function<HRESULT(STRRET*)> answer;
    std::function<void()> onRelease;
};

// Gives a zero-terminated copy for pOleStr. It comes from ShellMalloc because the reader of the
// STRRET has to free it there. The byte count assumes that WCHAR is as wide as char16_t.
WCHAR* WideBlock(const std::u16string& text) {
    auto* block = static_cast<WCHAR*>(ShellMalloc->Alloc((text.size() + 1) * sizeof(WCHAR)));
    std::memcpy(block, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return block;
}

class IdListTest : public LeakCheckedTest {};

TEST_F(IdListTest, TheUnitHoldsTheAllocatorAndTheDesktopFromTheStart) {
    ASSERT_NE(ShellMalloc, nullptr);
    ASSERT_NE(DesktopFolder, nullptr);
    ComPtr<IMalloc> fresh;
    ASSERT_EQ(SHGetMalloc(fresh.put()), S_OK);
    // Getting the same pointer means that a block from ShellMalloc can be freed through whatever
    // SHGetMalloc returns, and the other way round.
    EXPECT_EQ(fresh.get(), ShellMalloc);
}

TEST_F(IdListTest, SizeIsTheSumOfTheCountsPlusTheTerminator) {
    // No list measures 0, while an empty list measures 2 for its terminator. Callers can tell the
    // two apart by size.
    EXPECT_EQ(IdListSize(nullptr), 0u);
    EXPECT_EQ(IdListSize(MakeList({}).get()), 2u);
    // 20 + 14 for the items and 2 for the terminator make 36.
    EXPECT_EQ(IdListSize(MakeList({20, 14}).get()), 36u);
    // An odd count is taken as it stands: 3 + 2 gives 5, with no rounding up to an even size.
    EXPECT_EQ(IdListSize(MakeList({3}).get()), 5u);
    EXPECT_EQ(IdListSize(MakeList({300, 2}).get()), 304u); // a count above 255 is read whole
}

TEST_F(IdListTest, NextStepsByTheCountAndStopsAtTheLastItem) {
    EXPECT_EQ(NextItemId(nullptr), nullptr);
    EXPECT_EQ(NextItemId(MakeList({}).get()), nullptr);
    // After a single item comes the terminator, and the answer is null instead of a pointer to
    // that empty rest. A loop can therefore run until it gets null.
    EXPECT_EQ(NextItemId(MakeList({6}).get()), nullptr);
    // The list is kept in a variable because second and third point into its block and own
    // nothing.
    const IdList three = MakeList({6, 8, 10});
    LPITEMIDLIST second = NextItemId(three.get());
    ASSERT_EQ(At(second), At(three.get()) + 6);
    LPITEMIDLIST third = NextItemId(second);
    // The third item begins after the first two: 6 + 8 = 14 bytes from the start.
    ASSERT_EQ(At(third), At(three.get()) + 14);
    EXPECT_EQ(NextItemId(third), nullptr);
}

TEST_F(IdListTest, CopyFirstGivesANewOneItemList) {
    const IdList three = MakeList({6, 8, 10});
    const IdList first(CopyFirstItemId(three.get()));
    ASSERT_TRUE(first);
    // Six bytes of item and a fresh two-byte terminator. The copy must write its own terminator,
    // since in the source the second item's count stands at that place.
    EXPECT_EQ(IdListSize(first.get()), 8u);
    EXPECT_EQ(Bytes(first.get()), Bytes(three.get()).substr(0, 6) + std::string(2, '\0'));

    const IdList empty = MakeList({});
    const IdList copy(CopyFirstItemId(empty.get()));
    ASSERT_TRUE(copy);
    // An empty list is copied into a block of its own. If the same pointer came back, empty and
    // copy would both free it.
    EXPECT_NE(copy.get(), empty.get());
    EXPECT_EQ(Bytes(copy.get()), std::string(2, '\0'));
    // Null in gives null out, unlike the empty list above, which gives a new empty list.
    EXPECT_EQ(CopyFirstItemId(nullptr), nullptr);
}

TEST_F(IdListTest, JoinCopiesTheFirstListsItemsThenTheSecondList) {
    const IdList a = MakeList({6, 4});
    const IdList b = MakeList({5});
    // Cuts the terminator off: items of 6 and 4 bytes leave the first 10 of the 12 bytes.
    const std::string aItems = Bytes(a.get()).substr(0, 10);
    const std::string bItems = Bytes(b.get()).substr(0, 5);
    const std::string end(2, '\0');
    struct Case {
        const char* what;
        LPCITEMIDLIST first;
        LPCITEMIDLIST second;
        std::string bytes;
    };
    const Case cases[] = {
        {"none and none", nullptr, nullptr, end},
        {"list and none", a.get(), nullptr, aItems + end},
        {"none and list", nullptr, b.get(), bItems + end},
        {"list and list", a.get(), b.get(), aItems + bItems + end},
        {"empty and list", MakeList({}).release(), b.get(), bItems + end},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const IdList joined(JoinIdLists(c.first, c.second));
        // Two null lists still join to a real, empty list, so a null result can't be taken to mean
        // that there was nothing to join.
        ASSERT_TRUE(joined);
        // The result has to be a new block even where one side is null and a plain copy would do,
        // because joined frees it while a and b still own theirs.
        EXPECT_NE(joined.get(), c.first);
        EXPECT_NE(joined.get(), c.second);
        EXPECT_EQ(Bytes(joined.get()), c.bytes);
    }
    // The fifth row holds a list released from its IdList, so it is freed by hand. The other rows
    // borrow from a and b or hold null. The index must follow if a row is put in before this one.
    ShellFree{}(const_cast<ITEMIDLIST*>(cases[4].first));
}

TEST_F(IdListTest, JoiningAFoldersListAndAChildsIdNamesTheChild) {
    kvx::fixtures::DiscTree tree;
    tree.file("dir/child.txt");
    const std::u16string wide = AnsiToWide(tree.path("dir"));
    LPITEMIDLIST parsed = nullptr;
    ASSERT_EQ(
        DesktopFolder->ParseDisplayName(nullptr, nullptr, wide.c_str(), nullptr, &parsed, nullptr),
        S_OK);
    const IdList dir(parsed);
    ComPtr<IShellFolder> folder;
    ASSERT_EQ(DesktopFolder->BindToObject(dir.get(), nullptr, IID::IShellFolder,
                                          reinterpret_cast<void**>(folder.put())),
              S_OK);
    ComPtr<IEnumIDList> children;
    ASSERT_EQ(folder->EnumObjects(nullptr, SHCONTF_NONFOLDERS, children.put()), S_OK);
    LPITEMIDLIST id = nullptr;
    // The directory holds one file, so the first item fetched is the child. The fetched count may
    // be left out because just one item is asked for.
    ASSERT_EQ(children->Next(1, &id, nullptr), S_OK);
    const IdList child(id);
    const IdList absolute(JoinIdLists(dir.get(), child.get()));
    std::string path;
    ASSERT_TRUE(SHGetPathFromIDList(absolute.get(), path));
    EXPECT_EQ(path, tree.path("dir/child.txt"));
    // Both lists bring their own two-byte terminator and the joined list keeps one, hence the 2
    // taken off the sum.
    EXPECT_EQ(IdListSize(absolute.get()), IdListSize(dir.get()) + IdListSize(child.get()) - 2);
}

TEST_F(IdListTest, AllocZeroedGivesAZeroFilledBlockOfTheSamePool) {
    // Counts are compared with this starting value, so blocks that were already alive do not
    // disturb the test.
    const std::size_t start = ShellMallocLiveBlocks();
    auto* block = static_cast<unsigned char*>(AllocZeroed(64));
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(ShellMallocLiveBlocks(), start + 1);
    EXPECT_EQ(ShellMalloc->GetSize(block), 64u);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(block[i], 0) << i;
    ShellMalloc->Free(block);
    EXPECT_EQ(ShellMallocLiveBlocks(), start);
}

TEST_F(IdListTest, DisplayNamesAreReadFromEachStrretKind) {
    // An id with a narrow text inside it, and one whose text runs to its end unterminated.
    const IdList withText = MakeList({12});
    // The text lies inside the 12-byte item: "inside" in bytes 4 to 9, its zero in byte 10. Bytes
    // 2, 3 and 11 keep the filler, so a wrong offset or a missed terminator shows up in the name.
    std::memcpy(reinterpret_cast<char*>(withText.get()) + 4, "inside\0", 7);
    const IdList unterminated = MakeList({8});
    std::memcpy(reinterpret_cast<char*>(unterminated.get()) + 2, "abcdef", 6);
    const std::string full260(MAX_PATH, 'x');
    struct Case {
        const char* what;
        LPCITEMIDLIST id;
        std::function<HRESULT(STRRET*)> answer;
        bool ok;
        std::string name;
    };
    const Case cases[] = {
        {"wide", withText.get(),
         [](STRRET* s) {
             s->uType = STRRET_WSTR;
             s->pOleStr = WideBlock(u"名前.bmp");
             return S_OK;
         },
         true, "名前.bmp"},
        {"wide without a text", withText.get(),
         [](STRRET* s) {
             s->uType = STRRET_WSTR;
             // The call itself succeeds here, but a wide answer with a null pointer still has to
             // count as no name.
             s->pOleStr = nullptr;
             return S_OK;
         },
         false, ""},
        {"offset", withText.get(),
         [](STRRET* s) {
             s->uType = STRRET_OFFSET;
             // The offset is measured from the start of the item, with its count included, not
             // from the body.
             s->uOffset = 4;
             return S_OK;
         },
         true, "inside"},
        {"offset past the id", withText.get(),
         [](STRRET* s) {
             s->uType = STRRET_OFFSET;
             // The item has bytes 0 to 11, so 12 is the first offset outside it. The bytes there
             // are the list's terminator and would read as an empty name; the lookup must fail
             // instead.
             s->uOffset = 12;
             return S_OK;
         },
         false, ""},
        {"offset text without a terminator", unterminated.get(),
         [](STRRET* s) {
             s->uType = STRRET_OFFSET;
             s->uOffset = 2;
             return S_OK;
         },
         true, "abcdef"},
        {"narrow", withText.get(),
         [](STRRET* s) {
             s->uType = STRRET_CSTR;
             std::strcpy(s->cStr, "plain");
             return S_OK;
         },
         true, "plain"},
        {"narrow filling the whole buffer", withText.get(),
         [](STRRET* s) {
             s->uType = STRRET_CSTR;
             // The buffer is filled to its last byte with no room for a zero, so the reader has to
             // stop at MAX_PATH by itself.
             std::memset(s->cStr, 'x', MAX_PATH);
             return S_OK;
         },
         true, full260},
        {"S_FALSE", withText.get(),
         [](STRRET* s) {
             s->uType = STRRET_CSTR;
             std::strcpy(s->cStr, "not to be used");
             // S_FALSE passes a SUCCEEDED test although it is not S_OK. The name must be turned
             // down even though the buffer holds a readable text.
             return S_FALSE;
         },
         false, ""},
        {"S_FALSE with a wide block", withText.get(),
         [](STRRET* s) {
             s->uType = STRRET_WSTR;
             // The name is not used, yet the block was handed over and has to be freed. The live
             // block count at the end of the loop checks this.
             s->pOleStr = WideBlock(u"given back");
             return S_FALSE;
         },
         false, ""},
        {"failure", withText.get(), [](STRRET*) { return E_FAIL; }, false, ""},
        {"unknown kind", withText.get(),
         [](STRRET* s) {
             s->uType = 7;
             return S_OK;
         },
         false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::size_t start = ShellMallocLiveBlocks();
        FakeFolder folder;
        folder.answer = c.answer;
        // Starting with a text shows that a failed lookup clears the name and doesn't leave the
        // old one in place.
        std::string name = "stale";
        EXPECT_EQ(GetItemDisplayName(&folder, c.id, SHGDN_NORMAL, name), c.ok);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(ShellMallocLiveBlocks(), start); // a wide block is always given back
    }
}

TEST_F(IdListTest, TheNamespaceAnswersAreReadToo) {
    kvx::fixtures::DiscTree tree;
    tree.folder("home/Desktop");
    tree.file("t/\x93\xfa\x96\x7b\x8c\xea.txt");
    tree.file("t/plain.txt");
    // The desktop's path is expected inside the test's tree, so the guard has to stay alive while
    // the names are read.
    const kvx::fixtures::RootsGuard roots(tree.path("home"), tree.path("home/Desktop"));
    // The desktop is named by an empty list, and CopyFirstItemId gives the test its own copy of
    // one.
    const IdList desktop(CopyFirstItemId(shelltest::EmptyList().get()));
    std::string name;
    ASSERT_TRUE(GetItemDisplayName(DesktopFolder, desktop.get(), SHGDN_FORPARSING, name));
    EXPECT_EQ(name, tree.path("home/Desktop"));
    ASSERT_TRUE(GetItemDisplayName(DesktopFolder, desktop.get(), SHGDN_NORMAL, name));
    EXPECT_EQ(name, "デスクトップ");

    const shell::ComPtr<IShellFolder> folder = shelltest::BindPath(tree.path("t"));
    std::vector<std::string> shown, parsing;
    for (const shelltest::Ids& id : shelltest::Enumerate(folder.get(), SHCONTF_NONFOLDERS)) {
        ASSERT_TRUE(GetItemDisplayName(folder.get(), id.get(), SHGDN_NORMAL, name));
        shown.push_back(name);
        ASSERT_TRUE(GetItemDisplayName(folder.get(), id.get(), SHGDN_FORPARSING, name));
        parsing.push_back(name);
    }
    // Both results are sorted so that the test does not depend on the order in which the folder
    // lists its files.
    std::sort(shown.begin(), shown.end());
    std::sort(parsing.begin(), parsing.end());
    // The display name comes back as readable text, whereas the parsing name checked below keeps
    // the bytes of the file name as they are on disc, so it can still open the file.
    EXPECT_EQ(shown, (std::vector<std::string>{"plain.txt", "日本語.txt"}));
    std::vector<std::string> expected = {tree.path("t/\x93\xfa\x96\x7b\x8c\xea.txt"),
                                         tree.path("t/plain.txt")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(parsing, expected);
}

TEST_F(IdListTest, IconIndicesForTheFlagSetsTheControlsPass) {
    kvx::fixtures::DiscTree tree;
    tree.folder("folder");
    tree.file("file.unknown-extension-xyz");
    using Kind = SystemImageList::Kind;
    const IdList desktop(CopyFirstItemId(shelltest::EmptyList().get()));
    EXPECT_EQ(GetItemIconIndex(desktop.get(), 0x4001), SystemImageList::indexOf(Kind::Desktop));
    // The desktop has one icon, so the flag bit 0x0002, which turns Folder into OpenFolder below,
    // changes nothing here.
    EXPECT_EQ(GetItemIconIndex(desktop.get(), 0x4003), SystemImageList::indexOf(Kind::Desktop));
    const shelltest::Ids folder = shelltest::Parse(tree.path("folder"));
    EXPECT_EQ(GetItemIconIndex(folder.get(), 0x4001), SystemImageList::indexOf(Kind::Folder));
    EXPECT_EQ(GetItemIconIndex(folder.get(), 0x4002), SystemImageList::indexOf(Kind::OpenFolder));
    EXPECT_EQ(GetItemIconIndex(folder.get(), 0x4003), SystemImageList::indexOf(Kind::OpenFolder));
    // An item the shell cannot tell about shows as a plain file.
    const IdList bogus = MakeList({5});
    EXPECT_EQ(GetItemIconIndex(bogus.get(), 0x4001), SystemImageList::indexOf(Kind::File));
}

TEST_F(IdListTest, ARecordReleasesItsFolderThenItsListsThenItself) {
    const std::size_t start = ShellMallocLiveBlocks();
    FakeFolder parent;
    std::size_t liveWhenReleased = 0;
    // Records how many blocks are alive when the folder is let go, which shows the order of the
    // clean-up from outside.
    parent.onRelease = [&] { liveWhenReleased = ShellMallocLiveBlocks(); };
    {
        FolderItemDataPtr data = NewFolderItemData();
        ASSERT_TRUE(data);
        EXPECT_FALSE(data->ParentFolder);
        EXPECT_FALSE(data->RelativeId);
        EXPECT_FALSE(data->AbsoluteIds);
        // Declared after data, so it is destroyed first at the end of the block. That is why three
        // blocks, not four, are alive when the folder is released.
        const IdList item = MakeList({6});
        data->ParentFolder = ComPtr<IShellFolder>(&parent);
        data->RelativeId.reset(CopyFirstItemId(item.get()));
        // Joining null with a list serves as a copy of the whole list.
        data->AbsoluteIds.reset(JoinIdLists(nullptr, item.get()));
        // One reference for the test's own object and one taken by the record's ComPtr.
        EXPECT_EQ(parent.references, 2u);
        EXPECT_EQ(ShellMallocLiveBlocks(), start + 4); // the record, two lists, the item
    }
    EXPECT_EQ(parent.references, 1u);
    EXPECT_EQ(liveWhenReleased, start + 3); // the record and its two lists were still there
    EXPECT_EQ(ShellMallocLiveBlocks(), start);
}

TEST_F(IdListTest, TheRootsRecordHasNoFolderAndTwoEmptyLists) {
    const std::size_t start = ShellMallocLiveBlocks();
    LPITEMIDLIST desktop = nullptr;
    ASSERT_EQ(SHGetSpecialFolderLocation(nullptr, CSIDL_DESKTOP, &desktop), S_OK);
    const IdList owned(desktop);
    FolderItemDataPtr data = NewFolderItemData();
    data->RelativeId.reset(CopyFirstItemId(desktop));
    data->AbsoluteIds.reset(CopyFirstItemId(desktop));
    EXPECT_EQ(IdListSize(data->RelativeId.get()), 2u);
    EXPECT_EQ(IdListSize(data->AbsoluteIds.get()), 2u);
    // The four blocks are the list from the shell, the record and its two copies. After the reset
    // just the shell's list is left, still held by owned.
    EXPECT_EQ(ShellMallocLiveBlocks(), start + 4);
    data.reset();
    EXPECT_EQ(ShellMallocLiveBlocks(), start + 1);
    LPITEMIDLIST other = nullptr;
    // A refused folder number hands out no list, so there is nothing to free.
    EXPECT_EQ(SHGetSpecialFolderLocation(nullptr, 0x0011, &other), E_INVALIDARG);
    EXPECT_EQ(other, nullptr);
}

} // namespace
