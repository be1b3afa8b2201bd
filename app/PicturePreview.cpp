// SPDX-License-Identifier: GPL-3.0-or-later
#include "PicturePreview.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/FileError.h"

namespace app {

QImage DecodeShownPart(kvx::ByteSource& bytes, QSize area) {
    kvx::BmpReader reader;
    if (const std::string why = reader.open(bytes); !why.empty())
        throw kvx::FileError(kvx::FileError::Kind::InvalidImage, std::string(), 0, why);
    const int64_t width = std::min<int64_t>(reader.width(), std::max(area.width(), 1));
    const int64_t height = std::min<int64_t>(reader.height(), std::max(area.height(), 1));
    const int64_t rowBytes = reader.width() * 4;
    if (rowBytes > kLargestPreviewRowBytes)
        return {};
    QImage shown(int(width), int(height), QImage::Format_RGBA8888);
    if (shown.isNull())
        return {};
    if (width == reader.width()) {
        // Whole rows fit: the reader writes them in place, in strips.
        reader.readRows(0, height, shown.bits(), std::size_t(shown.bytesPerLine()));
        return shown;
    }
    // Rows wider than the page: each is decoded into one row's buffer and its start kept. The
    // rows further down are never read.
    std::vector<uint8_t> row(static_cast<std::size_t>(rowBytes));
    for (int64_t y = 0; y < height; ++y) {
        reader.readRows(y, 1, row.data(), row.size());
        std::memcpy(shown.scanLine(int(y)), row.data(), static_cast<std::size_t>(width * 4));
    }
    return shown;
}

} // namespace app
