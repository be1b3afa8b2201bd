#include "gui/ImageControl.h"

#include <QBuffer>
#include <QImageReader>
#include <QPixmap>

#include <limits>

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

} // namespace

void ImageControl::LoadFromStream(QIODevice& stream) {
    // Qt turns away pictures that decode to more than 128 MB (a 24-bit picture of 5900 x 5900
    // already), far short of what the converter lets through. The limit is the reader's,
    // process-wide; every control sets the same.
    QImageReader::setAllocationLimit(kLargestPictureMB);
    QImageReader reader(&stream, "BMP");
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    const QImage::Format format = reader.imageFormat();
    const qint64 bytes = DecodedBytes(size, format);
    QImage image = reader.read();
    if (image.isNull()) {
        // The decoder says only that it could not read the pixels when the memory for them could
        // not be had; asking for that memory tells the two apart.
        if (bytes > 0 && QImage(size, format).isNull())
            throw OutOfMemory(size, bytes);
        const QString reason = reader.errorString();
        throw InvalidImage(reason.isEmpty() ? std::string("not a bitmap") : reason.toStdString());
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    if (pixmap.isNull())
        throw OutOfMemory(size, bytes);
    picture_ = std::move(image);
    setPixmap(pixmap);
}

void ImageControl::LoadFromBytes(const void* data, std::size_t size) {
    if (size > std::size_t(std::numeric_limits<qsizetype>::max()))
        throw InvalidImage("the stream is too large");
    QByteArray bytes = QByteArray::fromRawData(static_cast<const char*>(data), qsizetype(size));
    QBuffer stream(&bytes);
    stream.open(QIODevice::ReadOnly);
    LoadFromStream(stream);
}

void ImageControl::Clear() {
    picture_ = QImage();
    clear();
}

void ImageControl::SetStretch(bool stretch) {
    setScaledContents(stretch);
}

void ImageControl::SetCenter(bool center) {
    setAlignment(center ? Qt::AlignCenter : (Qt::AlignLeft | Qt::AlignTop));
}

} // namespace gui
