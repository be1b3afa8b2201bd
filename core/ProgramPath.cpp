// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ProgramPath.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace kvx {
namespace {

// Finds the running program's full path from the /proc/self/exe link, and works it out from argv0,
// the current folder and PATH only when that link gives no absolute path. Both system lookups
// start with 256 bytes and double the buffer until the answer fits. An empty string means failure
// throughout.
std::string ReadLink(const char* link) {
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = ::readlink(link, buffer.data(), buffer.size());
        if (length < 0)
            return {};
        // readlink cuts silently and adds no terminating null, so a completely filled buffer
        // counts as possibly cut: 256 bytes in 256 leads to another try with 512.
        if (static_cast<size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(length));
        buffer.resize(buffer.size() * 2); // possibly cut short: try again with more room
    }
}

// Folders usually carry execute permission too, hence the test for a regular file.
bool IsExecutableFile(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

std::string Join(std::string_view folder, std::string_view name) {
    std::string path(folder);
    if (path.empty() || path.back() != '/')
        path += '/';
    path += name;
    return path;
}

} // namespace

std::string CurrentFolder() {
    std::vector<char> buffer(256);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE)
            return {};
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

std::string ProgramPathFromArgv0(std::string_view argv0, std::string_view currentFolder,
                                 std::string_view searchPath) {
    if (argv0.empty())
        return {};
    if (argv0.front() == '/')
        return std::string(argv0);
    // The result is neither tidied nor checked for existence: "./x" started in "/home" gives
    // "/home/./x".
    if (argv0.find('/') != std::string_view::npos)
        return currentFolder.empty() ? std::string() : Join(currentFolder, argv0);
    // A bare name was found on PATH by whoever started us; an empty entry means the current
    // folder, as for the shell.
    size_t start = 0;
    for (;;) {
        // After the last colon find returns npos, which min brings down to the end of the string.
        // "/bin:" therefore yields "/bin" and then an empty entry.
        const size_t end = std::min(searchPath.find(':', start), searchPath.size());
        std::string_view folder = searchPath.substr(start, end - start);
        if (folder.empty())
            folder = currentFolder;
        if (!folder.empty()) {
            std::string candidate = Join(folder, argv0);
            // A relative PATH entry is anchored too: "bin" with "/home" as current folder and "x"
            // as argv0 gives "/home/bin/x".
            if (candidate.front() != '/' && !currentFolder.empty())
                candidate = Join(currentFolder, candidate);
            if (IsExecutableFile(candidate))
                return candidate;
        }
        if (end >= searchPath.size())
            return {};
        start = end + 1;
    }
}

std::string ProgramPath(const char* argv0) {
    std::string path = ReadLink("/proc/self/exe");
    if (!path.empty() && path.front() == '/')
        return path;
    const char* searchPath = std::getenv("PATH");
    return ProgramPathFromArgv0(argv0 ? argv0 : "", CurrentFolder(), searchPath ? searchPath : "");
}

} // namespace kvx
