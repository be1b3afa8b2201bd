// SPDX-License-Identifier: GPL-3.0-or-later
// The namespace on real temporary trees: parsing, listing, attributes, order and names.

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

#include "fixtures/DiscTree.h"
#include "fixtures/LeakCheck.h"
#include "fixtures/RootsGuard.h"
#include "fixtures/ShellCalls.h"
#include "shell/AnswersAsListed.h"
#include "shell/DirEntries.h"
#include "shell/Folder.h"
#include "shell/ShellApi.h"
#include "shell/SystemImageList.h"

namespace {

using namespace shell;
using namespace shelltest;
using kvx::fixtures::DiscTree;
using kvx::fixtures::LeakCheckedTest;
using kvx::fixtures::RootsGuard;

// The default mask of the Attributes helper. The tests compare the whole answer with EXPECT_EQ, so
// a bit added here must also be added to each expected value of an item that has it.
constexpr ULONG AllAttributes = SFGAO_CANRENAME | SFGAO_HASPROPSHEET | SFGAO_LINK | SFGAO_HIDDEN |
                                SFGAO_REMOVABLE | SFGAO_FILESYSANCESTOR | SFGAO_FOLDER |
                                SFGAO_FILESYSTEM | SFGAO_HASSUBFOLDER;
// The answer for a plain folder that has no sub-folder. SFGAO_HASSUBFOLDER is part of
// AllAttributes but not of this value, so a folder compared with it must be empty, or the mask
// must leave that bit out.
constexpr ULONG RealFolder =
    SFGAO_HASPROPSHEET | SFGAO_FILESYSTEM | SFGAO_FOLDER | SFGAO_FILESYSANCESTOR | SFGAO_CANRENAME;
// Differs from RealFolder by SFGAO_FOLDER and SFGAO_FILESYSANCESTOR. A dangling link is expected
// to give this value plus SFGAO_LINK, as there is no folder behind it.
constexpr ULONG RealFile = SFGAO_HASPROPSHEET | SFGAO_FILESYSTEM | SFGAO_CANRENAME;

// Gives each test its own temporary tree, points the home and desktop roots into it and replaces
// the volume table with a fixed one, so the results do not depend on the machine's own mounts. The
// helpers turn a child's name into its id and an id into its attributes. A test that needs other
// roots or volumes puts a second guard on top for its own scope.
class NamespaceTest : public LeakCheckedTest {
protected:
    // The table holds a root volume, a volume nested in another, a disc and a pseudo file system.
    // The tree's folders take the place of mount points and nothing is really mounted. The guards
    // need only the path strings, so the folders can be made afterwards in the body; "vol" comes
    // into being as the parent of "vol/inner".
    NamespaceTest()
        : roots_(tree_.path("home"), tree_.path("home/Desktop")),
          volumes_({{"/", "ext4", "/dev/vda", "", {}},
                    {tree_.path("vol"), "ext4", "/dev/vdb", "", {}},
                    {tree_.path("vol/inner"), "ext4", "/dev/vdc", "", {}},
                    {tree_.path("disc"), "iso9660", "/dev/sr0", "GAME", {}},
                    {"/proc", "proc", "proc", "", {}}}) {
        tree_.folder("home/Desktop");
        tree_.folder("vol/inner");
        tree_.folder("disc");
    }

    // The path of the list's first count items; empty when it has none.
    static std::string PrefixPath(LPCITEMIDLIST ids, int count) {
        // Copies the raw items and closes the copy with a terminator of its own, which leaves the
        // caller's list untouched. For items of 6 and 10 bytes and a count of 2, the copy takes 16
        // bytes and then 2 zero bytes.
        std::string bytes;
        auto* at = reinterpret_cast<const char*>(ids);
        for (int i = 0; i < count; ++i) {
            // The size read here covers its own two bytes as well, so adding it leads straight to
            // the next item. At the end of a list the size is 0: nothing is appended and the
            // position stays, so a count larger than the list gives the whole list without reading
            // past it.
            const uint16_t cb = ReadCb(at);
            bytes.append(at, cb);
            at += cb;
        }
        // An item list ends with a size of zero. Without these two bytes the path call would read
        // on behind the copied items.
        bytes.append(2, '\0');
        std::string path;
        // The result is not checked. A list without a path, such as Computer alone, is told by the
        // empty string the caller compares with.
        SHGetPathFromIDList(reinterpret_cast<LPCITEMIDLIST>(bytes.data()), path);
        return path;
    }
    static uint16_t ReadCb(const char* at) {
        // Put together from single bytes because items have byte lengths and may start at an odd
        // address. The casts to unsigned char stop sign extension: bytes 0x90 0x01 give 0x0190,
        // which is 400, while a signed 0x90 would fill the upper bits and spoil the size.
        return static_cast<uint16_t>(static_cast<unsigned char>(at[0]) |
                                     (static_cast<unsigned char>(at[1]) << 8));
    }

    ULONG Attributes(IShellFolder* folder, LPCITEMIDLIST id, ULONG mask = AllAttributes) {
        // The variable goes in as the question and comes back as the answer, so it must start as
        // the mask. The check is an EXPECT because gtest's ASSERT macros return without a value
        // and cannot be used in a function that returns one. A test that expects a failing call
        // has to call GetAttributesOf itself.
        ULONG attributes = mask;
        EXPECT_EQ(folder->GetAttributesOf(1, &id, &attributes), S_OK);
        return attributes;
    }

    // The id of the named child of a folder, as the listing hands it out.
    Ids Child(IShellFolder* folder, const std::string& rawName) {
        // Asks for folders, files and hidden entries together, so a test can name an entry of any
        // of these kinds. The vector is a temporary that lives as long as the loop.
        for (Ids& id :
             Enumerate(folder, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN)) {
            // Compares the parsing name within the folder, which keeps the raw bytes of the file
            // name. The display name would not do: a name in CP932 bytes is shown converted and
            // would not match the bytes it was made with. The id found is moved out of the vector,
            // and the others are released with it.
            if (NameOf(folder, id.get(), SHGDN_FORPARSING | SHGDN_INFOLDER) == rawName)
                return std::move(id);
        }
        // Records the failure but does not stop the test, so the caller gets a null id and must
        // check it before use where a null would do harm.
        ADD_FAILURE() << "no child " << rawName;
        return nullptr;
    }

    // Must stay the first member. The other two take their paths from it while they are being
    // constructed, and being destroyed in reverse order they are gone before the tree is.
    DiscTree tree_;
    RootsGuard roots_;
    VolumesGuard volumes_;
};

TEST_F(NamespaceTest, AParsedPathWalksBackToTheSamePath) {
    tree_.file("a/b/file.txt");
    tree_.folder("a/b/c");
    tree_.folder("日本語 フォルダ");
    // These bytes are CP932 and not valid UTF-8. The path has to come back byte for byte, so no
    // conversion may take place on the way through the id list.
    tree_.file("\x93\xfa\x96\x7b.txt");
    // Links are kept under their own names. "link-to-a" must not come back as "a", and "dangling"
    // must parse although its target does not exist.
    tree_.link("link-to-a", "a");
    tree_.link("dangling", "nowhere");
    tree_.file("vol/inner/deep/x.bin");
    struct Case {
        std::string given;
        std::string clean;
    };
    // The case with dots shows the clean-up of a path: in "a/./b/../b/c/" the "." goes, ".." takes
    // back the first "b", and the trailing slash adds no item, which leaves "a/b/c".
    const Case cases[] = {
        {"", ""},
        {"a/b/c", "a/b/c"},
        {"a/b/file.txt", "a/b/file.txt"},
        {"日本語 フォルダ", "日本語 フォルダ"},
        {"\x93\xfa\x96\x7b.txt", "\x93\xfa\x96\x7b.txt"},
        {"link-to-a", "link-to-a"},
        {"dangling", "dangling"},
        {"a/./b/../b/c/", "a/b/c"},
        {"vol/inner/deep/x.bin", "vol/inner/deep/x.bin"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.given);
        // "" is the tree's own folder, named without a trailing "/".
        const auto full = [this](const std::string& rel) {
            return rel.empty() ? tree_.base() : tree_.path(rel);
        };
        // The path is turned into ids and back again. Parse must succeed before the list is used,
        // hence the ASSERT.
        const Ids ids = Parse(full(c.given));
        ASSERT_TRUE(ids);
        std::string path;
        ASSERT_TRUE(SHGetPathFromIDList(ids.get(), path));
        EXPECT_EQ(path, full(c.clean));
    }
}

TEST_F(NamespaceTest, AParsedPathIsComputerThenItsVolumeThenOneIdPerComponent) {
    tree_.file("vol/inner/deep/x.bin");
    tree_.file("volume2/y");
    struct Case {
        std::string rel;
        std::string volume; // relative to the tree; "/" for the root volume
        int below;          // ids after the volume's
    };
    // "vol" and "vol/inner" are both volumes and both lead to x.bin; the innermost one must win.
    // Its list is then Computer, the volume, "deep" and "x.bin": 2 + 2 = 4 items. For "vol/inner"
    // itself the volume is the last item, so 2 + 0 = 2.
    const Case cases[] = {
        {"vol/inner/deep/x.bin", "vol/inner", 2},
        {"vol/inner", "vol/inner", 0},
        {"vol", "vol", 0},
        {"volume2/y", "/", -1}, // "vol" is no prefix of "volume2"
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        const Ids ids = Parse(tree_.path(c.rel));
        ASSERT_TRUE(ids);
        EXPECT_EQ(PrefixPath(ids.get(), 1), ""); // Computer has no path
        // For the root volume the number of items depends on how deep the temporary tree lies on
        // this machine. It is therefore not compared, and the -1 in the table only fills the
        // field.
        if (c.volume == "/") {
            EXPECT_EQ(PrefixPath(ids.get(), 2), "/");
        } else {
            EXPECT_EQ(PrefixPath(ids.get(), 2), tree_.path(c.volume));
            EXPECT_EQ(ItemCount(ids.get()), 2 + c.below);
        }
    }
}

TEST_F(NamespaceTest, ParsingFailsForRelativeEmptyAndMissingPaths) {
    tree_.folder("a");
    // "a" exists in the tree but is relative, and the desktop must not resolve it. The last path
    // fails at a component in the middle, the one before it at its last.
    const std::string cases[] = {"", "a", "relative/path", tree_.path("missing"),
                                 tree_.path("a/missing/deeper")};
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        // Starts as success, so that a Parse that fails without reporting a code is noticed by the
        // check below.
        HRESULT hr = S_OK;
        EXPECT_FALSE(Parse(text, &hr));
        EXPECT_TRUE(FAILED(hr));
    }
    LPITEMIDLIST ids = nullptr;
    EXPECT_EQ(Desktop()->ParseDisplayName(nullptr, nullptr, nullptr, nullptr, &ids, nullptr),
              E_INVALIDARG);
}

TEST_F(NamespaceTest, ParsingReportsWhatItAteAndTheAttributesAskedFor) {
    tree_.folder("a/sub");
    // ParseDisplayName takes UTF-16, and the count it gives back is in the same units. It is
    // therefore compared with the length of the wide string and not with the bytes of the path.
    const std::u16string wide = AnsiToWide(tree_.path("a"));
    LPITEMIDLIST ids = nullptr;
    ULONG eaten = 0;
    // The bits asked for go in and those that hold come back. "a" is a folder with a sub-folder
    // but no link, so SFGAO_LINK must be cleared.
    ULONG attributes = SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_LINK;
    ASSERT_EQ(
        Desktop()->ParseDisplayName(nullptr, nullptr, wide.c_str(), &eaten, &ids, &attributes),
        S_OK);
    // Takes over the returned list at once, so it is released even if a later check ends the test.
    const Ids owned(ids);
    EXPECT_EQ(eaten, wide.size());
    EXPECT_EQ(attributes, SFGAO_FOLDER | SFGAO_HASSUBFOLDER);
}

TEST_F(NamespaceTest, AFileSystemFolderParsesRelativeNames) {
    tree_.file("a/b/c.txt");
    const ComPtr<IShellFolder> a = BindPath(tree_.path("a"));
    ASSERT_TRUE(a);
    LPITEMIDLIST ids = nullptr;
    // The ids are relative to the folder asked: "b/c.txt" gives two items and not a list from the
    // desktop. The full path appears only when the same folder names them.
    ASSERT_EQ(a->ParseDisplayName(nullptr, nullptr, u"b/c.txt", nullptr, &ids, nullptr), S_OK);
    const Ids owned(ids);
    EXPECT_EQ(ItemCount(ids), 2);
    EXPECT_EQ(NameOf(a.get(), ids, SHGDN_FORPARSING), tree_.path("a/b/c.txt"));
    // At the start of the loop ids still points to the first list, so a null afterwards shows that
    // a failing call clears its output. The first list is not lost, as owned keeps its own pointer
    // to it.
    for (const char16_t* bad : {u"", u"/abs", u"../a", u"missing"}) {
        EXPECT_TRUE(FAILED(a->ParseDisplayName(nullptr, nullptr, bad, nullptr, &ids, nullptr)));
        EXPECT_EQ(ids, nullptr);
    }
}

TEST_F(NamespaceTest, ListingHonoursEachFilter) {
    tree_.folder("t/dir");
    tree_.folder("t/.hiddendir");
    tree_.link("t/linkdir", "dir");
    tree_.file("t/file.txt");
    tree_.file("t/.hiddenfile");
    tree_.link("t/linkfile", "file.txt");
    tree_.link("t/dangling", "nowhere");
    const ComPtr<IShellFolder> folder = BindPath(tree_.path("t"));
    ASSERT_TRUE(folder);
    using Names = std::set<std::string>;
    struct Case {
        DWORD flags;
        Names names;
    };
    // A link is sorted by what it leads to: "linkdir" counts as a folder, "linkfile" as a file,
    // and "dangling", which leads nowhere, also as a file. SHCONTF_INCLUDEHIDDEN only widens the
    // kinds asked for, so on its own it lists nothing.
    const Case cases[] = {
        {SHCONTF_FOLDERS, {"dir", "linkdir"}},
        {SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN, {"dir", ".hiddendir", "linkdir"}},
        {SHCONTF_NONFOLDERS, {"file.txt", "linkfile", "dangling"}},
        {SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN,
         {"file.txt", ".hiddenfile", "linkfile", "dangling"}},
        {SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN,
         {"dir", ".hiddendir", "linkdir", "file.txt", ".hiddenfile", "linkfile", "dangling"}},
        {SHCONTF_INCLUDEHIDDEN, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        // A set, because the order of an enumeration is not under test here.
        Names names;
        for (const Ids& id : Enumerate(folder.get(), c.flags))
            names.insert(NameOf(folder.get(), id.get(), SHGDN_NORMAL));
        EXPECT_EQ(names, c.names);
    }
}

TEST_F(NamespaceTest, TheEnumeratorHandsOutSeveralAtOnceSkipsAndResets) {
    tree_.file("t/1");
    tree_.file("t/2");
    tree_.file("t/3");
    const ComPtr<IShellFolder> folder = BindPath(tree_.path("t"));
    ComPtr<IEnumIDList> enumerator;
    ASSERT_EQ(folder->EnumObjects(nullptr, SHCONTF_NONFOLDERS, enumerator.put()), S_OK);
    LPITEMIDLIST ids[4] = {};
    ULONG fetched = 0;
    // The refused call must not move the position, since the next call still has to deliver all
    // three files.
    EXPECT_EQ(enumerator->Next(4, ids, nullptr), E_INVALIDARG); // several need a count back
    // Asking for four with three left gives the three and S_FALSE, so the count and not the result
    // tells how many ids the caller now owns.
    EXPECT_EQ(enumerator->Next(4, ids, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 3u);
    // Each temporary takes over one id and releases it straight away.
    for (ULONG i = 0; i < fetched; ++i)
        Ids{ids[i]};
    EXPECT_EQ(enumerator->Next(1, ids, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 0u);
    EXPECT_EQ(enumerator->Reset(), S_OK);
    // After the reset, skipping two leaves the third file for the next call. A null count is
    // allowed there because one id is asked for and the result alone tells whether it came. The
    // last Skip finds nothing left and says so with S_FALSE.
    EXPECT_EQ(enumerator->Skip(2), S_OK);
    ASSERT_EQ(enumerator->Next(1, ids, nullptr), S_OK);
    Ids{ids[0]};
    EXPECT_EQ(enumerator->Skip(1), S_FALSE);
}

TEST_F(NamespaceTest, AttributesOfFoldersFilesLinksAndHiddenEntries) {
    tree_.folder("t/dir");
    tree_.folder("t/.hiddendir");
    tree_.link("t/linkdir", "dir");
    tree_.file("t/file.txt");
    tree_.file("t/.hiddenfile");
    tree_.link("t/linkfile", "file.txt");
    tree_.link("t/dangling", "nowhere");
    const ComPtr<IShellFolder> folder = BindPath(tree_.path("t"));
    ASSERT_TRUE(folder);
    struct Case {
        const char* name;
        ULONG attributes;
    };
    // Both folders are empty, so SFGAO_HASSUBFOLDER, though asked for, must not be in the answers.
    // A link has the attributes of its target and SFGAO_LINK besides.
    const Case cases[] = {
        {"dir", RealFolder},
        {".hiddendir", RealFolder | SFGAO_HIDDEN},
        {"linkdir", RealFolder | SFGAO_LINK},
        {"file.txt", RealFile},
        {".hiddenfile", RealFile | SFGAO_HIDDEN},
        {"linkfile", RealFile | SFGAO_LINK},
        {"dangling", RealFile | SFGAO_LINK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ids id = Child(folder.get(), c.name);
        ASSERT_TRUE(id);
        EXPECT_EQ(Attributes(folder.get(), id.get()), c.attributes);
        // Only the bits asked for come back.
        EXPECT_EQ(Attributes(folder.get(), id.get(), SFGAO_FOLDER), c.attributes & SFGAO_FOLDER);
    }
}

TEST_F(NamespaceTest, HasSubFolderStopsAtTheFirstFolderOrImageHiddenOnesIncluded) {
    tree_.folder("t/empty");
    tree_.file("t/onlyfiles/a.txt");
    tree_.folder("t/withsub/sub");
    tree_.folder("t/withhiddensub/.sub");
    tree_.folder("t/withlinktodir/target");
    tree_.link("t/withlinktodir/link", "/");
    tree_.link("t/withdangling/link", "nowhere");
    // A disc image is listed as a folder, so a folder holding one has something to expand.
    tree_.file("t/withimage/GAME.iso", "an image");
    // The extension is in capitals here and in small letters for the other image name stem's
    // case-mixed sibling, so the test for an image must not depend on case.
    tree_.file("t/withcuesheet/GAME.CUE", "FILE \"GAME.BIN\" BINARY\n");
    // A link to a folder beside files only: the folder's link count says two, yet it counts.
    tree_.file("t/withfileandlinktodir/a.txt");
    // On many file systems a folder's link count is two plus one for each real sub-folder. A
    // symbolic link adds nothing to it, so a shortcut that reads two as "no sub-folders" would
    // miss this one.
    tree_.link("t/withfileandlinktodir/link", tree_.path("t/withsub"));
    tree_.file("t/withlinktofile/a.txt");
    tree_.link("t/withlinktofile/link", tree_.path("t/withlinktofile/a.txt"));
    // Three direct sub-folders, one of them hidden. "b/c" lies one level deeper and adds nothing
    // to the link count of "withsubs".
    tree_.folder("t/withsubs/a");
    tree_.folder("t/withsubs/b/c");
    tree_.folder("t/withsubs/.c");
    // Links in the listing answer for the folder they lead to.
    tree_.link("t/linktowithsub", tree_.path("t/withsub"));
    tree_.link("t/linktoempty", tree_.path("t/empty"));
    const ComPtr<IShellFolder> folder = BindPath(tree_.path("t"));
    struct Case {
        const char* name;
        bool has;
    };
    const Case cases[] = {{"empty", false},
                          {"onlyfiles", false},
                          {"withsub", true},
                          {"withhiddensub", true},
                          {"withlinktodir", true},
                          {"withdangling", false},
                          {"withfileandlinktodir", true},
                          {"withlinktofile", false},
                          {"withsubs", true},
                          {"linktowithsub", true},
                          {"linktoempty", false},
                          {"withimage", true},
                          {"withcuesheet", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Ids id = Child(folder.get(), c.name);
        // The same question is asked in three ways: through the listed id, by path, and by path
        // with the link count as a hint. All three must agree.
        EXPECT_EQ(Attributes(folder.get(), id.get(), SFGAO_HASSUBFOLDER) != 0, c.has);
        // The folder's link count, where given, never changes the answer.
        const std::string path = tree_.path("t/" + std::string(c.name));
        struct stat st;
        // stat follows links, so for "linktowithsub" and "linktoempty" the count is that of the
        // folder they lead to and not of the link itself.
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(shell::HasSubFolder(path), c.has);
        EXPECT_EQ(shell::HasSubFolder(path, st.st_nlink), c.has);
    }
}

TEST_F(NamespaceTest, AttributesOfSeveralIdsAreThoseThatHoldForAll) {
    tree_.folder("t/dir");
    tree_.file("t/file.txt");
    const ComPtr<IShellFolder> folder = BindPath(tree_.path("t"));
    const Ids dir = Child(folder.get(), "dir");
    const Ids file = Child(folder.get(), "file.txt");
    LPCITEMIDLIST both[] = {dir.get(), file.get()};
    // The answer is what both items have in common. The folder has both bits and the file only
    // SFGAO_HASPROPSHEET, so SFGAO_FOLDER drops out.
    ULONG attributes = SFGAO_FOLDER | SFGAO_HASPROPSHEET;
    ASSERT_EQ(folder->GetAttributesOf(2, both, &attributes), S_OK);
    EXPECT_EQ(attributes, SFGAO_HASPROPSHEET);
}

TEST_F(NamespaceTest, AnEntryThatVanishedHasNoAttributes) {
    tree_.file("t/gone.txt");
    const ComPtr<IShellFolder> folder = BindPath(tree_.path("t"));
    // The id is fetched while the file exists and stays usable as a name after the file is gone.
    // What the test looks at is that the attribute call notices the loss.
    const Ids id = Child(folder.get(), "gone.txt");
    ASSERT_EQ(::unlink(tree_.path("t/gone.txt").c_str()), 0);
    LPCITEMIDLIST one = id.get();
    ULONG attributes = SFGAO_HASPROPSHEET | SFGAO_FOLDER;
    // Called directly because the Attributes helper expects S_OK. On failure the mask must be
    // cleared as well, or a caller that ignores the result would take its own question for the
    // answer.
    EXPECT_EQ(folder->GetAttributesOf(1, &one, &attributes), E_FILE_NOT_FOUND);
    EXPECT_EQ(attributes, 0u);
}

// While a caller takes a listing's answers, a folder it listed is answered for as the listing saw
// it, without looking again: its sub-folders offered, even once it is gone. Files, and every
// question asked outside, look at the disk.
TEST_F(NamespaceTest, AListedFolderIsAnsweredAsListedWhileTheCallerTakesTheListingsAnswers) {
    tree_.folder("t/empty");
    tree_.file("t/file.txt");
    tree_.link("t/link", tree_.path("t/empty"));
    const ComPtr<IShellFolder> folder = BindPath(tree_.path("t"));
    const Ids empty = Child(folder.get(), "empty");
    const Ids link = Child(folder.get(), "link");
    const Ids file = Child(folder.get(), "file.txt");
    ASSERT_TRUE(empty && link && file);
    // Asked outside the scope below, the empty folder is looked into and offers no sub-folder.
    // This is the answer the later ones differ from.
    EXPECT_EQ(Attributes(folder.get(), empty.get()), RealFolder);
    EXPECT_EQ(Attributes(folder.get(), link.get()), RealFolder | SFGAO_LINK);
    // Has to be parsed before the folder is removed, since parsing a missing path fails.
    const Ids emptyAbsolute = Parse(tree_.path("t/empty"));

    ASSERT_EQ(::rmdir(tree_.path("t/empty").c_str()), 0);
    ASSERT_EQ(::unlink(tree_.path("t/file.txt").c_str()), 0);
    {
        // The listing's answers hold for the lifetime of this object, so the braces around it are
        // part of the test. What is asked after them goes to the disk again.
        const AnswersAsListed asListed;
        // SFGAO_HASSUBFOLDER is now present although the folder was empty and is gone by now:
        // without looking, the answer is that there may be something to expand.
        EXPECT_EQ(Attributes(folder.get(), empty.get()), RealFolder | SFGAO_HASSUBFOLDER);
        EXPECT_EQ(Attributes(folder.get(), link.get()),
                  RealFolder | SFGAO_LINK | SFGAO_HASSUBFOLDER);
        SHFILEINFO info{};
        // The same holds for icons: the absolute list of the removed folder still gets the open
        // folder icon.
        SHGetFileInfo(emptyAbsolute.get(), 0, &info, sizeof info,
                      SHGFI_SYSICONINDEX | SHGFI_PIDL | SHGFI_OPENICON);
        EXPECT_EQ(info.iIcon, SystemImageList::indexOf(SystemImageList::Kind::OpenFolder));
        LPCITEMIDLIST one = file.get();
        ULONG attributes = SFGAO_HASPROPSHEET;
        // A file gets no such treatment. Its loss is reported even inside the scope.
        EXPECT_EQ(folder->GetAttributesOf(1, &one, &attributes), E_FILE_NOT_FOUND);
    }
    LPCITEMIDLIST one = empty.get();
    ULONG attributes = SFGAO_HASPROPSHEET | SFGAO_HASSUBFOLDER;
    EXPECT_EQ(folder->GetAttributesOf(1, &one, &attributes), E_FILE_NOT_FOUND);
    // The link itself is still on disk, so the call succeeds, but its target is gone and the
    // folder bit has to go with it.
    EXPECT_EQ(Attributes(folder.get(), link.get(), SFGAO_LINK | SFGAO_FOLDER), SFGAO_LINK)
        << "a link whose folder is gone is no folder";
}

TEST_F(NamespaceTest, MediaAnswerHasSubFolderWithoutBeingRead) {
    // Two empty folders: only the one on a fixed volume is looked into.
    tree_.folder("disc/nothing-below");
    const Ids disc = Parse(tree_.path("disc"));
    const Ids vol = Parse(tree_.path("vol/inner"));
    const ComPtr<IShellFolder> desktop = Desktop();
    const ULONG mask = SFGAO_HASSUBFOLDER | SFGAO_REMOVABLE | SFGAO_FOLDER;
    // An empty folder on a fixed volume was looked into, so the sub-folder bit is missing.
    // SFGAO_REMOVABLE is asked for as well and must not appear for this volume.
    EXPECT_EQ(Attributes(desktop.get(), vol.get(), mask), SFGAO_FOLDER);
    EXPECT_EQ(Attributes(desktop.get(), disc.get(), mask),
              SFGAO_HASSUBFOLDER | SFGAO_REMOVABLE | SFGAO_FOLDER);
    // An entry further down the disc is answered like the disc itself. It is empty, so the bit in
    // the answer can only come from not having looked.
    const Ids inside = Parse(tree_.path("disc/nothing-below"));
    EXPECT_EQ(Attributes(desktop.get(), inside.get(), SFGAO_HASSUBFOLDER), SFGAO_HASSUBFOLDER);
}

// Browsing down from a folder onto a mount point: the share or disc below is not read to draw an
// expand button nor looked at to bind, and what lies below it is treated the same.
TEST_F(NamespaceTest, AMountPointReachedFromItsParentFolderTakesItsVolumesClass) {
    struct Case {
        const char* fsType;
        const char* device;
    };
    const Case cases[] = {{"nfs4", "server:/export"}, {"iso9660", "/dev/sr1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fsType);
        // A tree for each case, because the case removes folders from it. The volume table below
        // is replaced for one pass of the loop in the same way.
        DiscTree tree;
        // Empty folders: reading one would answer "no sub-folders".
        tree.folder("mnt/share/below");
        tree.folder("mnt/local");
        const VolumesGuard volumes({{"/", "ext4", "/dev/vda", "", {}},
                                    {tree.path("mnt/share"), c.fsType, c.device, "", {}}});
        const ComPtr<IShellFolder> mnt = BindPath(tree.path("mnt"));
        ASSERT_TRUE(mnt);
        const Ids share = Child(mnt.get(), "share");
        const Ids local = Child(mnt.get(), "local");
        ASSERT_TRUE(share && local);
        const ULONG mask = SFGAO_HASSUBFOLDER | SFGAO_FOLDER;
        // "local" and "share" lie side by side in one listing, yet only "share" is a mount point.
        // The empty "local" is read and has nothing to expand, while "share" is answered from its
        // volume's class.
        EXPECT_EQ(Attributes(mnt.get(), local.get(), mask), SFGAO_FOLDER);
        EXPECT_EQ(Attributes(mnt.get(), share.get(), mask), SFGAO_HASSUBFOLDER | SFGAO_FOLDER);

        // The folder reached by binding has to carry the volume's class along, so that its child
        // "below" gets the same answer without being read.
        const ComPtr<IShellFolder> shareFolder = Bind(mnt.get(), share.get());
        ASSERT_TRUE(shareFolder);
        const Ids below = Child(shareFolder.get(), "below");
        ASSERT_TRUE(below);
        EXPECT_EQ(Attributes(shareFolder.get(), below.get(), mask),
                  SFGAO_HASSUBFOLDER | SFGAO_FOLDER);

        // A share that went away still binds as listed: its listing is what finds out.
        ASSERT_EQ(::rmdir(tree.path("mnt/share/below").c_str()), 0);
        EXPECT_TRUE(Bind(shareFolder.get(), below.get()));
        // The counterpart on the fixed volume: there binding looks at the disk, so a removed
        // folder must not bind.
        ASSERT_EQ(::rmdir(tree.path("mnt/local").c_str()), 0);
        EXPECT_FALSE(Bind(mnt.get(), local.get()));
    }
}

TEST_F(NamespaceTest, TheDesktopHoldsComputerHomeThenItsOwnFolders) {
    tree_.folder("home/Desktop/Projects");
    tree_.folder("home/Desktop/.secret");
    tree_.file("home/Desktop/note.txt");
    tree_.folder("home/Documents");
    const ComPtr<IShellFolder> desktop = Desktop();
    // Computer and Home come before the desktop's own folders, even before a name such as
    // ".secret" in the next check.
    EXPECT_EQ(SortedNames(desktop.get(), SHCONTF_FOLDERS),
              (std::vector<std::string>{"コンピュータ", "ホーム", "Projects"}));
    EXPECT_EQ(SortedNames(desktop.get(), SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN),
              (std::vector<std::string>{"コンピュータ", "ホーム", ".secret", "Projects"}));
    EXPECT_EQ(SortedNames(desktop.get(), SHCONTF_NONFOLDERS),
              (std::vector<std::string>{"note.txt"}));

    // An empty list stands for the folder that is asked, here the desktop itself. It has a real
    // path for parsing and a fixed name for display.
    const Ids empty = EmptyList();
    EXPECT_EQ(NameOf(desktop.get(), empty.get(), SHGDN_FORPARSING), tree_.path("home/Desktop"));
    EXPECT_EQ(NameOf(desktop.get(), empty.get(), SHGDN_NORMAL), "デスクトップ");
    // The checks below use the places in the enumeration directly: Computer is at 0 and Home at 1.
    // Other tests in this file count on the same places.
    std::vector<Ids> children = Enumerate(desktop.get(), SHCONTF_FOLDERS);
    ASSERT_GE(children.size(), 2u);
    EXPECT_EQ(NameOf(desktop.get(), children[0].get(), SHGDN_FORPARSING), "::Computer");
    EXPECT_EQ(NameOf(desktop.get(), children[1].get(), SHGDN_FORPARSING), tree_.path("home"));

    std::string path;
    EXPECT_TRUE(SHGetPathFromIDList(empty.get(), path));
    EXPECT_EQ(path, tree_.path("home/Desktop"));
    // path still holds the desktop's path from the call before, so the empty string afterwards
    // shows that a failing call clears it.
    EXPECT_FALSE(SHGetPathFromIDList(children[0].get(), path)); // Computer is virtual
    EXPECT_EQ(path, "");
    EXPECT_TRUE(SHGetPathFromIDList(children[1].get(), path));
    EXPECT_EQ(path, tree_.path("home"));
    const Ids projects = Child(desktop.get(), "Projects");
    EXPECT_TRUE(SHGetPathFromIDList(projects.get(), path));
    EXPECT_EQ(path, tree_.path("home/Desktop/Projects"));

    // Home lists the real folder.
    const ComPtr<IShellFolder> home = Bind(desktop.get(), children[1].get());
    ASSERT_TRUE(home);
    EXPECT_EQ(SortedNames(home.get(), SHCONTF_FOLDERS),
              (std::vector<std::string>{"Desktop", "Documents"}));
}

TEST_F(NamespaceTest, ADesktopThatIsHomeShowsOnlyComputerAndHome) {
    tree_.folder("plainhome/sub");
    // Lies on top of the fixture's guard until the end of the test. "sub" is in the home folder
    // and must not turn up among the desktop's own entries.
    const RootsGuard roots(tree_.path("plainhome"), "");
    EXPECT_EQ(SortedNames(Desktop().get(), SHCONTF_FOLDERS | SHCONTF_NONFOLDERS),
              (std::vector<std::string>{"コンピュータ", "ホーム"}));
}

TEST_F(NamespaceTest, ADesktopFolderMadeEarlierFollowsTheEnvironment) {
    // A desktop folder made earlier sees roots set later.
    const ComPtr<IShellFolder> desktop = Desktop();
    tree_.folder("later/Desktop2");
    // The folder object was made under the fixture's roots. Its name is asked for under these, so
    // the root must be looked up at the time of the call and not kept from when the object was
    // made.
    const RootsGuard roots(tree_.path("later"), tree_.path("later/Desktop2"));
    const Ids empty = EmptyList();
    EXPECT_EQ(NameOf(desktop.get(), empty.get(), SHGDN_FORPARSING), tree_.path("later/Desktop2"));
}

TEST_F(NamespaceTest, ComputerListsTheVolumesWorthShowingInOrder) {
    const ComPtr<IShellFolder> desktop = Desktop();
    const std::vector<Ids> children = Enumerate(desktop.get(), SHCONTF_FOLDERS);
    const ComPtr<IShellFolder> computer = Bind(desktop.get(), children.at(0).get());
    ASSERT_TRUE(computer);
    // The root volume comes first and the disc second, followed by the other two. A volume with a
    // label shows the label before its path, one without it a general name. "/proc" is in the
    // table but not in the list.
    EXPECT_EQ(
        SortedNames(computer.get(), SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN),
        (std::vector<std::string>{"ローカル ディスク (/)", "GAME (" + tree_.path("disc") + ")",
                                  "ローカル ディスク (" + tree_.path("vol") + ")",
                                  "ローカル ディスク (" + tree_.path("vol/inner") + ")"}));
    EXPECT_TRUE(Enumerate(computer.get(), SHCONTF_NONFOLDERS).empty());
    const std::vector<Ids> volumes = Enumerate(computer.get(), SHCONTF_FOLDERS);
    ASSERT_EQ(volumes.size(), 4u);
    EXPECT_EQ(NameOf(computer.get(), volumes[0].get(), SHGDN_FORPARSING), "/");
    // The sub-folder bit is left out because it would depend on the real root folder of the
    // machine. The expected value has no SFGAO_CANRENAME, which agrees with the refused rename
    // below.
    EXPECT_EQ(Attributes(computer.get(), volumes[0].get(), AllAttributes & ~SFGAO_HASSUBFOLDER),
              SFGAO_HASPROPSHEET | SFGAO_FOLDER | SFGAO_FILESYSANCESTOR | SFGAO_FILESYSTEM);
    // Volumes keep their names.
    LPITEMIDLIST renamed = nullptr;
    EXPECT_EQ(computer->SetNameOf(nullptr, volumes[0].get(), u"x", 0, &renamed), E_ACCESSDENIED);
    EXPECT_EQ(renamed, nullptr);
}

TEST_F(NamespaceTest, CompareIdsPutsFoldersFirstAndNumbersInNaturalOrder) {
    for (const char* dir : {"folder9", "Folder10", "folderB"})
        tree_.folder(std::string("t/") + dir);
    for (const char* file : {"file10", "a.txt", "file9", "File2"})
        tree_.file(std::string("t/") + file);
    const ComPtr<IShellFolder> folder = BindPath(tree_.path("t"));
    // Case is ignored and runs of digits are compared as numbers, so "folder9" comes before
    // "Folder10" because 9 is less than 10. "folderB" follows them, as digits come before letters.
    // The files are ordered in the same way, after all the folders.
    EXPECT_EQ(SortedNames(folder.get(), SHCONTF_FOLDERS | SHCONTF_NONFOLDERS),
              (std::vector<std::string>{"folder9", "Folder10", "folderB", "a.txt", "File2", "file9",
                                        "file10"}));
}

// The ranks a sort goes by give CompareIDs' own order, for every kind of name a folder holds.
TEST_F(NamespaceTest, RanksOrderChildIdsAsCompareIdsDoes) {
    // Chosen to reach the different ways a name is compared: digits, case, a leading dot, spaces,
    // leading zeros, UTF-8, CP932 bytes and bytes that are not UTF-8 at all.
    for (const char* dir : {"folder9", "Folder10", "folderB", "\x89\xe6\x91\x9c"})
        tree_.folder(std::string("t/") + dir);
    for (const char* file : {"file10", "a.txt", "file9", "File2", "Same", "same", ".hidden",
                             "\xe7\x94\xbb.KVX", "\xff\xfe", "z 1", "z01", "\x89\xe6.TXT"})
        tree_.file(std::string("t/") + file);
    const ComPtr<IShellFolder> folder = BindPath(tree_.path("t"));
    const std::vector<Ids> children =
        Enumerate(folder.get(), SHCONTF_FOLDERS | SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN);
    // Four folders and twelve files. The count makes sure that no odd name was lost in the listing
    // before the orders are compared.
    ASSERT_EQ(children.size(), 16u);
    std::vector<LPCITEMIDLIST> ids;
    for (const Ids& child : children)
        ids.push_back(child.get());
    // With a copy of the last id among them: the two compare equal and share a rank.
    const Ids copy =
        Child(folder.get(), NameOf(folder.get(), ids.back(), SHGDN_FORPARSING | SHGDN_INFOLDER));
    ASSERT_TRUE(copy);
    ids.push_back(copy.get());
    // One rank for each id, in the order the ids are given. The ids stay owned by children and
    // copy, as the vector holds bare pointers.
    const std::vector<int> ranks = RankChildIds(folder.get(), ids);
    ASSERT_EQ(ranks.size(), ids.size());
    // Goes through all 17 by 17 pairs in both directions, each id with itself as well. A
    // comparison that is not symmetric would thus show up against the ranks.
    for (std::size_t i = 0; i < ids.size(); ++i) {
        for (std::size_t j = 0; j < ids.size(); ++j) {
            const int order = CompareResultOrder(folder->CompareIDs(0, ids[i], ids[j]));
            // Turns two ranks into -1, 0 or 1, the form the result of CompareIDs is brought into.
            // Ranks 3 and 5 give -1, equal ranks give 0.
            const int byRank = ranks[i] < ranks[j] ? -1 : ranks[i] > ranks[j] ? 1 : 0;
            EXPECT_EQ(byRank, order) << NameOf(folder.get(), ids[i], SHGDN_FORPARSING) << " / "
                                     << NameOf(folder.get(), ids[j], SHGDN_FORPARSING);
        }
    }
    // As places, in CompareIDs' order, ids that compare equal in the order they are given in:
    // with a copy of the first id in front as well, each copy comes before what it copies.
    const Ids first =
        Child(folder.get(), NameOf(folder.get(), ids.front(), SHGDN_FORPARSING | SHGDN_INFOLDER));
    ASSERT_TRUE(first);
    // Moves the other ids up by one: place 0 now holds a second id for the name at place 1, which
    // gives a pair of equals at the front of the list.
    ids.insert(ids.begin(), first.get());
    const std::vector<std::size_t> order = OrderChildIds(folder.get(), ids);
    // Sorted, the places must read 0, 1, 2 and so on. This proves that no id was dropped or given
    // twice, which the comparison of neighbours below would not notice.
    std::vector<std::size_t> places = order;
    std::sort(places.begin(), places.end());
    for (std::size_t k = 0; k < places.size(); ++k)
        ASSERT_EQ(places[k], k);
    // Neighbours must not fall in CompareIDs' order, and where two are equal the smaller place
    // must come first. Together this describes a stable sort.
    for (std::size_t k = 1; k < order.size(); ++k) {
        const int compared =
            CompareResultOrder(folder->CompareIDs(0, ids[order[k - 1]], ids[order[k]]));
        EXPECT_LE(compared, 0) << k;
        if (compared == 0) {
            EXPECT_LT(order[k - 1], order[k]) << k;
        }
    }
    // The known pair of equals, checked by itself: place 0 must stand before place 1 in the
    // result.
    EXPECT_LT(std::find(order.begin(), order.end(), 0) - order.begin(),
              std::find(order.begin(), order.end(), 1) - order.begin());
}

TEST_F(NamespaceTest, OnlyTheSameNameComparesEqual) {
    tree_.file("t/Same");
    tree_.file("t/same");
    const ComPtr<IShellFolder> folder = BindPath(tree_.path("t"));
    const Ids upper = Child(folder.get(), "Same");
    const Ids lower = Child(folder.get(), "same");
    const Ids again = Child(folder.get(), "same");
    // The two names differ only in case. A comparison that ignores case alone would give 0 and
    // make two files look like one, so case has to decide in the end, and with opposite signs in
    // the two directions.
    const int forward = CompareResultOrder(folder->CompareIDs(0, upper.get(), lower.get()));
    const int backward = CompareResultOrder(folder->CompareIDs(0, lower.get(), upper.get()));
    EXPECT_NE(forward, 0);
    EXPECT_EQ(forward, -backward);
    // Two separately made ids for one file are equal by content and not by address.
    EXPECT_EQ(folder->CompareIDs(0, lower.get(), again.get()), S_OK);
    // The first argument picks the column to compare by. Column 0 is accepted, column 1 must fail
    // and not fall back to the name.
    EXPECT_TRUE(FAILED(folder->CompareIDs(1, lower.get(), again.get())));
    EXPECT_TRUE(FAILED(folder->CompareIDs(0, lower.get(), nullptr)));
}

TEST_F(NamespaceTest, CompareIdsWalksDownLongerLists) {
    tree_.file("a/x");
    tree_.file("a/y");
    const Ids a = Parse(tree_.path("a"));
    const Ids ax = Parse(tree_.path("a/x"));
    const Ids ay = Parse(tree_.path("a/y"));
    const Ids ax2 = Parse(tree_.path("a/x"));
    const ComPtr<IShellFolder> desktop = Desktop();
    // A list that is the beginning of a longer one comes first, so a parent sorts before what it
    // contains. Where the lists have equal length, the first item that differs decides, here "x"
    // and "y".
    EXPECT_LT(CompareResultOrder(desktop->CompareIDs(0, a.get(), ax.get())), 0);
    EXPECT_GT(CompareResultOrder(desktop->CompareIDs(0, ax.get(), a.get())), 0);
    EXPECT_LT(CompareResultOrder(desktop->CompareIDs(0, ax.get(), ay.get())), 0);
    EXPECT_EQ(desktop->CompareIDs(0, ax.get(), ax2.get()), S_OK);
}

TEST_F(NamespaceTest, DisplayNamesComeInEachStrretKind) {
    tree_.file("t/file.txt");
    tree_.file("t/\x93\xfa\x96\x7b\x8c\xea.txt");
    std::string deep = "t";
    // Adds 26 characters at a time until the path is at least 20 longer than MAX_PATH. Each
    // component stays short enough for the file system; only the whole path is too long.
    while (tree_.path(deep).size() < MAX_PATH + 20)
        deep += "/a-rather-long-folder-name";
    tree_.file(deep + "/end.txt");
    const ComPtr<IShellFolder> folder = BindPath(tree_.path("t"));
    const ComPtr<IShellFolder> deepFolder = BindPath(tree_.path(deep));
    const Ids plain = Child(folder.get(), "file.txt");
    const Ids japanese = Child(folder.get(), "\x93\xfa\x96\x7b\x8c\xea.txt");
    const Ids end = Child(deepFolder.get(), "end.txt");
    struct Case {
        IShellFolder* folder;
        LPCITEMIDLIST id;
        DWORD flags;
        std::string name;
        UINT kind;
    };
    // A name that stands in the id as it is shown can be given as an offset into it. A converted
    // name needs the wide form, and a raw path goes into the fixed buffer as bytes. A path too
    // long for that buffer is given in the wide form again. The table holds bare pointers, so the
    // ids above must outlive it.
    const Case cases[] = {
        {folder.get(), plain.get(), SHGDN_NORMAL, "file.txt", STRRET_OFFSET},
        {folder.get(), japanese.get(), SHGDN_NORMAL, "日本語.txt", STRRET_WSTR},
        {folder.get(), plain.get(), SHGDN_FORPARSING, tree_.path("t/file.txt"), STRRET_CSTR},
        {folder.get(), japanese.get(), SHGDN_FORPARSING | SHGDN_INFOLDER,
         "\x93\xfa\x96\x7b\x8c\xea.txt", STRRET_CSTR},
        {deepFolder.get(), end.get(), SHGDN_FORPARSING, tree_.path(deep + "/end.txt"), STRRET_WSTR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A value that is none of the kinds, so a call that leaves it unset is noticed.
        UINT kind = 99;
        EXPECT_EQ(NameOf(c.folder, c.id, c.flags, &kind), c.name);
        EXPECT_EQ(kind, c.kind);
    }
}

// A listed entry's parsing name is its folder's path and its name, whichever kind of folder
// lists it, for a name in any bytes; the Desktop's entries follow the environment.
TEST_F(NamespaceTest, AListedEntryIsParsedAsItsFoldersPathAndItsName) {
    const ComPtr<IShellFolder> desktop = Desktop(); // made before the desktop moves
    tree_.file("later/Desktop2/on-desktop.txt");
    tree_.file("later/notes.txt");
    tree_.file("vol/on-volume.txt");
    tree_.file("t/\xff\xfe.dat");
    const RootsGuard roots(tree_.path("later"), tree_.path("later/Desktop2"));
    // The list from Enumerate is a temporary that lives until the end of the statement, long
    // enough for Bind to use the id at place 1, which is Home. This runs after the new roots are
    // set, so Home means "later".
    const ComPtr<IShellFolder> home =
        Bind(desktop.get(), Enumerate(desktop.get(), SHCONTF_FOLDERS).at(1).get());
    const ComPtr<IShellFolder> volume = BindPath(tree_.path("vol"));
    const ComPtr<IShellFolder> folder = BindPath(tree_.path("t"));
    ASSERT_TRUE(home && volume && folder);
    struct Case {
        IShellFolder* folder;
        std::string name;
        std::string path;
    };
    const Case cases[] = {
        {desktop.get(), "on-desktop.txt", tree_.path("later/Desktop2/on-desktop.txt")},
        {home.get(), "notes.txt", tree_.path("later/notes.txt")},
        {volume.get(), "on-volume.txt", tree_.path("vol/on-volume.txt")},
        {folder.get(), "\xff\xfe.dat", tree_.path("t/\xff\xfe.dat")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const std::vector<Ids> listed = Enumerate(c.folder, SHCONTF_NONFOLDERS);
        // "later" and "vol" hold a folder too, but files alone are asked for, which leaves a
        // single entry whose place is known.
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(NameOf(c.folder, listed[0].get(), SHGDN_FORPARSING), c.path);
        EXPECT_EQ(NameOf(c.folder, listed[0].get(), SHGDN_FORPARSING | SHGDN_INFOLDER), c.name);
        // The size and times have to be found through the same id, which shows that the path built
        // from it reaches the real file even if its bytes are no valid text.
        WIN32_FIND_DATA found;
        EXPECT_EQ(GetFindData(c.folder, listed[0].get(), FindDataFields::SizeAndTimes, found),
                  S_OK);
    }
}

TEST_F(NamespaceTest, APathLongerThanTheBufferFailsOnlyTheBufferForm) {
    std::string deep = "t";
    while (tree_.path(deep).size() < MAX_PATH + 20)
        deep += "/a-rather-long-folder-name";
    tree_.folder(deep);
    const Ids ids = Parse(tree_.path(deep));
    // Left uninitialised: the failing call has to write the empty string itself. A short path is
    // then read into the same buffer to show that the limit is the length and not the call.
    char buffer[MAX_PATH];
    EXPECT_FALSE(SHGetPathFromIDList(ids.get(), buffer));
    EXPECT_STREQ(buffer, "");
    std::string path;
    EXPECT_TRUE(SHGetPathFromIDList(ids.get(), path));
    EXPECT_EQ(path, tree_.path(deep));
    const Ids shortIds = Parse(tree_.path("t"));
    EXPECT_TRUE(SHGetPathFromIDList(shortIds.get(), buffer));
    EXPECT_EQ(std::string(buffer), tree_.path("t"));
}

TEST_F(NamespaceTest, TheDesktopNamesAnItemByItsAbsoluteList) {
    tree_.file("a/b.txt");
    // A list of several items, handed to the desktop as if it were one child. The name and the
    // attributes must be those of the last item.
    const Ids ids = Parse(tree_.path("a/b.txt"));
    const ComPtr<IShellFolder> desktop = Desktop();
    UINT kind = 99;
    EXPECT_EQ(NameOf(desktop.get(), ids.get(), SHGDN_NORMAL, &kind), "b.txt");
    EXPECT_NE(kind, STRRET_OFFSET); // an offset would point past the list's first id
    EXPECT_EQ(NameOf(desktop.get(), ids.get(), SHGDN_FORPARSING), tree_.path("a/b.txt"));
    EXPECT_EQ(Attributes(desktop.get(), ids.get()), RealFile);
}

TEST_F(NamespaceTest, AShiftJisNamedFileRoundTripsAndShowsItsJapaneseName) {
    const std::string raw = "\x93\xfa\x96\x7b\x8c\xea.txt"; // 日本語.txt in CP932
    tree_.file("t/" + raw, "content");
    const ComPtr<IShellFolder> folder = BindPath(tree_.path("t"));
    const std::vector<Ids> listed = Enumerate(folder.get(), SHCONTF_NONFOLDERS);
    ASSERT_EQ(listed.size(), 1u);
    // The display name is converted for reading, while the parsing name below keeps the bytes on
    // disk. If the two were mixed up, the file could no longer be opened by its path.
    EXPECT_EQ(NameOf(folder.get(), listed[0].get(), SHGDN_NORMAL), "日本語.txt");
    EXPECT_EQ(NameOf(folder.get(), listed[0].get(), SHGDN_FORPARSING), tree_.path("t/" + raw));

    const Ids parsed = Parse(tree_.path("t/" + raw));
    ASSERT_TRUE(parsed);
    std::string path;
    ASSERT_TRUE(SHGetPathFromIDList(parsed.get(), path));
    EXPECT_EQ(path, tree_.path("t/" + raw));
    SHFILEINFO info{};
    // The list is passed in place of a path, which SHGFI_PIDL announces. The display name must
    // match the one the folder itself gives.
    ASSERT_NE(SHGetFileInfo(parsed.get(), 0, &info, sizeof info, SHGFI_PIDL | SHGFI_DISPLAYNAME),
              0u);
    EXPECT_STREQ(info.szDisplayName, "日本語.txt");
}

TEST_F(NamespaceTest, BindingGivesChildFoldersAndRefusesFiles) {
    tree_.file("a/b/c.txt");
    const ComPtr<IShellFolder> desktop = Desktop();
    const Ids deep = Parse(tree_.path("a/b"));
    const ComPtr<IShellFolder> b = Bind(desktop.get(), deep.get());
    ASSERT_TRUE(b);
    const Ids empty = EmptyList();
    EXPECT_EQ(NameOf(b.get(), empty.get(), SHGDN_FORPARSING), tree_.path("a/b"));

    const Ids file = Child(b.get(), "c.txt");
    // A pointer that is not null and must never be followed. It lets the test see that a failing
    // call sets its output to null.
    void* object = reinterpret_cast<void*>(1);
    EXPECT_TRUE(FAILED(b->BindToObject(file.get(), nullptr, IID::IShellFolder, &object)));
    EXPECT_EQ(object, nullptr);
    object = reinterpret_cast<void*>(1);
    // The same list binds as a folder above, so here it is the interface asked for that is
    // refused.
    EXPECT_EQ(desktop->BindToObject(deep.get(), nullptr, IID::IMalloc, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // The empty list names the desktop itself, for which NameOf has an answer but binding has
    // none.
    EXPECT_EQ(desktop->BindToObject(empty.get(), nullptr, IID::IShellFolder, &object),
              E_INVALIDARG);
}

TEST_F(NamespaceTest, AFolderThatVanishedFailsToEnumerate) {
    tree_.folder("gone");
    // Bound while the folder exists. The object remains after the folder is removed, and the
    // enumeration is what reports the loss, with its output set to null.
    const ComPtr<IShellFolder> folder = BindPath(tree_.path("gone"));
    ASSERT_TRUE(folder);
    ASSERT_EQ(::rmdir(tree_.path("gone").c_str()), 0);
    IEnumIDList* enumerator = reinterpret_cast<IEnumIDList*>(1);
    EXPECT_EQ(folder->EnumObjects(nullptr, SHCONTF_FOLDERS, &enumerator), E_FILE_NOT_FOUND);
    EXPECT_EQ(enumerator, nullptr);
}

// Runs check as an unprivileged user (in a child process when the suite runs as root, where
// permissions would not stop anything) and exits with its result.
void RunUnprivileged(const std::function<bool()>& check) {
    // The group has to be given up first, as a process that has given up root may no longer change
    // its group. Exit code 2 keeps a failed change of user apart from a failed check, which gives
    // 1.
    if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
        std::_Exit(2);
    // _Exit runs no destructors and no exit handlers. In the child process this matters: the
    // temporary tree belongs to the parent and must not be removed here.
    std::_Exit(check() ? 0 : 1);
}

TEST_F(NamespaceTest, AnUnreadableFolderFailsToEnumerateButOffersToExpand) {
    tree_.file("open/locked/inside.txt");
    tree_.folder("open/locked/sub");
    // Opens the tree's own folder to other users. Otherwise the unprivileged child could not get
    // as far as "locked", and the test would fail for the wrong reason.
    ASSERT_EQ(::chmod(tree_.base().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(tree_.path("open/locked").c_str(), 0), 0);
    const std::string open = tree_.path("open");
    const std::string locked = tree_.path("open/locked");
    // EXPECT_EXIT runs this in a child process, so giving up root does not affect the tests that
    // follow. No EXPECT inside would reach the parent, so the outcome travels as the exit code.
    EXPECT_EXIT(RunUnprivileged([&] {
                    const ComPtr<IShellFolder> folder = BindPath(locked);
                    if (!folder)
                        return false;
                    IEnumIDList* enumerator = reinterpret_cast<IEnumIDList*>(1);
                    const HRESULT hr = folder->EnumObjects(nullptr, SHCONTF_FOLDERS, &enumerator);
                    const ComPtr<IShellFolder> parent = BindPath(open);
                    const std::vector<Ids> children = Enumerate(parent.get(), SHCONTF_FOLDERS);
                    if (children.size() != 1)
                        return false;
                    LPCITEMIDLIST child = children[0].get();
                    ULONG attributes = SFGAO_HASSUBFOLDER;
                    // The parent can be read but "locked" cannot be looked into. The bit must stay
                    // set, so that the user can try to expand the folder and be told then.
                    parent->GetAttributesOf(1, &child, &attributes);
                    return hr == E_ACCESSDENIED && enumerator == nullptr &&
                           attributes == SFGAO_HASSUBFOLDER;
                }),
                testing::ExitedWithCode(0), "");
    ::chmod(tree_.path("open/locked").c_str(), 0755);
}

} // namespace

namespace {

using namespace shell;
using namespace shelltest;

// A disc image the user mounted shows under Computer as a disc does: the optical icon, for an
// image of any file system on a loop device and for a FUSE image mount alike.
TEST(MountedImages, AreListedUnderComputerWithTheOpticalIcon) {
    kvx::fixtures::DiscTree tree;
    const kvx::fixtures::RootsGuard roots(tree.path("home"), tree.path("home/Desktop"));
    tree.folder("home/Desktop");
    // "loop" and "stick" have the same file system type, so for them the device has to make the
    // difference. For "fuse" the device is no path and the type tells.
    const struct {
        const char* folder;
        const char* fsType;
        std::string device;
    } cases[] = {
        {"loop", "vfat", "/dev/loop7"},
        {"fuse", "fuse.fuseiso", "fuseiso"},
        {"stick", "vfat", "/dev/sdz1"}, // no image: not a disc
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        tree.folder(c.folder);
        // Replaces the volume table for one pass, so each case sees the root and its own mount and
        // none of the earlier ones. It must be in place before the path is parsed.
        const VolumesGuard volumes(
            {{"/", "ext4", "/dev/vda", "", {}}, {tree.path(c.folder), c.fsType, c.device, "", {}}});
        const Ids ids = Parse(tree.path(c.folder));
        ASSERT_TRUE(ids);
        SHFILEINFO info{};
        SHGetFileInfo(ids.get(), 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_PIDL);
        const bool optical = std::string_view(c.folder) != "stick";
        // Compares two truth values, so the test fails both when an image lacks the optical icon
        // and when the stick has it.
        EXPECT_EQ(info.iIcon == SystemImageList::indexOf(SystemImageList::Kind::Optical), optical);
    }
}

} // namespace
