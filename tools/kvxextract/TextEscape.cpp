// SPDX-License-Identifier: GPL-3.0-or-later
#include "kvxextract/TextEscape.h"

#include <cstdint>
#include <cstdio>
#include <vector>

namespace kvx::tool {

namespace {

// Rewrites names of arbitrary bytes for JSON, tab-separated lines and terminals, and measures or
// shortens text by the columns it takes. Apart from TsvField(), the public functions step through
// their input with Utf8Length(), where 0 means a byte that is not well-formed; they then advance
// by one byte, so their loops always end. CodePoint() decodes only sequences that check has
// accepted. Escapes are written in lower-case hexadecimal.
std::string Hex2(unsigned byte, const char* prefix) {
    char text[8];
    std::snprintf(text, sizeof text, "%s%02x", prefix, byte & 0xFF);
    return text;
}

// length must be a nonzero result of Utf8Length() for the same i, as nothing here checks bounds or
// continuation bytes. Each continuation byte adds six bits: E3 81 82 gives 0x3000 | 0x40 | 0x02,
// which is U+3042.
uint32_t CodePoint(std::string_view text, std::size_t i, std::size_t length) {
    const auto byte = [&](std::size_t k) {
        // Without the step through uint8_t, a signed char such as 0xE3 would widen to 0xFFFFFFE3.
        return static_cast<uint32_t>(static_cast<uint8_t>(text[i + k]));
    };
    switch (length) {
    case 1:
        return byte(0);
    case 2:
        return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
    case 3:
        return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
    default:
        return (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 |
               (byte(3) & 0x3F);
    }
}

// Both ends of each range are included. Whatever lies outside counts as one column, combining
// marks too; half-width katakana, from U+FF61, begin just past one range.
bool IsWide(uint32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) ||
           (c >= 0x20000 && c <= 0x3FFFD);
}

// The characters that change the direction text is shown in (the marks, embeddings, overrides and
// isolates of the bidirectional algorithm) and the two that break a line without being a control
// character: shown as they are, they let a name make a line read other than it is (a right-to-left
// override turns "PIC\u202eGNP.KVX" into what looks like a name ending in ".PNG").
bool ChangesHowALineReads(uint32_t c) {
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

} // namespace

// i must be less than text.size(), as the lead byte is read unchecked.
std::size_t Utf8Length(std::string_view text, std::size_t i) {
    const auto lead = static_cast<uint8_t>(text[i]);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    uint8_t low = 0x80, high = 0xBF; // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0; // no overlong forms
        if (lead == 0xED)
            high = 0x9F; // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        if (lead == 0xF4)
            high = 0x8F; // nothing past U+10FFFF
    } else {
        // 0x80 to 0xBF are continuation bytes, 0xC0 and 0xC1 could only begin overlong forms, and
        // 0xF5 upwards would pass U+10FFFF.
        return 0;
    }
    // Has to come before the reads below; a sequence cut off by the end of the text is not
    // well-formed.
    if (i + length > text.size())
        return 0;
    // Only the second byte's range depends on the lead: E0 80 80 fails as overlong, and ED A0 80
    // fails as the surrogate U+D800.
    const auto second = static_cast<uint8_t>(text[i + 1]);
    if (second < low || second > high)
        return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

std::string JsonString(std::string_view bytes) {
    std::string json = "\"";
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = Utf8Length(bytes, i);
        if (length == 0) {
            json += Hex2(static_cast<uint8_t>(bytes[i]), "\\udc");
            i += 1;
            continue;
        }
        if (length > 1) {
            json.append(bytes.substr(i, length));
            i += length;
            continue;
        }
        const char c = bytes[i++];
        switch (c) {
        case '"':
            json += "\\\"";
            break;
        case '\\':
            json += "\\\\";
            break;
        case '\n':
            json += "\\n";
            break;
        case '\t':
            json += "\\t";
            break;
        case '\r':
            json += "\\r";
            break;
        default:
            // DEL is escaped as well, though JSON would allow it as it is.
            if (static_cast<uint8_t>(c) < 0x20 || c == 0x7F)
                json += Hex2(static_cast<uint8_t>(c), "\\u00");
            else
                json += c;
        }
    }
    json += '"';
    return json;
}

// Works byte by byte, as the four escaped values never occur inside a multi-byte UTF-8 character.
// Doubling the backslash keeps the field reversible: a tab gives \t, while a backslash followed by
// t gives \\t.
std::string TsvField(std::string_view bytes) {
    std::string field;
    field.reserve(bytes.size());
    for (const char c : bytes) {
        switch (c) {
        case '\\':
            field += "\\\\";
            break;
        case '\t':
            field += "\\t";
            break;
        case '\n':
            field += "\\n";
            break;
        case '\r':
            field += "\\r";
            break;
        default:
            field += c;
        }
    }
    return field;
}

// For display only: a backslash is not escaped, so a name that spells out \x1b looks the same as
// one holding that control byte.
std::string TerminalText(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t length = Utf8Length(bytes, i);
        const uint32_t c = length ? CodePoint(bytes, i, length) : 0;
        // C1 controls are tested as code points, because in UTF-8 they take two bytes: C2 9B
        // becomes \xc2\x9b. The zero given to c for a malformed byte is never shown, as length ==
        // 0 already leads here.
        if (length == 0 || c < 0x20 || (c >= 0x7F && c <= 0x9F) || ChangesHowALineReads(c)) {
            const std::size_t n = length ? length : 1;
            for (std::size_t k = 0; k < n; ++k)
                text += Hex2(static_cast<uint8_t>(bytes[i + k]), "\\x");
            i += n;
            continue;
        }
        text.append(bytes.substr(i, length));
        i += length;
    }
    return text;
}

// A malformed byte counts as one column, and so does a control character, whatever the terminal
// does with it.
std::size_t DisplayWidth(std::string_view text) {
    std::size_t columns = 0;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t length = Utf8Length(text, i);
        if (length == 0) {
            columns += 1;
            i += 1;
            continue;
        }
        columns += IsWide(CodePoint(text, i, length)) ? 2 : 1;
        i += length;
    }
    return columns;
}

std::string KeepEnd(std::string_view text, std::size_t columns) {
    if (DisplayWidth(text) <= columns)
        return std::string(text);
    // There is no room for the three dots, so the result is as many dots as fit, or nothing for 0.
    if (columns < 3)
        return std::string(columns, '.');
    // The starts of the characters, to cut between two of them.
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size();) {
        starts.push_back(i);
        const std::size_t length = Utf8Length(text, i);
        i += length ? length : 1;
    }
    // The starts run from front to back, so the first tail that fits is the longest: "abcdefgh" in
    // 6 columns gives "...fgh". With wide characters the result can be a column short, as none is
    // split.
    for (const std::size_t start : starts) {
        const std::string_view rest = text.substr(start);
        if (DisplayWidth(rest) + 3 <= columns)
            return "..." + std::string(rest);
    }
    // Reached when not even the last character fits beside the dots: with 3 columns, or with 4
    // when that character is wide.
    return "...";
}

} // namespace kvx::tool
