#pragma once
// What a backup or a restore tells as it goes, as typed events: a file begun, done, left out
// (with a reason code and its text), not restored or damaged, a volume wanted, the counts, and
// the end with its counts and status. The runs know no window: they publish events through
// AppCore::Publish, which makes the log's lines from them (RunEventLogLine, the one place those
// texts are made) and hands every event to the UserInterface. The window shows the log; the
// command line (tools/) prints the events and takes its exit status from their codes, never
// from a message's text.
#include <cstdint>
#include <string>

namespace ok {

enum class RunKind : uint8_t { Backup, Restore };

enum class RunEventKind : uint8_t {
    FileStarted,      // a file is being archived or expanded
    FileDone,         // a restored file is in place
    FileLeftOut,      // a file not taken: a backup left it out, or a restore kept what was there
    FileNotRestored,  // a chosen file that could not be written
    FileDamaged,      // a chosen file whose entry is damaged or missing from its archive
    VolumeWanted,     // the segment that is needed next is not there, or is not the right one
    Progress,         // the counts beside the percentage
    Finished,         // the run ended
};

// Why a file was left out or not restored. The text beside it says it in words (often the
// system's own reason); the code is what a caller may act on.
enum class FileReason : uint8_t {
    None,
    Exists,           // a file of that name is there and Overwrite is off
    FolderInPlace,    // a folder has the file's name
    ReadOnly,         // the file there is read-only
    InUse,            // the file there (or the file to back up) is held by another program
    FolderUnusable,   // its folder could not be had (a link, not a folder, not made)
    CannotCreate,     // its temporary could not be made
    CannotPlace,      // it could not be given its name
    CannotWrite,      // it could not be written
    NotInArchive,     // the archive's lists name it but its archive does not hold it
    Damaged,          // its entry, or its archive, is damaged
    Vanished,         // it no longer exists
    Other,            // as the text says
};

// A volume wanted: the segment is not in its folder, or the file there is another segment.
enum class VolumeProblem : uint8_t { Missing, Wrong };

// How a run ended.
enum class RunStatus : uint8_t {
    Done,        // every chosen file was written
    Incomplete,  // it ran to its end, but some files were not written
    Failed,      // an error ended it
    Aborted,     // the user (or a signal) stopped it
};

struct RunEvent {
    RunEventKind kind = RunEventKind::Progress;
    RunKind run = RunKind::Restore;
    // FileStarted .. FileDamaged: the file's full path; name: as the log shows it (a backup's
    // archived name, relative to the archive's folder, or the full path).
    std::string path;
    std::string name;
    FileReason reason = FileReason::None;
    std::string text;  // the reason in words; Finished: the error that ended the run
    // VolumeWanted.
    VolumeProblem volume = VolumeProblem::Missing;
    std::string segmentFolder;  // ending in a separator
    std::string segmentName;
    uint16_t segmentNumber = 0;
    // Progress (and Finished: files done, the files not written).
    int64_t filesDone = 0;
    int64_t filesTotal = 0;
    int64_t bytesDone = 0;
    int64_t bytesTotal = 0;
    int32_t percent = 0;  // Progress: the bar, 0 to 100 (bytes done of bytes to do, else files)
    // Finished.
    RunStatus status = RunStatus::Done;
    int64_t filesWritten = 0;
    int64_t filesNotWritten = 0;  // left out (backup), not restored or damaged (restore)
    int64_t filesKept = 0;        // existing files a restore left alone
    bool changedOnly = false;     // a backup of the files changed since the set's last one

    static RunEvent Started(RunKind run, std::string path, std::string name);
    static RunEvent Done(RunKind run, std::string path);
    static RunEvent File(RunEventKind kind, RunKind run, std::string path, FileReason reason, std::string text);
    static RunEvent Counts(RunKind run, int64_t filesDone, int64_t filesTotal, int64_t bytesDone, int64_t bytesTotal,
                           std::string current);
};

// The log's line for an event ("Compressing NAME", "Expanding PATH", "Left out PATH: why"); ""
// for the events the log does not show.
std::string RunEventLogLine(const RunEvent& e);
// The transfer window's text at the end of a run that went to its end (Finished, Done or
// Incomplete): a backup's N + " files successfully backed up" (N + " files changed" for a
// changed-files run), with "; " + M + " files left out, each named in the log" when some were; a
// restore's N + " files successfully restored", or N + " files restored, " + M + " could not be
// restored".
std::string RunEndText(const RunEvent& finished);
// The message the window shows for an event: "Error: " + the error for a run that an error
// ended; "" for every other event.
std::string RunEventMessage(const RunEvent& e);
// True for the events that name a file that was not written (counted as such by the run).
bool IsFileNotWritten(const RunEvent& e);

// Receives the events of a run.
class RunEvents {
public:
    virtual ~RunEvents() = default;
    virtual void OnRunEvent(const RunEvent& e) = 0;
};

}  // namespace ok
