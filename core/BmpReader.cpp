// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/BmpReader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <stdexcept>

#include "core/FileError.h"
#include "core/SourceRead.h"
#include "core/SourceTree.h"
#include "core/UniqueFd.h"
#include "disc/Intl.h"

namespace kvx {

namespace {

// The most the reader buffers of a file at once (more only when a single row is longer).
constexpr std::size_t kWindowBytes = 64 * 1024;

// A byte source over an open descriptor it owns. Its offset 0 is byte offset_ of the file, so a
// bitmap embedded in a larger file reads as if it stood alone. The size is the one measured at
// opening.
class FdBytes final : public ByteSource {
public:
    FdBytes(UniqueFd fd, uint64_t offset, uint64_t size, std::string path)
        : fd_(std::move(fd)), offset_(offset), size_(size), path_(std::move(path)) {}
    uint64_t size() const override { return size_; }
    void readAt(uint64_t offset, uint8_t* into, std::size_t n) override {
        // Tested in two steps so that offset + n cannot wrap around and look small.
        if (offset > size_ || n > size_ - offset)
            throw FileError(FileError::Kind::Read, path_, 0, _("read past the end of the file"));
        ReadRange(fd_.get(), into, n, offset_ + offset, path_);
    }

private:
    UniqueFd fd_;
    uint64_t offset_;
    uint64_t size_;
    std::string path_;
};

uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
uint32_t Le32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

} // namespace

void MemoryBytes::readAt(uint64_t offset, uint8_t* into, std::size_t n) {
    if (offset > bytes_.size() || n > bytes_.size() - offset)
        throw FileError(FileError::Kind::Read, "", 0, _("read past the end of the file"));
    if (n > 0) // an empty span may have no address at all
        std::memcpy(into, bytes_.data() + offset, n);
}

// An offset at or past the end of the file gives an empty source instead of a size that wraps to a
// huge number.
SourceFileBytes::SourceFileBytes(SourceFile& file, uint64_t offset)
    : file_(file), offset_(offset), size_(file.size() > offset ? file.size() - offset : 0) {}

void SourceFileBytes::readAt(uint64_t offset, uint8_t* into, std::size_t n) {
    file_.readAt(offset_ + offset, into, n);
}

std::unique_ptr<ByteSource> OpenFileBytes(const std::string& path, uint64_t offset) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st;
    if (!fd || ::fstat(fd.get(), &st) != 0) {
        // errno is saved at once, before building the exception can call anything that changes it.
        const int error = errno;
        throw FileError(FileError::Kind::Open, path, error, std::strerror(error));
    }
    // A directory can be opened for reading too, and st_size is a dependable byte count only for a
    // regular file, so everything else is refused here.
    if (!S_ISREG(st.st_mode))
        throw FileError(FileError::Kind::Open, path, 0, _("not a regular file"));
    const auto fileSize = static_cast<uint64_t>(st.st_size);
    const uint64_t size = fileSize > offset ? fileSize - offset : 0;
    return std::make_unique<FdBytes>(std::move(fd), offset, size, path);
}

BmpSize FitBmpWithin(int64_t width, int64_t height, int64_t maxWidth, int64_t maxHeight) {
    // Sides below 1 are raised to 1, which keeps the divisions below from dividing by zero.
    width = std::max<int64_t>(width, 1);
    height = std::max<int64_t>(height, 1);
    maxWidth = std::max<int64_t>(maxWidth, 1);
    maxHeight = std::max<int64_t>(maxHeight, 1);
    // A picture that already fits keeps its size; this function never enlarges.
    if (width <= maxWidth && height <= maxHeight)
        return {width, height};
    // Scale by the tighter side; the other rounds to nearest. Products stay within 2^62.
    if (width * maxHeight >= height * maxWidth) {
        // 4000 x 3000 within 800 x 800: the width is tighter, and (3000 * 800 + 2000) / 4000 gives
        // 600, so 800 x 600. The clamp keeps a very flat picture one row high when the division
        // yields 0.
        const int64_t h = (height * maxWidth + width / 2) / width;
        return {maxWidth, std::clamp<int64_t>(h, 1, maxHeight)};
    }
    // The mirror case, with the height as the tighter side: 1000 x 3000 within 800 x 600 becomes
    // 200 x 600.
    const int64_t w = (width * maxHeight + height / 2) / height;
    return {std::clamp<int64_t>(w, 1, maxWidth), maxHeight};
}

// One channel of a 16- or 32-bit pixel: where its bits are and how they widen to 8.
struct BmpReader::Channel {
    uint32_t mask = 0;
    int shift = 0;
    int bits = 0;
    // Returned for every pixel when the mask is zero. open() passes 0 for the colours and 255 for
    // alpha, so a picture without alpha comes out opaque.
    uint8_t whenAbsent = 0;
    uint8_t table[256] = {};

    // Derives shift and width from the mask: 0x7C00 gives shift 10 and 5 bits. The width spans the
    // lowest to the highest set bit, so it also counts gaps in a mask. Channels of up to 8 bits
    // get a lookup table, built once here instead of widening each pixel.
    void set(uint32_t m, uint8_t absent) {
        mask = m;
        whenAbsent = absent;
        shift = m == 0 ? 0 : std::countr_zero(m);
        bits = m == 0 ? 0 : std::bit_width(m >> shift);
        if (bits > 0 && bits <= 8) {
            // Repeat the value's bits from the top down: a full channel is 255, an empty one 0.
            for (uint32_t v = 0; v < (1u << bits); ++v) {
                uint32_t wide = 0;
                // For the 5-bit value 21 the first pass adds 21 << 3 = 168 and the second, at -2,
                // adds 21 >> 2 = 5, giving 173. The value 31 gives 248 + 7 = 255.
                for (int at = 8 - bits;; at -= bits) {
                    wide |= at >= 0 ? v << at : v >> -at;
                    if (at <= 0)
                        break;
                }
                table[v] = static_cast<uint8_t>(wide);
            }
        }
    }
    uint8_t operator()(uint32_t pixel) const {
        if (bits == 0)
            return whenAbsent;
        const uint32_t v = (pixel & mask) >> shift;
        // A channel wider than 8 bits keeps its top 8: the 10-bit value 1023 becomes 1023 >> 2 =
        // 255.
        return bits <= 8 ? table[v] : static_cast<uint8_t>(v >> (bits - 8));
    }
};

// The four channels are red, green, blue and alpha, in that order. Constructor and destructor are
// defined here because the array needs the complete Channel type to be created and destroyed.
BmpReader::BmpReader() : channels_(std::make_unique<Channel[]>(4)) {}
BmpReader::~BmpReader() = default;

// Keeps a pointer to the source for all later reads, so the source must outlive its use by this
// reader. layout_ is emptied first and filled only after the headers pass, so a failed open leaves
// a picture of zero rows, and asking it for a row throws.
std::string BmpReader::open(ByteSource& source) {
    source_ = &source;
    layout_ = {};
    palette_.clear();
    runs_.clear();
    const uint64_t total = source.size();
    std::vector<uint8_t> head(static_cast<std::size_t>(std::min<uint64_t>(total, kBmpHeadBytes)));
    source.readAt(0, head.data(), head.size());
    BmpLayout layout;
    if (std::string why = CheckBmpStructure(head, total, nullptr, &layout); !why.empty())
        return why;

    if (layout.info.bitCount <= 8) {
        const std::size_t colours = std::size_t{1} << layout.info.bitCount;
        // The table always has 2^bits entries, opaque black where the file stores none. With 10
        // stored colours at 8 bits, a pixel of index 200 is black instead of a read past the
        // table.
        palette_.assign(colours, BmpColour{0, 0, 0, 255});
        std::vector<uint8_t> stored(std::size_t{layout.paletteColours} * layout.paletteEntryBytes);
        source.readAt(layout.paletteOffset, stored.data(), stored.size());
        for (std::size_t i = 0; i < layout.paletteColours; ++i) {
            const uint8_t* p = stored.data() + i * layout.paletteEntryBytes;
            palette_[i] = {p[2], p[1], p[0], 255}; // the fourth byte is reserved, not alpha
        }
    }
    channels_[0].set(layout.redMask, 0);
    channels_[1].set(layout.greenMask, 0);
    channels_[2].set(layout.blueMask, 0);
    // Alpha is honoured only at 32 bits; a 16-bit picture is opaque even if its header names an
    // alpha mask.
    channels_[3].set(layout.info.bitCount == 32 ? layout.alphaMask : 0, 255);
    layout_ = layout;
    // Drops the bytes of an earlier source, which window() would otherwise serve as hits. This and
    // the assignment of layout_ must come before scanRuns(), which reads through window().
    buffer_.clear();
    windowStart_ = 0;
    if (layout.info.compression == kBmpRle8 || layout.info.compression == kBmpRle4) {
        // Checking the whole stream now is what lets decodeRunRow() read commands later without
        // testing for truncation itself.
        if (std::string why = scanRuns(); !why.empty()) {
            layout_ = {};
            runs_.clear();
            return why;
        }
    }
    // One byte per pixel, reused for each row by the run-length decoder and by the unpacking of
    // indexed pixels.
    indexRow_.assign(static_cast<std::size_t>(layout_.width), 0);
    return {};
}

// The pixel data's bytes through a window of the file: reads go forward in windows of 64 KiB,
// and a row read backwards (a bottom-up picture shown top first) loads the window ending at it.
const uint8_t* BmpReader::window(uint64_t offset, std::size_t n, uint64_t preferredEnd) {
    // The returned pointer lasts only until the next call, which may reload the buffer, so callers
    // copy command bytes out first. Offsets count from the start of the pixel data, and the caller
    // keeps offset + n within dataSize.
    if (offset >= windowStart_ && offset - windowStart_ + n <= buffer_.size())
        return buffer_.data() + (offset - windowStart_);
    const uint64_t end = layout_.dataSize;
    std::size_t size = std::max(kWindowBytes, n);
    uint64_t start = offset;
    // For a row at 999,000 that ends at 1,000,000 the window starts at 934,464, so the rows stored
    // before it are loaded too. If the preferred end is less than a window from the start, loading
    // begins at 0. A preferred end of 0, or one too far ahead, leaves the window starting at
    // offset.
    if (preferredEnd > offset && preferredEnd - offset <= size)
        start = preferredEnd > size ? std::min(offset, preferredEnd - size) : 0;
    // Near the end of the data the window shrinks, so nothing beyond the pixel data is requested.
    size = static_cast<std::size_t>(std::min<uint64_t>(size, end - start));
    buffer_.resize(size);
    source_->readAt(layout_.info.pixelOffset + start, buffer_.data(), size);
    windowStart_ = start;
    return buffer_.data() + (offset - windowStart_);
}

// Reads the run-length stream once, from the bottom row up, as the decoder will: every command
// must lie inside the pixel data. Notes where each row's commands start. Runs that spill past a
// row's end and moves past the picture are tolerated (the pixels outside are dropped); the
// stream may end without its end-of-picture mark, leaving the rest unset.
std::string BmpReader::scanRuns() {
    const bool rle4 = layout_.info.compression == kBmpRle4;
    const uint64_t end = layout_.dataSize;
    int64_t stored = 0; // rows counted from the bottom
    int64_t x = 0;
    uint64_t at = 0;
    const auto cut = [&](uint64_t where) {
        char text[128];
        std::snprintf(text, sizeof text,
                      _("the run-length pixel data is cut short at byte %llu of %llu"),
                      static_cast<unsigned long long>(where), static_cast<unsigned long long>(end));
        return std::string(text);
    };
    // Converts the count from the bottom into a row from the top: with 10 rows, stored 0 is row 9.
    // The column is recorded because a move can enter a row away from its left edge.
    const auto startRow = [&] { runs_.push_back({layout_.rows - 1 - stored, x, at}); };
    startRow();
    // at never passes end, so the subtraction cannot wrap; a single byte left over is ignored.
    while (end - at >= 2) {
        const uint8_t* cmd = window(at, 2, 0);
        const uint8_t count = cmd[0], value = cmd[1];
        at += 2;
        if (count > 0) {
            x += count;
            continue;
        }
        if (value == 0) { // end of row
            stored += 1;
            x = 0;
            if (stored >= layout_.rows)
                break;
            startRow();
        } else if (value == 1) { // end of picture
            break;
        } else if (value == 2) { // move right and up
            if (end - at < 2)
                return cut(end);
            const uint8_t* move = window(at, 2, 0);
            at += 2;
            x += move[0];
            // A sideways move stays in its row, so it needs no new entry and the decoder follows
            // it itself. A move up by 3 from stored row 2 adds an entry for 5 only; rows 3 and 4
            // get none and decode as empty.
            if (move[1] > 0) {
                stored += move[1];
                if (stored >= layout_.rows)
                    break;
                startRow();
            }
        } else { // value literal pixels, padded to a 16-bit boundary
            // Five literal pixels take 3 bytes at 4 bits and are padded to 4; at 8 bits they take
            // 5, padded to 6.
            const uint64_t bytes = rle4 ? (value + 1u) / 2 : value;
            const uint64_t padded = (bytes + 1) & ~uint64_t{1};
            if (end - at < padded)
                return cut(end);
            at += padded;
            x += value;
        }
    }
    // Rows after the last start hold nothing; a start that decodes nothing costs nothing either.
    // The table goes top row first, for the binary search.
    std::reverse(runs_.begin(), runs_.end());
    return {};
}

// Decodes one row, top row being 0, into one index per pixel. It depends on the table and the
// validation of scanRuns(). Filling with 0 first gives pixels that the stream skips palette entry
// 0.
void BmpReader::decodeRunRow(int64_t row, uint8_t* indices) {
    std::fill(indices, indices + layout_.width, uint8_t{0});
    const auto found = std::lower_bound(runs_.begin(), runs_.end(), row,
                                        [](const RunStart& s, int64_t r) { return s.row < r; });
    if (found == runs_.end() || found->row != row)
        return;
    const bool rle4 = layout_.info.compression == kBmpRle4;
    const uint64_t end = layout_.dataSize;
    // The row's commands end where the next row's start (the entry before, being the row above).
    const uint64_t rowEnd = found == runs_.begin() ? end : std::prev(found)->offset;
    const int64_t width = layout_.width;
    int64_t x = found->column;
    uint64_t at = found->offset;
    // Pixels past the right edge are dropped, but x still advances so that the position stays true
    // to the stream.
    const auto put = [&](uint8_t index) {
        if (x < width)
            indices[x] = index;
        ++x;
    };
    while (end - at >= 2) {
        const uint8_t* cmd = window(at, 2, rowEnd);
        const uint8_t count = cmd[0], value = cmd[1];
        at += 2;
        if (count > 0) {
            // Handled before the clipping below, where width - x would be zero or negative.
            if (x >= width) {
                x += count;
                continue;
            }
            const int n = static_cast<int>(std::min<int64_t>(count, width - x));
            if (rle4) {
                // A 4-bit run alternates two colours, high half first: value 0x3A with count 5
                // writes 3, 10, 3, 10, 3.
                const uint8_t pair[2] = {static_cast<uint8_t>(value >> 4),
                                         static_cast<uint8_t>(value & 15)};
                for (int i = 0; i < n; ++i)
                    indices[x + i] = pair[i & 1];
            } else {
                std::memset(indices + x, value, static_cast<std::size_t>(n));
            }
            x += count;
            continue;
        }
        if (value == 0 || value == 1)
            return;
        if (value == 2) {
            const uint8_t* move = window(at, 2, rowEnd);
            at += 2;
            // Any upward move ends this row. Its sideways part is already in the column of the
            // entry where the stream lands.
            if (move[1] > 0)
                return;
            x += move[0];
            continue;
        }
        const uint64_t bytes = rle4 ? (value + 1u) / 2 : value;
        const uint64_t padded = (bytes + 1) & ~uint64_t{1};
        // The pointer stays valid through the loop because put() never calls window().
        const uint8_t* literal = window(at, static_cast<std::size_t>(padded), rowEnd);
        at += padded;
        for (int i = 0; i < value; ++i)
            put(rle4 ? static_cast<uint8_t>(i & 1 ? literal[i / 2] & 15 : literal[i / 2] >> 4)
                     : literal[i]);
    }
}

// Shared by all the public read methods, which check the range beforehand; this one does not. Each
// row is first found or decoded, indexed pixels become one byte each, and the result is then
// copied as indices or converted to colours. With asIndices, channels plays no part.
void BmpReader::readRawRows(int64_t first, int64_t count, bool asIndices, uint8_t* out,
                            std::size_t outStride, int channels) {
    const BmpLayout& l = layout_;
    const uint16_t bits = l.info.bitCount;
    const std::size_t width = static_cast<std::size_t>(l.width);
    const bool rle = l.info.compression == kBmpRle8 || l.info.compression == kBmpRle4;
    // Leaves out the row padding: 5 pixels of 4 bits need 3 bytes, although the stride is 4.
    const std::size_t used = (width * bits + 7) / 8; // the bytes of a stored row that hold pixels
    const BmpColour* palette = palette_.data();
    const Channel& red = channels_[0];
    const Channel& green = channels_[1];
    const Channel& blue = channels_[2];
    const Channel& alpha = channels_[3];
    // The usual 32-bit layout can be copied byte by byte. The result equals that of the channel
    // tables, since an 8-bit channel widens to itself and a missing alpha gives 255.
    const bool plain32 = bits == 32 && l.redMask == 0x00FF0000 && l.greenMask == 0x0000FF00 &&
                         l.blueMask == 0x000000FF && l.alphaMask == 0;

    for (int64_t i = 0; i < count; ++i) {
        const int64_t row = first + i;
        uint8_t* o = out + static_cast<std::size_t>(i) * outStride;
        const uint8_t* p;
        if (rle) {
            decodeRunRow(row, indexRow_.data());
            p = indexRow_.data();
        } else {
            const int64_t storedRow = l.topDown ? row : l.rows - 1 - row;
            const uint64_t offset = static_cast<uint64_t>(storedRow) * l.stride;
            // Rows shown top first lie backwards in a bottom-up file: load the window ending
            // with this row, so that the rows above it follow from the same read.
            p = window(offset, used, l.topDown ? 0 : offset + used);
        }
        if (bits <= 8 && !rle) {
            // Unpack to one index a pixel first, in the row buffer of its own.
            uint8_t* idx = indexRow_.data();
            if (bits == 8) {
                std::memcpy(idx, p, width);
            } else if (bits == 4) {
                for (std::size_t x = 0; x < width; ++x)
                    idx[x] = static_cast<uint8_t>(x & 1 ? p[x / 2] & 15 : p[x / 2] >> 4);
            } else {
                // The leftmost pixel is the highest bit: x = 0 shifts by 7 and x = 7 by 0.
                for (std::size_t x = 0; x < width; ++x)
                    idx[x] = static_cast<uint8_t>(p[x / 8] >> (7 - x % 8) & 1);
            }
            p = idx;
        }
        if (bits <= 8) {
            if (asIndices) {
                std::memcpy(o, p, width);
            } else if (channels == 4) {
                // Copies a palette entry whole, which relies on BmpColour being four bytes in the
                // output's channel order.
                for (std::size_t x = 0; x < width; ++x)
                    std::memcpy(o + 4 * x, &palette[p[x]], 4);
            } else {
                for (std::size_t x = 0; x < width; ++x) {
                    const BmpColour c = palette[p[x]];
                    o[3 * x] = c.r;
                    o[3 * x + 1] = c.g;
                    o[3 * x + 2] = c.b;
                }
            }
            continue;
        }
        const auto c = static_cast<std::size_t>(channels);
        // Stored order is blue, green, red, so the bytes are swapped. At 32 bits the fourth byte
        // is skipped and alpha is set to 255.
        if (bits == 24 || plain32) {
            const std::size_t step = bits / 8;
            for (std::size_t x = 0; x < width; ++x, p += step, o += c) {
                o[0] = p[2];
                o[1] = p[1];
                o[2] = p[0];
                if (c == 4)
                    o[3] = 255;
            }
        } else if (bits == 16) {
            for (std::size_t x = 0; x < width; ++x, p += 2, o += c) {
                const uint32_t v = Le16(p);
                o[0] = red(v);
                o[1] = green(v);
                o[2] = blue(v);
                if (c == 4)
                    o[3] = alpha(v);
            }
        } else {
            for (std::size_t x = 0; x < width; ++x, p += 4, o += c) {
                const uint32_t v = Le32(p);
                o[0] = red(v);
                o[1] = green(v);
                o[2] = blue(v);
                if (c == 4)
                    o[3] = alpha(v);
            }
        }
    }
}

void BmpReader::readRows(int64_t first, int64_t count, uint8_t* out, std::size_t outStride,
                         int channels) {
    // Written as rows - count so that first + count cannot overflow; count is already known not to
    // be negative by then. A count of zero is allowed and writes nothing.
    if (first < 0 || count < 0 || first > layout_.rows - count || (channels != 3 && channels != 4))
        throw std::out_of_range("BmpReader::readRows: rows outside the picture");
    readRawRows(first, count, false, out, outStride, channels);
}

void BmpReader::readIndices(int64_t first, int64_t count, uint8_t* out, std::size_t outStride) {
    if (first < 0 || count < 0 || first > layout_.rows - count || !indexed())
        throw std::out_of_range("BmpReader::readIndices: rows outside an indexed picture");
    readRawRows(first, count, true, out, outStride, 1);
}

// Shrinks the whole picture into four-channel rows, holding one source row at a time. The output
// may not be larger than the picture, which also guarantees that each averaged pixel covers at
// least one source column and row.
void BmpReader::readScaled(int64_t outWidth, int64_t outHeight, BmpScale mode, uint8_t* out,
                           std::size_t outStride) {
    const int64_t w = layout_.width, h = layout_.rows;
    if (outWidth < 1 || outHeight < 1 || outWidth > w || outHeight > h)
        throw std::out_of_range("BmpReader::readScaled: size outside the picture's");
    std::vector<uint8_t> row(static_cast<std::size_t>(w) * 4);
    const auto ow = static_cast<std::size_t>(outWidth);
    if (mode == BmpScale::Nearest) {
        std::vector<std::size_t> columns(ow);
        // Samples at the centre of each output pixel: 10 columns shrunk to 4 take columns 1, 3, 6
        // and 8.
        for (std::size_t x = 0; x < ow; ++x)
            columns[x] =
                static_cast<std::size_t>((2 * static_cast<int64_t>(x) + 1) * w / (2 * outWidth));
        for (int64_t y = 0; y < outHeight; ++y) {
            readRawRows((2 * y + 1) * h / (2 * outHeight), 1, false, row.data(), row.size(), 4);
            uint8_t* o = out + static_cast<std::size_t>(y) * outStride;
            for (std::size_t x = 0; x < ow; ++x)
                std::memcpy(o + 4 * x, row.data() + 4 * columns[x], 4);
        }
        return;
    }
    // Each output pixel covers columns [bounds[x], bounds[x + 1]) of rows [y0, y1).
    std::vector<std::size_t> bounds(ow + 1);
    // Shrinking 10 columns to 4 gives the bounds 0, 2, 5, 7, 10. Neighbours share a bound, so each
    // source column counts exactly once even when the ratio is not whole.
    for (std::size_t x = 0; x <= ow; ++x)
        bounds[x] = static_cast<std::size_t>(static_cast<int64_t>(x) * w / outWidth);
    std::vector<uint64_t> sums(ow * 4);
    for (int64_t y = 0; y < outHeight; ++y) {
        // One output row's y1 is the next one's y0, so the source rows are read once each, from
        // the top down.
        const int64_t y0 = y * h / outHeight, y1 = (y + 1) * h / outHeight;
        std::fill(sums.begin(), sums.end(), uint64_t{0});
        for (int64_t sy = y0; sy < y1; ++sy) {
            readRawRows(sy, 1, false, row.data(), row.size(), 4);
            for (std::size_t x = 0; x < ow; ++x)
                for (std::size_t sx = bounds[x]; sx < bounds[x + 1]; ++sx)
                    for (int k = 0; k < 4; ++k)
                        sums[4 * x + k] += row[4 * sx + k];
        }
        uint8_t* o = out + static_cast<std::size_t>(y) * outStride;
        for (std::size_t x = 0; x < ow; ++x) {
            const uint64_t n = (bounds[x + 1] - bounds[x]) * static_cast<uint64_t>(y1 - y0);
            // Adding n / 2 rounds to nearest: a sum of 10 over 4 pixels gives 12 / 4 = 3.
            for (int k = 0; k < 4; ++k)
                o[4 * x + k] = static_cast<uint8_t>((sums[4 * x + k] + n / 2) / n);
        }
    }
}

// Opening does all the checking: headers, palette and, for run-length data, the complete command
// stream. Uncompressed pixels are checked by size only and not read. The reader is discarded; an
// empty string means the file passed.
std::string CheckBmpFile(ByteSource& source) {
    BmpReader reader;
    return reader.open(source);
}

} // namespace kvx
