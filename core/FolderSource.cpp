// SPDX-License-Identifier: GPL-3.0-or-later
// The source tree of today: a folder on disc, read with POSIX calls relative to each folder's
// descriptor, so that long or renamed paths above it do not matter.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/FileError.h"
#include "core/PathWalk.h"
#include "core/SourceRead.h"
#include "core/SourceTree.h"
#include "core/UniqueFd.h"
#include "disc/Intl.h"

namespace kvx {

namespace {

[[noreturn]] void Fail(FileError::Kind kind, const std::string& path, int error) {
    throw FileError(kind, path, error, std::strerror(error));
}

class PosixFolder final : public SourceFolder {
public:
    // path: the folder's full path as error texts show it (ending in "/" or empty).
    PosixFolder(UniqueDir listing, dev_t device, ino_t inode, std::string path)
        : listing_(std::move(listing)), device_(device), inode_(inode), path_(std::move(path)) {}

    std::pair<uint64_t, uint64_t> identity() const override {
        return {static_cast<uint64_t>(device_), static_cast<uint64_t>(inode_)};
    }

    bool next(SourceEntry& entry) override {
        errno = 0;
        const dirent* found = ::readdir(listing_.get());
        if (!found) {
            if (errno != 0)
                throw FolderUnlisted(FileError::Kind::Open, path_, errno, std::strerror(errno));
            return false;
        }
        entry.name = found->d_name;
        entry.index += 1;
        entry.isFolder = found->d_type == DT_DIR;
        if (found->d_type == DT_LNK || found->d_type == DT_UNKNOWN) {
            // A link counts as what it points to; a broken one as a file.
            struct stat target;
            entry.isFolder =
                ::fstatat(fd(), found->d_name, &target, 0) == 0 && S_ISDIR(target.st_mode);
        }
        return true;
    }

    std::unique_ptr<SourceFolder> openFolder(const SourceEntry& entry) override {
        return Open(
            UniqueFd(::openat(fd(), entry.name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
            path_ + entry.name + '/');
    }

    HeadBytes readHead(const SourceEntry& entry, std::span<uint8_t> into) override {
        const std::string path = path_ + entry.name;
        // Non-blocking, so that a named pipe that happens to carry the extension cannot stall
        // the scan; for regular files the flag changes nothing.
        const UniqueFd file(
            ::openat(fd(), entry.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!file)
            Fail(FileError::Kind::Open, path, errno);
        HeadBytes head;
        while (head.count < into.size()) {
            const ssize_t n =
                ::read(file.get(), into.data() + head.count, into.size() - head.count);
            if (n > 0) {
                head.count += static_cast<std::size_t>(n);
            } else if (n == 0 || errno == EAGAIN) {
                break;
            } else if (errno != EINTR) {
                Fail(FileError::Kind::Read, path, errno);
            }
        }
        // The open descriptor gives the size without another lookup.
        struct stat st;
        if (::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
            head.regular = false;
            return head;
        }
        head.size = static_cast<uint64_t>(st.st_size);
        return head;
    }

    // The listing of the folder open at fd (invalid when opening it failed, with errno telling
    // why). Throws FolderUnlisted when it cannot be listed.
    static std::unique_ptr<SourceFolder> Open(UniqueFd folder, std::string path) {
        const auto unlisted = [&path](int error) {
            return FolderUnlisted(FileError::Kind::Open, path, error, std::strerror(error));
        };
        if (!folder)
            throw unlisted(errno);
        struct stat st;
        if (::fstat(folder.get(), &st) != 0)
            throw unlisted(errno);
        DIR* stream = ::fdopendir(folder.get());
        if (!stream)
            throw unlisted(errno);
        folder.release();
        return std::make_unique<PosixFolder>(UniqueDir(stream), st.st_dev, st.st_ino,
                                             std::move(path));
    }

private:
    int fd() const { return ::dirfd(listing_.get()); }

    UniqueDir listing_;
    dev_t device_;
    ino_t inode_;
    std::string path_;
};

class PosixFile final : public SourceFile {
public:
    PosixFile(UniqueFd fd, const struct stat& st, std::string path)
        : fd_(std::move(fd)),
          size_(static_cast<uint64_t>(st.st_size)), identity_{static_cast<uint64_t>(st.st_dev),
                                                              static_cast<uint64_t>(st.st_ino)},
          path_(std::move(path)) {}

    uint64_t size() const override { return size_; }
    void readAt(uint64_t offset, uint8_t* into, std::size_t size) override {
        ReadRange(fd_.get(), into, size, offset, path_);
    }
    void willReadSequentially() override {
        // Read-ahead sized for one pass from start to end, which helps slow optical media.
        ::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    std::vector<FileIdentity> storage() const override { return {identity_}; }
    std::optional<StoredRun> storedRun() const override { return StoredRun{fd_.get(), 0}; }

private:
    UniqueFd fd_;
    uint64_t size_;
    FileIdentity identity_;
    std::string path_;
};

class PosixTree final : public SourceTree {
public:
    explicit PosixTree(std::string folder) : folder_(std::move(folder)) {}

    std::unique_ptr<SourceFolder> openFolder(const std::string& relativePath) override {
        const std::string path = folder_ + relativePath;
        // An empty source is the current folder; a path of any length is reached.
        return PosixFolder::Open(OpenFolderAt(AT_FDCWD, path, false), path);
    }

    std::unique_ptr<SourceFile> openFile(const std::string& relativePath,
                                         const std::string& name) override {
        const std::string path = folder_ + relativePath + name;
        const PathAt at = ReachPath(path);
        if (!at)
            Fail(FileError::Kind::Open, path, errno);
        // Non-blocking only so that a named pipe put in the file's place cannot stall the run.
        UniqueFd in(
            ::openat(at.folder, at.name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
        if (!in)
            Fail(FileError::Kind::Open, path, errno);
        struct stat st;
        if (::fstat(in.get(), &st) != 0)
            Fail(FileError::Kind::Read, path, errno);
        if (!S_ISREG(st.st_mode))
            throw FileError(FileError::Kind::Open, path, 0, _("not a regular file"));
        return std::make_unique<PosixFile>(std::move(in), st, path);
    }

private:
    std::string folder_;
};

} // namespace

std::unique_ptr<SourceTree> OpenFolderSource(const std::string& folder) {
    return std::make_unique<PosixTree>(folder);
}

} // namespace kvx
