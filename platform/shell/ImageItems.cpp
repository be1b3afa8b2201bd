// SPDX-License-Identifier: GPL-3.0-or-later
// Disc images as items of the namespace: their descriptions, attributes, icons and type names,
// the open images the folder objects share, and paths parsed into them.

#include "shell/ImageItems.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <map>

#include "disc/ImageFormat.h"
#include "shell/DirEntries.h"
#include "shell/ItemDesc.h"
#include "shell/PathComponents.h"
#include "shell/ShellResults.h"
#include "shell/SystemImageList.h"
#include "shell/Volumes.h"

namespace shell {

namespace {

using kvx::disc::DiscEntry;
using kvx::disc::DiscError;
using kvx::disc::DiscImage;

std::string InsidePath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (!path.empty())
        path += '/';
    path.append(name);
    return path;
}

// What tells a changed image file from the one opened before.
struct FileStamp {
    static std::optional<FileStamp> of(const std::string& path) {
        struct stat st;
        if (::stat(path.c_str(), &st) != 0)
            return std::nullopt;
        return FileStamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
    }

    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};

    bool operator==(const FileStamp& other) const {
        return device == other.device && inode == other.inode && size == other.size &&
               modified.tv_sec == other.modified.tv_sec &&
               modified.tv_nsec == other.modified.tv_nsec;
    }
};

// The images open now. The folder objects over an image hold it; the last few opened are kept
// a while longer besides, because the controls bind the same folder over and over (a name, an
// icon, a listing), and opening an image reads its descriptors again.
class OpenImages {
public:
    std::shared_ptr<SharedImage> open(const std::string& path, HRESULT& hr) {
        hr = S_OK;
        struct stat st;
        if (::stat(path.c_str(), &st) != 0) {
            hr = HresultFromErrno(errno);
            return nullptr;
        }
        if (!S_ISREG(st.st_mode)) {
            hr = S_ISDIR(st.st_mode) ? E_INVALIDARG : E_BAD_FORMAT;
            return nullptr;
        }
        const FileStamp stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim};
        const std::lock_guard guard(lock_);
        if (const auto found = open_.find(path); found != open_.end()) {
            // A cue sheet's sectors are in another file, which may change on its own.
            if (found->second.stamp == stamp &&
                FileStamp::of(found->second.dataFile) == found->second.dataStamp)
                if (std::shared_ptr<SharedImage> image = found->second.image.lock())
                    return image;
            open_.erase(found);
        }
        auto shared = std::make_shared<SharedImage>();
        try {
            shared->image = DiscImage::open(path);
        } catch (const DiscError& error) {
            hr = HresultOfDiscError(error);
            return nullptr;
        } catch (const std::exception&) {
            hr = E_FAIL; // out of memory, say: no exception leaves the namespace
            return nullptr;
        }
        const std::string& dataFile = shared->image->dataFile();
        open_[path] = Open{stamp, dataFile, FileStamp::of(dataFile), shared};
        recent_.push_back(shared);
        if (recent_.size() > KeptRecent)
            recent_.pop_front();
        // Forget the images nobody holds any more.
        std::erase_if(open_, [](const auto& item) { return item.second.image.expired(); });
        return shared;
    }

private:
    static constexpr std::size_t KeptRecent = 4;
    struct Open {
        FileStamp stamp;
        std::string dataFile; // the file holding the sectors (the image itself, or a cue's FILE)
        std::optional<FileStamp> dataStamp;
        std::weak_ptr<SharedImage> image;
    };
    std::mutex lock_;
    std::map<std::string, Open> open_;
    std::deque<std::shared_ptr<SharedImage>> recent_;
};

OpenImages& TheOpenImages() {
    static OpenImages images;
    return images;
}

// Whether the folder inside the image holds a folder; yes when it cannot be read, so that its
// listing fails visibly rather than the folder looking empty.
bool ImageFolderHasSubFolder(const ItemDesc& folder) {
    HRESULT hr = S_OK;
    const std::shared_ptr<SharedImage> shared = OpenSharedImage(folder.image, hr);
    if (!shared)
        return true;
    const std::lock_guard guard(shared->lock);
    try {
        const std::vector<DiscEntry>& entries = shared->image->list(folder.inside);
        return std::any_of(entries.begin(), entries.end(),
                           [](const DiscEntry& entry) { return entry.isFolder; });
    } catch (const std::exception&) {
        return true;
    }
}

} // namespace

bool HasImageExtension(std::string_view name) {
    return kvx::disc::HasImageName(name);
}

bool IsImageFileAt(int dirFd, const char* name) {
    return HasImageExtension(name) && DiscImage::looksLikeImageAt(dirFd, name);
}

std::optional<ItemDesc> DescribeImageChild(const ItemDesc& parent, const ItemView& child) {
    ItemDesc item;
    item.kind = child.kind;
    item.flags = child.flags;
    item.name = child.name;
    item.cls = parent.cls;
    if (child.kind == ItemKind::Image) {
        // An image file lies where files do: in the desktop's folder, home, a volume, a folder.
        const bool fileSystemFolder =
            parent.kind == ItemKind::Desktop || parent.kind == ItemKind::Home ||
            parent.kind == ItemKind::Volume ||
            (parent.kind == ItemKind::Entry && (parent.flags & EntryFolder));
        if (!fileSystemFolder)
            return std::nullopt;
        item.path = JoinPath(parent.path, child.name);
        item.image = item.path;
        return item;
    }
    if (child.kind != ItemKind::ImageEntry)
        return std::nullopt;
    const bool imageFolder = parent.kind == ItemKind::Image ||
                             (parent.kind == ItemKind::ImageEntry && (parent.flags & EntryFolder));
    if (!imageFolder)
        return std::nullopt;
    item.image = parent.image;
    item.inside = InsidePath(parent.inside, child.name);
    item.path = item.image + "/" + item.inside;
    item.size = child.size;
    item.modified = child.modified;
    return item;
}

ULONG ImageAttributesOf(const ItemDesc& item, ULONG mask, HRESULT& hr) {
    hr = S_OK;
    ULONG attributes = SFGAO_HASPROPSHEET;
    if (IsHidden(item.name))
        attributes |= SFGAO_HIDDEN;
    if (item.kind == ItemKind::Image) {
        struct stat st;
        if (::lstat(item.path.c_str(), &st) != 0) {
            hr = HresultFromErrno(errno);
            return 0;
        }
        // The image file itself is a file like any other (it can be renamed); what it holds is
        // a folder. Whether it can be read is found out when it is opened: drawing an expand
        // button must not read every image of a listing.
        attributes |= SFGAO_FOLDER | SFGAO_STREAM | SFGAO_FILESYSTEM | SFGAO_HASSUBFOLDER;
        if (S_ISLNK(st.st_mode))
            attributes |= SFGAO_LINK;
        if (mask & SFGAO_CANRENAME) {
            const std::string parent = item.path.substr(0, item.path.rfind('/'));
            if (::access(parent.empty() ? "/" : parent.c_str(), W_OK) == 0)
                attributes |= SFGAO_CANRENAME;
        }
        return attributes & mask;
    }
    attributes |= SFGAO_READONLY;
    if (item.flags & EntryFolder) {
        attributes |= SFGAO_FOLDER;
        if ((mask & SFGAO_HASSUBFOLDER) && ImageFolderHasSubFolder(item))
            attributes |= SFGAO_HASSUBFOLDER;
    }
    return attributes & mask;
}

int ImageIconIndexOf(const ItemDesc& item, bool open) {
    using Kind = SystemImageList::Kind;
    if (item.kind == ItemKind::Image)
        return SystemImageList::indexOf(Kind::DiscImage);
    if (item.flags & EntryFolder)
        return SystemImageList::indexOf(open ? Kind::OpenFolder : Kind::Folder);
    return FileIconIndexOf(item.name);
}

std::string ImageTypeNameOf(const ItemDesc& item) {
    if (item.kind == ItemKind::Image)
        return QCoreApplication::translate("shell", "ディスク イメージ").toStdString();
    return FileTypeNameOf(item.name, (item.flags & EntryFolder) != 0);
}

std::shared_ptr<SharedImage> OpenSharedImage(const std::string& path, HRESULT& hr) {
    return TheOpenImages().open(path, hr);
}

HRESULT HresultOfDiscError(const DiscError& error) {
    return error.errorNumber() != 0 ? HresultFromErrno(error.errorNumber()) : E_BAD_FORMAT;
}

std::string EncodedImageEntry(const DiscEntry& entry) {
    if (entry.name.empty() || entry.name == "." || entry.name == ".." ||
        entry.name.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
        return {};
    IdListBuilder builder;
    if (!builder.addImageEntry(entry.isFolder ? EntryFolder : 0, entry.name, entry.size,
                               entry.modified))
        return {};
    return builder.bytes();
}

HRESULT AddImageComponents(const ItemDesc& folder, std::string_view relative,
                           IdListBuilder& builder) {
    HRESULT hr = S_OK;
    const std::shared_ptr<SharedImage> shared = OpenSharedImage(folder.image, hr);
    if (!shared)
        return hr;
    const std::lock_guard guard(shared->lock);
    std::string inside = folder.inside;
    bool inFolder = folder.kind == ItemKind::Image || (folder.flags & EntryFolder);
    return WalkComponents(relative, [&](std::string_view part, std::string_view) {
        if (!inFolder)
            return HresultFromErrno(ENOTDIR);
        inside = InsidePath(inside, part);
        std::optional<DiscEntry> entry;
        try {
            entry = shared->image->lookup(inside);
        } catch (const DiscError& error) {
            return HresultOfDiscError(error);
        } catch (const std::exception&) {
            return E_FAIL; // out of memory, say: no exception leaves the namespace
        }
        if (!entry)
            return HresultFromErrno(ENOENT);
        const std::string id = EncodedImageEntry(*entry);
        if (id.empty())
            return E_INVALID_NAME;
        builder.addRaw(reinterpret_cast<const SHITEMID*>(id.data()));
        inFolder = entry->isFolder;
        return S_OK;
    });
}

} // namespace shell
