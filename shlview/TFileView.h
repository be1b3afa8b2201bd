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
#include <memory>
#include <string>
#include <vector>

#include "gui/ListView.h"
#include "gui/Screen.h"
#include "shlview/FillScope.h"
#include "shlview/PartnerLink.h"
#include "shlview/ShlView.h"

namespace shlview {

class TFolderView;

// What each list item carries to reach its shell item. A block of ShellMalloc owned by its item;
// destroying it gives the id back. RelativeId is relative to the list's folder.
struct TFileItemData {
    IdList RelativeId;
    shell::ULONG Attributes = 0; // of SFGAO_FOLDER, SFGAO_FILESYSANCESTOR, SFGAO_LINK and
                                 // SFGAO_HASPROPSHEET, those that held at the listing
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

protected:
    void FillList();
    void BeginListFill();
    void EndListFill();
    // Column 0 in the folder's own order, columns 1 to 3 by their texts, each times the column's
    // direction; 0 for any other column.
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

    shell::ComPtr<shell::IShellFolder> folder_;
    IdList folderIds_;
    gui::TViewStyle savedViewStyle_ = gui::vsReport;
    bool isExecute_ = false;
    PartnerLink<TFolderView> folderView_;
    std::vector<std::string> mask_;
    int fillDepth_ = 0;
    unsigned fillGeneration_ = 0; // counts fills: tells a handler that its items have gone
    gui::Cursor savedCursor_ = gui::crDefault;
};

} // namespace shlview
