#pragma once
// Looking into a segmented archive without restoring it: every archived file with its size,
// date and method, and a check of every file's data and checksum (decoded to nowhere). Both work
// on the archive named SetName in SegBuilder's SegDir (as LoadArchiveList leaves it) through the
// segmented component's expansion: the listing looks into each archive block as it comes, the
// check expands every file into a target that forgets it (decoded on the expansion's workers),
// and nothing is written anywhere.
//
// The files are those a restore would write: the ones each archive's scan list names. A name the
// restore would refuse (absolute or with "..") is reported instead of being looked at.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/app_core.h"
#include "platform/file_metadata.h"

namespace ok {

// Why a file that an archive's scan list names is not restored or checked when no entry of the
// archive gives it.
inline constexpr const char* kNoSuchFileInArchive = "The archive holds no such file: it is damaged";
// Why a file the scan list names is not in its archive when the archive says it was left out
// while it was made (it grew past the format's limit, vanished, changed while read): no damage.
inline constexpr const char* kLeftOutAtBackup = "left out when the backup was made";

struct ArchivedFile {
    std::string path;        // where the file came from (its entry's base folder and stored name)
    std::string storedName;  // as the archive holds it ('\' separators)
    uint16_t entry = 0;      // ArcNumber of the archive that holds it
    int32_t size = 0;        // expanded size in bytes
    int32_t compressedSize = 0;
    int32_t fileDate = 0;    // packed FAT date-time
    uint16_t attributes = 0;
    TCompressionMethod method = coNone;
    bool locked = false;     // written under a key
    // What the archive extension says of it (kind, mode, owner, nanosecond time); meta.kind is
    // MetaKind::None when the archive has no extension.
    FileMeta meta;
};

struct ArchiveProblem {
    std::string path;
    std::string message;
};

struct ArchiveListing {
    std::vector<ArchivedFile> files;
    // The folders and symbolic links the archive extension keeps (size 0, no entry of their own).
    std::vector<ArchivedFile> items;
    std::vector<ArchiveProblem> problems;  // names refused, files the scan list names but the archive lacks
    std::vector<ArchiveProblem> leftOut;   // files the scan list names that the backup left out, and why
};

// Lists the archive. Errors of the archive itself (a missing segment, a damaged header) are
// thrown as the components raise them.
ArchiveListing ListArchiveFiles(AppCore& core);
// The same, telling each file to onFile as its archive block is looked into (in archive order)
// instead of keeping it: the listing returned holds no files, so a listing of many files takes
// no memory for them.
ArchiveListing ListArchiveFiles(AppCore& core, const std::function<void(const ArchivedFile& file)>& onFile);

struct VerifyReport {
    int32_t sound = 0;                     // files whose data decoded with a matching checksum
    std::vector<ArchiveProblem> damaged;   // every file that did not, with the reason
    std::vector<ArchiveProblem> leftOut;   // files the backup left out after listing them, and why
};

// Told of each file as its check ends, in archive order: its path, the file as the listing gives
// it (nullptr for a file the archive's lists name that it does not hold, or whose name is
// refused), and "" when it is sound, else why it is not.
using VerifyObserver =
    std::function<void(const std::string& path, const ArchivedFile* file, const std::string& problem)>;

// Decodes every file with SegBuilder's key into a null target and checks its checksum. A file
// that fails is named and the check goes on with the next. Errors of the archive itself are
// thrown. Each file is told to observe as its check ends, in archive order.
VerifyReport VerifyArchive(AppCore& core, const VerifyObserver& observe = nullptr);

// Tells report of each archive whose list of files could not be read (TSegArc::ListDamage): by
// its template, or by its number when that is lost too. Its files are not restored.
void ReportDamagedLists(const TSegArcList& arcs,
                        const std::function<void(const std::string& path, const std::string& why)>& report);
// The name of an archive in a report: its template, or its number when that is lost.
std::string ArchiveShownName(const TSegArc& arc);

// Lets go of the restore list and the archive list an open made (a command that lists or checks
// reads the archive again as it goes, and needs neither): with many files they are the largest
// things held.
void ReleaseArchiveLists(AppCore& core);

// The option word of a method ("none", "rle", "lzh", "lzh5"; "custom" for coCustom).
std::string MethodName(TCompressionMethod method);

}  // namespace ok
