// SPDX-License-Identifier: GPL-3.0-or-later
#include "disc/SectorSource.h"
#include "disc/Intl.h"
#include "disc/TextParts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kvx::disc {

namespace {

const uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Reads up to size bytes at offset; the count read (short only at the end of the file), or -1.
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

// Reads the user data of sectors of size sectorSize from byte `at` on into `into`: size bytes,
// the first skip bytes of the first sector's user data left out. False when the file gave less
// than asked (nothing is said of what `into` then holds).
bool GatherDirect(int fd, uint64_t at, uint64_t sectorSize, uint64_t dataOffset, uint64_t skip,
                  uint8_t* into, std::size_t size) {
    constexpr std::size_t kSectorsARead = 340; // three pieces a sector, within IOV_MAX (1024)
    static thread_local uint8_t junk[kRawSubSector];
    iovec pieces[3 * kSectorsARead];
    std::size_t done = 0;
    while (done < size) {
        std::size_t count = 0;
        std::size_t wanted = 0;
        std::size_t planned = done;
        uint64_t sectorSkip = skip;
        while (count + 3 <= std::size(pieces) && planned < size) {
            const std::size_t take = static_cast<std::size_t>(
                std::min<uint64_t>(kCookedSector - sectorSkip, size - planned));
            const std::size_t before = static_cast<std::size_t>(dataOffset + sectorSkip);
            const std::size_t after = static_cast<std::size_t>(sectorSize) - before - take;
            pieces[count++] = {junk, before};
            pieces[count++] = {into + planned, take};
            // The last sector's tail is not needed: a file may end right after its user data.
            if (planned + take < size)
                pieces[count++] = {junk, after};
            wanted += before + take + (planned + take < size ? after : 0);
            planned += take;
            sectorSkip = 0;
        }
        const ssize_t got = ::preadv(fd, pieces, static_cast<int>(count), static_cast<off_t>(at));
        if (got < 0 || static_cast<std::size_t>(got) != wanted)
            return false;
        at += wanted;
        done = planned;
        skip = 0;
    }
    return true;
}

} // namespace

SectorSource::SectorSource(const DiscLayout& layout, const std::string& descriptor)
    : tracks_(layout.tracks) {
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        Track& track = tracks_[i];
        const auto known = std::find_if(files_.begin(), files_.end(),
                                        [&](const DataFile& f) { return f.path == track.file; });
        if (known == files_.end()) {
            DataFile file;
            file.path = track.file;
            // The descriptor's own data is named by it; a separate data file is named beside it.
            const bool own = track.file == descriptor;
            const std::string name = Quoted(track.file);
            file.fd.reset(::open(track.file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
            struct stat st;
            if (!file.fd || ::fstat(file.fd.get(), &st) != 0) {
                const int error = errno;
                throw DiscError(descriptor,
                                own ? std::string(std::strerror(error))
                                    : intl::Format(_("its data file %s cannot be read: %s"),
                                                   name.c_str(), std::strerror(error)),
                                error);
            }
            if (!S_ISREG(st.st_mode))
                throw DiscError(descriptor,
                                own ? std::string(_("not a plain file (a folder, device or pipe)"))
                                    : intl::Format(_("its data file %s is not a plain file (a "
                                                     "folder, device or pipe)"),
                                                   name.c_str()));
            file.size = static_cast<uint64_t>(st.st_size);
            files_.push_back(std::move(file));
            fileIndex_.push_back(files_.size() - 1);
        } else {
            fileIndex_.push_back(static_cast<std::size_t>(known - files_.begin()));
        }
        const DataFile& file = files_[fileIndex_.back()];
        if (track.fileOffset > file.size)
            throw DiscError(descriptor,
                            intl::Format(_("track %d starts at byte %s, past the end of %s (%s "
                                           "bytes)"),
                                         track.number, std::to_string(track.fileOffset).c_str(),
                                         Quoted(file.path).c_str(),
                                         std::to_string(file.size).c_str()));
        // A last sector cut short still counts: what it holds can be read, and a read of what it
        // lacks says the image is truncated.
        const uint64_t inFile =
            (file.size - track.fileOffset + track.sectorSize - 1) / track.sectorSize;
        if (track.sectors == 0)
            track.sectors = inFile;
        else if (track.sectors > inFile + 1)
            throw DiscError(
                descriptor,
                intl::Format(_("track %d claims %s sectors from byte %s, but %s ends after %s"),
                             track.number, std::to_string(track.sectors).c_str(),
                             std::to_string(track.fileOffset).c_str(), Quoted(file.path).c_str(),
                             std::to_string(inFile).c_str()));

        // Raw sectors say their mode in their header: what the sector holds wins over what the
        // descriptor calls it (MODE2 images labelled MODE1 and the other way round are common).
        uint32_t offset = UserDataOffset(track.mode, track.sectorSize).value_or(0);
        if (track.isData() && track.sectorSize >= kRawSector) {
            uint8_t header[16];
            const uint64_t at = track.fileOffset + 16 * uint64_t{track.sectorSize};
            if (ReadUpTo(file.fd.get(), header, sizeof header, at) == sizeof header &&
                std::memcmp(header, kSync, sizeof kSync) == 0)
                offset = header[15] == 1 ? 16 : header[15] == 2 ? 24 : offset;
        }
        dataOffset_.push_back(offset);
    }
}

std::optional<std::size_t> SectorSource::trackAt(int64_t lba) const {
    for (std::size_t i = 0; i < tracks_.size(); ++i) {
        const Track& track = tracks_[i];
        if (track.isData() && lba >= track.startLba &&
            static_cast<uint64_t>(lba - track.startLba) < track.sectors)
            return i;
    }
    return std::nullopt;
}

bool SectorSource::holds(int64_t lba, uint64_t count) const {
    const std::optional<std::size_t> at = trackAt(lba);
    if (!at)
        return false;
    const Track& track = tracks_[*at];
    return count <= track.sectors - static_cast<uint64_t>(lba - track.startLba);
}

std::optional<SectorSource::Contiguous> SectorSource::contiguous(int64_t lba, uint64_t size) const {
    const std::optional<std::size_t> at = trackAt(lba);
    if (!at || tracks_[*at].sectorSize != kCookedSector ||
        !holds(lba, (size + kCookedSector - 1) / kCookedSector))
        return std::nullopt;
    const Track& track = tracks_[*at];
    return Contiguous{fdOf(*at), track.fileOffset +
                                     static_cast<uint64_t>(lba - track.startLba) * kCookedSector};
}

void SectorSource::read(int64_t lba, uint64_t offsetInFirst, uint8_t* into, std::size_t size,
                        std::span<uint8_t> scratch) const {
    lba += static_cast<int64_t>(offsetInFirst / kCookedSector);
    offsetInFirst %= kCookedSector;
    const std::optional<std::size_t> at = trackAt(lba);
    if (!at)
        throw DiscError(files_.empty() ? std::string() : files_.front().path,
                        intl::Format(_("a damaged disc image: sector %s lies in no data track"),
                                     std::to_string(lba).c_str()));
    const Track& track = tracks_[*at];
    const DataFile& file = files_[fileIndex_[*at]];
    const uint64_t sectorSize = track.sectorSize;
    const uint64_t dataOffset = dataOffset_[*at];
    const uint64_t first = static_cast<uint64_t>(lba - track.startLba);
    const auto ended = [&]() {
        return DiscError(file.path,
                         intl::Format(_("a truncated disc image: it ends at byte %s, inside a "
                                        "file's data"),
                                      std::to_string(file.size).c_str()));
    };
    const uint64_t wanted = (offsetInFirst + size + kCookedSector - 1) / kCookedSector;
    if (wanted > track.sectors - first)
        throw ended();
    if (sectorSize == kCookedSector) {
        const uint64_t byte = track.fileOffset + first * kCookedSector + offsetInFirst;
        const std::size_t got = ReadUpTo(file.fd.get(), into, size, byte);
        if (got == static_cast<std::size_t>(-1))
            throw DiscError(file.path, std::strerror(errno), errno);
        if (got < size)
            throw ended();
        return;
    }
    // The user data lands straight where it is wanted: one vectored read a run of sectors, each
    // sector's header and tail (subchannel data too) read into a throwaway buffer. A read cut
    // short (the end of the file, a signal) is done again by the gathering below, which tells
    // the one from the other.
    if (GatherDirect(file.fd.get(), track.fileOffset + first * sectorSize, sectorSize, dataOffset,
                     offsetInFirst, into, size))
        return;
    // Whole sectors are read into scratch (or one at a time through a small local buffer) and
    // their 2048 bytes of user data gathered.
    uint8_t one[kRawSubSector];
    std::span<uint8_t> buffer =
        scratch.size() >= sectorSize ? scratch : std::span<uint8_t>(one, sectorSize);
    const uint64_t perRead = buffer.size() / sectorSize;
    uint64_t sector = first;
    uint64_t skip = offsetInFirst;
    std::size_t done = 0;
    while (done < size) {
        const uint64_t remaining = skip + (size - done);
        const uint64_t count =
            std::min<uint64_t>(perRead, (remaining + kCookedSector - 1) / kCookedSector);
        const std::size_t want = static_cast<std::size_t>(count * sectorSize);
        const std::size_t got =
            ReadUpTo(file.fd.get(), buffer.data(), want, track.fileOffset + sector * sectorSize);
        if (got == static_cast<std::size_t>(-1))
            throw DiscError(file.path, std::strerror(errno), errno);
        // The last sector need not be whole: only its user data up to what is wanted matters.
        for (uint64_t k = 0; k < count && done < size; ++k) {
            const uint64_t begin = k * sectorSize + dataOffset + skip;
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

} // namespace kvx::disc
