// SPDX-License-Identifier: GPL-3.0-or-later
// The listing questions of DirEntries.h, answered from readdir and fstatat.

#include "shell/DirEntries.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "shell/ImageItems.h"

namespace shell {

namespace {

// A descriptor that closes itself.
class UniqueFd {
public:
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

} // namespace

bool EntryIsFolderAt(int dirFd, const char* name, unsigned char type, bool& isLink) {
    isLink = type == DT_LNK;
    if (type == DT_DIR)
        return true;
    if (type != DT_LNK && type != DT_UNKNOWN)
        return false;
    struct stat st;
    if (type == DT_UNKNOWN) {
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        isLink = S_ISLNK(st.st_mode);
        if (!isLink)
            return S_ISDIR(st.st_mode);
    }
    return ::fstatat(dirFd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

bool EntryIsFolder(DIR* dir, const dirent* entry, bool& isLink) {
    return EntryIsFolderAt(::dirfd(dir), entry->d_name, entry->d_type, isLink);
}

bool HasSubFolder(const std::string& path, nlink_t linkCount) {
    // Every folder inside holds a link to this one (its ".."), so more than two links mean a
    // folder inside. Two or fewer tell nothing for sure: a link to a folder counts too, and some
    // file systems keep no such count (they report one).
    if (linkCount > 2)
        return true;
    // Asked of every child of a folder being expanded: the bare descriptor and a buffer on the
    // stack spare the stream's allocation and its check of the descriptor.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd.get() < 0)
        return true;
    alignas(dirent64) char buffer[4096];
    for (;;) {
        const ssize_t bytes = ::getdents64(fd.get(), buffer, sizeof buffer);
        if (bytes < 0)
            return true; // as a folder that cannot be read
        if (bytes == 0)
            return false;
        for (ssize_t at = 0; at < bytes;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            if (IsDots(entry->d_name))
                continue;
            bool isLink = false;
            // A disc image is listed as a folder (by its name, as the listing tells it): a
            // folder holding only images still opens to show them.
            if (EntryIsFolderAt(fd.get(), entry->d_name, entry->d_type, isLink) ||
                HasImageExtension(entry->d_name))
                return true;
        }
    }
}

} // namespace shell
