// SPDX-License-Identifier: GPL-3.0-or-later
// The table of formats, the probe their content tests read, and what their readers share:
// numbers in either byte order and the data file a descriptor names.

#include "disc/ImageFormat.h"

#include <dirent.h>
#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <memory>

#include "disc/Intl.h"
#include "disc/TextParts.h"
#include "disc/UniqueFd.h"

namespace kvx::disc {

namespace {

// Stricter tests first: the descriptors by their signatures, the text formats (a .toc table
// has FILE and TRACK lines too, so it goes before the cue sheet), then sectors by their content.
constexpr std::array<const ImageFormat*, 6> kFormats = {
    &kMdsFormat, &kNrgFormat, &kCcdFormat, &kTocFormat, &kCueFormat, &kSectorImageFormat,
};

// Changes ASCII letters only and ignores the locale, so the bytes of a multi-byte UTF-8 character
// pass through untouched.
char Lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only name is lowered, so tail must already be lower case. The size test is strict: "a.cue"
// matches ".cue", but a file called just ".cue" does not, and the iterator arithmetic below stays
// inside name.
bool EndsWithIgnoringCase(std::string_view name, std::string_view tail) {
    return name.size() > tail.size() &&
           std::equal(tail.begin(), tail.end(),
                      name.end() - static_cast<std::ptrdiff_t>(tail.size()),
                      [](char a, char b) { return a == Lower(b); });
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return Lower(x) == Lower(y); });
}

// pread may deliver less than asked, so the loop goes on until size bytes are in. End of file and
// a read error both end it early, and the caller sees either as a short count. The descriptor's
// own file position does not move.
std::size_t ReadAt(int fd, char* into, std::size_t size, uint64_t offset) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, into + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

// Steps from lead byte to lead byte. A byte that cannot begin a character gets length 0 and fails
// the text: 0x83, a common first byte in Shift-JIS names, is refused this way. Empty text is
// valid.
bool ValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
        // Must come before the loop below, which reads length - 1 bytes past the lead without
        // checking the end again.
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += length;
    }
    return true;
}

// The name's Shift-JIS (CP932) bytes as UTF-8; nothing when they are not Shift-JIS.
std::optional<std::string> FromShiftJis(std::string_view bytes) {
    const iconv_t convert = ::iconv_open("UTF-8", "CP932");
    if (convert == reinterpret_cast<iconv_t>(-1))
        return std::nullopt;
    std::string in(bytes);
    // One input byte can grow to three at most, as half-width katakana do, so 10 bytes get 34 and
    // the output cannot run out of room.
    std::string out(bytes.size() * 3 + 4, '\0');
    char* from = in.data();
    std::size_t fromLeft = in.size();
    char* to = out.data();
    std::size_t toLeft = out.size();
    const std::size_t done = ::iconv(convert, &from, &fromLeft, &to, &toLeft);
    ::iconv_close(convert);
    // iconv returns -1 for an invalid sequence and for one cut off at the end; a partly converted
    // name is never returned.
    if (done == static_cast<std::size_t>(-1) || fromLeft != 0)
        return std::nullopt;
    // toLeft counts the unused tail of the buffer, which is cut off here.
    out.resize(out.size() - toLeft);
    return out;
}

} // namespace

// bytesAt reads fd_ and size_, so both are set before head_ is filled in the body.
ImageProbe::ImageProbe(std::string path, int fd, uint64_t size)
    : path_(std::move(path)), fd_(fd), size_(size) {
    head_ = bytesAt(0, kHeadBytes);
}

std::string ImageProbe::bytesAt(uint64_t offset, std::size_t size) const {
    if (offset >= size_)
        return {};
    // The minimum is taken in 64 bits, before narrowing. In a file of 5000 bytes, asking for 4096
    // at offset 4096 yields 904.
    std::string bytes(static_cast<std::size_t>(std::min<uint64_t>(size, size_ - offset)), '\0');
    bytes.resize(ReadAt(fd_, bytes.data(), bytes.size(), offset));
    return bytes;
}

std::string ImageProbe::wholeFile(std::size_t limit) const {
    // Checked before anything is allocated, so a large image opened by mistake is not pulled into
    // memory.
    if (size_ > limit)
        throw DiscError(path_, intl::Format(_("too large for a disc-image descriptor (%s bytes; "
                                              "they are a few kilobytes)"),
                                            std::to_string(size_).c_str()));
    std::string bytes = bytesAt(0, static_cast<std::size_t>(size_));
    if (bytes.size() != size_)
        throw DiscError(path_, errno ? std::strerror(errno) : _("it could not be read whole"),
                        errno);
    return bytes;
}

std::span<const ImageFormat> ImageFormats() {
    // kFormats holds pointers, while callers want the rows side by side, so they are copied once,
    // on the first call; being static, they outlive every span handed out. The copies have
    // addresses of their own: compare a row with &kCueFormat and the like only through the
    // pointers FormatOfName and FormatOfContent return.
    static const std::array<ImageFormat, kFormats.size()> formats = [] {
        std::array<ImageFormat, kFormats.size()> copy;
        for (std::size_t i = 0; i < kFormats.size(); ++i)
            copy[i] = *kFormats[i];
        return copy;
    }();
    return formats;
}

bool HasImageName(std::string_view fileName) {
    return FormatOfName(fileName) != nullptr;
}

const ImageFormat* FormatOfName(std::string_view fileName) {
    for (const ImageFormat* format : kFormats) {
        for (const std::string_view extension : format->extensions) {
            if (EndsWithIgnoringCase(fileName, extension))
                return format;
        }
    }
    return nullptr;
}

// The first test to pass wins, so the order of kFormats is part of the result.
const ImageFormat* FormatOfContent(const ImageProbe& probe) {
    for (const ImageFormat* format : kFormats) {
        if (format->looksLike(probe))
            return format;
    }
    return nullptr;
}

// The caller must make sure at + 1 lies inside b, since nothing here checks it; the wider readers
// need 4 or 8 bytes likewise. Each char goes through uint8_t because a signed one would spread its
// sign bit over the result. Bytes 34 12 give 0x1234.
uint16_t Le16(std::string_view b, std::size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | static_cast<uint8_t>(b[at + 1])
                                                                   << 8);
}
uint32_t Le32(std::string_view b, std::size_t at) {
    // Both halves are widened first: a uint16_t shifted by 16 would be computed as a signed int.
    return uint32_t{Le16(b, at)} | uint32_t{Le16(b, at + 2)} << 16;
}
uint64_t Le64(std::string_view b, std::size_t at) {
    return uint64_t{Le32(b, at)} | uint64_t{Le32(b, at + 4)} << 32;
}
uint16_t Be16(std::string_view b, std::size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) << 8 |
                                 static_cast<uint8_t>(b[at + 1]));
}
uint32_t Be32(std::string_view b, std::size_t at) {
    uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value = value << 8 | static_cast<uint8_t>(b[at + i]);
    return value;
}
uint64_t Be64(std::string_view b, std::size_t at) {
    return uint64_t{Be32(b, at)} << 32 | Be32(b, at + 4);
}

// Collects the spellings to look for, tries each as written, then scans the folder ignoring case,
// and vets the file it found before returning its path.
std::string FindDataFile(const std::string& descriptor, std::string_view named) {
    const std::size_t slash = descriptor.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : descriptor.substr(0, slash + 1);
    // Only the last component counts: a sheet made on Windows carries "C:\Rips\GAME.bin", and a
    // name with "../" in it must not lead out of the descriptor's folder.
    const std::size_t last = named.find_last_of("/\\");
    const std::string_view name = last == std::string_view::npos ? named : named.substr(last + 1);
    // "C:\Rips\" leaves an empty name, and "." or ".." would lead to a folder.
    if (name.empty() || name == "." || name == "..")
        throw DiscError(descriptor,
                        intl::Format(_("its data file %s names no file"), Quoted(named).c_str()));

    std::vector<std::string> wanted = {std::string(name)};
    // The order in wanted is the order of preference: the bytes as given, then their UTF-8
    // reading. A name that is already valid UTF-8 is not converted.
    if (!ValidUtf8(name)) {
        if (std::optional<std::string> utf8 = FromShiftJis(name))
            wanted.push_back(std::move(*utf8));
    }
    std::string found;
    const auto exists = [](const std::string& path) {
        struct stat st;
        // lstat does not follow links, so a dangling link counts as found and is reported below as
        // unreadable, not as missing.
        return ::lstat(path.c_str(), &st) == 0;
    };
    for (const std::string& candidate : wanted) {
        if (exists(folder + candidate)) {
            found = folder + candidate;
            break;
        }
    }
    if (found.empty()) {
        // The unique_ptr closes the folder on every way out. A folder that cannot be opened leaves
        // found empty and ends in the error below.
        const std::unique_ptr<DIR, int (*)(DIR*)> dir(
            ::opendir(folder.empty() ? "." : folder.c_str()), ::closedir);
        while (dir && found.empty()) {
            const dirent* entry = ::readdir(dir.get());
            if (!entry)
                break;
            for (const std::string& candidate : wanted) {
                if (SameIgnoringCase(entry->d_name, candidate)) {
                    // The folder's own spelling is kept, since the wanted one would not open where
                    // case matters.
                    found = folder + entry->d_name;
                    break;
                }
            }
        }
    }
    if (found.empty())
        throw DiscError(descriptor,
                        intl::Format(_("its data file %s is not beside it"), Quoted(named).c_str()),
                        ENOENT);

    struct stat data;
    struct stat self;
    // stat follows links, so a link to a plain file is accepted.
    if (::stat(found.c_str(), &data) != 0)
        throw DiscError(descriptor,
                        intl::Format(_("its data file %s cannot be read: %s"),
                                     Quoted(found).c_str(), std::strerror(errno)),
                        errno);
    if (!S_ISREG(data.st_mode))
        throw DiscError(descriptor, intl::Format(_("its data file %s is not a plain file (a "
                                                   "folder, device or pipe)"),
                                                 Quoted(found).c_str()));
    // Device and inode identify the file itself, so a link to the descriptor or another spelling
    // of its name is caught too.
    if (::stat(descriptor.c_str(), &self) == 0 && self.st_dev == data.st_dev &&
        self.st_ino == data.st_ino)
        throw DiscError(descriptor, _("it names itself as its data file"));
    // Another descriptor named as the data (a sheet pointing at a sheet) is said as such, not
    // read as sectors and refused for their content.
    const UniqueFd fd(::open(found.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    // A failed open is not reported here; the path is returned without the content test.
    if (fd) {
        const ImageProbe probe(found, fd.get(), static_cast<uint64_t>(data.st_size));
        const ImageFormat* format = FormatOfContent(probe);
        // Content that no format recognises passes, as raw audio may.
        if (format && format != &kSectorImageFormat)
            throw DiscError(descriptor,
                            intl::Format(_("its data file %s is a %s, not disc sectors"),
                                         Quoted(found).c_str(), _(format->name.data())));
    }
    return found;
}

} // namespace kvx::disc
