// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/BmpCheck.h"
#include "disc/Intl.h"

#include <cstdio>

namespace kvx {

namespace {

constexpr uint32_t kRgb = 0;
constexpr uint32_t kRle8 = 1;
constexpr uint32_t kRle4 = 2;
constexpr uint32_t kBitFields = 3;

constexpr int64_t kMaxSide = kBmpMaxSide;
constexpr int64_t kMaxPixels = kBmpMaxPixels;

class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool has(std::size_t offset, std::size_t size) const {
        return offset <= bytes_.size() && size <= bytes_.size() - offset;
    }
    uint16_t u16(std::size_t offset) const {
        return static_cast<uint16_t>(bytes_[offset] | bytes_[offset + 1] << 8);
    }
    uint32_t u32(std::size_t offset) const {
        return static_cast<uint32_t>(bytes_[offset]) |
               static_cast<uint32_t>(bytes_[offset + 1]) << 8 |
               static_cast<uint32_t>(bytes_[offset + 2]) << 16 |
               static_cast<uint32_t>(bytes_[offset + 3]) << 24;
    }
    int32_t i32(std::size_t offset) const { return static_cast<int32_t>(u32(offset)); }

private:
    std::span<const uint8_t> bytes_;
};

std::string Format(const char* format, long long a, long long b = 0) {
    char text[320]; // a translation takes up to three bytes a character
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

} // namespace

std::string CheckBmpStructure(std::span<const uint8_t> head, uint64_t totalSize, BmpInfo* info) {
    if (head.size() > totalSize)
        head = head.first(static_cast<std::size_t>(totalSize));
    const Reader r(head);
    if (!r.has(0, 18))
        return Format(_("too short for the bitmap headers (%lld bytes)"),
                      static_cast<long long>(totalSize));
    if (head[0] != 'B' || head[1] != 'M')
        return _("no \"BM\" signature");

    const uint32_t infoSize = r.u32(14);
    const bool core = infoSize == 12;
    if (!(core || infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 64 ||
          infoSize == 108 || infoSize == 124))
        return Format(_("unknown info header size %lld"), infoSize);
    if (!r.has(14, infoSize))
        return Format(_("the info header of %lld bytes does not fit in the file"), infoSize);

    BmpInfo bmp;
    uint16_t planes = 0;
    uint32_t colorsUsed = 0;
    uint32_t imageSize = 0;
    if (core) {
        bmp.width = r.u16(18);
        bmp.height = r.u16(20);
        planes = r.u16(22);
        bmp.bitCount = r.u16(24);
    } else {
        bmp.width = r.i32(18);
        bmp.height = r.i32(22);
        planes = r.u16(26);
        bmp.bitCount = r.u16(28);
        bmp.compression = r.u32(30);
        imageSize = r.u32(34);
        colorsUsed = r.u32(46);
    }
    bmp.pixelOffset = r.u32(10);
    if (info)
        *info = bmp;

    if (planes != 1)
        return Format(_("%lld colour planes (must be 1)"), planes);
    const uint16_t bits = bmp.bitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return Format(_("unsupported bit depth %lld"), bits);
    switch (bmp.compression) {
    case kRgb:
        break;
    case kRle8:
    case kRle4:
        if (bits != (bmp.compression == kRle8 ? 8 : 4))
            return Format(_("run-length compression %lld with %lld bits per pixel"), bmp.compression,
                          bits);
        if (bmp.height < 0)
            return _("a run-length compressed bitmap cannot be top-down");
        break;
    case kBitFields:
        if (bits != 16 && bits != 32)
            return Format(_("bit-field masks with %lld bits per pixel"), bits);
        break;
    default:
        return Format(_("unsupported compression %lld"), bmp.compression);
    }

    const int64_t width = bmp.width;
    const int64_t height = bmp.height < 0 ? -int64_t{bmp.height} : int64_t{bmp.height};
    if (width <= 0 || height == 0)
        return Format(_("empty picture (%lld x %lld)"), bmp.width, bmp.height);
    if (width > kMaxSide || height > kMaxSide || width * height > kMaxPixels)
        return Format(_("picture too large (%lld x %lld)"), width, height);

    // Whatever sits between the headers and the pixels: bit-field masks after a 40-byte header,
    // then the palette.
    uint64_t headersEnd = 14 + uint64_t{infoSize};
    if (bmp.compression == kBitFields && infoSize == 40)
        headersEnd += 12;
    if (bits <= 8) {
        const uint64_t maxColors = uint64_t{1} << bits;
        if (colorsUsed > maxColors)
            return Format(_("%lld palette entries for %lld bits per pixel"), colorsUsed, bits);
        const uint64_t colors = colorsUsed == 0 ? maxColors : colorsUsed;
        headersEnd += colors * (core ? 3 : 4);
    }
    if (bmp.pixelOffset < headersEnd)
        return Format(_("pixel data at offset %lld overlaps the headers and palette (%lld bytes)"),
                      bmp.pixelOffset, static_cast<long long>(headersEnd));
    if (bmp.pixelOffset >= totalSize)
        return Format(_("pixel data at offset %lld lies beyond the end of the file (%lld bytes)"),
                      bmp.pixelOffset, static_cast<long long>(totalSize));

    const uint64_t available = totalSize - bmp.pixelOffset;
    if (bmp.compression == kRle8 || bmp.compression == kRle4) {
        if (imageSize > available)
            return Format(_("%lld bytes of compressed pixel data, only %lld in the file"), imageSize,
                          static_cast<long long>(available));
    } else {
        const uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
        const uint64_t needed = stride * static_cast<uint64_t>(height);
        if (needed > available)
            return Format(_("%lld bytes of pixel data needed, only %lld in the file"),
                          static_cast<long long>(needed), static_cast<long long>(available));
    }
    return {};
}

} // namespace kvx
