// SPDX-License-Identifier: GPL-3.0-or-later
// Disc images in the namespace: an image file is a folder of its own, listed beside folders,
// parsed and bound into, its files with sizes and dates, nothing inside renamed or opened.

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "fixtures/DiscImages.h"
#include "fixtures/DiscTree.h"
#include "fixtures/LeakCheck.h"
#include "fixtures/RootsGuard.h"
#include "fixtures/ShellCalls.h"
#include "shell/ShellApi.h"
#include "shell/SystemImageList.h"

namespace {

using namespace shell;
using namespace shelltest;
using kvx::fixtures::DiscTree;
using kvx::fixtures::LeakCheckedTest;
using kvx::fixtures::LocalTime;
using kvx::fixtures::ReadFileBytes;
using kvx::fixtures::RootsGuard;

// One number for both halves lets two times be compared, or checked against a computed value, in a
// single step.
uint64_t Ticks(const FILETIME& time) {
    return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// The image is made from the folder "src", which stays on disk beside it, so tests can hold what
// the shell says of an item inside against what it says of the same item outside.
class ImageFolderTest : public LeakCheckedTest {
protected:
    // The order matters: the image takes a copy of "src" as it is at that moment, so its files,
    // the empty folder SE and the date of A.KVX must all be in place before MakeIso runs.
    ImageFolderTest()
        : roots_(tree_.path("home"), tree_.path("home/Desktop")),
          volumes_({{"/", "ext4", "/dev/vda", "", {}}}) {
        tree_.folder("home/Desktop");
        tree_.file("src/CG/EV/EV001.KVX", "event picture");
        tree_.file("src/CG/A.KVX", std::string(5000, 'a'));
        tree_.file("src/README.TXT", "hello");
        tree_.folder("src/SE");
        // Set after the file is written, because writing would replace it. The time has no odd
        // seconds, so it survives a date format that keeps no fraction.
        tree_.touch("src/CG/A.KVX", 2001, 7, 14, 9, 30);
        tree_.folder("discs");
        // The two options add Rock Ridge and Joliet names, which hold lower case and long names
        // that plain ISO 9660 names can't.
        kvx::fixtures::MakeIso(tree_.path("src"), tree_.path("discs/GAME.iso"), {"-R", "-J"});
        tree_.file("discs/notes.txt", "not an image");
        tree_.folder("discs/folder");
    }

    // The image file's own path on disk. Tests append "/CG" and the like to it, as though the file
    // were a folder.
    std::string image() const { return tree_.path("discs/GAME.iso"); }

    // The normal names of a folder's children under the flags, in listing order.
    static std::vector<std::string> Names(IShellFolder* folder, DWORD flags) {
        std::vector<std::string> names;
        for (const Ids& id : Enumerate(folder, flags))
            names.push_back(NameOf(folder, id.get(), SHGDN_NORMAL));
        return names;
    }

    // The id of the named child, as the folder lists it.
    static Ids Child(IShellFolder* folder, const std::string& name) {
        // Compares the parsing name within the folder, not the display name, so the full name with
        // its extension has to be given. Hidden entries aren't asked for and so aren't found. The
        // matching id is moved out of the temporary list, which then frees the others.
        for (Ids& id : Enumerate(folder, SHCONTF_FOLDERS | SHCONTF_NONFOLDERS))
            if (NameOf(folder, id.get(), SHGDN_FORPARSING | SHGDN_INFOLDER) == name)
                return std::move(id);
        // The failure is recorded but the test goes on with a null id, so callers whose next step
        // needs the id check it with an ASSERT.
        ADD_FAILURE() << "no child " << name;
        return nullptr;
    }

    static ULONG Attributes(IShellFolder* folder, LPCITEMIDLIST id, ULONG mask) {
        // GetAttributesOf uses one variable both ways: it goes in holding the bits asked about and
        // comes back holding those the item has.
        ULONG attributes = mask;
        EXPECT_EQ(folder->GetAttributesOf(1, &id, &attributes), S_OK);
        return attributes;
    }

    // The guards take their paths from the tree, so the tree has to be declared, and thereby
    // built, before them.
    DiscTree tree_;
    RootsGuard roots_;
    VolumesGuard volumes_;
};

TEST_F(ImageFolderTest, AnImageIsListedAmongTheFoldersWithItsOwnIcon) {
    tree_.file("discs/about.txt"); // a file whose name sorts before the image's
    const auto discs = BindPath(tree_.path("discs"));
    ASSERT_TRUE(discs);
    // The image answers to the folders' flag alone. It appears among the folders and is missing
    // from the list of files below, so a caller that asks for both gets it once.
    EXPECT_EQ(SortedNames(discs.get(), SHCONTF_FOLDERS),
              (std::vector<std::string>{"folder", "GAME.iso"}));
    EXPECT_EQ(SortedNames(discs.get(), SHCONTF_NONFOLDERS),
              (std::vector<std::string>{"about.txt", "notes.txt"}));
    // Among the folders, before the files, whichever of the two is compared first.
    EXPECT_EQ(SortedNames(discs.get(), SHCONTF_FOLDERS | SHCONTF_NONFOLDERS),
              (std::vector<std::string>{"folder", "GAME.iso", "about.txt", "notes.txt"}));
    const Ids notes = Child(discs.get(), "about.txt");
    const Ids imageId = Child(discs.get(), "GAME.iso");
    // Asked both ways round, because a sort may call with either item first and needs opposite
    // answers. By name "about.txt" would come before "GAME.iso", so -1 for the image shows that
    // being a folder counts before the name.
    EXPECT_EQ(CompareResultOrder(discs->CompareIDs(0, imageId.get(), notes.get())), -1);
    EXPECT_EQ(CompareResultOrder(discs->CompareIDs(0, notes.get(), imageId.get())), 1);

    const Ids game = Child(discs.get(), "GAME.iso");
    ASSERT_TRUE(game);
    // The mask also holds bits that must come back clear: the image has no file system ancestor
    // bit and isn't read-only. The file itself can be renamed, unlike what is inside it.
    constexpr ULONG mask = SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_HASPROPSHEET |
                           SFGAO_FILESYSANCESTOR | SFGAO_CANRENAME | SFGAO_READONLY;
    EXPECT_EQ(Attributes(discs.get(), game.get(), mask),
              SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_HASPROPSHEET | SFGAO_CANRENAME);

    SHFILEINFO info{};
    // The path form is enough for an image; no id list has to be parsed first.
    ASSERT_NE(SHGetFileInfo(image().c_str(), 0, &info, sizeof info,
                            SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_TYPENAME),
              0u);
    EXPECT_EQ(info.iIcon, SystemImageList::indexOf(SystemImageList::Kind::DiscImage));
    EXPECT_EQ(SystemImageList::smallIcons().iconName(info.iIcon), "media-optical");
    EXPECT_STREQ(info.szTypeName, "ディスク イメージ");
}

// A file or folder inside an image gets the type name and icon the same name gets on disk: a
// known type its description, an unknown one its extension ("KVX ファイル").
TEST_F(ImageFolderTest, AnItemInsideAnImageIsTypedAsTheSameNameOnDisk) {
    // One of each sort: an extension the MIME database knows, one it doesn't, and a folder. The
    // same relative names exist under "src", which is what makes the comparison possible.
    const char* names[] = {"README.TXT", "CG/A.KVX", "SE"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        SHFILEINFO inside{}, onDisk{};
        const std::string insidePath = image() + "/" + name;
        const std::string diskPath = tree_.path(std::string("src/") + name);
        constexpr UINT flags = SHGFI_SYSICONINDEX | SHGFI_SMALLICON | SHGFI_TYPENAME;
        ASSERT_NE(SHGetFileInfo(insidePath.c_str(), 0, &inside, sizeof inside, flags), 0u);
        ASSERT_NE(SHGetFileInfo(diskPath.c_str(), 0, &onDisk, sizeof onDisk, flags), 0u);
        EXPECT_STREQ(inside.szTypeName, onDisk.szTypeName);
        EXPECT_EQ(inside.iIcon, onDisk.iIcon);
    }
    // The loop would also pass if both sides were wrong in the same way, so one type name is
    // checked against its actual text.
    SHFILEINFO kvx{};
    ASSERT_NE(SHGetFileInfo((image() + "/CG/A.KVX").c_str(), 0, &kvx, sizeof kvx, SHGFI_TYPENAME),
              0u);
    EXPECT_STREQ(kvx.szTypeName, "KVX ファイル");
}

TEST_F(ImageFolderTest, ImagesAreToldByTheirExtensionAndTheirContent) {
    // An image's bytes under names with and without an image's extension, in any case; a file
    // of other bytes under an image's name is a plain file.
    const std::vector<uint8_t> iso = ReadFileBytes(image());
    // Describes a data file GAME.bin that is never created in this folder. The sheet still counts
    // as an image there, because the listing goes by its text; whether it can be opened is another
    // matter.
    const std::string sheet = "FILE \"GAME.bin\" BINARY\n  TRACK 01 MODE1/2352\n";
    // The names that must not match come close: "iso" has no dot, ".iso.txt" and "h.cue.bak" have
    // the extension in the wrong place, "g.isox" and "i.bi" are a letter too long or too short.
    // They hold real image content, so the name alone rules them out.
    const struct {
        const char* name;
        bool isImage;
        bool sheetText;
    } cases[] = {
        {"a.iso", true, false},     {"B.ISO", true, false},     {"c.Bin", true, false},
        {"d.img", true, false},     {"e.MDF", true, false},     {"f.cue", true, true},
        {"iso", false, false},      {".iso.txt", false, false}, {"g.isox", false, false},
        {"h.cue.bak", false, true}, {"i.bi", false, false},
    };
    for (const auto& c : cases) {
        if (c.sheetText)
            tree_.file(std::string("kinds/") + c.name, sheet);
        else
            kvx::fixtures::WriteFileBytes(tree_.path(std::string("kinds/") + c.name), iso);
    }
    // The opposite case: the right name with the wrong content, for an image and for a sheet.
    tree_.file("kinds/fake.iso", std::string(50000, 'x'));
    tree_.file("kinds/text.cue", "just a note\n");
    const auto kinds = BindPath(tree_.path("kinds"));
    ASSERT_TRUE(kinds);
    std::vector<std::string> folders, files;
    // Hidden entries are included because ".iso.txt" starts with a dot and would otherwise be
    // missing from both lists.
    for (const Ids& id : Enumerate(kinds.get(), SHCONTF_FOLDERS | SHCONTF_INCLUDEHIDDEN))
        folders.push_back(NameOf(kinds.get(), id.get(), SHGDN_FORPARSING | SHGDN_INFOLDER));
    for (const Ids& id : Enumerate(kinds.get(), SHCONTF_NONFOLDERS | SHCONTF_INCLUDEHIDDEN))
        files.push_back(NameOf(kinds.get(), id.get(), SHGDN_FORPARSING | SHGDN_INFOLDER));
    // Both sides are sorted the same way, so the test doesn't depend on the folder's own order,
    // which need not be that of the bytes.
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    std::vector<std::string> expectedFolders, expectedFiles = {"fake.iso", "text.cue"};
    // Picks the vector first and then appends to it, so each name lands in exactly one of the two
    // expected lists.
    for (const auto& c : cases)
        (c.isImage ? expectedFolders : expectedFiles).push_back(c.name);
    std::sort(expectedFolders.begin(), expectedFolders.end());
    std::sort(expectedFiles.begin(), expectedFiles.end());
    EXPECT_EQ(folders, expectedFolders);
    EXPECT_EQ(files, expectedFiles);
    // A path through a fake image is a path to a file and no further.
    HRESULT parsed = S_OK;
    EXPECT_FALSE(Parse(tree_.path("kinds/fake.iso/CG"), &parsed));
}

TEST_F(ImageFolderTest, APathIntoAnImageParsesBindsAndWalksBack) {
    struct Case {
        std::string inside;
        std::vector<std::string> listed; // folders first, each in name order
    };
    // The last two cases name the same folder, once with a slash at the end, which must make no
    // difference to the result.
    const Case cases[] = {
        {"", {"CG", "SE", "README.TXT"}},
        {"/CG", {"EV", "A.KVX"}},
        {"/CG/EV", {"EV001.KVX"}},
        {"/CG/EV/", {"EV001.KVX"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inside);
        const Ids ids = Parse(image() + c.inside);
        ASSERT_TRUE(ids);
        std::string path;
        // Goes back from the id list to a path. It must give the path that was parsed, less a
        // slash at its end.
        ASSERT_TRUE(SHGetPathFromIDList(ids.get(), path));
        std::string expected = image() + c.inside;
        if (expected.back() == '/')
            expected.pop_back();
        EXPECT_EQ(path, expected);
        // A full id list is counted from the desktop, so one bind from there passes through the
        // folders on disk, the image file and the folders inside it.
        const auto folder = Bind(Desktop().get(), ids.get());
        ASSERT_TRUE(folder);
        EXPECT_EQ(SortedNames(folder.get(), SHCONTF_FOLDERS | SHCONTF_NONFOLDERS), c.listed);
        // An empty list stands for the folder itself, so the folder object has to know its full
        // path, image included.
        EXPECT_EQ(NameOf(folder.get(), EmptyList().get(), SHGDN_FORPARSING), expected);
    }
    // Relative to the image's folder object, and to a folder inside it.
    const auto game = BindPath(image());
    ASSERT_TRUE(game);
    LPITEMIDLIST relative = nullptr;
    ASSERT_EQ(
        game->ParseDisplayName(nullptr, nullptr, u"CG/EV/EV001.KVX", nullptr, &relative, nullptr),
        S_OK);
    const Ids owned(relative);
    // One item for each step from the image's root: CG, EV and EV001.KVX. The image itself isn't
    // counted, as the path started inside it.
    EXPECT_EQ(ItemCount(owned.get()), 3);
    EXPECT_EQ(NameOf(game.get(), owned.get(), SHGDN_FORPARSING), image() + "/CG/EV/EV001.KVX");
}

// Each folder inside an image shows what the same folder of the tree it was made from shows:
// Joliet names held as UTF-16 (Japanese, emoji, 64 characters) whole, and Rock Ridge folders
// relocated for depth in their real places, with no relocation folder.
TEST_F(ImageFolderTest, FoldersInsideShowWhatTheFolderTheImageWasMadeFromShows) {
    // The deep tree passes the eight levels that ISO 9660 allows, so the tool moves its lower
    // folders into "rr_moved". That folder must not show up in any listing, and the moved ones
    // must appear where they were.
    const struct {
        const char* image;
        std::vector<std::string> files;
        std::vector<std::string> options;
    } cases[] = {
        {"WIDE.iso", kvx::fixtures::WideJolietPaths(), kvx::fixtures::JolietOnly()},
        {"DEEP.iso",
         {"A/B/C/D/E/F/G/H/I/J/K/DEEP.KVX", "A/B/C/D/E/F/G/H/MID.KVX", "A/TOP.KVX"},
         {"-R", "-rr_reloc_dir", "rr_moved"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.image);
        const std::string made = tree_.path(std::string("made-") + c.image);
        // The empty entry is the root of the tree and of the image.
        std::vector<std::string> folders = {""};
        for (const std::string& path : c.files) {
            tree_.file(std::string("made-") + c.image + "/" + path, "packed");
            // Collects each folder on the way to the file: "A/B/X" gives "/A" and then "/A/B".
            // Files with a common beginning add the same folder again, which merely repeats a
            // check.
            for (std::size_t slash = path.find('/'); slash != std::string::npos;
                 slash = path.find('/', slash + 1))
                folders.push_back("/" + path.substr(0, slash));
        }
        const std::string image = tree_.path(std::string("discs/") + c.image);
        // Made once all files of the case are written, as the image won't see later ones.
        kvx::fixtures::MakeIso(made, image, c.options);
        for (const std::string& folder : folders) {
            SCOPED_TRACE(folder);
            const auto onDisk = BindPath(made + folder);
            const auto inImage = BindPath(image + folder);
            ASSERT_TRUE(onDisk);
            ASSERT_TRUE(inImage);
            const DWORD all = SHCONTF_FOLDERS | SHCONTF_NONFOLDERS;
            EXPECT_EQ(SortedNames(inImage.get(), all), SortedNames(onDisk.get(), all));
            // Two empty lists would be equal as well. Each folder collected above lies on the way
            // to a file, so none may be empty.
            EXPECT_FALSE(SortedNames(inImage.get(), all).empty());
        }
    }
}

// Runs the same kinds of path from a folder on disk and from the root of an image, since both must
// follow the same rules, also where a path crosses from one into the other.
TEST_F(ImageFolderTest, ARelativePathIsWalkedAlikeOnTheDiskAndInsideAnImage) {
    const auto discs = BindPath(tree_.path("discs"));
    const auto game = BindPath(image());
    ASSERT_TRUE(discs);
    ASSERT_TRUE(game);
    struct Case {
        // Borrowed from the two folder objects above, which live until the test ends.
        IShellFolder* folder;
        std::u16string relative;
        HRESULT result;
        std::string parsed; // the parsing name of what it names, when it parses
        int items;
    };
    const Case cases[] = {
        // Empty components and "." pass; a trailing "/" names the folder itself.
        {discs.get(), u"GAME.iso//CG/./EV", S_OK, image() + "/CG/EV", 3},
        {discs.get(), u"GAME.iso/", S_OK, image(), 1},
        {discs.get(), u"folder/./", S_OK, tree_.path("discs/folder"), 1},
        {game.get(), u"CG//EV/./EV001.KVX", S_OK, image() + "/CG/EV/EV001.KVX", 3},
        {game.get(), u"./CG/", S_OK, image() + "/CG", 1},
        // A path below a folder never leaves it, not even to come back.
        {discs.get(), u"folder/../GAME.iso", E_INVALIDARG, "", 0},
        {discs.get(), u"GAME.iso/CG/../SE", E_INVALIDARG, "", 0},
        {game.get(), u"CG/../SE", E_INVALIDARG, "", 0},
        {game.get(), u"..", E_INVALIDARG, "", 0},
        // Relative means relative.
        {game.get(), u"", E_INVALIDARG, "", 0},
        {game.get(), u"/CG", E_INVALIDARG, "", 0},
    };
    for (const Case& c : cases) {
        // Copies each UTF-16 unit into one char, which is right only because the paths in the
        // table are ASCII.
        SCOPED_TRACE(std::string(c.relative.begin(), c.relative.end()));
        LPITEMIDLIST ids = nullptr;
        ULONG eaten = 0;
        EXPECT_EQ(
            c.folder->ParseDisplayName(nullptr, nullptr, c.relative.c_str(), &eaten, &ids, nullptr),
            c.result);
        // Takes the list over before the result is looked at, so it is freed even when a path
        // parses that should not have.
        const Ids owned(ids);
        // On failure the output must be null, so a caller can't use or free a list that was never
        // made.
        if (FAILED(c.result)) {
            EXPECT_EQ(ids, nullptr);
            continue;
        }
        ASSERT_TRUE(owned);
        // The whole text counts as read, including doubled slashes and a slash at the end: all 9
        // units of "GAME.iso/", although it gives a single item.
        EXPECT_EQ(eaten, c.relative.size());
        EXPECT_EQ(ItemCount(owned.get()), c.items);
        EXPECT_EQ(NameOf(c.folder, owned.get(), SHGDN_FORPARSING), c.parsed);
    }
}

// A path fails as a whole when one step of it doesn't exist; no list for the part that does exist
// is returned.
TEST_F(ImageFolderTest, WhatIsNotInTheImageDoesNotParse) {
    const std::string paths[] = {
        image() + "/MISSING",
        image() + "/CG/MISSING",
        image() + "/README.TXT/x",       // a file holds nothing
        image() + "/SE/x",               // an empty folder
        tree_.path("discs/notes.txt/x"), // not named like an image
    };
    for (const std::string& path : paths) {
        SCOPED_TRACE(path);
        // Starts as success, so the check for failure below holds only if the parse wrote an
        // error.
        HRESULT hr = S_OK;
        EXPECT_FALSE(Parse(path, &hr));
        EXPECT_TRUE(FAILED(hr));
    }
}

TEST_F(ImageFolderTest, TheFilesInsideCarryTheirSizesAndDatesAndAreReadOnly) {
    const auto cg = BindPath(image() + "/CG");
    ASSERT_TRUE(cg);
    const Ids a = Child(cg.get(), "A.KVX");
    const Ids ev = Child(cg.get(), "EV");
    ASSERT_TRUE(a && ev);

    WIN32_FIND_DATA found{};
    ASSERT_EQ(SHGetDataFromIDList(cg.get(), a.get(), SHGDFIL_FINDDATA, &found, sizeof found), S_OK);
    EXPECT_EQ(found.nFileSizeLow, 5000u);
    EXPECT_EQ(found.nFileSizeHigh, 0u);
    // These two are checked bit by bit, as the test makes no claim about the other attributes.
    EXPECT_TRUE(found.dwFileAttributes & FILE_ATTRIBUTE_READONLY);
    EXPECT_FALSE(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
    constexpr int64_t epochDifference = 11'644'473'600;
    // LocalTime gets the same date that the fixture put on the file, so the test holds in any time
    // zone. The seconds since 1970 are moved to 1601 and turned into steps of 100 ns.
    EXPECT_EQ(Ticks(found.ftLastWriteTime),
              uint64_t(int64_t(LocalTime(2001, 7, 14, 9, 30)) + epochDifference) * 10'000'000u);
    EXPECT_STREQ(found.cFileName, "A.KVX");
    // Asked for its sizes and times only, the same file without the attributes.
    WIN32_FIND_DATA part;
    // The structure isn't cleared first, so the fields checked below have to be written by the
    // call, zero attributes included.
    ASSERT_EQ(GetFindData(cg.get(), a.get(), FindDataFields::SizeAndTimes, part), S_OK);
    EXPECT_EQ(part.nFileSizeLow, 5000u);
    EXPECT_EQ(part.dwFileAttributes, 0u);
    EXPECT_EQ(Ticks(part.ftLastWriteTime), Ticks(found.ftLastWriteTime));
    EXPECT_STREQ(part.cFileName, "A.KVX");

    ASSERT_EQ(SHGetDataFromIDList(cg.get(), ev.get(), SHGDFIL_FINDDATA, &found, sizeof found),
              S_OK);
    EXPECT_TRUE(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);

    // The last bit must be clear for items inside an image, as they aren't files of the file
    // system. Renaming is missing and read-only is set, the reverse of the image file.
    constexpr ULONG mask = SFGAO_FOLDER | SFGAO_HASSUBFOLDER | SFGAO_HASPROPSHEET |
                           SFGAO_CANRENAME | SFGAO_READONLY | SFGAO_FILESYSTEM;
    EXPECT_EQ(Attributes(cg.get(), a.get(), mask), SFGAO_HASPROPSHEET | SFGAO_READONLY);
    // EV holds no folder: no expand button for it.
    EXPECT_EQ(Attributes(cg.get(), ev.get(), mask),
              SFGAO_FOLDER | SFGAO_HASPROPSHEET | SFGAO_READONLY);
    const auto game = BindPath(image());
    // CG does hold a folder, EV, so the button that EV lacks is expected here.
    const Ids cgId = Child(game.get(), "CG");
    EXPECT_TRUE(Attributes(game.get(), cgId.get(), SFGAO_HASSUBFOLDER) & SFGAO_HASSUBFOLDER);
}

TEST_F(ImageFolderTest, RenamesInsideAreRefusedAndTheImageStaysAsItWas) {
    // The bytes are kept to compare at the end, so a refusal that had already written something
    // would be noticed.
    const std::vector<uint8_t> before = ReadFileBytes(image());
    const auto cg = BindPath(image() + "/CG");
    ASSERT_TRUE(cg);
    const Ids ev = Child(cg.get(), "EV");
    ASSERT_TRUE(ev);
    LPITEMIDLIST renamed = nullptr;
    // A refused rename must also leave the output null, since there is no new id to hand over.
    EXPECT_EQ(cg->SetNameOf(nullptr, ev.get(), u"EV2", SHGDN_NORMAL, &renamed), E_ACCESSDENIED);
    EXPECT_EQ(renamed, nullptr);
    // Confirming the shown name renames nothing, and is no failure.
    ASSERT_EQ(cg->SetNameOf(nullptr, ev.get(), u"EV", SHGDN_NORMAL, &renamed), S_OK);
    // Success gives back a list even though nothing changed, and the caller has to free it.
    const Ids same(renamed);
    EXPECT_EQ(NameOf(cg.get(), same.get(), SHGDN_NORMAL), "EV");
    EXPECT_EQ(ReadFileBytes(image()), before);
}

TEST_F(ImageFolderTest, TheImageFileItselfRenamesLikeAFile) {
    const auto discs = BindPath(tree_.path("discs"));
    const Ids game = Child(discs.get(), "GAME.iso");
    ASSERT_TRUE(game);
    LPITEMIDLIST renamed = nullptr;
    // The new name keeps an image's extension but in capitals, so the file has to be recognised
    // again under another spelling.
    ASSERT_EQ(discs->SetNameOf(nullptr, game.get(), u"OTHER.ISO", SHGDN_NORMAL, &renamed), S_OK);
    // The new id takes the place of the old one, which still carries the name the file no longer
    // has.
    const Ids other(renamed);
    EXPECT_EQ(NameOf(discs.get(), other.get(), SHGDN_FORPARSING), tree_.path("discs/OTHER.ISO"));
    EXPECT_TRUE(Attributes(discs.get(), other.get(), SFGAO_FOLDER) & SFGAO_FOLDER);
    const auto bound = Bind(discs.get(), other.get());
    ASSERT_TRUE(bound);
    EXPECT_EQ(SortedNames(bound.get(), SHCONTF_FOLDERS), (std::vector<std::string>{"CG", "SE"}));
}

// The item is real and parses, but it has no file on disk that a path could lead another program
// to. Both forms of the call must refuse it, by id list and by path.
TEST_F(ImageFolderTest, OpeningAFileInsideDoesNothing) {
    const auto recorder = std::make_shared<OpenRecorder>();
    const std::shared_ptr<OpenAction> previous = SetOpenAction(recorder);
    const Ids file = Parse(image() + "/README.TXT");
    ASSERT_TRUE(file);
    SHELLEXECUTEINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_INVOKEIDLIST;
    info.lpVerb = "Open";
    info.lpIDList = file.get();
    EXPECT_FALSE(ShellExecuteEx(&info));
    SHELLEXECUTEINFO byPath{};
    byPath.cbSize = sizeof byPath;
    const std::string path = image() + "/README.TXT";
    byPath.lpFile = path.c_str();
    EXPECT_FALSE(ShellExecuteEx(&byPath));
    // Checked after both calls: neither may have reached the open action before it returned
    // failure.
    EXPECT_TRUE(recorder->opened.empty());
    SetOpenAction(previous);
}

TEST_F(ImageFolderTest, AFileNamedLikeAnImageThatIsNoneIsAPlainFile) {
    tree_.file("discs/FAKE.bin", std::string(40000, 'x'));
    tree_.file("discs/EMPTY.cue");
    // Content that passes the test but whose image cannot be opened: its data file is missing.
    tree_.file("discs/BROKEN.cue", "FILE \"MISSING.bin\" BINARY\n  TRACK 01 MODE1/2352\n");
    const auto discs = BindPath(tree_.path("discs"));
    ASSERT_TRUE(discs);
    for (const char* name : {"FAKE.bin", "EMPTY.cue", "BROKEN.cue"}) {
        SCOPED_TRACE(name);
        const Ids id = Child(discs.get(), name);
        ASSERT_TRUE(id);
        // True for the one file whose text is a proper sheet. The listing shows it as a folder,
        // since it doesn't look for the data file; the other two fail the check of their content
        // and are listed as files.
        const bool named = std::string_view(name) == "BROKEN.cue";
        EXPECT_EQ((Attributes(discs.get(), id.get(), SFGAO_FOLDER) & SFGAO_FOLDER) != 0, named);
        void* object = nullptr;
        // Binding needs the image opened, so it fails for all three, the one shown as a folder
        // included, and the output stays null.
        const HRESULT hr = discs->BindToObject(id.get(), nullptr, IID::IShellFolder, &object);
        EXPECT_TRUE(FAILED(hr));
        EXPECT_EQ(object, nullptr);
        HRESULT parsed = S_OK;
        EXPECT_FALSE(Parse(tree_.path("discs/") + name + "/CG", &parsed));
        EXPECT_TRUE(FAILED(parsed));
    }
}

TEST_F(ImageFolderTest, ARawImageWithItsCueSheetReadsTheSame) {
    using kvx::fixtures::RawMode;
    // Writes the content of the ISO again as raw sectors. The mode and the 150 have to be the same
    // here and in the sheet, or the two files would describe different layouts.
    kvx::fixtures::WriteRawImage(image(), tree_.path("discs/GAME.bin"), RawMode::Mode2Form1, 150);
    // An ISO file holds 2048 bytes for each sector, so its size gives the count the sheet is
    // written with.
    const std::size_t sectors = ReadFileBytes(image()).size() / 2048;
    tree_.file("discs/GAME.cue", kvx::fixtures::CueSheetText("GAME.bin", RawMode::Mode2Form1,
                                                             uint32_t(sectors), 150));
    // Both files open as the same disc: the sheet through the data file it names, and the data
    // file by itself.
    for (const char* name : {"GAME.cue", "GAME.bin"}) {
        SCOPED_TRACE(name);
        const auto ev = BindPath(tree_.path("discs/") + name + "/CG/EV");
        ASSERT_TRUE(ev);
        EXPECT_EQ(SortedNames(ev.get(), SHCONTF_NONFOLDERS), std::vector<std::string>{"EV001.KVX"});
    }
}

TEST_F(ImageFolderTest, AFolderWhoseRecordPointsOutsideTheImageFailsToListAndSaysSo) {
    std::vector<uint8_t> bytes = ReadFileBytes(image());
    // The folder's record is made to point 100 sectors past the last one, so there is nothing to
    // read at that place. The record itself stays readable, and so does the root that holds it.
    kvx::fixtures::SetRecordExtent(bytes, "CG", uint32_t(bytes.size() / 2048 + 100));
    kvx::fixtures::WriteFileBytes(tree_.path("discs/BROKEN.iso"), bytes);
    const auto broken = BindPath(tree_.path("discs/BROKEN.iso"));
    ASSERT_TRUE(broken);
    // The damage is confined to CG: the image still opens and its root still lists.
    EXPECT_EQ(SortedNames(broken.get(), SHCONTF_NONFOLDERS),
              std::vector<std::string>{"README.TXT"});
    const Ids cg = Child(broken.get(), "CG");
    ASSERT_TRUE(cg);
    // The button stays: opening the folder is what shows that it cannot be read.
    EXPECT_TRUE(Attributes(broken.get(), cg.get(), SFGAO_HASSUBFOLDER) & SFGAO_HASSUBFOLDER);
    const auto folder = Bind(broken.get(), cg.get());
    ASSERT_TRUE(folder) << "binding reads the records of the folder above only";
    IEnumIDList* items = nullptr;
    // The enumeration itself fails. An empty list would have looked just like an empty folder, and
    // the user would not learn that something can't be read.
    EXPECT_TRUE(FAILED(folder->EnumObjects(nullptr, SHCONTF_FOLDERS, &items)));
    EXPECT_EQ(items, nullptr);
    HRESULT hr = S_OK;
    // Parsing EV has to look it up in CG's records, so here the failure comes already from the
    // parse, where binding to CG alone went well.
    EXPECT_FALSE(Parse(tree_.path("discs/BROKEN.iso/CG/EV"), &hr));
    EXPECT_TRUE(FAILED(hr));
}

TEST_F(ImageFolderTest, AnImageReplacedSinceItWasOpenedIsReadAfresh) {
    using kvx::fixtures::RawMode;
    const std::size_t sectors = ReadFileBytes(image()).size() / 2048;
    kvx::fixtures::WriteRawImage(image(), tree_.path("discs/GAME.bin"), RawMode::Mode1);
    tree_.file("discs/GAME.cue",
               kvx::fixtures::CueSheetText("GAME.bin", RawMode::Mode1, uint32_t(sectors), 0));
    // Listing both images once is part of the setup: whatever the shell keeps of an opened image
    // exists from here on.
    for (const char* name : {"GAME.iso", "GAME.cue"})
        ASSERT_EQ(SortedNames(BindPath(tree_.path("discs/") + name).get(), SHCONTF_FOLDERS),
                  (std::vector<std::string>{"CG", "SE"}));

    // Another disc in place of the image, and in place of the sheet's data file alone.
    tree_.folder("other/MOVIE");
    // Built outside "discs" and then renamed over the old file, so the image is exchanged in one
    // step and not rewritten in place.
    kvx::fixtures::MakeIso(tree_.path("other"), tree_.path("new.iso"), {"-R", "-J"});
    std::filesystem::rename(tree_.path("new.iso"), image());
    // Reads the image that has just been replaced, so it must come after the first rename, or the
    // raw file would hold the old disc again.
    kvx::fixtures::WriteRawImage(image(), tree_.path("new.bin"), RawMode::Mode1);
    std::filesystem::rename(tree_.path("new.bin"), tree_.path("discs/GAME.bin"));
    // The sheet's own file was not touched, so noticing the new disc through GAME.cue means
    // looking at the data file too, not just at the file that was named.
    for (const char* name : {"GAME.iso", "GAME.cue"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(SortedNames(BindPath(tree_.path("discs/") + name).get(), SHCONTF_FOLDERS),
                  std::vector<std::string>{"MOVIE"});
    }
}

} // namespace
