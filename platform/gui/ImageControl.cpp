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

// The bytes a decoded picture of this size and format takes, 0 when either is unknown.
qint64 DecodedBytes(QSize size, QImage::Format format) {
    if (size.isEmpty() || format == QImage::Format_Invalid)
        return 0;
    const qint64 depth = QImage::toPixelFormat(format).bitsPerPixel();
    const qint64 bytesPerLine = (qint64{size.width()} * depth + 31) / 32 * 4;
    return bytesPerLine * size.height();
}

std::string Describe(const char* what, QSize size, qint64 bytes) {
    return QStringLiteral("%1 (%2 x %3 pixels, %4 MB)")
        .arg(QString::fromLatin1(what))
        .arg(size.width())
        .arg(size.height())
        .arg((bytes + (1 << 20) - 1) >> 20)
        .toStdString();
}

} // namespace

void ImageControl::LoadFromStream(QIODevice& stream) {
    // Qt turns away pictures that decode to more than 128 MB (a 24-bit picture of 5800 x 5800
    // already), far short of what the converter lets through. The limit is the reader's,
    // process-wide; every control sets the same.
    QImageReader::setAllocationLimit(int(LargestPictureBytes >> 20));
    QImageReader reader(&stream, "BMP");
    reader.setDecideFormatFromContent(false);
    const QSize size = reader.size();
    const QImage::Format format = reader.imageFormat();
    const qint64 bytes = DecodedBytes(size, format);
    if (bytes > LargestPictureBytes)
        throw ImageTooLarge(Describe("the picture is too large to show", size, bytes));
    QImage image = reader.read();
    if (image.isNull()) {
        // The decoder says only that it could not read the pixels when the memory for them could
        // not be had; asking for that memory tells the two apart.
        if (bytes > 0 && QImage(size, format).isNull())
            throw ImageTooLarge(Describe("not enough memory to show the picture", size, bytes));
        const QString reason = reader.errorString();
        throw InvalidImage(reason.isEmpty() ? std::string("not a bitmap") : reason.toStdString());
    }
    QPixmap pixmap = QPixmap::fromImage(image);
    if (pixmap.isNull())
        throw ImageTooLarge(Describe("not enough memory to show the picture", size, bytes));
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
