// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target over the picture path: any bytes as a BMP file through the structural check,
// the streaming reader (rows in strips from the bottom up, palette indices, both ways of
// scaling) and the PNG encoder (compressed in one piece, and in strips for every other input).
// A refusal must come as a reason; nothing may crash, hang or read out of bounds, and a picture
// the check lets through must read and encode whole.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "core/BmpCheck.h"
#include "core/BmpReader.h"
#include "png/PngWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    kvx::BmpInfo info;
    const std::string headReason =
        kvx::CheckBmpStructure(bytes.first(std::min(size, kvx::kBmpHeadBytes)), size, &info);
    kvx::MemoryBytes source(bytes);
    kvx::BmpReader reader;
    const std::string reason = reader.open(source);
    // The reader's check is the header check and then some: it never passes what that refuses.
    if (!headReason.empty() && reason.empty())
        std::abort();
    if (!reason.empty())
        return 0;
    // Run-length pictures may claim any size in a few bytes; the harness keeps to pictures it
    // can go through in a moment.
    const int64_t w = reader.width(), h = reader.height();
    if (w > 4096 || h > 4096 || w * h > (int64_t{1} << 20))
        return 0;
    const auto rowBytes = static_cast<std::size_t>(w) * 4;
    std::vector<uint8_t> rows(rowBytes * 3);
    for (int64_t y = h; y > 0; y -= 3) {
        const int64_t first = std::max<int64_t>(0, y - 3);
        reader.readRows(first, y - first, rows.data(), rowBytes);
    }
    if (reader.indexed()) {
        std::vector<uint8_t> indices(static_cast<std::size_t>(w));
        reader.readIndices(h - 1, 1, indices.data(), indices.size());
        for (const uint8_t index : indices)
            if (index >= reader.palette().size())
                std::abort();
    }
    const kvx::BmpSize fit = kvx::FitBmpWithin(w, h, 37, 29);
    std::vector<uint8_t> scaled(static_cast<std::size_t>(fit.width * fit.height) * 4);
    reader.readScaled(fit.width, fit.height, kvx::BmpScale::Nearest, scaled.data(),
                      static_cast<std::size_t>(fit.width) * 4);
    reader.readScaled(fit.width, fit.height, kvx::BmpScale::Average, scaled.data(),
                      static_cast<std::size_t>(fit.width) * 4);
    uint64_t written = 0;
    const kvx::PngOptions options{.level = 1, .wholeBytes = size % 2 ? 0 : kvx::kPngWholeBytes};
    const uint64_t told = kvx::WriteBmpAsPng(
        reader, [&](const uint8_t*, std::size_t n) { written += n; }, options);
    if (told != written || written < 8 + 25 + 12)
        std::abort();
    return 0;
}
