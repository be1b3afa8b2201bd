// SPDX-License-Identifier: GPL-3.0-or-later
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/BmpReader.h"
#include "core/FileError.h"
#include "fixtures/Bmp.h"
#include "fixtures/DiscTree.h"

namespace kvx {
namespace {

using Bytes = std::vector<uint8_t>;
using fixtures::PutLe16;
using fixtures::PutLe32;

Bytes AllRows(BmpReader& reader, int channels = 4) {
    const auto w = static_cast<std::size_t>(reader.width());
    Bytes out(w * channels * static_cast<std::size_t>(reader.height()));
    reader.readRows(0, reader.height(), out.data(), w * channels, channels);
    return out;
}

// A bitmap of the given depth with bit-field masks (a 56-byte header, so an alpha mask fits) and
// one row of raw pixel values.
Bytes BitFieldRow(uint16_t bits, const std::vector<uint32_t>& masks,
                  const std::vector<uint32_t>& pixels) {
    const uint32_t width = static_cast<uint32_t>(pixels.size());
    const uint32_t stride = (width * bits + 31) / 32 * 4;
    Bytes bmp(14 + 56 + stride, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    PutLe32(bmp, 2, static_cast<uint32_t>(bmp.size()));
    PutLe32(bmp, 10, 14 + 56);
    PutLe32(bmp, 14, 56);
    PutLe32(bmp, 18, width);
    PutLe32(bmp, 22, 1);
    PutLe16(bmp, 26, 1);
    PutLe16(bmp, 28, bits);
    PutLe32(bmp, 30, 3);
    for (std::size_t i = 0; i < masks.size(); ++i)
        PutLe32(bmp, 54 + 4 * i, masks[i]);
    for (std::size_t x = 0; x < pixels.size(); ++x) {
        if (bits == 16)
            PutLe16(bmp, 70 + 2 * x, static_cast<uint16_t>(pixels[x]));
        else
            PutLe32(bmp, 70 + 4 * x, pixels[x]);
    }
    return bmp;
}

// An 8-bit run-length bitmap of width x height with a grey palette (entry i is (i, i, i)) and the
// given stream.
Bytes Rle8(int32_t width, int32_t height, const Bytes& stream) {
    Bytes bmp(14 + 40 + 1024, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    PutLe32(bmp, 10, static_cast<uint32_t>(bmp.size()));
    PutLe32(bmp, 14, 40);
    PutLe32(bmp, 18, static_cast<uint32_t>(width));
    PutLe32(bmp, 22, static_cast<uint32_t>(height));
    PutLe16(bmp, 26, 1);
    PutLe16(bmp, 28, 8);
    PutLe32(bmp, 30, 1);
    PutLe32(bmp, 34, static_cast<uint32_t>(stream.size()));
    for (int i = 0; i < 256; ++i)
        for (int k = 0; k < 3; ++k)
            bmp[54 + 4 * i + k] = static_cast<uint8_t>(i);
    bmp.insert(bmp.end(), stream.begin(), stream.end());
    PutLe32(bmp, 2, static_cast<uint32_t>(bmp.size()));
    return bmp;
}

// Every kind of the fixtures reads as the colours it promises, exactly (16-bit channels widened
// by repeating their bits), through memory and through a packed file's payload alike; the
// palette indices name the same colours.
TEST(BmpReader, EveryKindReadsAsTheExpectedPixels) {
    fixtures::DiscTree disc;
    for (const fixtures::BmpShape& shape : fixtures::EveryKind()) {
        SCOPED_TRACE(fixtures::KindName(shape));
        const Bytes bmp = fixtures::MakeBmp(shape);
        const std::string packed = disc.file("P.KVX", fixtures::PackKvx(bmp));
        MemoryBytes memory(bmp);
        const std::unique_ptr<ByteSource> file = OpenFileBytes(packed, 12);
        for (ByteSource* source : {static_cast<ByteSource*>(&memory), file.get()}) {
            BmpReader reader;
            ASSERT_EQ(reader.open(*source), "");
            ASSERT_EQ(reader.width(), shape.width);
            ASSERT_EQ(reader.height(), shape.height);
            EXPECT_EQ(reader.hasAlpha(), shape.alpha);
            EXPECT_EQ(reader.indexed(), shape.bitCount <= 8);
            const Bytes rgba = AllRows(reader);
            const Bytes rgb = AllRows(reader, 3);
            int wrong = 0;
            for (int32_t y = 0; y < shape.height; ++y) {
                for (int32_t x = 0; x < shape.width; ++x) {
                    const std::size_t at = static_cast<std::size_t>(y * shape.width + x);
                    const fixtures::Rgb want = fixtures::ExpectedPixel(shape, x, y);
                    const uint8_t* got = &rgba[4 * at];
                    if (got[0] != want.r || got[1] != want.g || got[2] != want.b ||
                        got[3] != fixtures::ExpectedAlpha(shape, x, y) ||
                        !std::equal(got, got + 3, &rgb[3 * at]))
                        wrong += 1;
                }
            }
            EXPECT_EQ(wrong, 0);
            if (reader.indexed()) {
                Bytes indices(rgba.size() / 4);
                reader.readIndices(0, reader.height(), indices.data(),
                                   static_cast<std::size_t>(reader.width()));
                for (std::size_t i = 0; i < indices.size(); ++i) {
                    const BmpColour c = reader.palette().at(indices[i]);
                    ASSERT_EQ(c, (BmpColour{rgba[4 * i], rgba[4 * i + 1], rgba[4 * i + 2], 255}));
                }
            }
        }
    }
}

// Strips of any size from any row, in any order, give the rows of one whole read: the row table
// of a run-length picture and the read window of a bottom-up one lead nowhere else.
TEST(BmpReader, StripsInAnyOrderGiveTheSameRows) {
    std::mt19937 random(23);
    for (const fixtures::BmpShape& kind : fixtures::EveryKind()) {
        fixtures::BmpShape shape = kind;
        shape.height = 40; // more rows than one strip
        SCOPED_TRACE(fixtures::KindName(shape));
        const Bytes bmp = fixtures::MakeBmp(shape);
        MemoryBytes source(bmp);
        BmpReader reader;
        ASSERT_EQ(reader.open(source), "");
        const Bytes whole = AllRows(reader);
        const std::size_t rowBytes = static_cast<std::size_t>(shape.width) * 4;
        // Strips of 1 to 7 rows covering the picture, read in shuffled order.
        std::vector<std::pair<int, int>> strips;
        for (int y = 0; y < shape.height;) {
            const int n = std::min<int>(1 + static_cast<int>(random() % 7), shape.height - y);
            strips.emplace_back(y, n);
            y += n;
        }
        std::shuffle(strips.begin(), strips.end(), random);
        Bytes pieced(whole.size());
        for (const auto& [first, count] : strips)
            reader.readRows(first, count, pieced.data() + rowBytes * first, rowBytes);
        EXPECT_EQ(pieced, whole);
    }
}

// A channel of any width widens to 8 bits so that full is 255 and empty 0, each value by
// repeating its bits: the plain shift darkened white 16-bit pixels to 248.
TEST(BmpReader, ChannelsOfAnyWidthWidenByRepeatingTheirBits) {
    const auto widen = [](uint32_t v, int n) {
        uint32_t wide = 0;
        for (int at = 8 - n; at > -n; at -= n)
            wide |= at >= 0 ? v << at : v >> -at;
        return static_cast<uint8_t>(wide);
    };
    const struct {
        const char* label;
        uint16_t bits;
        std::vector<uint32_t> masks; // red, green, blue, alpha
        std::vector<int> widths;
    } cases[] = {
        {"5-5-5", 16, {0x7C00, 0x03E0, 0x001F, 0}, {5, 5, 5}},
        {"5-6-5", 16, {0xF800, 0x07E0, 0x001F, 0}, {5, 6, 5}},
        {"4-4-4-4", 16, {0x0F00, 0x00F0, 0x000F, 0xF000}, {4, 4, 4, 4}},
        {"10-10-10-2", 32, {0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000}, {10, 10, 10, 2}},
        {"1-3-7 and 1", 32, {0x00000800, 0x00000700, 0x0000007F, 0x80000000}, {1, 3, 7, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // White, black, then a ramp: pixel i holds value i in every channel (wrapping).
        std::vector<uint32_t> pixels{c.masks[0] | c.masks[1] | c.masks[2] | c.masks[3], 0};
        for (uint32_t i = 0; i < 64; ++i) {
            uint32_t p = 0;
            for (std::size_t k = 0; k < c.widths.size(); ++k) {
                const uint32_t shift = static_cast<uint32_t>(__builtin_ctz(c.masks[k]));
                p |= (i % (1u << c.widths[k])) << shift & c.masks[k];
            }
            pixels.push_back(p);
        }
        const Bytes bmp = BitFieldRow(c.bits, c.masks, pixels);
        MemoryBytes source(bmp);
        BmpReader reader;
        ASSERT_EQ(reader.open(source), "");
        const Bytes rgba = AllRows(reader);
        const bool alpha = c.widths.size() == 4 && c.bits == 32;
        EXPECT_EQ(reader.hasAlpha(), alpha);
        EXPECT_EQ(Bytes(rgba.begin(), rgba.begin() + 4), (Bytes{255, 255, 255, 255}));
        EXPECT_EQ(Bytes(rgba.begin() + 4, rgba.begin() + 8),
                  (Bytes{0, 0, 0, static_cast<uint8_t>(alpha ? 0 : 255)}));
        for (uint32_t i = 0; i < 64; ++i) {
            for (std::size_t k = 0; k < 3; ++k) {
                const uint32_t v = i % (1u << c.widths[k]);
                const uint8_t want = c.widths[k] >= 8 ? static_cast<uint8_t>(v >> (c.widths[k] - 8))
                                                      : widen(v, c.widths[k]);
                ASSERT_EQ(rgba[4 * (2 + i) + k], want) << "value " << v << ", channel " << k;
            }
        }
    }
    // The ramps of the two common 16-bit layouts, spelt out.
    EXPECT_EQ(widen(31, 5), 255);
    EXPECT_EQ(widen(16, 5), 132);
    EXPECT_EQ(widen(1, 5), 8);
    EXPECT_EQ(widen(63, 6), 255);
    EXPECT_EQ(widen(32, 6), 130);
}

// A run-length stream that moves over pixels, ends rows early or ends before the top leaves
// those pixels at palette entry 0; runs past the row's end are cut there.
TEST(BmpReader, RunLengthMovesAndEarlyEndsLeaveEntryZero) {
    // 4 x 4, bottom row first: two pixels, a move of 1 right and 1 up, one pixel, the end of
    // the row; a move of 3 right, one pixel, the end of the row; a run of 9 spilling over the top
    // row's end, the end of the picture.
    const Bytes stream{2, 5, 0, 2, 1, 1, 1, 6, 0, 0, 0, 2, 3, 0, 1, 9, 0, 0, 9, 3, 0, 1};
    const struct {
        Bytes bmp;
        Bytes shown; // top row first
    } cases[] = {
        {Rle8(4, 4, stream), {3, 3, 3, 3, 0, 0, 0, 9, 0, 0, 0, 6, 5, 5, 0, 0}},
        {Rle8(2, 3, {2, 1, 0, 1}), {0, 0, 0, 0, 1, 1}}, // ends after the bottom row
    };
    for (const auto& c : cases) {
        MemoryBytes source(c.bmp);
        BmpReader reader;
        ASSERT_EQ(reader.open(source), "");
        const auto w = static_cast<std::size_t>(reader.width());
        Bytes indices(c.shown.size());
        // Bottom row first, one by one, then all at once: the same.
        for (int64_t y = reader.height() - 1; y >= 0; --y)
            reader.readIndices(y, 1, indices.data() + w * static_cast<std::size_t>(y), w);
        EXPECT_EQ(indices, c.shown);
        Bytes once(c.shown.size());
        reader.readIndices(0, reader.height(), once.data(), w);
        EXPECT_EQ(once, c.shown);
        // A whole row of RGBA pixels (the first's red is its grey).
        Bytes grey(w * 4);
        reader.readRows(0, 1, grey.data(), w * 4);
        EXPECT_EQ(grey[0], c.shown[0]);
    }
}

TEST(BmpReader, MalformedFilesAreRefusedWithAReason) {
    const struct {
        const char* label;
        Bytes bmp;
        const char* reasonHas;
    } cases[] = {
        {"an empty file", {}, "too short"},
        {"literal cut by the end", Rle8(4, 2, {0, 4, 1, 2}), "cut short"},
        {"move cut by the end", Rle8(4, 2, {2, 1, 0, 2, 1}), "cut short"},
        {"no signature",
         [] {
             Bytes b = fixtures::MakeBmp({});
             b[0] = 'X';
             return b;
         }(),
         "signature"},
        {"rows cut short",
         [] {
             Bytes b = fixtures::MakeBmp({});
             b.resize(b.size() - 3);
             return b;
         }(),
         "pixel data needed"},
        {"palette past the pixels",
         [] {
             Bytes b = fixtures::MakeBmp({.bitCount = 4});
             PutLe32(b, 10, 14 + 40 + 8);
             return b;
         }(),
         "overlaps"},
        {"all-zero masks", BitFieldRow(16, {0, 0, 0, 0}, {1, 2}), "all zero"},
        {"masks past the end",
         [] {
             Bytes b = fixtures::MakeBmp({.width = 1, .height = 1, .bitCount = 16});
             PutLe32(b, 30, 3);
             b.resize(14 + 40 + 4);
             PutLe32(b, 10, 14 + 40);
             return b;
         }(),
         "masks"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        MemoryBytes source(c.bmp);
        BmpReader reader;
        const std::string reason = reader.open(source);
        EXPECT_NE(reason.find(c.reasonHas), std::string::npos) << "reason: \"" << reason << '"';
        EXPECT_EQ(CheckBmpFile(source), reason);
    }
    // A run-length stream may end exactly at the end of its data without the end mark.
    const Bytes open = Rle8(2, 2, {2, 4});
    MemoryBytes source(open);
    EXPECT_EQ(CheckBmpFile(source), "");
}

// Pictures of any size the format allows are read: a 1 x 100000 strip, and a 30000 x 30000
// picture in a sparse file of 2.7 GB, of which only the rows asked for are read.
TEST(BmpReader, PicturesOfAnySizeAreRead) {
    fixtures::DiscTree disc;
    {
        const Bytes strip = fixtures::MakeBmp({.width = 1, .height = 100000, .bitCount = 24});
        MemoryBytes source(strip);
        BmpReader reader;
        ASSERT_EQ(reader.open(source), "");
        uint8_t last[4];
        reader.readRows(99999, 1, last, 4);
        const fixtures::Rgb want =
            fixtures::ExpectedPixel({.width = 1, .height = 100000, .bitCount = 24}, 0, 99999);
        EXPECT_EQ(last[0], want.r);
        EXPECT_EQ(last[2], want.b);
    }
    // The headers of a 30000 x 30000 24-bit picture whose pixels are all black (zero blocks).
    const fixtures::BmpShape tiny{.width = 1, .height = 1, .bitCount = 24};
    Bytes head = fixtures::MakeBmp(tiny);
    head.resize(54);
    const uint64_t size = 54 + uint64_t{90000} * 30000;
    PutLe32(head, 2, 0); // too large for the field; readers go by the file's size
    PutLe32(head, 18, 30000);
    PutLe32(head, 22, 30000);
    PutLe32(head, 34, 0);
    // The top row holds one white pixel at its right end.
    const std::string path = disc.file("HUGE.BMP", head);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(size)), 0);
    FILE* f = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    std::fseek(f, static_cast<long>(size - 3), SEEK_SET);
    std::fputc(255, f);
    std::fputc(255, f);
    std::fputc(255, f);
    std::fclose(f);

    const std::unique_ptr<ByteSource> source = OpenFileBytes(path);
    BmpReader reader;
    ASSERT_EQ(reader.open(*source), "");
    EXPECT_EQ(reader.width(), 30000);
    EXPECT_EQ(reader.height(), 30000);
    Bytes row(30000 * 4);
    reader.readRows(0, 1, row.data(), row.size());
    EXPECT_EQ(Bytes(row.end() - 8, row.end()), (Bytes{0, 0, 0, 255, 255, 255, 255, 255}));
    const BmpSize fit = FitBmpWithin(30000, 30000, 385, 309);
    EXPECT_EQ(fit.width, 309);
    EXPECT_EQ(fit.height, 309);
    Bytes preview(309 * 309 * 4);
    reader.readScaled(309, 309, BmpScale::Nearest, preview.data(), 309 * 4);
    EXPECT_EQ(preview[0], 0);
    EXPECT_EQ(preview[3], 255);
}

// A preview: nearest sampling takes the pixel at the centre of each output pixel's area, the
// average the mean of the area, for every kind.
TEST(BmpReader, ScaledPicturesSampleOrAverageTheirAreas) {
    for (const fixtures::BmpShape& kind : fixtures::EveryKind()) {
        fixtures::BmpShape shape = kind;
        shape.width = 37;
        shape.height = 23;
        SCOPED_TRACE(fixtures::KindName(shape));
        const Bytes bmp = fixtures::MakeBmp(shape);
        MemoryBytes source(bmp);
        BmpReader reader;
        ASSERT_EQ(reader.open(source), "");
        const Bytes whole = AllRows(reader);
        const auto at = [&](int64_t x, int64_t y, int k) {
            return whole[static_cast<std::size_t>(4 * (y * 37 + x) + k)];
        };
        const int ow = 10, oh = 7;
        Bytes nearest(ow * oh * 4), mean(ow * oh * 4);
        reader.readScaled(ow, oh, BmpScale::Nearest, nearest.data(), ow * 4);
        reader.readScaled(ow, oh, BmpScale::Average, mean.data(), ow * 4);
        for (int y = 0; y < oh; ++y) {
            for (int x = 0; x < ow; ++x) {
                const int64_t x0 = x * 37 / ow, x1 = (x + 1) * 37 / ow;
                const int64_t y0 = y * 23 / oh, y1 = (y + 1) * 23 / oh;
                for (int k = 0; k < 4; ++k) {
                    ASSERT_EQ(nearest[4 * (y * ow + x) + k],
                              at((2 * x + 1) * 37 / (2 * ow), (2 * y + 1) * 23 / (2 * oh), k));
                    int64_t sum = 0;
                    for (int64_t sy = y0; sy < y1; ++sy)
                        for (int64_t sx = x0; sx < x1; ++sx)
                            sum += at(sx, sy, k);
                    const int64_t n = (x1 - x0) * (y1 - y0);
                    ASSERT_EQ(mean[4 * (y * ow + x) + k], (sum + n / 2) / n);
                }
            }
        }
    }
    EXPECT_EQ(FitBmpWithin(100, 50, 385, 309).width, 100); // never enlarged
    EXPECT_EQ(FitBmpWithin(1000, 10, 385, 309).height, 4);
    EXPECT_EQ(FitBmpWithin(1, 100000, 385, 309).width, 1);
}

// A failure of the byte source passes through the reader as the source's own error.
TEST(BmpReader, AFileThatShrinksAfterTheCheckFailsAsARead) {
    fixtures::DiscTree disc;
    const std::string path = disc.file("A.BMP", fixtures::MakeBmp({.width = 50, .height = 50}));
    const std::unique_ptr<ByteSource> source = OpenFileBytes(path);
    BmpReader reader;
    ASSERT_EQ(reader.open(*source), "");
    ASSERT_EQ(::truncate(path.c_str(), 100), 0);
    Bytes rows(50 * 4 * 50);
    try {
        reader.readRows(0, 50, rows.data(), 200);
        FAIL() << "read a file that had shrunk";
    } catch (const FileError& error) {
        EXPECT_EQ(error.kind(), FileError::Kind::Read);
        EXPECT_EQ(error.path(), path);
    }
    EXPECT_THROW(OpenFileBytes(disc.path("MISSING.BMP")), FileError);
}

} // namespace
} // namespace kvx
