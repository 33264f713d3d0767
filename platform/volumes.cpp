/*
 * Finds the volume a path lies on and builds the commands that label, eject or format it. A path
 * is resolved to its nearest existing folder, matched against /proc/self/mountinfo, and the mount
 * found is completed from sysfs, the by-label links and blkid. Queries by path go through Lookup,
 * which first sets rclone destinations apart and then prefers a lookup installed by
 * ScopedVolumeLookup; ListUserVolumes reads the mount table directly. The functions that build
 * commands only return argument lists, and an empty list means the action is not offered for that
 * volume; separate functions run them.
 */
#include "platform/volumes.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <sstream>

#include "platform/paths.h"
#include "platform/process.h"
#include "platform/rclone_file_system.h"

namespace ok {

namespace {

// Holds the replacement lookup, empty by default. A static inside a function is built at first
// use, so it is ready even for a caller that runs during start-up.
VolumeLookup& CurrentLookup() {
    static VolumeLookup lookup;
    return lookup;
}

// A small file of /proc or /sys, whole; "" when it cannot be read.
std::string ReadSmallFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return "";
    std::string text;
    char buf[8192];
    // Files in /proc do not tell their size beforehand, so reading goes on until nothing more
    // comes. The limit is tested after each piece is added, so the text can pass 16 MiB by at most
    // one buffer.
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, static_cast<size_t>(n));
        if (text.size() > (16u << 20)) break;
    }
    close(fd);
    return text;
}

std::string RealPath(const std::string& path) {
    char buf[PATH_MAX];
    if (!realpath(path.c_str(), buf)) return "";
    return buf;
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string WithoutTrailingSlash(const std::string& mountPoint) {
    return mountPoint.size() > 1 && mountPoint.back() == '/' ? mountPoint.substr(0, mountPoint.size() - 1)
                                                             : mountPoint;
}

// The nearest existing folder of path, with its links resolved.
std::string ResolveExisting(const std::string& path) {
    // Lets a destination that is yet to be created be matched to the volume it would lie on: if
    // only /mnt/usb exists, /mnt/usb/new/a is tried, then /mnt/usb/new, then /mnt/usb. The loop
    // ends at "/" at the latest.
    std::string p = ExpandFileName(path.empty() ? "." : path);
    for (;;) {
        const std::string real = RealPath(p);
        if (!real.empty()) return real;
        if (p == "/" || p.empty()) return "/";
        p = ExcludeTrailingPathDelimiter(ExtractFilePath(ExcludeTrailingPathDelimiter(p)));
        if (p.empty()) p = "/";
    }
}

// Fills device, disk and the removable test from sysfs.
void ReadBlockDevice(const MountInfoEntry& m, VolumeInfo& v, bool& removable) {
    removable = false;
    std::string sysDir;
    // Major 0 marks a mount without a block device number of its own, as btrfs has; the source
    // path is then the way to the device. Without either, device and disk stay empty and removable
    // stays false.
    if (m.major != 0) sysDir = RealPath("/sys/dev/block/" + std::to_string(m.major) + ":" + std::to_string(m.minor));
    if (sysDir.empty() && m.source.rfind("/dev/", 0) == 0) {
        const std::string dev = RealPath(m.source);
        if (!dev.empty()) sysDir = RealPath("/sys/class/block/" + BaseName(dev));
    }
    if (sysDir.empty()) return;
    v.device = "/dev/" + BaseName(sysDir);
    std::string diskDir = sysDir;
    // In sysfs a partition's folder lies inside that of its disk and holds a file named partition.
    // For .../block/sdb/sdb1 the device becomes /dev/sdb1 and the disk /dev/sdb; a disk without
    // partitions is its own disk. The removable flag is read from the disk's folder.
    if (PathExists(sysDir + "/partition")) diskDir = sysDir.substr(0, sysDir.find_last_of('/'));
    v.disk = "/dev/" + BaseName(diskDir);
    const std::string flag = ReadSmallFile(diskDir + "/removable");
    // USB disks often report removable 0, and so do SD cards in a built-in reader: both count by
    // the bus they hang on.
    removable = (!flag.empty() && flag[0] == '1') || diskDir.find("/usb") != std::string::npos ||
                diskDir.find("/mmc_host/") != std::string::npos;
}

// The label of a block device: its /dev/disk/by-label link, else what blkid reports.
void ReadLabel(VolumeInfo& v) {
    if (v.device.empty()) return;
    const std::string device = RealPath(v.device);
    if (DIR* dir = opendir("/dev/disk/by-label")) {
        while (dirent* e = readdir(dir)) {
            const std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            // Both sides are resolved, since the entries are links and the device path may be one
            // too. The link name is the label with some characters escaped, hence the decoding.
            if (!device.empty() && RealPath("/dev/disk/by-label/" + name) == device) {
                v.label = DecodeUdevEscapes(name);
                v.labelKnown = true;
                break;
            }
        }
        closedir(dir);
        if (v.labelKnown) return;
    }
    if (FindProgramOnPath("blkid").empty()) return;
    std::string out;
    const int status = RunAndCapture({"blkid", "-s", "LABEL", "-o", "value", v.device}, 3000, &out);
    if (status == 0 || status == 2) {  // 2: the device has no such tag
        while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
        // A device without a label counts as known and empty, which differs from a label that
        // could not be found out: then labelKnown stays unset.
        v.label = status == 0 ? out : "";
        v.labelKnown = true;
    }
}

VolumeInfo InfoFromMount(const MountInfoEntry& m, bool readLabel) {
    VolumeInfo v;
    v.mountPoint = IncludeTrailingPathDelimiter(m.mountPoint);
    v.fsType = m.fsType;
    bool removable = false;
    const VolumeType byType = TypeFromFileSystem(m.fsType);
    // Network and RAM file systems have no block device to look up, so their device stays empty,
    // and the commands that need one are not offered.
    if (byType != VolumeType::Network && byType != VolumeType::Ram) ReadBlockDevice(m, v, removable);
    // The file system's type goes before the removable test: a USB stick holding iso9660 is
    // Optical, not Removable, and is therefore never offered for formatting.
    if (byType != VolumeType::Unknown) v.type = byType;
    else v.type = removable ? VolumeType::Removable : VolumeType::Fixed;
    if (readLabel) ReadLabel(v);
    return v;
}

std::vector<MountInfoEntry> ReadMountTable() { return ParseMountInfo(ReadSmallFile("/proc/self/mountinfo")); }

VolumeInfo NativeVolumeOf(const std::string& path, bool readLabel) {
    const std::vector<MountInfoEntry> mounts = ReadMountTable();
    const int i = FindMountFor(mounts, ResolveExisting(path));
    if (i < 0) return VolumeInfo{};
    return InfoFromMount(mounts[static_cast<size_t>(i)], readLabel);
}

VolumeInfo Lookup(const std::string& path, bool readLabel) {
    // A destination on an rclone remote (rclone:REMOTE:PATH) lies on no volume of this machine:
    // the folder it would resolve to here is not it, and no label, eject, format or check may
    // reach that folder's volume.
    if (IsRemoteDestination(path)) {
        // This test stands before the installed lookup too, so a replacement never gets to see a
        // remote destination. With device and mount point left unset, no command can be built from
        // the result.
        VolumeInfo remote;
        remote.type = VolumeType::Network;
        return remote;
    }
    if (CurrentLookup()) return CurrentLookup()(path, readLabel);
    return NativeVolumeOf(path, readLabel);
}

// A whole decimal field; false when it is empty, not a number or holds anything after it.
template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    // from_chars stops at the first character that does not belong to the number, so "8x" reads 8
    // but leaves end short of the text's end and is refused.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() && !text.empty();
}

bool IsOctal(char c) { return c >= '0' && c <= '7'; }

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string UnescapeMountField(std::string_view f) {
    std::string out;
    out.reserve(f.size());
    for (size_t i = 0; i < f.size(); ++i) {
        // The kernel writes blanks and the like in these fields as a backslash and three octal
        // digits: \040 gives 0, 4 and 0, so 4 << 3 = 32, a space. A backslash without three octal
        // digits after it is kept as it stands.
        if (f[i] == '\\' && i + 3 < f.size() && IsOctal(f[i + 1]) && IsOctal(f[i + 2]) && IsOctal(f[i + 3])) {
            out.push_back(static_cast<char>(((f[i + 1] - '0') << 6) | ((f[i + 2] - '0') << 3) | (f[i + 3] - '0')));
            i += 3;
        } else {
            out.push_back(f[i]);
        }
    }
    return out;
}

std::vector<MountInfoEntry> ParseMountInfo(const std::string& text) {
    std::vector<MountInfoEntry> out;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::vector<std::string> f;
        for (std::string w; in >> w;) f.push_back(w);
        // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
        if (f.size() < 9) continue;
        // Any number of optional fields may stand before the dash, so it is searched for from
        // field 6 on, and what follows is counted from it. When there is none, dash is the end,
        // the distance is 0 and the line is skipped.
        const auto dash = std::find(f.begin() + 6, f.end(), "-");
        if (f.end() - dash < 3) continue;
        MountInfoEntry m;
        const size_t colon = f[2].find(':');
        if (colon == std::string::npos || !ParseNumber(f[0], m.mountId) || !ParseNumber(f[1], m.parentId) ||
            !ParseNumber(std::string_view(f[2]).substr(0, colon), m.major) ||
            !ParseNumber(std::string_view(f[2]).substr(colon + 1), m.minor))
            continue;
        m.root = UnescapeMountField(f[3]);
        m.mountPoint = UnescapeMountField(f[4]);
        if (m.mountPoint.empty() || m.mountPoint[0] != '/') continue;
        // FindMountFor and IsChooserMountPoint compare mount points without a final slash; only
        // "/" itself keeps it.
        if (m.mountPoint.size() > 1 && m.mountPoint.back() == '/') m.mountPoint.pop_back();
        m.options = f[5];
        m.fsType = dash[1];
        m.source = UnescapeMountField(dash[2]);
        if (f.end() - dash >= 4) m.superOptions = dash[3];
        out.push_back(std::move(m));
    }
    return out;
}

// Expects an absolute path with its links resolved, and returns the index of the deepest mount
// holding it, or -1. The character after the prefix has to be a slash, so /mnt/usb does not hold
// /mnt/usb2/a.
int FindMountFor(const std::vector<MountInfoEntry>& mounts, const std::string& path) {
    int best = -1;
    size_t bestLen = 0;
    for (size_t i = 0; i < mounts.size(); ++i) {
        const std::string& mp = mounts[i].mountPoint;
        const bool holds = mp == "/" || path == mp ||
                           (path.size() > mp.size() && path.compare(0, mp.size(), mp) == 0 && path[mp.size()] == '/');
        if (!holds) continue;
        const size_t len = mp == "/" ? 0 : mp.size();
        // With equal lengths the later entry wins, as a later mount on the same point covers the
        // earlier one. "/" counts as length 0 so that every other match beats it: for /mnt/usb/a,
        // "/" gives 0, /mnt 4 and /mnt/usb 8.
        if (best < 0 || len >= bestLen) {
            best = static_cast<int>(i);
            bestLen = len;
        }
    }
    return best;
}

VolumeType TypeFromFileSystem(const std::string& t) {
    static const char* const network[] = {
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "afs", "coda", "ceph", "glusterfs", "9p", "davfs",
        "lustre", "fuse.sshfs", "fuse.rclone", "fuse.s3fs", "fuse.gcsfuse", "fuse.davfs2", "fuse.curlftpfs",
        "fuse.smbnetfs", "fuse.glusterfs", "fuse.ceph-fuse", "fuse.gvfsd-fuse", "fuse.afpfs", "fuse.webdav",
        "fuse.goofys", "fuse.blobfuse", "fuse.blobfuse2"};
    for (const char* n : network)
        if (t == n) return VolumeType::Network;
    if (t == "iso9660" || t == "udf") return VolumeType::Optical;
    if (t == "tmpfs" || t == "ramfs") return VolumeType::Ram;
    // Unknown means that the name alone does not decide; InfoFromMount then goes by the block
    // device.
    return VolumeType::Unknown;
}

bool IsChooserMountPoint(const std::string& mp) {
    if (mp == "/" || mp == "/home") return true;
    // The slash in each prefix keeps names such as /mnt2 out, and the length test asks for
    // something after it. Deeper folders count as well, such as /run/media/user/disk.
    for (const char* prefix : {"/media/", "/run/media/", "/mnt/"})
        if (mp.rfind(prefix, 0) == 0 && mp.size() > std::string(prefix).size()) return true;
    return mp == "/mnt" || mp == "/media";
}

std::string DecodeUdevEscapes(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && HexValue(name[i + 2]) >= 0 &&
            HexValue(name[i + 3]) >= 0) {
            // Two hex digits make one byte: in My\x20Disk, 2 * 16 + 0 = 32, a space. A character
            // of several bytes comes as several escapes, which are put together again byte by
            // byte.
            out.push_back(static_cast<char>(HexValue(name[i + 2]) * 16 + HexValue(name[i + 3])));
            i += 3;
        } else {
            out.push_back(name[i]);
        }
    }
    return out;
}

VolumeInfo VolumeOf(const std::string& path, bool readLabel) { return Lookup(path, readLabel); }

VolumeType VolumeTypeOf(const std::string& path) { return Lookup(path, false).type; }

std::vector<VolumeInfo> ListUserVolumes() {
    const std::vector<MountInfoEntry> mounts = ReadMountTable();
    // These pointers lead into mounts, which must stay unchanged until the last InfoFromMount
    // below.
    std::vector<const MountInfoEntry*> chosen;
    for (const auto& m : mounts) {
        if (!IsChooserMountPoint(m.mountPoint)) continue;
        // A later mount on the same point covers the earlier one.
        auto same = std::find_if(chosen.begin(), chosen.end(),
                                 [&](const MountInfoEntry* c) { return c->mountPoint == m.mountPoint; });
        if (same != chosen.end()) *same = &m;
        else chosen.push_back(&m);
    }
    std::sort(chosen.begin(), chosen.end(),
              [](const MountInfoEntry* a, const MountInfoEntry* b) { return a->mountPoint < b->mountPoint; });
    std::vector<VolumeInfo> out;
    for (const MountInfoEntry* m : chosen) out.push_back(InfoFromMount(*m, true));
    // Every mount point begins with "/", so the root sorts first and looking at the front is
    // enough. When the table could not be read, the list still offers the root.
    if (out.empty() || out.front().mountPoint != "/") {
        VolumeInfo root;
        root.mountPoint = "/";
        root.type = VolumeType::Fixed;
        out.insert(out.begin(), root);
    }
    return out;
}

bool ReadVolumeLabel(const std::string& path, std::string& label) {
    const VolumeInfo v = Lookup(path, true);
    // label is left as it was when nothing is known; a volume known to have no label gives true
    // and an empty text.
    if (!v.labelKnown) return false;
    label = v.label;
    return true;
}

// btrfs is addressed by its mount point, the others by their device, which is why the device test
// comes after it. A file system not named here gives an empty list.
std::vector<std::string> LabelCommand(const VolumeInfo& v, const std::string& label) {
    const std::string& t = v.fsType;
    // The tools that parse options get "--" before the label, so that a label beginning with
    // "-" stays a label.
    if (t == "btrfs" && !v.mountPoint.empty())
        return {"btrfs", "filesystem", "label", "--", WithoutTrailingSlash(v.mountPoint), label};
    if (v.device.empty()) return {};
    if (t == "ext2" || t == "ext3" || t == "ext4") return {"e2label", v.device, label};  // takes no options
    if (t == "vfat" || t == "msdos" || t == "fat") {
        // An empty label is taken away with -r rather than written as an empty name.
        if (label.empty()) return {"fatlabel", "-r", v.device};
        return {"fatlabel", "--", v.device, label};
    }
    if (t == "exfat") return {"exfatlabel", "--", v.device, label};
    if (t == "ntfs" || t == "ntfs3" || t == "fuseblk") return {"ntfslabel", "--", v.device, label};
    return {};
}

bool SetVolumeLabel(const std::string& path, const std::string& label) {
    const VolumeInfo v = Lookup(path, true);
    // labelKnown is tested as well, so that a label nobody could read does not pass for an empty
    // one when the wanted label is empty.
    if (v.labelKnown && v.label == label) return true;
    const std::vector<std::string> cmd = LabelCommand(v, label);
    if (cmd.empty() || FindProgramOnPath(cmd[0]).empty()) return false;
    return RunAndCapture(cmd, 15000) == 0;
}

std::vector<std::vector<std::string>> EjectCommands(const VolumeInfo& v, bool haveUdisksctl, bool haveEject) {
    // Only a medium the user takes away is ever unmounted: never a fixed, network or RAM volume.
    if (v.type != VolumeType::Removable && v.type != VolumeType::Optical) return {};
    if (v.device.empty()) {
        if (haveEject && !v.mountPoint.empty()) return {{"eject", WithoutTrailingSlash(v.mountPoint)}};
        return {};
    }
    // Optical media go to eject when it is there, and to udisksctl otherwise. Removable ones
    // prefer udisksctl, which takes two steps: for /dev/sdb1 on /dev/sdb it unmounts sdb1, then
    // powers off sdb as a whole.
    if (v.type == VolumeType::Optical && haveEject) return {{"eject", v.device}};
    if (haveUdisksctl)
        return {{"udisksctl", "unmount", "-b", v.device, "--no-user-interaction"},
                {"udisksctl", "power-off", "-b", v.disk.empty() ? v.device : v.disk, "--no-user-interaction"}};
    if (haveEject) return {{"eject", v.device}};
    return {};
}

bool EjectVolumeOf(const std::string& path) {
    const VolumeInfo v = Lookup(path, false);
    const auto cmds =
        EjectCommands(v, !FindProgramOnPath("udisksctl").empty(), !FindProgramOnPath("eject").empty());
    if (cmds.empty()) return false;
    // In order, each after the previous one succeeded: a medium still mounted is not powered off.
    for (const auto& cmd : cmds)
        if (RunAndCapture(cmd, 60000) != 0) return false;
    return true;
}

std::vector<std::string> DiskUtilityCommand(const VolumeInfo& v, bool format) {
    if (v.device.empty()) return {};
    // Formatting is refused here for every other type, so a caller cannot reach a fixed disk with
    // it; opening the utility without format only needs a device.
    if (format && v.type != VolumeType::Removable) return {};
    std::vector<std::string> cmd{"gnome-disks", "--block-device", v.device};
    if (format) cmd.push_back("--format-device");
    return cmd;
}

bool StartDiskUtility(const std::string& path, bool format) {
    const std::vector<std::string> cmd = DiskUtilityCommand(Lookup(path, false), format);
    if (cmd.empty() || FindProgramOnPath(cmd[0]).empty()) return false;
    return SpawnDetached(cmd);
}

// Scopes may be nested but have to end in reverse order, since each puts back the lookup it found.
// An empty lookup brings the native one back for the scope.
ScopedVolumeLookup::ScopedVolumeLookup(VolumeLookup lookup) : previous_(std::move(CurrentLookup())) {
    CurrentLookup() = std::move(lookup);
}

ScopedVolumeLookup::~ScopedVolumeLookup() { CurrentLookup() = std::move(previous_); }

}  // namespace ok
