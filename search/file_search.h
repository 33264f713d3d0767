#pragma once
// Omni-Keep, the advanced file search of the backup wizard, without its windows: the drive search
// by extension or by date, its results list (core.ibox) with Remove, Find, Clear and Add, and the
// logic of the Exclude dialog. The window forwards the step's buttons here; everything shown goes
// through core.ui.
//
// A "drive" is a mounted volume, given by its folder ("/", "/home", "/media/usb"); the search
// walks every file below it whose name contains a "." (names beginning with "." and everything in
// folders whose names begin with "." are left out, as the archive engine's lister does).
//
// Letter case: result paths keep the case the file system has, so that they name the files that
// exist. The backup's file list and the exclusion lines are compared without regard to case, as
// is the test that keeps an excluded search's results once each.
#include <cstddef>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/app_core.h"
#include "app/list_model.h"
#include "platform/datetime.h"

namespace ok {

enum class SearchMode {
    Extension,  // findext: files whose extension is exactly the extension box's text
    Date,       // finddate: files last written within the range
};

// How far a search is: the walk of the drive lists every file first, then each is tested.
struct SearchProgress {
    bool walking = true;  // the drive is being walked (else its files are being tested)
    size_t listed = 0;    // files the walk has listed
    size_t tested = 0;    // files tested so far, of `listed` once the walk is done
    size_t found = 0;     // hits so far
};

struct SearchRequest {
    std::string drive;      // DriveComboBox1: the volume's folder; a trailing "/" is optional
    SearchMode mode = SearchMode::Date;
    std::string extension;  // the extension box (Edit5), without a dot; compared exactly, case included
    TDateTime from = 0;     // SearchFrom
    TDateTime to = 0;       // SearchTo
    // Told how the search goes, at most once per progressEvery (and when the walk begins and
    // ends); returning false stops the search (the window's Stop). May be empty.
    std::function<bool(const SearchProgress&)> onProgress;
    std::chrono::milliseconds progressEvery{100};
};

// The text of the result count the step shows after a search (control SearchCount).
std::string SearchCountText(size_t found, bool stopped);

// The request the step makes from the program state: the range is SearchFrom..SearchTo.
SearchRequest MakeSearchRequest(const AppState& state, const std::string& drive, SearchMode mode,
                                const std::string& extension);

// The search ("&Search", bitbtn1Click). Walks the drive, tests each file (last walked first): a
// file that is gone is skipped; a file that is in use (it cannot be read, or another holder has a
// lock on it, as the backup's in-use test decides) brings the box path + " file in use. CANCEL to
// not show this again." with OK and Cancel, Cancel silencing it for the rest of this search, and
// is tested further either way; then the mode's test and the backup list. The set's exclusion
// file (ProgramDir + SetName + ".ix", found without regard to case) filters the hits, and the
// results are appended to core.ibox, which is not emptied first. Status panel 3 shows "searching
// for files", in date mode "searching ... " + each path, "excluding from list..." and "search
// done"; the cursor is busy meanwhile. At the end remove0, find0, add0 and clear0 are enabled,
// and SearchCount tells how many files this search added ("12 files found").
// A search stopped through onProgress ends at once: stopped while the drive is walked it adds
// nothing; stopped while files are tested it adds the hits found so far (exclusions applied);
// its status is "search stopped".
// An exclusion file that cannot be read ends the search with "Error: " + the reason and adds
// nothing. Returns the number of lines appended.
size_t SearchFiles(AppCore& core, const SearchRequest& request);

// A date-time as a packed FAT date-time (local time, down to the even second; before 1980 as
// 1 Jan 1980, after 2107 as its last step), for comparing as an unsigned number: the date test
// of a search is from <= written <= to at that resolution.
uint32_t PackSearchTime(TDateTime t);

// The extension test: the text after the last "." of the path's name (not of its folders), equal
// to extension exactly. An empty extension box finds nothing.
bool HasSearchExtension(const std::string& path, const std::string& extension);

// "&Remove" (remove0Click): deletes the selected result lines, then disables remove0 until the
// next search (also when nothing was selected).
void RemoveSearchResults(AppCore& core);

// The find dialog's Find button (find0Click): from the line after the current one (the first line
// when there is no current line) down to the last, the first line containing text (both
// upper-cased) becomes the current line and is selected; other selections stay. Returns its index,
// or ListModel::npos when no line matches (then nothing changes and nothing is shown).
size_t FindSearchResult(AppCore& core, const std::string& text);

// "&Clear" (clear0Click): empties the result list (and the count of the last search).
void ClearSearchResults(AppCore& core);

// "&Add" (add0Click): each selected result, last to first, is added to core.backupbox and
// appended to core.state.BackupList (no duplicate test); then the set's lines are saved to
// SetPath, replacing the file, and "Added and saved to backup set" is shown. When the file cannot
// be written (SetPath empty, a missing folder, a full disk) the error is shown instead, the added
// lines stay in the lists, SetModified becomes true, and false is returned. A failed write
// leaves the earlier set file as it was.
bool AddSearchResults(AppCore& core);

// The set's search exclusion file: ProgramDir + SetName + ".ix" when no file of that name exists
// in ProgramDir in any letter case, else the existing one (the exact name first).
std::string SearchExclusionPath(const AppState& state);
// Its non-empty lines; none when the file does not exist. Throws the platform's read errors.
std::vector<std::string> ReadSearchExclusions(const AppState& state);

// The Exclude dialog (Texcludeform, "Omni-Keep Exclude", not modal). The window's ListBox1 shows
// this model's ListBox1; the dialog changes no file until Save.
class ExcludeDialogModel {
public:
    // Opening: the list is filled from the set's exclusion file when it exists (a file that cannot
    // be read is reported through core.ui and leaves the list empty).
    explicit ExcludeDialogModel(AppCore& core);

    ListModel ListBox1{false};

    // A drop from the folder tree: the tree's selected path (the folder tree reports folders with
    // a trailing "/") is appended. An empty path adds nothing.
    void DropFromTree(const std::string& path);
    // A drop from the list itself does nothing.
    void DropFromList() {}
    // "Clear" (clearbtnClick): removes the selected line (single selection: the lines marked
    // selected, or else the current line); with no line selected nothing happens.
    void RemoveSelectedLine();
    // "&OK" (BitBtn1Click): writes the list to the set's exclusion file, replacing it (CR LF lines;
    // ProgramDir is made when it does not exist yet). True when written: the window then closes the
    // dialog. On failure the error is shown through core.ui, false is returned and the dialog stays
    // open with its lines.
    bool Save();

private:
    AppCore& core_;
};

}  // namespace ok
