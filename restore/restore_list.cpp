/*
 * Fills the restore list from an archive and carries the user through opening, selecting lines and
 * choosing a destination, with deletion of an archive beside it. The lines in pickedbox share
 * their index with two vectors on the restore side, one for the entry number and one for the file
 * within the entry, so the three must grow and be cleared together. OpenRestoreArchive sets the
 * set name and folder that LoadArchiveList then reads from. Later steps move DestPath as lines and
 * folders are chosen, and send the window partial views to show.
 */
#include "restore/restore_list.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "app/destination.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "restore/restore_side.h"

namespace ok {

namespace {

std::string FreeSpaceLabel(const AppState& s) { return std::to_string(s.FreeMB) + " MB"; }

}  // namespace

// The length test keeps the subtraction from wrapping below zero; a name of exactly four
// characters, such as ".001", also gives "".
std::string ArchiveSetName(const std::string& file) {
    const std::string name = ExtractFileName(file);
    return name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
}

void ClearRestoreList(AppCore& core) {
    core.pickedbox.Clear();
    RestoreSideOf(core).lineEntries.clear();
    RestoreSideOf(core).lineFiles.clear();
}

bool ShownByName(const TSegArc& arc) {
    return arc.FileList.size() != 1 ? arc.FileList.empty() : LineOfFile(arc, 0) == arc.Template;
}

// Strips the whole run of leading delimiters before joining, so base "/home/u" and name "//etc/x"
// give "/home/u/etc/x". A name made of delimiters alone gives the base folder itself.
std::string ArchivedPath(const TSegArc& arc, const std::string& name) {
    if (arc.BaseDir.empty()) return name;
    const size_t first = name.find_first_not_of(kPathDelimiter);
    return IncludeTrailingPathDelimiter(arc.BaseDir) + (first == std::string::npos ? std::string() : name.substr(first));
}

bool HasNulByte(const std::string& text) { return text.find('\0') != std::string::npos; }

bool IsPlaceableName(const std::string& name) {
    return !name.empty() && !HasDotDotComponent(name) && !HasNulByte(name);
}

std::string LineOfFile(const TSegArc& arc, size_t file) { return ArchivedPath(arc, arc.FileList[file]); }

bool LoadArchiveList(AppCore& core, bool withLines) {
    TSegBuilder& b = core.SegBuilder;
    b.SetSegTmpDir(TemporaryFolder(core.options));
    b.SetSegBaseName(core.state.SetName);
    // Emptied before the list is read and again after an error, so no source of an earlier archive
    // stays behind.
    b.SegSource.clear();
    try {
        b.SegList();
    } catch (const Exception& e) {
        b.SegSource.clear();
        core.ui.ShowMessage(MessageWithCauses(e), MessageKind::Error);
        return false;
    }
    if (!withLines) return true;
    // Every entry gets its line, duplicates included, so that line and entry stay one to one. An
    // entry that holds one file is shown by its name (the path the file was backed up from); one
    // that holds several gives each of its files a line, so that a line restores what it shows.
    const TSegArcList& arcs = b.ArcList();
    std::vector<uint16_t>& entries = RestoreSideOf(core).lineEntries;
    std::vector<int32_t>& files = RestoreSideOf(core).lineFiles;
    // A list that was filled some other way has no entries to go with its lines.
    if (entries.size() != core.pickedbox.Count()) entries.assign(core.pickedbox.Count(), 0);
    // -1 marks a line that stands for its entry as a whole; other values index the entry's
    // FileList. Lines already present are padded with it, so that the new values land at the same
    // index as their lines.
    files.resize(entries.size(), -1);
    size_t count = 0;
    // An entry without files still counts as one line: entries with 0, 1 and 3 files give 5.
    // Damaged entries are counted too although they are skipped below, so this is an upper bound
    // used for reserving, not the number of lines.
    for (const TSegArc& arc : arcs) count += std::max<size_t>(arc.FileList.size(), 1);
    std::vector<std::string> lines;
    lines.reserve(count);
    entries.reserve(entries.size() + count);
    files.reserve(files.size() + count);
    for (const TSegArc& arc : arcs) {
        // An archive whose list of files is damaged names no file to restore.
        if (!arc.ListDamage.empty()) continue;
        if (ShownByName(arc)) {
            entries.push_back(arc.ArcNumber);
            files.push_back(-1);
            lines.push_back(arc.Template);
            continue;
        }
        for (size_t i = 0; i < arc.FileList.size(); ++i) {
            entries.push_back(arc.ArcNumber);
            files.push_back(static_cast<int32_t>(i));
            lines.push_back(LineOfFile(arc, i));
        }
    }
    core.pickedbox.BeginUpdate();
    // Into an empty list the lines move (a million lines are not copied).
    if (core.pickedbox.Empty()) core.pickedbox.SetLines(std::move(lines));
    else core.pickedbox.AddLines(lines);
    core.pickedbox.EndUpdate();
    // Cleared only after a load that filled the lines; a failed load or one without lines leaves
    // the flag as it was.
    RestoreSideOf(core).reloadBeforeGo = false;
    return true;
}

std::string ArchiveDialogFolder(const AppCore& core) {
    return core.state.DestPath.empty() ? DefaultDestination() : core.state.DestPath;
}

bool OpenRestoreArchive(AppCore& core, const std::optional<std::string>& chosenFile) {
    if (RestoreSideOf(core).running) return false;
    AppState& s = core.state;
    core.run.DiskNumber = 1;
    // LoadArchiveList appends, so the old lines must go first. They go as well when the dialog was
    // cancelled.
    ClearRestoreList(core);
    if (chosenFile) {
        RestoreSideOf(core).OpenDialog2FileName = *chosenFile;
        core.ui.SetCursor(Cursor::Busy);
        s.SetName = ArchiveSetName(*chosenFile);
        core.ui.SetStatus(3, "loading " + s.SetName);
        const std::string folder = ExtractFilePath(ExpandFileName(*chosenFile));
        s.PointDestAtRestore(folder);
        // Must be set before LoadArchiveList, which takes the set name from the state but leaves
        // the folder to its caller.
        core.SegBuilder.SetSegDir(folder);
        LoadArchiveList(core);
        core.ui.SetCursor(Cursor::Normal);
        RestoreStepView list;
        list.listEnabled = true;
        core.ui.ShowRestoreStep(list);
    }
    core.ui.SetStatus(1, s.SetName);
    core.ui.SetStatus(3, std::to_string(core.pickedbox.Count()) + " files archived");
    // After a cancelled dialog this still holds the file chosen earlier, if any, so DestPath goes
    // back to that file's folder.
    const std::string& held = RestoreSideOf(core).OpenDialog2FileName;
    s.PointDestAtRestore(held.empty() ? std::string() : ExtractFilePath(ExpandFileName(held)));
    RestoreStepView select;
    select.step = RestoreStep::Select;
    core.ui.ShowRestoreStep(select);
    return true;
}

namespace {

void EnableNext(AppCore& core) {
    RestoreStepView v;
    v.nextEnabled = true;
    core.ui.ShowRestoreStep(v);
}

void ShowFolderBox(AppCore& core, const std::string& folder, bool chooserShown = false) {
    RestoreStepView v;
    v.folderChooserShown = chooserShown;
    v.folderBox = folder;
    core.ui.ShowRestoreStep(v);
}

}  // namespace

void EnableRestoreNext(AppCore& core) { EnableNext(core); }

// The npos test comes first because a list without a current line has no index to ask about.
void UnselectCurrentRestoreLine(AppCore& core) {
    const size_t current = core.pickedbox.Current();
    if (current != ListModel::npos && core.pickedbox.IsSelected(current)) core.pickedbox.SetSelected(current, false);
}

void SelectAllRestoreLines(AppCore& core) {
    core.pickedbox.SelectAll();
    EnableNext(core);
}

void UnselectAllRestoreLines(AppCore& core) { core.pickedbox.UnselectAll(); }

bool FindInRestoreList(AppCore& core, const std::string& text) {
    ListModel& list = core.pickedbox;
    const std::string wanted = UpperCaseAscii(text);
    const size_t start = list.Current() == ListModel::npos ? 0 : list.Current();
    for (size_t i = start; i < list.Count(); ++i) {
        if (UpperCaseAscii(list.Line(i)).find(wanted) == std::string::npos) continue;
        list.BeginUpdate();
        list.SetCurrent(i);
        list.SetSelected(i, true);
        list.EndUpdate();
        return true;
    }
    core.ui.ShowMessage("Text not found", MessageKind::Information);
    return false;
}

void EnterRestoreDestinationPage(AppCore& core) {
    AppState& s = core.state;
    RestoreStepView destination;
    destination.step = RestoreStep::Destination;
    core.ui.ShowRestoreStep(destination);
    // The first line of the list decides, whether selected or not: "/home/u/a.txt" gives
    // "/home/u/". This precedes the measuring, which is about the new destination.
    s.PointDestAtRestore(core.pickedbox.Empty() ? std::string() : ExtractFilePath(core.pickedbox.Line(0)));
    MeasureDestination(core);
    core.ui.SetStatus(3, FreeSpaceLabel(s) + " megs free on " + s.DestPath);
}

void ChooseOriginalLocation(AppCore& core) { ShowFolderBox(core, ""); }

void ChooseDifferentLocation(AppCore& core, const std::string& fileListFolder) {
    ShowFolderBox(core, fileListFolder, true);
}

void ChooseRestoreFolder(AppCore& core, const std::string& selectedFolder) {
    AppState& s = core.state;
    ShowFolderBox(core, selectedFolder);
    s.PointDestAtRestore(selectedFolder);
    MeasureDestination(core);
    core.ui.SetStatus(3, FreeSpaceLabel(s) + " megs free");
}

// An empty path passes through without asking the file system. A path that is no existing folder
// is cut to its parent, so "/data/a.txt" gives "/data/". Unlike ChooseRestoreFolder, this leaves
// DestPath alone and measures nothing.
std::string ChooseClickedRestoreFolder(AppCore& core, const std::string& clickedPath) {
    const std::string folder =
        clickedPath.empty() || Fs().DirectoryExists(clickedPath) ? clickedPath : ExtractFilePath(clickedPath);
    ShowFolderBox(core, folder);
    return folder;
}

DeleteArchiveResult DeleteArchive(AppCore& core) {
    if (RestoreSideOf(core).running) return DeleteArchiveResult::NothingDone;
    AppState& s = core.state;
    std::string& name = RestoreSideOf(core).OpenDialog2FileName;
    if (name.empty()) {
        name = (s.DestPath.empty() ? std::string() : IncludeTrailingPathDelimiter(s.DestPath)) + s.SetName + ".001";
        // The program names its segments itself: HOME.001 is the segment home.001 as well.
        const std::string found = FindFileNoCase(ExtractFilePath(name), ExtractFileName(name));
        // Without a match the built name stays, so the question below can still name a file that
        // is not there.
        if (!found.empty()) name = found;
    }
    const std::string folder = ExtractFilePath(name);
    // With an empty DestPath the built name has no folder, and nothing is asked or deleted.
    if (folder.empty() || !Fs().DirectoryExists(folder)) return DeleteArchiveResult::NothingDone;
    if (core.ui.AskYesNoCancel("Delete " + name) != Answer::Yes) return DeleteArchiveResult::Declined;
    // Reset so that a value left by an earlier call is not reported as the reason for this
    // failure.
    errno = 0;
    if (!Fs().Delete(name)) {
        // Saved at once, because the Exists call below may change errno.
        const int err = errno;
        std::string reason;
        // A file that is gone is reported as missing whatever errno held; the general text serves
        // when no reason was set.
        if (!Fs().Exists(name)) reason = std::strerror(ENOENT);
        else if (err != 0) reason = std::strerror(err);
        else reason = "the file could not be deleted";
        core.ui.ShowMessage("Cannot delete " + name + ": " + reason, MessageKind::Error);
        return DeleteArchiveResult::Failed;
    }
    // The name is a reference into the restore side, so this empties the stored one and the next
    // deletion builds its name from DestPath and SetName again.
    name.clear();
    ClearRestoreList(core);
    return DeleteArchiveResult::Deleted;
}

}  // namespace ok
