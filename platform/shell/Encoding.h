// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Narrow and wide texts of the shell layer. Narrow texts are the host's bytes (UTF-8); file names
// are kept exactly as the file system gives them, so the conversions here never lose a byte.

#include <string>
#include <string_view>

namespace shell {

// Strict UTF-8: no overlong forms, no encoded surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

// The narrow text as UTF-16. A byte that is not part of valid UTF-8 becomes the lone surrogate
// U+DC80..U+DCFF, which WideToAnsi turns back into that byte, so any byte string round-trips.
std::u16string AnsiToWide(std::string_view text);
// The inverse: UTF-16 to UTF-8, each escaped byte restored; any other lone surrogate becomes
// U+FFFD.
std::string WideToAnsi(std::u16string_view text);
// Zero-terminated forms, for the shell's LPCWSTR arguments; null gives the empty text.
std::string WideToAnsi(const char16_t* text);
std::u16string WideFromTerminated(const char16_t* text);

// A file name's bytes as people read them, in UTF-8: the bytes themselves when they are valid
// UTF-8, else decoded from CP932 (names on discs written under the Japanese code page), else
// UTF-8 with each byte that decodes as neither shown as the escape \xFF. A control character
// (a newline, say) is shown as the escape of its bytes too, so every name shows on one line and
// two names with different bytes never look the same. A backslash of the name is shown twice
// where it would otherwise read back as part of an escape (before a backslash or "xFF"), and
// once everywhere else. The result holds no control character.
std::string DisplayFromRawName(std::string_view raw);
// The inverse for what people type over a shown name: each \xHH escape becomes its byte again,
// two backslashes one, and everything else (a backslash before anything else among it) stays as
// typed. RawNameFromDisplay(DisplayFromRawName(raw)) == raw for every name whose shown form is
// not decoded from CP932.
std::string RawNameFromDisplay(std::string_view shown);
// Whether a name is shown as its own bytes: valid UTF-8 with no control character and no
// backslash that the shown form writes twice.
bool ShowsAsItself(std::string_view raw);

// Cuts UTF-8 text to at most maxBytes bytes without splitting a character.
std::string_view TruncateUtf8(std::string_view text, std::size_t maxBytes);

} // namespace shell
