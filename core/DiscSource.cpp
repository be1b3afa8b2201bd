// SPDX-License-Identifier: GPL-3.0-or-later
// A disc image as a source tree: the folders and files inside the image, read through the disc
// library. A file of a 2048-byte-sector image is one byte range of the image file and is read as
// a file of a folder source is; raw sectors are gathered sector by sector.

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/FileError.h"
#include "core/SourceTree.h"
#include "disc/DiscImage.h"
#include "disc/Intl.h"

namespace kvx {

namespace {

// The scratch of raw-sector reads: whole sectors land here before their user data is gathered.
constexpr std::size_t kScratchBytes = disc::kRawSubSector * 224;

FileError AsFileError(FileError::Kind kind, const std::string& path, const disc::DiscError& e) {
    // The image's own failure names the image; the entry's path says which file was wanted.
    std::string reason = e.reason();
    if (e.path() != path)
        reason = e.path() + ": " + reason;
    return FileError(kind, path, e.errorNumber(), reason);
}

struct Image {
    std::unique_ptr<disc::DiscImage> disc;
    std::vector<uint8_t> scratch;
    // The image's own files (the sheet or image given, the file holding the sectors): no output
    // may take the place of one of them while pictures are read out of it.
    std::vector<FileIdentity> files;
};

FileIdentity IdentityOf(const struct stat& st) {
    return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

class DiscFolder final : public SourceFolder {
public:
    DiscFolder(Image& image, const disc::DiscEntry& folder, std::string path)
        : image_(image), folder_(folder), entries_(image.disc->list(folder)),
          damaged_(image.disc->damaged(folder)), path_(std::move(path)) {}

    std::pair<uint64_t, uint64_t> identity() const override { return {0, folder_.sector}; }

    bool next(SourceEntry& entry) override {
        // The entries a damaged image holds but cannot give come in their places among the rest.
        if (damagedPosition_ < damaged_.size() && damaged_[damagedPosition_].before <= position_) {
            const disc::DamagedEntry& lost = damaged_[damagedPosition_++];
            throw EntryUnreadable(FileError::Kind::Read, path_ + lost.name, 0, lost.reason);
        }
        if (position_ >= entries_.size())
            return false;
        const disc::DiscEntry& found = entries_[position_];
        entry.name = found.name;
        entry.isFolder = found.isFolder;
        entry.index = position_++;
        return true;
    }

    std::unique_ptr<SourceFolder> openFolder(const SourceEntry& entry) override {
        const std::string path = path_ + entry.name + '/';
        try {
            return std::make_unique<DiscFolder>(image_, entries_.at(entry.index), path);
        } catch (const disc::DiscError& e) {
            throw AsFileError(FileError::Kind::Read, path, e);
        }
    }

    HeadBytes readHead(const SourceEntry& entry, std::span<uint8_t> into) override {
        const disc::DiscEntry& file = entries_.at(entry.index);
        HeadBytes head;
        head.size = file.size;
        head.count = static_cast<std::size_t>(std::min<uint64_t>(file.size, into.size()));
        try {
            image_.disc->read(file, 0, into.data(), head.count, image_.scratch);
        } catch (const disc::DiscError& e) {
            throw AsFileError(FileError::Kind::Read, path_ + entry.name, e);
        }
        return head;
    }

private:
    Image& image_;
    disc::DiscEntry folder_;
    // The image keeps its listings for its own life, so this stays valid as long as image_.
    const std::vector<disc::DiscEntry>& entries_;
    const std::vector<disc::DamagedEntry>& damaged_;
    std::size_t position_ = 0;
    std::size_t damagedPosition_ = 0;
    std::string path_;
};

class DiscFile final : public SourceFile {
public:
    DiscFile(Image& image, disc::DiscEntry file, std::string path)
        : image_(image), file_(std::move(file)), path_(std::move(path)) {}

    uint64_t size() const override { return file_.size; }
    void readAt(uint64_t offset, uint8_t* into, std::size_t size) override {
        try {
            image_.disc->read(file_, offset, into, size, image_.scratch);
        } catch (const disc::DiscError& e) {
            throw AsFileError(FileError::Kind::Read, path_, e);
        }
    }
    std::vector<FileIdentity> storage() const override { return image_.files; }
    std::optional<StoredRun> storedRun() const override {
        const std::optional<disc::DiscImage::ByteRange> at = image_.disc->contiguousBytes(file_);
        if (!at)
            return std::nullopt;
        return StoredRun{at->fd, at->offset};
    }

private:
    Image& image_;
    disc::DiscEntry file_;
    std::string path_;
};

class DiscTree final : public SourceTree {
public:
    // display: the source as the user named it, ending in "/"; inside: the folder of the image
    // the source stands for ("" for its root).
    DiscTree(std::unique_ptr<disc::DiscImage> disc, std::string inside, std::string display)
        : inside_(std::move(inside)), display_(std::move(display)) {
        image_.disc = std::move(disc);
        if (image_.disc->dataTrack().sectorSize != disc::kCookedSector)
            image_.scratch.resize(kScratchBytes);
        // The descriptor holding the volume is the open file itself; the others (a descriptor
        // file, the data files of other tracks) are found by their names now.
        struct stat st;
        if (::fstat(image_.disc->dataFd(), &st) == 0)
            image_.files.push_back(IdentityOf(st));
        for (const std::string& file : image_.disc->files()) {
            if (::stat(file.c_str(), &st) == 0)
                image_.files.push_back(IdentityOf(st));
        }
    }

    std::unique_ptr<SourceFolder> openFolder(const std::string& relativePath) override {
        const std::string path = display_ + relativePath;
        try {
            const std::optional<disc::DiscEntry> folder =
                image_.disc->lookup(inside_ + "/" + relativePath);
            if (!folder || !folder->isFolder)
                return nullptr;
            return std::make_unique<DiscFolder>(image_, *folder, path);
        } catch (const disc::DiscError& e) {
            throw AsFileError(FileError::Kind::Read, path, e);
        }
    }

    std::unique_ptr<SourceFile> openFile(const std::string& relativePath,
                                         const std::string& name) override {
        const std::string path = display_ + relativePath + name;
        std::optional<disc::DiscEntry> file;
        try {
            file = image_.disc->lookup(inside_ + "/" + relativePath + name);
        } catch (const disc::DiscError& e) {
            throw AsFileError(FileError::Kind::Open, path, e);
        }
        if (!file)
            throw FileError(
                FileError::Kind::Open, path, ENOENT,
                intl::Format(_("no such file in the disc image %s"), image_.disc->path().c_str()));
        if (file->isFolder)
            throw FileError(FileError::Kind::Open, path, 0, _("not a regular file"));
        return std::make_unique<DiscFile>(image_, *file, path);
    }

    // Whether the folder the source stands for is in the image.
    bool hasStart() {
        const std::optional<disc::DiscEntry> start = image_.disc->lookup(inside_);
        return start && start->isFolder;
    }

private:
    Image image_;
    std::string inside_;
    std::string display_;
};

// The first leading part of path that is there and is neither a folder nor a regular file.
std::optional<std::string> FirstSpecialFile(const std::string& path) {
    for (std::size_t end = path.find('/', 1);; end = path.find('/', end + 1)) {
        const std::string prefix = path.substr(0, end);
        struct stat st;
        if (::stat(prefix.c_str(), &st) != 0 || S_ISREG(st.st_mode))
            return std::nullopt;
        if (!S_ISDIR(st.st_mode))
            return prefix;
        if (end == std::string::npos)
            return std::nullopt;
    }
}

} // namespace

std::string NeitherFolderNorImage(const std::string& path) {
    struct stat st;
    const char* what = N_("a special file, not a folder or a disc image file");
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISFIFO(st.st_mode))
            what = N_("a named pipe (FIFO), not a folder or a disc image file");
        else if (S_ISSOCK(st.st_mode))
            what = N_("a socket, not a folder or a disc image file");
        else if (S_ISCHR(st.st_mode))
            what = N_("a character device, not a folder or a disc image file");
        else if (S_ISBLK(st.st_mode))
            what = N_("a block device, not a folder or a disc image file");
    }
    return _(what);
}

std::unique_ptr<SourceTree> OpenSource(const std::string& sourceFolder) {
    std::string path = sourceFolder;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    struct stat st;
    if (path.empty() || (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)))
        return OpenFolderSource(sourceFolder);
    // A named pipe, a device or a socket on the way is neither a folder nor an image: said of
    // that file, not as the "Not a directory" of a folder that cannot be listed.
    if (const std::optional<std::string> odd = FirstSpecialFile(path))
        throw FileError(FileError::Kind::Open, *odd, 0,
                        (*odd == path ? std::string() : "'" + *odd + "': ") +
                            NeitherFolderNorImage(*odd));
    const std::optional<disc::ImagePath> split = disc::SplitImagePath(path);
    if (!split)
        return OpenFolderSource(sourceFolder); // nothing there: a folder that cannot be listed
    try {
        auto tree = std::make_unique<DiscTree>(disc::DiscImage::open(split->image), split->inside,
                                               sourceFolder);
        if (!tree->hasStart())
            throw FileError(FileError::Kind::Open, sourceFolder, ENOENT,
                            intl::Format(_("no folder '%s' in the disc image %s"),
                                         split->inside.c_str(), split->image.c_str()));
        return tree;
    } catch (const disc::DiscError& e) {
        throw FileError(FileError::Kind::Open, e.path(), e.errorNumber(), e.reason());
    }
}

} // namespace kvx
