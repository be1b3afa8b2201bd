/*
 * Presents the Linux file system as a tree of item ids: Desktop at the root, Computer and Home
 * below it, volumes under Computer, and directory entries under the rest. ReadItem turns an id
 * into a view, DescribeChild joins that view with its parent into a description holding path,
 * flags and volume class, and the functions for attributes, names, icons and types work from that
 * description alone. Folder answers for one level and hands longer id lists down to the folder of
 * their first id, while EnumIds produces the ids. A new item kind has to be handled in each switch
 * over ItemKind.
 */
#include "shell/Namespace.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QMimeDatabase>
#include <QMimeType>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "shell/Encoding.h"
#include "shell/QtText.h"
#include "shell/RefCounted.h"
#include "shell/SystemImageList.h"
#include "shell/Volumes.h"

namespace shell {

namespace {

// ---------------------------------------------------------------------------------------------
// Small host helpers

// A new self-owning object: from here on its reference count owns it, and its Release destroys it.
template <class T, class... Args> T* NewObject(Args&&... args) {
    return std::make_unique<T>(std::forward<Args>(args)...).release();
}

// unique_ptr does not call its deleter on null, so closedir is not reached for a folder that
// failed to open. EnumObjects relies on this when it passes an empty UniqueDir to the enumerator.
struct DirClose {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirClose>;

// The leading dot is the whole test. nextId uses it to filter a listing and AttributesOf to set
// SFGAO_HIDDEN, so both must keep sharing it or an item's attribute would contradict its listing.
bool IsHidden(std::string_view name) {
    return !name.empty() && name.front() == '.';
}

bool SameFolder(const std::string& a, const std::string& b) {
    return CleanAbsolutePath(a) == CleanAbsolutePath(b);
}

// Whether the entry at dir/name is a folder (following a link), using the listing's type where
// it is certain.
bool EntryIsFolder(DIR* dir, const dirent* entry, bool& isLink) {
    // d_type describes the entry itself, so a link to a folder arrives here as DT_LNK and not as
    // DT_DIR. isLink is set on each path out, including the failing ones.
    isLink = entry->d_type == DT_LNK;
    if (entry->d_type == DT_DIR)
        return true;
    // Regular files, sockets and the like are settled without a system call, which keeps a large
    // listing cheap.
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
        return false;
    struct stat st;
    // Some file systems leave the type out. The entry is then examined without following it, and
    // only a link goes on to the second look at its target.
    if (entry->d_type == DT_UNKNOWN) {
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        isLink = S_ISLNK(st.st_mode);
        if (!isLink)
            return S_ISDIR(st.st_mode);
    }
    // Follows the link. A target that is missing or cannot be examined makes this false while
    // isLink stays true, so a dangling link is listed as a file.
    return ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// The tests run left to right and stop at the terminator, so a one-character name is not read past
// its end. A name such as "..a" fails on its third character and is kept as an ordinary entry.
bool IsDots(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Stops at the first folder it meets. A folder that cannot be read answers yes: whether it holds
// anything is then for its listing to find out, which fails visibly.
bool HasSubFolder(const std::string& path) {
    // Hidden folders and links to folders count too, as no enumeration flags are applied here. The
    // answer can therefore be yes for a folder whose listing, without SHCONTF_INCLUDEHIDDEN, shows
    // no folders.
    UniqueDir dir(::opendir(path.c_str()));
    if (!dir)
        return true;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (IsDots(entry->d_name))
            continue;
        bool isLink = false;
        if (EntryIsFolder(dir.get(), entry, isLink))
            return true;
    }
    return false;
}

// The block comes from the task allocator and passes to whoever receives the STRRET;
// StrRetToString frees it, for one. The structure is written only once the allocation has
// succeeded, so a failure leaves it untouched.
HRESULT MakeWideStrRet(std::string_view text, STRRET* name) {
    const std::u16string wide = AnsiToWide(text);
    // One extra unit holds the terminator: a text of 3 units takes 4 * sizeof(WCHAR) bytes.
    void* block = TaskMalloc().Alloc((wide.size() + 1) * sizeof(WCHAR));
    if (!block)
        return E_OUTOFMEMORY;
    auto* out = static_cast<WCHAR*>(block);
    std::memcpy(out, wide.data(), wide.size() * sizeof(WCHAR));
    out[wide.size()] = 0;
    name->uType = STRRET_WSTR;
    name->pOleStr = out;
    return S_OK;
}

// Narrow texts that fit go in the structure itself, longer ones in a wide block.
HRESULT MakeNarrowStrRet(std::string_view text, STRRET* name) {
    // A text of exactly MAX_PATH bytes already goes to the wide form, because cStr must also have
    // room for the terminator. The longest text stored in place has MAX_PATH - 1 bytes.
    if (text.size() >= MAX_PATH || text.find('\0') != std::string_view::npos)
        return MakeWideStrRet(text, name);
    name->uType = STRRET_CSTR;
    std::memcpy(name->cStr, text.data(), text.size());
    name->cStr[text.size()] = '\0';
    return S_OK;
}

// Fixed leaves the switch and shares the last return, which also catches a value outside the four
// classes. The views point at string literals and so stay valid.
std::string_view VolumePhrase(VolumeClass cls) {
    switch (cls) {
    case VolumeClass::Removable:
        return "リムーバブル ディスク";
    case VolumeClass::Optical:
        return "光学ドライブ";
    case VolumeClass::Network:
        return "ネットワーク ドライブ";
    case VolumeClass::Fixed:
        break;
    }
    return "ローカル ディスク";
}

// Built on a thread's first use and kept until that thread ends, so the calls made for each item
// of a listing share one database without locking here.
const QMimeDatabase& MimeDatabase() {
    thread_local const QMimeDatabase database;
    return database;
}

// By name only: looking into a file's content would read every file of a listing.
QMimeType MimeTypeOfName(std::string_view rawName) {
    return MimeDatabase().mimeTypeForFile(DisplayQString(rawName), QMimeDatabase::MatchExtension);
}

// ---------------------------------------------------------------------------------------------
// The enumerator

class EnumIds final : public RefCounted<EnumIds, IEnumIDList, IID::IEnumIDList> {
public:
    // Takes over both sources. The flags filter only what is read from dir; the fixed ids were
    // already chosen by EnumObjects and are handed out unfiltered.
    EnumIds(std::vector<std::string> fixed, UniqueDir dir, DWORD flags)
        : fixed_(std::move(fixed)), dir_(std::move(dir)), flags_(flags) {}
    virtual ~EnumIds() = default;

    HRESULT Next(ULONG count, LPITEMIDLIST* ids, ULONG* fetched) override {
        if (fetched)
            *fetched = 0;
        // Without fetched, a caller asking for several ids could not tell how many arrived, so
        // that is allowed for a single id only.
        if (!ids || (count > 1 && !fetched))
            return E_INVALIDARG;
        ULONG done = 0;
        while (done < count) {
            LPITEMIDLIST id = nullptr;
            const HRESULT hr = nextId(id);
            if (hr == S_FALSE)
                break;
            if (FAILED(hr)) {
                if (done > 0)
                    break; // hand out what came; the error shows on the next call
                return hr;
            }
            // Each block stored here belongs to the caller, who frees it with the task allocator.
            ids[done++] = id;
        }
        if (fetched)
            *fetched = done;
        // S_FALSE means fewer than asked for. With 5 items left and a count of 8, the caller gets
        // 5 ids, fetched = 5 and S_FALSE. A count of 0 gives S_OK.
        return done == count ? S_OK : S_FALSE;
    }

    // Walks with nextId, so the same filters apply as in Next and a skipped position is an item
    // the caller would have received. Running out early returns S_FALSE.
    HRESULT Skip(ULONG count) override {
        for (ULONG i = 0; i < count; ++i) {
            LPITEMIDLIST id = nullptr;
            const HRESULT hr = nextId(id);
            if (hr != S_OK)
                return hr;
            // nextId hands over ownership of every id it makes, so one that is passed over has to
            // be freed here.
            TaskMalloc().Free(id);
        }
        return S_OK;
    }

    // Starts again with the fixed ids, which stay as they were when the enumerator was made,
    // whereas the directory is read anew. Both positions must go back together, since nextId reads
    // the directory only after the fixed ids run out.
    HRESULT Reset() override {
        position_ = 0;
        if (dir_)
            ::rewinddir(dir_.get());
        return S_OK;
    }

private:
    // The next id as a new task-allocator block; S_FALSE at the end.
    HRESULT nextId(LPITEMIDLIST& id) {
        IdListBuilder builder;
        // The fixed ids come first, which puts Computer and Home ahead of the desktop folder's own
        // entries. Each string holds a complete encoded id, so it can be added as it stands.
        if (position_ < fixed_.size()) {
            builder.addRaw(reinterpret_cast<const SHITEMID*>(fixed_[position_++].data()));
            id = builder.take();
            return id ? S_OK : E_OUTOFMEMORY;
        }
        if (!dir_)
            return S_FALSE;
        for (;;) {
            // readdir returns null both at the end and on an error, and only errno tells them
            // apart. It has to be cleared on each round because EntryIsFolder may have left a
            // value behind, for instance from a dangling link.
            errno = 0;
            const dirent* entry = ::readdir(dir_.get());
            if (!entry)
                return errno == 0 ? S_FALSE : HresultFromErrno(errno);
            if (IsDots(entry->d_name))
                continue;
            const std::string_view name(entry->d_name);
            if (IsHidden(name) && !(flags_ & SHCONTF_INCLUDEHIDDEN))
                continue;
            bool isLink = false;
            const bool isFolder = EntryIsFolder(dir_.get(), entry, isLink);
            // A link counts as what it points to, so a link to a folder needs SHCONTF_FOLDERS.
            // With neither flag set, no directory entry passes.
            if (!(flags_ & (isFolder ? SHCONTF_FOLDERS : SHCONTF_NONFOLDERS)))
                continue;
            const uint8_t flags = (isFolder ? EntryFolder : 0) | (isLink ? EntryLink : 0);
            // A name the builder will not take is left out, so that one entry does not end the
            // enumeration for those after it.
            if (!builder.add(ItemKind::Entry, flags, name))
                continue;
            id = builder.take();
            return id ? S_OK : E_OUTOFMEMORY;
        }
    }

    std::vector<std::string> fixed_;
    std::size_t position_ = 0;
    UniqueDir dir_;
    DWORD flags_;
};

// One item id, without terminator; empty if it cannot be made.
std::string EncodedItem(ItemKind kind, uint8_t flags, std::string_view name,
                        std::string_view label = {}) {
    IdListBuilder builder;
    return builder.add(kind, flags, name, label) ? builder.bytes() : std::string();
}

// ---------------------------------------------------------------------------------------------
// The folder

int KindRank(const ItemView& item) {
    // On the Desktop this gives Computer 0, Home 1 and entries 10, so the two fixed items sort
    // ahead of the files. Volumes are ordered among themselves by VolumeRank, starting from 2.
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

// Kind decides first, then folders before files among entries, then the name. The folder bit comes
// from the flags stored in the id, so sorting does not touch the disk.
int CompareItems(const ItemView& a, const ItemView& b) {
    const int ra = KindRank(a), rb = KindRank(b);
    if (ra != rb)
        return ra < rb ? -1 : 1;
    if (a.kind == ItemKind::Entry && a.isFolder() != b.isFolder())
        return a.isFolder() ? -1 : 1;
    return CompareFileNames(a.name, b.name);
}

// One level of the tree, described by self_, which does not change after construction. Methods
// that take an id list deal with its first id here and pass the remainder to a folder made for
// that id, so each level interprets only its own children.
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
    // Whether an item of this kind can be a child of this folder (without looking at the disk).
    bool holds(const ItemView& view) const {
        switch (self_.kind) {
        case ItemKind::Desktop:
            return view.kind == ItemKind::Computer || view.kind == ItemKind::Home ||
                   view.kind == ItemKind::Entry;
        case ItemKind::Computer:
            return view.kind == ItemKind::Volume;
        default:
            return view.kind == ItemKind::Entry;
        }
    }
    HRESULT bindFirst(LPCITEMIDLIST ids, ComPtr<IShellFolder>& folder) const;
    HRESULT parsePath(const std::string& text, IdListBuilder& builder) const;

    const ItemDesc self_;
};

// Looks at the first id only and leaves the rest of the list to the caller. MakeFolder decides
// whether the item can be opened as a folder.
HRESULT Folder::bindFirst(LPCITEMIDLIST ids, ComPtr<IShellFolder>& folder) const {
    const std::optional<ItemView> view = ReadItem(ids);
    if (!view)
        return E_INVALIDARG;
    const std::optional<ItemDesc> item = child(*view);
    if (!item)
        return E_INVALIDARG;
    return MakeFolder(*item, folder);
}

// Adds one id per component of a clean relative path below base; every component must exist.
HRESULT AddComponents(std::string base, std::string_view relative, IdListBuilder& builder) {
    std::size_t pos = 0;
    while (pos < relative.size()) {
        // When no slash is left, find returns npos and min turns it into the end of the text. For
        // "docs/a.txt" the first round takes bytes 0 to 4 and moves pos to 5; the second takes 5
        // to 10 and sets pos to 11, which ends the loop.
        const std::size_t end = std::min(relative.find('/', pos), relative.size());
        const std::string_view part = relative.substr(pos, end - pos);
        pos = end + 1;
        // Empty parts come from a leading or doubled slash. parsePath counts on this, since what
        // it cuts off behind a volume root can begin with a slash.
        if (part.empty() || part == ".")
            continue;
        // Refused and not resolved: ids only lead downwards, and a relative text given to a folder
        // must not leave that folder.
        if (part == "..")
            return E_INVALIDARG;
        base = JoinPath(base, part);
        struct stat st;
        // lstat accepts a link whose target is gone, so such a link can still be named as the last
        // component.
        if (::lstat(base.c_str(), &st) != 0)
            return HresultFromErrno(errno);
        const bool isLink = S_ISLNK(st.st_mode);
        bool isFolder = S_ISDIR(st.st_mode);
        // The id records both facts, that the entry is a link and whether its target is a folder.
        // EntryFolder has to be set for a link to a folder, or DescribeChild would refuse the
        // components below it.
        if (isLink)
            isFolder = ::stat(base.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        if (!builder.add(ItemKind::Entry, (isFolder ? EntryFolder : 0) | (isLink ? EntryLink : 0),
                         part))
            return E_NAME_TOO_LONG;
    }
    return S_OK;
}

HRESULT Folder::parsePath(const std::string& text, IdListBuilder& builder) const {
    const ItemDesc self = current();
    // These two take absolute paths, and every other folder takes names relative to itself.
    if (self.kind == ItemKind::Desktop || self.kind == ItemKind::Computer) {
        if (text.empty() || text.front() != '/')
            return E_INVALIDARG;
        const std::string path = CleanAbsolutePath(text);
        struct stat st;
        // A path that does not exist fails here with its own error, before a volume is looked up
        // for it.
        if (::lstat(path.c_str(), &st) != 0)
            return HresultFromErrno(errno);
        const VolumeInfo volume = VolumeOfPath(ShownVolumes(), path);
        // Volumes are children of Computer, so a list that starts at the Desktop needs the
        // Computer id in front. Computer itself starts with the volume.
        if (self.kind == ItemKind::Desktop)
            builder.add(ItemKind::Computer, 0, {});
        if (!builder.add(ItemKind::Volume, static_cast<uint8_t>(volume.cls), volume.rootPath,
                         volume.label))
            return E_NAME_TOO_LONG;
        // With root "/mnt/usb" and path "/mnt/usb/a/b" this leaves "/a/b"; with root "/" and path
        // "/home" it leaves "home". AddComponents takes both forms, and a path equal to the root
        // adds nothing more.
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
    // The incoming value is the mask of attributes asked for, so zero asks for nothing. Failing to
    // get them clears the result but does not fail the parse, because the id list is already
    // complete.
    if (attributes && *attributes) {
        LPCITEMIDLIST one = list;
        if (FAILED(GetAttributesOf(1, &one, attributes)))
            *attributes = 0;
    }
    // Parsing takes the whole text or fails, so the count is the full length in UTF-16 units.
    if (eaten)
        *eaten = static_cast<ULONG>(wide.size());
    *ids = list;
    return S_OK;
}

HRESULT Folder::EnumObjects(HWND, DWORD flags, IEnumIDList** enumerator) {
    if (!enumerator)
        return E_POINTER;
    *enumerator = nullptr;
    // Taken once, because for the Desktop each call to current() works the path out again, and the
    // comparison with home and the opening must concern the same folder.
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
        // Opened here and not on the first Next, so that an unreadable folder fails this call with
        // a reason.
        dir.reset(::opendir(self.path.c_str()));
        if (!dir)
            return HresultFromErrno(errno);
        break;
    }
    // An empty string marks an id that could not be encoded. nextId reads each string as an
    // SHITEMID, so one without a header must not reach the enumerator.
    for (const std::string& item : fixed) {
        if (item.empty())
            return E_OUTOFMEMORY;
    }
    *enumerator = NewObject<EnumIds>(std::move(fixed), std::move(dir), flags);
    return S_OK;
}

HRESULT Folder::BindToObject(LPCITEMIDLIST ids, IBindCtx* bindContext, REFIID iid, void** object) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    // Checked before anything is bound, so an unsupported interface costs no disk access.
    if (iid != IID::IShellFolder && iid != IID::IUnknown)
        return E_NOINTERFACE;
    if (!ids || IsEmptyList(ids))
        return E_INVALIDARG;
    ComPtr<IShellFolder> folder;
    if (const HRESULT hr = bindFirst(ids, folder); FAILED(hr))
        return hr;
    LPCITEMIDLIST rest = SkipFirst(ids);
    // Each level binds one id and passes on the rest, so a list of three ids goes through three
    // folders. Those in between are released as the calls return.
    if (!IsEmptyList(rest))
        return folder->BindToObject(rest, bindContext, iid, object);
    *object = static_cast<IShellFolder*>(folder.detach());
    return S_OK;
}

HRESULT Folder::CompareIDs(LPARAM column, LPCITEMIDLIST first, LPCITEMIDLIST second) {
    // The low word selects the column and only column 0 is known. The higher bits are ignored here
    // and passed on unchanged.
    if (!first || !second || (column & 0xFFFF) != 0)
        return E_INVALIDARG;
    // An empty list stands for the folder itself and sorts before its contents; two empty lists
    // are equal.
    const bool firstEmpty = IsEmptyList(first), secondEmpty = IsEmptyList(second);
    if (firstEmpty || secondEmpty)
        return MakeCompareResult(firstEmpty && secondEmpty ? 0 : firstEmpty ? -1 : 1);
    const std::optional<ItemView> a = ReadItem(first), b = ReadItem(second);
    if (!a || !b || !holds(*a) || !holds(*b))
        return E_INVALIDARG;
    if (const int order = CompareItems(*a, *b); order != 0)
        return MakeCompareResult(order);
    // The first ids are equal from here on. If one list ends now it names the ancestor and comes
    // first, so "docs" sorts before "docs/a".
    LPCITEMIDLIST restA = SkipFirst(first), restB = SkipFirst(second);
    if (IsEmptyList(restA) || IsEmptyList(restB))
        return MakeCompareResult(IsEmptyList(restA) && IsEmptyList(restB) ? 0
                                 : IsEmptyList(restA)                     ? -1
                                                                          : 1);
    // Either first id would do, as both compare equal. Binding is left until now so that lists
    // differing at this level are ordered without opening a folder.
    ComPtr<IShellFolder> folder;
    if (const HRESULT hr = bindFirst(first, folder); FAILED(hr))
        return hr;
    return folder->CompareIDs(column, restA, restB);
}

HRESULT Folder::GetAttributesOf(UINT count, LPCITEMIDLIST* ids, ULONG* attributes) {
    if (!attributes)
        return E_POINTER;
    if (count == 0 || !ids) {
        *attributes = 0;
        return E_INVALIDARG;
    }
    // attributes carries the question in and the answer out, so the question is saved before
    // anything is written.
    const ULONG mask = *attributes;
    ULONG result = mask;
    for (UINT i = 0; i < count; ++i) {
        LPCITEMIDLIST id = ids[i];
        HRESULT hr = S_OK;
        ULONG these = 0;
        if (!id) {
            hr = E_INVALIDARG;
        } else if (IsEmptyList(id)) {
            // An empty list asks about this folder itself.
            these = AttributesOf(current(), mask, hr);
        } else if (!HasOneItem(id)) {
            ComPtr<IShellFolder> folder;
            LPCITEMIDLIST rest = SkipFirst(id);
            // The nested call reads its mask from the same variable it answers in, so that has to
            // be filled in first.
            these = mask;
            hr = bindFirst(id, folder);
            if (SUCCEEDED(hr))
                hr = folder->GetAttributesOf(1, &rest, &these);
        } else if (const std::optional<ItemView> view = ReadItem(id); !view) {
            hr = E_INVALIDARG;
        } else if (const std::optional<ItemDesc> item = child(*view); !item) {
            hr = E_INVALIDARG;
        } else {
            these = AttributesOf(*item, mask, hr);
        }
        if (FAILED(hr)) {
            // Nothing holds for an item that cannot be looked at.
            *attributes = 0;
            return hr;
        }
        // Only what holds for all items survives. If folder and rename are asked for, and one item
        // has both but the next only rename, the answer is rename.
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
        // A parsing name goes out as raw bytes where it fits; a display name goes out as wide
        // text.
        return (flags & SHGDN_FORPARSING) ? MakeNarrowStrRet(ParsingNameOf(self), name)
                                          : MakeWideStrRet(DisplayNameOf(self), name);
    }
    const std::optional<ItemView> view = ReadItem(id);
    if (!view)
        return E_INVALIDARG;
    const std::optional<ItemDesc> item = child(*view);
    if (!item)
        return E_INVALIDARG;
    if (!HasOneItem(id)) {
        // The answer must not point into an id further down the list: hand it over as a text.
        ComPtr<IShellFolder> folder;
        if (const HRESULT hr = MakeFolder(*item, folder); FAILED(hr))
            return hr;
        LPCITEMIDLIST rest = SkipFirst(id);
        STRRET inner{};
        // Without S_OK the structure may not be filled in, so an unexpected success code is turned
        // into a failure as well.
        if (const HRESULT hr = folder->GetDisplayNameOf(rest, flags, &inner); hr != S_OK)
            return FAILED(hr) ? hr : E_FAIL;
        std::string text;
        // Given the same remainder that the inner folder was asked about, since an offset answer
        // counts from the start of that id. This also frees a wide block.
        if (!StrRetToString(inner, rest, text))
            return E_FAIL;
        return (flags & SHGDN_FORPARSING) ? MakeNarrowStrRet(text, name)
                                          : MakeWideStrRet(text, name);
    }
    if (flags & SHGDN_FORPARSING) {
        // Within its folder an entry is identified by its bare name, a form parsePath accepts
        // there. Other kinds keep their full parsing name even with SHGDN_INFOLDER.
        if ((flags & SHGDN_INFOLDER) && item->kind == ItemKind::Entry)
            return MakeNarrowStrRet(item->name, name);
        return MakeNarrowStrRet(ParsingNameOf(*item), name);
    }
    // Bytes that are not UTF-8 need decoding before they can be shown, so such names go through
    // DisplayNameOf. The offset answer copies nothing and is good only together with the caller's
    // id.
    if (item->kind == ItemKind::Entry && IsValidUtf8(item->name)) {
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
    const std::optional<ItemView> view = ReadItem(id);
    if (!view)
        return E_INVALIDARG;
    const std::optional<ItemDesc> item = child(*view);
    if (!item)
        return E_INVALIDARG;
    if (item->kind != ItemKind::Entry)
        return E_ACCESSDENIED; // Computer, Home and volumes keep their names
    const std::string newName = WideToAnsi(name);
    // The editor starts from the name as shown, which for a name that is not UTF-8 is decoded
    // text, not the name's bytes: taking it back as typed would rewrite the name on disk (and lose
    // each byte shown as U+FFFD). Confirming the shown name keeps the name exactly as it is.
    const bool unchanged = newName == view->name || newName == DisplayNameOf(*item);
    if (!unchanged) {
        // The view is given its length of 2 explicitly so that the zero byte belongs to the set;
        // as a plain C string it would end after the slash.
        if (newName.empty() || newName == "." || newName == ".." ||
            newName.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
            return E_INVALID_NAME;
        // Measured in bytes after conversion, as the file system does, so a name with multi-byte
        // characters reaches the limit with fewer characters.
        if (newName.size() > NAME_MAX)
            return E_NAME_TOO_LONG;
        const std::string target = JoinPath(current().path, newName);
        // Never over an existing sibling: the kernel checks and renames in one step.
        if (::renameat2(AT_FDCWD, item->path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) !=
            0) {
            // EINVAL and ENOSYS say that the flag or the call is not supported, which leads to the
            // fallback. Other errors concern the rename itself and are final.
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
        // The flags are carried over because a rename does not change what the entry is. An
        // unchanged name is taken from the id and not from the typed text, which keeps bytes that
        // are not UTF-8.
        builder.add(ItemKind::Entry, view->flags, unchanged ? view->name : newName);
        *newId = builder.take();
        if (!*newId)
            return E_OUTOFMEMORY;
    }
    return S_OK;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Descriptions

ItemDesc DesktopDesc() {
    ItemDesc desktop;
    desktop.kind = ItemKind::Desktop;
    desktop.path = DesktopPath();
    return desktop;
}

// Checks that the child's kind fits below the parent and works out its path, without asking
// whether the path exists. Nothing is returned for a pair that does not belong together, such as a
// Volume directly under the Desktop.
std::optional<ItemDesc> DescribeChild(const ItemDesc& parent, const ItemView& child) {
    ItemDesc item;
    item.kind = child.kind;
    item.flags = child.flags;
    item.name = child.name;
    item.label = child.label;
    // Inherited, so that everything below a network volume is treated as being on the network. A
    // volume or a mount point further down replaces it.
    item.cls = parent.cls;
    switch (parent.kind) {
    case ItemKind::Desktop:
        // Computer has no path of its own, so item.path stays empty; ParsingNameOf handles that
        // case.
        if (child.kind == ItemKind::Computer)
            return item;
        if (child.kind == ItemKind::Home) {
            item.path = HomePath();
            return item;
        }
        break;
    case ItemKind::Computer:
        if (child.kind == ItemKind::Volume) {
            // A volume's name in the id is its mount path, so nothing is joined to a parent.
            item.path = std::string(child.name);
            item.cls = child.volumeClass();
            return item;
        }
        return std::nullopt;
    case ItemKind::Entry:
        // Relies on the flag stored in the id, so a list that continues below a file is refused
        // without a look at the disk.
        if (!(parent.flags & EntryFolder))
            return std::nullopt;
        break;
    default:
        break;
    }
    // Home, volumes, folders and the Desktop come together here, and what remains possible below
    // them is a directory entry.
    if (child.kind != ItemKind::Entry)
        return std::nullopt;
    item.path = JoinPath(parent.path, child.name);
    // A share or a medium mounted on a folder is reached by browsing down as well as through
    // Computer; taking its parent's class would read it as a local folder and could stall.
    if (const std::optional<VolumeClass> mounted = ClassOfMountPoint(item.path))
        item.cls = *mounted;
    return item;
}

// Walks down from the Desktop, using each result as the parent of the next id. An empty list gives
// the Desktop itself, and one id that does not fit fails the whole list.
std::optional<ItemDesc> ResolveAbsolute(LPCITEMIDLIST ids) {
    if (!ids)
        return std::nullopt;
    ItemDesc item = DesktopDesc();
    for (LPCITEMIDLIST at = ids; !IsEmptyList(at); at = SkipFirst(at)) {
        const std::optional<ItemView> view = ReadItem(at);
        if (!view)
            return std::nullopt;
        std::optional<ItemDesc> next = DescribeChild(item, *view);
        if (!next)
            return std::nullopt;
        item = std::move(*next);
    }
    return item;
}

ULONG AttributesOf(const ItemDesc& item, ULONG mask, HRESULT& hr) {
    hr = S_OK;
    constexpr ULONG folderBits = SFGAO_FOLDER | SFGAO_FILESYSANCESTOR | SFGAO_HASPROPSHEET;
    ULONG attributes = 0;
    switch (item.kind) {
    case ItemKind::Desktop:
        // Desktop and Computer are answered without touching the disk, so hr stays S_OK for them.
        return mask & (folderBits | SFGAO_FILESYSTEM | SFGAO_HASSUBFOLDER);
    case ItemKind::Computer:
        return mask & (folderBits | SFGAO_HASSUBFOLDER);
    case ItemKind::Home:
    case ItemKind::Volume:
        attributes = folderBits | SFGAO_FILESYSTEM;
        if (item.kind == ItemKind::Volume &&
            (item.cls == VolumeClass::Removable || item.cls == VolumeClass::Optical))
            attributes |= SFGAO_REMOVABLE;
        break;
    case ItemKind::Entry: {
        struct stat st;
        // Looks at the entry itself, so a dangling link still has attributes and only an entry
        // that is gone fails.
        if (::lstat(item.path.c_str(), &st) != 0) {
            hr = HresultFromErrno(errno);
            return 0;
        }
        attributes = SFGAO_HASPROPSHEET | SFGAO_FILESYSTEM;
        if (S_ISLNK(st.st_mode)) {
            attributes |= SFGAO_LINK;
            if (::stat(item.path.c_str(), &st) != 0)
                st.st_mode = 0; // a link whose target is gone is a file
        }
        if (S_ISDIR(st.st_mode))
            attributes |= SFGAO_FOLDER | SFGAO_FILESYSANCESTOR;
        if (IsHidden(item.name))
            attributes |= SFGAO_HIDDEN;
        // Worked out only on request, as it costs another system call. Renaming changes the
        // directory and not the file, so it is the parent that must be writable. For "/a" the part
        // before the slash is empty, which stands for "/".
        if (mask & SFGAO_CANRENAME) {
            const std::string parent = item.path.substr(0, item.path.rfind('/'));
            if (::access(parent.empty() ? "/" : parent.c_str(), W_OK) == 0)
                attributes |= SFGAO_CANRENAME;
        }
        break;
    }
    }
    // attributes must already hold the folder bit here, so files, and links to files, are never
    // opened as folders.
    if ((mask & SFGAO_HASSUBFOLDER) && (attributes & SFGAO_FOLDER)) {
        // Reading a medium or a network share to draw an expand button could stall the tree.
        if (item.cls != VolumeClass::Fixed || HasSubFolder(item.path))
            attributes |= SFGAO_HASSUBFOLDER;
    }
    // More bits than were asked for may have been collected, and GetAttributesOf expects a subset
    // of its mask.
    return attributes & mask;
}

std::string DisplayNameOf(const ItemDesc& item) {
    switch (item.kind) {
    case ItemKind::Desktop:
        return "デスクトップ";
    case ItemKind::Computer:
        return "コンピュータ";
    case ItemKind::Home:
        return "ホーム";
    case ItemKind::Volume: {
        // The mount path is shown in either case, which keeps two volumes with the same label
        // apart. Label "DATA" at "/mnt/data" gives "DATA (/mnt/data)"; without a label the phrase
        // for its class takes the first place.
        const std::string mount = DisplayFromRawName(item.name);
        if (!item.label.empty())
            return DisplayFromRawName(item.label) + " (" + mount + ")";
        return std::string(VolumePhrase(item.cls)) + " (" + mount + ")";
    }
    case ItemKind::Entry:
        break;
    }
    return DisplayFromRawName(item.name);
}

std::string ParsingNameOf(const ItemDesc& item) {
    // Computer is the one kind without a path, so it needs a fixed name.
    return item.kind == ItemKind::Computer ? std::string(ComputerParsingName) : item.path;
}

int IconIndexOf(const ItemDesc& item, bool open) {
    using Kind = SystemImageList::Kind;
    switch (item.kind) {
    case ItemKind::Desktop:
        return SystemImageList::indexOf(Kind::Desktop);
    case ItemKind::Computer:
        return SystemImageList::indexOf(Kind::Computer);
    case ItemKind::Home:
        return SystemImageList::indexOf(Kind::Home);
    case ItemKind::Volume:
        switch (item.cls) {
        case VolumeClass::Optical:
            return SystemImageList::indexOf(Kind::Optical);
        case VolumeClass::Removable:
            return SystemImageList::indexOf(Kind::Removable);
        default:
            return SystemImageList::indexOf(Kind::Drive);
        }
    case ItemKind::Entry:
        break;
    }
    struct stat st;
    // stat follows links, so a link normally gets the icon of its target. When it fails, lstat
    // separates a link that still exists from an entry that is gone.
    if (::stat(item.path.c_str(), &st) != 0) {
        // Gone, or a link whose target is gone.
        return SystemImageList::indexOf(::lstat(item.path.c_str(), &st) == 0 ? Kind::Link
                                                                             : Kind::File);
    }
    if (S_ISDIR(st.st_mode))
        return SystemImageList::indexOf(open ? Kind::OpenFolder : Kind::Folder);
    // The type comes from the name alone, so a file without a telling extension is not opened to
    // find a better icon.
    const QMimeType type = MimeTypeOfName(item.name);
    if (!type.isValid())
        return SystemImageList::indexOf(Kind::File);
    return SystemImageList::indexOfIconName(type.iconName().toStdString(), Kind::File);
}

std::string TypeNameOf(const ItemDesc& item) {
    switch (item.kind) {
    case ItemKind::Desktop:
    case ItemKind::Computer:
        return "システム フォルダ";
    case ItemKind::Volume:
        return std::string(VolumePhrase(item.cls));
    default:
        break;
    }
    struct stat st;
    // Home is known to be a folder and skips the stat. If the stat fails for an entry, it is
    // described by its name like a file.
    const bool isFolder =
        item.kind == ItemKind::Home || (::stat(item.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
    const QMimeType type =
        isFolder ? MimeDatabase().mimeTypeForName("inode/directory") : MimeTypeOfName(item.name);
    return type.comment().toStdString();
}

// Callers pass errno straight from the failed call, before another call can overwrite it. Errors
// of the device or the connection become E_NOT_READY, which sets a missing medium apart from a
// missing file.
HRESULT HresultFromErrno(int error) {
    switch (error) {
    case EACCES:
    case EPERM:
    case EROFS:
        return E_ACCESSDENIED;
    case ENOENT:
        return E_FILE_NOT_FOUND;
    case ENOTDIR:
        return E_PATH_NOT_FOUND;
    case EEXIST:
    case ENOTEMPTY:
        return E_ALREADY_EXISTS;
    case ENOMEM:
        return E_OUTOFMEMORY;
    case ENAMETOOLONG:
        return E_NAME_TOO_LONG;
    case EINVAL:
        return E_INVALIDARG;
    case EIO:
    case ENXIO:
    case ENODEV:
    case ESTALE:
    case ENOMEDIUM:
        return E_NOT_READY;
    default:
        return E_FAIL;
    }
}

HRESULT MakeFolder(const ItemDesc& item, ComPtr<IShellFolder>& folder) {
    // Cleared first, so that the caller does not keep an older folder when this fails.
    folder.reset();
    if (item.kind == ItemKind::Entry) {
        // Media and shares are not touched to bind: their listing finds out soon enough.
        if (item.cls == VolumeClass::Fixed) {
            // Follows links, so a link to a folder can be opened like a folder. On a fixed disk
            // the present state counts, not the flag stored in the id.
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
    // The stored flag may be missing although the disk has just shown a folder. Without it
    // DescribeChild would refuse each child of the new folder.
    if (self.kind == ItemKind::Entry)
        self.flags |= EntryFolder;
    // Hands over the reference the object was created with, so no further one is taken.
    folder.attach(NewObject<Folder>(std::move(self)));
    return S_OK;
}

// Reads the text out of any of the three forms and uses up a wide one: its block is freed and the
// pointer cleared, so a second call returns false and does not free it twice. id must be the one
// the name was asked for.
bool StrRetToString(STRRET& name, LPCITEMIDLIST id, std::string& text) {
    text.clear();
    switch (name.uType) {
    case STRRET_WSTR:
        if (!name.pOleStr)
            return false;
        text = WideToAnsi(name.pOleStr);
        TaskMalloc().Free(name.pOleStr);
        name.pOleStr = nullptr;
        return true;
    case STRRET_OFFSET: {
        // The offset has to lie inside the id, whose length is the only bound known here.
        if (!id || name.uOffset >= ReadCount(id))
            return false;
        const char* start = reinterpret_cast<const char*>(id) + name.uOffset;
        // The text ends at a zero byte or at the end of the id, whichever comes first. With a
        // count of 20 and an offset of 6, at most 14 bytes are read.
        text.assign(start, strnlen(start, ReadCount(id) - name.uOffset));
        return true;
    }
    case STRRET_CSTR:
        // Bounded as well, so a buffer filled without a terminator is read no further than
        // MAX_PATH bytes.
        text.assign(name.cStr, strnlen(name.cStr, MAX_PATH));
        return true;
    default:
        return false;
    }
}

} // namespace shell
