// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace kvx {

// The fields of a bitmap's headers that the tool looks at.
struct BmpInfo {
    int32_t width = 0;
    int32_t height = 0; // negative: top-down
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t pixelOffset = 0;
};

// How many leading bytes of a BMP file CheckBmpStructure needs at most (file header plus the
// largest info header).
constexpr std::size_t kBmpHeadBytes = 14 + 124;

// Generous bounds: the largest picture a decoder is asked to allocate for (1 GiB at 32 bits per
// pixel), far beyond any game's artwork yet short of what would exhaust memory.
constexpr int64_t kBmpMaxSide = 65536;
constexpr int64_t kBmpMaxPixels = int64_t{1} << 28;

// A structural check of a BMP file of totalSize bytes whose first bytes are in head (the whole
// file, or at least min(totalSize, kBmpHeadBytes) bytes): file and info header sizes, pixel
// offset and pixel data inside the file, bit depth, compression, dimensions. Decodes no pixel.
// Returns an empty string when the file is well formed, otherwise the reason in English.
std::string CheckBmpStructure(std::span<const uint8_t> head, uint64_t totalSize,
                              BmpInfo* info = nullptr);

} // namespace kvx
