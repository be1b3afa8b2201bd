// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one table of disc-image formats. Each format is one entry, in a file of its own: the
// extensions its files carry (the name test the shell namespace and the command line use), a
// content test of a few bytes, and the opener that reads its descriptor into a DiscLayout.
// A new format is a new file and a new row in ImageFormats.cpp.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "disc/DiscLayout.h"

namespace kvx::disc {

// A file being looked at: its size, its first bytes, and a few bytes anywhere else.
class ImageProbe {
public:
    // fd stays the caller's; it must stay open while the probe is used.
    ImageProbe(std::string path, int fd, uint64_t size);

    const std::string& path() const { return path_; }
    int fd() const { return fd_; }
    uint64_t size() const { return size_; }
    // The first bytes of the file (up to kHeadBytes).
    std::string_view head() const { return head_; }
    // size bytes from offset, fewer at the end of the file, none when it cannot be read.
    std::string bytesAt(uint64_t offset, std::size_t size) const;
    // The whole file as text, for the small text descriptors; throws DiscError naming the file
    // when it is larger than limit bytes or cannot be read.
    std::string wholeFile(std::size_t limit) const;

    static constexpr std::size_t kHeadBytes = 4096;

private:
    std::string path_;
    int fd_;
    uint64_t size_;
    std::string head_;
};

struct ImageFormat {
    std::string_view
        name; // for people, marked for translation: "cue sheet", "disc-image table of contents"
    std::span<const std::string_view> extensions; // lower case, with the dot: ".cue"
    bool (*looksLike)(const ImageProbe& probe);   // a few bytes, no full open
    DiscLayout (*read)(const ImageProbe& probe);  // the tracks; throws DiscError
};

// Every format, in the order their content tests are tried (the stricter ones first).
std::span<const ImageFormat> ImageFormats();

// Whether a file name carries the extension of a format, in any case of letters.
bool HasImageName(std::string_view fileName);

// The format whose content test the file passes, or null.
const ImageFormat* FormatOfContent(const ImageProbe& probe);

// The format whose extension the name carries, or null (for the wording of errors).
const ImageFormat* FormatOfName(std::string_view fileName);

// The formats' rows, one a file.
extern const ImageFormat kSectorImageFormat;
extern const ImageFormat kCueFormat;
extern const ImageFormat kTocFormat;
extern const ImageFormat kMdsFormat;
extern const ImageFormat kCcdFormat;
extern const ImageFormat kNrgFormat;

// Little helpers the readers share.
uint16_t Le16(std::string_view bytes, std::size_t at);
uint32_t Le32(std::string_view bytes, std::size_t at);
uint64_t Le64(std::string_view bytes, std::size_t at);
uint16_t Be16(std::string_view bytes, std::size_t at);
uint32_t Be32(std::string_view bytes, std::size_t at);
uint64_t Be64(std::string_view bytes, std::size_t at);

// The data file a descriptor names, looked for beside the descriptor only: the last component
// of the name (after "/" or "\"), as written, else in another case of letters, else, when the
// name's bytes are Shift-JIS, the file of the same name in UTF-8. Throws DiscError naming the
// descriptor when there is none, when it is the descriptor itself or another descriptor, or when
// it is not a plain file (a device, a pipe, a folder).
std::string FindDataFile(const std::string& descriptor, std::string_view named);

} // namespace kvx::disc
