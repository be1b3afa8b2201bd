// SPDX-License-Identifier: GPL-3.0-or-later
// A file of sectors and nothing else (.iso, .bin, .img, .mdf given alone): one data track from
// byte 0, its layout found from the primary volume descriptor at logical sector 16.

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

#include "disc/ImageFormat.h"
#include "disc/Intl.h"

namespace kvx::disc {

namespace {

constexpr uint64_t kVolumeDescriptorSector = 16;
constexpr std::string_view kSync("\x00\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00", 12);

bool IsVolumeDescriptor(std::string_view bytes) {
    return bytes.size() >= 7 && bytes[0] == 1 && bytes.substr(1, 5) == "CD001" && bytes[6] == 1;
}

struct Found {
    TrackMode mode;
    uint32_t sectorSize;
};

std::optional<Found> FindLayout(const ImageProbe& probe) {
    const uint64_t at = kVolumeDescriptorSector;
    if (IsVolumeDescriptor(probe.bytesAt(at * kCookedSector, 7)))
        return Found{TrackMode::Mode1, kCookedSector};
    for (const uint32_t size : {kRawSector, kRawSubSector}) {
        const std::string sector = probe.bytesAt(at * size, 32);
        // A raw image with subchannel data shows the sync pattern at 0 and again one sector on.
        if (size == kRawSubSector &&
            (probe.bytesAt(0, 12) != kSync || probe.bytesAt(kRawSubSector, 12) != kSync))
            continue;
        if (sector.size() < 32 || std::string_view(sector).substr(0, 12) != kSync)
            continue;
        if (sector[15] == 1 && IsVolumeDescriptor(std::string_view(sector).substr(16)))
            return Found{TrackMode::Mode1, size};
        if (sector[15] == 2 && IsVolumeDescriptor(std::string_view(sector).substr(24)))
            return Found{TrackMode::Mode2Form1, size};
    }
    // MODE2 sectors stored without sync and header: the sub-header, then the user data.
    if (IsVolumeDescriptor(probe.bytesAt(at * kMode2Sector + 8, 7)))
        return Found{TrackMode::Mode2, kMode2Sector};
    return std::nullopt;
}

bool LooksLikeSectors(const ImageProbe& probe) {
    return FindLayout(probe).has_value();
}

DiscLayout ReadSectors(const ImageProbe& probe) {
    const std::optional<Found> found = FindLayout(probe);
    if (!found)
        throw DiscError(probe.path(), _("not a disc image: no ISO 9660 volume in sectors of "
                                        "2048, 2336, 2352 or 2448 bytes"));
    Track track;
    track.mode = found->mode;
    track.sectorSize = found->sectorSize;
    track.file = probe.path();
    return DiscLayout{{track}};
}

constexpr std::array<std::string_view, 4> kExtensions = {".iso", ".bin", ".img", ".mdf"};

} // namespace

const ImageFormat kSectorImageFormat = {N_("disc image"), kExtensions, LooksLikeSectors,
                                        ReadSectors};

} // namespace kvx::disc
