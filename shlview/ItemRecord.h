// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The deletion hooks' one step of their own: the record an item carries is freed as the control
// reports the item's deletion, and the item is left carrying none.

namespace shlview {

// Owner: the record's owning pointer type (FolderItemDataPtr, FileItemDataPtr).
template <class Owner, class Item> void FreeItemRecord(Item* item) {
    if (auto* record = static_cast<typename Owner::pointer>(item->Data())) {
        item->SetData(nullptr);
        const Owner release(record);
    }
}

} // namespace shlview
