// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/BmpCheck.h"
#include "disc/Intl.h"

#include <cstdio>

namespace kvx {

namespace {

// Bounds-checked view of the header bytes. Only has() checks a range; u16, u32 and i32 index
// straight into the span, so a caller must have proved the range with has() first. Values are
// assembled byte by byte as little-endian, whatever the host's byte order or alignment.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    bool has(std::size_t offset, std::size_t size) const {
        // The first test keeps the subtraction from wrapping, and offset + size is never formed,
        // so a huge size cannot overflow its way past the check.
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
    // The stored bits are reinterpreted as two's complement: 0xFFFFFFFE reads as -2, a top-down
    // picture of two rows.
    int32_t i32(std::size_t offset) const { return static_cast<int32_t>(u32(offset)); }

private:
    std::span<const uint8_t> bytes_;
};

// Both values travel as long long, so a format, translated or not, must use %lld for them. A
// format with one conversion ignores b, and a text longer than the buffer is truncated.
std::string Format(const char* format, long long a, long long b = 0) {
    char text[320]; // a translation takes up to three bytes a character
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

} // namespace

std::string CheckBmpStructure(std::span<const uint8_t> head, uint64_t totalSize, BmpInfo* info,
                              BmpLayout* layout) {
    // Bytes beyond the stated file size must not count as header, so the range checks below see
    // the shorter of the two.
    if (head.size() > totalSize)
        head = head.first(static_cast<std::size_t>(totalSize));
    const Reader r(head);
    BmpLayout out;
    // Each return goes through here, so a caller gets whatever was parsed before the failure, with
    // defaults for the rest.
    const auto finish = [&](std::string reason) {
        if (info)
            *info = out.info;
        if (layout)
            *layout = out;
        return reason;
    };
    // 18 bytes are the 14-byte file header plus the four-byte info header size at offset 14, which
    // decides how the rest is read.
    if (!r.has(0, 18))
        return finish(Format(_("too short for the bitmap headers (%lld bytes)"),
                             static_cast<long long>(totalSize)));
    if (head[0] != 'B' || head[1] != 'M')
        return finish(_("no \"BM\" signature"));

    const uint32_t infoSize = r.u32(14);
    out.infoSize = infoSize;
    const bool core = infoSize == 12;
    if (!(core || infoSize == 40 || infoSize == 52 || infoSize == 56 || infoSize == 64 ||
          infoSize == 108 || infoSize == 124))
        return finish(Format(_("unknown info header size %lld"), infoSize));
    // Once this passes, every field inside the info header can be read without another check. The
    // largest, 14 + 124 = 138 bytes, fits in kBmpHeadBytes.
    if (!r.has(14, infoSize))
        return finish(
            Format(_("the info header of %lld bytes does not fit in the file"), infoSize));

    BmpInfo& bmp = out.info;
    uint16_t planes = 0;
    uint32_t colorsUsed = 0;
    uint32_t imageSize = 0;
    // The 12-byte header has unsigned 16-bit sides and no compression, image size or colour count.
    // Those stay zero, so such a picture is uncompressed, bottom-up and has a full palette.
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

    if (planes != 1)
        return finish(Format(_("%lld colour planes (must be 1)"), planes));
    const uint16_t bits = bmp.bitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return finish(Format(_("unsupported bit depth %lld"), bits));
    const bool rle = bmp.compression == kBmpRle8 || bmp.compression == kBmpRle4;
    switch (bmp.compression) {
    case kBmpRgb:
        break;
    case kBmpRle8:
    case kBmpRle4:
        if (bits != (bmp.compression == kBmpRle8 ? 8 : 4))
            return finish(Format(_("run-length compression %lld with %lld bits per pixel"),
                                 bmp.compression, bits));
        if (bmp.height < 0)
            return finish(_("a run-length compressed bitmap cannot be top-down"));
        break;
    case kBmpBitFields:
        if (bits != 16 && bits != 32)
            return finish(Format(_("bit-field masks with %lld bits per pixel"), bits));
        break;
    default:
        return finish(Format(_("unsupported compression %lld"), bmp.compression));
    }

    // The format's own bounds: a side is a positive 32-bit number (a top-down height is stored
    // negated, so its most negative value has no positive twin).
    if (bmp.height == INT32_MIN)
        return finish(Format(_("picture too large (%lld x %lld)"), bmp.width, bmp.height));
    out.width = bmp.width;
    // Widened before negating, so the arithmetic is done in 64 bits: a height of -2 gives rows 2
    // and topDown true.
    out.rows = bmp.height < 0 ? -int64_t{bmp.height} : int64_t{bmp.height};
    out.topDown = bmp.height < 0;
    if (out.width <= 0 || out.rows == 0)
        return finish(Format(_("empty picture (%lld x %lld)"), bmp.width, bmp.height));

    // Whatever sits between the headers and the pixels: bit-field masks after a 40-byte header,
    // then the palette.
    uint64_t headersEnd = 14 + uint64_t{infoSize};
    // The masks are at offset 54 in both cases: just after a 40-byte header, where they move
    // headersEnd from 54 to 66, or inside a longer header, which headersEnd already covers.
    if (bmp.compression == kBmpBitFields) {
        if (infoSize == 40)
            headersEnd += 12;
        if (!r.has(54, 12) || headersEnd > totalSize)
            return finish(_("the bit-field masks do not fit in the file"));
        out.redMask = r.u32(54);
        out.greenMask = r.u32(58);
        out.blueMask = r.u32(62);
        // Only the later headers carry an alpha mask.
        if (infoSize >= 56)
            out.alphaMask = r.u32(66);
        if ((out.redMask | out.greenMask | out.blueMask | out.alphaMask) == 0)
            return finish(_("bit-field masks that are all zero"));
    } else if (bits == 16) {
        out.redMask = 0x7C00;
        out.greenMask = 0x03E0;
        out.blueMask = 0x001F;
    } else if (bits == 32) {
        out.redMask = 0x00FF0000;
        out.greenMask = 0x0000FF00;
        out.blueMask = 0x000000FF;
    }
    if (bits <= 8) {
        const uint32_t maxColors = uint32_t{1} << bits;
        // A larger count would describe colours no pixel can select; the limit also keeps the
        // palette within the 2^bits entries the reader allocates.
        if (colorsUsed > maxColors)
            return finish(
                Format(_("%lld palette entries for %lld bits per pixel"), colorsUsed, bits));
        out.paletteOffset = headersEnd;
        // A count of zero means a full palette. With 8 bits and a 40-byte header that is 256
        // entries of 4 bytes from offset 54, so the pixels may start at 1078 at the earliest.
        out.paletteColours = colorsUsed == 0 ? maxColors : colorsUsed;
        out.paletteEntryBytes = core ? 3 : 4;
        headersEnd += uint64_t{out.paletteColours} * out.paletteEntryBytes;
    }
    // Only overlap is refused; a gap between the palette and the pixels is accepted.
    if (bmp.pixelOffset < headersEnd)
        return finish(
            Format(_("pixel data at offset %lld overlaps the headers and palette (%lld bytes)"),
                   bmp.pixelOffset, static_cast<long long>(headersEnd)));
    if (bmp.pixelOffset >= totalSize)
        return finish(
            Format(_("pixel data at offset %lld lies beyond the end of the file (%lld bytes)"),
                   bmp.pixelOffset, static_cast<long long>(totalSize)));

    const uint64_t available = totalSize - bmp.pixelOffset;
    // Rows are padded to whole 32-bit units: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
    // units, so 16 bytes.
    out.stride = (static_cast<uint64_t>(out.width) * bits + 31) / 32 * 4;
    if (rle) {
        if (imageSize > available)
            return finish(Format(_("%lld bytes of compressed pixel data, only %lld in the file"),
                                 imageSize, static_cast<long long>(available)));
        // An image size of zero leaves the length unstated, so the compressed data is taken to run
        // to the end of the file.
        out.dataSize = imageSize != 0 ? imageSize : available;
    } else {
        // stride * rows can pass 2^64 for a forged header; compare by division instead.
        const auto rows = static_cast<uint64_t>(out.rows);
        // Rounding down loses nothing here: with a stride of 16 and 3 rows, 47 available bytes
        // give 15 and fail, while 48 give 16 and pass. The test also proves that the product below
        // fits in 64 bits.
        if (out.stride > available / rows) {
            // The wide product serves only the message, and is capped at INT64_MAX because the
            // text prints a signed 64-bit number.
            const unsigned __int128 needed = static_cast<unsigned __int128>(out.stride) * rows;
            const long long shown = needed > INT64_MAX ? INT64_MAX : static_cast<long long>(needed);
            return finish(Format(_("%lld bytes of pixel data needed, only %lld in the file"), shown,
                                 static_cast<long long>(available)));
        }
        out.dataSize = out.stride * rows;
    }
    return finish({});
}

} // namespace kvx
