// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The preview of a picture being converted: only the part the preview page shows (the picture at
// its natural size from the top-left corner, clipped to the page) is decoded, from the file, row
// by row. A picture of any size the BMP format allows is shown in memory bounded by the page and
// one row of the picture, in time bounded by the rows shown.

#include <QImage>
#include <QSize>

#include "core/BmpReader.h"

namespace app {

// The top-left area.width() x area.height() pixels of the BMP file in bytes (fewer when the
// picture is smaller), as RGBA. Of an uncompressed picture only those pixels are read and
// decoded; a run-length one is streamed row by row down to the last row shown. Throws
// kvx::FileError (InvalidImage, empty path) with the reader's reason when the file is no
// well-formed bitmap; a null image when one decoded row of a run-length picture would take more
// memory than a preview may (a picture millions of pixels wide).
QImage DecodeShownPart(kvx::ByteSource& bytes, QSize area);

// The most memory one decoded row of the picture may take while a preview is made.
inline constexpr int64_t kLargestPreviewRowBytes = int64_t{64} << 20;

} // namespace app
