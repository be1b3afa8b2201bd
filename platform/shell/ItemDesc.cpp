// SPDX-License-Identifier: GPL-3.0-or-later
// Items described from their ids, and their attributes, names, icons and type names.

#include "shell/ItemDesc.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QHash>
#include <QLocale>
#include <QMimeDatabase>
#include <QMimeType>

#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "shell/AnswersAsListed.h"
#include "shell/DirEntries.h"
#include "shell/Encoding.h"
#include "shell/ImageItems.h"
#include "shell/ListingScope.h"
#include "shell/QtText.h"
#include "shell/ShellResults.h"
#include "shell/StringHash.h"
#include "shell/SystemImageList.h"
#include "shell/TypeByExtension.h"
#include "shell/Volumes.h"

namespace shell {

namespace {

// The names people read, in the interface language (Japanese unless a translation is installed).
std::string Tr(const char* text) {
    return QCoreApplication::translate("shell", text).toStdString();
}

std::string VolumePhrase(VolumeClass cls) {
    switch (cls) {
    case VolumeClass::Removable:
        return Tr(QT_TRANSLATE_NOOP("shell", "リムーバブル ディスク"));
    case VolumeClass::Optical:
        return Tr(QT_TRANSLATE_NOOP("shell", "光学ドライブ"));
    case VolumeClass::Network:
        return Tr(QT_TRANSLATE_NOOP("shell", "ネットワーク ドライブ"));
    case VolumeClass::Fixed:
        break;
    }
    return Tr(QT_TRANSLATE_NOOP("shell", "ローカル ディスク"));
}

const QMimeDatabase& MimeDatabase() {
    thread_local const QMimeDatabase database;
    return database;
}

QMimeType AskedByName(std::string_view rawName) {
    return MimeDatabase().mimeTypeForFile(DisplayQString(rawName), QMimeDatabase::MatchExtension);
}

// The types a listing has been told, by extension, for names that the database types by their
// extension alone (NameShapes): most names of a listing share a few extensions.
class ListingTypes {
public:
    QMimeType typeOf(std::string_view rawName, uint64_t listing) {
        if (listing != listing_) {
            release();
            listing_ = listing;
            ListingScope::ReleaseAtClose([] { Current().release(); });
        }
        // A listing of a few names asks for each: reading the patterns would cost more.
        if (!shapes_ && ++asked_ > PatternsAfter)
            shapes_ = std::make_unique<NameShapes>(NameShapes::Installed());
        const std::string_view extension =
            shapes_ ? shapes_->TypingExtension(rawName) : std::string_view();
        if (extension.empty())
            return AskedByName(rawName);
        const auto found = byExtension_.find(extension);
        if (found != byExtension_.end())
            return found->second;
        QMimeType type = AskedByName(rawName);
        byExtension_.emplace(std::string(extension), type);
        return type;
    }

    static ListingTypes& Current() {
        thread_local ListingTypes types;
        return types;
    }

private:
    static constexpr int PatternsAfter = 16;

    void release() {
        byExtension_.clear();
        shapes_.reset();
        asked_ = 0;
        listing_ = 0;
    }

    uint64_t listing_ = 0;
    int asked_ = 0;
    std::unique_ptr<NameShapes> shapes_;
    StringMap<QMimeType> byExtension_;
};

// By name only: looking into a file's content would read every file of a listing.
// A listing asks for the icon and then the type of one name: within one, the last answer is kept.
QMimeType MimeTypeOfName(std::string_view rawName) {
    thread_local uint64_t cachedIn = 0;
    thread_local std::string cachedName;
    thread_local QMimeType cachedType;
    const uint64_t listing = ListingScope::Current();
    if (listing != 0 && listing == cachedIn && rawName == cachedName)
        return cachedType;
    QMimeType type =
        listing != 0 ? ListingTypes::Current().typeOf(rawName, listing) : AskedByName(rawName);
    if (listing != 0) {
        cachedIn = listing;
        cachedName.assign(rawName);
        cachedType = type;
    }
    return type;
}

// The kind of file a path is (following a last link or not), as stat() gives it: only st_mode
// and st_nlink are filled in. Within a listing one item's several questions make one call
// (ListingStat).
int StatOf(const std::string& path, struct stat& st, bool follow) {
    struct statx data;
    const int result = ListingStat(path, follow, data);
    st = {};
    if (result == 0) {
        st.st_mode = data.stx_mode;
        st.st_nlink = data.stx_nlink;
    }
    return result;
}

// Whether an entry is answered for as its listing saw it (AnswersAsListed): a folder it listed.
bool TakenAsListed(const ItemDesc& item) {
    return item.kind == ItemKind::Entry && (item.flags & EntryFolder) && AnswersAsListed::Open();
}

// StatOf for an entry, from what its listing saw where it is taken as listed: a folder, or a
// link to one when the link itself is asked about. The link count is not known then (0).
int EntryStatOf(const ItemDesc& item, struct stat& st, bool follow) {
    if (!TakenAsListed(item))
        return StatOf(item.path, st, follow);
    st = {};
    st.st_mode = !follow && (item.flags & EntryLink) ? S_IFLNK : S_IFDIR;
    return 0;
}

// The language of the installed translation, for the MIME database's translated comments, which
// follow the default locale: the file types are named in the interface language, not in that
// of the user's regional formats.
QLocale TypeNameLocale() {
    return QLocale(QCoreApplication::translate(
        "shell", "ja_JP", "The locale whose names of file types the file list shows"));
}

// The MIME type's comment in the interface language. The default locale is the one way to ask
// for it, so it is swapped for the lookup alone (the shell runs on one thread).
QString LocalisedComment(const QMimeType& type) {
    const QLocale saved;
    QLocale::setDefault(TypeNameLocale());
    QString comment = type.comment();
    QLocale::setDefault(saved);
    return comment;
}

// A type's description, kept for the listing: a listing has few types and many items.
std::string CommentOf(const QMimeType& type) {
    thread_local uint64_t cachedIn = 0;
    thread_local QHash<QString, std::string> comments;
    const uint64_t listing = ListingScope::Current();
    if (listing == 0)
        return LocalisedComment(type).toStdString();
    if (listing != cachedIn) {
        comments.clear();
        cachedIn = listing;
    }
    const QString name = type.name();
    auto found = comments.constFind(name);
    if (found == comments.constEnd())
        found = comments.insert(name, LocalisedComment(type).toStdString());
    return *found;
}

// A file of no known type is named after its extension ("KVX ファイル"), as the shell does.
std::string UnknownTypeName(std::string_view rawName) {
    const QString name = DisplayQString(rawName);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot + 1 == name.size())
        return Tr(QT_TRANSLATE_NOOP("shell", "ファイル"));
    return QCoreApplication::translate("shell", "%1 ファイル")
        .arg(name.mid(dot + 1).toUpper())
        .toStdString();
}

} // namespace

ItemDesc DesktopDesc() {
    ItemDesc desktop;
    desktop.kind = ItemKind::Desktop;
    desktop.path = DesktopPath();
    return desktop;
}

std::optional<ItemDesc> DescribeChild(const ItemDesc& parent, const ItemView& child) {
    if (IsImageKind(parent.kind) || IsImageKind(child.kind))
        return DescribeImageChild(parent, child);
    ItemDesc item;
    item.kind = child.kind;
    item.flags = child.flags;
    item.name = child.name;
    item.label = child.label;
    item.cls = parent.cls;
    switch (parent.kind) {
    case ItemKind::Desktop:
        if (child.kind == ItemKind::Computer)
            return item;
        if (child.kind == ItemKind::Home) {
            item.path = HomePath();
            return item;
        }
        break;
    case ItemKind::Computer:
        if (child.kind == ItemKind::Volume) {
            item.path = std::string(child.name);
            item.cls = child.volumeClass();
            return item;
        }
        return std::nullopt;
    case ItemKind::Entry:
        if (!(parent.flags & EntryFolder))
            return std::nullopt;
        break;
    default:
        break;
    }
    if (child.kind != ItemKind::Entry)
        return std::nullopt;
    item.path = JoinPath(parent.path, child.name);
    // A share or a medium mounted on a folder is reached by browsing down as well as through
    // Computer; taking its parent's class would read it as a local folder and could stall.
    if (const std::optional<VolumeClass> mounted = ClassOfMountPoint(item.path))
        item.cls = *mounted;
    return item;
}

std::optional<ItemDesc> ResolveAbsolute(LPCITEMIDLIST ids) {
    if (!ids)
        return std::nullopt;
    // Within a listing every item's list begins with its folder's: the folder is described once
    // and the lists that begin with the same bytes start from it.
    struct Folder {
        uint64_t listing = 0;
        std::string prefix; // the bytes of the folder's ids
        ItemDesc desc;
    };
    thread_local Folder folder;
    const uint64_t listing = ListingScope::Current();
    LPCITEMIDLIST last = nullptr;
    for (LPCITEMIDLIST at = ids; !IsEmptyList(at); at = SkipFirst(at))
        last = at;
    const auto* bytes = reinterpret_cast<const char*>(ids);
    const std::string_view prefix(
        bytes, last ? std::size_t(reinterpret_cast<const char*>(last) - bytes) : 0);
    if (listing != 0 && last && folder.listing == listing && folder.prefix == prefix) {
        // Only the last item is new: described from the folder's own description, uncopied.
        const std::optional<ItemView> view = ReadItem(last);
        if (!view)
            return std::nullopt;
        return DescribeChild(folder.desc, *view);
    }
    ItemDesc item = DesktopDesc();
    LPCITEMIDLIST at = ids;
    for (; !IsEmptyList(at); at = SkipFirst(at)) {
        if (at == last && listing != 0 && (folder.listing != listing || folder.prefix != prefix)) {
            folder.listing = listing;
            folder.prefix.assign(prefix);
            folder.desc = item;
        }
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

const std::optional<ItemDesc>& ResolveAbsoluteOnce(LPCITEMIDLIST ids) {
    struct Last {
        uint64_t listing = 0;
        std::string bytes; // the list's, terminator included
        std::optional<ItemDesc> item;
    };
    thread_local Last last;
    const uint64_t listing = ListingScope::Current();
    const std::string_view bytes(reinterpret_cast<const char*>(ids), ids ? ListSize(ids) : 0);
    if (listing != 0 && ids && last.listing == listing && last.bytes == bytes)
        return last.item;
    last.item = ResolveAbsolute(ids);
    last.listing = ids ? listing : 0;
    if (last.listing != 0)
        last.bytes.assign(bytes);
    return last.item;
}

// Whether entries of the folder can be renamed. Every item of a listing asks it of the same
// folder: within one listing the first answer holds.
static bool FolderWritable(const std::string& folder) {
    thread_local uint64_t cachedIn = 0;
    thread_local std::string cachedFolder;
    thread_local bool cachedWritable = false;
    const uint64_t listing = ListingScope::Current();
    if (listing != 0 && listing == cachedIn && folder == cachedFolder)
        return cachedWritable;
    const bool writable = ::access(folder.c_str(), W_OK) == 0;
    if (listing != 0) {
        cachedIn = listing;
        cachedFolder = folder;
        cachedWritable = writable;
    }
    return writable;
}

ULONG AttributesOf(const ItemDesc& item, ULONG mask, HRESULT& hr) {
    hr = S_OK;
    constexpr ULONG folderBits = SFGAO_FOLDER | SFGAO_FILESYSANCESTOR | SFGAO_HASPROPSHEET;
    ULONG attributes = 0;
    nlink_t linkCount = 0; // a folder's, where its stat is at hand
    switch (item.kind) {
    case ItemKind::Desktop:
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
        if (EntryStatOf(item, st, false) != 0) {
            hr = HresultFromErrno(errno);
            return 0;
        }
        attributes = SFGAO_HASPROPSHEET | SFGAO_FILESYSTEM;
        if (S_ISLNK(st.st_mode)) {
            attributes |= SFGAO_LINK;
            if (EntryStatOf(item, st, true) != 0)
                st.st_mode = 0; // a link whose target is gone is a file
        }
        if (S_ISDIR(st.st_mode)) {
            attributes |= SFGAO_FOLDER | SFGAO_FILESYSANCESTOR;
            linkCount = st.st_nlink;
        }
        if (IsHidden(item.name))
            attributes |= SFGAO_HIDDEN;
        if (mask & SFGAO_CANRENAME) {
            const std::string parent = item.path.substr(0, item.path.rfind('/'));
            if (FolderWritable(parent.empty() ? "/" : parent))
                attributes |= SFGAO_CANRENAME;
        }
        break;
    }
    case ItemKind::Image:
    case ItemKind::ImageEntry:
        return ImageAttributesOf(item, mask, hr);
    }
    if ((mask & SFGAO_HASSUBFOLDER) && (attributes & SFGAO_FOLDER)) {
        // Reading a medium or a network share to draw an expand button could stall the tree; a
        // folder taken as listed is offered the button, to be found out when it is asked again.
        if (item.cls != VolumeClass::Fixed || TakenAsListed(item) ||
            HasSubFolder(item.path, linkCount))
            attributes |= SFGAO_HASSUBFOLDER;
    }
    return attributes & mask;
}

std::string DisplayNameOf(const ItemDesc& item) {
    switch (item.kind) {
    case ItemKind::Desktop:
        return Tr(QT_TRANSLATE_NOOP("shell", "デスクトップ"));
    case ItemKind::Computer:
        return Tr(QT_TRANSLATE_NOOP("shell", "コンピュータ"));
    case ItemKind::Home:
        return Tr(QT_TRANSLATE_NOOP("shell", "ホーム"));
    case ItemKind::Volume: {
        const std::string mount = DisplayFromRawName(item.name);
        if (!item.label.empty())
            return DisplayFromRawName(item.label) + " (" + mount + ")";
        return VolumePhrase(item.cls) + " (" + mount + ")";
    }
    case ItemKind::Entry:
    case ItemKind::Image:
    case ItemKind::ImageEntry:
        break;
    }
    return DisplayFromRawName(item.name);
}

std::string ParsingNameOf(const ItemDesc& item) {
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
    case ItemKind::Image:
    case ItemKind::ImageEntry:
        return ImageIconIndexOf(item, open);
    case ItemKind::Entry:
        break;
    }
    struct stat st;
    if (EntryStatOf(item, st, true) != 0) {
        // Gone, or a link whose target is gone.
        return SystemImageList::indexOf(StatOf(item.path, st, false) == 0 ? Kind::Link
                                                                          : Kind::File);
    }
    if (S_ISDIR(st.st_mode))
        return SystemImageList::indexOf(open ? Kind::OpenFolder : Kind::Folder);
    return FileIconIndexOf(item.name);
}

int FileIconIndexOf(std::string_view rawName) {
    using Kind = SystemImageList::Kind;
    const QMimeType type = MimeTypeOfName(rawName);
    if (!type.isValid())
        return SystemImageList::indexOf(Kind::File);
    // A listing has few types and many items: each type's icon is looked up once for it.
    thread_local uint64_t cachedIn = 0;
    thread_local QHash<QString, int> icons;
    const uint64_t listing = ListingScope::Current();
    const auto indexOfType = [&type] {
        return SystemImageList::indexOfFileType(type.iconName().toStdString(),
                                                type.genericIconName().toStdString());
    };
    if (listing == 0)
        return indexOfType();
    if (listing != cachedIn) {
        icons.clear();
        cachedIn = listing;
    }
    const QString name = type.name();
    auto found = icons.constFind(name);
    if (found == icons.constEnd())
        found = icons.insert(name, indexOfType());
    return *found;
}

std::string TypeNameOf(const ItemDesc& item) {
    switch (item.kind) {
    case ItemKind::Desktop:
    case ItemKind::Computer:
        return Tr(QT_TRANSLATE_NOOP("shell", "システム フォルダ"));
    case ItemKind::Volume:
        return VolumePhrase(item.cls);
    case ItemKind::Image:
    case ItemKind::ImageEntry:
        return ImageTypeNameOf(item);
    default:
        break;
    }
    struct stat st;
    const bool isFolder =
        item.kind == ItemKind::Home || (StatOf(item.path, st, true) == 0 && S_ISDIR(st.st_mode));
    return FileTypeNameOf(item.name, isFolder);
}

std::string FileTypeNameOf(std::string_view rawName, bool isFolder) {
    const QMimeType type =
        isFolder ? MimeDatabase().mimeTypeForName("inode/directory") : MimeTypeOfName(rawName);
    if (!isFolder && (!type.isValid() || type.isDefault()))
        return UnknownTypeName(rawName);
    return CommentOf(type);
}

} // namespace shell
