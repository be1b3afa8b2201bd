// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/PathWalk.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>

namespace kvx {

namespace {

// Opens a folder by handing the system the whole path first, and goes over to Walk, one openat per
// name, when the path is too long or folders have to be made. ReachPath uses the same route for
// the parent of a long path and leaves the last name to its caller. Failure travels as an invalid
// descriptor plus errno, so errno is saved before any step that might change it.
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// The last character stays even when it is a slash, so "///" becomes "/" and still means the root.
std::string WithoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// One name after another, each relative to the folder before it.
UniqueFd Walk(int base, const std::string& path, bool make, std::string* failed) {
    UniqueFd current;
    std::size_t start = 0;
    if (!path.empty() && path.front() == '/') {
        current.reset(::open("/", kFolderFlags));
        if (!current) {
            const int error = errno;
            if (failed)
                *failed = "/";
            errno = error;
            return current;
        }
        start = 1;
    }
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        // Doubled slashes give empty names, which are skipped: "a//b" opens a, then b.
        if (end > start) {
            const std::string name = path.substr(start, end - start);
            const int at = current ? current.get() : base;
            UniqueFd next(::openat(at, name.c_str(), kFolderFlags));
            if (!next && errno == ENOENT && make) {
                // Another process may make it in between: that is as good.
                if (::mkdirat(at, name.c_str(), 0777) == 0 || errno == EEXIST)
                    next.reset(::openat(at, name.c_str(), kFolderFlags));
            }
            if (!next) {
                const int error = errno;
                // When b in "a/b/c" fails, end is 3 and failed becomes "a/b".
                if (failed)
                    *failed = path.substr(0, end);
                errno = error;
                return next;
            }
            // The previous folder has to stay open until here, because at refers to it in the
            // calls above.
            current = std::move(next);
        }
        start = end + 1;
    }
    if (!current) // nothing but slashes or nothing at all: base itself
        current.reset(::openat(base, ".", kFolderFlags));
    return current;
}

} // namespace

UniqueFd OpenFolderAt(int base, const std::string& given, bool make, std::string* failed) {
    const std::string path = WithoutTrailingSlashes(given);
    if (path.empty()) {
        UniqueFd self(::openat(base, ".", kFolderFlags));
        const int error = errno;
        if (!self && failed)
            *failed = ".";
        errno = error;
        return self;
    }
    // Whole first: one call where the path is short enough and every folder is there.
    if (path.size() < PATH_MAX) {
        UniqueFd whole(::openat(base, path.c_str(), kFolderFlags));
        if (whole)
            return whole;
        const int error = errno;
        // Only a path refused for its length or, with make, a missing folder is worth a walk; any
        // other error is final.
        if (error != ENAMETOOLONG && !(make && error == ENOENT)) {
            if (failed)
                *failed = path;
            errno = error;
            return whole;
        }
    }
    return Walk(base, path, make, failed);
}

PathAt ReachPath(const std::string& given) {
    PathAt at;
    const std::string path = WithoutTrailingSlashes(given);
    // PATH_MAX counts the terminating null, so PATH_MAX - 1 characters still fit.
    if (path.size() < PATH_MAX) {
        at.name = path;
        return at;
    }
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        at.name = path; // one name that long: the system's own refusal says so
        return at;
    }
    at.name = path.substr(slash + 1);
    // For a path like "/name" the part before the slash is empty, which OpenFolderAt would take as
    // base itself, so the root is named outright.
    at.owned = OpenFolderAt(AT_FDCWD, slash == 0 ? "/" : path.substr(0, slash), false);
    // This is a plain copy of the number owned holds, usable only as long as owned keeps the
    // folder open.
    at.folder = at.owned.get();
    return at;
}

} // namespace kvx
