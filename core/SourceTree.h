// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one seam through which the scan and the extraction read a source: a folder tree on disc or
// a disc image. Both keep the same rules (listing order, sizes, exact bytes); only the reading
// differs. A tree, its folders and its files are used by one thread at a time (the scan reads on
// a thread of its own while it runs), never by two at once.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/FileError.h"

namespace kvx {

// A folder that cannot be opened, or whose listing breaks off: it contributes nothing (more),
// and the walk goes on. Told apart from other FileErrors, which report damage to the source.
class FolderUnlisted : public FileError {
public:
    using FileError::FileError;
};

// An entry of a folder that the source holds but cannot give (in a damaged disc image: a name no
// path can hold, a folder that leads back up): reported as a folder that cannot be listed is,
// and the listing goes on after it.
class EntryUnreadable : public FolderUnlisted {
public:
    using FolderUnlisted::FolderUnlisted;
};

// One entry of a source folder, in the order the folder lists it.
struct SourceEntry {
    std::string name;
    bool isFolder = false;
    std::size_t index = 0; // the listing's own position of the entry
};

// What reading the first bytes of a file gave.
struct HeadBytes {
    std::size_t count = 0; // bytes read into the buffer
    uint64_t size = 0;     // the file's size, as its folder knows it
    bool regular = true;   // a plain file (not a device, pipe or socket)
};

// One folder of a source, being listed.
class SourceFolder {
public:
    virtual ~SourceFolder() = default;
    // Two folders with the same identity are the same folder (a link to an ancestor, a
    // directory record pointing back up): the scan enters none twice on one way down.
    virtual std::pair<uint64_t, uint64_t> identity() const = 0;
    // The next entry; false at the end. Throws FolderUnlisted when the listing breaks off,
    // EntryUnreadable for an entry that cannot be given (the next call goes on after it).
    virtual bool next(SourceEntry& entry) = 0;
    // The sub-folder entry names. Throws FolderUnlisted when it cannot be listed (it contributes
    // nothing), FileError when the source is damaged there (a disc image's folder that cannot be
    // read), which is a failure to report rather than an empty folder.
    virtual std::unique_ptr<SourceFolder> openFolder(const SourceEntry& entry) = 0;
    // Reads up to into.size() bytes from the start of the file entry names. Throws FileError
    // (Open or Read) with the file's full path.
    virtual HeadBytes readHead(const SourceEntry& entry, std::span<uint8_t> into) = 0;
};

// A file on disc as the system tells files apart: device and inode (st_dev, st_ino).
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
};

// A file's bytes as one run of a file open for reading: its descriptor (owned by the source) and
// the offset there of the file's first byte.
struct StoredRun {
    int fd = -1;
    uint64_t offset = 0;
};

// One file of a source, open for reading.
class SourceFile {
public:
    virtual ~SourceFile() = default;
    virtual uint64_t size() const = 0;
    // Reads exactly size bytes at offset, or throws FileError (Read) with the file's full path.
    virtual void readAt(uint64_t offset, uint8_t* into, std::size_t size) = 0;
    // A hint that the file is about to be read once from start to end.
    virtual void willReadSequentially() {}
    // The files on disc that hold this file's bytes, found on the open descriptors: the file
    // itself in a folder, the image's files for a file inside a disc image. No output may take
    // the place of one of them.
    virtual std::vector<FileIdentity> storage() const { return {}; }
    // Where the whole file lies as one run of bytes, so that the kernel can copy it; nothing when
    // it does not (raw sectors, each 2048 bytes of data between sector headers).
    virtual std::optional<StoredRun> storedRun() const { return std::nullopt; }
};

class SourceTree {
public:
    virtual ~SourceTree() = default;
    // The folder relativePath ("" for the root, otherwise ending in "/"). Throws FolderUnlisted
    // when it cannot be listed, FileError when the source is damaged there.
    virtual std::unique_ptr<SourceFolder> openFolder(const std::string& relativePath) = 0;
    // The file relativePath + name. Throws FileError (Open) with its full path when it cannot be
    // opened or is not a plain file.
    virtual std::unique_ptr<SourceFile> openFile(const std::string& relativePath,
                                                 const std::string& name) = 0;
};

// Opens a source by its path as the converter state holds it (empty: the current folder,
// otherwise ending in "/"): a folder, a disc image file, or a folder inside an image
// ("/discs/GAME.cue/CG/"). Error paths begin with the text given. A folder that cannot be listed
// opens (its openFolder() then throws FolderUnlisted, as for any folder that cannot be listed);
// throws FileError
// (Open) when the path leads into a file that is not a readable disc image, or to a folder
// that the image does not hold.
std::unique_ptr<SourceTree> OpenSource(const std::string& sourceFolder);

// Why the file at path (a named pipe, a device, a socket) can be no source: "a named pipe (FIFO),
// not a folder or a disc image file".
std::string NeitherFolderNorImage(const std::string& path);

// The POSIX folder tree at folder (empty: the current folder, otherwise ending in "/").
std::unique_ptr<SourceTree> OpenFolderSource(const std::string& folder);

} // namespace kvx
