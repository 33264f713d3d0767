#pragma once
// The activity log and the per-set files in ProgramDir.
//
// Per-set files are named SetName + ".log" (the activity log, whose date is the set's last
// backup), ".tim" (the elapsed time of the last backup), ".ex" (the Go page's exclusion list)
// and ".ix" (the search exclusions). They are found without regard to letter case: HOME.log
// belongs to the set home. PerSetFile is the one place that names them.
#include <cstdint>
#include <string>

#include "app/app_core.h"

namespace ok {

// The file in ProgramDir whose name equals SetName + ext without regard to ASCII case (the
// exact name wins; of several others the first in byte order), or ProgramDir + SetName + ext
// when there is none.
std::string PerSetFile(const AppState& s, const std::string& ext);

// The log lines.
// "Left out " + path + ": " + reason: a file (or folder) the backup does not hold, and why.
std::string LeftOutLine(const std::string& path, const std::string& reason);
// The reason of a set line that names no file at all: its line is "Nothing matched LINE".
inline constexpr const char* kNothingMatched = "nothing matched the line";
// "Validation passed: " + first segment + ", " + N + " files listed", or "Validation failed: " +
// first segment + ": " + why: the verdict of the verify pass.
std::string ValidationLine(bool passed, const std::string& firstSegment, const std::string& detail);
// "Unknown compression \"" + word + "\": the archive is written with " + method.
std::string UnknownCompressionLine(const std::string& word, const std::string& method);
// True for a line that tells of the run rather than of a file: the three kinds above.
bool IsRunNote(const std::string& line);
std::string CompressingLine(const std::string& storedName);  // "Compressing " + name
std::string ExpandingLine(const std::string& targetPath);    // "Expanding " + path
// N + " files, " + SizeText + " megs backed up at " + date and time (FormatDateTime).
std::string BackupSummaryLine(int32_t files, const std::string& sizeText, TDateTime at);
// N + " filies restored at " + date and time.
std::string RestoreSummaryLine(int32_t files, TDateTime at);

// "hh:mm:ss" of end - start: the day part and the milliseconds dropped; a negative difference
// counts as 0.
std::string ElapsedTimeText(TDateTime start, TDateTime end);

// The log window's lines to the set's ".log" file, CR LF, replacing it. Throws the platform's
// file error.
void SaveLogFile(AppCore& core);
// A restore's log saved as SaveLogFile does, but the file keeps the date it had: that date is
// the set's last backup, the mark a changed-files backup measures from, and a restore is no
// backup (a restore that moved it would leave every change made between the last backup and the
// restore out of every later changed-files backup). When the set has no log yet, the file takes
// the earliest date a packed date can hold, which ReadLastBackupStamp reads as no backup. The
// date is the new file's from the moment it takes the name (ReplaceTextFile).
void SaveRestoreLogFile(AppCore& core);
// A finished backup's log saved as SaveLogFile does, dated at the moment the run's files were
// listed (AppCore::listedAt, or StartTime when earlier or when nothing was listed) less one
// packed-date step, from the moment it takes the name: a run killed as the log is written leaves
// the old log with its old mark or the new one with the new mark, never a log dated later. The
// date is the changed-files mark: a file changed while the run went on, after it was read, is
// newer than it and is taken by the next changed-files backup, where a mark at the run's end
// would leave it out of every later one. A file the run left out although it would have taken it
// (in use, not readable) keeps the mark before its date too, so that the next changed-files
// backup tries it again. Throws the platform's file error.
void SaveBackupLogFile(AppCore& core);
// The one line ElapsedTimeText(StartTime, EndTime) to the set's ".tim" file. Throws the
// platform's file error.
void WriteElapsedTime(AppCore& core);
// LastBackupStamp = the packed date-time of the set's ".log" file, 0 when it has none (or only a
// restore's log of a set never backed up, SaveRestoreLogFile); when it
// exists and not AutoMode, Label3 shows that date-time (the date alone at midnight).
void ReadLastBackupStamp(AppCore& core);
// Label4 shows the first line of the set's ".tim" file when it exists ("" when it cannot be
// read); nothing changes when it does not exist.
void ShowLastElapsedTime(AppCore& core);
// View > Log File: the set's log in the log window, titled SetName + ".LOG", status (lines - 1)
// + " files" (never below 0; the run's notes, IsRunNote, not counted); SetName + ".LOG does not exist." when there is none. False then.
bool ViewLogFile(AppCore& core);

}  // namespace ok
