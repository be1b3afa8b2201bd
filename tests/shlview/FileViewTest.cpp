// SPDX-License-Identifier: GPL-3.0-or-later
// TFileView on its own over the real shell namespace, on folder trees made in a temporary folder:
// what it lists and how it shows it, sorting, renaming, and that it gives every id list back.

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QLocale>
#include <QTest>

#include <gtest/gtest.h>

#include "FileViewFixture.h"
#include "LockingShell.h"
#include "gui/Screen.h"
#include "shell/ShellResults.h"

namespace {

using fvtest::FileViewTest;
using gui::TListItem;
using gui::TTreeNode;
using shlview::TFileView;
using shlview::TFolderView;

// Runs the list against folder trees on disk and compares its rows with what the shell and the
// file system report. A test usually builds files through disc, has ShowFolder fill the list from
// the record of the tree's selected node, and then reads captions, sub-items and item data back by
// caption. Mask and locale take effect at a fill, so a test that changes them fills again. The
// sort directions in shlview::SortDirections are shared by the lists of the process, and a fill
// sets them back to +1.
std::set<std::string> AsSet(const std::vector<std::string>& names) {
    return {names.begin(), names.end()};
}

// The absolute id list of a path, as the desktop parses it.
shlview::IdList Parse(const std::string& path) {
    const std::u16string wide = QString::fromStdString(path).toStdU16String();
    // The result of the parse is dropped. Because the pointer starts as null, a failure that
    // leaves it untouched yields an IdList around null. The path is read as UTF-8, so this helper
    // suits names that are valid UTF-8, not raw code page bytes.
    shell::LPITEMIDLIST parsed = nullptr;
    shlview::DesktopFolder->ParseDisplayName(nullptr, nullptr, wide.c_str(), nullptr, &parsed,
                                             nullptr);
    return shlview::IdList(parsed);
}

// Asks the list's current folder for the name behind the item's relative id, so it tells which
// file the item really stands for, whatever its caption says. The list must have a folder and the
// item must come from that folder, since a relative id means nothing elsewhere.
std::string ParsingNameOf(const TFileView& list, const TListItem* item) {
    std::string name;
    shlview::GetItemDisplayName(list.Folder(), TFileView::ItemData(item)->RelativeId.get(),
                                shell::SHGDN_FORPARSING, name);
    return name;
}

TEST_F(FileViewTest, LoadedSetsTheFourColumnsAndTheImageLists) {
    struct Expected {
        const char* caption; // the bytes, so that no editor's encoding can change them
        int width;
        gui::TAlignment alignment;
    };
    const Expected expected[] = {
        {"\xE5\x90\x8D\xE5\x89\x8D", 120, gui::taLeftJustify},
        {"\xEF\xBD\xBB\xEF\xBD\xB2\xEF\xBD\xBD\xEF\xBE\x9E", 60, gui::taRightJustify},
        {"\xEF\xBE\x8C\xEF\xBD\xA7\xEF\xBD\xB2\xEF\xBE\x99\xE3\x81\xAE\xE7\xA8\xAE\xE9\xA1\x9E",
         120, gui::taLeftJustify},
        {"\xE6\x9B\xB4\xE6\x96\xB0\xE6\x97\xA5\xE6\x99\x82", 120, gui::taLeftJustify},
    };
    ShowWindows();
    ASSERT_EQ(list->Columns().Count(), 4);
    for (int i = 0; i < 4; ++i) {
        const gui::TListColumn* column = list->Columns()[i];
        EXPECT_EQ(column->Caption().toUtf8(), QByteArray(expected[i].caption)) << i;
        // The header view paints from the model, so the caption is checked there as well as in the
        // column object; the two could otherwise drift apart.
        EXPECT_EQ(list->model()->headerData(i, Qt::Horizontal).toString().toUtf8(),
                  QByteArray(expected[i].caption))
            << i;
        EXPECT_EQ(list->header()->sectionSize(i), expected[i].width) << i;
        EXPECT_EQ(column->Alignment(), expected[i].alignment) << i;
    }
    EXPECT_FALSE(list->isHeaderHidden());
    EXPECT_EQ(list->ViewStyle(), gui::vsReport);
    EXPECT_FALSE(list->IsExecute());
    EXPECT_TRUE(list->Mask().empty());
    EXPECT_EQ(list->Folder(), nullptr);

    // Columns beyond the fourth stay as they were; a second Loaded adds nothing.
    TFileView wide;
    // Five columns exist before Loaded runs. The first four captions get overwritten, while the
    // fifth must keep its caption "c4" and its width of 77. The count stays 5 after two calls, so
    // Loaded fills up to four columns and does not append blindly.
    for (int i = 0; i < 5; ++i)
        wide.Columns().Add()->SetCaption(QString("c%1").arg(i));
    wide.Columns()[4]->SetWidth(77);
    wide.Loaded();
    wide.Loaded();
    ASSERT_EQ(wide.Columns().Count(), 5);
    EXPECT_EQ(wide.Columns()[0]->Caption().toUtf8(), QByteArray(expected[0].caption));
    EXPECT_EQ(wide.Columns()[4]->Caption(), "c4");
    EXPECT_EQ(wide.Columns()[4]->Width(), 77);

    // Both image lists: items show icons in the report and in the large-icon style.
    disc.file("one.txt");
    ShowFolder("");
    ASSERT_NE(Item("one.txt"), nullptr);
    EXPECT_FALSE(Item("one.txt")->icon(0).isNull());
    list->SetViewStyle(gui::vsIcon);
    EXPECT_EQ(list->iconSize(), QSize(32, 32));
    EXPECT_FALSE(Item("one.txt")->icon(0).isNull());
}

TEST_F(FileViewTest, TheMaskDecidesWhichFilesAreListed) {
    // Some names are there for one rule each: "x.bmpx" rejects prefix matching, and the y and z
    // names have extensions that differ only in non-ASCII bytes. In the last one the second byte,
    // 0x5C, is also the ASCII backslash, so code that takes it for a separator would cut the name.
    for (const char* name : {"a.bmp", "B.BMP", "c.Bmp", "noext", "two.dots.bmp", "two.bmp.txt",
                             "x.bmpx", "y.\xC3\xA4", "z.\xC3\x84", ".hidden", "\x83\x5C.bmp"})
        disc.file(std::string("m/") + name);
    disc.folder("m/pics");
    disc.folder("m/sub.bmp");
    disc.file("m/sub.bmp/plain");
    // Folders are expected in each case below, "pics" without an extension as much as "sub.bmp":
    // the mask filters files only.
    const std::set<std::string> folders = {"pics", "sub.bmp"};
    const std::string cp932 = "\xE3\x82\xBD.bmp"; // the name above, shown

    struct Case {
        const char* what;
        std::vector<std::string> mask;
        std::set<std::string> files;
    };
    // Entries are compared with the text from the last dot on, dot included. So "two.bmp.txt"
    // counts as ".txt" and is absent under ".bmp", and the entry "BMP" can equal no extension
    // because it lacks the dot.
    const std::vector<Case> cases = {
        {"empty: everything",
         {},
         {"a.bmp", "B.BMP", "c.Bmp", "noext", "two.dots.bmp", "two.bmp.txt", "x.bmpx", "y.\xC3\xA4",
          "z.\xC3\x84", ".hidden", cp932}},
        {"every ASCII case", {".bmp"}, {"a.bmp", "B.BMP", "c.Bmp", "two.dots.bmp", cp932}},
        {"upper-case entry", {".BMP"}, {"a.bmp", "B.BMP", "c.Bmp", "two.dots.bmp", cp932}},
        {"no dot matches nothing", {"BMP"}, {}},
        {"the last dot counts", {".txt", ".bmpx"}, {"two.bmp.txt", "x.bmpx"}},
        {"only ASCII letters change case", {".\xC3\xA4"}, {"y.\xC3\xA4"}},
        {"a name that is all extension", {".HIDDEN"}, {".hidden"}},
        {"an empty entry", {""}, {}},
    };
    for (const Case& c : cases) {
        // The mask has to be set before the fill, which is the moment it is applied.
        list->SetMask(c.mask);
        ShowFolder("m");
        std::set<std::string> expected = folders;
        expected.insert(c.files.begin(), c.files.end());
        EXPECT_EQ(AsSet(Captions()), expected) << c.what;
    }

    // The extension is the last component's: a folder's dot does not give its files one.
    list->SetMask({".bmp"});
    ShowFolder("m/sub.bmp");
    EXPECT_TRUE(Captions().empty());

    // Writing the mask copies it and changes nothing shown until the next fill.
    std::vector<std::string> mask = {".txt"};
    ShowFolder("m");
    list->SetMask(mask);
    mask.push_back(".bmp");
    // The fill ran under the ".bmp" mask: two folders plus the five matching files make 7. Setting
    // ".txt" afterwards has not removed any of them.
    EXPECT_EQ(Captions().size(), 7u);
    EXPECT_EQ(list->Mask(), std::vector<std::string>{".txt"});
    ShowFolder("m");
    EXPECT_EQ(AsSet(Captions()), (std::set<std::string>{"pics", "sub.bmp", "two.bmp.txt"}));
}

// The real namespace, with some items that lack the property-sheet attribute.
class FileViewHiddenTest : public FileViewTest {
protected:
    void SetUp() override {
        // GoogleTest constructs the whole fixture, the guard member included, before it calls
        // SetUp, so the guard is already in force when the base class does its setup here.
        FileViewTest::SetUp();
        disc.file("u/shown.txt");
        disc.file("u/hidden.txt");
        disc.folder("u/open");
        disc.folder("u/closed");
        disc.file("u/closed/inside.txt");
        hiding.HidePropertySheet(disc.path("u/hidden.txt"));
        hiding.HidePropertySheet(disc.path("u/closed"));
    }
    // Made before the tree, so that the tree starts at the hiding desktop.
    locking::DesktopGuard hiding;
};

TEST_F(FileViewHiddenTest, ItemsWithoutAPropertySheetAreNotListedWhateverTheMask) {
    // "hidden.txt" would pass the ".txt" mask and "closed" would pass as a folder, so their
    // absence in both rounds shows that the attribute check is separate from the mask and applies
    // to files and folders alike.
    for (const std::vector<std::string>& mask :
         {std::vector<std::string>{}, std::vector<std::string>{".txt"}}) {
        list->SetMask(mask);
        ShowFolder("u");
        EXPECT_EQ(AsSet(Captions()), (std::set<std::string>{"open", "shown.txt"}))
            << "mask of " << mask.size() << " entries";
    }
}

TEST_F(FileViewTest, SizesShowInKilobytesRoundedUpPastTheByteCount) {
    struct Case {
        const char* name;
        std::uint64_t bytes;
        const char* text;
    };
    // The text is bytes / 1024 in whole numbers, plus 1, padded with blanks to four places. 1023
    // gives 0 + 1 = 1, but exactly 1024 gives 1 + 1 = 2, so this is not ordinary rounding up.
    // 5000000 gives 4882 + 1 = 4883. For 4 GiB + 1023 the low 32 bits add 0 kilobytes, and the
    // high part gives 4194304 + 1.
    const Case cases[] = {
        {"s0", 0, "   1KB"},
        {"s1023", 1023, "   1KB"},
        {"s1024", 1024, "   2KB"},
        {"s5000000", 5000000, "4883KB"},
        {"s123456789", 123456789, "120564KB"},       // more than four places
        {"s5GiB", 5ull << 30, "5242881KB"},          // past 32 bits
        {"s4GiB", (4ull << 30) + 1023, "4194305KB"}, // the high part alone
    };
    for (const Case& c : cases)
        disc.sparseFile(std::string("sizes/") + c.name, c.bytes);
    disc.folder("sizes/folder");
    ShowFolder("sizes");
    for (const Case& c : cases) {
        const TListItem* item = Item(c.name);
        ASSERT_NE(item, nullptr) << c.name;
        // Sub-items are counted without the caption: SubItem(0) is column 1, the size, SubItem(1)
        // the type and SubItem(2) the date.
        EXPECT_EQ(item->SubItem(0).toStdString(), c.text) << c.name;
    }
    EXPECT_EQ(Item("folder")->SubItem(0), "   1KB") << "a folder counts as 0 bytes";
}

// The desktop's Computer is virtual: no find data, so neither a size nor a date, yet it is listed.
TEST_F(FileViewTest, AnItemWithoutFindDataShowsNoSizeAndNoDate) {
    const TTreeNode* desktop = tree->Items().GetFirstNode();
    ASSERT_NE(desktop, nullptr);
    // The root node of the tree is the desktop, and its record is handed to the list directly,
    // because this folder is not reached through a path on disc.
    list->ShowFolder(TFolderView::ItemData(desktop));
    const TListItem* computer =
        Item("\xE3\x82\xB3\xE3\x83\xB3\xE3\x83\x94\xE3\x83\xA5\xE3\x83\xBC\xE3\x82\xBF");
    ASSERT_NE(computer, nullptr) << "the desktop lists its Computer";
    EXPECT_EQ(computer->SubItem(0).toStdString(), "");
    EXPECT_EQ(computer->SubItem(2).toStdString(), "");
}

TEST_F(FileViewTest, DatesShowTheLocalesSeparatorsAndTheWholeYearOutsideDosDates) {
    disc.file("dates/recent");
    disc.touch("dates/recent", 2024, 3, 5, 14, 7);
    disc.file("dates/y2k");
    disc.touch("dates/y2k", 2000, 1, 2, 3, 4);
    disc.file("dates/late");
    disc.touch("dates/late", 2099, 12, 31, 23, 59);
    disc.sparseFile("dates/old", 10);
    disc.touch("dates/old", 1975, 6, 1, 12, 0);
    disc.file("dates/future");
    disc.touch("dates/future", 2110, 7, 4, 9, 5);

    ShowFolder("dates");
    EXPECT_EQ(Item("y2k")->SubItem(2), "00/01/02 03:04");
    EXPECT_EQ(Item("late")->SubItem(2), "99/12/31 23:59");
    // Outside the DOS dates two digits would tell 1975 from 2075 no more: the year shows whole.
    EXPECT_EQ(Item("old")->SubItem(2), "1975/06/01 12:00");
    EXPECT_EQ(Item("future")->SubItem(2), "2110/07/04 09:05");
    EXPECT_EQ(Item("old")->SubItem(0), "   1KB");

    struct Case {
        QLocale locale;
        const char* recent;
    };
    const Case cases[] = {
        {QLocale::c(), "24/03/05 14:07"},
        {QLocale(QLocale::German, QLocale::Germany), "24.03.05 14:07"},
        {QLocale(QLocale::Finnish, QLocale::Finland), "24.03.05 14.07"},
        {QLocale(QLocale::Japanese, QLocale::Japan), "24/03/05 14:07"},
        {QLocale(QLocale::Korean, QLocale::SouthKorea), "24.03.05 14:07"},
    };
    const QLocale saved;
    for (const Case& c : cases) {
        QLocale::setDefault(c.locale);
        ShowFolder("dates");
        EXPECT_EQ(Item("recent")->SubItem(2).toStdString(), c.recent)
            << c.locale.name().toStdString();
        EXPECT_EQ(Item("old")->SubItem(2).mid(4, 1), QString(c.recent).mid(2, 1))
            << "the same separators around a whole year";
    }
    QLocale::setDefault(saved);
}

TEST_F(FileViewTest, TypesIconsAndTheLinkOverlayComeFromTheShell) {
    disc.sparseFile("kinds/pic.bmp", 100);
    disc.sparseFile("kinds/notes.txt", 100);
    disc.folder("kinds/dir");
    disc.link("kinds/ln.bmp", "pic.bmp");
    disc.link("kinds/broken", "missing");
    ShowFolder("kinds");
    // Stops the test if a name is missing, because the lines below use the result of Item without
    // checking it for null. The link whose target does not exist must be listed too.
    ASSERT_EQ(AsSet(Captions()),
              (std::set<std::string>{"pic.bmp", "notes.txt", "dir", "ln.bmp", "broken"}));

    for (const char* name : {"pic.bmp", "notes.txt", "dir"}) {
        // The expected type and icon come from a separate query by absolute id list, which is why
        // SHGFI_PIDL is passed: with it the first argument is read as an id list and not as a
        // path. No type name or icon number is fixed in the test.
        const shlview::IdList ids = Parse(disc.path(std::string("kinds/") + name));
        shell::SHFILEINFO info{};
        ASSERT_NE(shell::SHGetFileInfo(ids.get(), 0, &info, sizeof info,
                                       shell::SHGFI_SYSICONINDEX | shell::SHGFI_TYPENAME |
                                           shell::SHGFI_PIDL),
                  0u);
        const TListItem* item = Item(name);
        EXPECT_EQ(item->SubItem(1).toStdString(), info.szTypeName) << name;
        EXPECT_FALSE(item->SubItem(1).isEmpty()) << name;
        EXPECT_EQ(item->ImageIndex(), info.iIcon) << name;
        EXPECT_EQ(item->OverlayIndex(), 0) << name;
    }
    EXPECT_NE(Item("pic.bmp")->SubItem(1), Item("notes.txt")->SubItem(1));
    EXPECT_NE(Item("pic.bmp")->SubItem(1), Item("dir")->SubItem(1));

    for (const char* name : {"ln.bmp", "broken"}) {
        EXPECT_EQ(Item(name)->OverlayIndex(), 1) << name;
        EXPECT_TRUE(TFileView::ItemData(Item(name))->Attributes & shell::SFGAO_LINK) << name;
    }
    // What a user sees: the link looks like its target with a mark of its own.
    EXPECT_EQ(Item("ln.bmp")->ImageIndex(), Item("pic.bmp")->ImageIndex());
    // The image index is the same for both, so the difference in the rendered pixels must come
    // from the overlay.
    EXPECT_NE(Item("ln.bmp")->icon(0).pixmap(16).toImage(),
              Item("pic.bmp")->icon(0).pixmap(16).toImage());
    // The mask has one bit more than the expected value, 0x10000. That bit must be clear on a
    // plain folder and the other three set; bits outside the mask are not compared. The next check
    // is stricter: a plain file must have the property-sheet bit and nothing else.
    EXPECT_EQ(TFileView::ItemData(Item("dir"))->Attributes & 0x30010040u, 0x30000040u);
    EXPECT_EQ(TFileView::ItemData(Item("notes.txt"))->Attributes, shell::SFGAO_HASPROPSHEET);
}

// The column the header marks, and whether it marks it ascending; -1 when it marks none.
// A screen reader is told the same: the marked column's header alone has a description.
std::pair<int, bool> IndicatorOf(const TFileView& list) {
    const QHeaderView* header = list.header();
    if (!header->isSortIndicatorShown())
        return {-1, true};
    const int column = header->sortIndicatorSection();
    for (int i = 0; i < list.columnCount(); ++i) {
        const QString described =
            list.model()->headerData(i, Qt::Horizontal, Qt::AccessibleDescriptionRole).toString();
        EXPECT_EQ(described.isEmpty(), i != column) << "column " << i;
    }
    return {column, header->sortIndicatorOrder() == Qt::AscendingOrder};
}

// With an icon theme installed, kinds of file look different: the type's own icon, else its
// generic one ("image-x-generic"), else the theme's plain file; folders have the folder's.
TEST_F(FileViewTest, ATextAPictureAndAFolderShowDifferentIconsOfTheTheme) {
    disc.file("icons/notes.txt", "text");
    disc.file("icons/pic.bmp", "BM");
    disc.folder("icons/dir");
    ShowWindows();
    ShowFolder("icons");
    std::vector<QImage> seen;
    for (const char* name : {"notes.txt", "pic.bmp", "dir"}) {
        const TListItem* item = Item(name);
        ASSERT_NE(item, nullptr) << name;
        const QIcon icon = item->icon(0);
        EXPECT_FALSE(icon.name().isEmpty()) << name << " has no icon of the theme";
        seen.push_back(icon.pixmap(16).toImage());
        EXPECT_FALSE(seen.back().isNull()) << name;
    }
    EXPECT_NE(seen[0], seen[1]) << "the text and the picture";
    EXPECT_NE(seen[0], seen[2]) << "the text and the folder";
    EXPECT_NE(seen[1], seen[2]) << "the picture and the folder";
}

class FileViewSortTest : public FileViewTest {
protected:
    void SetUp() override {
        FileViewTest::SetUp();
        disc.sparseFile("sort/small.txt", 1500); // "   2KB"
        disc.touch("sort/small.txt", 2024, 1, 15, 12, 0);
        disc.sparseFile("sort/mid.bmp", 5000000); // "4883KB"
        disc.touch("sort/mid.bmp", 1999, 6, 1, 12, 0);
        disc.sparseFile("sort/big.zip", 123456789); // "120564KB"
        disc.touch("sort/big.zip", 2010, 8, 20, 12, 0);
        ShowWindows();
        ShowFolder("sort");
    }
    using Order = std::vector<std::string>;
    // Whether the column's texts run in the direction, by lstrcmpA.
    bool Runs(int subItem, int direction) const {
        const std::vector<std::string> texts = Column(subItem);
        for (std::size_t i = 1; i < texts.size(); ++i)
            if (shell::lstrcmpA(texts[i - 1].c_str(), texts[i].c_str()) * direction > 0)
                return false;
        return true;
    }
    std::pair<int, bool> Indicator() const { return IndicatorOf(*list); }
};

TEST_F(FileViewSortTest, AFillListsInTheFoldersOwnOrder) {
    EXPECT_EQ(Captions(), (Order{"big.zip", "mid.bmp", "small.txt"}));
    EXPECT_EQ(Column(0), (Order{"120564KB", "4883KB", "   2KB"}));
    EXPECT_EQ(Indicator(), std::make_pair(0, true)) << "the names, ascending";
}

// The size column sorts by the byte size and the date column by the time, whatever the texts:
// as texts "12289KB" came before "4883KB" and 1999 ("99/...") after 2005 ("05/...").
TEST_F(FileViewTest, SizeAndDateColumnsSortByValueFirstDescendingThenAscending) {
    const struct {
        const char* name;
        std::uint64_t bytes;
        int year, minute;
    } files[] = {
        {"zero", 0, 2005, 0},          // "   1KB", like the next one
        {"k1023", 1023, 1999, 0},      // "   1KB"
        {"m5", 5000000, 2110, 0},      // "4883KB", "2110/..."
        {"mb12", 12u << 20, 2005, 30}, // "12289KB", half an hour after zero
        {"m123", 123456789, 1975, 0},  // "120564KB", "1975/..."
    };
    for (const auto& f : files) {
        disc.sparseFile(std::string("values/") + f.name, f.bytes);
        disc.touch(std::string("values/") + f.name, f.year, 6, 1, 12, f.minute);
    }
    ShowWindows();
    const auto Indicator = [this] { return IndicatorOf(*list); };
    using Order = std::vector<std::string>;
    struct Case {
        int column;
        Order ascending;
    };
    const Case cases[] = {
        {1, {"zero", "k1023", "m5", "mb12", "m123"}},
        {3, {"m123", "k1023", "zero", "mb12", "m5"}},
        {0, {"k1023", "m5", "m123", "mb12", "zero"}},
    };
    for (const Case& c : cases) {
        ShowFolder("values"); // a fill: the directions are +1 again
        const Order descending(c.ascending.rbegin(), c.ascending.rend());
        ClickHeader(c.column);
        EXPECT_EQ(Captions(), descending) << "column " << c.column;
        EXPECT_EQ(Indicator(), std::make_pair(c.column, false)) << "column " << c.column;
        ClickHeader(c.column);
        EXPECT_EQ(Captions(), c.ascending) << "column " << c.column;
        EXPECT_EQ(Indicator(), std::make_pair(c.column, true)) << "column " << c.column;
        ClickHeader(c.column);
        EXPECT_EQ(Captions(), descending) << "column " << c.column;
    }
    // The texts stay as they were.
    EXPECT_EQ(Item("mb12")->SubItem(0), "12289KB");
    EXPECT_EQ(Item("zero")->SubItem(0), "   1KB");
    EXPECT_EQ(Item("m123")->SubItem(2), "1975/06/01 12:00");
    EXPECT_EQ(Item("k1023")->SubItem(2), "99/06/01 12:00");
    ShowFolder("values");
    EXPECT_EQ(Indicator(), std::make_pair(0, true)) << "a fill orders by name again";
}

// Computer has no find data: ordered by size or date it comes before every item that has.
TEST_F(FileViewSortTest, ItemsWithoutFindDataComeFirstInAscendingOrder) {
    list->ShowFolder(TFolderView::ItemData(tree->Items().GetFirstNode()));
    for (const int column : {1, 3}) {
        ClickHeader(column);
        ClickHeader(column); // ascending
        const std::vector<std::string> texts = Column(column - 1);
        ASSERT_FALSE(texts.empty());
        EXPECT_EQ(texts.front(), "") << "column " << column;
        const auto firstWithData = std::find_if(texts.begin(), texts.end(),
                                                [](const std::string& t) { return !t.empty(); });
        EXPECT_TRUE(std::all_of(firstWithData, texts.end(),
                                [](const std::string& t) { return !t.empty(); }))
            << "column " << column;
    }
}

TEST_F(FileViewSortTest, TheTypeColumnSortsByItsTexts) {
    // Type names come from the shell, so no fixed order is expected here. Column 2 holds sub-item
    // 1, and Runs checks just that its texts go down after one click and up after two.
    ClickHeader(2);
    EXPECT_TRUE(Runs(1, -1)) << "descending";
    ClickHeader(2);
    EXPECT_TRUE(Runs(1, +1)) << "ascending";
    EXPECT_EQ(AsSet(Captions()), (std::set<std::string>{"big.zip", "mid.bmp", "small.txt"}));
}

TEST_F(FileViewSortTest, EveryFillOfAnyListStartsTheDirectionsAgain) {
    bool fired = false;
    list->OnColumnClick = [&](QObject*, int) { fired = true; };
    ClickHeader(1);
    ASSERT_EQ(Captions(), (Order{"big.zip", "mid.bmp", "small.txt"}));
    EXPECT_EQ(shlview::SortDirections[1], -1);
    EXPECT_FALSE(fired) << "the click is the list's own";

    // Directions are shared by every list of the program: another list's fill resets them.
    TFileView other;
    other.Loaded();
    other.ShowFolder(TFolderView::ItemData(tree->Selected()));
    EXPECT_EQ(shlview::SortDirections, (std::array<int, 4>{1, 1, 1, 1}));
    ClickHeader(1);
    EXPECT_EQ(Captions(), (Order{"big.zip", "mid.bmp", "small.txt"})) << "descending again";
}

TEST_F(FileViewSortTest, AColumnBeyondTheFourthSortsNothing) {
    list->Columns().Add()->SetCaption("extra");
    list->Columns()[4]->SetWidth(40);
    ClickHeader(1);
    const Order before = Captions();
    const std::array<int, 4> directions = shlview::SortDirections;
    ClickHeader(4);
    EXPECT_EQ(Captions(), before);
    EXPECT_EQ(shlview::SortDirections, directions);
    EXPECT_EQ(Indicator(), std::make_pair(1, false)) << "the mark stays where the order is from";
}

TEST_F(FileViewTest, EachFillRunsInABracketAndRestoresTheViewStyle) {
    for (const char* name : {"a", "b", "c"})
        disc.file(std::string("fill/") + name);
    // The state of the list and the cursor at the moment a handler runs. It is captured inside the
    // handlers because the fill has put most of it back by the time it returns.
    struct Seen {
        gui::TViewStyle style;
        gui::Cursor cursor;
        int updates;
        bool drawing;
        gui::TSortType sorting;
    };
    std::vector<Seen> inserts, deletions;
    const auto seen = [&] {
        return Seen{list->ViewStyle(), gui::Screen::GetCursor(), list->Items().UpdateCount(),
                    list->updatesEnabled(), list->SortType()};
    };
    list->OnInsert = [&](QObject*, TListItem*) { inserts.push_back(seen()); };
    list->OnDeletion = [&](QObject*, TListItem*) { deletions.push_back(seen()); };
    list->SetViewStyle(gui::vsSmallIcon);
    // The view style and the sort type are treated differently: the style set above returns after
    // the fill, while the sort type ends as stNone and is not restored. The directions below start
    // away from +1 so that their reset can be seen.
    list->SetSortType(gui::stText);
    shlview::SortDirections = {-1, -1, 1, -1};

    ShowFolder("fill");
    list->ShowFolder(TFolderView::ItemData(tree->Selected()));
    // Two fills of three files report 3 + 3 insertions. Only the second finds items to remove,
    // hence three deletions.
    ASSERT_EQ(inserts.size(), 6u);
    ASSERT_EQ(deletions.size(), 3u) << "the second fill deletes the first one's items";
    for (const std::vector<Seen>* all : {&inserts, &deletions})
        for (const Seen& s : *all) {
            EXPECT_EQ(s.cursor, gui::crHourGlass);
            // A count of exactly 1 means that the handlers run inside a single update bracket,
            // neither outside it nor in a nested one.
            EXPECT_EQ(s.updates, 1);
            EXPECT_FALSE(s.drawing);
        }
    // The old items go before the style is switched; the new ones come in under vsList.
    EXPECT_EQ(deletions.back().style, gui::vsSmallIcon);
    EXPECT_EQ(inserts.back().style, gui::vsList);
    EXPECT_EQ(inserts.back().sorting, gui::stNone);
    EXPECT_EQ(list->ViewStyle(), gui::vsSmallIcon);
    EXPECT_EQ(gui::Screen::GetCursor(), gui::crDefault);
    EXPECT_EQ(list->Items().UpdateCount(), 0);
    EXPECT_TRUE(list->updatesEnabled());
    EXPECT_EQ(list->SortType(), gui::stNone);
    EXPECT_EQ(shlview::SortDirections, (std::array<int, 4>{1, 1, 1, 1}));

    // Inside a bracket of someone else's, the cursor that was showing comes back.
    gui::Screen::SetCursor(gui::crHourGlass);
    list->ShowFolder(TFolderView::ItemData(tree->Selected()));
    EXPECT_EQ(gui::Screen::GetCursor(), gui::crHourGlass);
    gui::Screen::SetCursor(gui::crDefault);
}

// The fill sorts its items once, by the folder's ids; the order is the one a stable sort of the
// listing by CompareIDs gives, also where case, digits and bytes that are not UTF-8 meet.
TEST_F(FileViewTest, AFillOrdersItsItemsAsTheFolderComparesThem) {
    // "Same" and "same", like "a.txt" and "A.txt", are separate files only where the file system
    // tells case apart. The total of 16 rows, 12 files and 4 folders, depends on that.
    for (const char* name : {"Same", "same", "file10", "file9", "File2", "a.txt", "A.txt",
                             "\xff\xfe", "\x89\xe6.TXT", "\xe7\x94\xbb.txt", "z 1", "z01"})
        disc.file(std::string("order/") + name);
    for (const char* name : {"folderB", "Folder10", "folder9", "\x89\xe6\x91\x9c"})
        disc.folder(std::string("order/") + name);
    ShowFolder("order");
    shell::IShellFolder* folder = list->Folder();
    ASSERT_NE(folder, nullptr);

    std::vector<shelltest::Ids> ids = shelltest::Enumerate(folder, 0xE0);
    // CompareIDs packs its order into the code part of an HRESULT, so it has to go through
    // CompareResultOrder before the sign means anything. The sort is stable, so ids that compare
    // equal keep the order of the enumeration.
    std::stable_sort(ids.begin(), ids.end(), [folder](const auto& a, const auto& b) {
        return shell::CompareResultOrder(folder->CompareIDs(0, a.get(), b.get())) < 0;
    });
    std::vector<std::string> expected;
    // Parsing names are compared instead of captions because they keep a file's raw bytes, which a
    // caption shows decoded.
    for (const shelltest::Ids& id : ids)
        expected.push_back(shelltest::NameOf(folder, id.get(), shell::SHGDN_FORPARSING));
    std::vector<std::string> shown;
    for (int i = 0; i < list->Items().Count(); ++i)
        shown.push_back(ParsingNameOf(*list, list->Items()[i]));
    ASSERT_EQ(shown.size(), 16u);
    EXPECT_EQ(shown, expected);
    ClickHeader(0);
    ClickHeader(0);
    EXPECT_EQ(Captions().size(), 16u);
    shown.clear();
    for (int i = 0; i < list->Items().Count(); ++i)
        shown.push_back(ParsingNameOf(*list, list->Items()[i]));
    EXPECT_EQ(shown, expected) << "sorting by the name column twice gives the fill's order";
}

// The rows go into the list together and are reported inserted afterwards: a handler may delete
// or add items meanwhile, and the list still ends up in the folder's order.
TEST_F(FileViewTest, InsertionHandlersMayChangeTheListTheyAreReportedFrom) {
    for (const char* name : {"c", "a", "d", "b"})
        disc.file(std::string("hooks/") + name);
    int reported = 0;
    list->OnInsert = [&](QObject*, TListItem* item) {
        ASSERT_EQ(item->ListView(), list.get());
        ++reported;
        // Clearing in the first report removes all four rows, the reported one included. The other
        // three must then not be reported, so the count stays at 1 and the list ends empty.
        if (reported == 1)
            list->Items().Clear(); // the rows not yet reported with it
    };
    ShowFolder("hooks");
    EXPECT_EQ(reported, 1);
    EXPECT_EQ(list->Items().Count(), 0);

    reported = 0;
    TListItem* extra = nullptr;
    list->OnInsert = [&](QObject*, TListItem*) {
        // Adding an item reports an insertion too, so this handler is entered again from within
        // itself. The counter is raised before the test and is 3 by then, which keeps the branch
        // from running twice.
        if (++reported == 2) {
            TListItem* last = list->Items()[list->Items().Count() - 1];
            last->Delete(); // one of the rows, reported or not
            extra = list->Items().Add();
            extra->SetCaption("extra");
        }
    };
    list->ShowFolder(TFolderView::ItemData(tree->Selected()));
    EXPECT_GE(reported, 4) << "the remaining rows and the added item";
    std::vector<std::string> rows;
    for (const std::string& caption : Captions())
        if (caption != "extra")
            rows.push_back(caption);
    // Four rows less the deleted one. The added item was left out above because it is no part of
    // the folder's order.
    EXPECT_EQ(rows.size(), 3u);
    EXPECT_TRUE(std::is_sorted(rows.begin(), rows.end())) << "still in the folder's order";
    EXPECT_EQ(Item("extra"), extra);
}

// Every listing asks the disk afresh: a folder replaced by another of the same path between two
// fills shows what the new one holds.
TEST_F(FileViewTest, AFolderReplacedBetweenTwoFillsShowsWhatItHoldsNow) {
    disc.sparseFile("swap/a.txt", 100);
    ShowFolder("swap");
    ASSERT_EQ(Item("a.txt")->SubItem(0), "   1KB");
    // Moves the old folder aside, so the same path next names a different directory. The tree is
    // not refreshed: the fill below uses the record made for the old one. The new size is 5000 /
    // 1024 + 1 = 5 KB, where the old one was 1 KB.
    std::filesystem::rename(disc.path("swap"), disc.path("swap-old"));
    disc.sparseFile("swap/a.txt", 5000);
    disc.sparseFile("swap/b.txt", 10);
    list->ShowFolder(TFolderView::ItemData(tree->Selected()));
    EXPECT_EQ(Captions(), (std::vector<std::string>{"a.txt", "b.txt"}));
    ASSERT_NE(Item("a.txt"), nullptr);
    EXPECT_EQ(Item("a.txt")->SubItem(0), "   5KB");
}

TEST_F(FileViewTest, ClearingAndDestroyingTheListGiveEveryIdListBack) {
    for (int i = 0; i < 30; ++i)
        disc.file("many/file" + std::to_string(i));
    // The node is selected before the blocks are counted, so that what the tree allocated on the
    // way is part of the baseline and only the list's own blocks show up as a difference.
    tree->SelectPath(disc.path("many"));
    shlview::TFolderItemData* record = TFolderView::ItemData(tree->Selected());
    ASSERT_NE(record, nullptr);
    const std::size_t beforeList = shell::ShellMallocLiveBlocks();

    list->ShowFolder(record);
    ASSERT_EQ(list->Items().Count(), 30);
    const std::size_t filled = shell::ShellMallocLiveBlocks();
    // At least one block for each of the 30 items; the folder's own id list comes on top. The
    // exact number is not fixed, only that a second fill leads back to it.
    EXPECT_GE(filled, beforeList + 30);
    list->ShowFolder(record);
    EXPECT_EQ(shell::ShellMallocLiveBlocks(), filled) << "a new fill gives the old items back";

    list->Items().Clear();
    EXPECT_EQ(shell::ShellMallocLiveBlocks(), beforeList + 1) << "only the folder's own id list";
    list->ShowFolder(record);
    // Destroys the list while it still holds a folder and 30 items. The record belongs to the
    // tree, which lives on, so the count must fall to the baseline exactly, one lower than after
    // Clear.
    list.reset();
    EXPECT_EQ(shell::ShellMallocLiveBlocks(), beforeList);
}

// Every name shown can be typed back, and every name typed is read through the same escapes:
// the bytes that are no text, the control characters and the backslashes that would read as
// part of an escape are written as escapes, and typing the shown text gives those bytes again.
TEST_F(FileViewTest, ARenameRoundTripsThroughEveryEscape) {
    struct Case {
        std::string raw;   // on disk
        std::string shown; // in the list
    };
    const Case cases[] = {
        {"a\\x41", "a\\\\x41"},            // a literal backslash before "x41"
        {"two\\\\", "two\\\\\\"},          // two backslashes: the first before the second
        {"lone\\b", "lone\\b"},            // a backslash before anything else stays one
        {"bad\xff", "bad\\xFF"},           // a byte of no encoding
        {"line\nbreak", "line\\x0Abreak"}, // a control character
        {"\\\xfe", "\\\\\\xFE"},           // a backslash before an escape
    };
    for (const Case& c : cases)
        disc.file("esc/" + c.raw);
    ShowWindows();
    ShowFolder("esc");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        TListItem* item = Item(c.shown);
        ASSERT_NE(item, nullptr) << "shown as " << testing::PrintToString(Captions());
        // The shown name typed back with one more letter is the name's bytes with that letter.
        TypeNewName(item, c.shown + "z");
        EXPECT_TRUE(std::filesystem::exists(disc.path("esc/" + c.raw + "z")));
        EXPECT_FALSE(std::filesystem::exists(disc.path("esc/" + c.raw)));
        EXPECT_EQ(item->Caption().toStdString(), c.shown + "z");
    }
    // A typed escape is the byte it names, and a doubled backslash one backslash.
    TypeNewName(Item("lone\\bz"), "q\\x41\\\\x41");
    EXPECT_TRUE(std::filesystem::exists(disc.path("esc/qA\\x41")));
    EXPECT_NE(Item("qA\\\\x41"), nullptr) << "shown as what reads back to it";
}

TEST_F(FileViewTest, RenamingAFileInPlaceRenamesItThroughTheShell) {
    disc.sparseFile("ren/a.txt", 2000);
    disc.file("ren/taken.txt");
    ShowWindows();
    ShowFolder("ren");
    // This pointer is used through both renames: the item is updated in place, with its type,
    // size, date and attributes kept, and is not replaced by a new fill.
    TListItem* item = Item("a.txt");
    const QStringList subItems = item->SubItems();
    const shell::ULONG attributes = TFileView::ItemData(item)->Attributes;

    TypeNewName(item, "b.txt");
    EXPECT_EQ(item->Caption(), "b.txt");
    EXPECT_TRUE(std::filesystem::exists(disc.path("ren/b.txt")));
    EXPECT_FALSE(std::filesystem::exists(disc.path("ren/a.txt")));
    EXPECT_EQ(ParsingNameOf(*list, item), disc.path("ren/b.txt")) << "the item has its new id";
    EXPECT_EQ(item->SubItems(), subItems);
    EXPECT_EQ(TFileView::ItemData(item)->Attributes, attributes);

    // Renaming again works from the new id.
    TypeNewName(item, "c.txt");
    EXPECT_TRUE(std::filesystem::exists(disc.path("ren/c.txt")));
}

TEST_F(FileViewTest, ARefusedOrCancelledRenameChangesNothing) {
    disc.file("ren/a.txt");
    disc.sparseFile("ren/taken.txt", 5);
    ShowWindows();
    ShowFolder("ren");
    TListItem* item = Item("a.txt");
    // The tree on disk is recorded once and compared after each attempt. The same item serves for
    // all cases, so each one starts from the unchanged state that the one before must have left.
    const auto before = kvx::fixtures::Snapshot(disc.root());
    struct Case {
        const char* what;
        std::string text;
        Qt::Key end;
    };
    const Case cases[] = {
        {"a name that is taken", "taken.txt", Qt::Key_Return},
        {"a separator", "x/y", Qt::Key_Return},
        {"an empty name", "", Qt::Key_Return},
        {"a name too long for the file system", std::string(300, 'n'), Qt::Key_Return},
        {"a cancelled edit", "other.txt", Qt::Key_Escape},
    };
    for (const Case& c : cases) {
        TypeNewName(item, c.text, c.end);
        EXPECT_EQ(item->Caption(), "a.txt") << c.what;
        EXPECT_EQ(kvx::fixtures::Snapshot(disc.root()), before) << c.what;
        EXPECT_EQ(ParsingNameOf(*list, item), disc.path("ren/a.txt")) << c.what;
    }
}

TEST_F(FileViewTest, LongNamesAndPathsWork) {
    // Six components of 60 letters, p to u, each with a slash, add 366 characters to "long". That
    // is well past the 260 characters of the classic MAX_PATH, while each single name stays under
    // the 255 bytes common file systems allow.
    std::string deep = "long";
    for (char letter = 'p'; letter < 'v'; ++letter)
        deep += "/" + std::string(60, letter);
    const std::string name(200, 'f');
    disc.folder(deep);
    disc.sparseFile(deep + "/" + name, 3000);
    disc.folder(deep + "/" + std::string(250, 'd'));
    ASSERT_GT(disc.path(deep).size(), 300u);
    ShowWindows();
    ShowFolder(deep);
    EXPECT_EQ(AsSet(Captions()), (std::set<std::string>{name, std::string(250, 'd')}));
    EXPECT_EQ(Item(name)->SubItem(0), "   3KB");

    const std::string longer(240, 'g');
    TypeNewName(Item(name), longer);
    EXPECT_TRUE(std::filesystem::exists(disc.path(deep + "/" + longer)));
    EXPECT_NE(Item(longer), nullptr);
}

TEST_F(FileViewTest, NamesThatAreNotUtf8AreShownDecodedAndKeepTheirBytes) {
    const std::string raw = "\x83\x65\x83\x58\x83\x67.txt"; // in the old Japanese code page
    disc.sparseFile("jp/" + raw, 10);
    ShowWindows();
    ShowFolder("jp");
    TListItem* item = Item("\xE3\x83\x86\xE3\x82\xB9\xE3\x83\x88.txt");
    ASSERT_NE(item, nullptr);
    // The caption is decoded for display, but the id still gives the original bytes. The rename
    // below depends on this: no file exists under the decoded name, so a rename built from the
    // caption would not find its source.
    EXPECT_EQ(ParsingNameOf(*list, item), disc.path("jp/" + raw));
    TypeNewName(item, "ok.txt");
    EXPECT_TRUE(std::filesystem::exists(disc.path("jp/ok.txt")));
    EXPECT_FALSE(std::filesystem::exists(disc.path("jp/" + raw)));
}

TEST_F(FileViewTest, WithoutAFolderRenamingOpeningAndSortingDoNothing) {
    // No folder yet, or a record that names none.
    ShowWindows();
    ClickHeader(0);
    list->ShowFolder(nullptr);
    // A fresh record that names no folder. It must be treated like the null pointer above: no
    // folder is bound and no rows appear.
    const shlview::FolderItemDataPtr empty = shlview::NewFolderItemData();
    list->ShowFolder(empty.get());
    EXPECT_EQ(list->Folder(), nullptr);
    EXPECT_EQ(list->Items().Count(), 0);

    // A folder that cannot be bound (gone since the tree listed it): the old items stay.
    disc.file("nf/b.txt");
    disc.file("nf/a.txt");
    disc.folder("nf/gone");
    tree->SelectPath(disc.path("nf/gone"));
    // The record is fetched while the folder still exists and is kept by the tree, so it can be
    // passed to the list after the directory has been removed.
    shlview::TFolderItemData* gone = TFolderView::ItemData(tree->Selected());
    ShowFolder("nf");
    const std::vector<std::string> shown = Captions();
    std::filesystem::remove(disc.path("nf/gone"));
    list->ShowFolder(gone);
    // After the failed bind the list has rows but no folder. Whatever works through the folder,
    // such as renaming, opening or sorting, has to check for that and not rely on there being
    // items.
    EXPECT_EQ(list->Folder(), nullptr);
    EXPECT_EQ(list->FolderIds(), nullptr);
    EXPECT_EQ(Captions(), shown);

    const auto before = kvx::fixtures::Snapshot(disc.root());
    // With execution on, a double click could open the file; the empty record of opened files
    // below shows that the missing folder alone prevents it.
    list->SetIsExecute(true);
    list->SetSelected(Item("a.txt"));
    QTest::keyClick(list.get(), Qt::Key_F2);
    EXPECT_EQ(Editor(), nullptr);
    EXPECT_FALSE(Item("a.txt")->EditCaption());
    ClickHeader(0);
    ClickHeader(0);
    EXPECT_EQ(Captions(), shown);
    DoubleClick(Item("a.txt"));
    EXPECT_TRUE(recorder->opened.empty());
    EXPECT_EQ(kvx::fixtures::Snapshot(disc.root()), before);

    // The failed fill leaves no lasting damage: showing an existing folder binds again, and the
    // removed "gone" is no longer among the rows.
    ShowFolder("nf");
    EXPECT_NE(list->Folder(), nullptr);
    EXPECT_EQ(Captions(), (std::vector<std::string>{"a.txt", "b.txt"}));
}

} // namespace
