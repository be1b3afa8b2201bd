// SPDX-License-Identifier: GPL-3.0-or-later
#include "disc/DiscImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cdio/cdio.h>
#include <cdio/iso9660.h>
#include <cdio/logging.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "disc/CueSheet.h"
#include "disc/DirectoryRecords.h"

namespace kvx::disc {

namespace {

constexpr uint64_t kCookedSector = 2048;
constexpr uint64_t kRawSector = 2352;
constexpr uint64_t kVolumeDescriptorSector = 16;
constexpr std::size_t kLargestCueSheet = 1 << 20;
const uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// The library reports through a process-wide log handler, which by default prints and, for its
// own consistency checks, aborts. Both are wrong for a reader of untrusted files: messages are
// kept (the last warning tells why a read failed) and a failed check marks the call as failed.
thread_local std::string lastLibraryMessage;
thread_local bool libraryCheckFailed = false;

void KeepLibraryMessage(cdio_log_level_t level, const char message[]) {
    if (level >= CDIO_LOG_WARN)
        lastLibraryMessage = message ? message : "";
    if (level >= CDIO_LOG_ASSERT)
        libraryCheckFailed = true;
}

void QuietLibrary() {
    static const bool installed = (cdio_log_set_handler(KeepLibraryMessage), true);
    (void)installed;
    lastLibraryMessage.clear();
    libraryCheckFailed = false;
}

std::string WithLibraryReason(std::string text) {
    if (!lastLibraryMessage.empty())
        text += " (" + lastLibraryMessage + ")";
    return text;
}

std::string Quoted(std::string_view text) {
    return "'" + std::string(text) + "'";
}

std::string Extension(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return {};
    std::string ext = path.substr(dot + 1);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

// Reads up to size bytes at offset; the count read (short only at the end of the file).
std::size_t ReadUpTo(int fd, uint8_t* into, std::size_t size, uint64_t offset) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = ::pread(fd, into + got, size - got, static_cast<off_t>(offset + got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return got == 0 ? static_cast<std::size_t>(-1) : got;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    return got;
}

bool IsVolumeDescriptor(const uint8_t* p) {
    return p[0] == 1 && std::memcmp(p + 1, "CD001", 5) == 0 && p[6] == 1;
}

// The layout of a sector image, found from its primary volume descriptor (logical sector 16).
std::optional<SectorLayout> FindLayout(int fd) {
    uint8_t sector[kRawSector];
    if (ReadUpTo(fd, sector, 7, kVolumeDescriptorSector * kCookedSector) == 7 &&
        IsVolumeDescriptor(sector))
        return SectorLayout::Cooked2048;
    if (ReadUpTo(fd, sector, 32, kVolumeDescriptorSector * kRawSector) == 32 &&
        std::memcmp(sector, kSync, sizeof kSync) == 0) {
        if (sector[15] == 1 && IsVolumeDescriptor(sector + 16))
            return SectorLayout::RawMode1;
        if (sector[15] == 2 && IsVolumeDescriptor(sector + 24))
            return SectorLayout::RawMode2Form1;
    }
    return std::nullopt;
}

uint64_t DataOffset(SectorLayout layout) {
    switch (layout) {
    case SectorLayout::Cooked2048:
        return 0;
    case SectorLayout::RawMode1:
        return 16;
    case SectorLayout::RawMode2Form1:
        return 24;
    }
    return 0;
}

uint64_t SectorBytes(SectorLayout layout) {
    return layout == SectorLayout::Cooked2048 ? kCookedSector : kRawSector;
}

int64_t EpochSeconds(const struct tm& recorded) {
    // The library gives the recording time as local time; mktime gives it back as a moment.
    struct tm copy = recorded;
    const time_t t = std::mktime(&copy);
    return t == static_cast<time_t>(-1) ? 0 : static_cast<int64_t>(t);
}

std::string WithoutSlashes(const std::string& path) {
    std::size_t begin = 0;
    std::size_t end = path.size();
    while (begin < end && path[begin] == '/')
        ++begin;
    while (end > begin && path[end - 1] == '/')
        --end;
    return path.substr(begin, end - begin);
}

} // namespace

DiscError::DiscError(std::string path, std::string reason, int errorNumber)
    : std::runtime_error(path + ": " + reason), path_(std::move(path)), reason_(std::move(reason)),
      errorNumber_(errorNumber) {}

// The driver reads a cue sheet, and wants a file named after the sheet beside it: both are put
// in a temporary folder of their own (the sheet, and a link to the raw file under the name the
// driver looks for), which lives as long as the handle.
struct RawTrackFolder {
    std::string folder;
    ~RawTrackFolder() {
        if (folder.empty())
            return;
        ::unlink((folder + "/track.cue").c_str());
        ::unlink((folder + "/track.bin").c_str());
        ::rmdir(folder.c_str());
    }
};

// The library's handle on the image. A 2048-byte-sector image is read as an ISO 9660 file. Raw
// sectors go through the library's cue-sheet driver, which reads each sector's user data: its
// plain ISO reader would read a directory of several sectors as one run of bytes, headers and
// all, and lose every entry after the first sector.
struct DiscImage::Library {
    iso9660_t* iso = nullptr;
    CdIo_t* cdio = nullptr;
    std::unique_ptr<RawTrackFolder> place;
    ~Library();
    iso9660_stat_t* stat(const char* path) const {
        return iso ? iso9660_ifs_stat(iso, path) : iso9660_fs_stat(cdio, path);
    }
    CdioList_t* readdir(const char* path) const {
        return iso ? iso9660_ifs_readdir(iso, path) : iso9660_fs_readdir(cdio, path);
    }
};

namespace {

CdIo_t* OpenRawTrack(const std::string& path, SectorLayout layout, RawTrackFolder& place) {
    char* absolute = ::realpath(path.c_str(), nullptr);
    if (!absolute)
        throw DiscError(path, std::strerror(errno), errno);
    const std::string file = absolute;
    std::free(absolute);
    if (file.find_first_of("\"\n\r") != std::string::npos)
        throw DiscError(path, "a raw image whose path holds a quote or a line break, which its "
                              "reader cannot be given");
    const char* tmp = std::getenv("TMPDIR");
    std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/kvx-track-XXXXXX";
    const auto noTemporary = [&]() {
        const int error = errno;
        return DiscError(path,
                         "no temporary folder for reading a raw image (" + folder +
                             "): " + std::strerror(error),
                         error);
    };
    if (!::mkdtemp(folder.data()))
        throw noTemporary();
    place.folder = folder;
    if (::symlink(file.c_str(), (folder + "/track.bin").c_str()) != 0)
        throw noTemporary();
    const std::string sheet = "FILE \"" + file + "\" BINARY\n  TRACK 01 " +
                              (layout == SectorLayout::RawMode1 ? "MODE1/2352" : "MODE2/2352") +
                              "\n    INDEX 01 00:00:00\n";
    const std::string name = folder + "/track.cue";
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        throw noTemporary();
    const bool written =
        ::write(fd, sheet.data(), sheet.size()) == static_cast<ssize_t>(sheet.size());
    ::close(fd);
    if (!written)
        throw noTemporary();
    return cdio_open_cue(name.c_str());
}

} // namespace

DiscImage::Library::~Library() {
    if (iso)
        iso9660_close(iso);
    if (cdio)
        cdio_destroy(cdio);
}

namespace {} // namespace

DiscImage::~DiscImage() {
    lib_.reset();
    if (fd_ >= 0)
        ::close(fd_);
}

bool DiscImage::looksLikeImage(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    bool image = false;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
        image = FindLayout(fd).has_value();
        if (!image && st.st_size <= static_cast<off_t>(kLargestCueSheet)) {
            std::string head(std::min<std::size_t>(static_cast<std::size_t>(st.st_size), 4096), 0);
            const std::size_t got =
                ReadUpTo(fd, reinterpret_cast<uint8_t*>(head.data()), head.size(), 0);
            image = got != static_cast<std::size_t>(-1) &&
                    LooksLikeCueSheet(std::string_view(head).substr(0, got));
        }
    }
    ::close(fd);
    return image;
}

std::unique_ptr<DiscImage> DiscImage::open(const std::string& path) {
    std::unique_ptr<DiscImage> image(new DiscImage());
    image->path_ = path;

    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        throw DiscError(path, std::strerror(errno), errno);
    struct stat st;
    std::string text;
    {
        const int err = ::fstat(fd, &st) != 0 ? errno : 0;
        if (err != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            throw DiscError(path, err ? std::strerror(err) : "not a file, so not a disc image",
                            err);
        }
        if (st.st_size == 0) {
            ::close(fd);
            throw DiscError(path, "an empty file (0 bytes), not a disc image");
        }
        // A cue sheet is small text; anything else is looked at as sectors.
        if (st.st_size <= static_cast<off_t>(kLargestCueSheet)) {
            text.resize(static_cast<std::size_t>(st.st_size));
            const std::size_t got =
                ReadUpTo(fd, reinterpret_cast<uint8_t*>(text.data()), text.size(), 0);
            text.resize(got == static_cast<std::size_t>(-1) ? 0 : got);
        }
        ::close(fd);
    }

    if (LooksLikeCueSheet(text)) {
        const std::vector<CueTrack> tracks = ParseCueSheet(text);
        const auto data = std::find_if(tracks.begin(), tracks.end(),
                                       [](const CueTrack& t) { return t.isData(); });
        if (data == tracks.end())
            throw DiscError(path, "a cue sheet without a data track (an audio CD), so there are "
                                  "no files to read");
        const std::optional<std::string> file = ResolveCueFile(path, data->file);
        if (!file)
            throw DiscError(path, "the cue sheet's data track is in " + Quoted(data->file) +
                                      ", which is not beside it");
        if (!data->firstInFile || data->index1 != 0)
            throw DiscError(path, "the data track does not start at the beginning of " +
                                      Quoted(data->file) + "; such images are not supported");
        image->openSectors(*file, 0);
    } else {
        image->openSectors(path, 0);
    }
    return image;
}

void DiscImage::openSectors(const std::string& file, uint64_t trackStart) {
    dataFile_ = file;
    trackStart_ = trackStart;
    fd_ = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd_ < 0)
        throw DiscError(file, std::strerror(errno), errno);
    struct stat st;
    if (::fstat(fd_, &st) != 0)
        throw DiscError(file, std::strerror(errno), errno);
    if (!S_ISREG(st.st_mode))
        throw DiscError(file, "not a file, so not a disc image");
    fileSize_ = static_cast<uint64_t>(st.st_size);
    if (fileSize_ == 0)
        throw DiscError(file, "an empty file (0 bytes), not a disc image");

    const std::optional<SectorLayout> layout = FindLayout(fd_);
    if (!layout) {
        const std::string ext = Extension(file);
        std::string reason = "not a disc image: no ISO 9660 volume in 2048-byte or raw "
                             "2352-byte sectors";
        if (ext == "ccd" || ext == "mds")
            reason += "; a ." + ext +
                      " file only describes an image: open the .img or .mdf "
                      "beside it";
        else if (ext == "cue")
            reason = "not a cue sheet (no FILE or TRACK line) and not a disc image";
        else if (fileSize_ < (kVolumeDescriptorSector + 1) * kCookedSector)
            reason += " (" + std::to_string(fileSize_) + " bytes, too short for one)";
        throw DiscError(file, reason);
    }
    layout_ = *layout;

    // The library reads the volume descriptors and directories; it finds the layout again by
    // itself, and its reading of the volume descriptor is compared with ours below.
    QuietLibrary();
    const auto openWith = [&](iso_extension_mask_t mask) {
        auto lib = std::make_unique<Library>();
        if (layout_ == SectorLayout::Cooked2048) {
            lib->iso = iso9660_open_ext(file.c_str(), mask);
        } else {
            lib->place = std::make_unique<RawTrackFolder>();
            lib->cdio = OpenRawTrack(file, layout_, *lib->place);
            if (lib->cdio && !iso9660_fs_read_superblock(lib->cdio, mask)) {
                cdio_destroy(lib->cdio);
                lib->cdio = nullptr;
            }
        }
        if ((!lib->iso && !lib->cdio) || libraryCheckFailed)
            throw DiscError(file, WithLibraryReason("a damaged disc image: its volume "
                                                    "descriptors cannot be read"));
        return lib;
    };
    lib_ = openWith(ISO_EXTENSION_ALL & ~ISO_EXTENSION_JOLIET);
    if (lib_->iso) {
        uint8_t ours[kCookedSector];
        uint8_t theirs[kCookedSector];
        readSectors(kVolumeDescriptorSector, 0, ours, sizeof ours, {});
        if (iso9660_iso_seek_read(lib_->iso, theirs, kVolumeDescriptorSector, 1) !=
                static_cast<long>(kCookedSector) ||
            std::memcmp(ours, theirs, sizeof ours) != 0)
            throw DiscError(file, "a disc image whose sector layout is not supported");
    }

    const auto rootOf = [&](const Library& lib) {
        QuietLibrary();
        iso9660_stat_t* stat = lib.stat("/");
        if (!stat || libraryCheckFailed) {
            if (stat)
                iso9660_stat_free(stat);
            throw DiscError(file, WithLibraryReason("a damaged disc image: no root folder"));
        }
        DiscEntry root;
        root.isFolder = true;
        root.sector = stat->lsn;
        root.size = stat->size;
        root.modified = EpochSeconds(stat->tm);
        root.libPath = "/";
        iso9660_stat_free(stat);
        return root;
    };

    // Rock Ridge lives in the primary tree; Joliet names only in their own tree. A primary
    // tree with Rock Ridge names wins; otherwise the Joliet tree if there is one.
    root_ = rootOf(*lib_);
    checkFolder(root_);
    // Rock Ridge shows in the root's own record ("."), read here and not by the library, which
    // cannot list a root recorded with 0 bytes (the directory reader reports that one).
    bool rock = false;
    {
        uint8_t first[kCookedSector];
        readSectors(root_.sector, 0, first, sizeof first, {});
        rock = SharingProtocolSkip(first).has_value();
    }
    if (rock) {
        names_ = NameSet::RockRidge;
        return;
    }
    std::unique_ptr<Library> joliet = openWith(ISO_EXTENSION_ALL);
    const uint8_t jolietLevel = joliet->iso ? iso9660_ifs_get_joliet_level(joliet->iso)
                                            : cdio_get_joliet_level(joliet->cdio);
    if (jolietLevel > 0) {
        const DiscEntry jolietRoot = rootOf(*joliet);
        checkFolder(jolietRoot);
        lib_ = std::move(joliet);
        root_ = jolietRoot;
        names_ = NameSet::Joliet;
    } else {
        names_ = NameSet::Iso9660;
    }
}

void DiscImage::checkInside(const DiscEntry& entry) const {
    const uint64_t sectorSize = SectorBytes(layout_);
    const uint64_t sectors = fileSize_ > trackStart_ ? (fileSize_ - trackStart_) / sectorSize : 0;
    const uint64_t needed = (entry.size + kCookedSector - 1) / kCookedSector;
    if (entry.sector >= sectors || needed > sectors - entry.sector) {
        const std::string what = entry.name.empty() && entry.libPath == "/"
                                     ? std::string("the root folder")
                                     : Quoted(WithoutSlashes(entry.libPath));
        throw DiscError(dataFile_, "a damaged or truncated disc image: " + what +
                                       " lies beyond the end of the file (sector " +
                                       std::to_string(entry.sector) + ", " +
                                       std::to_string(sectors) + " sectors in the file)");
    }
}

void DiscImage::checkFolder(const DiscEntry& folder) const {
    checkInside(folder);
    // A CD's largest folders hold some kilobytes of records; a size far beyond that is damage,
    // and reading it would cost memory for nothing.
    constexpr uint64_t kLargestFolder = 16 << 20;
    if (folder.size > kLargestFolder)
        throw DiscError(dataFile_,
                        "a damaged disc image: the folder " +
                            (folder.libPath == "/" ? std::string("at the root")
                                                   : Quoted(WithoutSlashes(folder.libPath))) +
                            " claims " + std::to_string(folder.size) +
                            " bytes of directory records");
    // The library (2.1.0) trusts each directory record's name length and copies that many bytes,
    // past the record and past its own buffer when a damaged record says more than the record
    // holds. The records' own bounds are checked here first; their contents stay the library's.
    const uint64_t sectors = (folder.size + kCookedSector - 1) / kCookedSector;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(sectors * kCookedSector));
    readSectors(folder.sector, 0, bytes.data(), bytes.size(), {});
    for (std::size_t sector = 0; sector < bytes.size(); sector += kCookedSector) {
        std::size_t at = sector;
        while (at < sector + kCookedSector) {
            const std::size_t length = bytes[at];
            if (length == 0 || at + length > sector + kCookedSector)
                break; // the rest of this sector holds no record (the library skips it too)
            if (length < 34 || 33 + std::size_t{bytes[at + 32]} > length)
                throw DiscError(dataFile_, "a damaged disc image: a directory record of " +
                                               (folder.libPath == "/"
                                                    ? std::string("the root folder")
                                                    : Quoted(WithoutSlashes(folder.libPath))) +
                                               " is malformed");
            at += length;
        }
    }
}

void DiscImage::readFolder(const DiscEntry& folder) {
    checkFolder(folder);
    if (!directories_) {
        const uint64_t sectorSize = SectorBytes(layout_);
        const uint64_t sectors =
            fileSize_ > trackStart_ ? (fileSize_ - trackStart_) / sectorSize : 0;
        directories_ = std::make_unique<DirectoryReader>(
            dataFile_, names_, sectors, root_,
            [this](uint64_t sector, uint8_t* into, std::size_t size) {
                readSectors(sector, 0, into, size, {});
            });
    }
    // The folders from the root down to this one's parent, for the loop checks: each is listed
    // already, as the way here went through it.
    std::vector<FolderOnPath> above;
    if (folder.libPath != "/") {
        above.push_back(FolderOnPath{root_.sector, "/"});
        DiscEntry current = root_;
        const std::string inside = WithoutSlashes(folder.libPath);
        for (std::size_t start = 0, end; (end = inside.find('/', start)) != std::string::npos;
             start = end + 1) {
            const std::string_view name(inside.data() + start, end - start);
            const std::vector<DiscEntry>& entries = list(current);
            const auto child = std::find_if(entries.begin(), entries.end(),
                                            [&](const DiscEntry& e) { return e.name == name; });
            if (child == entries.end())
                break;
            current = *child;
            above.push_back(FolderOnPath{current.sector, current.libPath});
        }
    }
    FolderRecords records = directories_->read(folder, above);
    damaged_[folder.libPath] = std::move(records.damaged);
    listings_[folder.libPath] = std::move(records.entries);
}

const std::vector<DiscEntry>& DiscImage::list(const DiscEntry& folder) {
    if (!folder.isFolder)
        throw DiscError(path_, Quoted(WithoutSlashes(folder.libPath)) + " is not a folder");
    auto found = listings_.find(folder.libPath);
    if (found == listings_.end()) {
        readFolder(folder);
        found = listings_.find(folder.libPath);
    }
    return found->second;
}

const std::vector<DamagedEntry>& DiscImage::damaged(const DiscEntry& folder) {
    list(folder);
    return damaged_.at(folder.libPath);
}

const std::vector<DiscEntry>& DiscImage::list(const std::string& folderPath) {
    const std::optional<DiscEntry> folder = lookup(folderPath);
    if (!folder || !folder->isFolder)
        throw DiscError(path_,
                        "no folder " + Quoted(WithoutSlashes(folderPath)) + " in the disc image");
    return list(*folder);
}

std::optional<DiscEntry> DiscImage::lookup(const std::string& path) {
    const std::string inside = WithoutSlashes(path);
    DiscEntry current = root_;
    std::size_t start = 0;
    while (start < inside.size()) {
        std::size_t end = inside.find('/', start);
        if (end == std::string::npos)
            end = inside.size();
        const std::string_view name(inside.data() + start, end - start);
        start = end + 1;
        if (name.empty())
            continue;
        if (!current.isFolder)
            return std::nullopt;
        const std::vector<DiscEntry>& entries = list(current);
        const auto child = std::find_if(entries.begin(), entries.end(),
                                        [&](const DiscEntry& e) { return e.name == name; });
        if (child == entries.end())
            return std::nullopt;
        current = *child;
    }
    return current;
}

std::optional<uint64_t> DiscImage::contiguousOffset(const DiscEntry& file) const {
    if (layout_ != SectorLayout::Cooked2048)
        return std::nullopt;
    // Extents one after another, each but the last of whole sectors, are one range too.
    for (std::size_t k = 1; k < file.extents.size(); ++k) {
        const DiscExtent& before = file.extents[k - 1];
        if (before.size % kCookedSector != 0 ||
            uint64_t{before.sector} + before.size / kCookedSector != file.extents[k].sector)
            return std::nullopt;
    }
    return trackStart_ + uint64_t{file.sector} * kCookedSector;
}

void DiscImage::readSectors(uint64_t firstSector, uint64_t offsetInFirst, uint8_t* into,
                            std::size_t size, std::span<uint8_t> scratch) const {
    const uint64_t sectorSize = SectorBytes(layout_);
    const uint64_t dataOffset = DataOffset(layout_);
    const auto ended = [&]() {
        return DiscError(dataFile_, "a truncated disc image: it ends at byte " +
                                        std::to_string(fileSize_) + ", inside a file's data");
    };
    if (layout_ == SectorLayout::Cooked2048) {
        const uint64_t at = trackStart_ + firstSector * kCookedSector + offsetInFirst;
        const std::size_t got = ReadUpTo(fd_, into, size, at);
        if (got == static_cast<std::size_t>(-1))
            throw DiscError(dataFile_, std::strerror(errno), errno);
        if (got < size)
            throw ended();
        return;
    }
    // Raw sectors: whole sectors are read into scratch (or one at a time through a small local
    // buffer) and their 2048 bytes of user data gathered.
    uint8_t one[kRawSector];
    std::span<uint8_t> buffer = scratch.size() >= kRawSector ? scratch : std::span<uint8_t>(one);
    const uint64_t perRead = buffer.size() / kRawSector;
    uint64_t sector = firstSector + offsetInFirst / kCookedSector;
    uint64_t skip = offsetInFirst % kCookedSector;
    std::size_t done = 0;
    while (done < size) {
        const uint64_t remaining = skip + (size - done);
        const uint64_t count =
            std::min<uint64_t>(perRead, (remaining + kCookedSector - 1) / kCookedSector);
        const std::size_t want = static_cast<std::size_t>(count * kRawSector);
        const std::size_t got =
            ReadUpTo(fd_, buffer.data(), want, trackStart_ + sector * sectorSize);
        if (got == static_cast<std::size_t>(-1))
            throw DiscError(dataFile_, std::strerror(errno), errno);
        // The last sector need not be whole: only its user data up to what is wanted matters.
        for (uint64_t k = 0; k < count && done < size; ++k) {
            const uint64_t begin = k * kRawSector + dataOffset + skip;
            const std::size_t take =
                static_cast<std::size_t>(std::min<uint64_t>(kCookedSector - skip, size - done));
            if (begin + take > got)
                throw ended();
            std::memmove(into + done, buffer.data() + begin, take);
            done += take;
            skip = 0;
        }
        sector += count;
    }
}

void DiscImage::read(const DiscEntry& file, uint64_t offset, uint8_t* into,
                     std::size_t size) const {
    read(file, offset, into, size, {});
}

void DiscImage::read(const DiscEntry& file, uint64_t offset, uint8_t* into, std::size_t size,
                     std::span<uint8_t> scratch) const {
    if (offset > file.size || size > file.size - offset)
        throw DiscError(dataFile_, "a read past the end of " +
                                       Quoted(WithoutSlashes(file.libPath)) + " in the disc image");
    readData(file, offset, into, size, scratch);
}

void DiscImage::readData(const DiscEntry& file, uint64_t offset, uint8_t* into, std::size_t size,
                         std::span<uint8_t> scratch) const {
    if (file.extents.empty()) {
        readSectors(file.sector, offset, into, size, scratch);
        return;
    }
    // A file in several extents: each part of the range from the extent that holds it.
    uint64_t extentStart = 0;
    for (const DiscExtent& extent : file.extents) {
        if (size == 0)
            break;
        if (offset < extentStart + extent.size) {
            const uint64_t within = offset - extentStart;
            const auto take =
                static_cast<std::size_t>(std::min<uint64_t>(size, extent.size - within));
            readSectors(extent.sector, within, into, take, scratch);
            into += take;
            offset += take;
            size -= take;
        }
        extentStart += extent.size;
    }
}

void DiscImage::copyTo(const DiscEntry& file, uint64_t offset, uint64_t size, int outFd,
                       std::span<uint8_t> buffer, const std::string& outputPath) const {
    if (offset > file.size || size > file.size - offset)
        throw DiscError(dataFile_, "a read past the end of " +
                                       Quoted(WithoutSlashes(file.libPath)) + " in the disc image");
    if (buffer.size() < kRawSector)
        throw DiscError(dataFile_, "copy buffer smaller than one sector");
    // User data gathered at the front of the buffer; the raw sectors of one chunk are read
    // into the whole buffer, and sector k's user data lands at or before where the read put it.
    const std::size_t sectorsPerChunk = buffer.size() / kRawSector;
    uint64_t done = 0;
    while (done < size) {
        std::size_t room = buffer.size();
        if (layout_ != SectorLayout::Cooked2048)
            room = sectorsPerChunk * kCookedSector - (offset + done) % kCookedSector;
        const auto chunk = static_cast<std::size_t>(std::min<uint64_t>(size - done, room));
        readData(file, offset + done, buffer.data(), chunk,
                 layout_ == SectorLayout::Cooked2048 ? std::span<uint8_t>() : buffer);
        std::size_t written = 0;
        while (written < chunk) {
            const ssize_t n = ::write(outFd, buffer.data() + written, chunk - written);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0)
                throw DiscError(outputPath, std::strerror(errno), errno);
            written += static_cast<std::size_t>(n);
        }
        done += chunk;
    }
}

std::optional<ImagePath> SplitImagePath(const std::string& path) {
    std::size_t end = 0;
    while (end != std::string::npos) {
        end = path.find('/', end + 1);
        const std::string prefix = path.substr(0, end);
        if (prefix.empty())
            continue;
        struct stat st;
        if (::stat(prefix.c_str(), &st) != 0)
            return std::nullopt;
        if (S_ISREG(st.st_mode))
            return ImagePath{prefix,
                             end == std::string::npos ? std::string() : path.substr(end + 1)};
        if (!S_ISDIR(st.st_mode))
            return std::nullopt;
    }
    return std::nullopt;
}

} // namespace kvx::disc
