#pragma once
// The program-wide record of the current set and destination, shared by the window and every
// run. Text fields start empty, flags false, numbers 0. The options are AppCore::options
// (app/settings.h), a run's counters AppCore::run (app/run_state.h); the window's own state stays
// in ui/, the restore's in restore/restore_side.h.
#include <cstdint>
#include <string>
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

    // No one answers questions: the auto mode and the command line (no disk prompts, no labels).
    bool AutoMode = false;
    // The backup set has lines that were never saved, or removed since.
    bool SetModified = false;

    // Destination measures. DriveNumber stays 0: destinations are folders on file systems here.
    int32_t DriveNumber = 0;
    int32_t FreeMB = 0;
    int32_t DiskSizeMB = 0;
    std::string SizeText;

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
