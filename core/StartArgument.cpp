// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/StartArgument.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "core/FileError.h"
#include "core/SourceTree.h"
#include "core/TextRules.h"
#include "disc/DiscImage.h"
#include "disc/Intl.h"

namespace kvx {

std::optional<StartArgument> ResolveStartArgument(std::string_view argument,
                                                  std::string_view currentFolder,
                                                  std::string& error) {
    if (argument.empty()) {
        error = _("empty path");
        return std::nullopt;
    }
    std::string absolute(argument);
    if (absolute.front() != '/') {
        absolute = currentFolder;
        if (absolute.empty() || absolute.back() != '/')
            absolute += '/';
        absolute.append(argument);
    }
    // A folder or image may be reached through a link; the path shown keeps the link's name.
    struct stat info;
    if (::stat(absolute.c_str(), &info) != 0) {
        // A folder inside a disc image ("GAME.cue/CG"), as the folder tree shows it and the scan
        // reads it: the file system sees a file where the path goes on.
        if (errno == ENOTDIR) {
            if (const std::optional<disc::ImagePath> image = disc::SplitImagePath(absolute)) {
                try {
                    OpenSource(absolute.back() == '/' ? absolute : absolute + '/');
                } catch (const FileError& e) {
                    error = e.path() == absolute ? e.reason() : e.path() + ": " + e.reason();
                    return std::nullopt;
                }
                StartArgument inside;
                inside.kind = StartArgument::Kind::Image;
                inside.path = CleanAbsolutePath(absolute);
                if (!inside.path.empty())
                    return inside;
            }
            errno = ENOTDIR;
        }
        error = std::strerror(errno);
        return std::nullopt;
    }
    StartArgument start;
    if (S_ISDIR(info.st_mode))
        start.kind = StartArgument::Kind::Folder;
    else if (S_ISREG(info.st_mode))
        start.kind = StartArgument::Kind::Image;
    else {
        error = NeitherFolderNorImage(absolute);
        return std::nullopt;
    }
    // A file is a source only as a disc image the scan can read, so it is opened as the scan
    // will open it: a README or a cue sheet without its track file is refused now, with the
    // reader's reason, instead of opening a window that can do nothing with it.
    if (start.kind == StartArgument::Kind::Image) {
        try {
            OpenSource(absolute);
        } catch (const FileError& e) {
            // The reader names the file it failed on; a cue sheet's track file is not the
            // argument, so its name goes into the reason.
            error = e.path() == absolute ? e.reason() : e.path() + ": " + e.reason();
            return std::nullopt;
        }
    }
    // ".." is undone lexically, as a file manager shows the path it was given.
    start.path = CleanAbsolutePath(absolute);
    if (start.path.empty()) {
        error = _("not an absolute path");
        return std::nullopt;
    }
    return start;
}

bool SameFolder(std::string_view a, std::string_view b) {
    const std::string cleanA = CleanAbsolutePath(a);
    const std::string cleanB = CleanAbsolutePath(b);
    if (cleanA.empty() || cleanB.empty())
        return false;
    if (cleanA == cleanB)
        return true;
    struct stat infoA, infoB;
    return ::stat(cleanA.c_str(), &infoA) == 0 && ::stat(cleanB.c_str(), &infoB) == 0 &&
           S_ISDIR(infoA.st_mode) && infoA.st_dev == infoB.st_dev && infoA.st_ino == infoB.st_ino;
}

} // namespace kvx
