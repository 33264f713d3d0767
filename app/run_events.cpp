/*
 * Builds the typed events of a backup or restore and turns them into text. The factories set the
 * fields their kind needs and leave the others at their defaults; the text functions choose by
 * kind, run and status. No state is kept here, so each result depends on its event alone.
 */
#include "app/run_events.h"

#include <utility>

#include "app/logfiles.h"

namespace ok {

RunEvent RunEvent::Started(RunKind run, std::string path, std::string name) {
    RunEvent e;
    e.kind = RunEventKind::FileStarted;
    e.run = run;
    e.path = std::move(path);
    e.name = std::move(name);
    return e;
}

RunEvent RunEvent::Done(RunKind run, std::string path) {
    RunEvent e;
    e.kind = RunEventKind::FileDone;
    e.run = run;
    // The copy must come before the move on the next line, which may leave path empty.
    e.name = path;
    e.path = std::move(path);
    return e;
}

RunEvent RunEvent::File(RunEventKind kind, RunKind run, std::string path, FileReason reason, std::string text) {
    RunEvent e;
    e.kind = kind;
    e.run = run;
    e.name = path;
    e.path = std::move(path);
    e.reason = reason;
    e.text = std::move(text);
    return e;
}

RunEvent RunEvent::Counts(RunKind run, int64_t filesDone, int64_t filesTotal, int64_t bytesDone, int64_t bytesTotal,
                          std::string current) {
    RunEvent e;
    e.kind = RunEventKind::Progress;
    e.run = run;
    e.filesDone = filesDone;
    e.filesTotal = filesTotal;
    e.bytesDone = bytesDone;
    e.bytesTotal = bytesTotal;
    // The current file goes into path; name stays empty, as Progress has no log line.
    e.path = std::move(current);
    return e;
}

std::string RunEventLogLine(const RunEvent& e) {
    switch (e.kind) {
        case RunEventKind::FileStarted:
            return e.run == RunKind::Backup ? CompressingLine(e.name) : ExpandingLine(e.name);
        case RunEventKind::FileLeftOut:
        case RunEventKind::FileNotRestored:
        // The reason's text also picks the wording: when it equals kNothingMatched, LeftOutLine
        // returns "Nothing matched NAME" instead.
        case RunEventKind::FileDamaged: return LeftOutLine(e.name, e.text);
        case RunEventKind::FileDone:
        case RunEventKind::VolumeWanted:
        case RunEventKind::Progress:
        case RunEventKind::Finished: break;
    }
    return "";
}

std::string RunEndText(const RunEvent& e) {
    const std::string written = std::to_string(e.filesWritten);
    const std::string notWritten = std::to_string(e.filesNotWritten);
    if (e.run == RunKind::Restore) {
        if (e.filesNotWritten == 0) return written + " files successfully restored";
        return written + " files restored, " + notWritten + " could not be restored";
    }
    // With 12 written, 2 not written and changedOnly set: "12 files changed; 2 files left out,
    // each named in the log".
    std::string text = written + (e.changedOnly ? " files changed" : " files successfully backed up");
    if (e.filesNotWritten > 0) text += "; " + notWritten + " files left out, each named in the log";
    return text;
}

std::string RunEventMessage(const RunEvent& e) {
    if (e.kind == RunEventKind::Finished && e.status == RunStatus::Failed)
        return "Error: " + e.text;
    return "";
}

bool IsFileNotWritten(const RunEvent& e) {
    switch (e.kind) {
        case RunEventKind::FileNotRestored:
        case RunEventKind::FileDamaged: return true;
        // A file that a restore leaves out is an existing one it kept, so it does not count as
        // unwritten.
        case RunEventKind::FileLeftOut: return e.run == RunKind::Backup;
        default: return false;
    }
}

}  // namespace ok
