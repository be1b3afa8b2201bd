// SPDX-License-Identifier: GPL-3.0-or-later
// What the controls ask about an item besides its name: icons, type names, find data, and the
// Open verb.

#include <fcntl.h>
#include <sys/stat.h>

#include <QLocale>
#include <QMimeDatabase>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fixtures/DiscTree.h"
#include "fixtures/LeakCheck.h"
#include "fixtures/RootsGuard.h"
#include "fixtures/ShellCalls.h"
#include "shell/ListingScope.h"
#include "shell/ShellApi.h"
#include "shell/SystemImageList.h"

namespace {

using namespace shell;
using namespace shelltest;
using kvx::fixtures::DiscTree;
using kvx::fixtures::LeakCheckedTest;
using kvx::fixtures::RootsGuard;
using Kind = SystemImageList::Kind;

// Every field of find data but the attributes, as one comparable value.
std::string FindDataBesidesAttributes(const WIN32_FIND_DATA& found) {
    // The high half is widened to 64 bits before the shift, since shifting a 32-bit value by 32 is
    // undefined in C++.
    const auto ticks = [](const FILETIME& time) {
        return std::to_string((uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime);
    };
    // The names stand in brackets so that a space or digit at a name's end can't run into the next
    // field. strnlen stops at the end of each array, so a name without a terminator, such as the
    // 0xA5 filling a test below starts from, is compared and not read past.
    return ticks(found.ftCreationTime) + " " + ticks(found.ftLastAccessTime) + " " +
           ticks(found.ftLastWriteTime) + " " + std::to_string(found.nFileSizeHigh) + " " +
           std::to_string(found.nFileSizeLow) + " " + std::to_string(found.dwReserved0) + " " +
           std::to_string(found.dwReserved1) + " [" +
           std::string(found.cFileName, strnlen(found.cFileName, sizeof found.cFileName)) + "] [" +
           std::string(found.cAlternateFileName,
                       strnlen(found.cAlternateFileName, sizeof found.cAlternateFileName)) +
           "]";
}

// Each test gets a fresh tree on the real disk, while the roots and the volume table the shell
// sees are replaced by the two guards. Items are therefore looked up through the real file system,
// but which folders count as drives is decided here.
class FileInfoTest : public LeakCheckedTest {
protected:
    // The folder "disc" is an ordinary folder of the tree. It is an optical drive labelled GAME
    // only because the volume table given here says so. The contents matter to later tests:
    // notes.txt holds 5 bytes, and a link to it reports that size.
    FileInfoTest()
        : roots_(tree_.path("home"), ""),
          volumes_({{"/", "ext4", "/dev/vda", "", {}},
                    {tree_.path("disc"), "iso9660", "/dev/sr0", "GAME", {}}}) {
        tree_.folder("home");
        tree_.folder("disc");
        tree_.folder("t/folder");
        tree_.file("t/picture.bmp", "BM");
        tree_.file("t/notes.txt", "hello");
        // The target doesn't exist, so there is nothing to follow: the link has an icon of its
        // own, and its size is the length of the target's name, 7 for "nowhere".
        tree_.link("t/dangling", "nowhere");
    }

    // Asks by id list, adding SHGFI_PIDL itself, so callers pass just the questions. The item must
    // exist. A path that doesn't parse is recorded as a failure but doesn't end the test, because
    // the ASSERT macros can't be used in a function that returns a value.
    SHFILEINFO Info(const std::string& rel, UINT flags, uintptr_t* result = nullptr) {
        const Ids ids = Parse(tree_.path(rel));
        EXPECT_TRUE(ids) << rel;
        // Starting from zero, a field that the call leaves alone reads as zero or empty and not as
        // leftovers of the stack.
        SHFILEINFO info{};
        const uintptr_t r = SHGetFileInfo(ids.get(), 0, &info, sizeof info, flags | SHGFI_PIDL);
        if (result)
            *result = r;
        return info;
    }

    // Members are built in the order they are declared, and both guards take paths from the tree,
    // so the tree has to stay first. Destruction runs the other way: the guards go while the tree
    // is still there.
    DiscTree tree_;
    RootsGuard roots_;
    VolumesGuard volumes_;
};

// With SHGFI_SYSICONINDEX the return value is not a plain success flag but the address of the
// image list, and SHGFI_SMALLICON chooses which of the two lists it is.
TEST_F(FileInfoTest, ThePathFormGivesTheSystemImageListHandle) {
    SHFILEINFO info{};
    const std::string path = tree_.path("t");
    EXPECT_EQ(
        SHGetFileInfo(path.c_str(), 0, &info, sizeof info, SHGFI_SYSICONINDEX | SHGFI_SMALLICON),
        reinterpret_cast<uintptr_t>(&SystemImageList::smallIcons()));
    EXPECT_EQ(SHGetFileInfo(path.c_str(), 0, &info, sizeof info, SHGFI_SYSICONINDEX),
              reinterpret_cast<uintptr_t>(&SystemImageList::largeIcons()));
    // The index comes from the second call, the one for large icons; the folder "t" is no volume
    // and no root, so it has the plain folder's icon.
    EXPECT_EQ(info.iIcon, SystemImageList::indexOf(Kind::Folder));
    EXPECT_EQ(SystemImageList::smallIcons().iconSize(), 16);
    EXPECT_EQ(SystemImageList::largeIcons().iconSize(), 32);
}

// The flags choose the size and the open state, and the item decides whether the open state
// changes anything: a folder turns from "folder" to "folder-open", while a picture and a drive
// keep the icon they have.
TEST_F(FileInfoTest, IconIndicesFollowTheKindOfItem) {
    struct Case {
        std::string rel;
        UINT flags;
        std::string iconName;
    };
    const QMimeDatabase mime;
    // The expected name is taken from the MIME database and not written out, because it depends on
    // the database installed where the tests run.
    const std::string bmpIcon =
        mime.mimeTypeForFile("x.bmp", QMimeDatabase::MatchExtension).iconName().toStdString();
    const Case cases[] = {
        {"t/folder", SHGFI_SYSICONINDEX | SHGFI_SMALLICON, "folder"},
        {"t/folder", SHGFI_SYSICONINDEX | SHGFI_OPENICON, "folder-open"},
        {"t/folder", SHGFI_SYSICONINDEX | SHGFI_OPENICON | SHGFI_SMALLICON, "folder-open"},
        {"t/picture.bmp", SHGFI_SYSICONINDEX | SHGFI_SMALLICON, bmpIcon},
        {"t/picture.bmp", SHGFI_SYSICONINDEX | SHGFI_OPENICON, bmpIcon},
        {"t/dangling", SHGFI_SYSICONINDEX | SHGFI_SMALLICON, "emblem-symbolic-link"},
        {"disc", SHGFI_SYSICONINDEX | SHGFI_SMALLICON, "drive-optical"},
        {"disc", SHGFI_SYSICONINDEX | SHGFI_OPENICON, "drive-optical"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel + " " + std::to_string(c.flags));
        const SHFILEINFO info = Info(c.rel, c.flags);
        // The name is looked up in the small list even for the cases that asked for large icons.
        // That works because an index means the same icon in both lists.
        EXPECT_EQ(SystemImageList::smallIcons().iconName(info.iIcon), c.iconName);
    }
    // A picture whose own icon the theme lacks shows the pictures' generic one.
    const std::vector<std::string> pictureIcons = SystemImageList::smallIcons().iconNames(
        Info("t/picture.bmp", SHGFI_SYSICONINDEX | SHGFI_SMALLICON).iIcon);
    // An ASSERT, since the next check reads the second name and would run past the end of a
    // shorter list.
    ASSERT_GE(pictureIcons.size(), 2u);
    EXPECT_EQ(pictureIcons[1], mime.mimeTypeForFile("x.bmp", QMimeDatabase::MatchExtension)
                                   .genericIconName()
                                   .toStdString());
    // The desktop, Computer and Home.
    const Ids desktop = EmptyList();
    // One structure serves the three questions that follow; each check on iIcon must come right
    // after its own call, before the next one overwrites it.
    SHFILEINFO info{};
    SHGetFileInfo(desktop.get(), 0, &info, sizeof info, SHGFI_PIDL | SHGFI_SYSICONINDEX);
    EXPECT_EQ(info.iIcon, SystemImageList::indexOf(Kind::Desktop));
    // The order of the desktop's folders is relied on here: Computer first, Home second. A change
    // to that order breaks this test and the others that take item 0 for Computer.
    const std::vector<Ids> top = Enumerate(Desktop().get(), SHCONTF_FOLDERS);
    ASSERT_GE(top.size(), 2u);
    SHGetFileInfo(top[0].get(), 0, &info, sizeof info, SHGFI_PIDL | SHGFI_SYSICONINDEX);
    EXPECT_EQ(info.iIcon, SystemImageList::indexOf(Kind::Computer));
    SHGetFileInfo(top[1].get(), 0, &info, sizeof info, SHGFI_PIDL | SHGFI_SYSICONINDEX);
    EXPECT_EQ(info.iIcon, SystemImageList::indexOf(Kind::Home));
}

TEST_F(FileInfoTest, DisplayAndTypeNames) {
    // Type names follow the interface language, Japanese here (no translation installed),
    // whatever the regional formats: the MIME database's Japanese comments.
    const QMimeDatabase mime;
    // A default-constructed QLocale is a copy of the current default, which is what has to be put
    // back afterwards.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
    const std::string folderType = mime.mimeTypeForName("inode/directory").comment().toStdString();
    const std::string textType = mime.mimeTypeForName("text/plain").comment().toStdString();
    // The default is restored before the shell is asked anything, so the Japanese names it returns
    // can't come from the default locale. It is also restored before the first ASSERT, which could
    // leave the test early and pass the Japanese default on to the tests after it.
    QLocale::setDefault(saved);
    ASSERT_NE(folderType, "folder") << "no Japanese comments in the MIME database";
    uintptr_t result = 0;
    SHFILEINFO info = Info("t/notes.txt", SHGFI_DISPLAYNAME | SHGFI_TYPENAME, &result);
    // No icon index was asked for, so the return value is a plain 1 for success.
    EXPECT_EQ(result, 1u);
    EXPECT_STREQ(info.szDisplayName, "notes.txt");
    EXPECT_EQ(info.szTypeName, textType);
    info = Info("t/folder", SHGFI_TYPENAME | SHGFI_SYSICONINDEX | SHGFI_DISPLAYNAME, &result);
    // Once SHGFI_SYSICONINDEX is among the flags, the return value is the list's address, whatever
    // else is asked. Without SHGFI_SMALLICON it is the large list.
    EXPECT_EQ(result, reinterpret_cast<uintptr_t>(&SystemImageList::largeIcons()));
    EXPECT_EQ(info.szTypeName, folderType);
    EXPECT_STREQ(info.szDisplayName, "folder");
    info = Info("t/folder", SHGFI_ATTRIBUTES);
    // Masking with three bits and expecting two also checks the third: an ordinary folder must not
    // be reported as a link.
    EXPECT_EQ(info.dwAttributes & (SFGAO_FOLDER | SFGAO_HASPROPSHEET | SFGAO_LINK),
              SFGAO_FOLDER | SFGAO_HASPROPSHEET);
    info = Info("disc", SHGFI_DISPLAYNAME | SHGFI_TYPENAME);
    // A volume is shown by its label with its mount path in brackets, not by the name of its
    // folder.
    EXPECT_EQ(info.szDisplayName, "GAME (" + tree_.path("disc") + ")");
    EXPECT_STREQ(info.szTypeName, "光学ドライブ");
}

// Within a listing the type of a name typed by its extension alone is asked once for the
// extension: a name that a longer pattern types otherwise keeps its own type and icon.
TEST_F(FileInfoTest, WithinAListingEveryNameKeepsTheTypeItHasAlone) {
    // The position in this list ties a name to its answers: both rounds of questions walk it in
    // the same order, so answers are compared index by index.
    std::vector<std::string> names;
    for (int i = 0; i < 20; ++i)
        names.push_back("f" + std::to_string(i) + ".txt"); // enough to take the listing's way
    // Names on which a lookup by last extension could go wrong: some are typed by their whole
    // name, some by a double extension (a.tar.gz against b.gz), and two differ in case alone (c.C
    // and c.c). "\xff.txt" is not valid UTF-8, while the last name is a valid three-byte
    // character.
    for (const char* name : {"CMakeLists.txt", "meson_options.txt", "a.tar.gz", "b.gz",
                             "Makefile.am", "x.am", "README.md", "y.md", "notes.txt~", "c.C", "c.c",
                             "lib.so.1", "page.1", "\xff.txt", "\xe7\x94\xbb.txt"})
        names.emplace_back(name);
    for (const std::string& name : names)
        tree_.file("types/" + name);
    // Run once outside a listing and once inside, so the scope is the single difference between
    // the two sets of answers.
    const auto askAll = [&] {
        std::vector<std::pair<std::string, int>> answers;
        for (const std::string& name : names) {
            const SHFILEINFO info = Info("types/" + name, SHGFI_TYPENAME | SHGFI_SYSICONINDEX);
            answers.emplace_back(info.szTypeName, info.iIcon);
        }
        return answers;
    };
    const std::vector<std::pair<std::string, int>> alone = askAll();
    // The name must be one of the list above. For another one find() returns the end, and the
    // index would lie outside the answers.
    const auto typeOf = [&](const std::string& name) {
        return alone[std::size_t(std::find(names.begin(), names.end(), name) - names.begin())];
    };
    // The names do tell the types apart here, or the comparison below would prove little.
    ASSERT_NE(typeOf("CMakeLists.txt").first, typeOf("f0.txt").first);
    ASSERT_NE(typeOf("a.tar.gz").first, typeOf("b.gz").first);
    ASSERT_NE(typeOf("c.C").first, typeOf("c.c").first);

    std::vector<std::pair<std::string, int>> listed;
    {
        // The scope lasts until the closing brace, so the second round runs wholly within it and
        // the comparison after it.
        const ListingScope listing;
        listed = askAll();
    }
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(listed[i], alone[i]) << names[i];
}

// Within a listing an item's description is kept for the next question, which is about the same
// item as a rule: never for another one, not even one whose list has the same length.
TEST_F(FileInfoTest, WithinAListingEachItemIsDescribedAsItself) {
    // Same parent and same length as "folder", differing in the last letter alone, so a match by
    // the list's size would take one for the other.
    tree_.folder("t/folded");
    const shell::ListingScope listing;
    struct Case {
        const char* rel;
        const char* name;
        Kind icon;
    };
    // The order is the test: the same item twice in a row, then its neighbour of equal length,
    // then a file, then the first item again after others have taken its place.
    const Case cases[] = {{"t/folder", "folder", Kind::Folder},
                          {"t/folder", "folder", Kind::Folder},
                          {"t/folded", "folded", Kind::Folder},
                          {"t/notes.txt", "notes.txt", Kind::File},
                          {"t/folder", "folder", Kind::Folder}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rel);
        const SHFILEINFO info = Info(c.rel, SHGFI_DISPLAYNAME | SHGFI_SYSICONINDEX);
        EXPECT_STREQ(info.szDisplayName, c.name);
        // A file's icon depends on the installed MIME database, so for notes.txt it is enough that
        // the folder's icon was not carried over from the item before.
        if (c.icon == Kind::Folder) {
            EXPECT_EQ(info.iIcon, SystemImageList::indexOf(c.icon));
        } else {
            EXPECT_NE(info.iIcon, SystemImageList::indexOf(Kind::Folder));
        }
    }
}

TEST_F(FileInfoTest, ADisplayNameTooLongForTheBufferIsCutAtACharacter) {
    std::string rel = "t";
    // Each round adds 25 bytes, a slash and eight characters of three bytes. The path alone ends
    // up longer than the buffer, before the volume's text is put around it.
    while (tree_.path(rel).size() < MAX_PATH + 40)
        rel += "/日本語のフォルダ";
    tree_.folder(rel);
    // Making the deep folder a volume puts its whole path into its display name. A single folder
    // name could not be that long, as file systems commonly stop at 255 bytes. This guard covers
    // the fixture's own until the test ends.
    const VolumesGuard volumes({{"/", "ext4", "", "", {}}, {tree_.path(rel), "ext4", "", "", {}}});
    const SHFILEINFO info = Info(rel, SHGFI_DISPLAYNAME);
    const std::string shown = info.szDisplayName;
    const std::string full = "ローカル ディスク (" + tree_.path(rel) + ")";
    EXPECT_LT(shown.size(), MAX_PATH);
    // The buffer holds MAX_PATH - 1 bytes and a terminator. A character of three bytes that
    // doesn't fit leaves at most two of them unused, so the length is between MAX_PATH - 3 and
    // MAX_PATH - 1.
    EXPECT_GT(shown.size(), MAX_PATH - 4);
    EXPECT_EQ(full.substr(0, shown.size()), shown);
    EXPECT_TRUE(IsValidUtf8(shown));
}

TEST_F(FileInfoTest, AnUnknownItemFailsExceptForTheImageListHandle) {
    SHFILEINFO info{};
    EXPECT_EQ(
        SHGetFileInfo(tree_.path("missing").c_str(), 0, &info, sizeof info, SHGFI_DISPLAYNAME), 0u);
    // The same missing path that just gave 0 now gives the list's address, so a caller that wants
    // the list must not take the result as proof that the item exists. The index is the plain
    // file's.
    EXPECT_EQ(SHGetFileInfo(tree_.path("missing").c_str(), 0, &info, sizeof info,
                            SHGFI_SYSICONINDEX | SHGFI_SMALLICON),
              reinterpret_cast<uintptr_t>(&SystemImageList::smallIcons()));
    EXPECT_EQ(info.iIcon, SystemImageList::indexOf(Kind::File));
    // A structure smaller than the layer's is refused rather than overrun.
    const Ids ids = Parse(tree_.path("t"));
    // The item exists and the flags are good, which leaves the size, one byte short, as the reason
    // for the 0.
    EXPECT_EQ(SHGetFileInfo(ids.get(), 0, &info, sizeof info - 1, SHGFI_PIDL | SHGFI_DISPLAYNAME),
              0u);
}

TEST_F(FileInfoTest, FindDataComesFromTheFile) {
    tree_.file("t/sized.bin", std::string(5000, 'x'));
    const std::string path = tree_.path("t/sized.bin");
    // 2001-02-03 04:05:06.5 UTC
    const struct timespec times[2] = {{981173106, 500000000}, {981173106, 500000000}};
    // Access and write time are both set, and after the file was written, since writing would move
    // the write time again.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    const ComPtr<IShellFolder> folder = BindPath(tree_.path("t"));
    // The lambda hands the raw list straight to Ids, which frees it, and lets the id be const. The
    // id is relative to the folder "t", which is why that folder is passed along with it below.
    const Ids id = [&] {
        LPITEMIDLIST ids = nullptr;
        EXPECT_EQ(folder->ParseDisplayName(nullptr, nullptr, u"sized.bin", nullptr, &ids, nullptr),
                  S_OK);
        return Ids(ids);
    }();
    WIN32_FIND_DATA data{};
    ASSERT_EQ(SHGetDataFromIDList(folder.get(), id.get(), SHGDFIL_FINDDATA, &data, sizeof data),
              S_OK);
    EXPECT_EQ(data.nFileSizeLow, 5000u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_STREQ(data.cFileName, "sized.bin");
    // The value for a file with no other attribute; the next test shows that it isn't combined
    // with the hidden or link bits.
    EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_NORMAL);
    const uint64_t ticks =
        (uint64_t(data.ftLastWriteTime.dwHighDateTime) << 32) | data.ftLastWriteTime.dwLowDateTime;
    // File times count steps of 100 ns from 1601, Unix times seconds from 1970, 11644473600
    // seconds later. The sum is 12625646706 seconds, times ten million, plus 5000000 for the half
    // second: 126256467065000000.
    EXPECT_EQ(ticks, (981173106ull + 11644473600ull) * 10000000ull + 5000000ull);
    // The layout is fixed: 4 bytes of attributes, 24 of times, 16 of sizes and reserved fields,
    // 260 and 14 of names make 318, rounded up to 320 for alignment.
    EXPECT_EQ(sizeof(WIN32_FIND_DATA), 320u);
}

TEST_F(FileInfoTest, FindDataMarksFoldersHiddenEntriesAndLinks) {
    tree_.file("t/.hidden");
    tree_.link("t/link.txt", "notes.txt");
    const ComPtr<IShellFolder> folder = BindPath(tree_.path("t"));
    struct Case {
        const char16_t* name;
        DWORD attributes;
        DWORD size;
    };
    // Attributes are compared as whole values, so an extra bit fails too: a link to a file carries
    // the link bit alone, although its size is that of the file it leads to.
    const Case cases[] = {
        {u"folder", FILE_ATTRIBUTE_DIRECTORY, 0},
        {u".hidden", FILE_ATTRIBUTE_HIDDEN, 0},
        {u"link.txt", FILE_ATTRIBUTE_REPARSE_POINT, 5}, // the target's size
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToAnsi(c.name));
        LPITEMIDLIST ids = nullptr;
        ASSERT_EQ(folder->ParseDisplayName(nullptr, nullptr, c.name, nullptr, &ids, nullptr), S_OK);
        const Ids id(ids);
        WIN32_FIND_DATA data{};
        ASSERT_EQ(SHGetDataFromIDList(folder.get(), id.get(), SHGDFIL_FINDDATA, &data, sizeof data),
                  S_OK);
        EXPECT_EQ(data.dwFileAttributes, c.attributes);
        EXPECT_EQ(data.nFileSizeLow, c.size);
    }
}

TEST_F(FileInfoTest, FindDataOfSizesAndTimesIsTheWholeAnswerLessItsAttributes) {
    tree_.file("t/.hidden", "12");
    tree_.file("t/sized.bin", std::string(5000, 'x'));
    tree_.link("t/link.txt", "notes.txt");
    // 2001-02-03 04:05:06.5 UTC
    const struct timespec times[2] = {{981173106, 500000000}, {981173106, 500000000}};
    ASSERT_EQ(::utimensat(AT_FDCWD, tree_.path("t/sized.bin").c_str(), times, 0), 0);
    const ComPtr<IShellFolder> folder = BindPath(tree_.path("t"));
    struct Case {
        const char16_t* name;
        DWORD size;
    };
    const Case cases[] = {
        {u"sized.bin", 5000}, {u"folder", 0}, {u".hidden", 2}, {u"link.txt", 5}, // the target's
        {u"dangling", 7}, // the link's own: its target's name
    };
    // Alone, and as a listing asks: the whole answer first, then the sizes and times of the same
    // item, and so on for each, so that no item is answered with another's data.
    for (const bool inListing : {false, true}) {
        // An optional lets the same loop body run with and without a scope: it is filled in the
        // second round alone and ends with that round.
        std::optional<ListingScope> listing;
        if (inListing)
            listing.emplace();
        for (const Case& c : cases) {
            SCOPED_TRACE(WideToAnsi(c.name) + (inListing ? " in a listing" : ""));
            LPITEMIDLIST ids = nullptr;
            ASSERT_EQ(folder->ParseDisplayName(nullptr, nullptr, c.name, nullptr, &ids, nullptr),
                      S_OK);
            const Ids id(ids);
            WIN32_FIND_DATA whole{};
            ASSERT_EQ(
                SHGetDataFromIDList(folder.get(), id.get(), SHGDFIL_FINDDATA, &whole, sizeof whole),
                S_OK);
            WIN32_FIND_DATA part;
            // The filling makes an unwritten field visible: it would hold 0xA5 bytes where the
            // whole answer holds real data or zero.
            std::memset(&part, 0xA5, sizeof part);
            ASSERT_EQ(GetFindData(folder.get(), id.get(), FindDataFields::SizeAndTimes, part),
                      S_OK);
            EXPECT_EQ(part.nFileSizeLow, c.size);
            EXPECT_EQ(part.nFileSizeHigh, 0u);
            EXPECT_EQ(part.dwFileAttributes, 0u);
            // Without this the zero attributes of the partial answer would prove nothing, as the
            // whole answer might have had none either.
            EXPECT_NE(whole.dwFileAttributes, 0u);
            EXPECT_EQ(FindDataBesidesAttributes(part), FindDataBesidesAttributes(whole));
            // The other items have whatever times they were created with; this one's were set
            // above, so its ticks can be checked against a known number.
            if (std::u16string_view(c.name) == u"sized.bin") {
                EXPECT_EQ((uint64_t(part.ftLastWriteTime.dwHighDateTime) << 32) |
                              part.ftLastWriteTime.dwLowDateTime,
                          (981173106ull + 11644473600ull) * 10000000ull + 5000000ull);
            }
        }
    }
    // What cannot be had is a failure, and the data is all zero.
    const ComPtr<IShellFolder> desktop = Desktop();
    // Item 0 is Computer, which has no file behind it that could supply sizes or times.
    const std::vector<Ids> top = Enumerate(desktop.get(), SHCONTF_FOLDERS);
    WIN32_FIND_DATA none;
    std::memset(&none, 0xA5, sizeof none);
    EXPECT_TRUE(
        FAILED(GetFindData(desktop.get(), top.at(0).get(), FindDataFields::SizeAndTimes, none)));
    EXPECT_EQ(none.dwFileAttributes, 0u);
    EXPECT_EQ(FindDataBesidesAttributes(none), FindDataBesidesAttributes(WIN32_FIND_DATA{}));
}

TEST_F(FileInfoTest, FindDataFailsForVirtualItemsAndShortBuffers) {
    const ComPtr<IShellFolder> desktop = Desktop();
    const std::vector<Ids> top = Enumerate(desktop.get(), SHCONTF_FOLDERS);
    WIN32_FIND_DATA data{};
    EXPECT_TRUE(FAILED(
        SHGetDataFromIDList(desktop.get(), top.at(0).get(), SHGDFIL_FINDDATA, &data, sizeof data)));
    // A full list, counted from the desktop, so the desktop is the folder to pass with it.
    const Ids ids = Parse(tree_.path("t/notes.txt"));
    EXPECT_EQ(
        SHGetDataFromIDList(desktop.get(), ids.get(), SHGDFIL_FINDDATA, &data, sizeof data - 1),
        E_INVALIDARG);
    // The file, the folder and the buffer are all good here, which leaves the format as the one
    // thing to refuse.
    EXPECT_EQ(SHGetDataFromIDList(desktop.get(), ids.get(), 2, &data, sizeof data), E_INVALIDARG);
}

TEST_F(FileInfoTest, TheOpenVerbHandsTheItemsPathToTheOpenAction) {
    const auto recorder = std::make_shared<OpenRecorder>();
    // The open action is shared by the whole process. The old one is kept so that it can be put
    // back at the end.
    const std::shared_ptr<OpenAction> previous = SetOpenAction(recorder);
    const Ids file = Parse(tree_.path("t/notes.txt"));
    const std::vector<Ids> top = Enumerate(Desktop().get(), SHCONTF_FOLDERS);
    struct Case {
        const char* verb;
        // A borrowed pointer: the lists named file and top own the ids and have to outlive the
        // table.
        LPCITEMIDLIST ids;
        bool opens;
    };
    const Case cases[] = {
        {"Open", file.get(), true},
        {"open", file.get(), true},
        {"print", file.get(), false},
        {"Open", top.at(0).get(), false}, // Computer: nothing to open
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.verb);
        // Cleared for each case, or a refused verb would still show the path recorded by the case
        // before.
        recorder->opened.clear();
        SHELLEXECUTEINFO info{};
        info.cbSize = 60;
        info.fMask = SEE_MASK_INVOKEIDLIST;
        info.lpVerb = c.verb;
        info.lpParameters = "";
        info.lpDirectory = "";
        info.nShow = SW_SHOWNORMAL;
        // The field is declared without const, hence the cast; the case keeps ownership of the
        // list.
        info.lpIDList = const_cast<ITEMIDLIST*>(c.ids);
        EXPECT_EQ(ShellExecuteEx(&info) != 0, c.opens);
        EXPECT_EQ(recorder->opened, c.opens ? std::vector<std::string>{tree_.path("t/notes.txt")}
                                            : std::vector<std::string>{});
    }
    // The path form, without an id list.
    recorder->opened.clear();
    SHELLEXECUTEINFO byPath{};
    byPath.lpVerb = "Open";
    byPath.lpFile = "notes.txt";
    // Kept in a variable because the structure stores just the pointer; the text of a temporary
    // would be gone by the time of the call.
    const std::string folder = tree_.path("t");
    byPath.lpDirectory = folder.c_str();
    EXPECT_TRUE(ShellExecuteEx(&byPath));
    EXPECT_EQ(recorder->opened, std::vector<std::string>{tree_.path("t/notes.txt")});
    // The rest of the structure is as in the call that succeeded, so the missing file is what
    // makes it fail.
    byPath.lpFile = "missing.txt";
    EXPECT_FALSE(ShellExecuteEx(&byPath));
    EXPECT_FALSE(ShellExecuteEx(nullptr));
    // Puts the old action back, and the returned pointer shows that the recorder was the one in
    // force until now.
    EXPECT_EQ(SetOpenAction(previous), recorder);
}

// The lists are static and shared, and entries made by other tests of the same process stay in
// them, so the checks compare indices with each other and never with fixed numbers.
TEST(SystemImageList, IndicesAreStableAndSharedByBothLists) {
    const int bmp = SystemImageList::indexOfIconName("image-bmp-test", Kind::File);
    // A name that is already listed keeps its index, and the kind passed this time is ignored:
    // standIn() below still gives Kind::File from the first call.
    EXPECT_EQ(SystemImageList::indexOfIconName("image-bmp-test", Kind::Folder), bmp);
    EXPECT_NE(SystemImageList::indexOfIconName("text-plain-test", Kind::File), bmp);
    EXPECT_GE(bmp, SystemImageList::indexOf(Kind::Link) + 1);
    EXPECT_EQ(SystemImageList::smallIcons().iconName(bmp), "image-bmp-test");
    EXPECT_EQ(SystemImageList::largeIcons().iconName(bmp), "image-bmp-test");
    EXPECT_EQ(SystemImageList::smallIcons().standIn(bmp), Kind::File);
    // The name of a built-in kind's icon leads to that kind's own index and makes no second entry.
    EXPECT_EQ(SystemImageList::indexOfIconName("folder", Kind::File),
              SystemImageList::indexOf(Kind::Folder));
    // Indices just outside either end, -1 and count(), give an empty name and don't read past the
    // list.
    EXPECT_EQ(SystemImageList::smallIcons().iconName(-1), "");
    EXPECT_EQ(SystemImageList::smallIcons().iconName(SystemImageList::smallIcons().count()), "");
    EXPECT_EQ(SystemImageList::indexOfIconName("", Kind::Drive),
              SystemImageList::indexOf(Kind::Drive));
}

// A file type's icon is asked of the theme by its own name, then by its generic one, then as the
// plain file; a kind of its own (a folder, a disc image) by its name alone.
TEST(SystemImageList, FileTypesFallBackToTheirGenericIconThenToThePlainFile) {
    using Names = std::vector<std::string>;
    const SystemImageList& icons = SystemImageList::smallIcons();
    const int bmp = SystemImageList::indexOfFileType("image-bmp-x", "image-x-generic");
    EXPECT_EQ(icons.iconNames(bmp), (Names{"image-bmp-x", "image-x-generic", "text-x-generic"}));
    EXPECT_EQ(SystemImageList::indexOfFileType("image-bmp-x", "image-x-generic"), bmp);
    // The pair of names identifies an entry: the same own name with another generic one gets
    // another index, since it falls back differently.
    EXPECT_NE(SystemImageList::indexOfFileType("image-bmp-x", "other-generic"), bmp);
    // When the generic name is already the plain file's, it isn't listed a second time.
    EXPECT_EQ(icons.iconNames(SystemImageList::indexOfFileType("text-plain-x", "text-x-generic")),
              (Names{"text-plain-x", "text-x-generic"}));
    EXPECT_EQ(icons.iconNames(SystemImageList::indexOfFileType("", "")), Names{"text-x-generic"});
    EXPECT_EQ(icons.iconNames(SystemImageList::indexOf(Kind::Folder)), Names{"folder"});
    EXPECT_EQ(icons.iconNames(SystemImageList::indexOf(Kind::DiscImage)), Names{"media-optical"});
    EXPECT_TRUE(icons.iconNames(-1).empty());
}

} // namespace
