// SPDX-License-Identifier: GPL-3.0-or-later
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/BmpCheck.h"
#include "fixtures/Bmp.h"

namespace kvx {
namespace {

using fixtures::PutLe16;
using fixtures::PutLe32;

// Tests the structural check of BMP files, whose verdict is a string: empty for a well-formed
// file, otherwise the reason for refusal. Images come from the fixture builder or are laid out by
// hand, then go through this wrapper, which passes the buffer's own length as the full file size.
// Well-formed images must also report the right header fields; damaged ones must be refused with a
// fitting reason.
std::string Check(const std::vector<uint8_t>& bmp, BmpInfo* info = nullptr) {
    return CheckBmpStructure(bmp, bmp.size(), info);
}

TEST(BmpCheck, EveryKindIsWellFormedFromItsHeadAlone) {
    for (const fixtures::BmpShape& shape : fixtures::EveryKind()) {
        SCOPED_TRACE(fixtures::KindName(shape));
        const std::vector<uint8_t> bmp = fixtures::MakeBmp(shape);
        BmpInfo info;
        EXPECT_EQ(Check(bmp, &info), "");
        EXPECT_EQ(info.width, shape.width);
        EXPECT_EQ(info.height, shape.topDown ? -shape.height : shape.height);
        EXPECT_EQ(info.bitCount, shape.bitCount);
        const uint32_t compression = shape.rle8                    ? kBmpRle8
                                     : shape.rle4                  ? kBmpRle4
                                     : shape.rgb565 || shape.alpha ? kBmpBitFields
                                                                   : kBmpRgb;
        EXPECT_EQ(info.compression, compression);
        // The command line hands over only the first bytes; the verdict must be the same.
        const std::size_t headSize = std::min(bmp.size(), kBmpHeadBytes);
        EXPECT_EQ(CheckBmpStructure(std::span(bmp.data(), headSize), bmp.size()), "");
    }
}

TEST(BmpCheck, OldCoreHeaderIsWellFormed) {
    // 2 x 2 pixels, 24 bits, 12-byte header: rows of 6 bytes padded to 8.
    std::vector<uint8_t> bmp(14 + 12 + 16, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    PutLe32(bmp, 2, static_cast<uint32_t>(bmp.size()));
    // Pixels start right after both headers: 14 + 12 = 26. The 16 bytes left are two padded rows
    // of 8.
    PutLe32(bmp, 10, 26);
    PutLe32(bmp, 14, 12);
    // This header stores width and height as 16-bit values at 18 and 20, which puts planes at 22
    // and bit depth at 24. The 40-byte header has 32-bit sizes, so the same fields sit at 26 and
    // 28 there.
    PutLe16(bmp, 18, 2);
    PutLe16(bmp, 20, 2);
    PutLe16(bmp, 22, 1);
    PutLe16(bmp, 24, 24);
    BmpInfo info;
    EXPECT_EQ(Check(bmp, &info), "");
    EXPECT_EQ(info.width, 2);
    EXPECT_EQ(info.height, 2);
}

TEST(BmpCheck, MalformedHeadersAreRefusedWithAReason) {
    using Bytes = std::vector<uint8_t>;
    const fixtures::BmpShape rgb{.width = 5, .height = 3, .bitCount = 24};
    const fixtures::BmpShape pal{.width = 9, .height = 7, .bitCount = 8};
    const fixtures::BmpShape rle{.width = 31, .height = 6, .bitCount = 8, .rle8 = true};
    const struct {
        const char* label;
        fixtures::BmpShape shape;
        std::function<void(Bytes&)> damage;
        const char* reasonHas;
    } cases[] = {
        {"no signature", rgb, [](Bytes& b) { b[1] = 'A'; }, "signature"},
        {"only a file header", rgb, [](Bytes& b) { b.resize(17); }, "too short"},
        {"unknown info size", rgb, [](Bytes& b) { PutLe32(b, 14, 41); }, "info header size"},
        {"info header cut", rgb, [](Bytes& b) { b.resize(40); }, "does not fit"},
        {"two planes", rgb, [](Bytes& b) { PutLe16(b, 26, 2); }, "planes"},
        {"seven bits", rgb, [](Bytes& b) { PutLe16(b, 28, 7); }, "bit depth"},
        {"no bits", rgb, [](Bytes& b) { PutLe16(b, 28, 0); }, "bit depth"},
        {"embedded JPEG", rgb, [](Bytes& b) { PutLe32(b, 30, 4); }, "compression"},
        {"embedded PNG", rgb, [](Bytes& b) { PutLe32(b, 30, 5); }, "compression"},
        {"RLE8 at 24 bits", rgb, [](Bytes& b) { PutLe32(b, 30, 1); }, "run-length"},
        {"bit fields at 24 bits", rgb, [](Bytes& b) { PutLe32(b, 30, 3); }, "bit-field"},
        {"top-down RLE8", rle, [](Bytes& b) { PutLe32(b, 22, static_cast<uint32_t>(-6)); },
         "top-down"},
        {"zero width", rgb, [](Bytes& b) { PutLe32(b, 18, 0); }, "empty"},
        {"negative width", rgb, [](Bytes& b) { PutLe32(b, 18, static_cast<uint32_t>(-5)); },
         "empty"},
        {"zero height", rgb, [](Bytes& b) { PutLe32(b, 22, 0); }, "empty"},
        {"most negative height", rgb, [](Bytes& b) { PutLe32(b, 22, 0x80000000u); }, "too large"},
        {"huge width", rgb, [](Bytes& b) { PutLe32(b, 18, 70000); }, "pixel data needed"},
        {"a side past 2^31 - 1 pixels' worth of rows", rgb,
         [](Bytes& b) { PutLe32(b, 18, 0x7FFFFFFF), PutLe32(b, 22, 0x7FFFFFFF); },
         "pixel data needed"},
        {"pixels cut short", rgb, [](Bytes& b) { b.pop_back(); }, "pixel data needed"},
        {"pixel offset past the end", rgb, [](Bytes& b) { PutLe32(b, 10, 5000); }, "beyond"},
        {"pixel offset inside the header", rgb, [](Bytes& b) { PutLe32(b, 10, 30); }, "overlaps"},
        {"palette overlaps the pixels", pal, [](Bytes& b) { PutLe32(b, 10, 14 + 40 + 100); },
         "overlaps"},
        {"too many palette entries", pal, [](Bytes& b) { PutLe32(b, 46, 300); }, "palette"},
        {"compressed size past the end", rle, [](Bytes& b) { PutLe32(b, 34, 100000); },
         "compressed"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Bytes bmp = fixtures::MakeBmp(c.shape);
        c.damage(bmp);
        const std::string reason = Check(bmp);
        EXPECT_NE(reason.find(c.reasonHas), std::string::npos) << "reason: \"" << reason << '"';
    }
}

} // namespace
} // namespace kvx
