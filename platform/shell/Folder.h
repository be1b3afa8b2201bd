// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The namespace's folders: one folder class for the Desktop, Computer and every file-system
// folder, told apart by the description of the item it is.

#include <cstddef>
#include <vector>

#include "shell/ComPtr.h"
#include "shell/ItemDesc.h"
#include "shell/ShellFolder.h"

namespace shell {

// A new folder object for a description (one reference, for the caller).
HRESULT MakeFolder(const ItemDesc& item, ComPtr<IShellFolder>& folder);

// The order folder->CompareIDs(0, ...) gives these ids, as ranks: rank[i] < rank[j] where id i
// comes first, equal where the two compare equal (a failed comparison counts as equal). Sorting
// by rank is sorting by CompareIDs, with no call per comparison: for the namespace's own folders
// and a listing's ids (one item each), every name's collation key is made once.
std::vector<int> RankChildIds(IShellFolder* folder, const std::vector<LPCITEMIDLIST>& ids);
// The same order as positions: the first element is the place in ids of the id that comes first,
// and so on; ids that compare equal keep the order they are given in (a stable sort by
// CompareIDs). One sort, with the same keys as RankChildIds.
std::vector<std::size_t> OrderChildIds(IShellFolder* folder, const std::vector<LPCITEMIDLIST>& ids);

} // namespace shell
