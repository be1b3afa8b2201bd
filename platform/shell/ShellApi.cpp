// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/ShellApi.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QProcess>
#include <QString>
#include <QStringList>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "shell/ListingScope.h"
#include "shell/Namespace.h"
#include "shell/QtText.h"
#include "shell/SystemImageList.h"

namespace shell {

namespace {

// Answers the shell's free calls by resolving an id list or a path to an ItemDesc and reading the
// result from it. A path is first parsed by the desktop folder into an absolute id list, so both
// forms of SHGetFileInfo end in FileInfo. Find data goes another way: an entry of a disc image is
// answered from its id, other items by asking the folder for their path and then the file system.
// Opening runs through one process-wide action that SetOpenAction swaps. Times travel as FILETIME,
// 100 ns ticks since 1601, taken apart and rebuilt by Ticks and FromTicks.
constexpr int64_t TicksPerSecond = 10'000'000;
// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t EpochDifference = 11'644'473'600;

// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
// High 1 and low 0 give 4294967296.
uint64_t Ticks(const FILETIME& time) {
    return (uint64_t(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME FromTicks(uint64_t ticks) {
    return FILETIME{static_cast<DWORD>(ticks & 0xFFFFFFFFu), static_cast<DWORD>(ticks >> 32)};
}

// Times before 1601 have no FILETIME and become zero. Unix second 0 becomes 116444736000000000
// ticks; of the nanoseconds only whole hundreds count, so 250 adds 2 ticks.
FILETIME FromUnixTime(int64_t seconds, uint32_t nanoseconds) {
    if (seconds < -EpochDifference)
        return FILETIME{0, 0};
    return FromTicks(uint64_t(seconds + EpochDifference) * TicksPerSecond + nanoseconds / 100);
}

// One byte of capacity is kept for the terminator, so capacity must be at least 1: with 0 the
// subtraction would wrap around.
void CopyText(std::string_view text, char* out, std::size_t capacity) {
    const std::string_view cut = TruncateUtf8(text, capacity - 1);
    std::memcpy(out, cut.data(), cut.size());
    out[cut.size()] = '\0';
}

uintptr_t FileInfo(const std::optional<ItemDesc>& item, SHFILEINFO* info, UINT size, UINT flags) {
    // The size matters only when there is a structure to fill; a null info still gets the return
    // value.
    if (info && size < sizeof(SHFILEINFO))
        return 0;
    const SystemImageList& list =
        (flags & SHGFI_SMALLICON) ? SystemImageList::smallIcons() : SystemImageList::largeIcons();
    // The address of the chosen list serves as its handle, which is why the list is bound by
    // reference and not copied.
    const auto handle = reinterpret_cast<uintptr_t>(&list);
    constexpr UINT needsItem = SHGFI_DISPLAYNAME | SHGFI_TYPENAME | SHGFI_ATTRIBUTES;
    if (!item) {
        // The image list is there whatever the item; only what needs the item fails.
        if (!(flags & SHGFI_SYSICONINDEX) || (flags & needsItem))
            return 0;
        if (info)
            info->iIcon = SystemImageList::indexOf(SystemImageList::Kind::File);
        return handle;
    }
    if (info) {
        if (flags & SHGFI_SYSICONINDEX)
            info->iIcon = IconIndexOf(*item, flags & SHGFI_OPENICON);
        if (flags & SHGFI_DISPLAYNAME)
            CopyText(DisplayNameOf(*item), info->szDisplayName, sizeof info->szDisplayName);
        if (flags & SHGFI_TYPENAME)
            CopyText(TypeNameOf(*item), info->szTypeName, sizeof info->szTypeName);
        if (flags & SHGFI_ATTRIBUTES) {
            // AttributesOf reports failure through hr. The call then returns 0, though the fields
            // filled above keep their new values.
            HRESULT hr = S_OK;
            info->dwAttributes = AttributesOf(*item, 0xFFFFFFFFu, hr);
            if (FAILED(hr))
                return 0;
        }
        if (flags & SHGFI_ICON)
            info->hIcon = nullptr; // pictures are the GUI layer's: it draws from iIcon
    }
    // Zero means failure, so success without an image list to hand back is 1.
    return (flags & SHGFI_SYSICONINDEX) ? handle : 1;
}

// Only absolute paths are taken. The desktop parses the path into an id list, which gives the same
// kind of item a caller's own id list would.
std::optional<ItemDesc> ResolvePath(const char* path) {
    if (!path || path[0] != '/')
        return std::nullopt;
    ComPtr<IShellFolder> desktop;
    if (FAILED(SHGetDesktopFolder(desktop.put())))
        return std::nullopt;
    const std::u16string wide = AnsiToWide(path);
    LPITEMIDLIST ids = nullptr;
    if (FAILED(desktop->ParseDisplayName(nullptr, nullptr, wide.c_str(), nullptr, &ids, nullptr)))
        return std::nullopt;
    std::optional<ItemDesc> item = ResolveAbsolute(ids);
    // The parsed list belongs to this function and is given back whether or not it resolved.
    TaskMalloc().Free(ids);
    return item;
}

// A file URL with every byte outside the unreserved set percent-encoded: lossless for names
// that are not UTF-8, which no QString could carry.
QString FileUrlOfBytes(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (const char c : path) {
        // Plain char may be signed: a byte such as 0x83 would be negative and index outside hex.
        // As unsigned it becomes "%83".
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
            (byte >= '0' && byte <= '9') || std::strchr("-._~/", byte)) {
            url += c;
        } else {
            url += '%';
            url += hex[byte >> 4];
            url += hex[byte & 0xF];
        }
    }
    // The text holds only ASCII by now, so Latin-1 carries it over unchanged.
    return QString::fromLatin1(url.data(), qsizetype(url.size()));
}

// Starts the desktop's default application with an argument vector: no shell reads the path.
class XdgOpen final : public OpenAction {
public:
    bool open(const std::string& path) override {
        // Valid UTF-8 survives the trip through QString and goes as a plain path; other bytes go
        // as a file URL.
        const QString argument =
            IsValidUtf8(path) ? QString::fromStdString(path) : FileUrlOfBytes(path);
        // True means that xdg-open was started, not that an application managed to open the file.
        return QProcess::startDetached(QStringLiteral("xdg-open"), QStringList{argument});
    }
};

// Made on first use and returned by reference, so that SetOpenAction can exchange the pointer in
// place.
std::shared_ptr<OpenAction>& CurrentOpenAction() {
    static std::shared_ptr<OpenAction> action = std::make_shared<XdgOpen>();
    return action;
}

// The find data of an entry inside a disc image, from what its id carries: the image is not read
// again for each row of a listing.
WIN32_FIND_DATA ImageEntryFindData(const ItemView& entry) {
    // The zeroing also terminates cFileName, as at most MAX_PATH - 1 bytes are copied into it
    // below.
    WIN32_FIND_DATA found{};
    const bool isFolder = entry.flags & EntryFolder;
    found.dwFileAttributes = FILE_ATTRIBUTE_READONLY | (isFolder ? FILE_ATTRIBUTE_DIRECTORY : 0);
    if (!entry.name.empty() && entry.name.front() == '.')
        found.dwFileAttributes |= FILE_ATTRIBUTE_HIDDEN;
    // The id carries one time, in whole seconds, which stands for all three.
    found.ftLastWriteTime = FromUnixTime(entry.modified, 0);
    found.ftLastAccessTime = found.ftLastWriteTime;
    found.ftCreationTime = found.ftLastWriteTime;
    const uint64_t bytes = isFolder ? 0 : entry.size;
    // A size of 5368709120 bytes (5 GiB) splits into high 1 and low 1073741824.
    found.nFileSizeHigh = static_cast<DWORD>(bytes >> 32);
    found.nFileSizeLow = static_cast<DWORD>(bytes & 0xFFFFFFFFu);
    const std::size_t length = std::min(entry.name.size(), MAX_PATH - 1);
    std::memcpy(found.cFileName, entry.name.data(), length);
    return found;
}

// The last item of a list of one item or more.
std::optional<ItemView> LastItem(LPCITEMIDLIST ids) {
    // Stays empty for an empty list. One unreadable item makes the whole list unreadable, even if
    // it is not the last.
    std::optional<ItemView> last;
    for (LPCITEMIDLIST at = ids; !IsEmptyList(at); at = SkipFirst(at)) {
        last = ReadItem(at);
        if (!last)
            return std::nullopt;
    }
    return last;
}

// A missing or empty verb counts as "open", and case is ignored.
bool IsOpenVerb(const char* verb) {
    return !verb || verb[0] == '\0' || ::strcasecmp(verb, "open") == 0;
}

} // namespace

HRESULT SHGetDesktopFolder(IShellFolder** folder) {
    if (!folder)
        return E_POINTER;
    *folder = nullptr;
    // The desktop works out its path on every use, so nothing is read here: the unit-wide
    // desktop folder is made at static start-up.
    ComPtr<IShellFolder> desktop;
    // The out parameter is already null here, so a failure leaves the caller nothing to release.
    if (const HRESULT hr = MakeFolder(ItemDesc{}, desktop); FAILED(hr))
        return hr;
    *folder = desktop.detach();
    // detach has passed the one reference on to the caller.
    return S_OK;
}

HRESULT SHGetSpecialFolderLocation(HWND, int csidl, LPITEMIDLIST* ids) {
    if (!ids)
        return E_POINTER;
    *ids = nullptr;
    if (csidl != CSIDL_DESKTOP)
        return E_INVALIDARG;
    // The desktop is the root, so its absolute list has no items; the caller still has to free the
    // block.
    LPITEMIDLIST empty = IdListBuilder().take();
    if (!empty)
        return E_OUTOFMEMORY;
    *ids = empty;
    return S_OK;
}

bool SHGetPathFromIDList(LPCITEMIDLIST ids, std::string& path) {
    path.clear();
    const std::optional<ItemDesc> item = ResolveAbsolute(ids);
    // Virtual items resolve but have no path, and path stays empty for them.
    if (!item || item->path.empty())
        return false;
    path = item->path;
    return true;
}

BOOL SHGetPathFromIDList(LPCITEMIDLIST ids, char* path) {
    if (!path)
        return false;
    path[0] = '\0';
    std::string full;
    // The terminator needs a byte too: the longest path that fits has MAX_PATH - 1 bytes.
    if (!SHGetPathFromIDList(ids, full) || full.size() >= MAX_PATH)
        return false;
    std::memcpy(path, full.c_str(), full.size() + 1);
    return true;
}

uintptr_t SHGetFileInfo(LPCITEMIDLIST ids, DWORD fileAttributes, SHFILEINFO* info, UINT size,
                        UINT flags) {
    // The flag, not the pointer type, decides what the argument is. Both overloads pass the flags
    // on unchanged, so a call is redirected once at most.
    if (!(flags & SHGFI_PIDL))
        return SHGetFileInfo(reinterpret_cast<const char*>(ids), fileAttributes, info, size, flags);
    return FileInfo(ResolveAbsoluteOnce(ids), info, size, flags);
}

uintptr_t SHGetFileInfo(const char* path, DWORD fileAttributes, SHFILEINFO* info, UINT size,
                        UINT flags) {
    if (flags & SHGFI_PIDL)
        return SHGetFileInfo(reinterpret_cast<LPCITEMIDLIST>(path), fileAttributes, info, size,
                             flags);
    return FileInfo(ResolvePath(path), info, size, flags);
}

HRESULT SHGetDataFromIDList(IShellFolder* folder, LPCITEMIDLIST id, int format, void* data,
                            int size) {
    if (!data || format != SHGDFIL_FINDDATA || size < static_cast<int>(sizeof(WIN32_FIND_DATA)))
        return E_INVALIDARG;
    // Filled locally and copied at the end, so data is untouched on failure and needs no
    // particular alignment.
    WIN32_FIND_DATA found;
    if (const HRESULT hr = GetFindData(folder, id, FindDataFields::All, found); FAILED(hr))
        return hr;
    std::memcpy(data, &found, sizeof found);
    return S_OK;
}

HRESULT GetFindData(IShellFolder* folder, LPCITEMIDLIST id, FindDataFields fields,
                    WIN32_FIND_DATA& found) {
    found = {};
    if (!folder || !id)
        return E_INVALIDARG;
    const bool withAttributes = fields == FindDataFields::All;
    // Image entries have to be caught before the path is looked up, as their data comes from the
    // id and not from stat.
    if (const std::optional<ItemView> last = LastItem(id);
        last && last->kind == ItemKind::ImageEntry) {
        found = ImageEntryFindData(*last);
        if (!withAttributes)
            found.dwFileAttributes = 0;
        return S_OK;
    }
    std::string path;
    if (const HRESULT hr = NameOfAsText(*folder, id, SHGDN_FORPARSING, path); FAILED(hr))
        return hr;
    if (path.empty() || path.front() != '/')
        return E_INVALIDARG; // a virtual item has no find data
    // The target's data for a link (size and times of what it points to), the link's own when
    // the target is gone; the link itself shows as a reparse point.
    struct statx sx;
    bool isLink = false;
    if (ListingStat(path, false, sx) != 0)
        return HresultFromErrno(errno);
    if (S_ISLNK(sx.stx_mode)) {
        isLink = true;
        // A separate buffer, so that a failed look at the target leaves the link's own data in sx.
        struct statx target;
        if (ListingStat(path, true, target) == 0)
            sx = target;
    }
    // The path starts with a slash, so rfind finds one: "/a/b" gives "b", and "/" gives an empty
    // base.
    const std::string_view base = std::string_view(path).substr(path.rfind('/') + 1);
    const bool isFolder = S_ISDIR(sx.stx_mode);
    if (withAttributes) {
        if (isFolder)
            found.dwFileAttributes |= FILE_ATTRIBUTE_DIRECTORY;
        if (!base.empty() && base.front() == '.')
            found.dwFileAttributes |= FILE_ATTRIBUTE_HIDDEN;
        // Whether a file may be written is the file system's to say (a read-only mount, access
        // lists, root's privileges): asked of it, never guessed from the mode bits.
        if (!isFolder && ListingAccess(path, W_OK) != 0)
            found.dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
        if (isLink)
            found.dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
        // NORMAL stands alone: it is set only when no other attribute applies.
        if (found.dwFileAttributes == 0)
            found.dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    }
    found.ftLastWriteTime = FromUnixTime(sx.stx_mtime.tv_sec, sx.stx_mtime.tv_nsec);
    found.ftLastAccessTime = FromUnixTime(sx.stx_atime.tv_sec, sx.stx_atime.tv_nsec);
    // Not every file system records a birth time; the last change of the data stands in then.
    found.ftCreationTime = (sx.stx_mask & STATX_BTIME)
                               ? FromUnixTime(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec)
                               : found.ftLastWriteTime;
    const uint64_t bytes = isFolder ? 0 : sx.stx_size;
    found.nFileSizeHigh = static_cast<DWORD>(bytes >> 32);
    found.nFileSizeLow = static_cast<DWORD>(bytes & 0xFFFFFFFFu);
    // The root has no last component and is shown as "/".
    const std::string_view shown = base.empty() ? std::string_view(path) : base;
    const std::size_t length = std::min(shown.size(), MAX_PATH - 1);
    std::memcpy(found.cFileName, shown.data(), length);
    return S_OK;
}

BOOL ShellExecuteEx(SHELLEXECUTEINFO* info) {
    if (!info || !IsOpenVerb(info->lpVerb))
        return false;
    std::string path;
    constexpr DWORD idListMask = 0x00000004; // part of SEE_MASK_INVOKEIDLIST
    // A usable id list takes precedence over lpFile, which is read only when the mask bit or the
    // list is absent.
    if ((info->fMask & idListMask) && info->lpIDList) {
        const auto ids = static_cast<LPCITEMIDLIST>(info->lpIDList);
        // A file inside a disc image has no file of its own that an application could open.
        if (const std::optional<ItemDesc> item = ResolveAbsolute(ids);
            item && item->kind == ItemKind::ImageEntry)
            return false;
        if (!SHGetPathFromIDList(ids, path))
            return false; // a virtual item has nothing to open
    } else if (info->lpFile && info->lpFile[0] != '\0') {
        path = info->lpFile;
        // "a.txt" in "/home" becomes "/home/a.txt". A directory that is not absolute is not used,
        // and the relative name is refused below.
        if (path.front() != '/' && info->lpDirectory && info->lpDirectory[0] == '/')
            path = std::string(info->lpDirectory) + "/" + path;
    }
    if (path.empty() || path.front() != '/')
        return false;
    struct stat st;
    // The entry itself is checked, so a link whose target is gone still reaches the action.
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    // The copied pointer keeps the action alive during open, even if it is replaced meanwhile.
    const std::shared_ptr<OpenAction> action = CurrentOpenAction();
    return action && action->open(path);
}

std::shared_ptr<OpenAction> SetOpenAction(std::shared_ptr<OpenAction> action) {
    if (!action)
        action = std::make_shared<XdgOpen>();
    // The exchange hands the old action to the caller, who can put it back later.
    return std::exchange(CurrentOpenAction(), std::move(action));
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc, FILETIME* local) {
    if (!utc || !local)
        return false;
    const uint64_t ticks = Ticks(*utc);
    const auto seconds = static_cast<time_t>(int64_t(ticks / TicksPerSecond) - EpochDifference);
    struct tm parts;
    if (!::localtime_r(&seconds, &parts))
        return false;
    // The offset in force at that moment (summer time included), not today's.
    const int64_t shifted = int64_t(ticks) + int64_t(parts.tm_gmtoff) * TicksPerSecond;
    // An offset west of UTC can push a time near the start of 1601 below zero, which FILETIME
    // cannot hold.
    if (shifted < 0)
        return false;
    *local = FromTicks(uint64_t(shifted));
    return true;
}

// Packs the time as it stands, without a zone shift; callers wanting local time convert first.
// 2024-03-15 13:45:31 gives date 44<<9 | 3<<5 | 15 = 22639 and time 13<<11 | 45<<5 | 15 = 28079,
// the odd second being lost.
BOOL FileTimeToDosDateTime(const FILETIME* time, WORD* dosDate, WORD* dosTime) {
    if (!time || !dosDate || !dosTime)
        return false;
    using namespace std::chrono;
    const uint64_t totalSeconds = Ticks(*time) / TicksPerSecond;
    const auto dayCount = static_cast<int64_t>(totalSeconds / 86400);
    const auto secondOfDay = static_cast<int>(totalSeconds % 86400);
    const year_month_day date{sys_days{year{1601} / January / 1} + days{dayCount}};
    const int y = static_cast<int>(date.year());
    // The year has seven bits counted from 1980, so 2107 (1980 + 127) is the last.
    if (y < 1980 || y > 2107)
        return false;
    *dosDate = static_cast<WORD>(((y - 1980) << 9) | (static_cast<unsigned>(date.month()) << 5) |
                                 static_cast<unsigned>(date.day()));
    *dosTime = static_cast<WORD>(((secondOfDay / 3600) << 11) | (((secondOfDay / 60) % 60) << 5) |
                                 ((secondOfDay % 60) / 2));
    return true;
}

// Null compares as an empty text.
int lstrcmpA(const char* first, const char* second) {
    return CompareTexts(first ? first : "", second ? second : "");
}

} // namespace shell
