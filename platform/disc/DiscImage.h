// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Reading a disc image as a read-only folder tree. No Qt, no core: the conversion core reads
// sources through it, and the shell namespace shows an image as a folder with it.
//
// Three layers: the table of formats (ImageFormat.h: .iso and raw sector images, .cue, .toc,
// .mds/.mdf, .ccd/.img, .nrg; each recognised by its content, the extension only a hint for the
// wording of errors) reads a descriptor into tracks (DiscLayout.h); the sector source
// (SectorSource.h) reads the user data of any logical sector of them, whatever their layout;
// the file system here reads the ISO 9660 volume through it. Where a disc has several sessions
// or data tracks, the volume is the one a drive shows: the last session's data track, its
// addresses the disc's own.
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
// folder is read from the image once. Every failure is a DiscError naming the file given (and,
// in its reason, the data file a descriptor names when that is where it failed). The image
// holds one descriptor for each data file while it lives, and writes nothing anywhere.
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

#include "disc/DiscError.h"
#include "disc/DiscLayout.h"

namespace kvx::disc {

class SectorSource;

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

// What reading a folder's records gave: the entries it lists and those it could not give.
struct FolderRecords {
    std::vector<DiscEntry> entries;
    std::vector<DamagedEntry> damaged;
};

class DirectoryReader;

class DiscImage {
public:
    // Opens path as an image of any format of the table, told by its content. Throws DiscError
    // when it is none of them, saying what it is not, or when it cannot be read.
    static std::unique_ptr<DiscImage> open(const std::string& path);

    // Whether the file at path passes the content test of a format of the table: a few bytes
    // read, no full open, for listings that show images as folders.
    static bool looksLikeImage(const std::string& path);
    // The same for the file path names in the folder open as dirFd (AT_FDCWD: the current one).
    static bool looksLikeImageAt(int dirFd, const std::string& path);

    ~DiscImage();
    DiscImage(const DiscImage&) = delete;
    DiscImage& operator=(const DiscImage&) = delete;

    const std::string& path() const { return path_; } // as given to open()
    // The file holding the volume's sectors (the image itself, or the data file a descriptor
    // names), and the track the volume is in.
    const std::string& dataFile() const;
    const Track& dataTrack() const;
    // Every file the image reads (the descriptor and its data files).
    std::vector<std::string> files() const;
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

    // The file's bytes as one byte range of a data file when the image stores them so (2048-byte
    // sectors): that file's descriptor (open for the life of this object) and where the range
    // starts. Nothing for other layouts, where each 2048 bytes of data sit between sector
    // headers, so the bytes are gathered by read() or copyTo().
    struct ByteRange {
        int fd;
        uint64_t offset;
    };
    std::optional<ByteRange> contiguousBytes(const DiscEntry& file) const;
    // The same for a file of dataFile(): the offset in dataFd(). Nothing also when the file's
    // bytes lie in another data file (a disc of one file a track).
    std::optional<uint64_t> contiguousOffset(const DiscEntry& file) const;
    // The descriptor of dataFile(), open for reading for the life of this object.
    int dataFd() const;

    // Appends size bytes of file from offset to outFd's current position, through buffer (at
    // least one raw sector long). Throws DiscError on the image's side; a failed write throws
    // DiscError naming outputPath.
    void copyTo(const DiscEntry& file, uint64_t offset, uint64_t size, int outFd,
                std::span<uint8_t> buffer, const std::string& outputPath) const;

private:
    DiscImage() = default;
    void openVolume();
    void checkInside(const DiscEntry& entry) const;
    void checkFolder(const DiscEntry& folder) const;
    void readFolder(const DiscEntry& folder);
    const FolderRecords& records(const DiscEntry& folder);
    void readData(const DiscEntry& file, uint64_t offset, uint8_t* into, std::size_t size,
                  std::span<uint8_t> scratch) const;
    void readSectors(uint64_t firstSector, uint64_t offsetInFirst, uint8_t* into, std::size_t size,
                     std::span<uint8_t> scratch) const;
    uint32_t sectorSizeAt(uint64_t sector) const;

    std::string path_;
    std::unique_ptr<SectorSource> sectors_;
    std::size_t volumeTrack_ = 0; // the track of the sector source holding the volume
    int64_t addressBase_ = 0;     // added to the volume's addresses to give the disc's own
    NameSet names_ = NameSet::Iso9660;
    DiscEntry root_;
    std::map<std::string, FolderRecords> listings_; // by libPath
    std::unique_ptr<DirectoryReader> directories_;  // made with the first listing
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
