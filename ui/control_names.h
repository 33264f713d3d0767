#pragma once
// The names of the main window's pages and of the controls that the pages' views stand for
// (app/user_interface.h: RestoreStepView, SelectionPageView, ...). Each value is the objectName the
// window gives that page or control; QtUserInterface maps each view onto the controls of these
// names, and the window sets its objectNames from these same constants, so each name is written
// here once and a misspelt name does not compile. Only ui/ includes this header: the layers below
// publish views and name no control.
//
// Grouped by the page that holds them, in the order of the wizard.

namespace ok {

// The two tabs of the main window and the tab control that holds them.
inline constexpr const char* kPageTabs = "tabbednotebook1";
inline constexpr const char* kBackupTab = "TabSheet1";
inline constexpr const char* kRestoreTab = "TabSheet2";

// ---- the Backup tab (PageControl2) ----

// Start: New or Open a set.
inline constexpr const char* kBackupStartPage = "TabSheet3";

// Selection: the set's lines (backupbox) and the buttons that need a set.
inline constexpr const char* kSelectionPage = "TabSheet4";
inline constexpr const char* kRemoveLinesButton = "remove1";
inline constexpr const char* kSaveSetButton = "save1";
inline constexpr const char* kFindLineButton = "find1";
inline constexpr const char* kSelectionNextButton = "selectionnext";
// The buttons that need a set: off for a new, empty set, on once it has lines.
inline constexpr const char* kSetButtons[] = {kSelectionNextButton, kFindLineButton, kSaveSetButton,
                                              kRemoveLinesButton};

// Destination: the file view of the destination and what is known of the set's last backup.
inline constexpr const char* kDestinationPage = "TabSheet5";
inline constexpr const char* kDestinationFileView = "LsFileListView252";
inline constexpr const char* kElapsedTimeLabel = "Label4";  // "Last Elapsed Time"
inline constexpr const char* kLastBackupLabel = "Label3";   // "Last Backed Up"
inline constexpr const char* kFreeSpaceLabel = "Label7";    // "Free Space"
inline constexpr const char* kBackupSizeLabel = "Label2";   // "Backup Size"
inline constexpr const char* kDestinationNextButton = "destinationnext";

// Search: the Omni-Keep file search and its results (ibox).
inline constexpr const char* kSearchPage = "TabSheet10";
inline constexpr const char* kSearchFromBox = "beginstr";
inline constexpr const char* kSearchToBox = "endstr";
inline constexpr const char* kSearchCountLabel = "SearchCount";
inline constexpr const char* kRemoveResultsButton = "remove0";
inline constexpr const char* kFindResultButton = "find0";
inline constexpr const char* kClearResultsButton = "clear0";
inline constexpr const char* kAddResultsButton = "add0";
// The buttons that work on the results: on after every search.
inline constexpr const char* kSearchResultButtons[] = {kRemoveResultsButton, kFindResultButton, kAddResultsButton,
                                                       kClearResultsButton};

// Go: the disk label, the optional exclusion list (ListBox1) and Go.
inline constexpr const char* kGoPage = "TabSheet11";
inline constexpr const char* kDiskLabelBox = "Edit3";
inline constexpr const char* kExclusionGroup = "GroupBox22";
inline constexpr const char* kBackupGoButton = "BitBtn8";

// ---- the Restore tab (PageControl3) ----

// Open: the archive to restore from.
inline constexpr const char* kRestoreOpenPage = "TabSheet6";

// Select: the restore list (pickedbox) in its group, and its buttons.
inline constexpr const char* kRestoreSelectPage = "TabSheet7";
inline constexpr const char* kRestoreListGroup = "GroupBox3";
inline constexpr const char* kFindRestoreLineButton = "find2";
inline constexpr const char* kSelectAllButton = "select2";
inline constexpr const char* kUnselectAllButton = "unselect2";
inline constexpr const char* kRestoreSelectNextButton = "next2";
// The buttons that work on the list: on once an archive was opened.
inline constexpr const char* kRestoreListButtons[] = {kFindRestoreLineButton, kSelectAllButton, kUnselectAllButton};

// Destination: the folder tree, the file view and the box that holds the chosen folder.
inline constexpr const char* kRestoreDestinationPage = "TabSheet8";
inline constexpr const char* kRestoreFolderTree = "LsDirTreeCombo254";
inline constexpr const char* kRestoreFileView = "LsFileListView254";
inline constexpr const char* kRestoreFolderBox = "Edit2";

// Options and Go: Overwrite, the password and Go.
inline constexpr const char* kRestoreOptionsPage = "TabSheet9";

}  // namespace ok
