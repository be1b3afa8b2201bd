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

} // namespace

extern "C" __attribute__((visibility("default"))) int
kvx_decode_bmp(const uint8_t* data, std::size_t size, char* reason, std::size_t reasonSize) {
    const QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, "bmp");
    lastMessage.clear();
    const QtMessageHandler previous = qInstallMessageHandler(KeepMessage);
    const QImage image = reader.read();
    qInstallMessageHandler(previous);
    if (!image.isNull())
        return 1;
    const QString why = lastMessage.isEmpty() ? reader.errorString() : lastMessage;
    if (reasonSize > 0)
        std::snprintf(reason, reasonSize, "%s", why.toUtf8().constData());
    return 0;
}
