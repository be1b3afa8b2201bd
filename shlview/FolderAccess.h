// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How both controls reach a shell folder: bind the folder that a tree node's record names, walk
// the items it lists, and name the window the shell may show anything over.

#include "shell/ComPtr.h"
#include "shell/ShellApi.h"
#include "shlview/ShlView.h"

class QString;
class QWidget;

namespace shlview {

// The window passed to the shell as the parent of anything it shows: that of the form holding
// the control.
shell::HWND OwnerWindowOf(const QWidget& control);

// Asks folder to give the item id (relative to it) the name the user typed: SetNameOf with the
// owner window and the flags, the text as it was typed. The item's new id, or none when the shell
// refuses.
IdList RenameItem(shell::IShellFolder* folder, shell::HWND owner, LPCITEMIDLIST id,
                  const QString& typed, shell::DWORD flags);

// The shell folder a record names: the parent folder's BindToObject of the relative id, or the
// desktop for the root (the unit's desktop folder, or the shell's afresh should the unit hold
// none). None when the folder cannot be bound.
shell::ComPtr<shell::IShellFolder> BindFolder(const TFolderItemData& record);

// One item of a listing: its id relative to the folder, and those of the attributes asked for
// that hold (none when the folder cannot tell).
struct FolderItem {
    IdList Id;
    shell::ULONG Attributes = 0;
};

// One listing of a folder: the items EnumObjects hands out, one at a time. Items without the
// property-sheet attribute are passed over: neither control shows them. The folder is held while
// the listing lasts; the enumerator goes with Close or with this object.
class FolderItems {
public:
    // contents: the SHCONTF flags; attributes: the SFGAO bits asked of every item (the
    // property-sheet bit among them).
    FolderItems(shell::ComPtr<shell::IShellFolder> folder, shell::HWND owner, shell::DWORD contents,
                shell::ULONG attributes);
    FolderItems(const FolderItems&) = delete;
    FolderItems& operator=(const FolderItems&) = delete;

    // False when the folder refused to be listed (a drive without a disc, say).
    bool Opened() const { return opened_; }
    // The next item shown, into item (whose previous id is given back first); false at the end of
    // the listing, which is where the enumerator answers other than S_OK.
    bool Next(FolderItem& item);
    void Close() { enumerator_.reset(); }

private:
    shell::ComPtr<shell::IShellFolder> folder_;
    shell::ComPtr<shell::IEnumIDList> enumerator_;
    shell::ULONG asked_;
    bool opened_;
};

} // namespace shlview
