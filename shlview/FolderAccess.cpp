// SPDX-License-Identifier: GPL-3.0-or-later
#include "shlview/FolderAccess.h"

#include <string>
#include <utility>

#include <QString>
#include <QWidget>

namespace shlview {

using shell::ComPtr;
using shell::HRESULT;
using shell::IShellFolder;

// Wraps calls to shell folders so that the ids and references they return get an owner before the
// result code is looked at. BindFolder yields a folder that a FolderItems can list: the
// constructor starts the enumeration, and each Next pulls ids until one passes the attribute test.
// Failures come back as an empty id, an empty pointer or false.
shell::HWND OwnerWindowOf(const QWidget& control) {
    return static_cast<shell::HWND>(control.window());
}

IdList RenameItem(IShellFolder* folder, shell::HWND owner, LPCITEMIDLIST id, const QString& typed,
                  shell::DWORD flags) {
    const std::u16string wide = typed.toStdU16String();
    shell::LPITEMIDLIST renamed = nullptr;
    const HRESULT hr = folder->SetNameOf(owner, id, wide.c_str(), flags, &renamed);
    // Owned before hr is tested, so an id handed over along with a failure code is still freed by
    // the reset below.
    IdList newId(renamed);
    if (shell::FAILED(hr))
        newId.reset();
    return newId;
}

ComPtr<IShellFolder> BindFolder(const TFolderItemData& record) {
    ComPtr<IShellFolder> folder;
    if (record.ParentFolder) {
        void* object = nullptr;
        const HRESULT hr = record.ParentFolder->BindToObject(record.RelativeId.get(), nullptr,
                                                             shell::IID::IShellFolder, &object);
        folder.attach(static_cast<IShellFolder*>(object));
        if (shell::FAILED(hr))
            folder.reset();
    } else if (DesktopFolder) {
        folder = ComPtr<IShellFolder>(DesktopFolder);
    } else {
        shell::SHGetDesktopFolder(folder.put());
    }
    return folder;
}

// opened_ must stay declared after folder_ and enumerator_, since its initializer uses both.
FolderItems::FolderItems(ComPtr<IShellFolder> folder, shell::HWND owner, shell::DWORD contents,
                         shell::ULONG attributes)
    : folder_(std::move(folder)), asked_(attributes),
      opened_(folder_ &&
              shell::SUCCEEDED(folder_->EnumObjects(owner, contents, enumerator_.put()))) {}

bool FolderItems::Next(FolderItem& item) {
    item.Id.reset();
    item.Attributes = 0;
    while (enumerator_) {
        shell::LPITEMIDLIST next = nullptr;
        shell::ULONG fetched = 0;
        const HRESULT hr = enumerator_->Next(1, &next, &fetched);
        IdList id(next);
        if (hr != shell::S_OK || !id)
            return false;
        // Goes in as the mask of bits asked and comes back as those that hold, so it starts from
        // asked_ again for each item.
        shell::ULONG attributes = asked_;
        shell::LPCITEMIDLIST one = id.get();
        // Zero also fails the property-sheet test below, so an item whose attributes cannot be
        // read is skipped.
        if (shell::FAILED(folder_->GetAttributesOf(1, &one, &attributes)))
            attributes = 0;
        if (!(attributes & shell::SFGAO_HASPROPSHEET))
            continue;
        item.Id = std::move(id);
        item.Attributes = attributes;
        return true;
    }
    return false;
}

} // namespace shlview
