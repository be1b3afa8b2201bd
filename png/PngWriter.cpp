// SPDX-License-Identifier: GPL-3.0-or-later
#include "png/PngWriter.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <vector>

#include "core/BmpReader.h"
#include "core/FileError.h"
#include "disc/Intl.h"

namespace kvx {

namespace {

// The level a picture that compresses very well is compressed again with.
constexpr int kHardLevel = 8;
constexpr std::size_t kHardBytes = std::size_t{8} << 20;

// Rows are decoded and filtered in strips of about this many bytes.
constexpr std::size_t kStripBytes = 256 * 1024;

void PutBe32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// Writes chunks, gathering the small pieces (chunk heads, CRCs, small chunks) so that the sink
// sees few, large writes.
class ChunkWriter {
public:
    explicit ChunkWriter(const PngSink& sink) : sink_(sink) { gathered_.reserve(kGather); }
    void raw(const uint8_t* data, std::size_t n) {
        if (gathered_.size() + n > kGather)
            flush();
        if (n >= kGather) {
            sink_(data, n);
        } else {
            gathered_.insert(gathered_.end(), data, data + n);
        }
        written_ += n;
    }
    void chunk(const char type[4], const uint8_t* data, std::size_t n) {
        uint8_t head[8];
        PutBe32(head, static_cast<uint32_t>(n));
        std::memcpy(head + 4, type, 4);
        uint32_t crc = libdeflate_crc32(0, head + 4, 4);
        if (n > 0) // a null buffer would start the checksum afresh
            crc = libdeflate_crc32(crc, data, n);
        uint8_t tail[4];
        PutBe32(tail, crc);
        raw(head, 8);
        if (n > 0)
            raw(data, n);
        raw(tail, 4);
    }
    void flush() {
        if (!gathered_.empty())
            sink_(gathered_.data(), gathered_.size());
        gathered_.clear();
    }
    uint64_t written() const { return written_; }

private:
    static constexpr std::size_t kGather = 64 * 1024;
    const PngSink& sink_;
    std::vector<uint8_t> gathered_;
    uint64_t written_ = 0;
};

struct CompressorFree {
    void operator()(libdeflate_compressor* c) const { libdeflate_free_compressor(c); }
};

// One compressor a thread and level, kept: allocating one costs more than a small picture.
libdeflate_compressor* Compressor(int level) {
    thread_local std::array<std::unique_ptr<libdeflate_compressor, CompressorFree>, 13> kept;
    auto& slot = kept[static_cast<std::size_t>(level)];
    if (!slot) {
        slot.reset(libdeflate_alloc_compressor(level));
        if (!slot)
            throw std::bad_alloc();
    }
    return slot.get();
}

// Filters row (n bytes, bpp bytes a pixel) against the row above it into out[0] (the filter
// type) and out[1..n]. Adaptive: of the five filters, the one whose residues, read as signed
// bytes, sum smallest; a single filter when adaptive is false (palettes: none).
void FilterRow(const uint8_t* row, const uint8_t* prior, std::size_t n, std::size_t bpp,
               bool adaptive, uint8_t* out, std::vector<uint8_t>& scratch) {
    if (!adaptive) {
        out[0] = 0;
        std::memcpy(out + 1, row, n);
        return;
    }
    // Each filter in a loop of its own, over the raw rows only, so that each vectorises.
    scratch.resize(5 * n + 2 * bpp);
    uint8_t* f[5] = {const_cast<uint8_t*>(row), scratch.data(), scratch.data() + n,
                     scratch.data() + 2 * n, scratch.data() + 3 * n};
    static thread_local std::vector<uint8_t> zeros;
    if (!prior) {
        zeros.assign(n, 0);
        prior = zeros.data();
    }
    const std::size_t head = std::min(bpp, n);
    for (std::size_t i = 0; i < head; ++i) {
        f[1][i] = row[i];
        f[2][i] = static_cast<uint8_t>(row[i] - prior[i]);
        f[3][i] = static_cast<uint8_t>(row[i] - (prior[i] >> 1));
        f[4][i] = static_cast<uint8_t>(row[i] - prior[i]); // Paeth of (0, b, 0) is b
    }
    for (std::size_t i = head; i < n; ++i)
        f[1][i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
    for (std::size_t i = head; i < n; ++i)
        f[2][i] = static_cast<uint8_t>(row[i] - prior[i]);
    for (std::size_t i = head; i < n; ++i)
        f[3][i] = static_cast<uint8_t>(row[i] - ((row[i - bpp] + prior[i]) >> 1));
    for (std::size_t i = head; i < n; ++i) {
        const int a = row[i - bpp], b = prior[i], c = prior[i - bpp];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        f[4][i] = static_cast<uint8_t>(row[i] - pred);
    }
    // The size of a residue read as a signed byte is the smaller of it and its negation; summed
    // in blocks that cannot overflow 32 bits, so that the loop vectorises.
    int best = 0;
    uint64_t bestCost = UINT64_MAX;
    for (int k = 0; k < 5; ++k) {
        uint64_t cost = 0;
        const uint8_t* v = f[k];
        for (std::size_t start = 0; start < n; start += 1 << 16) {
            const std::size_t end = std::min(n, start + (std::size_t{1} << 16));
            uint32_t block = 0;
            for (std::size_t i = start; i < end; ++i)
                block += std::min<uint8_t>(v[i], static_cast<uint8_t>(-v[i]));
            cost += block;
        }
        if (cost < bestCost)
            bestCost = cost, best = k;
    }
    out[0] = static_cast<uint8_t>(best);
    std::memcpy(out + 1, f[best], n);
}

// The colours of a direct-colour picture when there are at most 256 of them (one pass that stops
// at the 257th), else empty.
class ColourTable {
public:
    // Returns false once a 257th colour is seen.
    bool add(uint32_t colour) {
        std::size_t slot = hash(colour);
        while (used_[slot]) {
            if (keys_[slot] == colour)
                return true;
            slot = (slot + 1) & (kSlots - 1);
        }
        if (colours_.size() == 256)
            return false;
        used_[slot] = true;
        keys_[slot] = colour;
        index_[slot] = static_cast<uint8_t>(colours_.size());
        colours_.push_back(colour);
        return true;
    }
    uint8_t indexOf(uint32_t colour) const {
        std::size_t slot = hash(colour);
        while (keys_[slot] != colour)
            slot = (slot + 1) & (kSlots - 1);
        return index_[slot];
    }
    const std::vector<uint32_t>& colours() const { return colours_; }

private:
    static constexpr std::size_t kSlots = 1024;
    static std::size_t hash(uint32_t v) { return (v * 2654435761u) >> 22; }
    std::array<uint32_t, kSlots> keys_{};
    std::array<uint8_t, kSlots> index_{};
    std::array<bool, kSlots> used_{};
    std::vector<uint32_t> colours_;
};

uint32_t Pack(const uint8_t* p, int channels) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(channels == 4 ? p[3] : 255) << 24;
}

// Where the filtered rows go: into one buffer compressed whole, or through zlib in strips.
class IdatOut {
public:
    IdatOut(ChunkWriter& out, std::size_t filteredBytes, const PngOptions& options)
        : out_(out), level_(std::clamp(options.level, 1, 12)),
          whole_(filteredBytes <= options.wholeBytes) {
        if (whole_) {
            filtered_.reserve(filteredBytes);
            return;
        }
        std::memset(&z_, 0, sizeof z_);
        if (deflateInit(&z_, std::min(level_, 9)) != Z_OK)
            throw std::bad_alloc();
        zOpen_ = true;
        buffer_.resize(kStripBytes);
    }
    ~IdatOut() {
        if (zOpen_)
            deflateEnd(&z_);
    }
    IdatOut(const IdatOut&) = delete;
    IdatOut& operator=(const IdatOut&) = delete;

    void add(const uint8_t* data, std::size_t n) {
        if (whole_) {
            filtered_.insert(filtered_.end(), data, data + n);
            return;
        }
        z_.next_in = const_cast<uint8_t*>(data);
        z_.avail_in = static_cast<uInt>(n);
        pump(Z_NO_FLUSH);
    }
    void finish() {
        if (whole_) {
            libdeflate_compressor* c = Compressor(level_);
            std::vector<uint8_t> packed(libdeflate_zlib_compress_bound(c, filtered_.size()));
            std::size_t size = libdeflate_zlib_compress(c, filtered_.data(), filtered_.size(),
                                                        packed.data(), packed.size());
            if (size == 0)
                throw std::runtime_error("the compressor failed");
            // Smooth pictures (gradients) shrink to a few percent, and there the faster levels'
            // shorter searches lose most: such a picture of common size is compressed again,
            // harder (a poster would hold its worker up too long).
            if (level_ < kHardLevel && size < filtered_.size() / 12 &&
                filtered_.size() <= kHardBytes) {
                libdeflate_compressor* hard = Compressor(kHardLevel);
                std::vector<uint8_t> again(size);
                const std::size_t smaller = libdeflate_zlib_compress(
                    hard, filtered_.data(), filtered_.size(), again.data(), again.size());
                if (smaller > 0 && smaller < size) {
                    packed.swap(again);
                    size = smaller;
                }
            }
            std::vector<uint8_t>().swap(filtered_);
            out_.chunk("IDAT", packed.data(), size);
            return;
        }
        z_.next_in = nullptr;
        z_.avail_in = 0;
        pump(Z_FINISH);
    }

private:
    void pump(int flush) {
        for (;;) {
            z_.next_out = buffer_.data() + pending_;
            z_.avail_out = static_cast<uInt>(buffer_.size() - pending_);
            const int status = deflate(&z_, flush);
            if (status == Z_STREAM_ERROR)
                throw std::runtime_error("the compressor failed");
            pending_ = buffer_.size() - z_.avail_out;
            if (pending_ == buffer_.size() || (status == Z_STREAM_END && pending_ > 0)) {
                out_.chunk("IDAT", buffer_.data(), pending_);
                pending_ = 0;
            }
            if (status == Z_STREAM_END)
                return;
            if (flush == Z_NO_FLUSH && z_.avail_in == 0 && z_.avail_out > 0)
                return;
        }
    }

    ChunkWriter& out_;
    int level_;
    bool whole_;
    std::vector<uint8_t> filtered_;
    z_stream z_;
    bool zOpen_ = false;
    std::vector<uint8_t> buffer_;
    std::size_t pending_ = 0;
};

// Packs one row of 8-bit indices into bits per pixel, first pixel in the high bits.
void PackIndices(const uint8_t* indices, std::size_t width, int bits, uint8_t* out) {
    if (bits == 8) {
        std::memcpy(out, indices, width);
        return;
    }
    const std::size_t bytes = (width * static_cast<std::size_t>(bits) + 7) / 8;
    std::memset(out, 0, bytes);
    const int perByte = 8 / bits;
    for (std::size_t x = 0; x < width; ++x) {
        const int shift = 8 - bits * (1 + static_cast<int>(x % static_cast<std::size_t>(perByte)));
        out[x / static_cast<std::size_t>(perByte)] |= static_cast<uint8_t>(indices[x] << shift);
    }
}

} // namespace

uint64_t WriteBmpAsPng(BmpReader& reader, const PngSink& sink, const PngOptions& options) {
    const auto width = static_cast<std::size_t>(reader.width());
    const int64_t height = reader.height();
    const bool alpha = reader.hasAlpha();
    const int channels = alpha ? 4 : 3;

    // Direct colour with at most 256 colours goes as a palette: one pass that stops early on a
    // picture of many colours.
    ColourTable table;
    bool paletted = reader.indexed();
    const std::size_t pixelBytes = width * static_cast<std::size_t>(channels);
    const int64_t stripRows = std::max<int64_t>(
        1, static_cast<int64_t>(kStripBytes / std::max<std::size_t>(1, pixelBytes)));
    std::vector<uint8_t> strip;
    if (!paletted) {
        strip.resize(pixelBytes * static_cast<std::size_t>(std::min(stripRows, height)));
        bool few = true;
        for (int64_t y = 0; y < height && few; y += stripRows) {
            const int64_t n = std::min(stripRows, height - y);
            reader.readRows(y, n, strip.data(), pixelBytes, channels);
            const uint8_t* p = strip.data();
            for (std::size_t i = 0, end = static_cast<std::size_t>(n) * width; i < end && few;
                 ++i, p += channels)
                few = table.add(Pack(p, channels));
        }
        paletted = few;
    }

    // The PNG's own pixel layout.
    int bitDepth = 8;
    uint8_t colourType = alpha ? 6 : 2;
    std::vector<uint8_t> plte, trns;
    if (reader.indexed()) {
        bitDepth = reader.bitCount();
        colourType = 3;
        for (const BmpColour& c : reader.palette())
            plte.insert(plte.end(), {c.r, c.g, c.b});
    } else if (paletted) {
        const std::size_t n = table.colours().size();
        bitDepth = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
        colourType = 3;
        bool translucent = false;
        for (const uint32_t c : table.colours()) {
            plte.insert(plte.end(), {static_cast<uint8_t>(c), static_cast<uint8_t>(c >> 8),
                                     static_cast<uint8_t>(c >> 16)});
            trns.push_back(static_cast<uint8_t>(c >> 24));
            translucent = translucent || (c >> 24) != 255;
        }
        // Opaque entries at the end need no tRNS entry.
        while (!trns.empty() && trns.back() == 255)
            trns.pop_back();
        if (!translucent)
            trns.clear();
    }
    const std::size_t rowBytes =
        colourType == 3 ? (width * static_cast<std::size_t>(bitDepth) + 7) / 8 : pixelBytes;
    const std::size_t bpp = colourType == 3 ? 1 : static_cast<std::size_t>(channels);
    const bool adaptive = colourType != 3;

    ChunkWriter out(sink);
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    out.raw(kSignature, 8);
    uint8_t ihdr[13];
    PutBe32(ihdr, static_cast<uint32_t>(width));
    PutBe32(ihdr + 4, static_cast<uint32_t>(height));
    ihdr[8] = static_cast<uint8_t>(bitDepth);
    ihdr[9] = colourType;
    ihdr[10] = ihdr[11] = ihdr[12] = 0; // deflate, adaptive filtering, no interlace
    out.chunk("IHDR", ihdr, sizeof ihdr);
    if (!plte.empty())
        out.chunk("PLTE", plte.data(), plte.size());
    if (!trns.empty())
        out.chunk("tRNS", trns.data(), trns.size());

    // Rows top first, strip by strip: decoded, mapped to the PNG's layout, filtered.
    const auto filtered =
        static_cast<unsigned __int128>(rowBytes + 1) * static_cast<uint64_t>(height);
    IdatOut idat(out,
                 filtered > options.wholeBytes ? options.wholeBytes + 1
                                               : static_cast<std::size_t>(filtered),
                 options);
    std::vector<uint8_t> decoded, current(rowBytes), prior(rowBytes), line(rowBytes + 1), scratch;
    const std::size_t decodedBytes = reader.indexed() ? width : pixelBytes;
    const int64_t rowsAtOnce = std::max<int64_t>(
        1, static_cast<int64_t>(kStripBytes / std::max<std::size_t>(1, decodedBytes)));
    decoded.resize(decodedBytes * static_cast<std::size_t>(std::min(rowsAtOnce, height)));
    std::vector<uint8_t> mapped(paletted && !reader.indexed() ? width : 0);
    for (int64_t y = 0; y < height; y += rowsAtOnce) {
        const int64_t n = std::min(rowsAtOnce, height - y);
        if (reader.indexed())
            reader.readIndices(y, n, decoded.data(), decodedBytes);
        else
            reader.readRows(y, n, decoded.data(), decodedBytes, channels);
        for (int64_t i = 0; i < n; ++i) {
            const uint8_t* row = decoded.data() + static_cast<std::size_t>(i) * decodedBytes;
            if (reader.indexed()) {
                PackIndices(row, width, bitDepth, current.data());
            } else if (paletted) {
                for (std::size_t x = 0; x < width; ++x)
                    mapped[x] = table.indexOf(Pack(row + x * channels, channels));
                PackIndices(mapped.data(), width, bitDepth, current.data());
            } else {
                std::memcpy(current.data(), row, rowBytes);
            }
            FilterRow(current.data(), y + i == 0 ? nullptr : prior.data(), rowBytes, bpp, adaptive,
                      line.data(), scratch);
            idat.add(line.data(), line.size());
            current.swap(prior);
        }
    }
    idat.finish();
    out.chunk("IEND", nullptr, 0);
    out.flush();
    return out.written();
}

uint64_t EncodeBmpAsPng(ByteSource& bmp, const PngSink& sink, const PngOptions& options) {
    BmpReader reader;
    if (std::string why = reader.open(bmp); !why.empty())
        throw FileError(FileError::Kind::InvalidImage, "", 0, why);
    try {
        return WriteBmpAsPng(reader, sink, options);
    } catch (const std::bad_alloc&) {
        throw FileError(FileError::Kind::Read, "", ENOMEM,
                        intl::Format(_("not enough memory to encode a picture of %lld x %lld"),
                                     static_cast<long long>(reader.width()),
                                     static_cast<long long>(reader.height())));
    }
}

} // namespace kvx
