#include "gui/Text.h"

#include <QStringDecoder>

namespace gui {

QString DisplayText(std::string_view bytes) {
    const QByteArrayView view(bytes.data(), qsizetype(bytes.size()));
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(view);
    if (!utf8.hasError())
        return text;
    QStringDecoder cp932("Shift_JIS", QStringConverter::Flag::Stateless);
    if (cp932.isValid()) {
        QString japanese = cp932.decode(view);
        if (!cp932.hasError())
            return japanese;
    }
    return text; // neither: UTF-8 with replacement characters where the bytes do not decode
}

} // namespace gui
