// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <string_view>

namespace gui {

// A narrow host text (a file name or path as the file system gives it) as shown to people:
// decoded as UTF-8, or as CP932 (Shift-JIS) when it is not valid UTF-8, since old discs copied
// from Windows carry such names. A path is decoded one component at a time. A byte that decodes
// as neither is shown as the escape \xFF, and so is each byte of a control character (a newline
// shows as \x0A): every name shows on one line, and names with different bytes look different.
// The result holds no control character, so showing a shown text again changes nothing. The
// bytes themselves are never changed by showing them.
QString DisplayText(std::string_view bytes);

} // namespace gui
