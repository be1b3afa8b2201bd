// The folder of Folder.h: parsing paths into ids, listing, binding, ordering, attributes, names
// and renames, each answered from the description of the item the folder is.

#include "shell/Folder.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <functional>
#include <numeric>
#include <optional>
#include <vector>

#include "shell/DirEntries.h"
#include "shell/Encoding.h"
#include "shell/Enumerator.h"
#include "shell/ImageFolder.h"
#include "shell/ImageItems.h"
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

int KindRank(const ItemView& item) {
    switch (item.kind) {
    case ItemKind::Computer:
        return 0;
    case ItemKind::Home:
        return 1;
    case ItemKind::Volume:
        return 2 + VolumeRank(item.name, item.volumeClass());
    default:
        return 10;
    }
}

int CompareItems(const ItemView& a, const ItemView& b) {
    const int ra = KindRank(a), rb = KindRank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    // A disc image is a folder: it goes with the folders, before the files.
    if ((a.kind == ItemKind::Entry || a.kind == ItemKind::Image) && a.isFolder() != b.isFolder())
        return a.isFolder() ? -1 : 1;
    return CompareFileNames(a.name, b.name);
}

class Folder final : public RefCounted<Folder, IShellFolder, IID::IShellFolder> {
public:
    explicit Folder(ItemDesc self) : self_(std::move(self)) {}
    virtual ~Folder() = default;

    HRESULT ParseDisplayName(HWND, IBindCtx*, LPCWSTR displayName, ULONG* eaten, LPITEMIDLIST* ids,
                             ULONG* attributes) override;
    HRESULT EnumObjects(HWND, DWORD flags, IEnumIDList** enumerator) override;
    HRESULT BindToObject(LPCITEMIDLIST ids, IBindCtx*, REFIID iid, void** object) override;
    HRESULT CompareIDs(LPARAM column, LPCITEMIDLIST first, LPCITEMIDLIST second) override;
    HRESULT GetAttributesOf(UINT count, LPCITEMIDLIST* ids, ULONG* attributes) override;
    HRESULT GetDisplayNameOf(LPCITEMIDLIST id, DWORD flags, STRRET* name) override;
    HRESULT SetNameOf(HWND, LPCITEMIDLIST id, LPCWSTR name, DWORD flags,
                      LPITEMIDLIST* newId) override;

private:
    // The Desktop follows the environment; every other folder keeps the path it was made with.
    ItemDesc current() const { return self_.kind == ItemKind::Desktop ? DesktopDesc() : self_; }
    std::optional<ItemDesc> child(const ItemView& view) const {
        return DescribeChild(current(), view);
    }
    // The child that the first id of a list names; none for a malformed id or a foreign kind.
    std::optional<ItemDesc> firstChild(LPCITEMIDLIST ids) const {
        const std::optional<ItemView> view = ReadItem(ids);
        return view ? child(*view) : std::nullopt;
    }
    // Whether an item of this kind can be a child of this folder (without looking at the disk).
    bool holds(const ItemView& view) const {
        switch (self_.kind) {
        case ItemKind::Desktop:
            return view.kind == ItemKind::Computer || view.kind == ItemKind::Home ||
                   view.kind == ItemKind::Entry || view.kind == ItemKind::Image;
        case ItemKind::Computer:
            return view.kind == ItemKind::Volume;
        default:
            return view.kind == ItemKind::Entry || view.kind == ItemKind::Image;
        }
    }
    HRESULT bindFirst(LPCITEMIDLIST ids, ComPtr<IShellFolder>& folder) const;
    HRESULT parsePath(const std::string& text, IdListBuilder& builder) const;

    const ItemDesc self_;
};

HRESULT Folder::bindFirst(LPCITEMIDLIST ids, ComPtr<IShellFolder>& folder) const {
    const std::optional<ItemDesc> item = firstChild(ids);
    if (!item)
        return E_INVALIDARG;
    return MakeFolder(*item, folder);
}

// Adds one id per component of a clean relative path below base; every component must exist.
HRESULT AddComponents(std::string base, std::string_view relative, IdListBuilder& builder) {
    std::size_t pos = 0;
    while (pos < relative.size()) {
        const std::size_t end = std::min(relative.find('/', pos), relative.size());
        const std::string_view part = relative.substr(pos, end - pos);
        pos = end + 1;
        if (part.empty() || part == ".")
            continue;
        if (part == "..")
            return E_INVALIDARG;
        base = JoinPath(base, part);
        struct stat st;
        if (::lstat(base.c_str(), &st) != 0)
            return HresultFromErrno(errno);
        const bool isLink = S_ISLNK(st.st_mode);
        bool isFolder = S_ISDIR(st.st_mode);
        if (isLink)
            isFolder = ::stat(base.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (!isFolder && HasImageExtension(part)) {
            // A disc image, as its folder lists it; what follows is a path inside it.
            if (!builder.add(ItemKind::Image, 0, part))
                return E_NAME_TOO_LONG;
            ItemDesc image;
            image.kind = ItemKind::Image;
            image.name = std::string(part);
            image.path = base;
            image.image = base;
            return pos < relative.size() ? AddImageComponents(image, relative.substr(pos), builder)
                                         : S_OK;
        }
        if (!builder.add(ItemKind::Entry, (isFolder ? EntryFolder : 0) | (isLink ? EntryLink : 0),
                         part))
            return E_NAME_TOO_LONG;
    }
    return S_OK;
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

HRESULT Folder::ParseDisplayName(HWND, IBindCtx*, LPCWSTR displayName, ULONG* eaten,
                                 LPITEMIDLIST* ids, ULONG* attributes) {
    if (!ids)
        return E_POINTER;
    *ids = nullptr;
    if (!displayName)
        return E_INVALIDARG;
    const std::u16string wide = WideFromTerminated(displayName);
    IdListBuilder builder;
    if (const HRESULT hr = parsePath(WideToAnsi(wide), builder); FAILED(hr))
        return hr;
    LPITEMIDLIST list = builder.take();
    if (!list)
        return E_OUTOFMEMORY;
    if (attributes && *attributes) {
        LPCITEMIDLIST one = list;
        if (FAILED(GetAttributesOf(1, &one, attributes)))
            *attributes = 0;
    }
    if (eaten)
        *eaten = static_cast<ULONG>(wide.size());
    *ids = list;
    return S_OK;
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

HRESULT Folder::BindToObject(LPCITEMIDLIST ids, IBindCtx* bindContext, REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (iid != IID::IShellFolder && iid != IID::IUnknown)
        return E_NOINTERFACE;
    if (!ids || IsEmptyList(ids))
        return E_INVALIDARG;
    ComPtr<IShellFolder> folder;
    if (const HRESULT hr = bindFirst(ids, folder); FAILED(hr))
        return hr;
    LPCITEMIDLIST rest = SkipFirst(ids);
    if (!IsEmptyList(rest))
        return folder->BindToObject(rest, bindContext, iid, object);
    *object = static_cast<IShellFolder*>(folder.detach());
    return S_OK;
}

HRESULT Folder::CompareIDs(LPARAM column, LPCITEMIDLIST first, LPCITEMIDLIST second) {
    if (!first || !second || (column & 0xFFFF) != 0)
        return E_INVALIDARG;
    const bool firstEmpty = IsEmptyList(first), secondEmpty = IsEmptyList(second);
    if (firstEmpty || secondEmpty)
        return MakeCompareResult(firstEmpty && secondEmpty ? 0 : firstEmpty ? -1 : 1);
    const std::optional<ItemView> a = ReadItem(first), b = ReadItem(second);
    if (!a || !b || !holds(*a) || !holds(*b))
        return E_INVALIDARG;
    if (const int order = CompareItems(*a, *b); order != 0)
        return MakeCompareResult(order);
    LPCITEMIDLIST restA = SkipFirst(first), restB = SkipFirst(second);
    if (IsEmptyList(restA) || IsEmptyList(restB))
        return MakeCompareResult(IsEmptyList(restA) && IsEmptyList(restB) ? 0
                                 : IsEmptyList(restA)                     ? -1
                                                                          : 1);
    ComPtr<IShellFolder> folder;
    if (const HRESULT hr = bindFirst(first, folder); FAILED(hr))
        return hr;
    return folder->CompareIDs(column, restA, restB);
}

// The entries of one of the namespace's own folders, one item each, their keys made once;
// nothing when any id is of another kind or the folder is not one of ours.
struct RankedEntry {
    std::string_view name;
    bool isFolder = false;
    QCollatorSortKey key;
};

std::optional<std::vector<RankedEntry>> EntriesOf(IShellFolder* folder,
                                                  const std::vector<LPCITEMIDLIST>& ids) {
    if (!dynamic_cast<Folder*>(folder))
        return std::nullopt;
    std::vector<RankedEntry> entries;
    entries.reserve(ids.size());
    for (LPCITEMIDLIST id : ids) {
        if (!id || IsEmptyList(id) || !IsEmptyList(SkipFirst(id)))
            return std::nullopt;
        const std::optional<ItemView> view = ReadItem(id);
        if (!view || view->kind != ItemKind::Entry)
            return std::nullopt;
        entries.push_back({view->name, view->isFolder(), FileNameSortKey(view->name)});
    }
    return entries;
}

} // namespace

std::vector<int> RankChildIds(IShellFolder* folder, const std::vector<LPCITEMIDLIST>& ids) {
    std::vector<int> ranks(ids.size(), 0);
    if (!folder || ids.empty())
        return ranks;
    std::function<int(std::size_t, std::size_t)> compare;
    const std::optional<std::vector<RankedEntry>> entries = EntriesOf(folder, ids);
    if (entries) {
        // What CompareIDs does for two entries of a folder: folders first, then the names.
        compare = [&entries](std::size_t i, std::size_t j) {
            const RankedEntry& a = (*entries)[i];
            const RankedEntry& b = (*entries)[j];
            if (a.isFolder != b.isFolder)
                return a.isFolder ? -1 : 1;
            if (a.name == b.name)
                return 0;
            const int order = a.key.compare(b.key);
            if (order != 0)
                return order < 0 ? -1 : 1;
            const int bytes = a.name.compare(b.name);
            return bytes < 0 ? -1 : bytes > 0 ? 1 : 0;
        };
    } else {
        compare = [folder, &ids](std::size_t i, std::size_t j) {
            const HRESULT hr = folder->CompareIDs(0, ids[i], ids[j]);
            return SUCCEEDED(hr) ? CompareResultOrder(hr) : 0;
        };
    }
    std::vector<std::size_t> order(ids.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&compare](std::size_t i, std::size_t j) { return compare(i, j) < 0; });
    for (std::size_t k = 1; k < order.size(); ++k)
        ranks[order[k]] =
            compare(order[k - 1], order[k]) == 0 ? ranks[order[k - 1]] : static_cast<int>(k);
    return ranks;
}

namespace {

HRESULT Folder::GetAttributesOf(UINT count, LPCITEMIDLIST* ids, ULONG* attributes) {
    if (!attributes)
        return E_POINTER;
    if (count == 0 || !ids) {
        *attributes = 0;
        return E_INVALIDARG;
    }
    const ULONG mask = *attributes;
    ULONG result = mask;
    for (UINT i = 0; i < count; ++i) {
        LPCITEMIDLIST id = ids[i];
        HRESULT hr = S_OK;
        ULONG these = 0;
        if (!id) {
            hr = E_INVALIDARG;
        } else if (IsEmptyList(id)) {
            these = AttributesOf(current(), mask, hr);
        } else if (!HasOneItem(id)) {
            ComPtr<IShellFolder> folder;
            LPCITEMIDLIST rest = SkipFirst(id);
            these = mask;
            hr = bindFirst(id, folder);
            if (SUCCEEDED(hr))
                hr = folder->GetAttributesOf(1, &rest, &these);
        } else if (const std::optional<ItemDesc> item = firstChild(id); !item) {
            hr = E_INVALIDARG;
        } else {
            these = AttributesOf(*item, mask, hr);
        }
        if (FAILED(hr)) {
            // Nothing holds for an item that cannot be looked at.
            *attributes = 0;
            return hr;
        }
        result &= these;
    }
    *attributes = result;
    return S_OK;
}

HRESULT Folder::GetDisplayNameOf(LPCITEMIDLIST id, DWORD flags, STRRET* name) {
    if (!id || !name)
        return E_INVALIDARG;
    if (IsEmptyList(id)) {
        const ItemDesc self = current();
        return (flags & SHGDN_FORPARSING) ? MakeNarrowStrRet(ParsingNameOf(self), name)
                                          : MakeWideStrRet(DisplayNameOf(self), name);
    }
    const std::optional<ItemDesc> item = firstChild(id);
    if (!item)
        return E_INVALIDARG;
    if (!HasOneItem(id)) {
        // The answer must not point into an id further down the list: hand it over as a text.
        ComPtr<IShellFolder> folder;
        if (const HRESULT hr = MakeFolder(*item, folder); FAILED(hr))
            return hr;
        LPCITEMIDLIST rest = SkipFirst(id);
        STRRET inner{};
        if (const HRESULT hr = folder->GetDisplayNameOf(rest, flags, &inner); hr != S_OK)
            return FAILED(hr) ? hr : E_FAIL;
        std::string text;
        if (!StrRetToString(inner, rest, text))
            return E_FAIL;
        return (flags & SHGDN_FORPARSING) ? MakeNarrowStrRet(text, name)
                                          : MakeWideStrRet(text, name);
    }
    if (flags & SHGDN_FORPARSING) {
        if ((flags & SHGDN_INFOLDER) &&
            (item->kind == ItemKind::Entry || item->kind == ItemKind::Image))
            return MakeNarrowStrRet(item->name, name);
        return MakeNarrowStrRet(ParsingNameOf(*item), name);
    }
    if ((item->kind == ItemKind::Entry || item->kind == ItemKind::Image) &&
        IsValidUtf8(item->name)) {
        // The name shown is the name stored in the id.
        name->uType = STRRET_OFFSET;
        name->uOffset = ItemNameOffset;
        return S_OK;
    }
    return MakeWideStrRet(DisplayNameOf(*item), name);
}

HRESULT Folder::SetNameOf(HWND, LPCITEMIDLIST id, LPCWSTR name, DWORD, LPITEMIDLIST* newId) {
    if (newId)
        *newId = nullptr;
    if (!id || !name || !HasOneItem(id))
        return E_INVALIDARG;
    const std::optional<ItemDesc> item = firstChild(id);
    if (!item)
        return E_INVALIDARG;
    if (item->kind != ItemKind::Entry && item->kind != ItemKind::Image)
        return E_ACCESSDENIED; // Computer, Home and volumes keep their names
    const std::string typed = WideToAnsi(name);
    // The editor starts from the name as shown, which for a name that is not UTF-8 is decoded
    // text, not the name's bytes: taking it back as typed would rewrite the name on disk.
    // Confirming the shown name keeps the name exactly as it is; in a name changed otherwise, the
    // bytes shown as escapes (\xFF, \x0A) are those bytes again.
    const bool unchanged = typed == item->name || typed == DisplayNameOf(*item);
    const std::string newName = unchanged ? item->name : RawNameFromDisplay(typed);
    if (!unchanged) {
        if (newName.empty() || newName == "." || newName == ".." ||
            newName.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
            return E_INVALID_NAME;
        if (newName.size() > NAME_MAX)
            return E_NAME_TOO_LONG;
        const std::string target = JoinPath(current().path, newName);
        // Never over an existing sibling: the kernel checks and renames in one step.
        if (::renameat2(AT_FDCWD, item->path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) !=
            0) {
            if (errno != EINVAL && errno != ENOSYS)
                return errno == EEXIST ? E_ALREADY_EXISTS : HresultFromErrno(errno);
            // A file system that cannot promise "no replace": check, then rename.
            struct stat st;
            if (::lstat(target.c_str(), &st) == 0)
                return E_ALREADY_EXISTS;
            if (::rename(item->path.c_str(), target.c_str()) != 0)
                return HresultFromErrno(errno);
        }
    }
    if (newId) {
        IdListBuilder builder;
        const std::string& kept = unchanged ? item->name : newName;
        // A file renamed to or from an image's extension is, or no longer is, an image.
        const bool image = !(item->flags & EntryFolder) && HasImageExtension(kept);
        builder.add(image ? ItemKind::Image : ItemKind::Entry, image ? 0 : item->flags, kept);
        *newId = builder.take();
        if (!*newId)
            return E_OUTOFMEMORY;
    }
    return S_OK;
}

} // namespace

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
