// SPDX-License-Identifier: GPL-3.0-or-later
#include "shell/Volumes.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QStandardPaths>
#include <QStorageInfo>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "shell/ListingScope.h"

namespace shell {

namespace {

// Works out which mounted file systems to show as volumes, their class and their order, and also
// cleans paths and finds the home and desktop folders. Mounts come from a replaceable source if
// one is set, otherwise from the kernel's mount table, or from Qt where that table cannot be
// opened. Shown() then filters, classifies and sorts them. The result for the mount table is
// cached behind a mutex and read again when the kernel signals a change, while a replaced source
// is asked on every call.
bool Under(std::string_view path, std::string_view root) {
    if (path == root)
        return true;
    // "/" already ends in the slash that the test below expects after the root: for "/home" that
    // test would look at 'h' and fail.
    if (root == "/")
        return !path.empty() && path.front() == '/';
    // The slash after the prefix keeps "/mediafiles" from counting as under "/media".
    return path.size() > root.size() && path.substr(0, root.size()) == root &&
           path[root.size()] == '/';
}

// stat follows symbolic links, so a link to a directory counts as one; a path that cannot be
// examined does not.
bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

VolumeSource& Source() {
    static VolumeSource source;
    return source;
}

std::vector<VolumeInfo> QtMountedVolumes() {
    std::vector<VolumeInfo> volumes;
    for (const QStorageInfo& storage : QStorageInfo::mountedVolumes()) {
        VolumeInfo info;
        info.rootPath = storage.rootPath().toStdString();
        info.fsType = storage.fileSystemType().toStdString();
        info.device = storage.device().toStdString();
        info.label = storage.name().toStdString();
        volumes.push_back(std::move(info));
    }
    return volumes;
}

// The mount table names every mount without touching it; only a local volume worth showing is
// then asked for its label, since that costs a statfs, which hangs on a network mount whose server
// has gone.
std::vector<VolumeInfo> MountedVolumes() {
    std::ifstream in("/proc/self/mountinfo");
    if (!in)
        return QtMountedVolumes();
    const std::string table((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<VolumeInfo> volumes = ParseMountInfo(table);
    for (VolumeInfo& info : volumes) {
        // Volumes skipped here stay in the list with an empty label. Shown() drops the pseudo ones
        // later and keeps the network ones.
        if (IsPseudoVolume(info.rootPath, info.fsType) ||
            ClassifyVolume(info.rootPath, info.fsType, info.device) == VolumeClass::Network)
            continue;
        info.label = QStorageInfo(QString::fromStdString(info.rootPath)).name().toStdString();
    }
    return volumes;
}

// Undoes the octal escapes (\040 for a space, \011, \012, \134) of a mount table field.
std::string UnescapeMountField(std::string_view field) {
    const auto octal = [&](std::size_t k) { return field[k] >= '0' && field[k] <= '7'; };
    std::string text;
    text.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Three octal digits must follow the backslash, otherwise it is copied as it stands.
        // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space.
        if (field[i] == '\\' && i + 3 < field.size() && octal(i + 1) && octal(i + 2) &&
            octal(i + 3)) {
            text += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                                      (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        text += field[i];
    }
    return text;
}

bool KernelSaysRemovable(std::string_view device) {
    if (device.substr(0, 5) != "/dev/")
        return false;
    const std::string name(device.substr(device.rfind('/') + 1));
    // The name becomes part of a sysfs path, where ".." would lead to some other directory.
    if (name.empty() || name.find("..") != std::string::npos)
        return false;
    // A partition's own directory has no "removable" flag; its disk's directory (the parent in
    // sysfs) has.
    for (const std::string& flag : {"/sys/class/block/" + name + "/removable",
                                    "/sys/class/block/" + name + "/../removable"}) {
        // The first flag that can be read decides. For "sdb1" the first path does not exist; in
        // the second, "sdb1" is a link into the device tree, so ".." from there is the directory
        // of "sdb".
        std::ifstream in(flag);
        char value = 0;
        if (in.get(value))
            return value == '1';
    }
    return false;
}

} // namespace

std::vector<VolumeInfo> ParseMountInfo(std::string_view mountInfo) {
    std::vector<VolumeInfo> volumes;
    while (!mountInfo.empty()) {
        // find gives npos when no newline is left; min turns that into the end of the text, so a
        // last line without a newline is read too.
        const std::size_t end = std::min(mountInfo.find('\n'), mountInfo.size());
        const std::string_view line = mountInfo.substr(0, end);
        mountInfo.remove_prefix(std::min(end + 1, mountInfo.size()));
        // ID PARENT MAJOR:MINOR ROOT MOUNTPOINT OPTIONS [OPTIONAL...] - FSTYPE SOURCE SUPEROPTIONS
        std::vector<std::string_view> fields;
        for (std::size_t at = 0; at < line.size();) {
            const std::size_t space = std::min(line.find(' ', at), line.size());
            if (space > at)
                fields.push_back(line.substr(at, space - at));
            at = space + 1;
        }
        const auto dash = std::find(fields.begin(), fields.end(), std::string_view("-"));
        // The number of optional fields varies, so the type and the source are found from the
        // dash. In "36 35 8:1 / /mnt rw - ext4 /dev/sda1 rw" it is at index 6, the lowest position
        // accepted, and two fields must follow it. Lines that do not fit are skipped.
        if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 3 ||
            dash - fields.begin() < 6)
            continue;
        VolumeInfo info;
        info.rootPath = UnescapeMountField(fields[4]);
        info.fsType = UnescapeMountField(dash[1]);
        info.device = UnescapeMountField(dash[2]);
        // Only the latest mount on a path is kept, so a covered one is not asked for a label
        // later.
        std::erase_if(volumes, [&](const VolumeInfo& v) { return v.rootPath == info.rootPath; });
        volumes.push_back(std::move(info));
    }
    return volumes;
}

bool IsPseudoVolume(std::string_view rootPath, std::string_view fsType) {
    static constexpr std::array<std::string_view, 29> pseudoTypes = {
        "proc",        "sysfs",       "devtmpfs",   "devpts",   "cgroup",
        "cgroup2",     "securityfs",  "pstore",     "bpf",      "debugfs",
        "tracefs",     "configfs",    "fusectl",    "mqueue",   "hugetlbfs",
        "autofs",      "binfmt_misc", "rpc_pipefs", "efivarfs", "selinuxfs",
        "nsfs",        "rootfs",      "ramfs",      "nfsd",     "fuse.gvfsd-fuse",
        "fuse.portal", "fuse.lxcfs",  "devfs",      "none"};
    // Comes before the exception for "/": a root of type "rootfs" is still pseudo, whereas an
    // overlay mounted at "/" is a real volume.
    if (std::find(pseudoTypes.begin(), pseudoTypes.end(), fsType) != pseudoTypes.end())
        return true;
    if (rootPath == "/")
        return false;
    if (fsType == "overlay" || fsType == "squashfs")
        return true; // container layers and packaged-application images
    // The first root that matches decides: "/run/user/1000" is hidden through "/run", while
    // "/run/media/me/stick" matches "/run" as well but is kept.
    for (std::string_view systemRoot : {"/proc", "/sys", "/dev", "/run", "/var/run", "/var/lock"}) {
        if (Under(rootPath, systemRoot))
            return !Under(rootPath, "/run/media"); // where desktops mount the user's media
    }
    return false;
}

namespace {

// A disc image the user mounted: one on a loop device (what udisks and the desktop's "Open With
// Disk Image Mounter" set up, whatever file system the image holds; the system's own loop mounts,
// snaps, are squashfs and left out as pseudo volumes), or one a FUSE image mounter serves.
bool IsMountedImage(std::string_view fsType, std::string_view device) {
    if (device.starts_with("/dev/loop"))
        return true;
    if (!fsType.starts_with("fuse."))
        return false;
    static constexpr std::array<std::string_view, 3> imageMounters = {"fuse.fuseiso",
                                                                      "fuse.iso9660", "fuse.cdemu"};
    if (std::find(imageMounters.begin(), imageMounters.end(), fsType) != imageMounters.end())
        return true;
    // A general FUSE mounter (archivemount, say) names the file it serves: an image by its name.
    const std::size_t dot = device.rfind('.');
    if (dot == std::string_view::npos || device.find('/', dot) != std::string_view::npos)
        return false;
    std::string extension(device.substr(dot + 1));
    for (char& c : extension)
        c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    static constexpr std::array<std::string_view, 7> imageExtensions = {"iso", "bin", "img", "mdf",
                                                                        "nrg", "cue", "ccd"};
    return std::find(imageExtensions.begin(), imageExtensions.end(), extension) !=
           imageExtensions.end();
}

} // namespace

VolumeClass ClassifyVolume(std::string_view rootPath, std::string_view fsType,
                           std::string_view device) {
    if (fsType == "iso9660" || fsType == "udf" || device.substr(0, 7) == "/dev/sr" ||
        device.substr(0, 8) == "/dev/scd")
        return VolumeClass::Optical;
    // Mounted images count as discs: the optical icon, and the installed program opens at one.
    if (IsMountedImage(fsType, device))
        return VolumeClass::Optical;
    static constexpr std::array<std::string_view, 14> networkTypes = {
        "nfs",       "nfs4", "cifs",  "smb3",       "smbfs",       "afs",         "ceph",
        "glusterfs", "9p",   "davfs", "fuse.sshfs", "fuse.davfs2", "fuse.rclone", "fuse.s3fs"};
    if (std::find(networkTypes.begin(), networkTypes.end(), fsType) != networkTypes.end())
        return VolumeClass::Network;
    if (Under(rootPath, "/media") || Under(rootPath, "/run/media"))
        return VolumeClass::Removable;
    if (KernelSaysRemovable(device))
        return VolumeClass::Removable;
    return VolumeClass::Fixed;
}

// Lower ranks are listed first: the root, then removable and optical volumes, then fixed and
// network ones.
int VolumeRank(std::string_view rootPath, VolumeClass cls) {
    if (rootPath == "/")
        return 0;
    return cls == VolumeClass::Removable || cls == VolumeClass::Optical ? 1 : 2;
}

namespace {

// Takes the list by value because it rewrites the paths and moves entries out. The result holds
// each path once and has an entry for "/" in every case.
std::vector<VolumeInfo> Shown(std::vector<VolumeInfo> all) {
    std::vector<VolumeInfo> shown;
    bool haveRoot = false;
    for (VolumeInfo& volume : all) {
        volume.rootPath = CleanAbsolutePath(volume.rootPath);
        if (volume.rootPath.empty() || IsPseudoVolume(volume.rootPath, volume.fsType))
            continue;
        volume.cls = ClassifyVolume(volume.rootPath, volume.fsType, volume.device);
        // Must be noted before the moves below, after which volume.rootPath can no longer be
        // relied on.
        haveRoot = haveRoot || volume.rootPath == "/";
        // A path mounted over shows the last mount, as the file system does: one item for it.
        const auto same = std::find_if(shown.begin(), shown.end(), [&](const VolumeInfo& v) {
            return v.rootPath == volume.rootPath;
        });
        if (same != shown.end())
            *same = std::move(volume);
        else
            shown.push_back(std::move(volume));
    }
    // Stands in for a root that was not reported or was filtered out, so the list is never empty.
    if (!haveRoot)
        shown.push_back(VolumeInfo{"/", {}, {}, {}, VolumeClass::Fixed});
    // Equal ranks are ordered by path. A removable "/media/usb" (rank 1) comes before a fixed
    // "/data" (rank 2), and both follow "/".
    std::stable_sort(shown.begin(), shown.end(), [](const VolumeInfo& a, const VolumeInfo& b) {
        const int ra = VolumeRank(a.rootPath, a.cls);
        const int rb = VolumeRank(b.rootPath, b.cls);
        return ra != rb ? ra < rb : a.rootPath < b.rootPath;
    });
    return shown;
}

// Matches mount points exactly: a path inside a volume gives nullopt, and so does one with a
// trailing slash, because the stored paths are cleaned.
std::optional<VolumeClass> ClassAt(const std::vector<VolumeInfo>& volumes, std::string_view path) {
    for (const VolumeInfo& volume : volumes) {
        if (volume.rootPath == path)
            return volume.cls;
    }
    return std::nullopt;
}

// The mounted volumes, read again only when the mount table changed: the kernel marks an open
// mount table with a priority event on every mount and unmount. Without one (no /proc), they are
// read every time.
class MountedVolumeCache {
public:
    // The descriptor stays open for the life of the cache, since the kernel tracks changes per
    // open file: one opened afresh would have none to report.
    MountedVolumeCache() : fd_(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC)) {}
    ~MountedVolumeCache() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // A copy would close the same descriptor a second time.
    MountedVolumeCache(const MountedVolumeCache&) = delete;
    MountedVolumeCache& operator=(const MountedVolumeCache&) = delete;

    // Hands out a copy made under the lock, so a later refresh cannot change the list a caller is
    // still using.
    std::vector<VolumeInfo> volumes() {
        const std::lock_guard lock(mutex_);
        refresh();
        return volumes_;
    }

    // Searches under the lock, which saves copying the whole list for a single answer.
    std::optional<VolumeClass> classAt(std::string_view path) {
        const std::lock_guard lock(mutex_);
        refresh();
        return ClassAt(volumes_, path);
    }

private:
    // The caller must hold mutex_, as both public methods do.
    void refresh() {
        // Within one listing the table is asked for every item: once is enough.
        const uint64_t listing = ListingScope::Current();
        // A listing number of 0 never takes this short cut, so the mount table is then checked on
        // every call.
        if (valid_ && listing != 0 && listing == checkedIn_)
            return;
        checkedIn_ = listing;
        // The timeout of 0 makes poll return at once. Polling also clears the mark, so it has to
        // come before the read: a mount made during the read sets the mark again and is noticed by
        // the next check.
        struct pollfd watch = {fd_, POLLPRI, 0};
        const bool changed =
            fd_ < 0 || (::poll(&watch, 1, 0) > 0 && (watch.revents & (POLLPRI | POLLERR)));
        // The first call has to read even when poll reports nothing, as there may have been no
        // change since the table was opened.
        if (changed || !valid_) {
            volumes_ = Shown(MountedVolumes());
            valid_ = true;
        }
    }

    int fd_;
    std::mutex mutex_;
    bool valid_ = false;
    uint64_t checkedIn_ = 0; // the listing the table was last checked in
    std::vector<VolumeInfo> volumes_;
};

MountedVolumeCache& MountCache() {
    static MountedVolumeCache cache;
    return cache;
}

} // namespace

std::vector<VolumeInfo> ShownVolumes() {
    // A replaced source goes through the same filter and order as the real mounts, but not through
    // the cache.
    if (const VolumeSource& source = Source())
        return Shown(source());
    return MountCache().volumes();
}

std::optional<VolumeClass> ClassOfMountPoint(std::string_view path) {
    if (const VolumeSource& source = Source())
        return ClassAt(Shown(source()), path);
    return MountCache().classAt(path);
}

// The longest root that holds the path wins: with "/" and "/home" shown, "/home/docs/a" belongs to
// "/home", although both hold it.
VolumeInfo VolumeOfPath(const std::vector<VolumeInfo>& volumes, std::string_view path) {
    const VolumeInfo* best = nullptr;
    for (const VolumeInfo& volume : volumes) {
        if (Under(path, volume.rootPath) &&
            (!best || volume.rootPath.size() > best->rootPath.size()))
            best = &volume;
    }
    // Reached without a match for a relative or empty path, which not even "/" holds.
    return best ? *best : VolumeInfo{"/", {}, {}, {}, VolumeClass::Fixed};
}

// Returns the previous source so that the caller can put it back. An empty one switches back to
// the mount table.
VolumeSource SetVolumeSource(VolumeSource source) {
    return std::exchange(Source(), std::move(source));
}

std::string HomePath() {
    if (const char* home = std::getenv("HOME"); home && home[0] == '/')
        return CleanAbsolutePath(home);
    std::array<char, 4096> buffer;
    struct passwd entry;
    struct passwd* found = nullptr;
    // getpwuid_r also returns 0 when the user has no entry, leaving found null, so both are
    // tested. pw_dir points into the local buffer, and the cleaned path is a string of its own
    // that outlives it.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_dir && found->pw_dir[0] == '/')
        return CleanAbsolutePath(found->pw_dir);
    return "/";
}

namespace {

std::string WorkOutDesktopPath() {
    if (const char* desktop = std::getenv("XDG_DESKTOP_DIR"); desktop && desktop[0] == '/') {
        const std::string path = CleanAbsolutePath(desktop);
        // A configured folder that does not exist is passed over and the next candidate tried; the
        // home folder, the last one, is returned unchecked.
        if (IsDirectory(path))
            return path;
    }
    const QString location = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!location.isEmpty()) {
        const std::string path = CleanAbsolutePath(location.toStdString());
        if (!path.empty() && IsDirectory(path))
            return path;
    }
    return HomePath();
}

} // namespace

std::string DesktopPath() {
    // Worked out once a listing: the platform's location reads the user's folder settings.
    thread_local uint64_t cachedIn = 0;
    // Kept per thread, so no lock is needed. With a listing number of 0 the path is worked out on
    // every call.
    thread_local std::string cached;
    const uint64_t listing = ListingScope::Current();
    if (listing != 0 && listing == cachedIn)
        return cached;
    cached = WorkOutDesktopPath();
    cachedIn = listing;
    return cached;
}

// Works on the text alone and resolves no symbolic links: "/a/./b//../c/" becomes "/a/c". A path
// that does not begin with a slash gives an empty string, which callers can test for.
std::string CleanAbsolutePath(std::string_view path) {
    if (path.empty() || path.front() != '/')
        return {};
    std::vector<std::string_view> parts;
    std::size_t pos = 0;
    while (pos < path.size()) {
        const std::size_t end = std::min(path.find('/', pos), path.size());
        const std::string_view part = path.substr(pos, end - pos);
        if (part == "..") {
            // At the root there is nothing to go up from, so "/../etc" becomes "/etc".
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        pos = end + 1;
    }
    std::string clean;
    for (std::string_view part : parts) {
        clean += '/';
        clean.append(part);
    }
    return clean.empty() ? std::string("/") : clean;
}

// Adds a slash only where base does not end in one: "/" and "usr" give "/usr", and so does an
// empty base. The name is appended as it is, without cleaning.
std::string JoinPath(std::string_view base, std::string_view name) {
    // Made at its full length at once: every item of a listing has its path joined.
    const bool slash = base.empty() || base.back() != '/';
    std::string path;
    path.reserve(base.size() + (slash ? 1 : 0) + name.size());
    path.append(base);
    if (slash)
        path += '/';
    path.append(name);
    return path;
}

} // namespace shell
