// The mount table parser, the lookup of the mount that holds a path, the kind of medium by file
// system, the chooser's mount points, label escapes and the tool command lines.
#include "platform/volumes.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/test_support.h"

namespace {

using ok::VolumeType;

// Twelve of these fifteen lines parse: the garbage line, 97 (no dash before the type) and 98 (a
// major number of x) are dropped. The tests index the result by position, so a line put in or
// taken out shifts the numbers: mount 28 is m[1], 90 is m[4], 94 is m[8], 95 is m[9] and 99 is
// m[11]. A doubled backslash is one backslash in the text, so the parser sees \040.
const char* const kMountInfo =
    "22 28 0:21 / /proc rw,relatime shared:12 - proc proc rw\n"
    "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda1 rw,errors=remount-ro\n"
    "40 28 259:3 / /home rw,relatime shared:30 - btrfs /dev/nvme0n1p3 rw,ssd,subvol=/home\n"
    "61 28 0:45 / /run/user/1000 rw,nosuid,nodev,relatime shared:400 - tmpfs tmpfs rw,size=1624384k,mode=700\n"
    "90 28 8:17 / /media/ann/USB\\040STICK rw,nosuid,nodev,relatime shared:500 - vfat /dev/sdb1 rw,fmask=0022\n"
    "91 28 11:0 / /media/ann/CDROM ro,nosuid,nodev,relatime shared:510 - iso9660 /dev/sr0 ro\n"
    "92 28 0:60 / /mnt/nas rw,relatime - nfs4 nas:/export/home rw,vers=4.2\n"
    "93 28 0:61 / /mnt/ssh rw,nosuid,nodev,relatime - fuse.sshfs ann@host:/ rw,user_id=1000\n"
    "94 40 259:3 /ann/bind /srv/bound rw,relatime - btrfs /dev/nvme0n1p3 rw\n"
    "95 28 8:33 / /mnt/disk rw master:7 propagate_from:3 - ext4 /dev/sdc1 rw\n"
    "96 95 8:49 / /mnt/disk rw - xfs /dev/sdd1 rw\n"
    "garbage line\n"
    "97 28 8:1 / /no/dash rw ext4 /dev/sda1 rw\n"
    "98 28 x:1 / /bad/major rw - ext4 /dev/sda1 rw\n"
    "99 28 0:70 / /media/ann/back\\134slash\\011tab rw - exfat /dev/sde1\n";

TEST(ParseMountInfo, ReadsEveryWellFormedLineAndDecodesEscapes) {
    const auto m = ok::ParseMountInfo(kMountInfo);
    // Stops the test here on a short list, since m[11] is read below and would lie past its end.
    ASSERT_EQ(m.size(), 12u);
    EXPECT_EQ(m[1].mountId, 28);
    EXPECT_EQ(m[1].parentId, 1);
    EXPECT_EQ(m[1].major, 254u);
    EXPECT_EQ(m[1].minor, 0u);
    EXPECT_EQ(m[1].mountPoint, "/");
    EXPECT_EQ(m[1].fsType, "ext4");
    EXPECT_EQ(m[1].source, "/dev/vda1");
    EXPECT_EQ(m[1].superOptions, "rw,errors=remount-ro");
    // Octal 040 is 32, the space, which cannot stand bare in a table whose fields are split at
    // spaces.
    EXPECT_EQ(m[4].mountPoint, "/media/ann/USB STICK");
    EXPECT_EQ(m[4].source, "/dev/sdb1");
    // The root field is the folder inside the file system that is mounted: /srv/bound shows
    // /ann/bind of the same device as /home (259:3).
    EXPECT_EQ(m[8].root, "/ann/bind");
    EXPECT_EQ(m[9].fsType, "ext4");  // two optional fields before the separator
    // Octal 134 is 92, the backslash, and 011 is 9, the tab.
    EXPECT_EQ(m[11].mountPoint, "/media/ann/back\\slash\ttab");
    EXPECT_EQ(m[11].superOptions, "");  // the super options may be missing
    EXPECT_TRUE(ok::ParseMountInfo("").empty());
}

// An escape is a backslash with three octal digits. Two digits, an 8 among them or a lone
// backslash leave the text as it was, so a malformed field passes through unchanged.
TEST(UnescapeMountField, DecodesOnlyWholeOctalEscapes) {
    EXPECT_EQ(ok::UnescapeMountField("a\\040b"), "a b");
    EXPECT_EQ(ok::UnescapeMountField("a\\04"), "a\\04");
    EXPECT_EQ(ok::UnescapeMountField("a\\089"), "a\\089");
    EXPECT_EQ(ok::UnescapeMountField("\\"), "\\");
}

// A plain prefix test is not enough: /homework begins with /home, but the next character is w and
// not a slash, so it belongs to the root. The same holds for USB STICKY beside USB STICK.
TEST(FindMountFor, TakesTheLongestMountPointOnAComponentBoundary) {
    const auto m = ok::ParseMountInfo(kMountInfo);
    const struct {
        const char* path;
        const char* mountPoint;
    } cases[] = {
        {"/", "/"},
        {"/etc/fstab", "/"},
        {"/home", "/home"},
        {"/home/ann/docs", "/home"},
        {"/homework", "/"},
        {"/media/ann/USB STICK", "/media/ann/USB STICK"},
        {"/media/ann/USB STICK/bak/x", "/media/ann/USB STICK"},
        {"/media/ann/USB STICKY", "/"},
        {"/mnt/nas/share", "/mnt/nas"},
        {"/srv/bound/f", "/srv/bound"},
    };
    for (const auto& c : cases) {
        const int i = ok::FindMountFor(m, c.path);
        // The index must be checked before the cast, because -1 as a size_t would be a huge index.
        ASSERT_GE(i, 0) << c.path;
        EXPECT_EQ(m[static_cast<size_t>(i)].mountPoint, c.mountPoint) << c.path;
    }
    // Two mounts on one point: the later one covers the earlier.
    const int stacked = ok::FindMountFor(m, "/mnt/disk/file");
    ASSERT_GE(stacked, 0);
    EXPECT_EQ(m[static_cast<size_t>(stacked)].fsType, "xfs");
    EXPECT_EQ(ok::FindMountFor({}, "/x"), -1);
}

TEST(TypeFromFileSystem, NamesTheKindsThatTheTypeDecides) {
    for (const char* t : {"nfs", "nfs4", "cifs", "smb3", "fuse.sshfs", "fuse.rclone", "fuse.gvfsd-fuse", "9p"})
        EXPECT_EQ(ok::TypeFromFileSystem(t), VolumeType::Network) << t;
    for (const char* t : {"iso9660", "udf"}) EXPECT_EQ(ok::TypeFromFileSystem(t), VolumeType::Optical) << t;
    for (const char* t : {"tmpfs", "ramfs"}) EXPECT_EQ(ok::TypeFromFileSystem(t), VolumeType::Ram) << t;
    // Unknown means that the type alone does not tell the medium: ext4 or vfat may be on a fixed
    // or a removable disk. The comparison is case-sensitive, so NFS is not nfs.
    for (const char* t : {"ext4", "vfat", "btrfs", "fuseblk", "fuse", "overlay", "NFS", ""})
        EXPECT_EQ(ok::TypeFromFileSystem(t), VolumeType::Unknown) << t;
}

TEST(IsChooserMountPoint, ListsRootHomeAndRemovableMountFolders) {
    for (const char* p : {"/", "/home", "/media/ann/USB", "/run/media/ann/USB", "/mnt/nas", "/mnt", "/media"})
        EXPECT_TRUE(ok::IsChooserMountPoint(p)) << p;
    for (const char* p : {"/proc", "/run/user/1000", "/home/ann", "/boot", "/boot/efi", "/sys/fs/cgroup", "/mediafoo", "/srv"})
        EXPECT_FALSE(ok::IsChooserMountPoint(p)) << p;
}

// A remote destination resolves to no folder of this machine: not even a lookup a test puts in
// place (here: every path on a removable stick) gives it a volume to label or eject.
TEST(VolumeOf, ARemoteDestinationIsOnNoVolumeHere) {
    ok::ScopedVolumeLookup stick([](const std::string&, bool) {
        ok::VolumeInfo v;
        v.mountPoint = "/media/stick/";
        v.type = ok::VolumeType::Removable;
        v.label = "STICK";
        v.labelKnown = true;
        return v;
    });
    for (const char* remote : {"rclone:nas:", "rclone:nas:backups/", "rclone:my box:a/"}) {
        const ok::VolumeInfo v = ok::VolumeOf(remote, true);
        EXPECT_EQ(v.type, ok::VolumeType::Network) << remote;
        EXPECT_EQ(v.mountPoint, "") << remote;
        EXPECT_FALSE(v.labelKnown) << remote;
        std::string label;
        EXPECT_FALSE(ok::ReadVolumeLabel(remote, label)) << remote;
    }
    EXPECT_EQ(ok::VolumeTypeOf("/media/stick/rclone:nas:"), ok::VolumeType::Removable);
    EXPECT_EQ(ok::VolumeTypeOf("rclone:nas"), ok::VolumeType::Removable);
}

// These escapes are \x and two hex digits, unlike the octal ones of the mount table: 20 is the
// space and 2f the slash. Incomplete or non-hex ones stay as they are.
TEST(DecodeUdevEscapes, DecodesHexEscapes) {
    EXPECT_EQ(ok::DecodeUdevEscapes("My\\x20Disk"), "My Disk");
    EXPECT_EQ(ok::DecodeUdevEscapes("a\\x2fb"), "a/b");
    EXPECT_EQ(ok::DecodeUdevEscapes("a\\x2"), "a\\x2");
    EXPECT_EQ(ok::DecodeUdevEscapes("a\\xZZ"), "a\\xZZ");
}

// Device is the partition and disk the whole drive, which the eject commands treat differently.
// The mount point ends in a slash, as those from VolumeOf do.
ok::VolumeInfo Volume(VolumeType type, const std::string& fs, const std::string& device = "/dev/sdb1",
                      const std::string& disk = "/dev/sdb") {
    ok::VolumeInfo v;
    v.mountPoint = "/media/ann/USB STICK/";
    v.device = device;
    v.disk = disk;
    v.fsType = fs;
    v.type = type;
    return v;
}

TEST(LabelCommand, PicksTheFileSystemsTool) {
    using Argv = std::vector<std::string>;
    EXPECT_EQ(ok::LabelCommand(Volume(VolumeType::Removable, "ext4"), "-x"), (Argv{"e2label", "/dev/sdb1", "-x"}));
    // The label -x looks like an option, so the double dash must come before the operands to end
    // option parsing.
    EXPECT_EQ(ok::LabelCommand(Volume(VolumeType::Removable, "vfat"), "-x"),
              (Argv{"fatlabel", "--", "/dev/sdb1", "-x"}));
    // An empty label asks for removal, which takes the option -r in place of an empty argument.
    EXPECT_EQ(ok::LabelCommand(Volume(VolumeType::Removable, "vfat"), ""), (Argv{"fatlabel", "-r", "/dev/sdb1"}));
    EXPECT_EQ(ok::LabelCommand(Volume(VolumeType::Removable, "exfat"), "L"),
              (Argv{"exfatlabel", "--", "/dev/sdb1", "L"}));
    EXPECT_EQ(ok::LabelCommand(Volume(VolumeType::Removable, "ntfs3"), "L"),
              (Argv{"ntfslabel", "--", "/dev/sdb1", "L"}));
    // Btrfs is labelled through its mount point, so an empty device is no obstacle here; the
    // trailing slash is dropped. The ext4 case below gives no command without a device.
    EXPECT_EQ(ok::LabelCommand(Volume(VolumeType::Fixed, "btrfs", ""), "L"),
              (Argv{"btrfs", "filesystem", "label", "--", "/media/ann/USB STICK", "L"}));
    EXPECT_TRUE(ok::LabelCommand(Volume(VolumeType::Fixed, "xfs"), "L").empty());
    EXPECT_TRUE(ok::LabelCommand(Volume(VolumeType::Removable, "ext4", ""), "L").empty());
    EXPECT_TRUE(ok::LabelCommand(Volume(VolumeType::Network, "nfs4", ""), "L").empty());
}

TEST(EjectCommands, OnlyForMediaThatAreTakenAway) {
    using Cmds = std::vector<std::vector<std::string>>;
    const auto usb = Volume(VolumeType::Removable, "vfat");
    // The order matters: the partition is unmounted first, then the whole drive is powered off.
    // With the first flag false the second one decides between eject and no command at all.
    EXPECT_EQ(ok::EjectCommands(usb, true, true),
              (Cmds{{"udisksctl", "unmount", "-b", "/dev/sdb1", "--no-user-interaction"},
                    {"udisksctl", "power-off", "-b", "/dev/sdb", "--no-user-interaction"}}));
    EXPECT_EQ(ok::EjectCommands(usb, false, true), (Cmds{{"eject", "/dev/sdb1"}}));
    EXPECT_TRUE(ok::EjectCommands(usb, false, false).empty());
    const auto cd = Volume(VolumeType::Optical, "iso9660", "/dev/sr0", "/dev/sr0");
    // An optical disc goes to eject even when both flags are true, since the disc is to come out
    // and not the drive to lose power.
    EXPECT_EQ(ok::EjectCommands(cd, true, true), (Cmds{{"eject", "/dev/sr0"}}));
    for (auto type : {VolumeType::Fixed, VolumeType::Network, VolumeType::Ram, VolumeType::Unknown})
        EXPECT_TRUE(ok::EjectCommands(Volume(type, "ext4"), true, true).empty());
}

TEST(DiskUtilityCommand, FormatsOnlyRemovableMedia) {
    using Argv = std::vector<std::string>;
    EXPECT_EQ(ok::DiskUtilityCommand(Volume(VolumeType::Removable, "vfat"), true),
              (Argv{"gnome-disks", "--block-device", "/dev/sdb1", "--format-device"}));
    EXPECT_EQ(ok::DiskUtilityCommand(Volume(VolumeType::Fixed, "ext4"), false),
              (Argv{"gnome-disks", "--block-device", "/dev/sdb1"}));
    // An empty command is the refusal: the same fixed disk may be opened above, but not with the
    // format option.
    EXPECT_TRUE(ok::DiskUtilityCommand(Volume(VolumeType::Fixed, "ext4"), true).empty());
    EXPECT_TRUE(ok::DiskUtilityCommand(Volume(VolumeType::Optical, "iso9660"), true).empty());
    EXPECT_TRUE(ok::DiskUtilityCommand(Volume(VolumeType::Network, "nfs", ""), false).empty());
}

TEST(VolumeOf, FindsTheMountOfARealFolderAndOfOneNotYetMade) {
    oktest::TempDir tmp;
    // The path is made canonical because mount points hold no symbolic links, and a temporary
    // folder may be reached through one.
    const std::string real = std::filesystem::canonical(tmp.path()).string();
    const ok::VolumeInfo v = ok::VolumeOf(tmp.path());
    ASSERT_FALSE(v.mountPoint.empty());
    EXPECT_EQ(v.mountPoint.back(), '/');
    // A starts-with test. The slash is added so that it also holds when the temporary folder is
    // itself a mount point.
    EXPECT_EQ((real + "/").rfind(v.mountPoint, 0), 0u) << v.mountPoint << " for " << real;
    EXPECT_NE(v.type, VolumeType::Unknown);
    // None of these folders exists, so the answer has to come from the nearest parent that does.
    EXPECT_EQ(ok::VolumeOf(tmp / "not/made/yet").mountPoint, v.mountPoint);
    EXPECT_EQ(ok::VolumeTypeOf(tmp.path()), v.type);
}

TEST(ListUserVolumes, AlwaysListsTheRootFirst) {
    const auto volumes = ok::ListUserVolumes();
    ASSERT_FALSE(volumes.empty());
    EXPECT_EQ(volumes.front().mountPoint, "/");
    // Strictly ascending, so this also rules out two entries with one mount point.
    for (size_t i = 1; i < volumes.size(); ++i) EXPECT_LT(volumes[i - 1].mountPoint, volumes[i].mountPoint);
}

}  // namespace
