// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/ImageControl.h"

#include <QBuffer>
#include <QImageReader>
#include <QPaintEvent>
#include <QPainter>
#include <QStyle>

#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace gui {

ImageControl::ImageControl(QWidget* parent) : QLabel(parent) {
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setScaledContents(false);
}

ImageControl::~ImageControl() = default;

namespace {

// The most memory a decoded picture may take: 2^28 pixels, the most a bitmap may have for Qt's
// reader and for the converter's structural check, at 4 bytes each.
constexpr int kLargestPictureMB = 1024;

// The bytes a decoded picture of this size and format takes, 0 when either is unknown.
qint64 DecodedBytes(QSize size, QImage::Format format) {
    if (size.isEmpty() || format == QImage::Format_Invalid)
        return 0;
    const qint64 depth = QImage::toPixelFormat(format).bitsPerPixel();
    const qint64 bytesPerLine = (qint64{size.width()} * depth + 31) / 32 * 4;
    return bytesPerLine * size.height();
}

ImageTooLarge OutOfMemory(QSize size, qint64 bytes) {
    return ImageTooLarge(QStringLiteral("not enough memory to show the picture (%1 x %2 pixels, "
                                        "%3 MB)")
                             .arg(size.width())
                             .arg(size.height())
                             .arg((bytes + (1 << 20) - 1) >> 20)
                             .toStdString());
}

uint32_t Le32(const uchar* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uchar* p) {
    return uint16_t(p[0] | p[1] << 8);
}

// The common bitmaps (uncompressed, 8, 24 or 32 bits a pixel, every row there) copied row by row
// into an image of the same layout: the decoder's conversion of every pixel costs many times
// that. Anything else, and any doubt, gives a null image, and the decoder reads the bitmap. The
// header has passed the decoder's own check by then.
QImage CopyCommonBitmap(const uchar* data, qint64 size, qint64& used) {
    if (size < 54 || data[0] != 'B' || data[1] != 'M')
        return {};
    const uint32_t offset = Le32(data + 10);
    const uint32_t infoSize = Le32(data + 14);
    if (infoSize < 40 || infoSize > 124)
        return {};
    const int32_t width = int32_t(Le32(data + 18));
    const int32_t signedHeight = int32_t(Le32(data + 22));
    const uint16_t planes = Le16(data + 26);
    const uint16_t bits = Le16(data + 28);
    const uint32_t compression = Le32(data + 30);
    const uint32_t colorsUsed = Le32(data + 46);
    if (planes != 1 || compression != 0 || width <= 0 || signedHeight == 0 ||
        signedHeight == std::numeric_limits<int32_t>::min())
        return {};
    const int64_t height = signedHeight < 0 ? -int64_t(signedHeight) : signedHeight;
    QImage::Format format;
    switch (bits) {
    case 8:
        format = QImage::Format_Indexed8;
        break;
    case 24:
        format = QImage::Format_BGR888;
        break;
    case 32:
        format = QImage::Format_RGB32;
        break;
    default:
        return {};
    }
    const int64_t stride = (int64_t(width) * bits + 31) / 32 * 4;
    if (offset < 14 + infoSize || int64_t(offset) + stride * height > size)
        return {};
    const int64_t colors = bits == 8 ? (colorsUsed ? colorsUsed : 256) : 0;
    if (colors > 256 || 14 + int64_t(infoSize) + colors * 4 > int64_t(offset))
        return {};
    QImage image(width, int(height), format);
    if (image.isNull() || image.bytesPerLine() < stride)
        return {};
    const int64_t rowBytes = (int64_t(width) * bits + 7) / 8;
    for (int64_t y = 0; y < height; ++y) {
        const int64_t from = signedHeight < 0 ? y : height - 1 - y;
        std::memcpy(image.scanLine(int(y)), data + offset + from * stride, size_t(rowBytes));
    }
    if (bits == 8) {
        // Indices past the table show black, as no colour was given for them.
        QList<QRgb> table(256, qRgb(0, 0, 0));
        const uchar* entry = data + 14 + infoSize;
        for (int64_t i = 0; i < colors; ++i, entry += 4)
            table[i] = qRgb(entry[2], entry[1], entry[0]);
        image.setColorTable(table);
    }
    used = int64_t(offset) + stride * height;
    return image;
}

} // namespace

void ImageControl::LoadFromStream(QIODevice& stream) {
    // Qt turns away pictures that decode to more than 128 MB (a 24-bit picture of 5900 x 5900
    // already), far short of what the converter lets through. The limit is the reader's,
    // process-wide; every control sets the same.
    QImageReader::setAllocationLimit(kLargestPictureMB);
    const qint64 start = stream.pos();
    QImageReader reader(&stream, "BMP");
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    const QImage::Format format = reader.imageFormat();
    const qint64 bytes = DecodedBytes(size, format);
    QImage image;
    if (size.isValid() && format != QImage::Format_Invalid) {
        // Only the header has been read: the bitmap is copied from where the reader stands.
        if (auto* buffer = qobject_cast<QBuffer*>(&stream)) {
            const QByteArray& all = buffer->data();
            qint64 used = 0;
            image = CopyCommonBitmap(reinterpret_cast<const uchar*>(all.constData()) + start,
                                     all.size() - start, used);
            if (!image.isNull())
                buffer->seek(start + used); // past the pixels, as the decoder leaves it
        }
    }
    if (image.isNull())
        image = reader.read();
    if (image.isNull()) {
        // The decoder says only that it could not read the pixels when the memory for them could
        // not be had; asking for that memory tells the two apart.
        if (bytes > 0 && QImage(size, format).isNull())
            throw OutOfMemory(size, bytes);
        const QString reason = reader.errorString();
        throw InvalidImage(reason.isEmpty() ? std::string("not a bitmap") : reason.toStdString());
    }
    // The picture is painted as it is: making a pixmap of every one would cost as much as the
    // decoding, for pictures most of which are replaced before the next frame.
    picture_ = std::move(image);
    update();
}

void ImageControl::LoadFromBytes(const void* data, std::size_t size) {
    if (size > std::size_t(std::numeric_limits<qsizetype>::max()))
        throw InvalidImage("the stream is too large");
    QByteArray bytes = QByteArray::fromRawData(static_cast<const char*>(data), qsizetype(size));
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    LoadFromStream(stream);
}

void ImageControl::SetPicture(QImage picture) {
    picture_ = std::move(picture);
    update();
}

void ImageControl::Clear() {
    picture_ = QImage();
    clear();
    update();
}

void ImageControl::paintEvent(QPaintEvent* event) {
    if (picture_.isNull()) {
        QLabel::paintEvent(event);
        return;
    }
    QPainter painter(this);
    const QRect area = contentsRect();
    if (hasScaledContents()) {
        painter.drawImage(area, picture_);
        return;
    }
    const QRect placed = QStyle::alignedRect(layoutDirection(), alignment(), picture_.size(), area);
    // Only what the control shows is drawn: a large picture is mostly outside it.
    const QRect shown = placed.intersected(area).intersected(event->rect());
    painter.drawImage(shown.topLeft(), picture_, shown.translated(-placed.topLeft()));
}

void ImageControl::SetStretch(bool stretch) {
    setScaledContents(stretch);
}

void ImageControl::SetCenter(bool center) {
    setAlignment(center ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignTop));
}

} // namespace gui
