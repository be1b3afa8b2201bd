// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kvx {

// Reads exactly size bytes at offset of fd, or throws FileError (Read) naming path: a system
// error as such, an early end of file as a read that ended early. Both a file of a folder source
// and a file inside a 2048-byte-sector disc image (one byte range of the image) read so.
void ReadRange(int fd, uint8_t* into, std::size_t size, uint64_t offset, const std::string& path);

} // namespace kvx
