// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// How kvxextract writes names it did not choose: file names are bytes, not necessarily UTF-8 (an
// old disc's Shift-JIS), and may hold tabs, newlines or terminal control sequences.

#include <cstddef>
#include <string>
#include <string_view>

namespace kvx::tool {

// Length of the well-formed UTF-8 sequence at text[i] (no overlong forms, no surrogates, nothing
// past U+10FFFF), or 0 when the byte there does not start one.
std::size_t Utf8Length(std::string_view text, std::size_t i);

// A JSON string literal, quotes included. Well-formed UTF-8 is kept as it is; a byte that is not
// part of well-formed UTF-8 becomes the lone surrogate \udcXX, XX being the byte (0x80 to 0xff),
// so the name's bytes can be got back exactly: any code unit from U+DC80 to U+DCFF stands for one
// byte. Control characters, '"' and '\' are escaped as JSON requires.
std::string JsonString(std::string_view bytes);

// A field of a tab-separated line: '\' becomes "\\", a tab "\t", a newline "\n", a carriage
// return "\r"; everything else is kept.
std::string TsvField(std::string_view bytes);

// Text safe to show on a terminal: control characters (C0, DEL and C1), the bidirectional
// controls (U+061C, U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), the line and paragraph
// separators (U+2028, U+2029) and bytes that are not well-formed UTF-8 become \xNN (each byte of
// the character), so a name cannot move the cursor, change colours, garble the line or make it
// read in another order.
std::string TerminalText(std::string_view bytes);

// The columns well-formed UTF-8 text takes on a terminal (East Asian wide characters take two).
std::size_t DisplayWidth(std::string_view text);

// The end of text that fits in columns, with "..." in front when something was cut.
std::string KeepEnd(std::string_view text, std::size_t columns);

} // namespace kvx::tool
