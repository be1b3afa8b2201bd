// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A streaming reader of BMP files: it checks a file's structure once and then hands out its rows,
// top row first, in strips of any size from any row, without ever holding the whole file or the
// whole picture. Standard C++ only, so the command line, the window and the tests share it.
//
//   kvx::MemoryBytes bytes(fileBytes);            // or SourceFileBytes(file, 12), OpenFileBytes
//   kvx::BmpReader reader;
//   if (std::string why = reader.open(bytes); !why.empty()) { ... refuse with why ... }
//   std::vector<uint8_t> strip(reader.width() * 4 * 16);
//   for (int64_t y = 0; y < reader.height(); y += 16) {
//       const int64_t n = std::min<int64_t>(16, reader.height() - y);
//       reader.readRows(y, n, strip.data(), reader.width() * 4);   // RGBA, 8 bits a channel
//   }
//   reader.readScaled(w, h, kvx::BmpScale::Nearest, out, w * 4);  // a preview of w x h
//
// Pixels come out as R, G, B, A bytes in that order (QImage::Format_RGBA8888, PNG's order), or as
// R, G, B when asked for 3 channels. Channels narrower than 8 bits are widened by repeating their
// bits ((v << 3) | (v >> 2) for 5 bits), so a full channel is 255 and an empty one 0. A picture
// without an alpha channel comes out opaque (A = 255). Pixels that a run-length stream leaves
// unset show palette entry 0.
//
// Memory: the reader keeps the palette, a read buffer of at most 64 KiB and, for run-length
// pictures, one small entry (16 bytes) per row that the stream starts, so rows can be read in any
// order; never a whole picture. A reader and its byte source belong to one thread at a time;
// readers on different sources run in parallel freely.
//
// Errors: open() returns the reason a file is refused ("" when it is well formed). Afterwards
// row reading cannot fail on the file's structure; a failure of the byte source (a read error,
// a file that shrank) leaves the source's exception (FileError for the core's sources) to pass.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "core/BmpCheck.h"

namespace kvx {

class SourceFile;

// Where the reader's bytes come from: total size, and exactly n bytes at an offset (or throw).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    virtual void readAt(uint64_t offset, uint8_t* into, std::size_t n) = 0;
};

// Bytes already in memory (kept by reference: they must outlive the source).
class MemoryBytes final : public ByteSource {
public:
    explicit MemoryBytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    void readAt(uint64_t offset, uint8_t* into, std::size_t n) override;

private:
    std::span<const uint8_t> bytes_;
};

// A source file's bytes from offset on: a packed image's payload is SourceFileBytes(file, 12).
// Works for every source the core reads (a folder's file, a file inside a disc image).
class SourceFileBytes final : public ByteSource {
public:
    SourceFileBytes(SourceFile& file, uint64_t offset);
    uint64_t size() const override { return size_; }
    void readAt(uint64_t offset, uint8_t* into, std::size_t n) override;

private:
    SourceFile& file_;
    uint64_t offset_;
    uint64_t size_;
};

// A plain file's bytes from offset on (12 for a packed image, 0 for a BMP file). Throws
// FileError (Open) with the path and the system's reason when it cannot be opened.
std::unique_ptr<ByteSource> OpenFileBytes(const std::string& path, uint64_t offset = 0);

struct BmpColour {
    uint8_t r = 0, g = 0, b = 0, a = 255;
    bool operator==(const BmpColour&) const = default;
};

enum class BmpScale {
    Nearest, // one source pixel for each output pixel; reads only the rows it shows
    Average, // the mean of the source pixels each output pixel covers; reads every row
};

// The largest size of the picture's proportions that fits in maxWidth x maxHeight, never larger
// than the picture itself and never below 1 x 1.
struct BmpSize {
    int64_t width = 0, height = 0;
};
BmpSize FitBmpWithin(int64_t width, int64_t height, int64_t maxWidth, int64_t maxHeight);

class BmpReader {
public:
    BmpReader();
    ~BmpReader();
    BmpReader(const BmpReader&) = delete;
    BmpReader& operator=(const BmpReader&) = delete;

    // Checks the structure of the BMP file in source: the headers and palette
    // (CheckBmpStructure), and for a run-length picture the whole stream, read once, noting where
    // each row starts. Returns "" when the file is well formed, otherwise the reason in English.
    // source must outlive the reader's use of it. May be called again for another file.
    std::string open(ByteSource& source);

    const BmpLayout& layout() const { return layout_; }
    int64_t width() const { return layout_.width; }
    int64_t height() const { return layout_.rows; }
    uint16_t bitCount() const { return layout_.info.bitCount; }
    // 1, 4 and 8 bits: the pixels are palette indices (readIndices), and palette() holds the
    // colours, one for every index the bit depth can name (entries the file lacks are black).
    bool indexed() const { return layout_.info.bitCount <= 8; }
    const std::vector<BmpColour>& palette() const { return palette_; }
    // The picture has an alpha channel of its own (32-bit bit fields with an alpha mask).
    bool hasAlpha() const { return layout_.alphaMask != 0 && layout_.info.bitCount == 32; }

    // Rows [first, first + count) counted from the top, each written as width() pixels of
    // channels (4: RGBA, 3: RGB) bytes at out + i * outStride. first + count <= height().
    void readRows(int64_t first, int64_t count, uint8_t* out, std::size_t outStride,
                  int channels = 4);
    // The same rows as palette indices, one byte a pixel (indexed pictures only).
    void readIndices(int64_t first, int64_t count, uint8_t* out, std::size_t outStride);
    // The picture scaled to outWidth x outHeight (each at least 1, at most the picture's),
    // RGBA, rows at out + i * outStride.
    void readScaled(int64_t outWidth, int64_t outHeight, BmpScale mode, uint8_t* out,
                    std::size_t outStride);

private:
    struct RunStart {
        int64_t row;     // display row (top = 0) whose data starts here
        int64_t column;  // the column the first command of that row writes at
        uint64_t offset; // offset of the row's first command within the pixel data
    };
    std::string scanRuns();
    const uint8_t* window(uint64_t offset, std::size_t n, uint64_t preferredEnd);
    void readRawRows(int64_t first, int64_t count, bool asIndices, uint8_t* out,
                     std::size_t outStride, int channels);
    void decodeRunRow(int64_t row, uint8_t* indices);

    ByteSource* source_ = nullptr;
    BmpLayout layout_;
    std::vector<BmpColour> palette_;
    std::vector<RunStart> runs_;  // run-length pictures, ordered by row
    std::vector<uint8_t> buffer_; // bytes of the pixel data from windowStart_ on
    uint64_t windowStart_ = 0;
    std::vector<uint8_t> indexRow_;
    struct Channel;
    std::unique_ptr<Channel[]> channels_; // red, green, blue, alpha widening
};

// A structural check of a whole BMP file in source, run-length streams included (the check of
// the conversion). "" when it is well formed.
std::string CheckBmpFile(ByteSource& source);

} // namespace kvx
