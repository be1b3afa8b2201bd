// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading a CD image as a read-only folder tree, over libiso9660/libcdio. No Qt, no core: the
// conversion core reads sources through it, and the shell namespace shows an image as a folder
// with it.
//
// Images are recognised by their content; the extension is only a hint for the error text:
//   - 2048-byte-sector images (.iso): one logical sector per 2048 bytes;
//   - raw 2352-byte-sector images (.bin, .img, .mdf) in MODE1 or MODE2 (XA form 1);
//   - a .cue sheet: its first data track is read; its FILE is looked for beside the sheet, also
//     with another case of letters, as sheets made on Windows need. Audio tracks after the data
//     track (mixed-mode discs) are passed over.
//
// Names follow one rule for the whole image: Rock Ridge names where the image has them (full
// length, case kept), else the Joliet names, else the ISO 9660 names without their version
// suffix (";1") and without a trailing "." (case kept). Names are bytes as the image gives them:
// Rock Ridge and Joliet names are UTF-8, plain ISO 9660 names are whatever bytes the disc holds
// (an old Japanese disc's Shift-JIS stays Shift-JIS), so every name found in a listing can be
// given back to look the entry up. The directory records are read by DirectoryRecords.h: Rock
// Ridge's relocated deep folders are shown where they belong, a file in several extents is one
// entry, and entries of a damaged image that no path can name are left out of the listings and
// told apart by damaged().
//
// Paths inside an image are relative to its root, "/"-separated, with or without leading and
// trailing "/" ("" and "/" are the root; "CG/EV" and "/CG/EV/" are the same folder). Looking up
// compares names byte for byte.
//
// A DiscImage is not thread-safe: one thread at a time. It keeps the listings it has read, so a
// folder is read from the image once. Every failure is a DiscError naming the image file. An
// open raw image keeps a small folder of its own under $TMPDIR (a one-track cue sheet for the
// library's raw-sector driver), removed when the object goes.
//
// For a shell namespace folder: open the image once per folder object (or share one), list() the
// folder inside with names, sizes, times and kinds, lookup() a child by its name; a file's bytes
// come from read() or copyTo().

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace kvx::disc {

// A failure on an image: which file, and why, in words for people.
class DiscError : public std::runtime_error {
public:
    DiscError(std::string path, std::string reason, int errorNumber = 0);
    const std::string& path() const { return path_; }
    const std::string& reason() const { return reason_; }
    int errorNumber() const { return errorNumber_; } // errno when the system said why, else 0

private:
    std::string path_;
    std::string reason_;
    int errorNumber_;
};

// How the sectors of the data track lie in the file that holds them.
enum class SectorLayout {
    Cooked2048,    // user data only, 2048 bytes a sector
    RawMode1,      // 2352-byte sectors, 2048 bytes of user data at 16
    RawMode2Form1, // 2352-byte sectors, 2048 bytes of user data at 24
};

// Which of the image's name sets the listings show.
enum class NameSet { RockRidge, Joliet, Iso9660 };

// One run of sectors holding part of a file's data.
struct DiscExtent {
    uint32_t sector = 0;
    uint64_t size = 0; // bytes
};

// One entry of a folder inside an image.
struct DiscEntry {
    std::string name; // after the name rules above; never "." or "..", never holds "/" or NUL
    bool isFolder = false;
    uint64_t size = 0;    // bytes (all its extents); for a folder, its directory's size on the disc
    int64_t modified = 0; // recording time, seconds since 1970-01-01 UTC
    uint32_t sector = 0;  // first logical sector of its data (tells folders apart: loop checks)
    std::string libPath;  // its path from the image's root, "/" + the names ("/" for the root)
    // A file recorded in several extents (2 or more, in file order, sizes adding up to size);
    // empty for the usual file of one extent at sector.
    std::vector<DiscExtent> extents;
};

// An entry of a folder that a damaged image holds but that cannot be given: a name no path can
// hold ("unsafe name"), a folder that leads back to itself or above ("folder loop"), a folder whose
// directory is recorded empty. Listings leave it out; the scan reports it.
struct DamagedEntry {
    std::size_t before = 0; // how many of the folder's listed entries come before it
    std::string name; // as far as it can be shown: a "/" or NUL byte as "\x2F" or "\x00"; empty
                      // when the damage is the folder's own
    std::string reason;
};

class DirectoryReader;

class DiscImage {
public:
    // Opens path as an image (a .cue sheet or a sector image, by content). Throws DiscError when
    // it is not one of the images above, saying what it is not, or when it cannot be read.
    static std::unique_ptr<DiscImage> open(const std::string& path);

    // Whether the file at path looks like an image that open() can read (content, not name):
    // a cheap test of a few bytes for listings that mark images as folders.
    static bool looksLikeImage(const std::string& path);

    ~DiscImage();
    DiscImage(const DiscImage&) = delete;
    DiscImage& operator=(const DiscImage&) = delete;

    const std::string& path() const { return path_; }         // as given to open()
    const std::string& dataFile() const { return dataFile_; } // the file holding the sectors
    SectorLayout layout() const { return layout_; }
    NameSet names() const { return names_; }

    // The root folder as an entry (name empty).
    const DiscEntry& root() const { return root_; }

    // The entries of a folder, in the order the directory records lie on the disc. Throws
    // DiscError when the path names no folder or the folder cannot be read.
    const std::vector<DiscEntry>& list(const std::string& folderPath);
    const std::vector<DiscEntry>& list(const DiscEntry& folder);

    // The entry at path (the root for "" or "/"), or nothing when there is none. Throws
    // DiscError only when a folder on the way cannot be read.
    std::optional<DiscEntry> lookup(const std::string& path);

    // The entries of a folder that its listing leaves out because the image is damaged there, in
    // the order of their records. Throws as list() does.
    const std::vector<DamagedEntry>& damaged(const DiscEntry& folder);

    // Reads size bytes of file from offset into `into`; a read past the file's end or past the
    // image's throws DiscError.
    void read(const DiscEntry& file, uint64_t offset, uint8_t* into, std::size_t size) const;
    // The same, with scratch room for whole raw sectors (any size; a larger one means fewer
    // reads of a raw image, nothing for a 2048-byte-sector one, which reads straight into `into`).
    void read(const DiscEntry& file, uint64_t offset, uint8_t* into, std::size_t size,
              std::span<uint8_t> scratch) const;

    // The file's bytes as one byte range of dataFile() when the image stores them so (2048-byte
    // sectors): where that range starts. Nothing for raw sectors, where each 2048 bytes of data
    // sit between sector headers.
    std::optional<uint64_t> contiguousOffset(const DiscEntry& file) const;

    // The descriptor of dataFile(), open for reading for the life of this object.
    int dataFd() const { return fd_; }

    // Appends size bytes of file from offset to outFd's current position, through buffer (at
    // least one raw sector long). Throws DiscError on the image's side; a failed write throws
    // DiscError naming outputPath.
    void copyTo(const DiscEntry& file, uint64_t offset, uint64_t size, int outFd,
                std::span<uint8_t> buffer, const std::string& outputPath) const;

private:
    DiscImage() = default;
    struct Library;
    void openSectors(const std::string& file, uint64_t trackStart);
    void checkInside(const DiscEntry& entry) const;
    void checkFolder(const DiscEntry& folder) const;
    void readFolder(const DiscEntry& folder);
    void readData(const DiscEntry& file, uint64_t offset, uint8_t* into, std::size_t size,
                  std::span<uint8_t> scratch) const;
    void readSectors(uint64_t firstSector, uint64_t offsetInFirst, uint8_t* into, std::size_t size,
                     std::span<uint8_t> scratch) const;

    std::string path_;
    std::string dataFile_;
    int fd_ = -1;
    uint64_t fileSize_ = 0;
    uint64_t trackStart_ = 0; // byte offset of the data track's sector 0 in dataFile_
    SectorLayout layout_ = SectorLayout::Cooked2048;
    NameSet names_ = NameSet::Iso9660;
    DiscEntry root_;
    std::unique_ptr<Library> lib_;
    std::map<std::string, std::vector<DiscEntry>> listings_;   // by libPath
    std::map<std::string, std::vector<DamagedEntry>> damaged_; // by libPath, beside listings_
    std::unique_ptr<DirectoryReader> directories_;             // made with the first listing
};

// Splits a path that may lead into an image ("/discs/GAME.cue/CG/EV") into the image file and
// the path inside it: the first leading part that names a regular file is the image. Nothing when
// no leading part is a regular file (a plain folder path, or nothing there).
struct ImagePath {
    std::string image;
    std::string inside;
};
std::optional<ImagePath> SplitImagePath(const std::string& path);

} // namespace kvx::disc
