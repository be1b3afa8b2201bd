#include "gui/Text.h"

#include <QStringDecoder>

namespace gui {

namespace {

QString decodeName(std::string_view bytes) {
    const QByteArrayView view(bytes.data(), qsizetype(bytes.size()));
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(view);
    if (!utf8.hasError())
        return text;
    // The code page by its own name, as the shell layer asks for it: a plain "Shift_JIS"
    // decoder may read 0x5C and 0x7E as yen sign and overline.
    QStringDecoder cp932("windows-31j", QStringConverter::Flag::Stateless);
    if (cp932.isValid()) {
        QString japanese = cp932.decode(view);
        if (!cp932.hasError())
            return japanese;
    }
    return text; // neither: UTF-8 with replacement characters where the bytes do not decode
}

} // namespace

QString DisplayText(std::string_view bytes) {
    // Each component of a path on its own: a disc's names in CP932 below a UTF-8 mount point.
    // No CP932 character has '/' as a byte, so splitting there never cuts one.
    QString text;
    for (;;) {
        const auto slash = bytes.find('/');
        text += decodeName(bytes.substr(0, slash));
        if (slash == std::string_view::npos)
            return text;
        text += QLatin1Char('/');
        bytes.remove_prefix(slash + 1);
    }
}

} // namespace gui
