// SPDX-License-Identifier: GPL-3.0-or-later
#include <QImage>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "core/BmpReader.h"
#include "fixtures/Bmp.h"

namespace kvx {
namespace {

// The streaming reader shows every kind of the fixtures as Qt's reader does, pixel for pixel.
// The one difference is meant: Qt widens 5- and 6-bit channels by a plain shift (a full channel
// becomes 248), the reader by repeating the bits (255), so 16-bit pixels may differ by up to 7.
TEST(BmpReaderAgainstQt, EveryKindShowsQtsPixels) {
    for (const fixtures::BmpShape& shape : fixtures::EveryKind()) {
        SCOPED_TRACE(fixtures::KindName(shape));
        const std::vector<uint8_t> bmp = fixtures::MakeBmp(shape);
        const QImage qt = QImage::fromData(bmp.data(), static_cast<int>(bmp.size()), "BMP")
                              .convertToFormat(QImage::Format_RGBA8888);
        ASSERT_FALSE(qt.isNull());
        MemoryBytes source(bmp);
        BmpReader reader;
        ASSERT_EQ(reader.open(source), "");
        ASSERT_EQ(reader.width(), qt.width());
        ASSERT_EQ(reader.height(), qt.height());
        EXPECT_EQ(
            reader.hasAlpha(),
            QImage::fromData(bmp.data(), static_cast<int>(bmp.size()), "BMP").hasAlphaChannel());
        const int tolerance = shape.bitCount == 16 ? 7 : 0;
        std::vector<uint8_t> row(static_cast<std::size_t>(reader.width()) * 4);
        int wrong = 0;
        for (int y = 0; y < qt.height(); ++y) {
            reader.readRows(y, 1, row.data(), row.size());
            const uchar* want = qt.constScanLine(y);
            for (std::size_t i = 0; i < row.size(); ++i)
                if (std::abs(int(row[i]) - int(want[i])) > tolerance ||
                    (i % 4 == 3 && row[i] != want[i]))
                    wrong += 1;
        }
        EXPECT_EQ(wrong, 0);
    }
}

} // namespace
} // namespace kvx
