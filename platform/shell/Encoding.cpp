// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/Encoding.h"

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

#include <vector>

#include "shell/QtText.h"

namespace shell {

namespace {

// Converts names and texts between raw bytes, UTF-16 and a printable form, with the strict UTF-8
// reader DecodeOne under nearly all of it. AnsiToWide and WideToAnsi form one pair, in which
// undecodable bytes travel as lone low surrogates. DisplayFromRawName and RawNameFromDisplay meet
// in the four-character \xHH escape; the way back undoes escapes only, so text decoded from CP932
// comes back as UTF-8. No function keeps state between calls.
constexpr char32_t ReplacementChar = 0xFFFD;
constexpr char16_t EscapeBase = 0xDC00;

// Decodes one UTF-8 sequence at text[pos]; gives its length, or 0 when the bytes there are not a
// valid sequence.
std::size_t DecodeOne(std::string_view text, std::size_t pos, char32_t& cp) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        cp = lead;
        return 1;
    }
    std::size_t length;
    char32_t min;
    // C0 and C1 are left out because they could only begin overlong forms of ASCII.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        cp = lead & 0x1F;
        min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        cp = lead & 0x0F;
        min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        cp = lead & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // Checked before any continuation byte is read, so a sequence cut off by the end of the text
    // counts as invalid.
    if (pos + length > text.size())
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        const unsigned char c = byte(pos + i);
        if ((c & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // The lead byte alone does not rule these out: E0 80 80 gives 0, below the 0x800 that needs
    // three bytes; ED A0 80 gives the surrogate D800; F4 90 80 80 gives 0x110000. On failure cp
    // may hold a partial value, so callers use it only with a nonzero length.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return length;
}

// Does not check cp: a surrogate would be written as three bytes that DecodeOne refuses, so
// WideToAnsi sorts lone ones out first. U+3042 becomes E3 81 82.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// The characters that move the cursor or do nothing visible: C0, DEL and C1.
bool IsControl(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

// Both digits are written even for small values (0x0A gives \x0A), since RawNameFromDisplay takes
// exactly two.
void AppendEscape(std::string& out, unsigned char byte) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += "\\x";
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += static_cast<char16_t>(cp);
    } else {
        // U+1F600 leaves 0xF600: the top ten bits, 0x3D, give D83D and the low ten, 0x200, give
        // DE00.
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 | (cp >> 10));
        out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
    }
}

} // namespace

bool IsValidUtf8(std::string_view bytes) {
    char32_t cp;
    for (std::size_t pos = 0; pos < bytes.size();) {
        const std::size_t length = DecodeOne(bytes, pos, cp);
        // A zero length has to end the loop here, as pos would never advance.
        if (length == 0)
            return false;
        pos += length;
    }
    return true;
}

std::u16string AnsiToWide(std::string_view text) {
    std::u16string out;
    // Enough for the worst case: no UTF-8 sequence yields more UTF-16 units than it has bytes.
    out.reserve(text.size());
    char32_t cp;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t length = DecodeOne(text, pos, cp);
        if (length == 0) {
            // ASCII bytes decode by themselves, so the byte here is 0x80 or above and lands in
            // DC80..DCFF. Only one byte is consumed, so a good character right after a bad byte
            // survives: E3 41 becomes DCE3 and then 'A'.
            out += static_cast<char16_t>(EscapeBase | static_cast<unsigned char>(text[pos]));
            ++pos;
        } else {
            AppendUtf16(out, cp);
            pos += length;
        }
    }
    return out;
}

std::string WideToAnsi(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        // Pairs are tested before escapes because the low half of a real pair may itself lie in
        // DC80..DCFF. AnsiToWide emits no high surrogate without its partner, so an escaped byte
        // is not mistaken for half of a pair.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            const char32_t cp =
                0x10000 + ((char32_t(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            AppendUtf8(out, cp);
            ++i;
        } else if (unit >= 0xDC80 && unit <= 0xDCFF) {
            out += static_cast<char>(unit & 0xFF);
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            // What remains is a high surrogate without a partner or a low one outside the escape
            // range, such as DC41.
            AppendUtf8(out, ReplacementChar);
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

std::u16string WideFromTerminated(const char16_t* text) {
    return text ? std::u16string(text) : std::u16string();
}

std::string WideToAnsi(const char16_t* text) {
    return text ? WideToAnsi(std::u16string_view(text)) : std::string();
}

namespace {

// Whether the text at pos reads back as something other than a plain backslash when it follows
// one: an escape of its own ("\\", "\xHH"), or "xHH", which would make one with it.
bool ContinuesAnEscape(std::string_view text, std::size_t pos) {
    if (pos < text.size() && text[pos] == '\\')
        return true;
    return pos + 3 <= text.size() && text[pos] == 'x' && HexValue(text[pos + 1]) >= 0 &&
           HexValue(text[pos + 2]) >= 0;
}

// The shown text made from the pieces DisplayFromRawName appends, with each of the name's own
// backslashes that would read back as part of an escape written as "\\". A backslash is only
// written twice where it has to be, so that most names with one read as they are.
class ShownName {
public:
    explicit ShownName(std::size_t size) { text_.reserve(size); }

    void Text(std::string_view bytes) {
        for (std::size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] == '\\')
                backslashes_.push_back(text_.size() + i);
        text_ += bytes;
    }
    void Escape(unsigned char byte) { AppendEscape(text_, byte); }

    std::string Take() {
        if (backslashes_.empty())
            return std::move(text_);
        std::string out;
        out.reserve(text_.size() + backslashes_.size());
        std::size_t from = 0;
        for (const std::size_t at : backslashes_) {
            out.append(text_, from, at + 1 - from);
            if (ContinuesAnEscape(text_, at + 1))
                out += '\\';
            from = at + 1;
        }
        out.append(text_, from);
        return out;
    }

private:
    std::string text_;
    std::vector<std::size_t> backslashes_; // the name's own, by place in text_
};

} // namespace

bool ShowsAsItself(std::string_view raw) {
    char32_t cp;
    for (std::size_t pos = 0; pos < raw.size();) {
        const std::size_t length = DecodeOne(raw, pos, cp);
        if (length == 0 || IsControl(cp) || (cp == '\\' && ContinuesAnEscape(raw, pos + 1)))
            return false;
        pos += length;
    }
    return true;
}

std::string DisplayFromRawName(std::string_view raw) {
    ShownName out(raw.size());
    if (!IsValidUtf8(raw)) {
        const QString decoded = DecodeCp932(raw);
        if (!decoded.isNull()) {
            std::string bytes;
            for (const char32_t cp : decoded.toStdU32String()) {
                // A control character is one byte in this code page too: its escape names it.
                if (IsControl(cp)) {
                    out.Escape(static_cast<unsigned char>(cp));
                } else {
                    bytes.clear();
                    AppendUtf8(bytes, cp);
                    out.Text(bytes);
                }
            }
            return out.Take();
        }
    }
    char32_t cp;
    for (std::size_t pos = 0; pos < raw.size();) {
        const std::size_t length = DecodeOne(raw, pos, cp);
        if (length == 0) {
            out.Escape(static_cast<unsigned char>(raw[pos]));
            ++pos;
        } else {
            if (IsControl(cp))
                for (const char byte : raw.substr(pos, length))
                    out.Escape(static_cast<unsigned char>(byte));
            else
                out.Text(raw.substr(pos, length));
            pos += length;
        }
    }
    return out.Take();
}

std::string RawNameFromDisplay(std::string_view shown) {
    std::string out;
    out.reserve(shown.size());
    for (std::size_t pos = 0; pos < shown.size();) {
        if (shown[pos] == '\\' && pos + 1 < shown.size() && shown[pos + 1] == '\\') {
            out += '\\';
            pos += 2;
            continue;
        }
        const bool escape = pos + 4 <= shown.size() && shown[pos] == '\\' && shown[pos + 1] == 'x';
        const int high = escape ? HexValue(shown[pos + 2]) : -1;
        const int low = high >= 0 ? HexValue(shown[pos + 3]) : -1;
        if (low >= 0) {
            out += static_cast<char>(high << 4 | low);
            pos += 4;
        } else {
            out += shown[pos++];
        }
    }
    return out;
}

QString DecodeCp932(std::string_view raw) {
    // Qt's decoder for this code page comes from ICU; it maps 0x5C and 0x7E to ASCII, as the
    // code page itself does.
    QStringDecoder decoder("windows-31j", QStringDecoder::Flag::Stateless);
    if (!decoder.isValid())
        return {};
    QString text = decoder.decode(QByteArrayView(raw.data(), qsizetype(raw.size())));
    // Failure is the null QString, which DisplayFromRawName tells apart from decoded text.
    if (decoder.hasError())
        return {};
    return text;
}

QString DisplayQString(std::string_view raw) {
    if (IsValidUtf8(raw))
        return QString::fromUtf8(raw.data(), qsizetype(raw.size()));
    return QString::fromStdString(DisplayFromRawName(raw));
}

std::string_view TruncateUtf8(std::string_view text, std::size_t maxBytes) {
    if (text.size() <= maxBytes)
        return text;
    // text is longer than maxBytes here, so text[end] exists. For 61 E3 81 82 cut to 3, end steps
    // from 82 over 81 to E3 and leaves just 61. The result views the caller's bytes and is empty
    // if even the first character does not fit.
    std::size_t end = maxBytes;
    // Step back over continuation bytes so the cut falls before a lead byte.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace shell
