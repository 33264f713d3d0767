#pragma once
// Opening an archive for restore and the restore list `pickedbox`: the first three steps of the
// Restore page without their window (TabSheet6 Open, TabSheet7 Select, TabSheet8 Destination)
// and the File menu's Delete Archive. The window calls these from its handlers on the window
// thread and shows the dialogs itself (OpenDialog2, FindDialog3).
//
// Every archive entry has a line of its own, in archive order, also when two entries carry the
// same name (a backup writes a file twice when two lines of its set reach it).
// RestoreSideOf(core).lineEntries keeps, for each line, the number of the entry it stands for, so a
// line always restores the entry it shows, also after a run has removed lines.
//
// On this platform the "drive" of an archive or a destination is the folder that holds it (its
// file system): DestPath takes the folder, ending in '/'.
#include <optional>
#include <string>

#include "app/app_core.h"

namespace ok {

// SetName of an archive file: its name without folder, cut by its last four characters
// ("week.001" gives "week", "notes.txt" gives "notes", "ab" gives "").
std::string ArchiveSetName(const std::string& file);

// Reads the archive named SetName in SegBuilder's SegDir and appends one line per entry to
// pickedbox (the caller starts from an empty list): SegTmpDir := the options' temporary folder,
// or the system's when that is empty (the option keeps its value); SegBaseName := SetName;
// SegList. Segment files are found without regard to letter case. Any error is shown as a
// message holding only its text; the list then gains nothing. Returns false after an error.
// Without lines only the archive list is read (SegBuilder's ArcList), and pickedbox gains nothing.
bool LoadArchiveList(AppCore& core, bool lines = true);
// An entry that holds its one file (or none) is shown by its name; others show their files.
bool ShownByName(const TSegArc& arc);
// Where a file of an entry came from, and where a restore to the original location puts it: the
// entry's base folder and the file's name. A name stored by its full path (with a leading '\')
// lies below the base folder as well, as tar places a name with a leading '/'; an entry without
// a base folder gives the name alone.
std::string ArchivedPath(const TSegArc& arc, const std::string& name);
// True when text holds a NUL byte: a name, template or folder the system would read shorter.
bool HasNulByte(const std::string& text);
// A name from a scan list that a restore may place anywhere below a folder: not empty, no ".."
// component, no NUL byte. An absolute name (a file that lay outside its archive's folder) is
// fine: it is placed like the others.
bool IsPlaceableName(const std::string& name);
// The line of an entry's file: ArchivedPath of its name.
std::string LineOfFile(const TSegArc& arc, size_t file);

// The folder the "Open Archive" dialog (OpenDialog2) starts in: DestPath, or the user's home
// folder.
std::string ArchiveDialogFolder(const AppCore& core);
// Open (open2Click), with the file the "Open Archive" dialog returned (nullopt: cancelled). Clears
// the list; for a chosen file: SetName, "loading " status, DestPath and SegDir := the file's
// folder, LoadArchiveList, find2/select2/unselect2 enabled and GroupBox3 shown. In every case:
// panel 1 SetName, panel 3 N + " files archived", DestPath := the folder of the file the dialog
// holds ("" when none), and the select step. Refused (false, nothing changes) while a restore
// runs.
bool OpenRestoreArchive(AppCore& core, const std::optional<std::string>& chosenFile);

// Step 2.
// Enables next2: a click in the list (pickedboxClick), and Find (find2Click, the window then
// shows FindDialog3).
void EnableRestoreNext(AppCore& core);
// A double click in the list (pickedboxDblClick): unselects the current line when it is selected.
void UnselectCurrentRestoreLine(AppCore& core);
// Select All (select2Click): selects every line, enables next2.
void SelectAllRestoreLines(AppCore& core);
// Unselect (unselect2Click): unselects every line.
void UnselectAllRestoreLines(AppCore& core);
// FindDialog3's Find (FindDialog3Find): from the current line down (that line included), the first
// line whose upper-cased text contains the upper-cased find text becomes current and selected.
// False with the message "Text not found" when none does (the window then closes the dialog).
bool FindInRestoreList(AppCore& core, const std::string& text);
// Next (next2Click): DestPath := the folder of the first line; MeasureDestination (Label7); status
// Label7's text + " megs free on " + DestPath; the destination step.
void EnterRestoreDestinationPage(AppCore& core);

// Step 3. Original Location (originalClick): the destination box Edit2 is emptied. Different
// Location (differentClick): the tree, the file list and Edit2 are shown, and Edit2 takes the
// folder the file list shows ("" for the drive overview).
void ChooseOriginalLocation(AppCore& core);
void ChooseDifferentLocation(AppCore& core, const std::string& fileListFolder);
// The tree's selected folder changed (LsDirTreeCombo254Change): Edit2 takes it, DestPath := it,
// MeasureDestination, status Label7's text + " megs free".
void ChooseRestoreFolder(AppCore& core, const std::string& selectedFolder);
// A click in the file list (LsFileListView254Click): Edit2 takes the clicked folder, or the folder
// of a clicked file (the box must hold a folder). Returns what Edit2 now holds. Other selection
// changes of the file list (keyboard moves, a reload) leave the box as it is.
std::string ChooseClickedRestoreFolder(AppCore& core, const std::string& clickedPath);

// File > Delete Archive (Delete1Click).
enum class DeleteArchiveResult { NothingDone, Deleted, Declined, Failed };
// The name is the dialog's file name, or DestPath + SetName + ".001" when it holds none (that
// segment found without regard to letter case). When its folder exists: "Delete " + name with
// Yes, No and Cancel; Yes deletes that one file (later segments stay), clears the dialog's name
// and the list; a failure shows "Cannot delete " + name + ": " + the system's reason and changes
// nothing else. Refused (NothingDone) while a restore runs.
DeleteArchiveResult DeleteArchive(AppCore& core);

// Clears pickedbox and the line-to-entry map together.
void ClearRestoreList(AppCore& core);

}  // namespace ok
