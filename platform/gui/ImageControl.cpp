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

void ImageControl::LoadFromStream(QIODevice& stream) {
    QImageReader reader(&stream, "BMP");
    reader.setDecideFormatFromContent(false);
    QImage image = reader.read();
    if (image.isNull()) {
        const QString reason = reader.errorString();
        throw InvalidImage(reason.isEmpty() ? std::string("not a bitmap") : reason.toStdString());
    }
    picture_ = std::move(image);
    setPixmap(QPixmap::fromImage(picture_));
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
