// SPDX-License-Identifier: GPL-3.0-or-later
#include "shlview/StartPlaces.h"

#include "shell/Volumes.h"

namespace shlview {

// The volume list is the one the Computer folder enumerates, so the disc chosen here is the one
// the user sees first under Computer.
std::optional<std::string> FirstOpticalVolume() {
    for (const shell::VolumeInfo& volume : shell::ShownVolumes()) {
        if (volume.cls == shell::VolumeClass::Optical)
            return volume.rootPath;
    }
    return std::nullopt;
}

std::string HomeFolder() {
    return shell::HomePath();
}

} // namespace shlview
