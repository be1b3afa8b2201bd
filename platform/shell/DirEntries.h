// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading a folder's listing: the owned DIR stream and the few questions the namespace asks of
// each entry (hidden, "." and "..", folder or not) and of a folder (does it hold a folder).

#include <dirent.h>
#include <sys/types.h>

#include <memory>
#include <string>
#include <string_view>

namespace shell {

struct DirClose {
    void operator()(DIR* dir) const { ::closedir(dir); }
};
using UniqueDir = std::unique_ptr<DIR, DirClose>;

inline bool IsHidden(std::string_view name) {
    return !name.empty() && name.front() == '.';
}

inline bool IsDots(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Whether the entry at dir/name is a folder (following a link), using the listing's type where
// it is certain.
bool EntryIsFolder(DIR* dir, const dirent* entry, bool& isLink);
// The same for the entry `name` of type `type` (a d_type) in the open folder dirFd.
bool EntryIsFolderAt(int dirFd, const char* name, unsigned char type, bool& isLink);

// Stops at the first folder or disc image (told by its name, as listings tell it) it meets. A
// folder that cannot be read answers yes: whether it holds anything is then for its listing to
// find out, which fails visibly. linkCount, the folder's st_nlink where the caller has it (0
// where not), answers at once when it proves a folder inside.
bool HasSubFolder(const std::string& path, nlink_t linkCount = 0);

} // namespace shell
