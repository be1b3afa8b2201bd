// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/ListingScope.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <vector>

namespace shell {

namespace {
thread_local int depth = 0;
thread_local uint64_t current = 0;
thread_local uint64_t opened = 0;
thread_local std::vector<void (*)()> releases;
} // namespace

ListingScope::ListingScope() {
    if (depth++ == 0)
        current = ++opened;
}

ListingScope::~ListingScope() {
    if (--depth == 0) {
        current = 0;
        for (void (*release)() : releases)
            release();
    }
}

void ListingScope::ReleaseAtClose(void (*release)()) {
    if (std::find(releases.begin(), releases.end(), release) == releases.end())
        releases.push_back(release);
}

uint64_t ListingScope::Current() {
    return current;
}

namespace {

// The folder the items of a listing are in, opened once for the listing, so that each item's
// questions look up its own name alone and not its whole path again.
struct ListedFolder {
    uint64_t listing = 0;
    std::string path;
    int fd = -1;

    void close() {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        listing = 0;
        path.clear();
    }
};

ListedFolder& Folder() {
    thread_local ListedFolder folder;
    return folder;
}

// The folder to ask relative to (AT_FDCWD outside a listing, or for a path that names no item
// in a folder) and the name to ask for there.
std::pair<int, const char*> Located(const std::string& path) {
    const uint64_t listing = ListingScope::Current();
    const std::size_t slash = path.rfind('/');
    if (listing == 0 || slash == std::string::npos || slash + 1 == path.size())
        return {AT_FDCWD, path.c_str()};
    const std::string_view parent(path.data(), slash == 0 ? 1 : slash);
    ListedFolder& folder = Folder();
    if (folder.listing != listing || folder.path != parent) {
        folder.close();
        const int fd = ::open(std::string(parent).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return {AT_FDCWD, path.c_str()};
        ListingScope::ReleaseAtClose([] { Folder().close(); });
        folder.fd = fd;
        folder.listing = listing;
        folder.path.assign(parent);
    }
    return {folder.fd, path.c_str() + slash + 1};
}

} // namespace

int ListingAccess(const std::string& path, int mode) {
    const auto [at, name] = Located(path);
    return ::faccessat(at, name, mode, 0);
}

int ListingStat(const std::string& path, bool follow, struct statx& data) {
    struct Answer {
        uint64_t listing = 0;
        std::string path;
        int result = 0;
        int error = 0;
        struct statx data {};
    };
    thread_local Answer answers[2]; // [0] the link's own, [1] followed
    const auto call = [&path](bool follows, struct statx& out) {
        const auto [at, name] = Located(path);
        return ::statx(at, name, follows ? 0 : AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME,
                       &out);
    };
    const uint64_t listing = ListingScope::Current();
    if (listing == 0)
        return call(follow, data);
    const auto answered = [&](const Answer& a) { return a.listing == listing && a.path == path; };
    const Answer* reuse = nullptr;
    if (answered(answers[follow ? 1 : 0]))
        reuse = &answers[follow ? 1 : 0];
    else if (follow && answered(answers[0]) && answers[0].result == 0 &&
             !S_ISLNK(answers[0].data.stx_mode))
        reuse = &answers[0]; // nothing to follow
    if (reuse) {
        data = reuse->data;
        errno = reuse->error;
        return reuse->result;
    }
    Answer& slot = answers[follow ? 1 : 0];
    slot.result = call(follow, slot.data);
    slot.error = errno;
    slot.listing = listing;
    slot.path = path;
    data = slot.data;
    errno = slot.error;
    return slot.result;
}

} // namespace shell
