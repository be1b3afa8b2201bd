// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Qt-side text helpers of the shell layer: display names as QString, for collation and the MIME
// database.

#include <QCollatorSortKey>
#include <QString>

#include <string_view>

namespace shell {

// The raw name decoded from CP932; a null QString when the bytes are not valid CP932 or this Qt
// has no decoder for it.
QString DecodeCp932(std::string_view raw);
// The name as people read it (see DisplayFromRawName).
QString DisplayQString(std::string_view raw);

// Orders two file names as file managers do: in the user's collation, case-insensitive, digit
// runs as numbers. Names that collate equal but differ in their bytes are ordered by bytes, so
// only the same name compares 0.
int CompareFileNames(std::string_view first, std::string_view second);
// The collation key CompareFileNames orders a name by before it looks at the bytes.
QCollatorSortKey FileNameSortKey(std::string_view name);
// Orders two texts in the user's collation, case-sensitive, as lstrcmpA does.
int CompareTexts(std::string_view first, std::string_view second);

} // namespace shell
