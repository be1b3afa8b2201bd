// SPDX-License-Identifier: GPL-3.0-or-later
// Which mounts the Computer folder shows, how it classes them, and the path helpers.

#include <gtest/gtest.h>

#include "fixtures/DiscTree.h"
#include "fixtures/LeakCheck.h"
#include "fixtures/RootsGuard.h"
#include "fixtures/ShellCalls.h"
#include "shell/ListingScope.h"
#include "shell/Volumes.h"

namespace {

using namespace shell;

// Neither the root nor the type settles this alone. tmpfs is shown at /tmp but left out at
// /dev/shm and /run, and overlay is shown at / but left out below /var/lib/docker.
// /run/media/user/DISC must stay shown, so leaving out everything below /run would be wrong.
TEST(Volumes, PseudoFileSystemsAreLeftOut) {
    struct Case {
        const char* root;
        const char* type;
        bool pseudo;
    };
    const Case cases[] = {
        {"/", "ext4", false},
        {"/", "overlay", false}, // a container's root is still the root
        {"/home", "btrfs", false},
        {"/mnt/data", "xfs", false},
        {"/tmp", "tmpfs", false},
        {"/media/user/USB", "vfat", false},
        {"/run/media/user/DISC", "iso9660", false},
        {"/proc", "proc", true},
        {"/sys", "sysfs", true},
        {"/sys/fs/cgroup", "cgroup2", true},
        {"/dev/pts", "devpts", true},
        {"/dev/shm", "tmpfs", true},
        {"/run", "tmpfs", true},
        {"/run/user/1000", "tmpfs", true},
        {"/run/user/1000/gvfs", "fuse.gvfsd-fuse", true},
        {"/var/lib/docker/overlay2/x/merged", "overlay", true},
        {"/snap/core/123", "squashfs", true},
        {"/proc/sys/fs/binfmt_misc", "binfmt_misc", true},
        {"/sys/kernel/debug", "debugfs", true},
    };
    // The message carries the type too, because "/" stands in two rows and the root alone would
    // not tell which one failed.
    for (const Case& c : cases)
        EXPECT_EQ(IsPseudoVolume(c.root, c.type), c.pseudo) << c.root << " " << c.type;
}

// The rows pin which of root, type and device wins when they point different ways. A vfat volume
// below /media is Removable on /dev/sdz1 but Optical on /dev/loop1, and type "auto" is Optical
// through /dev/sr1 alone. A fuse type is not one class: sshfs is Network, exfat below /media is
// Removable, and archivemount goes by how its source's name ends, so GAME.ISO is Optical while
// photos.tar and iso.d/x are Fixed.
TEST(Volumes, MediaAndSharesAreClassed) {
    struct Case {
        const char* root;
        const char* type;
        const char* device;
        VolumeClass cls;
    };
    const Case cases[] = {
        {"/", "ext4", "/dev/nvme0n1p2", VolumeClass::Fixed},
        {"/mnt/cdrom", "iso9660", "/dev/sr0", VolumeClass::Optical},
        {"/mnt/dvd", "udf", "/dev/loop3", VolumeClass::Optical},
        {"/mnt/disc", "auto", "/dev/sr1", VolumeClass::Optical},
        {"/media/user/STICK", "vfat", "/dev/sdz1", VolumeClass::Removable},
        {"/run/media/user/CARD", "exfat", "/dev/mmcblk9p1", VolumeClass::Removable},
        {"/net/share", "nfs4", "server:/export", VolumeClass::Network},
        {"/mnt/smb", "cifs", "//server/share", VolumeClass::Network},
        {"/mnt/remote", "fuse.sshfs", "user@host:", VolumeClass::Network},
        {"/home", "ext4", "/dev/mapper/home", VolumeClass::Fixed},
        // Disc images the user mounted count as discs, whatever file system they hold.
        {"/media/user/GAME", "iso9660", "/dev/loop0", VolumeClass::Optical},
        {"/media/user/DISK", "vfat", "/dev/loop1", VolumeClass::Optical},
        {"/run/media/user/IMAGE", "ext4", "/dev/loop12", VolumeClass::Optical},
        {"/home/user/mnt", "fuse.fuseiso", "fuseiso", VolumeClass::Optical},
        {"/home/user/game", "fuse.archivemount", "/home/user/GAME.ISO", VolumeClass::Optical},
        {"/home/user/photos", "fuse.archivemount", "/home/user/photos.tar", VolumeClass::Fixed},
        {"/home/user/arch.iso.d", "fuse.archivemount", "/home/user/iso.d/x", VolumeClass::Fixed},
        {"/media/user/STICK2", "fuse.exfat", "/dev/sdy1", VolumeClass::Removable},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ClassifyVolume(c.root, c.type, c.device), c.cls) << c.root;
}

// The mount table is read as the kernel writes it, so that no mount has to be touched (a statfs of
// a network share whose server is gone would hang) just to know it is there.
TEST(Volumes, TheMountTableIsReadWithoutTouchingTheMounts) {
    // The fields before the lone "-" vary in number (none, "shared:1" or "master:5"), so type and
    // device have to be found from that separator and not by counting from the left. In the text
    // itself \040 is an octal escape for a space and \134 one for a backslash. The last line has
    // no newline and must still be read.
    const std::string table =
        "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
        "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw,discard\n"
        "40 28 8:17 / /media/user/MY\\040DISC ro,nosuid master:5 - iso9660 /dev/sr0 ro\n"
        "41 28 0:50 / /mnt/share rw,relatime - nfs4 server:/export rw,vers=4.2\n"
        "garbage line without the separator\n"
        "42 28 0:51 / /mnt/share rw,relatime - cifs //host/other rw\n"
        "43 28 8:1 / /mnt/back\\134slash rw - ext4 /dev/sdb1 rw";
    // Seven lines give five volumes: the garbage line is skipped without ending the parse, and the
    // two /mnt/share lines become one. /proc stays in, since leaving out pseudo file systems is
    // not the parser's work.
    const std::vector<VolumeInfo> volumes = ParseMountInfo(table);
    struct Expected {
        const char* rootPath;
        const char* fsType;
        const char* device;
    };
    const std::vector<Expected> expected = {
        {"/proc", "proc", "proc"},
        {"/", "ext4", "/dev/vda"},
        {"/media/user/MY DISC", "iso9660", "/dev/sr0"},
        {"/mnt/share", "cifs", "//host/other"}, // mounted again: the later mount hides the first
        {"/mnt/back\\slash", "ext4", "/dev/sdb1"},
    };
    // Stops here on a wrong count, as the loop below would otherwise index past the end of a
    // shorter result.
    ASSERT_EQ(volumes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(volumes[i].rootPath, expected[i].rootPath) << i;
        EXPECT_EQ(volumes[i].fsType, expected[i].fsType) << i;
        EXPECT_EQ(volumes[i].device, expected[i].device) << i;
        // The mount table has no label field, so the parser leaves the label empty.
        EXPECT_EQ(volumes[i].label, "") << i;
    }
    // Index 3 is /mnt/share, so this feeds the parser's own output to the classifier.
    EXPECT_EQ(ClassifyVolume(volumes[3].rootPath, volumes[3].fsType, volumes[3].device),
              VolumeClass::Network);
}

// Six entries come down to four: /proc is left out and the second /srv/data adds nothing.
// /mnt/cdrom counts as media though it is not below /media, and /srv/data goes last though it was
// given first.
TEST(Volumes, ShownVolumesPutRootFirstThenMediaThenTheRest) {
    const shelltest::VolumesGuard volumes({
        {"/srv/data", "ext4", "/dev/vdb", "", {}},
        {"/proc", "proc", "proc", "", {}},
        {"/media/user/STICK", "vfat", "/dev/sdz1", "STICK", {}},
        {"/", "ext4", "/dev/vda", "", {}},
        {"/mnt/cdrom", "iso9660", "/dev/sr0", "GAME", {}},
        {"/srv/data", "ext4", "/dev/vdc", "", {}}, // mounted over: one item
    });
    std::vector<std::string> roots;
    for (const VolumeInfo& volume : ShownVolumes())
        roots.push_back(volume.rootPath);
    EXPECT_EQ(roots,
              (std::vector<std::string>{"/", "/media/user/STICK", "/mnt/cdrom", "/srv/data"}));
}

// One given volume yields two shown ones, with the root put in front of it.
TEST(Volumes, RootIsThereEvenWhenTheMountTableLacksIt) {
    const shelltest::VolumesGuard volumes({{"/data", "ext4", "/dev/vdb", "", {}}});
    const std::vector<VolumeInfo> shown = ShownVolumes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].rootPath, "/");
}

// The list is passed in, so no guard is needed, and only the roots are filled because the lookup
// goes by them. /mnt/vol/inner/y lies below three of the roots and the longest wins.
// /mnt/volume2/z begins with the text "/mnt/vol", but the next character is "u" and not "/", so
// that root does not match.
TEST(Volumes, ThePathsVolumeIsTheLongestMountPrefixByComponent) {
    const std::vector<VolumeInfo> volumes = {
        {"/", "", "", "", {}},
        {"/mnt/vol", "", "", "", {}},
        {"/mnt/vol/inner", "", "", "", {}},
        {"/mnt/volume2", "", "", "", {}},
    };
    struct Case {
        const char* path;
        const char* volume;
    };
    const Case cases[] = {
        {"/", "/"},
        {"/etc/hosts", "/"},
        {"/mnt", "/"},
        {"/mnt/vol", "/mnt/vol"},
        {"/mnt/vol/x", "/mnt/vol"},
        {"/mnt/vol/inner/y", "/mnt/vol/inner"},
        {"/mnt/volume2/z", "/mnt/volume2"},
        {"/mnt/vo", "/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(VolumeOfPath(volumes, c.path).rootPath, c.volume) << c.path;
}

// Only the text counts, so none of these paths has to exist. A ".." at the root stays at the root:
// /a/../.. goes to / and no higher. A relative or empty path gives an empty string, which callers
// can tell from any absolute path.
TEST(Volumes, PathsAreCleanedLexically) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"/", "/"},        {"//", "/"},        {"/a/b/", "/a/b"},
        {"/a//b", "/a/b"}, {"/a/./b", "/a/b"}, {"/a/b/../c", "/a/c"},
        {"/..", "/"},      {"/a/../..", "/"},  {"relative", ""},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CleanAbsolutePath(c.in), c.out) << c.in;
    // The root already ends in "/", so joining must not add a second one and give "//a".
    EXPECT_EQ(JoinPath("/", "a"), "/a");
    EXPECT_EQ(JoinPath("/x", "a"), "/x/a");
}

// Each block has a guard of its own, so one pair of folders is gone before the next is set. An
// answer kept from an earlier block would fail the later ones.
TEST(Volumes, RootsComeFromTheEnvironmentEachTime) {
    kvx::fixtures::DiscTree tree;
    tree.folder("home/Desktop");
    tree.folder("elsewhere");
    {
        const kvx::fixtures::RootsGuard roots(tree.path("home"), tree.path("elsewhere"));
        EXPECT_EQ(HomePath(), tree.path("home"));
        EXPECT_EQ(DesktopPath(), tree.path("elsewhere"));
    }
    {
        // No desktop named: the platform's location (home/Desktop) when it exists.
        const kvx::fixtures::RootsGuard roots(tree.path("home"), "");
        EXPECT_EQ(DesktopPath(), tree.path("home/Desktop"));
    }
    {
        // A desktop that does not exist falls back to home.
        const kvx::fixtures::RootsGuard roots(tree.path("elsewhere"), tree.path("missing"));
        // The folder serving as home here has no Desktop inside, so the answer is home itself.
        EXPECT_EQ(DesktopPath(), tree.path("elsewhere"));
    }
}

// A listing works the desktop out once; the next question outside it reads the environment again.
TEST(Volumes, ADesktopWorkedOutForAListingHoldsUntilItEnds) {
    kvx::fixtures::DiscTree tree;
    tree.folder("home");
    tree.folder("one");
    tree.folder("two");
    const kvx::fixtures::RootsGuard roots(tree.path("home"), tree.path("one"));
    {
        // The scope needs a name: an unnamed temporary would end at once, before the questions
        // below are asked.
        const ListingScope listing;
        // Asked before the variable changes, so that the listing already holds "one" when "two" is
        // set.
        EXPECT_EQ(DesktopPath(), tree.path("one"));
        ::setenv("XDG_DESKTOP_DIR", tree.path("two").c_str(), 1);
        EXPECT_EQ(DesktopPath(), tree.path("one"));
    }
    EXPECT_EQ(DesktopPath(), tree.path("two"));
    {
        // A new scope must start from the present environment and not from what the earlier
        // listing held.
        const ListingScope next;
        EXPECT_EQ(DesktopPath(), tree.path("two"));
    }
}

} // namespace
