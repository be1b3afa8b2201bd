// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The file list: a report list of one shell folder's items (folders and files) with their size,
// type and last change, filtered by extension (Mask), sorted by a click on a column, opened by a
// double click (in the linked folder tree, or with the "Open" verb when IsExecute is set) and
// renamed in place through the shell.
//
// A folder tree drives it: every change of the tree's selection shows the selected folder here
// (ShowFolder). The list keeps nothing the tree lent it: it binds its own reference to the folder
// and keeps its own copy of the folder's absolute id list, so the tree may rename or delete its
// nodes at any time.
//
// Every item carries a TFileItemData that it owns: created with the item, released in
// ItemDeleted, which every deletion passes through; the list base releases what is left of them,
// also when the list is destroyed.
//
// Use: construct, configure (Mask, IsExecute, or let a tree's SetFileView link it), then call
// Loaded() once, which sets the image lists and the four columns.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/ListView.h"
#include "gui/Screen.h"
#include "shell/FolderWatch.h"
#include "shlview/FillScope.h"
#include "shlview/PartnerLink.h"
#include "shlview/ShlView.h"

namespace shlview {

class TFolderView;

// What each list item carries to reach its shell item. A block of ShellMalloc owned by its item;
// destroying it gives the id back. RelativeId is relative to the list's folder.
//
// It also keeps what the size and date columns are ordered by: the byte size and the last-write
// time (to the second) of the find data the listing had, none for an item without. Both are
// packed into the room the record's block takes anyway, as keys that order the values: 0 for
// none, so that such items come first, then the value plus one.
struct TFileItemData {
    IdList RelativeId;
    shell::ULONG Attributes = 0; // of SFGAO_FOLDER, SFGAO_FILESYSANCESTOR, SFGAO_LINK and
                                 // SFGAO_HASPROPSHEET, those that held at the listing

    void SetFindData(uint64_t size, const shell::FILETIME& lastWrite);
    uint64_t SizeKey() const { return sizeKey_; }
    uint64_t TimeKey() const { return uint64_t(timeHigh_) << 32 | timeLow_; }

    static constexpr uint64_t MaxSizeKey = (uint64_t(1) << 60) - 1; // sizes beyond tie there
    static constexpr uint64_t MaxTimeKey = (uint64_t(1) << 36) - 1; // the year 3778

private:
    uint32_t timeLow_ = 0;
    uint64_t sizeKey_ : 60 = 0;
    uint64_t timeHigh_ : 4 = 0;
};
struct FileItemDataDelete {
    void operator()(TFileItemData* data) const; // gives the id back, frees the block
};
using FileItemDataPtr = std::unique_ptr<TFileItemData, FileItemDataDelete>;
// A new empty record in a ShellMalloc block; none when memory cannot be had.
FileItemDataPtr NewFileItemData();

// The sort direction of columns 0 to 3, +1 or -1, shared by every file list of the program. Every
// fill sets all four back to +1, so the first click on a column after a fill sorts it descending.
extern std::array<int, 4> SortDirections;

class TFileView : public gui::TCustomListView {
    Q_OBJECT
public:
    explicit TFileView(QWidget* parent = nullptr);
    ~TFileView() override;

    // Takes the system image lists (large and small) and sets up the first four columns (name,
    // size, type, last change); columns beyond them stay as they are.
    void Loaded() override;

    // Shows the folder that a tree node's record names and lists it anew. The record stays the
    // tree's. A folder that cannot be bound leaves the list with no folder and its old items; a
    // folder that cannot be listed moves the linked tree to its parent.
    virtual void ShowFolder(TFolderItemData* folder);

    // The tree that drives this list, set by the tree; forgotten when the tree goes.
    TFolderView* FolderView() const;
    void SetFolderView(TFolderView* folderView);

    // The extensions to list (".bmp", dot included, compared without regard to ASCII case);
    // folders are always listed, and every item when the mask is empty. Writing copies the
    // strings; the items shown change at the next fill.
    const std::vector<std::string>& Mask() const { return mask_; }
    void SetMask(const std::vector<std::string>& mask);
    // Whether a double click runs the "Open" verb on an item the tree does not open.
    bool IsExecute() const { return isExecute_; }
    void SetIsExecute(bool isExecute) { isExecute_ = isExecute; }

    // The folder shown and its absolute id list; none before the first ShowFolder, and after one
    // whose folder could not be bound or listed. While there is none, renaming, opening and
    // sorting do nothing.
    shell::IShellFolder* Folder() const { return folder_.get(); }
    LPCITEMIDLIST FolderIds() const { return folderIds_.get(); }

    // The record an item carries, or none.
    static TFileItemData* ItemData(const gui::TListItem* item);

    // Whether the folder shown is watched for what other programs do in it (a folder of the
    // file system that could be listed; no disc image).
    bool Watching() const { return watch_.Watching(this); }

protected:
    // The folder shown has changed on disk (entries made, removed, renamed, written): lists it
    // anew, keeping what the user sees: the selection, the current item, the scroll position and
    // the order with the columns' directions. When the folder itself has gone its parent is shown,
    // by the linked tree (as when a listing fails) or, without one, by the list itself.
    virtual void RefreshFolder();

    void FillList();
    void BeginListFill();
    void EndListFill();
    // Column 0 in the folder's own order, column 1 by the byte size, column 2 by its text,
    // column 3 by the last-write time (items without find data before the others), each times
    // the column's direction; 0 for any other column.
    int CompareListItems(const gui::TListItem* first, const gui::TListItem* second,
                         int column) const;

    void ComponentRemoved(QObject* component, gui::TOperation operation) override;
    void ItemDeleted(gui::TListItem* item) override;
    void DoubleClicked() override;
    void ColumnClicked(int column) override;
    bool CanEdit(gui::TListItem* item) override;
    void LabelEdited(gui::TListItem* item, const QString* text) override;

private:
    // The bracket of one fill: BeginListFill now, EndListFill however the scope is left.
    using ListFill = FillScope<TFileView, &TFileView::BeginListFill, &TFileView::EndListFill>;

    bool Listed(shell::ULONG attributes, const std::string& parsingName) const;
    // Sorts as CompareListItems(first, second, 0) does, the folder's order worked out once for
    // all items rather than asked of the folder at every comparison.
    void SortByName();
    // Orders the items by a column in its present direction and marks it in the header.
    void SortBy(int column);

    // What a refill keeps: items by their names in the folder, the row at the top by its name.
    struct ViewState {
        std::vector<std::string> selected;
        std::string current;
        std::string top;
        int vertical = 0;
        int horizontal = 0;
    };
    std::string NameInFolder(const gui::TListItem* item) const;
    // Whether the folder lists now exactly the items shown, with the same sizes and times.
    bool ShowsListingAsItIs() const;
    ViewState KeptViewState() const;
    void RestoreViewState(const ViewState& state);
    // Changes reported by the watch: a refill now, or once the list is free for one.
    void FolderChanged();
    // Shows the nearest folder above ids that can be listed, from the desktop down.
    void ShowFolderAbove(LPCITEMIDLIST ids);
    void Forget();

    shell::ComPtr<shell::IShellFolder> folder_;
    IdList folderIds_;
    gui::TViewStyle savedViewStyle_ = gui::vsReport;
    bool isExecute_ = false;
    PartnerLink<TFolderView> folderView_;
    std::vector<std::string> mask_;
    int fillDepth_ = 0;
    int sortColumn_ = 0;          // the column the items are ordered by
    unsigned fillGeneration_ = 0; // counts fills: tells a handler that its items have gone
    gui::Cursor savedCursor_ = gui::crDefault;
    shell::FolderWatch watch_;
    bool refillWaiting_ = false;
};

} // namespace shlview
