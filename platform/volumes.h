#pragma once
// Volumes: the mounted file system that holds a path, what kind of medium it is on, its label,
// the volumes a drive chooser lists, and the system tools that label, eject, format and check a
// medium.
//
// The mount table comes from /proc/self/mountinfo, the kind of medium from the file system type
// and from sysfs (/sys/dev/block): network file systems (nfs, cifs, smb3, sshfs and the other
// network fuse types), optical ones (iso9660, udf) and RAM ones (tmpfs, ramfs) by their type; a
// block device whose disk has sysfs `removable` 1 or hangs on a USB or SD-card bus is removable;
// the rest is fixed. Labels come from /dev/disk/by-label, else from blkid when it is installed.
//
// Tools are started from argument vectors (platform/process.h), never through a shell; tools
// that are not installed are not run, and every failure is reported only by a result.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ok {

enum class VolumeType { Unknown, Removable, Fixed, Network, Optical, Ram };

// One line of /proc/self/mountinfo.
struct MountInfoEntry {
    int mountId = 0;
    int parentId = 0;
    unsigned major = 0;
    unsigned minor = 0;
    std::string root;        // the part of the file system mounted here
    std::string mountPoint;  // without a trailing '/' (except "/" itself)
    std::string options;
    std::string fsType;
    std::string source;      // the device ("/dev/sdb1"), server share, or a name like "tmpfs"
    std::string superOptions;
};

// The entries of a mountinfo text, in order; malformed lines are skipped. The escapes "\040"
// (blank), "\011", "\012" and "\134" of the path fields are decoded.
std::vector<MountInfoEntry> ParseMountInfo(const std::string& text);
// Decodes the octal escapes (a backslash and three octal digits) of one mountinfo field.
std::string UnescapeMountField(std::string_view field);
// The index of the entry that holds the absolute, normalised path: the one with the longest
// mount point that is the path or one of its parent folders; of equal ones the later, which
// covers the earlier. -1 when none does.
int FindMountFor(const std::vector<MountInfoEntry>& mounts, const std::string& absolutePath);
// Network, Optical or Ram for file system types that decide the kind of medium alone;
// Unknown for every other type (the device then decides).
VolumeType TypeFromFileSystem(const std::string& fsType);
// True for the mount points a drive chooser lists: "/", "/home", and mounts under /media,
// /run/media and /mnt.
bool IsChooserMountPoint(const std::string& mountPoint);
// Decodes the "\xHH" escapes udev uses in /dev/disk/by-label names ("My\x20Disk").
std::string DecodeUdevEscapes(std::string_view name);

struct VolumeInfo {
    std::string mountPoint;  // with exactly one trailing '/'
    std::string device;      // the block device of the file system ("/dev/sdb1"); "" when none
    std::string disk;        // the whole disk holding device ("/dev/sdb"); "" when none
    std::string fsType;
    VolumeType type = VolumeType::Unknown;
    bool labelKnown = false;  // label was read (it may be empty: the volume has none)
    std::string label;
};

// The volume that holds path (its nearest existing folder when it does not exist yet; symbolic
// links resolved). The label is read only when readLabel is set. Unknown type and an empty
// mount point when the mount table cannot be read.
VolumeInfo VolumeOf(const std::string& path, bool readLabel = false);
VolumeType VolumeTypeOf(const std::string& path);
// The volumes of a drive chooser, each once, sorted by mount point ("/" first), labels read.
std::vector<VolumeInfo> ListUserVolumes();

// The label of the volume holding path; false (label untouched) when it cannot be read.
bool ReadVolumeLabel(const std::string& path, std::string& label);
// Writes the label of the volume holding path with the file system's label tool (an empty label
// removes it); nothing is run when the volume already has that label. False when there is no
// tool for the file system, it is not installed or it failed.
bool SetVolumeLabel(const std::string& path, const std::string& label);
// Unmounts and ejects the removable or optical medium holding path (udisksctl, else eject).
// Nothing is done for other volumes. False when nothing was ejected.
bool EjectVolumeOf(const std::string& path);
// Starts the desktop's disk utility (gnome-disks) for the device holding path, detached; with
// format, on its format dialog, and only for a removable medium. False when nothing was started.
bool StartDiskUtility(const std::string& path, bool format);

// The commands behind the operations above, as argument vectors (argv[0] is the tool's name):
// empty when the operation does not apply to the volume or there is no tool for it.
std::vector<std::string> LabelCommand(const VolumeInfo& volume, const std::string& label);
std::vector<std::vector<std::string>> EjectCommands(const VolumeInfo& volume, bool haveUdisksctl, bool haveEject);
std::vector<std::string> DiskUtilityCommand(const VolumeInfo& volume, bool format);

// Replaces the volume lookup behind every function above for its lifetime (tests: a fake
// removable medium at a given folder). Not for use across threads while operations run.
using VolumeLookup = std::function<VolumeInfo(const std::string& path, bool readLabel)>;
class ScopedVolumeLookup {
public:
    explicit ScopedVolumeLookup(VolumeLookup lookup);
    ~ScopedVolumeLookup();
    ScopedVolumeLookup(const ScopedVolumeLookup&) = delete;
    ScopedVolumeLookup& operator=(const ScopedVolumeLookup&) = delete;

private:
    VolumeLookup previous_;
};

}  // namespace ok
