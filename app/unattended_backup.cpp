#include "app/unattended_backup.h"

#include <vector>

#include "app/backup_run.h"
#include "app/destination.h"
#include "app/logfiles.h"
#include "app/sets.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace ok {

namespace {

// The run's steps up to the build; false, with the message shown and r.error set, when the run
// ends there.
bool PrepareRun(AppCore& core, UnattendedResult& r, const UnattendedOptions& options) {
    AppState& s = core.state;
    auto fail = [&](const std::string& message) {
        core.ui.ShowMessage(message, MessageKind::Error);
        r.error = message;
        return false;
    };
    core.ClearLog();
    ReadLastBackupStamp(core);
    // A set file that is not there (a disk that is not mounted) is no set without files: a run
    // of nothing would move the set's changed-files mark past every change not yet backed up.
    if (s.SetPath.empty() || !Fs().FileExists(s.SetPath))
        return fail("Cannot open the backup set " + s.SetPath + ": no such file");
    if (!LoadSetFile(core, s.SetPath)) return fail("Cannot read the backup set " + s.SetPath);
    for (const std::string& note : options.notes) {
        core.ui.ShowMessage(note, MessageKind::Warning);
        core.Log(note);
    }
    BuildBackupList(core);
    MeasureDestination(core);
    core.run.StartTime = Now();
    core.run.FileCount = 0;
    ChooseSegmentSize(core);
    s.SetName = UpperCaseAscii(s.SetName);
    s.RunList = s.BackupList;
    if (options.leaveOut) {
        std::erase_if(s.RunList, options.leaveOut);
        // What is left out is no file of the set: a changed run's record of the set's files
        // (which a restore as of it takes) does not name it either.
        std::erase_if(s.ExpandedList, options.leaveOut);
    }
    return true;
}

}  // namespace

UnattendedResult RunUnattendedBackup(AppCore& core, const UnattendedOptions& options) {
    UnattendedResult r;
    if (!PrepareRun(core, r, options)) return r;
    RunArchiveBuild(core);
    core.run.EndTime = Now();
    const RunOutcome& run = core.run.last;
    r.filesWritten = run.filesWritten;
    r.filesLeftOut = run.filesLeftOut;
    r.sizeText = SizeTextFor(run.bytesWritten);
    r.error = run.error;
    if (!run.finished) return r;
    r.archiveWritten = true;
    if (options.summaryLine) core.Log(BackupSummaryLine(run.filesWritten, r.sizeText, Now()));
    try {
        WriteElapsedTime(core);
        SaveBackupLogFile(core);
    } catch (const Exception& e) {
        core.ui.ShowMessage(e.Message(), MessageKind::Error);
        r.error = e.Message();
        return r;
    }
    r.outcome = run.filesLeftOut > 0 ? BackupOutcome::LeftOut : BackupOutcome::Done;
    return r;
}

BackupPreview PreviewUnattendedBackup(AppCore& core, const UnattendedOptions& options) {
    BackupPreview preview;
    UnattendedResult r;
    if (!PrepareRun(core, r, options)) {
        preview.error = r.error;
        return preview;
    }
    preview.ready = true;
    preview.plan = PlanArchiveBuild(core);
    preview.leftOut = core.listLeftOut;
    return preview;
}

int RunAutoMode(AppCore& core, const std::vector<std::string>& notes) {
    UnattendedOptions options;
    options.notes = notes;
    const UnattendedResult r = RunUnattendedBackup(core, options);
    core.CloseTransfer();
    switch (r.outcome) {
        case BackupOutcome::Done: return kExitDone;
        case BackupOutcome::LeftOut: return kExitLeftOut;
        case BackupOutcome::Failed: break;
    }
    return kExitFailed;
}

}  // namespace ok
