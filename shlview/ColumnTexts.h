// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The texts of the file list's columns and the extension rule of its mask, apart from any widget:
// what a name's extension is, whether a mask lets a name through, how a size and a last change
// are written.

#include <string>
#include <vector>

#include <QLocale>
#include <QString>

#include "shell/ShellApi.h"

namespace shlview {

// The tail of a parsing name from its last dot, dot included, when that dot lies in the last
// component; empty otherwise.
std::string ExtensionOf(const std::string& parsingName);

// Whether a file of this parsing name is listed under mask: every file when the mask is empty,
// else one whose extension equals an entry, compared without regard to ASCII case (a to z only).
// A name without an extension matches no entry.
bool MaskAdmits(const std::vector<std::string>& mask, const std::string& parsingName);

// The size column: kilobytes rounded up past the byte count (0 bytes is 1KB), right-aligned in
// four places, of the whole 64-bit size the find data gives.
QString SizeColumnText(const shell::WIN32_FIND_DATA& found);

// The separators the locale's short formats put between the date's fields and the time's; "/"
// and ":" where a format has none.
QString DateSeparatorOf(const QLocale& locale);
QString TimeSeparatorOf(const QLocale& locale);

// The last-change column: "yy/mm/dd hh:nn" in local time with the given separators in place of
// "/" and ":"; "yyyy/mm/dd hh:nn" for a time that has no DOS date (before 1980 or after 2107);
// empty only when the time has no local time.
QString DateColumnText(const shell::FILETIME& lastWrite, const QString& dateSeparator,
                       const QString& timeSeparator);

} // namespace shlview
