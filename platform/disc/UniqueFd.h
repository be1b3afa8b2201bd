// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one owner of a POSIX file descriptor, for the disc reader and the core above it (which
// includes it through core/UniqueFd.h). Nothing of Qt.

#include <unistd.h>

#include <utility>

namespace kvx {

// Owns a file descriptor: closes it on destruction unless release() gave it away. Moving
// transfers ownership; a moved-from or default-constructed owner holds -1.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

} // namespace kvx
