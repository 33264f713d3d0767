/*
 * Prepares the steps of the Backup page as they are entered: each function brings the state up to
 * date and tells the window through views and status texts. The two Choose functions set DestPath,
 * which EnterGoPage later reads to settle the verify option, the disk label and the closing status
 * text. Both they and EnterDestinationPage call ReturnToBackupDestination before they touch
 * DestPath.
 */
#include "app/wizard.h"

#include "app/backup_run.h"
#include "app/logfiles.h"
#include "app/sets.h"
#include "app/destination.h"
#include "app/remote_list.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/text_file.h"
#include "platform/volumes.h"

namespace ok {

std::string VolumeRootOf(const std::string& path) {
    // An empty path is looked up as "/", and "/" is also the answer when no mount point is found.
    const VolumeInfo v = VolumeOf(path.empty() ? "/" : path);
    return v.mountPoint.empty() ? "/" : v.mountPoint;
}

void EnterDestinationPage(AppCore& core, const DestinationView& view) {
    AppState& s = core.state;
    core.ui.SetCursor(Cursor::Busy);
    core.ui.SetStatus(3, "building backup list");
    s.ReturnToBackupDestination();
    if (s.DestPath.empty()) s.DestPath = DefaultDestination();
    // A remote destination is chosen in the drive chooser as a volume is.
    if (view.selectDrive) view.selectDrive(RemoteFolderOf(s.DestPath) ? s.DestPath : VolumeRootOf(s.DestPath));
    if (view.showFolder) view.showFolder(s.DestPath);
    MeasureDestination(core);
    core.ui.SetStatus(3, s.DestPath);
    core.SegBuilder.SetSegTmpDir(TemporaryFolder(core.options));
    ReadLastBackupStamp(core);
    BuildBackupList(core);
    ShowLastElapsedTime(core);
    // Measured a second time because the first call ran before the backup list was built.
    MeasureDestination(core);
    core.ui.SetStatus(3, "select where you want your backup");
    core.ui.SetCursor(Cursor::Normal);
    core.ui.ShowBackupStep(BackupStep::Destination);
}

void ChooseDestinationVolume(AppCore& core, const std::string& folder) {
    core.state.ReturnToBackupDestination();
    core.state.DestPath = IncludeTrailingPathDelimiter(folder);
    MeasureDestination(core);
    DestinationPageView v;
    v.nextEnabled = true;
    v.fileViewShown = true;
    core.ui.ShowDestinationPage(v);
}

void ChooseRemoteDestination(AppCore& core, const std::string& destination) {
    core.state.ReturnToBackupDestination();
    // Taken as given, without the trailing delimiter a folder gets in ChooseDestinationVolume; the
    // view below also leaves fileViewShown false.
    core.state.DestPath = destination;
    MeasureDestination(core);
    DestinationPageView v;
    v.nextEnabled = true;
    core.ui.ShowDestinationPage(v);
}

void EnterSearchPage(AppCore& core) {
    AppState& s = core.state;
    core.ui.ShowBackupStep(BackupStep::Search);
    s.SearchTo = Now();
    s.SearchFrom = s.SearchTo - 1.0;
    SearchPageView v;
    v.fromBox = FormatDate(s.SearchFrom);
    v.toBox = FormatDate(s.SearchTo);
    core.ui.ShowSearchPage(v);
    core.ui.SetStatus(3, "click ADVANCED for Omni-Keep(TM)");
}

void EnterGoPage(AppCore& core) {
    AppState& s = core.state;
    GoPageView go;
    go.goEnabled = true;
    core.ui.ShowGoPage(go);
    core.ui.ShowBackupStep(BackupStep::Go);
    std::string label;
    if (ReadVolumeLabel(s.DestPath, label)) {
        // A view of its own, sent only when a label was read: its unset goEnabled leaves the Go
        // button as set above, and a failed read leaves the label box alone.
        GoPageView labelled;
        labelled.diskLabel = label;
        core.ui.ShowGoPage(labelled);
    }
    // Removable and network volumes override the verify option the user had; on other types it
    // stays as it was.
    switch (VolumeTypeOf(s.DestPath)) {
        case VolumeType::Removable: core.options.verify = true; break;
        case VolumeType::Network: core.options.verify = false; break;
        default: break;
    }
    // A destination with less room than the backup needs cannot be verified.
    int64_t sizeMB = 0;
    try {
        // stoll reads the leading whole number, so "153.4" gives 153. Text without a number, or
        // one too large, throws and leaves sizeMB at 0.
        sizeMB = std::stoll(s.SizeText.empty() ? "0" : s.SizeText);
    } catch (const std::exception&) {
    }
    // Must follow the switch, so that it can take back the verify a removable volume turned on:
    // 100 MB free for a backup of 153 MB turns it off.
    if (s.FreeMB < sizeMB) core.options.verify = false;
    const std::string ex = PerSetFile(s, ".ex");
    if (Fs().FileExists(ex)) {
        try {
            core.ListBox1.SetLines(ReadTextLines(ex));
        } catch (const Exception& e) {
            // An exclusion list that cannot be read is reported, but the step still opens.
            core.ui.ShowMessage(e.Message(), MessageKind::Error);
        }
    }
    core.ui.SetStatus(3, "backing up to " + s.DestPath);
}

void ShowBackupList(AppCore& core) {
    // The list takes the place of the log's lines, since the log window mirrors those.
    core.SetLogLines(core.state.BackupList);
    core.ui.ShowLogWindow("files to be backed up", std::to_string(core.state.BackupList.size()) + " files");
}

}  // namespace ok
