// SPDX-License-Identifier: GPL-3.0-or-later
// The folder of Folder.h: the Desktop, Computer and the file-system folders parse paths into ids,
// list and rename from the description of the item the folder is; the rest is FolderBase's.

#include "shell/Folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <numeric>
#include <optional>
#include <vector>

#include "shell/DirEntries.h"
#include "shell/Encoding.h"
#include "shell/Enumerator.h"
#include "shell/FolderBase.h"
#include "shell/ImageFolder.h"
#include "shell/ImageItems.h"
#include "shell/PathComponents.h"
#include "shell/QtText.h"
#include "shell/RefCounted.h"
#include "shell/ShellResults.h"
#include "shell/Volumes.h"

namespace shell {

namespace {

bool SameFolder(const std::string& a, const std::string& b) {
    return CleanAbsolutePath(a) == CleanAbsolutePath(b);
}

// One item id, without terminator; empty if it cannot be made.
std::string EncodedItem(ItemKind kind, uint8_t flags, std::string_view name,
                        std::string_view label = {}) {
    IdListBuilder builder;
    return builder.add(kind, flags, name, label) ? builder.bytes() : std::string();
}

class Folder final : public RefCounted<Folder, IShellFolder, IID::IShellFolder, FolderBase> {
public:
    using RefCounted::RefCounted;
    virtual ~Folder() = default;

    HRESULT EnumObjects(HWND, DWORD flags, IEnumIDList** enumerator) override;

private:
    HRESULT parsePath(const std::string& text, IdListBuilder& builder) const override;
    bool holds(const ItemView& view) const override {
        switch (self().kind) {
        case ItemKind::Desktop:
            return view.kind == ItemKind::Computer || view.kind == ItemKind::Home ||
                   view.kind == ItemKind::Entry || view.kind == ItemKind::Image;
        case ItemKind::Computer:
            return view.kind == ItemKind::Volume;
        default:
            return view.kind == ItemKind::Entry || view.kind == ItemKind::Image;
        }
    }
    HRESULT renameChild(LPCITEMIDLIST id, const ItemDesc& item, const std::string& typed,
                        bool unchanged, LPITEMIDLIST* newId) override;
};

// Adds one id per component of a clean relative path below base; every component must exist.
HRESULT AddComponents(std::string base, std::string_view relative, IdListBuilder& builder) {
    return WalkComponents(relative, [&](std::string_view part, std::string_view rest) {
        base = JoinPath(base, part);
        struct stat st;
        if (::lstat(base.c_str(), &st) != 0)
            return HresultFromErrno(errno);
        const bool isLink = S_ISLNK(st.st_mode);
        bool isFolder = S_ISDIR(st.st_mode);
        if (isLink)
            isFolder = ::stat(base.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (!isFolder && IsImageFileAt(AT_FDCWD, base.c_str())) {
            // A disc image, as its folder lists it; what follows is a path inside it.
            if (!builder.add(ItemKind::Image, 0, part))
                return E_NAME_TOO_LONG;
            ItemDesc image;
            image.kind = ItemKind::Image;
            image.name = std::string(part);
            image.path = base;
            image.image = base;
            if (rest.empty())
                return S_FALSE;
            const HRESULT hr = AddImageComponents(image, rest, builder);
            return FAILED(hr) ? hr : S_FALSE;
        }
        if (!builder.add(ItemKind::Entry, (isFolder ? EntryFolder : 0) | (isLink ? EntryLink : 0),
                         part))
            return E_NAME_TOO_LONG;
        return S_OK;
    });
}

HRESULT Folder::parsePath(const std::string& text, IdListBuilder& builder) const {
    const ItemDesc self = current();
    if (self.kind == ItemKind::Desktop || self.kind == ItemKind::Computer) {
        if (text.empty() || text.front() != '/')
            return E_INVALIDARG;
        const std::string path = CleanAbsolutePath(text);
        // A path into a disc image leads through a file: that file, at least, must be there.
        const std::optional<kvx::disc::ImagePath> intoImage = kvx::disc::SplitImagePath(path);
        struct stat st;
        if (::lstat(intoImage ? intoImage->image.c_str() : path.c_str(), &st) != 0)
            return HresultFromErrno(errno);
        const VolumeInfo volume = VolumeOfPath(ShownVolumes(), path);
        if (self.kind == ItemKind::Desktop)
            builder.add(ItemKind::Computer, 0, {});
        if (!builder.add(ItemKind::Volume, static_cast<uint8_t>(volume.cls), volume.rootPath,
                         volume.label))
            return E_NAME_TOO_LONG;
        const std::string_view below = std::string_view(path).substr(volume.rootPath.size());
        return AddComponents(volume.rootPath, below, builder);
    }
    if (text.empty() || text.front() == '/')
        return E_INVALIDARG;
    return AddComponents(self.path, text, builder);
}

HRESULT Folder::EnumObjects(HWND, DWORD flags, IEnumIDList** enumerator) {
    if (!enumerator)
        return E_POINTER;
    *enumerator = nullptr;
    const ItemDesc self = current();
    std::vector<std::string> fixed;
    UniqueDir dir;
    switch (self.kind) {
    case ItemKind::Desktop:
        if (flags & SHCONTF_FOLDERS) {
            fixed.push_back(EncodedItem(ItemKind::Computer, 0, {}));
            fixed.push_back(EncodedItem(ItemKind::Home, 0, {}));
        }
        // The desktop folder's own items follow; when it is home itself, Home already shows
        // them. A desktop folder that cannot be read leaves Computer and Home.
        if (!SameFolder(self.path, HomePath()))
            dir.reset(::opendir(self.path.c_str()));
        break;
    case ItemKind::Computer:
        if (flags & SHCONTF_FOLDERS) {
            for (const VolumeInfo& volume : ShownVolumes())
                fixed.push_back(EncodedItem(ItemKind::Volume, static_cast<uint8_t>(volume.cls),
                                            volume.rootPath, volume.label));
        }
        break;
    default:
        dir.reset(::opendir(self.path.c_str()));
        if (!dir)
            return HresultFromErrno(errno);
        break;
    }
    for (const std::string& item : fixed) {
        if (item.empty())
            return E_OUTOFMEMORY;
    }
    *enumerator = NewEnumerator(std::move(fixed), std::move(dir), flags);
    return S_OK;
}

HRESULT Folder::renameChild(LPCITEMIDLIST, const ItemDesc& item, const std::string& typed,
                            bool unchanged, LPITEMIDLIST* newId) {
    if (item.kind != ItemKind::Entry && item.kind != ItemKind::Image)
        return E_ACCESSDENIED; // Computer, Home and volumes keep their names
    // In a name changed otherwise than to the name as shown, the bytes shown as escapes (\xFF,
    // \x0A) are those bytes again.
    const std::string newName = unchanged ? item.name : RawNameFromDisplay(typed);
    if (!unchanged) {
        if (newName.empty() || newName == "." || newName == ".." ||
            newName.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
            return E_INVALID_NAME;
        if (newName.size() > NAME_MAX)
            return E_NAME_TOO_LONG;
        const std::string target = JoinPath(current().path, newName);
        // Never over an existing sibling: the kernel checks and renames in one step.
        if (::renameat2(AT_FDCWD, item.path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) !=
            0) {
            if (errno != EINVAL && errno != ENOSYS)
                return errno == EEXIST ? E_ALREADY_EXISTS : HresultFromErrno(errno);
            // A file system that cannot promise "no replace": check, then rename.
            struct stat st;
            if (::lstat(target.c_str(), &st) == 0)
                return E_ALREADY_EXISTS;
            if (::rename(item.path.c_str(), target.c_str()) != 0)
                return HresultFromErrno(errno);
        }
    }
    if (newId) {
        IdListBuilder builder;
        const std::string& kept = unchanged ? item.name : newName;
        // A file renamed to or from an image's extension is, or no longer is, an image.
        const bool image = !(item.flags & EntryFolder) &&
                           IsImageFileAt(AT_FDCWD, JoinPath(current().path, kept).c_str());
        builder.add(image ? ItemKind::Image : ItemKind::Entry, image ? 0 : item.flags, kept);
        *newId = builder.take();
        if (!*newId)
            return E_OUTOFMEMORY;
    }
    return S_OK;
}

// The entries of one of the namespace's own folders, one item each, their keys made once;
// nothing when any id is of another kind or the folder is not one of ours. An entry points to
// its key, which stays where it was made: the sort moves small plain records only.
struct RankedEntry {
    std::string_view name;
    const QCollatorSortKey* key = nullptr;
    std::size_t place = 0; // in the ids asked about
    bool isFolder = false;
};

struct RankedEntries {
    std::vector<QCollatorSortKey> keys;
    std::vector<RankedEntry> entries;
};

std::optional<RankedEntries> EntriesOf(IShellFolder* folder,
                                       const std::vector<LPCITEMIDLIST>& ids) {
    if (!dynamic_cast<Folder*>(folder))
        return std::nullopt;
    std::optional<RankedEntries> ranked(std::in_place);
    std::vector<QCollatorSortKey>& keys = ranked->keys;
    std::vector<RankedEntry>& entries = ranked->entries;
    keys.reserve(ids.size()); // never moved once made: the entries point to them
    entries.reserve(ids.size());
    for (LPCITEMIDLIST id : ids) {
        if (!id || IsEmptyList(id) || !IsEmptyList(SkipFirst(id)))
            return std::nullopt;
        const std::optional<ItemView> view = ReadItem(id);
        if (!view || view->kind != ItemKind::Entry)
            return std::nullopt;
        keys.push_back(FileNameSortKey(view->name));
        entries.push_back({view->name, &keys.back(), entries.size(), view->isFolder()});
    }
    return ranked;
}

} // namespace

namespace {

// The ids in their order and, beside each place of that order, whether its id compares equal to
// the one before it. Ties keep the order they were given in.
template <class Compare>
void OrderBy(std::size_t count, const Compare& compare, std::vector<std::size_t>& order,
             std::vector<bool>* tiedWithPrevious) {
    order.resize(count);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&compare](std::size_t i, std::size_t j) { return compare(i, j) < 0; });
    if (!tiedWithPrevious)
        return;
    tiedWithPrevious->assign(count, false);
    for (std::size_t k = 1; k < count; ++k)
        (*tiedWithPrevious)[k] = compare(order[k - 1], order[k]) == 0;
}

// What CompareIDs does for two entries of one of the namespace's folders: folders first, then
// the names (see CompareFileNames), the keys made once for the whole sort. Two equal names have
// equal keys and equal bytes, so they need no test of their own.
int CompareRanked(const RankedEntry& a, const RankedEntry& b) {
    if (a.isFolder != b.isFolder)
        return a.isFolder ? -1 : 1;
    const int order = a.key->compare(*b.key);
    if (order != 0)
        return order < 0 ? -1 : 1;
    const int bytes = a.name.compare(b.name);
    return bytes < 0 ? -1 : bytes > 0 ? 1 : 0;
}

void OrderIds(IShellFolder* folder, const std::vector<LPCITEMIDLIST>& ids,
              std::vector<std::size_t>& order, std::vector<bool>* tiedWithPrevious) {
    if (std::optional<RankedEntries> ranked = EntriesOf(folder, ids)) {
        // The entries themselves are sorted, each with its place: a comparison finds both of
        // its entries beside the others rather than anywhere in memory. A merge sort, which
        // compares least, and the entries are plain records, cheap to move.
        std::vector<RankedEntry>& e = ranked->entries;
        std::stable_sort(e.begin(), e.end(), [](const RankedEntry& a, const RankedEntry& b) {
            return CompareRanked(a, b) < 0;
        });
        order.resize(e.size());
        for (std::size_t k = 0; k < e.size(); ++k)
            order[k] = e[k].place;
        if (tiedWithPrevious) {
            tiedWithPrevious->assign(e.size(), false);
            for (std::size_t k = 1; k < e.size(); ++k)
                (*tiedWithPrevious)[k] = CompareRanked(e[k - 1], e[k]) == 0;
        }
        return;
    }
    OrderBy(
        ids.size(),
        [folder, &ids](std::size_t i, std::size_t j) {
            const HRESULT hr = folder->CompareIDs(0, ids[i], ids[j]);
            return SUCCEEDED(hr) ? CompareResultOrder(hr) : 0;
        },
        order, tiedWithPrevious);
}

} // namespace

std::vector<std::size_t> OrderChildIds(IShellFolder* folder,
                                       const std::vector<LPCITEMIDLIST>& ids) {
    std::vector<std::size_t> order(ids.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (!folder || ids.size() < 2)
        return order;
    OrderIds(folder, ids, order, nullptr);
    return order;
}

std::vector<int> RankChildIds(IShellFolder* folder, const std::vector<LPCITEMIDLIST>& ids) {
    std::vector<int> ranks(ids.size(), 0);
    if (!folder || ids.empty())
        return ranks;
    std::vector<std::size_t> order;
    std::vector<bool> tied;
    OrderIds(folder, ids, order, &tied);
    for (std::size_t k = 1; k < order.size(); ++k)
        ranks[order[k]] = tied[k] ? ranks[order[k - 1]] : static_cast<int>(k);
    return ranks;
}

HRESULT MakeFolder(const ItemDesc& item, ComPtr<IShellFolder>& folder) {
    folder.reset();
    if (IsImageKind(item.kind))
        return MakeImageFolder(item, folder);
    if (item.kind == ItemKind::Entry) {
        // Media and shares are not touched to bind: their listing finds out soon enough.
        if (item.cls == VolumeClass::Fixed) {
            struct stat st;
            if (::stat(item.path.c_str(), &st) != 0)
                return HresultFromErrno(errno);
            if (!S_ISDIR(st.st_mode))
                return E_INVALIDARG;
        } else if (!(item.flags & EntryFolder)) {
            return E_INVALIDARG;
        }
    }
    ItemDesc self = item;
    if (self.kind == ItemKind::Entry)
        self.flags |= EntryFolder;
    folder.attach(NewObject<Folder>(std::move(self)));
    return S_OK;
}

} // namespace shell
