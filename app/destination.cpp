/*
 * Turns a destination path into what a backup run needs to know or hold there: measured space,
 * whether disks are changed, a checked segment size, the set's lock, recovery of interrupted runs
 * and the volume label. MeasureDestination leaves its results in the shared AppState, while the
 * other functions work from their arguments, the file system and the environment. ParseSegmentSize
 * and SegmentSizeText share one unit table, so the letters one prints are letters the other reads.
 * The lock from LockSetAtDestination has to be held before RecoverSetAtDestination touches the
 * set's files.
 */
#include "app/destination.h"

#include <algorithm>
#include <cstdio>
#include <cctype>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "app/media.h"
#include "app/remote_list.h"
#include "app/settings.h"
#include "app/transfer_progress.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/rclone_file_system.h"
#include "platform/volumes.h"
#include "segment/seg_archiver.h"

namespace ok {

std::string DefaultDestination() {
    const char* home = std::getenv("HOME");
    return IncludeTrailingPathDelimiter(home && *home ? home : "/");
}

std::string TemporaryFolder(const Options& options) {
    return options.tempFolder.empty() ? SystemTemporaryFolder() : options.tempFolder;
}

void MeasureDestination(AppCore& core) {
    AppState& s = core.state;
    s.DriveNumber = 0;
    if (s.DestPath.empty()) s.DestPath = DefaultDestination();
    s.FreeMB = MegabytesOf(Fs().FreeSpace(s.DestPath));
    // AutoMode leaves out only the display; the measured values are stored either way.
    if (!s.AutoMode) {
        DestinationPageView v;
        // A remote does not tell its free space as a disk does.
        v.freeSpace = RemoteFolderOf(s.DestPath) ? "UNKNOWN" : std::to_string(s.FreeMB) + " MB";
        core.ui.ShowDestinationPage(v);
    }
    s.DiskSizeMB = MegabytesOf(Fs().DiskSize(s.DestPath));
}

bool DestinationIsFixed(const std::string& destPath) {
    // Nobody changes disks on a remote.
    if (IsRemoteDestination(destPath)) return true;
    return VolumeTypeOf(destPath) == VolumeType::Fixed;
}

// Not the opposite of DestinationIsFixed: a volume that is neither fixed, removable nor optical
// gets false from both.
bool DestinationIsChangeable(const std::string& destPath) {
    if (IsRemoteDestination(destPath)) return false;
    const VolumeType type = VolumeTypeOf(destPath);
    return type == VolumeType::Removable || type == VolumeType::Optical;
}

namespace {

struct SizeUnit {
    const char* names[3];  // the ways it is written, in lower case
    int64_t bytes;
};
// Order matters: SegmentSizeText walks from the last entry down and stops before the first, so
// plain bytes stay first and larger units follow. Its letter is the first character of names[0].
// The repeated "b" fills the third place, because a missing name would be a null pointer in the
// comparison.
constexpr SizeUnit kSizeUnits[] = {
    {{"", "b", "b"}, 1},
    {{"k", "kb", "kib"}, 1024},
    {{"m", "mb", "mib"}, 1024 * 1024},
    {{"g", "gb", "gib"}, 1024 * 1024 * 1024},
};

const char* const kSizeForms = "bytes, or a whole number with K, M or G (1440K, 650M; K is 1024 bytes)";

}  // namespace

ParsedSegmentSize ParseSegmentSize(const std::string& text) {
    ParsedSegmentSize r;
    if (text.empty()) {
        r.error = std::string("a segment size is needed: ") + kSizeForms;
        return r;
    }
    size_t digits = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') ++digits;
    // Whatever follows the digits has to be a unit as a whole, so "10 M" is refused for its space
    // and "1.5G" for its point.
    const std::string unit = LowerCaseAscii(text.substr(digits));
    const SizeUnit* found = nullptr;
    for (const SizeUnit& u : kSizeUnits)
        for (const char* name : u.names)
            if (unit == name) found = &u;
    if (digits == 0 || !found) {
        r.error = "\"" + text + "\" is not a segment size: write " + kSizeForms;
        return r;
    }
    // Counted with a ceiling, so that a number of any length cannot wrap around.
    int64_t number = 0;
    // Stops once the ceiling is passed, so number never exceeds 21,000,000,009. A number within
    // the ceiling times the largest unit is about 2.3e18, which still fits in 64 bits.
    for (size_t i = 0; i < digits && number <= kLargestSegmentSize; ++i) number = number * 10 + (text[i] - '0');
    const bool huge = number > kLargestSegmentSize;
    const int64_t bytes = huge ? 0 : number * found->bytes;
    // Plain byte counts are quoted as typed, and so are huge ones, whose product was never
    // computed.
    const std::string named = found->bytes == 1 || huge ? text : text + " (" + GroupedCount(bytes) + " bytes)";
    if (huge || bytes > kLargestSegmentSize)
        r.error = "the segment size " + named + " is larger than a segment can be: at most " +
                  GroupedCount(kLargestSegmentSize) + " bytes (2002M)";
    else if (bytes < kSmallestSegmentSize)
        r.error = "the segment size " + named + " is smaller than a segment can be: at least " +
                  GroupedCount(kSmallestSegmentSize) + " bytes (16K)";
    else
        r.bytes = bytes;
    return r;
}

std::string SegmentSizeText(int64_t bytes) {
    // The test lowers k before the body runs, so k takes 3, 2 and 1. For 1,572,864 bytes neither G
    // nor M divides evenly, but K does, giving "1536K".
    for (size_t k = std::size(kSizeUnits); k-- > 1;) {
        const int64_t unit = kSizeUnits[k].bytes;
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(kSizeUnits[k].names[0][0])));
        // Zero divides evenly by every unit; the first test sends it on to the plain "0" below.
        if (bytes > 0 && bytes % unit == 0) return std::to_string(bytes / unit) + letter;
    }
    return std::to_string(bytes);
}

std::string SegmentSizeRefusal(const std::string& destPath, int64_t segmentSize) {
    if (segmentSize <= 0) return "";
    const int64_t medium = Fs().DiskSize(destPath);
    if (medium <= 0 || segmentSize <= medium) return "";
    return "The segment size " + SegmentSizeText(segmentSize) + " (" + GroupedCount(segmentSize) +
           " bytes) is larger than the medium that holds " + destPath + " (" + GroupedCount(medium) +
           " bytes): choose a smaller segment size, or the size the disk gives";
}

std::string SetLockName(const std::string& setName) { return LowerCaseAscii(setName) + ".omnikeep-lock"; }

std::unique_ptr<FileLock> LockSetAtDestination(const std::string& segDir, const std::string& setName,
                                               bool changeable) {
    // A remote holds no lock of this machine's: one of the temporary folder stands for it.
    const bool remote = IsRemoteDestination(segDir);
    if (!changeable && !remote) return FileLock::TryAcquire(IncludeTrailingPathDelimiter(segDir) + SetLockName(setName));
    // Named by the destination folder, which a file name cannot hold as it is.
    uint64_t hash = 1469598103934665603ull;
    // The path is expanded first so that a relative and a full spelling of one folder lead to the
    // same lock. The unsigned product is meant to wrap.
    for (unsigned char c : ExpandFileName(segDir)) hash = (hash ^ c) * 1099511628211ull;
    // Holds 16 hex digits, the dash and the closing zero, 18 characters in all.
    char key[24];
    std::snprintf(key, sizeof key, "%016llx-", static_cast<unsigned long long>(hash));
    const std::string folder = IncludeTrailingPathDelimiter(SystemTemporaryFolder()) + "omnikeep-locks/";
    Fs().ForceDirectories(folder);
    return FileLock::TryAcquire(folder + key + SetLockName(setName));
}

bool BaseBelongsToSet(const std::string& base, const std::string& setName) {
    if (SameTextAscii(base, setName)) return true;
    if (base.size() <= setName.size() + 1 || !StartsWithTextAscii(base, setName + "-")) return false;
    // The dated names of the set: SET-M-D H.M, numbers without leading zeros.
    const std::string rest = base.substr(setName.size() + 1);
    // Each number is followed by its separator, and the zero character marks the last. For set
    // "home", "home-6-3 9.5" leaves "6-3 9.5": 6 and dash, 3 and space, 9 and point, then 5 at the
    // end of the text. A number of no digits or more than two fails.
    const char separators[] = {'-', ' ', '.', '\0'};
    size_t at = 0;
    for (char sep : separators) {
        const size_t start = at;
        while (at < rest.size() && rest[at] >= '0' && rest[at] <= '9') ++at;
        if (at == start || at - start > 2) return false;
        if (sep == '\0') return at == rest.size();
        if (at >= rest.size() || rest[at] != sep) return false;
        ++at;
    }
    return false;
}

void RecoverSetAtDestination(const std::string& segDir, const std::string& setName) {
    std::vector<DirEntry> entries;
    if (!Fs().ListDirectory(segDir, entries)) return;
    // The names are gathered before any recovery starts, so the folder is not changed while its
    // listing is still being read for them. Several work files of one set share a base, which is
    // recovered once.
    std::vector<std::string> bases;
    for (const auto& e : entries) {
        const std::string base = TSegArchiver::WorkFileBase(e.name);
        if (!base.empty() && BaseBelongsToSet(base, setName) && std::find(bases.begin(), bases.end(), base) == bases.end())
            bases.push_back(base);
    }
    for (const auto& base : bases) TSegArchiver::RecoverInterruptedWrite(segDir, base);
}

void SetDestinationLabel(const std::string& destPath, const std::string& typed) {
    if (typed.empty()) return;
    const VolumeInfo v = VolumeOf(destPath, true);
    // Compared before the cut to 11 characters, so a longer label handed back unchanged is not
    // shortened on the disk.
    if (v.type != VolumeType::Removable || !v.labelKnown || typed == v.label) return;
    SetVolumeLabel(destPath, typed.substr(0, 11));
}

std::string FindFileNoCase(const std::string& folder, const std::string& name) {
    const std::string dir = IncludeTrailingPathDelimiter(folder);
    // The exact name is tried first, which also saves listing the folder. Otherwise the first
    // match in listing order wins, returned in the spelling found on disk, and directories are
    // passed over.
    if (Fs().FileExists(dir + name)) return dir + name;
    std::vector<DirEntry> entries;
    if (!Fs().ListDirectory(folder.empty() ? "." : folder, entries)) return "";
    for (const auto& e : entries)
        if (!e.isDirectory && SameTextAscii(e.name, name)) return dir + e.name;
    return "";
}

}  // namespace ok
