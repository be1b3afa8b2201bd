// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// One-line owners for the POSIX handles the core opens (the descriptor's owner is the disc
// reader's, which the core stands on). Internal to the core: the window and the command line
// never see a descriptor.

#include <dirent.h>

#include <utility>

#include "disc/UniqueFd.h"

namespace kvx {

// Owns a directory stream (and with it the descriptor fdopendir took over).
class UniqueDir {
public:
    explicit UniqueDir(DIR* dir) : dir_(dir) {}
    UniqueDir(UniqueDir&& other) noexcept : dir_(std::exchange(other.dir_, nullptr)) {}
    UniqueDir(const UniqueDir&) = delete;
    UniqueDir& operator=(const UniqueDir&) = delete;
    ~UniqueDir() {
        if (dir_)
            ::closedir(dir_);
    }

    DIR* get() const { return dir_; }
    explicit operator bool() const { return dir_ != nullptr; }

private:
    DIR* dir_;
};

} // namespace kvx
