// SPDX-License-Identifier: GPL-3.0-or-later
#include "disc/DiscImage.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <string_view>

#include "disc/DirectoryRecords.h"
#include "disc/ImageFormat.h"
#include "disc/Intl.h"
#include "disc/SectorSource.h"
#include "disc/TextParts.h"
#include "disc/UniqueFd.h"

namespace kvx::disc {

namespace {

// Opens a disc image, finds the ISO 9660 volume in it and serves its folders and file bytes.
// Opening probes the content, reads a track layout, builds the sector source, then settles the
// volume track, the address base, the root entry and the name set, in that order, since each step
// rests on the ones before. Listings and lookups share one cache keyed by the folder's path and
// filled on first use. File reads are bounds-checked, split by extent, and shifted by the address
// base just before they reach the sector source.
constexpr uint64_t kVolumeDescriptorSector = 16;
// Volume descriptors end with a terminator; a run of more than this many is damage.
constexpr uint64_t kMostVolumeDescriptors = 64;

// Reads a little-endian 32-bit number one byte at a time, so p needs no alignment and the host's
// byte order does not matter: 00 08 00 00 gives 2048. Each byte is widened to unsigned first, so
// that shifting the top one by 24 cannot run into an int's sign bit.
uint32_t Le32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

// Trims both ends only: "/CG/EV/" becomes "CG/EV" and "///" becomes "". Doubled slashes in the
// middle stay, so code that walks the result has to cope with empty names.
std::string WithoutSlashes(const std::string& path) {
    std::size_t begin = 0;
    std::size_t end = path.size();
    while (begin < end && path[begin] == '/')
        ++begin;
    // Stopping at begin keeps a path made only of slashes from being trimmed past its own start.
    while (end > begin && path[end - 1] == '/')
        --end;
    return path.substr(begin, end - begin);
}

} // namespace

// The base class is built first, from path and reason while they are still whole; only then are
// they moved into the members. Moving them any earlier would leave what() empty or cut short.
DiscError::DiscError(std::string path, std::string reason, int errorNumber)
    : std::runtime_error(path + ": " + reason), path_(std::move(path)), reason_(std::move(reason)),
      errorNumber_(errorNumber) {}

// Defined here and not in the header, because the header only forward-declares SectorSource and
// DirectoryReader, and a unique_ptr needs the complete type to delete what it owns.
DiscImage::~DiscImage() = default;

namespace {

// Opens path for looking at: a plain file that is not empty, or a DiscError saying what it is.
UniqueFd OpenGiven(const std::string& path, uint64_t& size, int dirFd = AT_FDCWD) {
    // O_NONBLOCK keeps the open from waiting for a writer when the path is a pipe, so the type
    // check below gets its turn; O_NOCTTY keeps a terminal from becoming the controlling one.
    // dirFd matters only for a relative path.
    UniqueFd fd(::openat(dirFd, path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!fd)
        throw DiscError(path, std::strerror(errno), errno);
    struct stat st;
    // The type and size are taken from the open descriptor, not from the path, so they describe
    // the very file that will be read even if the path is replaced meanwhile.
    if (::fstat(fd.get(), &st) != 0)
        throw DiscError(path, std::strerror(errno), errno);
    if (!S_ISREG(st.st_mode))
        throw DiscError(path, S_ISFIFO(st.st_mode)  ? _("a pipe, not a disc image")
                              : S_ISDIR(st.st_mode) ? _("a folder, not a disc image")
                                                    : _("not a file, so not a disc image"));
    size = static_cast<uint64_t>(st.st_size);
    if (size == 0)
        throw DiscError(path, _("an empty file (0 bytes), not a disc image"));
    return fd;
}

} // namespace

bool DiscImage::looksLikeImage(const std::string& path) {
    return looksLikeImageAt(AT_FDCWD, path);
}

// Runs the same opening checks and content test as open() but reads no layout. A DiscError on the
// way, such as a missing file, a folder or an empty file, counts as "no"; other exceptions still
// pass through.
bool DiscImage::looksLikeImageAt(int dirFd, const std::string& path) {
    try {
        uint64_t size = 0;
        const UniqueFd fd = OpenGiven(path, size, dirFd);
        return FormatOfContent(ImageProbe(path, fd.get(), size)) != nullptr;
    } catch (const DiscError&) {
        return false;
    }
}

// Either returns an image with its volume found and its root checked, or throws; a half-built
// object is destroyed by its unique_ptr on the way out.
std::unique_ptr<DiscImage> DiscImage::open(const std::string& path) {
    std::unique_ptr<DiscImage> image(new DiscImage());
    image->path_ = path;
    // Declared outside the block because it has to outlive the probe. The descriptor used for
    // probing closes at the block's end, before the sector source is built.
    DiscLayout layout;
    {
        uint64_t size = 0;
        const UniqueFd fd = OpenGiven(path, size);
        const ImageProbe probe(path, fd.get(), size);
        const ImageFormat* format = FormatOfContent(probe);
        if (!format) {
            // The extension is consulted only once the content has matched nothing, and only to
            // choose the wording: a file named as some other known format is told it is not that
            // one.
            const ImageFormat* named = FormatOfName(path);
            std::string reason = _("not a disc image: no ISO 9660 volume in sectors of 2048, "
                                   "2336, 2352 or 2448 bytes");
            if (named && named != &kSectorImageFormat)
                reason = intl::Format(_("not a %s (its content is none of the disc-image formats "
                                        "read here)"),
                                      _(named->name.data()));
            else if (size < (kVolumeDescriptorSector + 1) * kCookedSector)
                reason +=
                    intl::Format(_(" (%s bytes, too short for one)"), std::to_string(size).c_str());
            throw DiscError(path, reason);
        }
        layout = format->read(probe);
    }
    CheckLayout(layout, path);
    image->sectors_ = std::make_unique<SectorSource>(layout, path);
    image->openVolume();
    return image;
}

// Picks the volume's track, reads its descriptors, decides how its addresses count, then chooses
// the root and name set. It must run once, after sectors_ is set and before any listing or read.
void DiscImage::openVolume() {
    const SectorSource& source = *sectors_;
    const std::vector<Track>& tracks = source.tracks();

    // The volume a drive shows: the last session's first data track that holds one. Earlier
    // sessions are tried after it, so that a disc whose last session is damaged still reads.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        // Mode 2 Form 2 tracks are passed over as places to look for the volume, though they
        // remain in the sector source.
        if (tracks[i].isData() && tracks[i].mode != TrackMode::Mode2Form2)
            order.push_back(i);
    }
    if (order.empty())
        throw DiscError(path_, _("a disc without a data track (an audio CD), so there are no "
                                 "files to read"));
    // Highest session first. The sort is stable, so tracks of one session keep their order on the
    // disc: tracks 0, 1 and 2 in sessions 1, 1 and 2 are tried as 2, 0, 1.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return tracks[a].session > tracks[b].session;
    });

    uint8_t sector[kCookedSector];
    // Tells whether the sector at lba is a volume descriptor of the given type: the type byte, the
    // "CD001" mark and version 1 must all match. It overwrites the shared sector buffer.
    const auto isVolume = [&](int64_t lba, uint8_t type) {
        if (!source.holds(lba, 1))
            return false;
        // A sector that cannot be read counts as no volume here, so the search moves on to the
        // next track instead of failing the whole open.
        try {
            source.read(lba, 0, sector, sizeof sector, {});
        } catch (const DiscError&) {
            return false;
        }
        return sector[0] == type && std::memcmp(sector + 1, "CD001", 5) == 0 && sector[6] == 1;
    };
    std::optional<std::size_t> found;
    for (const std::size_t i : order) {
        if (isVolume(tracks[i].startLba + kVolumeDescriptorSector, 1)) {
            found = i;
            break;
        }
    }
    if (!found) {
        // When no track holds a volume, the message speaks of the first one tried. If its data
        // lies in a file other than the one given, that file is named, since it is the one to look
        // at.
        const Track& track = tracks[order.front()];
        const std::string reason =
            track.file == path_
                ? std::string(_("not a disc image: no ISO 9660 volume in sectors of 2048, 2336, "
                                "2352 or 2448 bytes"))
                : intl::Format(_("not a disc image: no ISO 9660 volume in its data track (in %s)"),
                               Quoted(track.file).c_str());
        throw DiscError(path_, reason);
    }
    volumeTrack_ = *found;
    const Track& track = tracks[volumeTrack_];
    const int64_t base = track.startLba;

    // The volume descriptors: the primary one, and a Joliet one when there is one.
    std::optional<DiscEntry> primary, joliet;
    // Builds the root entry from the directory record embedded at byte 156 of a descriptor. The
    // record holds its numbers in both byte orders, and the little-endian copies are the ones
    // read. The name stays empty, and libPath "/" is what marks the root elsewhere.
    const auto rootOf = [&](const uint8_t* descriptor) {
        const uint8_t* record = descriptor + 156;
        DiscEntry root;
        root.isFolder = true;
        root.sector = Le32(record + 2);
        root.size = Le32(record + 10);
        root.modified = RecordTime(record + 18);
        root.libPath = "/";
        return root;
    };
    for (uint64_t k = 0; k < kMostVolumeDescriptors; ++k) {
        const int64_t lba = base + static_cast<int64_t>(kVolumeDescriptorSector + k);
        if (!source.holds(lba, 1))
            break;
        // Not guarded as in the search above: the track is already chosen, so a read failure here
        // ends the open.
        source.read(lba, 0, sector, sizeof sector, {});
        if (std::memcmp(sector + 1, "CD001", 5) != 0 || sector[0] == 255)
            break;
        // The first primary descriptor wins, and later copies are ignored; the Joliet one below is
        // treated the same way.
        if (sector[0] == 1 && !primary)
            primary = rootOf(sector);
        // A type 2 descriptor is Joliet only when it carries one of these three escape sequences,
        // which announce UCS-2 names; other supplementary descriptors are passed over.
        const bool jolietEscape = sector[88] == '%' && sector[89] == '/' &&
                                  (sector[90] == '@' || sector[90] == 'C' || sector[90] == 'E');
        if (sector[0] == 2 && jolietEscape && !joliet)
            joliet = rootOf(sector);
    }
    if (!primary)
        throw DiscError(path_, _("a damaged disc image: its volume descriptors cannot be read"));

    // Addresses are the disc's own; an image made of a later session alone, or a descriptor
    // that starts the track elsewhere, may give them from the track's start instead: the root
    // folder, always written in the volume's own session, tells which.
    const auto inVolume = [&](int64_t lba) {
        const std::optional<std::size_t> at = source.trackAt(lba);
        return at && tracks[*at].session == track.session;
    };
    // Zero means the volume's addresses are already the disc's own. With a track starting at 1000
    // and a root at sector 20, the base becomes 1000 only if sector 20 lies outside the volume's
    // session and sector 1020 lies inside it. When neither fits, it stays 0 and checkFolder()
    // judges the address.
    addressBase_ = 0;
    if (!inVolume(primary->sector) && inVolume(base + primary->sector))
        addressBase_ = base;

    root_ = *primary;
    // Must follow the choice of addressBase_, which both the bounds check and the read use. It
    // also makes sure the root's first sector exists before it is read below.
    checkFolder(root_);
    // Rock Ridge shows in the root's own record ("."), which opens its system use area with
    // the sharing protocol's "SP" entry (read also when the root is recorded with 0 bytes: the
    // directory reader reports that one).
    bool rock = false;
    {
        uint8_t first[kCookedSector];
        readSectors(root_.sector, 0, first, sizeof first, {});
        rock = SharingProtocolSkip(first).has_value();
    }
    if (rock) {
        names_ = NameSet::RockRidge;
    } else if (joliet) {
        // The Joliet tree has its own root directory, so it is checked separately, and before
        // root_ is replaced. root_ and names_ change together, since the directory reader is given
        // both.
        checkFolder(*joliet);
        root_ = *joliet;
        names_ = NameSet::Joliet;
    } else {
        names_ = NameSet::Iso9660;
    }
}

const std::string& DiscImage::dataFile() const {
    return sectors_->fileOf(volumeTrack_);
}

const Track& DiscImage::dataTrack() const {
    return sectors_->tracks()[volumeTrack_];
}

int DiscImage::dataFd() const {
    return sectors_->fdOf(volumeTrack_);
}

// The path given to open() comes first, then the data files in track order. Each file is listed
// once, even when several tracks share it or when the image is its own data file.
std::vector<std::string> DiscImage::files() const {
    std::vector<std::string> files = {path_};
    for (std::size_t i = 0; i < sectors_->tracks().size(); ++i) {
        const std::string& file = sectors_->fileOf(i);
        if (std::find(files.begin(), files.end(), file) == files.end())
            files.push_back(file);
    }
    return files;
}

// Takes an address as the volume gives it, not a disc address. One that lies in no track gets the
// sector size of the volume's own track.
uint32_t DiscImage::sectorSizeAt(uint64_t sector) const {
    const std::optional<std::size_t> at =
        sectors_->trackAt(addressBase_ + static_cast<int64_t>(sector));
    return at ? sectors_->tracks()[*at].sectorSize : dataTrack().sectorSize;
}

// Throws unless all the sectors the entry needs are held by the sector source. The size is rounded
// up, so 2049 bytes need 2 sectors, and an empty entry must still point at one existing sector.
void DiscImage::checkInside(const DiscEntry& entry) const {
    const uint64_t needed = (entry.size + kCookedSector - 1) / kCookedSector;
    const int64_t first = addressBase_ + static_cast<int64_t>(entry.sector);
    if (!sectors_->holds(first, std::max<uint64_t>(needed, 1))) {
        const std::string what = entry.name.empty() && entry.libPath == "/"
                                     ? std::string(_("the root folder"))
                                     : Quoted(WithoutSlashes(entry.libPath));
        const Track& track = dataTrack();
        throw DiscError(dataFile(),
                        intl::Format(_("a damaged or truncated disc image: %s lies beyond the end "
                                       "of the file (sector %s, %s sectors in the file)"),
                                     what.c_str(), std::to_string(entry.sector).c_str(),
                                     std::to_string(track.startLba + track.sectors).c_str()));
    }
}

// Judges a folder's raw records without turning them into entries. The order matters: the bounds
// and the size limit come first, so a damaged size is refused before the buffer for it is
// allocated.
void DiscImage::checkFolder(const DiscEntry& folder) const {
    checkInside(folder);
    // A CD's largest folders hold some kilobytes of records; a size far beyond that is damage,
    // and reading it would cost memory for nothing.
    constexpr uint64_t kLargestFolder = 16 << 20;
    if (folder.size > kLargestFolder)
        throw DiscError(dataFile(),
                        "a damaged disc image: the folder " +
                            (folder.libPath == "/" ? std::string("at the root")
                                                   : Quoted(WithoutSlashes(folder.libPath))) +
                            " claims " + std::to_string(folder.size) +
                            " bytes of directory records");
    // Every record's own bounds are checked before the folder is read: a damaged record whose
    // name is longer than the record makes the whole folder unreadable, said as such.
    const uint64_t sectors = (folder.size + kCookedSector - 1) / kCookedSector;
    std::vector<uint8_t> bytes(static_cast<std::size_t>(sectors * kCookedSector));
    readSectors(folder.sector, 0, bytes.data(), bytes.size(), {});
    // Goes sector by sector, because a record does not cross from one sector into the next; a zero
    // length byte marks the padding after a sector's last record.
    for (std::size_t sector = 0; sector < bytes.size(); sector += kCookedSector) {
        std::size_t at = sector;
        while (at < sector + kCookedSector) {
            const std::size_t length = bytes[at];
            if (length == 0 || at + length > sector + kCookedSector)
                break; // the rest of this sector holds no record
            // A record has 33 fixed bytes and then its name, with the name's length in byte 32. A
            // length of 40 with a name of 8 is refused, since 33 + 8 is 41. Testing for 34 first
            // means byte 32 is known to lie within the record when it is read.
            if (length < 34 || 33 + std::size_t{bytes[at + 32]} > length)
                throw DiscError(dataFile(), "a damaged disc image: a directory record of " +
                                                (folder.libPath == "/"
                                                     ? std::string("the root folder")
                                                     : Quoted(WithoutSlashes(folder.libPath))) +
                                                " is malformed");
            at += length;
        }
    }
}

// Reads one folder into listings_. Called by records() when the folder is not cached yet, and it
// may call list() for the folders above it; that recursion ends because each of those paths is
// shorter.
void DiscImage::readFolder(const DiscEntry& folder) {
    checkFolder(folder);
    if (!directories_) {
        // The volume's addresses reach as far as the last data track; a sector between tracks
        // is refused by the sector source when it is read.
        uint64_t sectors = 0;
        for (const Track& track : sectors_->tracks()) {
            // Track ends are disc addresses, so the base is taken off to count in the volume's
            // own: a track from 1000 with 500 sectors ends at 500 when the base is 1000. A track
            // that ends before the base is left out.
            const int64_t end = track.startLba + static_cast<int64_t>(track.sectors) - addressBase_;
            if (track.isData() && end > 0)
                sectors = std::max(sectors, static_cast<uint64_t>(end));
        }
        // Made late because it needs the names, root and base that openVolume() settles. The
        // callback holds this, which stays valid because the image cannot be copied and owns the
        // reader.
        directories_ = std::make_unique<DirectoryReader>(
            dataFile(), names_, sectors, root_,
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
        // Visits only the names followed by a slash, so the folder itself is not added: for
        // "CG/EV/A" it adds CG and EV, after the root added above.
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
    // The right side is evaluated first, so a read that throws leaves no empty listing behind, and
    // a later call tries again.
    listings_[folder.libPath] = directories_->read(folder, above);
}

// The one way into the cache, shared by list() and damaged(). The reference it returns stays good
// while other folders are read, because inserting into a std::map does not move its existing
// elements.
const FolderRecords& DiscImage::records(const DiscEntry& folder) {
    if (!folder.isFolder)
        throw DiscError(path_, Quoted(WithoutSlashes(folder.libPath)) + " is not a folder");
    auto found = listings_.find(folder.libPath);
    if (found == listings_.end()) {
        readFolder(folder);
        found = listings_.find(folder.libPath);
    }
    return found->second;
}

const std::vector<DiscEntry>& DiscImage::list(const DiscEntry& folder) {
    return records(folder).entries;
}

const std::vector<DamagedEntry>& DiscImage::damaged(const DiscEntry& folder) {
    return records(folder).damaged;
}

const std::vector<DiscEntry>& DiscImage::list(const std::string& folderPath) {
    const std::optional<DiscEntry> folder = lookup(folderPath);
    if (!folder || !folder->isFolder)
        throw DiscError(path_,
                        "no folder " + Quoted(WithoutSlashes(folderPath)) + " in the disc image");
    return list(*folder);
}

// Walks down from the root, listing each folder on the way, so it can fill the cache. Empty names
// are skipped, which makes "CG//EV" the same as "CG/EV". A name below a plain file gives nothing
// rather than an error.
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
        // A copy, not a pointer into the listing, so current does not depend on the entries vector
        // of the folder just left.
        current = *child;
    }
    return current;
}

std::optional<DiscImage::ByteRange> DiscImage::contiguousBytes(const DiscEntry& file) const {
    // Extents one after another, each but the last of whole sectors, are one range too.
    for (std::size_t k = 1; k < file.extents.size(); ++k) {
        const DiscExtent& before = file.extents[k - 1];
        // A first extent at sector 100 of 4096 bytes fills two sectors, so the next one must start
        // at 102. A part-filled sector before the last extent would put padding inside the range.
        if (before.size % kCookedSector != 0 ||
            uint64_t{before.sector} + before.size / kCookedSector != file.extents[k].sector)
            return std::nullopt;
    }
    const std::optional<SectorSource::Contiguous> range =
        sectors_->contiguous(addressBase_ + static_cast<int64_t>(file.sector), file.size);
    if (!range)
        return std::nullopt;
    return ByteRange{range->fd, range->offset};
}

std::optional<uint64_t> DiscImage::contiguousOffset(const DiscEntry& file) const {
    const std::optional<ByteRange> range = contiguousBytes(file);
    // An offset alone does not say which file it belongs to, so it is given only when the range
    // lies behind the descriptor that dataFd() returns.
    if (!range || range->fd != dataFd())
        return std::nullopt;
    return range->offset;
}

// The single place where reads turn the volume's addresses into disc addresses. Callers pass
// sectors as the directory records give them; adding the base beforehand would count it twice.
void DiscImage::readSectors(uint64_t firstSector, uint64_t offsetInFirst, uint8_t* into,
                            std::size_t size, std::span<uint8_t> scratch) const {
    sectors_->read(addressBase_ + static_cast<int64_t>(firstSector), offsetInFirst, into, size,
                   scratch);
}

void DiscImage::read(const DiscEntry& file, uint64_t offset, uint8_t* into,
                     std::size_t size) const {
    read(file, offset, into, size, {});
}

void DiscImage::read(const DiscEntry& file, uint64_t offset, uint8_t* into, std::size_t size,
                     std::span<uint8_t> scratch) const {
    // Written as a subtraction because offset + size could wrap around. In a file of 100 bytes,
    // offset 90 leaves 10, so a read of 20 is refused, while an empty read at offset 100 passes.
    if (offset > file.size || size > file.size - offset)
        throw DiscError(dataFile(), "a read past the end of " +
                                        Quoted(WithoutSlashes(file.libPath)) +
                                        " in the disc image");
    readData(file, offset, into, size, scratch);
}

// Expects a range already checked against the file's size; it does no such check itself.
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
        // With extents of 4096 and 1000 bytes, reading 200 bytes from 4000 takes 96 from the
        // first. The offset is then 4096, exactly where the second extent starts, and the other
        // 104 come from there.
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

// Works in chunks: reads as much user data as the buffer allows, writes all of it, then goes on.
// If it throws midway, what was already written stays in the output.
void DiscImage::copyTo(const DiscEntry& file, uint64_t offset, uint64_t size, int outFd,
                       std::span<uint8_t> buffer, const std::string& outputPath) const {
    if (offset > file.size || size > file.size - offset)
        throw DiscError(dataFile(), "a read past the end of " +
                                        Quoted(WithoutSlashes(file.libPath)) +
                                        " in the disc image");
    const uint32_t sectorSize = sectorSizeAt(file.sector);
    // A raw sector has to fit whole, or no chunk could make progress.
    if (buffer.size() < sectorSize)
        throw DiscError(dataFile(), "copy buffer smaller than one sector");
    // User data gathered at the front of the buffer; the sectors of one chunk are read into the
    // whole buffer, and sector k's user data lands at or before where the read put it.
    const bool cooked = sectorSize == kCookedSector;
    const std::size_t sectorsPerChunk = buffer.size() / sectorSize;
    uint64_t done = 0;
    while (done < size) {
        uint64_t room = buffer.size();
        // Two raw sectors of 2352 bytes in the buffer carry 4096 bytes of user data. Starting 100
        // bytes into a sector leaves room for 3996, so the chunk ends on a sector boundary and
        // needs no third sector.
        if (!cooked)
            room = sectorsPerChunk * kCookedSector - (offset + done) % kCookedSector;
        // A chunk stays inside one extent: the raw sectors of another would be read over the
        // user data already gathered at the buffer's front.
        uint64_t extentEnd = 0;
        for (const DiscExtent& extent : file.extents) {
            extentEnd += extent.size;
            if (offset + done < extentEnd) {
                room = std::min(room, extentEnd - (offset + done));
                break;
            }
        }
        const auto chunk = static_cast<std::size_t>(std::min<uint64_t>(size - done, room));
        // For raw sectors the buffer is both destination and scratch; 2048-byte sectors are read
        // straight into it and need no scratch.
        readData(file, offset + done, buffer.data(), chunk, cooked ? std::span<uint8_t>() : buffer);
        std::size_t written = 0;
        // write() may take only part of the chunk or be interrupted by a signal, so the loop
        // repeats until the chunk is out; the next read overwrites the buffer.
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

// Tries ever longer leading parts: "/discs/GAME.cue/CG" is tested as "/discs", then
// "/discs/GAME.cue", which is a file, leaving "CG". A part that is missing, or is neither file nor
// folder, ends the search. Only the file type is checked here, not whether the content is an
// image.
std::optional<ImagePath> SplitImagePath(const std::string& path) {
    std::size_t end = 0;
    while (end != std::string::npos) {
        // Searching from end + 1 steps over a leading slash, so the root alone is not tried as a
        // prefix. Without another slash, end becomes npos, the whole path is tested and the loop
        // ends.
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
