// SPDX-License-Identifier: GPL-3.0-or-later
#include "kvxextract/BmpDecoder.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QString>

#include <cstdio>

namespace {

// Qt reports some refusals (a picture over its allocation limit) only as a warning; keep the
// last one as the reason instead of letting it reach the terminal.
QString lastMessage;

void KeepMessage(QtMsgType, const QMessageLogContext&, const QString& message) {
    lastMessage = message;
}

void PutReason(const QString& why, char* reason, std::size_t reasonSize) {
    if (reasonSize > 0)
        std::snprintf(reason, reasonSize, "%s", why.toUtf8().constData());
}

// Decodes a BMP file with the window's reader. Qt refuses pictures over 128 MB of pixels by
// default; the structural check sets no such limit, and whatever it lets through the plain run
// writes, so the reader's limit is lifted.
QImage DecodeBmp(const uint8_t* data, std::size_t size, char* reason, std::size_t reasonSize) {
    QImageReader::setAllocationLimit(0);
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, "bmp");
    lastMessage.clear();
    const QtMessageHandler previous = qInstallMessageHandler(KeepMessage);
    const QImage image = reader.read();
    qInstallMessageHandler(previous);
    if (image.isNull())
        PutReason(lastMessage.isEmpty() ? reader.errorString() : lastMessage, reason, reasonSize);
    return image;
}

} // namespace

extern "C" __attribute__((visibility("default"))) int
kvx_decode_bmp(const uint8_t* data, std::size_t size, char* reason, std::size_t reasonSize) {
    return DecodeBmp(data, size, reason, reasonSize).isNull() ? 0 : 1;
}
