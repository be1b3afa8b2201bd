// SPDX-License-Identifier: GPL-3.0-or-later
// Renaming in place: the new name is taken only when it is safe, and a refusal changes nothing.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fixtures/DiscTree.h"
#include "fixtures/LeakCheck.h"
#include "fixtures/RootsGuard.h"
#include "fixtures/ShellCalls.h"
#include "shell/ShellApi.h"

namespace {

using namespace shell;
using namespace shelltest;
using kvx::fixtures::DiscTree;
using kvx::fixtures::LeakCheckedTest;
using kvx::fixtures::RootsGuard;
using kvx::fixtures::Snapshot;

// Binds one real folder, t, and renames its entries through SetNameOf, then checks the disk and
// the returned id list separately. The leak-checking base means every id list a test is handed has
// to be owned by an Ids, or the test fails at its end.
class RenameTest : public LeakCheckedTest {
protected:
    // tree_ is declared before roots_, so its path is ready here. The entries are made before t is
    // bound, and "home" is the folder the roots are pointed at.
    RenameTest() : roots_(tree_.path("home"), "") {
        tree_.folder("home");
        tree_.file("t/old.txt", "old content");
        tree_.file("t/taken.txt", "taken content");
        tree_.folder("t/folder/inner");
        // These bytes are 日本 in Shift-JIS and are not valid UTF-8.
        tree_.file("t/\x93\xfa\x96\x7b.txt", "sjis");
        folder_ = BindPath(tree_.path("t"));
    }

    // Finds a child by the exact bytes of its name on disk and moves its id out of the listing;
    // the ids left behind are freed with the vector. Returns null when nothing matches, so tests
    // that depend on the item assert it first.
    Ids Child(const std::string& rawName) {
        for (Ids& id : Enumerate(folder_.get(), SHCONTF_FOLDERS | SHCONTF_NONFOLDERS)) {
            // The in-folder parsing name keeps the raw bytes, while the normal name may be decoded
            // or escaped and would not compare equal to them.
            if (NameOf(folder_.get(), id.get(), SHGDN_FORPARSING | SHGDN_INFOLDER) == rawName)
                return std::move(id);
        }
        return nullptr;
    }

    // Reads the file byte for byte. A missing file gives an empty string, the same as an empty
    // file, so callers compare with text that is not empty.
    static std::string Content(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }

    // The order matters: roots_ is built from a path of tree_, and on the way out folder_ is
    // released first and the tree goes last.
    DiscTree tree_;
    RootsGuard roots_;
    ComPtr<IShellFolder> folder_;
};

TEST_F(RenameTest, AFileIsRenamedInPlaceAndTheNewIdNamesIt) {
    const Ids old = Child("old.txt");
    ASSERT_TRUE(old);
    LPITEMIDLIST newId = nullptr;
    ASSERT_EQ(folder_->SetNameOf(nullptr, old.get(), u"new name.txt", 0x60, &newId), S_OK);
    // Taking ownership at once frees the block even if a later check fails.
    const Ids renamed(newId);
    EXPECT_EQ(Content(tree_.path("t/new name.txt")), "old content");
    EXPECT_FALSE(std::ifstream(tree_.path("t/old.txt")).good());
    EXPECT_EQ(NameOf(folder_.get(), renamed.get(), SHGDN_NORMAL), "new name.txt");
    // The new id is relative to the folder, a single item rather than a full path from the
    // desktop.
    EXPECT_EQ(ItemCount(renamed.get()), 1);
    EXPECT_NE(CompareResultOrder(folder_->CompareIDs(0, old.get(), renamed.get())), 0);
    const Ids listed = Child("new name.txt");
    // An id read from a fresh listing must equal the returned one, so a caller can use the
    // returned id without listing again.
    EXPECT_EQ(folder_->CompareIDs(0, listed.get(), renamed.get()), S_OK);
}

TEST_F(RenameTest, AFolderAndAShiftJisNamedFileAreRenamedToo) {
    const Ids folder = Child("folder");
    LPITEMIDLIST newId = nullptr;
    ASSERT_EQ(folder_->SetNameOf(nullptr, folder.get(), u"フォルダ", 0x20, &newId), S_OK);
    const Ids renamedFolder(newId);
    // The attribute word goes both ways: it names the bits asked about and comes back with those
    // that hold.
    ULONG attributes = SFGAO_FOLDER;
    LPCITEMIDLIST one = renamedFolder.get();
    ASSERT_EQ(folder_->GetAttributesOf(1, &one, &attributes), S_OK);
    EXPECT_EQ(attributes, SFGAO_FOLDER);
    // The child moved along with its folder, so the folder was renamed and not made anew.
    EXPECT_EQ(Snapshot(tree_.root()).count("t/フォルダ/inner"), 1u);

    const Ids sjis = Child("\x93\xfa\x96\x7b.txt");
    // newId can be reused because renamedFolder already owns the block it pointed to.
    ASSERT_EQ(folder_->SetNameOf(nullptr, sjis.get(), u"日本語.txt", 0x60, &newId), S_OK);
    const Ids renamedFile(newId);
    EXPECT_EQ(Content(tree_.path("t/日本語.txt")), "sjis");
}

TEST_F(RenameTest, RefusedNamesLeaveTheDiskUnchanged) {
    struct Case {
        std::u16string name;
        HRESULT expected;
    };
    // The last name is 256 characters, one more than the 255 bytes Linux file systems commonly
    // allow for a name.
    const Case cases[] = {
        {u"", E_INVALID_NAME},
        {u".", E_INVALID_NAME},
        {u"..", E_INVALID_NAME},
        {u"a/b", E_INVALID_NAME},
        {u"/", E_INVALID_NAME},
        {u"../escaped.txt", E_INVALID_NAME},
        {u"taken.txt", E_ALREADY_EXISTS}, // an existing file: never overwritten
        {u"folder", E_ALREADY_EXISTS},    // an existing folder
        {std::u16string(256, u'x'), E_NAME_TOO_LONG},
    };
    const auto before = Snapshot(tree_.root());
    const Ids old = Child("old.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToAnsi(c.name));
        // Starting from a pointer that is not null proves that a refusal clears the output. It
        // must never reach an Ids, which would try to free it.
        LPITEMIDLIST newId = reinterpret_cast<LPITEMIDLIST>(1);
        EXPECT_EQ(folder_->SetNameOf(nullptr, old.get(), c.name.c_str(), 0x60, &newId), c.expected);
        EXPECT_EQ(newId, nullptr);
        EXPECT_EQ(Snapshot(tree_.root()), before);
    }
}

// The name already exists in the folder, yet it belongs to the item itself, so this must not end
// as E_ALREADY_EXISTS the way "taken.txt" does.
TEST_F(RenameTest, TheSameNameIsNoChangeAndSucceeds) {
    const auto before = Snapshot(tree_.root());
    const Ids old = Child("old.txt");
    LPITEMIDLIST newId = nullptr;
    ASSERT_EQ(folder_->SetNameOf(nullptr, old.get(), u"old.txt", 0, &newId), S_OK);
    const Ids same(newId);
    EXPECT_EQ(folder_->CompareIDs(0, old.get(), same.get()), S_OK);
    EXPECT_EQ(Snapshot(tree_.root()), before);
}

// Names that are not UTF-8 show decoded, and the editor starts from that text: taking it back, or
// the escaped form of the bytes, changes nothing on disk, while a new name is still taken.
TEST_F(RenameTest, TheShownNameOfANameThatIsNotUtf8KeepsItsBytes) {
    // The name fits on disk at 127 x 2 = 254 bytes, but its shown text takes 127 x 3 = 381 bytes
    // in UTF-8. Handing that text back can succeed only if it is recognised as the present name
    // before any length limit is applied to it.
    std::string longName;
    std::string longShown;
    for (int i = 0; i < 127; ++i) {
        longName += "\x83\x65"; // 254 bytes; shown as 381
        longShown += "テ";
    }
    struct Case {
        std::string raw;
        std::string shown;
        bool folder;
        std::u16string renamed;
    };
    // The second raw name is split into two literals because a hex escape takes in every hex digit
    // after it, and "c" and "d" would become part of "\xff".
    const Case cases[] = {
        {"\x83\x65\x83\x58\x83\x67", "テスト", true, u"新しい名前"}, // Shift-JIS
        {"ab\xff"
         "cd",
         "ab\\xFFcd", false, u"abcd"}, // a byte of no encoding
        {longName, longShown, false, u"短い名前"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        if (c.folder)
            tree_.folder("t/" + c.raw + "/inner");
        else
            tree_.file("t/" + c.raw, "content");
        const Ids old = Child(c.raw);
        ASSERT_TRUE(old);
        ASSERT_EQ(NameOf(folder_.get(), old.get(), SHGDN_NORMAL), c.shown);
        // Taken anew in each round, since this case added an item and the earlier ones renamed
        // theirs.
        const auto before = Snapshot(tree_.root());
        // Both spellings, the shown text and the widened raw bytes, must lead back to the same
        // bytes on disk.
        for (const std::u16string& same : {AnsiToWide(c.shown), AnsiToWide(c.raw)}) {
            LPITEMIDLIST newId = nullptr;
            ASSERT_EQ(folder_->SetNameOf(nullptr, old.get(), same.c_str(), 0, &newId), S_OK);
            const Ids kept(newId);
            EXPECT_EQ(Snapshot(tree_.root()), before);
            EXPECT_EQ(NameOf(folder_.get(), kept.get(), SHGDN_FORPARSING | SHGDN_INFOLDER), c.raw);
            EXPECT_EQ(NameOf(folder_.get(), kept.get(), SHGDN_NORMAL), c.shown);
            EXPECT_EQ(folder_->CompareIDs(0, old.get(), kept.get()), S_OK);
        }

        LPITEMIDLIST newId = nullptr;
        ASSERT_EQ(folder_->SetNameOf(nullptr, old.get(), c.renamed.c_str(), 0, &newId), S_OK);
        const Ids renamed(newId);
        const std::string target = "t/" + WideToAnsi(c.renamed);
        const auto after = Snapshot(tree_.root());
        EXPECT_EQ(after.count("t/" + c.raw), 0u);
        // A folder is looked up by its child, which also shows that the contents came along.
        EXPECT_EQ(after.count(c.folder ? target + "/inner" : target), 1u);
        EXPECT_EQ(NameOf(folder_.get(), renamed.get(), SHGDN_NORMAL), WideToAnsi(c.renamed));
    }
}

// The escapes a name is shown with stand for its bytes: a new name typed over the shown one keeps
// them, and an escape of a byte no name may hold is refused like the byte itself.
TEST_F(RenameTest, EscapesInANewNameAreTheBytesTheyShow) {
    // Holds a byte that is never valid in UTF-8 and a newline, a valid but unprintable character;
    // both are shown as escapes.
    const std::string raw = "ab\xff\ncd";
    tree_.file("t/" + raw, "content");
    const Ids old = Child(raw);
    ASSERT_TRUE(old);
    ASSERT_EQ(NameOf(folder_.get(), old.get(), SHGDN_NORMAL), "ab\\xFF\\x0Acd");
    const auto before = Snapshot(tree_.root());
    // 0x2F is "/", which separates path parts, and 0x00 would end the name early. The doubled
    // backslash means the method receives the escape as typed text, not the byte.
    for (const char16_t* refused : {u"a\\x2Fb", u"a\\x00b"}) {
        LPITEMIDLIST newId = nullptr;
        EXPECT_EQ(folder_->SetNameOf(nullptr, old.get(), refused, 0, &newId), E_INVALID_NAME);
        EXPECT_EQ(newId, nullptr);
        EXPECT_EQ(Snapshot(tree_.root()), before);
    }
    LPITEMIDLIST newId = nullptr;
    // An escape is exactly two hex digits: "\x0Acd" is the byte 0x0A followed by "cd", although
    // "c" and "d" are hex digits as well.
    ASSERT_EQ(folder_->SetNameOf(nullptr, old.get(), u"ab\\xFF\\x0Acd-2", 0, &newId), S_OK);
    const Ids renamed(newId);
    const auto after = Snapshot(tree_.root());
    EXPECT_EQ(after.count("t/" + raw), 0u);
    EXPECT_EQ(after.count("t/" + raw + "-2"), 1u);
    EXPECT_EQ(NameOf(folder_.get(), renamed.get(), SHGDN_FORPARSING | SHGDN_INFOLDER), raw + "-2");
    EXPECT_EQ(NameOf(folder_.get(), renamed.get(), SHGDN_NORMAL), "ab\\xFF\\x0Acd-2");
}

TEST_F(RenameTest, AnItemThatVanishedIsNotRenamed) {
    const Ids old = Child("old.txt");
    // The id outlives its file, so the rename has to notice that from the disk. The snapshot is
    // taken after the removal, to show that nothing is created under either name.
    ASSERT_EQ(::unlink(tree_.path("t/old.txt").c_str()), 0);
    const auto before = Snapshot(tree_.root());
    LPITEMIDLIST newId = nullptr;
    EXPECT_EQ(folder_->SetNameOf(nullptr, old.get(), u"new.txt", 0, &newId), E_FILE_NOT_FOUND);
    EXPECT_EQ(newId, nullptr);
    EXPECT_EQ(Snapshot(tree_.root()), before);
}

TEST_F(RenameTest, ComputerAndHomeKeepTheirNames) {
    const ComPtr<IShellFolder> desktop = Desktop();
    // The test relies on the listing order: the two fixed entries are expected first, and the size
    // check protects the indexing below.
    const std::vector<Ids> children = Enumerate(desktop.get(), SHCONTF_FOLDERS);
    ASSERT_GE(children.size(), 2u);
    for (int i = 0; i < 2; ++i) {
        LPITEMIDLIST newId = nullptr;
        EXPECT_EQ(desktop->SetNameOf(nullptr, children[i].get(), u"x", 0, &newId), E_ACCESSDENIED);
        EXPECT_EQ(newId, nullptr);
    }
}

} // namespace
