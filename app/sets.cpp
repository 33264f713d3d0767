#include "app/sets.h"

#include <algorithm>

#include "app/safe_save.h"
#include "engine/file_matcher.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/text_file.h"

namespace ok {

namespace {

void EnableAfterDrop(AppCore& core) {
    SelectionPageView v;
    v.nextEnabled = v.findEnabled = v.saveEnabled = true;
    core.ui.ShowSelectionPage(v);
}

}  // namespace

std::string SetNameFromPath(const std::string& path) {
    const std::string name = ExtractFileName(path);
    // Four characters are cut whatever they are, so "home.abc" gives "home"; a shorter name gives
    // an empty one instead of wrapping the unsigned length.
    return name.size() < 4 ? "" : name.substr(0, name.size() - 4);
}

std::string SizeTextFor(int64_t bytes) {
    if (bytes < 0) bytes = 0;
    const int64_t unit = int64_t{1} << 20;
    int64_t whole = bytes / unit;
    const int64_t rest = bytes % unit;
    // Rounds to the nearest whole megabyte of 1,048,576 bytes, with an exact half going to the
    // even number: 1,572,864 bytes (1.5) give 2, and 2,621,440 bytes (2.5) also give 2. Staying in
    // integers keeps the half exact for large totals.
    if (rest > unit / 2 || (rest == unit / 2 && (whole & 1) != 0)) ++whole;
    return std::to_string(whole);
}

int FitListExtent(const std::vector<std::string>& lines, const std::function<int(const std::string&)>& textWidth) {
    int widest = 0;
    for (const auto& line : lines) widest = std::max(widest, textWidth(line));
    // The fixed 20 is added to the widest line, so an empty list still gets an extent of 20.
    return widest + 20;
}

bool LoadSetFile(AppCore& core, const std::string& path) {
    std::vector<std::string> lines;
    try {
        // The file is read completely before the box is touched, so a failed read leaves the set
        // on screen as it was.
        lines = ReadTextLines(path);
    } catch (const Exception& e) {
        core.ui.ShowMessage(e.Message(), MessageKind::Error);
        return false;
    }
    core.backupbox.SetLines(std::move(lines));
    return true;
}

bool NewSet(AppCore& core, const std::function<std::optional<std::string>()>& chooseSetFile) {
    AppState& s = core.state;
    const bool unsaved = !core.backupbox.Empty() && (s.SetModified || s.SetPath.empty());
    if (unsaved) {
        switch (core.ui.AskYesNoCancel(kSaveBeforeNewMessage)) {
            case Answer::Yes:
                if (!SaveSetAs(core, chooseSetFile ? chooseSetFile() : std::nullopt)) return false;
                break;
            case Answer::No: break;
            default: return false;
        }
    }
    core.backupbox.Clear();
    core.ListBox1.Clear();  // the exclusions of the Go page belonged to that set
    s.SetName.clear();
    s.SetPath.clear();
    s.SetModified = false;
    s.ExpandedList.clear();
    s.ReadableList.clear();
    s.BackupList.clear();
    s.RunList.clear();
    core.ui.SetStatus(1, "Untitled");
    core.ui.ShowSelectionPage(SelectionPageView::SetButtons(false));
    core.ui.ShowBackupStep(BackupStep::Selection);
    return true;
}

bool OpenSet(AppCore& core, const std::optional<std::string>& chosenPath) {
    bool opened = false;
    if (chosenPath && LoadSetFile(core, *chosenPath)) {
        AppState& s = core.state;
        s.SetPath = *chosenPath;
        s.SetName = SetNameFromPath(*chosenPath);
        core.ui.SetStatus(1, s.SetName);
        core.ui.ShowSelectionPage(SelectionPageView::SetButtons(true));
        core.ui.ShowBackupStep(BackupStep::Selection);
        opened = true;
    }
    core.ui.SetStatus(3, "drag from left boxes to selection box");
    return opened;
}

std::string SaveSetAsProposal(AppCore& core) {
    // The proposal is stored in the state, not just returned, so SetName stays "untitled" even if
    // the dialog is then cancelled.
    if (core.state.SetName.empty()) core.state.SetName = "untitled";
    return core.state.SetName;
}

bool SaveSetAs(AppCore& core, const std::optional<std::string>& chosenPath) {
    SaveSetAsProposal(core);
    if (!chosenPath || chosenPath->empty()) return false;
    std::string path = *chosenPath;
    // The default extension is added only when the chosen name has none; SetNameFromPath later
    // relies on there being one to cut.
    if (ExtractFileExt(path).empty()) path += kSetDefaultExt;
    try {
        ReplaceTextFile(path, core.backupbox.Lines());
    } catch (const Exception& e) {
        core.ui.ShowMessage(e.Message(), MessageKind::Error);
        return false;
    }
    AppState& s = core.state;
    // The state takes the new path only once the file is written, so after an error the set still
    // belongs to its earlier file.
    s.SetPath = path;
    s.SetName = SetNameFromPath(path);
    core.ui.SetStatus(1, s.SetName);
    return true;
}

bool SaveSetAsAndMarkSaved(AppCore& core, const std::optional<std::string>& chosenPath) {
    const bool saved = SaveSetAs(core, chosenPath);
    core.state.SetModified = false;
    return saved;
}

void EnableLineButtons(AppCore& core) {
    SelectionPageView v;
    v.removeEnabled = v.findEnabled = true;
    core.ui.ShowSelectionPage(v);
}

void RemoveSelectedLines(AppCore& core) {
    core.state.SetModified = true;
    ListModel& box = core.backupbox;
    if (box.SelectedCount() == 0) {
        core.ui.ShowMessage("SELECT LINES TO REMOVE", MessageKind::Information);
        return;
    }
    box.RemoveWhere([&](size_t i) { return box.IsSelected(i); });
    SelectionPageView v;
    v.removeEnabled = false;
    if (box.Empty()) v.findEnabled = false;  // nothing left to find
    core.ui.ShowSelectionPage(v);
}

bool FindInSet(AppCore& core, const std::string& text) {
    ListModel& box = core.backupbox;
    if (!text.empty()) {
        const std::string wanted = UpperCaseAscii(text);
        // The search begins at the current line, or at the top when there is none, and runs to the
        // end of the box without wrapping.
        const size_t start = box.Current() == ListModel::npos ? 0 : box.Current();
        for (size_t i = start; i < box.Count(); ++i) {
            if (UpperCaseAscii(box.Line(i)).find(wanted) == std::string::npos) continue;
            box.SetCurrent(i);
            box.SetSelected(i, true);
            return true;
        }
    }
    core.ui.ShowMessage("Text not found", MessageKind::Information);
    return false;
}

ExpandedFiles ExpandSetLine(const std::string& line, bool recursive) {
    ExpandedFiles out;
    if (line.empty()) return out;
    ListOptions options;
    options.recursive = recursive;
    ListMatchingFiles(out.files, line, options);
    for (const auto& f : out.files) {
        const int64_t size = Fs().FileSize(f);
        // Only positive sizes are added, so a negative result for one file cannot lower the total.
        // The file stays in the list and is counted there.
        if (size > 0) out.bytes += size;
    }
    return out;
}

void ShowFilesToBeBackedUp(AppCore& core, const std::vector<std::string>& files, const std::string& sizeText) {
    // The log window doubles as the preview: its lines are replaced here by the file names, with
    // the same calls ViewLogFile uses.
    core.SetLogLines(files);
    core.ui.ShowLogWindow("files to be backed up", std::to_string(files.size()) + " files, " + sizeText + " Megs");
}

void SetLineDetails(AppCore& core) {
    ListModel& box = core.backupbox;
    const size_t current = box.Current();
    if (current == ListModel::npos || current >= box.Count()) return;
    if (box.IsSelected(current)) box.SetSelected(current, false);
    core.ui.SetCursor(Cursor::Busy);
    const ExpandedFiles found = ExpandSetLine(box.Line(current), core.options.subfolders);
    core.state.SizeText = SizeTextFor(found.bytes);
    ShowFilesToBeBackedUp(core, found.files, core.state.SizeText);
    core.ui.SetCursor(Cursor::Normal);
}

void ShowFolderSize(AppCore& core, const std::string& folder, const std::string& filter) {
    core.ui.SetCursor(Cursor::Busy);
    // Subfolders are included whatever the set's own option says, unlike in SetLineDetails,
    // because the size asked for is that of the whole folder.
    const ExpandedFiles found = ExpandSetLine(IncludeTrailingPathDelimiter(folder) + filter, true);
    core.state.SizeText = SizeTextFor(found.bytes);
    // The cursor returns to normal before the message, so the user does not answer it under a busy
    // cursor.
    core.ui.SetCursor(Cursor::Normal);
    core.ui.ShowMessage(core.state.SizeText + " Megabytes", MessageKind::Information);
}

std::string FileDropLine(const std::string& folderShown, const std::string& fileName) {
    return IncludeTrailingPathDelimiter(folderShown) + fileName;
}

std::string FolderDropLine(const std::string& treeFolder, const std::string& filterText) {
    return IncludeTrailingPathDelimiter(treeFolder) + filterText;
}

void DropFilesOnBackupbox(AppCore& core, const std::string& folderShown, const std::vector<std::string>& fileNames) {
    std::vector<std::string> lines;
    lines.reserve(fileNames.size());
    for (const auto& name : fileNames) lines.push_back(FileDropLine(folderShown, name));
    core.backupbox.AddLines(lines);
    EnableAfterDrop(core);
}

void DropFolderOnBackupbox(AppCore& core, const std::string& treeFolder, const std::string& filterText) {
    core.backupbox.Add(FolderDropLine(treeFolder, filterText));
    EnableAfterDrop(core);
}

FilterDialogValues FilterDialogOpening(bool selectionPage, const std::string& dirTree1Folder,
                                       const std::string& edit1Text, const std::string& dirTree2Folder,
                                       const std::string& edit4Text) {
    // The page decides which tree and filter box fill the dialog. The separator is added here
    // because FilterDialogAdd joins the two parts as they stand.
    if (selectionPage) return {IncludeTrailingPathDelimiter(dirTree1Folder), edit1Text};
    return {IncludeTrailingPathDelimiter(dirTree2Folder), edit4Text};
}

// The page also picks the target: a line goes to the set from the selection page and to the
// exclusions otherwise. The folder must already end in a separator.
void FilterDialogAdd(AppCore& core, bool selectionPage, const FilterDialogValues& v) {
    (selectionPage ? core.backupbox : core.ListBox1).Add(v.folder + v.filter);
    // A set built with this dialog alone goes on as one built by drops does.
    if (selectionPage) EnableAfterDrop(core);
}

void FilterDialogPreview(AppCore& core, const FilterDialogValues& v) {
    core.ui.SetCursor(Cursor::Busy);
    const ExpandedFiles found =
        ExpandSetLine(IncludeTrailingPathDelimiter(v.folder) + v.filter, core.options.subfolders);
    core.state.SizeText = SizeTextFor(found.bytes);
    ShowFilesToBeBackedUp(core, found.files, core.state.SizeText);
    core.ui.SetCursor(Cursor::Normal);
}

}  // namespace ok
