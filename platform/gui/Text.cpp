// SPDX-License-Identifier: GPL-3.0-or-later
#include "gui/Text.h"

#include <QList>
#include <QStringDecoder>

#include <algorithm>

namespace gui {

namespace {

// The characters that move the cursor or do nothing visible: C0, DEL and C1.
bool isControl(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

void appendEscape(QString& text, unsigned char byte) {
    static constexpr char digits[] = "0123456789ABCDEF";
    text += QLatin1String("\\x");
    text += QLatin1Char(digits[byte >> 4]);
    text += QLatin1Char(digits[byte & 0xF]);
}

// The length of the strict UTF-8 sequence at bytes[pos] (no overlong form, no surrogate, nothing
// above U+10FFFF) with its code point, or 0 when the bytes there are no such sequence.
std::size_t utf8Sequence(std::string_view bytes, std::size_t pos, char32_t& cp) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    const unsigned char lead = at(pos);
    std::size_t length = 1;
    char32_t min = 0;
    if (lead < 0x80) {
        cp = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, cp = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, cp = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, cp = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (pos + length > bytes.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((at(pos + i) & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (at(pos + i) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

bool isValidUtf8(std::string_view bytes) {
    char32_t cp = 0;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t length = utf8Sequence(bytes, pos, cp);
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}

// UTF-8 as it is, a control character as the escapes of its bytes, and each byte that is no part
// of a sequence as its escape.
QString decodeUtf8Escaping(std::string_view bytes) {
    QString text;
    text.reserve(qsizetype(bytes.size()));
    char32_t cp = 0;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t length = utf8Sequence(bytes, pos, cp);
        if (length == 0 || isControl(cp)) {
            for (std::size_t i = 0; i < std::max<std::size_t>(length, 1); ++i)
                appendEscape(text, static_cast<unsigned char>(bytes[pos + i]));
        } else {
            text += QString::fromUcs4(&cp, 1);
        }
        pos += std::max<std::size_t>(length, 1);
    }
    return text;
}

QString decodeName(std::string_view bytes) {
    if (isValidUtf8(bytes))
        return decodeUtf8Escaping(bytes);
    const QByteArrayView view(bytes.data(), qsizetype(bytes.size()));
    // The code page by its own name, as the shell layer asks for it: a plain "Shift_JIS"
    // decoder may read 0x5C and 0x7E as yen sign and overline.
    QStringDecoder cp932("windows-31j", QStringConverter::Flag::Stateless);
    if (cp932.isValid()) {
        const QString japanese = cp932.decode(view);
        if (!cp932.hasError()) {
            QString shown;
            shown.reserve(japanese.size());
            for (const char32_t cp : japanese.toUcs4()) {
                // A control character is one byte in this code page too: its escape names it.
                if (isControl(cp))
                    appendEscape(shown, static_cast<unsigned char>(cp));
                else
                    shown += QString::fromUcs4(&cp, 1);
            }
            return shown;
        }
    }
    return decodeUtf8Escaping(bytes); // neither
}

} // namespace

QString DisplayText(std::string_view bytes) {
    // Most names are plain printable ASCII, which reads the same in every encoding and needs no
    // escape: the scan shows every file's name, so that common case skips the decoder.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return c >= 0x20 && c <= 0x7e; }))
        return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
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
