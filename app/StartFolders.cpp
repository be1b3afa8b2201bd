#include "StartFolders.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "core/TextRules.h"
#include "shell/Volumes.h"

#ifndef KVX_INSTALL_BINDIR
#error "KVX_INSTALL_BINDIR names the configured install folder of the programs"
#endif

namespace app {
namespace {

std::optional<std::string>& InstalledOverride() {
    static std::optional<std::string> folder;
    return folder;
}

std::string ParentFolder(const std::string& cleanPath) {
    const size_t slash = cleanPath.rfind('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : cleanPath.substr(0, slash);
}

} // namespace

std::optional<StartArgument> ResolveStartArgument(std::string_view argument,
                                                  std::string_view currentFolder,
                                                  std::string& error) {
    if (argument.empty()) {
        error = "empty path";
        return std::nullopt;
    }
    std::string absolute(argument);
    if (absolute.front() != '/')
        absolute = shell::JoinPath(currentFolder, argument);
    // A folder or image may be reached through a link; the path shown keeps the link's name.
    struct stat info;
    if (::stat(absolute.c_str(), &info) != 0) {
        error = std::strerror(errno);
        return std::nullopt;
    }
    StartArgument start;
    if (S_ISDIR(info.st_mode))
        start.kind = StartArgument::Kind::Folder;
    else if (S_ISREG(info.st_mode))
        start.kind = StartArgument::Kind::Image;
    else {
        error = "not a folder or a disc image";
        return std::nullopt;
    }
    // ".." is undone lexically, as a file manager shows the path it was given.
    start.path = shell::CleanAbsolutePath(absolute);
    if (start.path.empty()) {
        error = "not an absolute path";
        return std::nullopt;
    }
    return start;
}

StartFolders StartFoldersFor(const StartArgument& argument) {
    if (argument.kind == StartArgument::Kind::Image)
        return {argument.path, ParentFolder(argument.path)};
    return {argument.path, argument.path};
}

bool SameFolder(std::string_view a, std::string_view b) {
    const std::string cleanA = shell::CleanAbsolutePath(a);
    const std::string cleanB = shell::CleanAbsolutePath(b);
    if (cleanA.empty() || cleanB.empty())
        return false;
    if (cleanA == cleanB)
        return true;
    struct stat infoA, infoB;
    return ::stat(cleanA.c_str(), &infoA) == 0 && ::stat(cleanB.c_str(), &infoB) == 0 &&
           S_ISDIR(infoA.st_mode) && infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}

StartFolders DefaultStartFolders(std::string_view executablePath) {
    const std::string own = kvx::DefaultFolder(executablePath);
    if (own.empty() || own.front() != '/' || !SameFolder(own, InstalledBinFolder()))
        return {own, own};
    // The installed program: its folder holds no game data, so start where the data is likely.
    for (const shell::VolumeInfo& volume : shell::ShownVolumes()) {
        if (volume.cls == shell::VolumeClass::Optical)
            return {volume.rootPath, volume.rootPath};
    }
    const std::string home = shell::HomePath();
    return {home, home};
}

std::string InstalledBinFolder() {
    if (const std::optional<std::string>& folder = InstalledOverride())
        return *folder;
    return KVX_INSTALL_BINDIR;
}

std::optional<std::string> SetInstalledBinFolder(std::optional<std::string> folder) {
    return std::exchange(InstalledOverride(), std::move(folder));
}

} // namespace app
