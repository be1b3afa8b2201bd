// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SourceRead.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "core/FileError.h"
#include "disc/Intl.h"

namespace kvx {

// Fills the buffer with positioned reads until got reaches size, so a short read only leads to
// another pread for the rest. The descriptor's own file position is neither used nor moved.
void ReadRange(int fd, uint8_t* into, std::size_t size, uint64_t offset, const std::string& path) {
    uint64_t got = 0;
    while (got < size) {
        // At most 1 GiB a call, so the count fits ssize_t even where that has 32 bits.
        const std::size_t chunk = static_cast<std::size_t>(std::min<uint64_t>(size - got, 1 << 30));
        const ssize_t n = ::pread(fd, into + got, chunk, static_cast<off_t>(offset + got));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileError(FileError::Kind::Read, path, errno, std::strerror(errno));
        }
        // chunk is at least 1 here, so 0 means the end of the file; looping on would never finish.
        if (n == 0) {
            char reason[256]; // a translation takes up to three bytes a character
            std::snprintf(reason, sizeof reason, _("the file ended after %llu of %llu bytes"),
                          static_cast<unsigned long long>(offset + got),
                          static_cast<unsigned long long>(offset + size));
            throw FileError(FileError::Kind::Read, path, 0, reason);
        }
        got += static_cast<uint64_t>(n);
    }
}

} // namespace kvx
