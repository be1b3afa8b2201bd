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

// The compressions the tool reads.
constexpr uint32_t kBmpRgb = 0;
constexpr uint32_t kBmpRle8 = 1;
constexpr uint32_t kBmpRle4 = 2;
constexpr uint32_t kBmpBitFields = 3;

// Everything the headers say about where the pixels are and how they are stored, worked out once
// by the structural check.
struct BmpLayout {
    BmpInfo info;
    uint32_t infoSize = 0;          // 12 for the old core header, else 40 to 124
    int64_t width = 0;              // columns, at least 1
    int64_t rows = 0;               // rows, at least 1
    bool topDown = false;           // the first stored row is the top one
    uint64_t paletteOffset = 0;     // file offset of the palette (bit depths up to 8)
    uint32_t paletteColours = 0;    // entries stored there
    uint32_t paletteEntryBytes = 4; // 3 after a core header
    // Channel masks of 16- and 32-bit pixels: those of the headers for bit fields, otherwise
    // 5-5-5 or 8-8-8; alpha only when the headers give one for bit fields.
    uint32_t redMask = 0, greenMask = 0, blueMask = 0, alphaMask = 0;
    uint64_t stride = 0;   // bytes of one stored row (uncompressed)
    uint64_t dataSize = 0; // bytes of pixel data from info.pixelOffset that belong to the picture
};

// How many leading bytes of a BMP file CheckBmpStructure needs at most (file header, the largest
// info header, and the bit-field masks that may follow a 40-byte one).
constexpr std::size_t kBmpHeadBytes = 14 + 124 + 12;

// A structural check of a BMP file of totalSize bytes whose first bytes are in head (the whole
// file, or at least min(totalSize, kBmpHeadBytes) bytes): file and info header sizes, palette,
// pixel offset and pixel data inside the file, bit depth, compression, dimensions. It sets no
// limit on the size beyond the format's own (a side up to 2^31 - 1): a picture that fits in its
// file passes. Decodes no pixel; run-length data is checked by the reader (BmpReader), which
// streams it. Returns an empty string when the file is well formed, otherwise the reason in
// English; info and layout are filled as far as the headers could be read.
std::string CheckBmpStructure(std::span<const uint8_t> head, uint64_t totalSize,
                              BmpInfo* info = nullptr, BmpLayout* layout = nullptr);

} // namespace kvx
