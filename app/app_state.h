#pragma once
// The one program-wide record of the current set, destination, options and run state, shared by
// the window and every run. Text fields start empty, flags false, numbers 0.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "platform/datetime.h"

namespace ok {

struct AppState {
    // Folder of the program's own files (settings, per-set files, the first-run marker), always
    // ending in exactly one separator. See ProgramDirFor in app/program_dir.h.
    std::string ProgramDir;

    // The current set: its name (file name without folder and last four characters) and the full
    // path of its set file.
    std::string SetName;
    std::string SetPath;
    // Backup destination (a folder, as a rule with a trailing separator); on the Restore side the
    // folder of the opened archive.
    std::string DestPath;
    // While the Restore side has DestPath pointing at its own folders, the backup destination the
    // user chose before, which tesmol64.ini, the AutoBak dialog and the next backup keep.
    std::string BackupDestPath;
    bool DestPathIsRestore = false;
    // DestPath for the Restore side: the backup destination is kept aside the first time.
    void PointDestAtRestore(const std::string& path) {
        if (!DestPathIsRestore) BackupDestPath = DestPath;
        DestPathIsRestore = true;
        DestPath = path;
    }
    // The destination the user last chose for a backup.
    const std::string& BackupDestination() const { return DestPathIsRestore ? BackupDestPath : DestPath; }
    // DestPath is the backup destination again (the Backup side's destination page).
    void ReturnToBackupDestination() {
        if (DestPathIsRestore) DestPath = BackupDestPath;
        DestPathIsRestore = false;
    }

    // Option words, compared exactly. They are kept as the settings files and the command line
    // give them, so that a file read and written again says what it said; the program asks the
    // predicates below what they mean.
    std::string EjectFlag;        // "yes" or "no"
    std::string CompressionName;  // "none", "lzh", "lzh5", "rle" ("compr" reads as "lzh5")
    std::string ChangedFlag;      // "changed" or "same"
    std::string SubdirFlag;       // "subdir"; anything else: no subfolders
    std::string ValidateFlag;     // "validate"; "novalidate", "nonvalidate" or empty: no verify
    std::string LockedFlag;       // "locked": keep files in use; anything else: drop them
    std::string TempDrive;        // folder for the archive component's temporary files
    // Bytes a segment holds as the user chose them; 0: chosen from the destination's size.
    int64_t SegmentSize = 0;

    // Eject On Exit is ticked: EjectFlag "yes".
    bool EjectsOnExit() const { return EjectFlag == "yes"; }
    // A backup takes only the files written since the set's last backup: ChangedFlag "changed".
    bool ChangedOnly() const { return ChangedFlag == "changed"; }
    // A backup takes every file of the set: ChangedFlag "same". A word that is neither this nor
    // "changed" takes no file at all.
    bool TakesEveryFile() const { return ChangedFlag == "same"; }
    // A set line takes the files of its subfolders too: SubdirFlag "subdir".
    bool IncludeSubfolders() const { return SubdirFlag == "subdir"; }
    // The archive is verified after the backup: ValidateFlag "validate".
    bool Validates() const { return ValidateFlag == "validate"; }
    // Files another program holds open are backed up all the same: LockedFlag "locked".
    bool KeepsLocked() const { return LockedFlag == "locked"; }

    bool AutoMode = false;
    bool SetModified = false;
    bool Validating = false;
    int32_t Timer2Ticks = 0;
    std::atomic<bool> AbortRequested{false};  // written by the window thread, read by the worker
    int32_t FileCount = 0;
    int32_t Percent = 0;
    int32_t DiskNumber = 0;

    // Destination measures. DriveNumber stays 0: destinations are folders on file systems here.
    int32_t DriveNumber = 0;
    int32_t FreeMB = 0;
    int32_t DiskSizeMB = 0;
    std::string SizeText;

    TDateTime StartTime = 0;
    TDateTime EndTime = 0;
    TDateTime SearchFrom = 0;
    TDateTime SearchTo = 0;
    int32_t LastBackupStamp = 0;  // packed FAT date-time of the set's log file, 0 when none

    // The four stages of a backup's file list.
    std::vector<std::string> ExpandedList;
    std::vector<std::string> ReadableList;
    std::vector<std::string> BackupList;
    std::vector<std::string> RunList;

    // What the password dialog keeps. PasswordText holds the derived key's decimal text once a
    // password was accepted, never the password itself.
    std::string PasswordText;
    std::string PasswordAgain;
};

}  // namespace ok
