/*
 * Writes the events of a backup or restore as JSON lines for scripts. RunEventJson builds one
 * object from an event: its type and run first, then the members that its kind carries, with fixed
 * words for reasons and statuses. JsonEventPrinter sends these lines out through Out and thins the
 * frequent progress events, holding back the newest one that came too soon. Other kinds are
 * printed at once, and a held progress event goes out just before the finishing one.
 */
#include "tools/run_event_json.h"

#include "tools/cli/console.h"
#include "tools/output_text.h"

namespace okcli {

namespace {

// Scripts tell events apart by these words, so changing one breaks its readers. Progress is called
// "status" here, not "progress".
const char* TypeWord(ok::RunEventKind kind) {
    switch (kind) {
        case ok::RunEventKind::FileStarted: return "file_started";
        case ok::RunEventKind::FileDone: return "file_done";
        case ok::RunEventKind::FileLeftOut: return "file_left_out";
        case ok::RunEventKind::FileNotRestored: return "file_not_restored";
        case ok::RunEventKind::FileDamaged: return "file_damaged";
        case ok::RunEventKind::VolumeWanted: return "volume_wanted";
        case ok::RunEventKind::Progress: return "status";
        case ok::RunEventKind::Finished: return "finished";
    }
    return "event";
}

// A path member, with its exact bytes in Base64 beside it when it is no UTF-8.
void PathMember(JsonObject& j, const char* key, const std::string& path) {
    j.Text(key, path);
    if (!IsUtf8(path)) j.Text((std::string(key) + "_base64").c_str(), Base64(path));
}

}  // namespace

const char* ReasonWord(ok::FileReason reason) {
    switch (reason) {
        case ok::FileReason::None: return "none";
        case ok::FileReason::Exists: return "exists";
        case ok::FileReason::FolderInPlace: return "folder_in_place";
        case ok::FileReason::ReadOnly: return "read_only";
        case ok::FileReason::InUse: return "in_use";
        case ok::FileReason::FolderUnusable: return "folder_unusable";
        case ok::FileReason::CannotCreate: return "cannot_create";
        case ok::FileReason::CannotPlace: return "cannot_place";
        case ok::FileReason::CannotWrite: return "cannot_write";
        case ok::FileReason::NotInArchive: return "not_in_archive";
        case ok::FileReason::Damaged: return "damaged";
        case ok::FileReason::Vanished: return "vanished";
        case ok::FileReason::Other: return "other";
    }
    return "other";
}

// A value outside the list reads as "failed", so that a script does not take an unknown outcome
// for success.
const char* StatusWord(ok::RunStatus status) {
    switch (status) {
        case ok::RunStatus::Done: return "done";
        case ok::RunStatus::Incomplete: return "incomplete";
        case ok::RunStatus::Failed: return "failed";
        case ok::RunStatus::Aborted: return "aborted";
    }
    return "failed";
}

std::string RunEventJson(const ok::RunEvent& e) {
    JsonObject j;
    j.Text("type", TypeWord(e.kind)).Text("run", e.run == ok::RunKind::Backup ? "backup" : "restore");
    switch (e.kind) {
        case ok::RunEventKind::FileStarted:
        case ok::RunEventKind::FileDone: PathMember(j, "path", e.path); break;
        case ok::RunEventKind::FileLeftOut:
        case ok::RunEventKind::FileNotRestored:
        case ok::RunEventKind::FileDamaged:
            PathMember(j, "path", e.path);
            j.Text("reason", ReasonWord(e.reason)).Text("message", e.text);
            break;
        case ok::RunEventKind::VolumeWanted:
            PathMember(j, "folder", e.segmentFolder);
            PathMember(j, "segment", e.segmentName);
            // Any volume problem other than Wrong is told as "missing".
            j.Number("number", e.segmentNumber).Text("problem", e.volume == ok::VolumeProblem::Wrong ? "wrong" : "missing");
            break;
        case ok::RunEventKind::Progress:
            j.Number("files_done", e.filesDone)
                .Number("files_total", e.filesTotal)
                .Number("bytes_done", e.bytesDone)
                .Number("bytes_total", e.bytesTotal);
            // "current" is left out, not given as an empty string, when no file is being worked
            // on.
            if (!e.path.empty()) PathMember(j, "current", e.path);
            break;
        case ok::RunEventKind::Finished:
            j.Text("status", StatusWord(e.status))
                .Number("files_written", e.filesWritten)
                .Number("files_not_written", e.filesNotWritten)
                .Number("files_kept", e.filesKept)
                .Number("bytes", e.bytesDone);
            // Only a backup has this member; a restore's line goes without it.
            if (e.run == ok::RunKind::Backup) j.Bool("changed_only", e.changedOnly);
            if (!e.text.empty()) j.Text("error", e.text);
            break;
    }
    return j.Line();
}

void JsonEventPrinter::Print(const ok::RunEvent& e) {
    if (e.kind == ok::RunEventKind::Progress) {
        const auto now = std::chrono::steady_clock::now();
        // A zero lastStatus_ means that no status was printed yet, so the first one passes. With
        // events at 0, 40, 90 and 120 ms, the first is printed, the second is held, the third
        // takes its place, and the fourth is printed.
        if (lastStatus_ != std::chrono::steady_clock::time_point{} && now - lastStatus_ < std::chrono::milliseconds(100)) {
            held_ = e;
            statusHeld_ = true;
            return;
        }
        lastStatus_ = now;
        // The counts about to be printed are newer than any held ones, which are dropped.
        statusHeld_ = false;
    } else if (e.kind == ok::RunEventKind::Finished && statusHeld_) {
        // Without this the last counts a script sees could be up to 100 ms short of the end.
        statusHeld_ = false;
        Out(RunEventJson(held_));
    }
    Out(RunEventJson(e));
}

}  // namespace okcli
