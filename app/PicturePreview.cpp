// SPDX-License-Identifier: GPL-3.0-or-later
#include "PicturePreview.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "core/FileError.h"

namespace app {

namespace {

void PutLe(std::vector<std::pair<uint64_t, uint8_t>>& patches, uint64_t offset, uint64_t value,
           int bytes) {
    for (int i = 0; i < bytes; ++i)
        patches.emplace_back(offset + uint64_t(i), uint8_t(value >> (8 * i)));
}

// An uncompressed bitmap seen through a window: a BMP file of the same kind whose picture is the
// top-left width x height pixels of the original. Its headers are the original's with the sizes
// changed; each of its rows is the start of the original's row, read where that lies in the
// file. The reader then decodes what is shown and nothing else, however wide the original.
class TopLeftOf final : public kvx::ByteSource {
public:
    TopLeftOf(kvx::ByteSource& original, const kvx::BmpLayout& layout, int64_t width,
              int64_t height)
        : original_(original), layout_(layout), height_(height),
          stride_((uint64_t(width) * layout.info.bitCount + 31) / 32 * 4),
          pixels_(layout.info.pixelOffset) {
        const uint64_t dataSize = stride_ * uint64_t(height);
        PutLe(patches_, 2, pixels_ + dataSize, 4);
        if (layout.infoSize == 12) {
            PutLe(patches_, 18, uint64_t(width), 2);
            PutLe(patches_, 20, uint64_t(height), 2);
        } else {
            PutLe(patches_, 18, uint64_t(width), 4);
            PutLe(patches_, 22, uint64_t(layout.topDown ? -height : height), 4);
            PutLe(patches_, 34, dataSize, 4);
        }
    }
    uint64_t size() const override { return pixels_ + stride_ * uint64_t(height_); }
    void readAt(uint64_t offset, uint8_t* into, std::size_t n) override {
        if (offset < pixels_) {
            const std::size_t head = std::size_t(std::min<uint64_t>(n, pixels_ - offset));
            original_.readAt(offset, into, head);
            for (const auto& [at, byte] : patches_)
                if (at >= offset && at < offset + head)
                    into[at - offset] = byte;
            offset += head;
            into += head;
            n -= head;
        }
        while (n > 0) {
            const uint64_t stored = (offset - pixels_) / stride_; // row in this file's order
            const uint64_t within = (offset - pixels_) % stride_;
            const std::size_t piece = std::size_t(std::min<uint64_t>(n, stride_ - within));
            // The same display row of the original: bottom-up files keep the top rows last.
            const uint64_t originalStored =
                layout_.topDown ? stored : uint64_t(layout_.rows - height_) + stored;
            original_.readAt(pixels_ + originalStored * layout_.stride + within, into, piece);
            offset += piece;
            into += piece;
            n -= piece;
        }
    }

private:
    kvx::ByteSource& original_;
    const kvx::BmpLayout layout_;
    const int64_t height_;
    const uint64_t stride_;
    const uint64_t pixels_;
    std::vector<std::pair<uint64_t, uint8_t>> patches_;
};

} // namespace

QImage DecodeShownPart(kvx::ByteSource& bytes, QSize area) {
    kvx::BmpReader reader;
    if (const std::string why = reader.open(bytes); !why.empty())
        throw kvx::FileError(kvx::FileError::Kind::InvalidImage, std::string(), 0, why);
    const int64_t width = std::min<int64_t>(reader.width(), std::max(area.width(), 1));
    const int64_t height = std::min<int64_t>(reader.height(), std::max(area.height(), 1));
    QImage shown(int(width), int(height), QImage::Format_RGBA8888);
    if (shown.isNull())
        return {};
    if (width == reader.width()) {
        // Whole rows fit: the reader writes them in place, in strips.
        reader.readRows(0, height, shown.bits(), std::size_t(shown.bytesPerLine()));
        return shown;
    }
    const uint32_t compression = reader.layout().info.compression;
    if (compression == kvx::kBmpRgb || compression == kvx::kBmpBitFields) {
        // Rows wider than the page, stored as they are: only their starts are read and decoded.
        TopLeftOf part(bytes, reader.layout(), width, height);
        kvx::BmpReader partReader;
        if (const std::string why = partReader.open(part); !why.empty())
            throw kvx::FileError(kvx::FileError::Kind::InvalidImage, std::string(), 0, why);
        partReader.readRows(0, height, shown.bits(), std::size_t(shown.bytesPerLine()));
        return shown;
    }
    // A run-length picture wider than the page: each row the page shows is decoded into one
    // row's buffer (its stream is read anyway) and its start kept; rows further down are never
    // read.
    const int64_t rowBytes = reader.width() * 4;
    if (rowBytes > kLargestPreviewRowBytes)
        return {};
    std::vector<uint8_t> row(static_cast<std::size_t>(rowBytes));
    for (int64_t y = 0; y < height; ++y) {
        reader.readRows(y, 1, row.data(), row.size());
        std::memcpy(shown.scanLine(int(y)), row.data(), static_cast<std::size_t>(width * 4));
    }
    return shown;
}

} // namespace app
