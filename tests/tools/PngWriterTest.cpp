// SPDX-License-Identifier: GPL-3.0-or-later
#include <QImage>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/BmpReader.h"
#include "core/FileError.h"
#include "fixtures/Bmp.h"
#include "png/PngWriter.h"

namespace kvx {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Encode(BmpReader& reader, const PngOptions& options = {}) {
    Bytes png;
    WriteBmpAsPng(
        reader, [&](const uint8_t* p, std::size_t n) { png.insert(png.end(), p, p + n); }, options);
    return png;
}

// The PNG decoded by Qt holds the reader's pixels exactly, whether compressed in one piece or
// streamed in strips, and takes the layout that fits: a palette for indexed pictures and for
// direct-colour ones of few colours, RGBA where there is alpha, RGB otherwise.
TEST(PngWriter, ThePngHoldsTheReadersPixelsInEitherWayOfCompressing) {
    using fixtures::BmpShape;
    using fixtures::Pattern;
    std::vector<BmpShape> shapes = fixtures::EveryKind();
    shapes.push_back({.width = 190, .height = 70, .bitCount = 24, .pattern = Pattern::Plasma});
    // Two colours in a 24-bit picture: a palette of one bit.
    shapes.push_back({.width = 1, .height = 1, .bitCount = 24});
    shapes.push_back({.width = 64, .height = 64, .bitCount = 32, .alpha = true, .infoSize = 124});
    // A smooth picture of many colours, which shrinks enough to be compressed again harder.
    shapes.push_back({.width = 600, .height = 400, .bitCount = 24, .pattern = Pattern::Gradient});
    for (const BmpShape& shape : shapes) {
        SCOPED_TRACE(fixtures::KindName(shape));
        const Bytes bmp = fixtures::MakeBmp(shape);
        MemoryBytes source(bmp);
        BmpReader reader;
        ASSERT_EQ(reader.open(source), "");
        const auto w = static_cast<std::size_t>(reader.width());
        Bytes rgba(w * 4 * static_cast<std::size_t>(reader.height()));
        reader.readRows(0, reader.height(), rgba.data(), w * 4);
        const Bytes whole = Encode(reader);
        const Bytes streamed = Encode(reader, {.level = 6, .wholeBytes = 0});
        for (const Bytes* png : {&whole, &streamed}) {
            const QImage image = QImage::fromData(png->data(), static_cast<int>(png->size()), "PNG")
                                     .convertToFormat(QImage::Format_RGBA8888);
            ASSERT_FALSE(image.isNull());
            ASSERT_EQ(image.width(), reader.width());
            ASSERT_EQ(image.height(), reader.height());
            for (int y = 0; y < image.height(); ++y)
                ASSERT_EQ(0, std::memcmp(image.constScanLine(y), rgba.data() + w * 4 * y, w * 4))
                    << "row " << y;
        }
        // IHDR's colour type: the 26th byte.
        const uint8_t colourType = whole.at(25);
        if (shape.bitCount <= 8) {
            EXPECT_EQ(colourType, 3); // a palette
        } else if (shape.width * shape.height > 256) {
            EXPECT_EQ(colourType, shape.alpha ? 6 : 2);
        } // a few pixels of one picture: a palette, with tRNS for their alpha
    }
}

// A sink that fails abandons the picture with its own error.
TEST(PngWriter, ASinkThatFailsAbandonsThePicture) {
    const Bytes bmp = fixtures::MakeBmp(
        {.width = 50, .height = 40, .bitCount = 24, .pattern = fixtures::Pattern::Plasma});
    MemoryBytes source(bmp);
    BmpReader reader;
    ASSERT_EQ(reader.open(source), "");
    int calls = 0;
    EXPECT_THROW(WriteBmpAsPng(reader,
                               [&](const uint8_t*, std::size_t) {
                                   if (++calls == 1)
                                       throw std::runtime_error("disk full");
                               }),
                 std::runtime_error);
    // A refused bitmap says why, as the conversion reports it.
    Bytes bad = bmp;
    bad[0] = 'X';
    MemoryBytes badSource(bad);
    try {
        EncodeBmpAsPng(badSource, [](const uint8_t*, std::size_t) {});
        FAIL() << "encoded a file that is no bitmap";
    } catch (const FileError& error) {
        EXPECT_EQ(error.kind(), FileError::Kind::InvalidImage);
        EXPECT_NE(error.reason().find("signature"), std::string::npos) << error.reason();
    }
}

} // namespace
} // namespace kvx
