#pragma once
// Backup sets: the selection list `backupbox` (sorted without regard to case, duplicates kept,
// several lines selected at once) and the ".set" file that stores it, one line per text line,
// CR LF. Every operation of the selection page that edits the list or shows what a line stands
// for. The dialogs themselves (open, save, find, Add with Filter) are the window's: it passes
// what the user chose, or nullopt for a cancelled dialog.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app_core.h"

namespace ok {

inline constexpr const char* kSetFileFilter = "Backup Set (*.set)|*.set";
inline constexpr const char* kSetDefaultExt = ".SET";

// The file name of path without its folder and without its last four characters ("" when the
// name is shorter than that): "/sets/HOME.set" gives "HOME".
std::string SetNameFromPath(const std::string& path);
// The text of a size in units of 1,048,576 bytes, rounded to a whole number, halves to the even
// neighbour (the rounding the sizes were always shown with): 1.5 MiB gives "2", 2.5 MiB "2".
std::string SizeTextFor(int64_t bytes);
// The horizontal scroll extent of a list: the widest line's pixel width plus 20 (20 for an
// empty list). textWidth measures a line in the list's font.
int FitListExtent(const std::vector<std::string>& lines, const std::function<int(const std::string&)>& textWidth);

// Replaces the lines of backupbox with the file's lines (CR LF, LF or CR; an empty line is a
// set line). A file that cannot be read: its error is shown, the list keeps its lines, false.
bool LoadSetFile(AppCore& core, const std::string& path);

// new1 / File > New: a new, empty set on the selection page: no lines, no SetName ("Untitled"
// in status panel 1), no SetPath, nothing modified, the backup lists and the Go page's
// exclusions emptied, and the buttons that need a set (selectionnext, find1, save1, remove1)
// disabled. A set with lines that were never saved, or removed since (SetModified), is offered
// for saving first (kSaveBeforeNewMessage): Yes saves it through SaveSetAs with the file
// chooseSetFile gives (a cancelled or failed save keeps the set and returns false), No drops it,
// Cancel keeps it (false). True when the new set was started.
inline constexpr const char* kSaveBeforeNewMessage = "Save the backup set before starting a new one?";
bool NewSet(AppCore& core, const std::function<std::optional<std::string>()>& chooseSetFile = {});
// open1 / File > Open after the "Open Backup Set" dialog (it starts in ProgramDir with the set
// filter): loads the chosen set, SetPath and SetName from it, status panel 1, the enables and
// the selection page. Picked or not, status panel 3 then shows "drag from left boxes to
// selection box". False when nothing was opened.
bool OpenSet(AppCore& core, const std::optional<std::string>& chosenPath);
// The start of SaveSetAs, before the save dialog: an empty SetName becomes "untitled"; returns
// the file name the dialog proposes (SetName). The dialog starts in ProgramDir with the set
// filter, default extension ".SET", and asks before overwriting.
std::string SaveSetAsProposal(AppCore& core);
// SaveSetAs after the dialog: nullopt (cancel) changes nothing more. Otherwise the lines go to
// the chosen file (".SET" added when the name has no extension), SetPath and SetName follow it
// and status panel 1 shows SetName. A write error is shown and SetPath/SetName stay. True when
// saved.
bool SaveSetAs(AppCore& core, const std::optional<std::string>& chosenPath);
// Save (save1Click): SaveSetAs, then SetModified is false whether or not the user saved.
bool SaveSetAsAndMarkSaved(AppCore& core, const std::optional<std::string>& chosenPath);

// A click in the set's lines (backupboxClick): remove1 and find1 enabled.
void EnableLineButtons(AppCore& core);
// remove1: every selected line is deleted; "SELECT LINES TO REMOVE" when none is selected.
void RemoveSelectedLines(AppCore& core);
// One Find of the find dialog: from the current line (or the first) down, the current line
// included, the first line containing text (compared with a-z upper-cased) becomes current and
// selected: true. Otherwise (an empty text never matches) "Text not found" is shown and false:
// the window closes the find dialog.
bool FindInSet(AppCore& core, const std::string& text);

// The files a line expands to (with every subfolder when recursive) and their total size.
struct ExpandedFiles {
    std::vector<std::string> files;
    int64_t bytes = 0;
};
ExpandedFiles ExpandSetLine(const std::string& line, bool recursive);
// The log window filled with files, titled "files to be backed up", its status panel N +
// " files, " + sizeText + " Megs", and shown.
void ShowFilesToBeBackedUp(AppCore& core, const std::vector<std::string>& files, const std::string& sizeText);
// backupbox double-click / details1: the current line's files in the log window, SizeText set.
// Nothing happens without a current line.
void SetLineDetails(AppCore& core);
// Size (sizebtnClick): the files of folder + "/" + filter with every subfolder; SizeText set and shown in
// a message as SizeText + " Megabytes".
void ShowFolderSize(AppCore& core, const std::string& folder, const std::string& filter);

// Drag and drop onto backupbox. A file of the file list: its full path. A folder of the tree:
// the folder with one trailing '/' followed by the filter box's text.
std::string FileDropLine(const std::string& folderShown, const std::string& fileName);
std::string FolderDropLine(const std::string& treeFolder, const std::string& filterText);
// Adds the lines and enables selectionnext, find1 and save1.
void DropFilesOnBackupbox(AppCore& core, const std::string& folderShown, const std::vector<std::string>& fileNames);
void DropFolderOnBackupbox(AppCore& core, const std::string& treeFolder, const std::string& filterText);

// The Add with Filter dialog (Tfilterform). selectionPage: the selection page TabSheet4 is the
// page showing (else the Go page, whose exclusion list the dialog serves).
struct FilterDialogValues {
    std::string folder;  // the dialog's folder box (Edit1)
    std::string filter;  // the dialog's filter box (Edit2)
};
// The opening values: the tree's folder (with one trailing '/') and the page's filter box.
FilterDialogValues FilterDialogOpening(bool selectionPage, const std::string& dirTree1Folder,
                                       const std::string& edit1Text, const std::string& dirTree2Folder,
                                       const std::string& edit4Text);
// "&Add": folder and filter joined as they stand, one line added to backupbox or ListBox1; for
// backupbox, selectionnext, find1 and save1 are enabled as after a drop.
void FilterDialogAdd(AppCore& core, bool selectionPage, const FilterDialogValues& values);
// "&Preview": folder and filter joined with one separator, expanded (with subfolders when the
// options say so), shown in the log window; SizeText set. The dialog stays open.
void FilterDialogPreview(AppCore& core, const FilterDialogValues& values);

}  // namespace ok
