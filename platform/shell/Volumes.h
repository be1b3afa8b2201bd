// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The volumes the Computer folder shows, and the two roots of the user's own namespace.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/ItemIds.h"

namespace shell {

struct VolumeInfo {
    std::string rootPath; // the mount point
    std::string fsType;
    std::string device;
    std::string label;
    VolumeClass cls = VolumeClass::Fixed;
};

// Pseudo file systems and the system's own mounts, which are no place to keep files: proc, sysfs,
// cgroups, devpts, tmpfs under /run or /sys, an overlay that is not the root, and so on.
bool IsPseudoVolume(std::string_view rootPath, std::string_view fsType);
// Optical by file system or device, and so is a disc image the user mounted (a loop device, a
// FUSE image mount); network by file system, removable by where desktops mount media or by the
// kernel's removable flag for the device; otherwise fixed.
VolumeClass ClassifyVolume(std::string_view rootPath, std::string_view fsType,
                           std::string_view device);

// The volumes worth showing, classified and in the Computer folder's order: "/" first (always
// there), then removable and optical media, then the other mounts, each group by mount point.
std::vector<VolumeInfo> ShownVolumes();
// The shown volume whose mount point is the longest prefix of an absolute, clean path.
VolumeInfo VolumeOfPath(const std::vector<VolumeInfo>& volumes, std::string_view path);
// The class of the shown volume mounted exactly at an absolute, clean path; none when no shown
// volume is mounted there. Cheap enough to ask for every item of a listing.
std::optional<VolumeClass> ClassOfMountPoint(std::string_view path);
// Position of a volume in the Computer folder: 0 for "/", 1 for media, 2 for the rest.
int VolumeRank(std::string_view rootPath, VolumeClass cls);

// The mounts a mount table in the kernel's mountinfo format lists (mount point, file system type,
// device; the label left empty), in its order, octal escapes in the mount point undone. A mount
// point mounted again hides the earlier mount: only the last one of each is kept.
std::vector<VolumeInfo> ParseMountInfo(std::string_view mountInfo);

// Where the mounted volumes come from: by default the process's mount table, with labels asked
// of QStorageInfo for local volumes only (asking statfs of a network mount that no longer answers
// would block); QStorageInfo::mountedVolumes() where there is no mount table. Tests put a
// list of their own in its place (classes are worked out from it as for real mounts). Gives back
// the previous source; null restores the default.
using VolumeSource = std::function<std::vector<VolumeInfo>()>;
VolumeSource SetVolumeSource(VolumeSource source);

// The user's home folder ($HOME, else the password database) and the desktop folder
// ($XDG_DESKTOP_DIR, else the platform's desktop location, each only when it is an existing
// folder; else home). Both are read from the environment on every call, so a test can point them
// at a temporary tree even after the unit-wide desktop folder was made.
std::string HomePath();
std::string DesktopPath();

// A path with ".", empty components and ".." removed lexically and no trailing "/"; empty for a
// path that is not absolute.
std::string CleanAbsolutePath(std::string_view path);
// base + "/" + name, without a doubled separator after "/".
std::string JoinPath(std::string_view base, std::string_view name);

} // namespace shell
