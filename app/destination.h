#pragma once
// Where backups go and temporary files are made, as the program's settings map onto this
// platform's folders and volumes.
#include <cstdint>
#include <memory>
#include <string>

#include "app/app_core.h"
#include "platform/file_lock.h"

namespace ok {

// The destination used when none is set: the user's home folder (a writable place on the fixed
// disk), with its trailing separator.
std::string DefaultDestination();
// The folder for the archive component's temporary files: the options' temporary folder, or the
// system's temporary folder when that is empty.
std::string TemporaryFolder(const Options& options);
// MeasureDestination: DriveNumber 0; an empty DestPath becomes DefaultDestination(); FreeMB and
// DiskSizeMB of the file system holding it (unless AutoMode the Free Space label Label7 shows
// FreeMB + " MB", or "UNKNOWN" for a remote, which does not tell its free space as a disk does).
void MeasureDestination(AppCore& core);
// True when the destination lies on a fixed disk (no change-disk prompts there).
bool DestinationIsFixed(const std::string& destPath);
// True when the destination's medium is changed disk by disk (removable or optical): a backup
// there goes disk by disk, each segment replacing its namesake. Anywhere else the new set takes
// the old one's place only when it is complete.
bool DestinationIsChangeable(const std::string& destPath);

// The sizes a segment may have: the segment layer raises anything smaller to 16,384 bytes, and a
// segment's sizes are signed 32-bit numbers, kept below 2 GiB.
inline constexpr int64_t kSmallestSegmentSize = 16384;
inline constexpr int64_t kLargestSegmentSize = 2100000000;
// A segment size as the user writes it: whole bytes ("1440000"), or a whole number with K, M or G
// (1440K, 650M; K = 1024, M = 1024 * 1024, G = 1024 * 1024 * 1024 bytes, as split(1) and the
// archivers count; KB/KiB, MB/MiB, GB/GiB and any letter case read the same). bytes is 0 and
// error says why for anything else, or for a size outside kSmallestSegmentSize to
// kLargestSegmentSize.
struct ParsedSegmentSize {
    int64_t bytes = 0;
    std::string error;
};
ParsedSegmentSize ParseSegmentSize(const std::string& text);
// A byte count in the largest unit ParseSegmentSize reads that holds it whole ("650M", "1440K",
// "1440000").
std::string SegmentSizeText(int64_t bytes);
// Why a backup with segments of segmentSize bytes (0: chosen from the destination) cannot go to
// destPath: a segment larger than the whole medium that holds the destination. "" when it can,
// or when the medium's size is not known.
std::string SegmentSizeRefusal(const std::string& destPath, int64_t segmentSize);

// The file name of a set's lock at the destination (the set name in lower case, as the segments
// have it, and ".omnikeep-lock").
std::string SetLockName(const std::string& setName);
// The lock a backup holds on its set at the destination, so that two runs of one set into one
// folder cannot meet. On a medium changed disk by disk it lives in the temporary folder instead
// (a file held open on the disk would keep it from being removed). nullptr when another run
// holds it; throws EFCreateError when it cannot be made.
std::unique_ptr<FileLock> LockSetAtDestination(const std::string& segDir, const std::string& setName,
                                               bool changeable);
// True when base is the set's base name or a dated one of it (SET-M-D H.M), in any letter case.
bool BaseBelongsToSet(const std::string& base, const std::string& setName);
// What killed backups of the set left in the folder is finished or removed: a complete new set
// takes the old one's place, the temporaries of an incomplete one go. Run under the set's lock.
void RecoverSetAtDestination(const std::string& segDir, const std::string& setName);
// Go's disk label: the label of the volume is the user's, so it is written only on a removable
// medium whose label could be read, and only when the user typed a text other than that label
// (cut to 11 characters); an empty box, or the label as it was read (however long), writes
// nothing. Failures are ignored.
void SetDestinationLabel(const std::string& destPath, const std::string& typed);
// The path of the file in folder whose name equals name without regard to ASCII case (the exact
// name wins); "" when there is none.
std::string FindFileNoCase(const std::string& folder, const std::string& name);

}  // namespace ok
