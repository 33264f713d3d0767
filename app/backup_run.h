#pragma once
// The backup run: from the set's lines to a segmented archive on the destination.
//
// BuildBackupList expands the set into ExpandedList, drops files in use (ReadableList; both are
// emptied again, their names moved on, but a changed-files run keeps ExpandedList: its archive
// records every file of the set) and keeps
// only changed files when asked (BackupList); MeasureDestination and ChooseSegmentSize size the
// segments from the destination; StartBackup applies the Go page's exclusions (RunList) and runs
// RunArchiveBuild on a worker thread, whose component events count files, log them, show
// progress, honour Abort and ask for the next disk; the transfer window's button then leads to
// the confirm step, the optional verify pass and FinishBackup.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app_core.h"

namespace ok {

// The segment size for a destination of diskSizeMB units of 1,024,000 bytes; the boundaries 2,
// 105, 205, 1200 and 2400 keep the current size.
int32_t SegmentSizeFor(int32_t diskSizeMB, int32_t current);
// Base name of a changed-files archive made at time t: SETNAME-month-day hour.minute, no leading
// zeros ("HOME-6-3 9.5").
std::string DatedBaseName(const std::string& setName, TDateTime t);
// RunList from BackupList and the exclusion entries: paths taken from the last to the first,
// each kept unless it begins with an entry (compared exactly, as names are here). With no entries
// RunList is BackupList itself.
std::vector<std::string> ApplyExclusions(const std::vector<std::string>& backupList,
                                         const std::vector<std::string>& exclusions);
// A segmented archive holds at most 65535 archives. A backup gives every file an archive of its
// own; a run of more files gives each archive a few consecutive files instead: the paths are cut
// into at most maxArchives runs of equal length, each archive relative to its files' deepest
// common folder, named by that folder and "*".
TSegArcList GroupIntoArchives(const std::vector<std::string>& paths, size_t maxArchives);

// The folder that segment files go to for a destination: the destination itself when it names an
// existing folder, else its folder part.
std::string SegmentFolderFor(const std::string& destPath);

void BuildBackupList(AppCore& core);
// SegSize of SegBuilder: the options' segmentSize when the user chose one, else 100 MB on a remote
// (kRemoteSegmentSize), else SegmentSizeFor the destination's DiskSizeMB.
void ChooseSegmentSize(AppCore& core);

// The Go button (BitBtn8Click): exclusions, label, transfer window, and the build on a worker
// thread.
void StartBackup(AppCore& core, const std::string& diskLabel);
// Configures SegBuilder from the state and builds the archive from RunList, on the calling thread.
void RunArchiveBuild(AppCore& core);

// What RunArchiveBuild would write from RunList, worked out as it does but without writing
// anything (no lock, no recovery of a killed run, no segment).
struct BuildPlan {
    std::vector<std::string> files;  // in the order the archive takes them (SegSource)
    std::vector<int64_t> sizes;      // one per file
    int64_t bytes = 0;               // the sizes of the files together
    int64_t room = 0;                // the most the new set can take: every file stored, with every header
    int32_t segmentSize = 0;
    std::string segDir;              // with its trailing separator
    std::string baseName;            // the segments' base name (home, or a dated one)
    bool changeable = false;         // the destination is changed disk by disk
    int64_t freeSpace = -1;          // on the destination; -1 when not known
    std::string refusal;             // why the run would not be made; "" when it would
};
BuildPlan PlanArchiveBuild(AppCore& core);
// What the window does after the transfer window's button was pressed.
enum class TransferAction {
    None,
    Aborting,          // Abort: the run stops at its next progress report
    Finished,          // the backup is finished (FinishBackup ran)
    StartVerifyTimer,  // start the one-second timer with a new VerifyCountdown
    FinishRestore,     // the Restore tab is showing: run the restore's finish step
};
// The transfer window's button (transbtnClick): Abort asks the run to stop; OK or Validate on the
// Backup tab goes on to ConfirmStep, on the Restore tab to the restore's finish step.
// backupTabActive: the Backup tab is the one showing.
TransferAction AbortOrConfirmTransfer(AppCore& core, bool backupTabActive);
// After OK or Validate on the Backup tab: FinishBackup at once, or prepare the verify pass and
// return true (the window then starts its timer).
bool ConfirmStep(AppCore& core);
void FinishBackup(AppCore& core);
// The count of the one-second verify timer (Timer2). The window keeps one, made anew each time it
// starts the timer; the verify pass runs at the fifth tick.
struct VerifyCountdown {
    int32_t ticks = 0;
    // One tick (Timer2Timer); false when the timer should stop.
    bool Tick(AppCore& core);
};
// The verify pass itself: the scan of the archive this run wrote (its file lists must hold the
// files written), "Exception: " messages, the line "Validation passed: NAME.001, N files listed"
// or "Validation failed: NAME.001: why" in the log, FinishBackup, and "File Validation Done"
// with that line below it.
void RunVerifyPass(AppCore& core);

}  // namespace ok
