// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A PNG encoder for pictures read by the core's BMP reader, made for speed and bounded memory.
// No Qt: the command line and the window both write through it, each from its own threads.
//
//   kvx::BmpReader reader;  reader.open(bytes);
//   kvx::WriteBmpAsPng(reader, [&](const uint8_t* p, std::size_t n) { sink(p, n); });
//
// The PNG holds exactly the pixels the reader gives: 1-, 4- and 8-bit pictures as palettes of
// their own bit depth, pictures with an alpha channel as RGBA, other direct-colour pictures as
// a palette when they use at most 256 colours and that is smaller, otherwise as RGB. Rows are
// filtered one by one (the filter that leaves the smallest sum of residues) and compressed with
// libdeflate in one piece while the filtered picture stays under kPngWholeBytes; larger pictures
// stream through zlib strip by strip, so any size the format allows is encoded with a few rows
// in memory.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace kvx {

class BmpReader;
class ByteSource;

// Receives the encoded bytes in order, in pieces; may throw to abandon the picture.
using PngSink = std::function<void(const uint8_t* data, std::size_t size)>;

// The most filtered bytes compressed in one piece (more stream in strips).
constexpr std::size_t kPngWholeBytes = std::size_t{64} << 20;

struct PngOptions {
    int level = 6;                           // compression, 1 (fast) to 12
    std::size_t wholeBytes = kPngWholeBytes; // the limit above, smaller in tests
};

// Encodes the picture of an open reader as PNG through sink and returns the bytes written.
// Throws std::bad_alloc when memory runs out, std::runtime_error when the compressor fails, and
// whatever the reader's source or the sink throw.
uint64_t WriteBmpAsPng(BmpReader& reader, const PngSink& sink, const PngOptions& options = {});

// The BMP file in bmp as PNG through sink, for the conversion's encoder: a file the reader
// refuses throws FileError(InvalidImage) with its reason, a picture there is no memory for
// FileError(Read, ENOMEM), both with an empty path (the conversion puts the packed file's).
uint64_t EncodeBmpAsPng(ByteSource& bmp, const PngSink& sink, const PngOptions& options = {});

} // namespace kvx
