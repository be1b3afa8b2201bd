// The listing questions of DirEntries.h, answered from readdir and fstatat.

#include "shell/DirEntries.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "shell/ImageItems.h"

namespace shell {

bool EntryIsFolder(DIR* dir, const dirent* entry, bool& isLink) {
    isLink = entry->d_type == DT_LNK;
    if (entry->d_type == DT_DIR)
        return true;
    if (entry->d_type != DT_LNK && entry->d_type != DT_UNKNOWN)
        return false;
    struct stat st;
    if (entry->d_type == DT_UNKNOWN) {
        if (::fstatat(::dirfd(dir), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        isLink = S_ISLNK(st.st_mode);
        if (!isLink)
            return S_ISDIR(st.st_mode);
    }
    return ::fstatat(::dirfd(dir), entry->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

bool HasSubFolder(const std::string& path) {
    UniqueDir dir(::opendir(path.c_str()));
    if (!dir)
        return true;
    while (const dirent* entry = ::readdir(dir.get())) {
        if (IsDots(entry->d_name))
            continue;
        bool isLink = false;
        // A disc image is listed as a folder (by its name, as the listing tells it): a folder
        // holding only images still opens to show them.
        if (EntryIsFolder(dir.get(), entry, isLink) || HasImageExtension(entry->d_name))
            return true;
    }
    return false;
}

} // namespace shell
