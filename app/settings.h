#pragma once
// The two settings files in ProgramDir and the dialogs that edit what they hold.
//
// "options64.ini", six lines, CR LF: compression, changed flag, subfolder flag, verify flag,
// temporary folder, locked flag. "tesmol64.ini": written at close as seven lines (SetName,
// SetName, DestPath, EjectFlag, "changed", "same", SetPath), by Options OK as five or six
// (SetName, SetName, DestPath, EjectFlag, then "changed", or "same" and SetPath); lines 2 to 5
// are read at start into SetName, DestPath, EjectFlag and SetPath. A missing file gives the
// defaults; a missing line reads as empty.
//
// TempDrive is a folder here (line 5 of the options file holds it). Empty, or anything that is
// not an absolute path (such as a drive letter from a Windows install), becomes the system's
// temporary folder: $TMPDIR, else /tmp.
//
// The archive key: the password dialog turns a password into a small number (see
// PasswordKey); only that number's decimal text is kept (PasswordText), and no password, key or
// key text is ever written to a file or the log.
#include <cstdint>
#include <string>

#include "app/app_core.h"

namespace ok {

inline constexpr const char* kOptionsFileName = "options64.ini";
inline constexpr const char* kMainSettingsFileName = "tesmol64.ini";

// $TMPDIR when it is an absolute path, else "/tmp".
std::string SystemTemporaryFolder();

// Fills the six option fields from the options file (defaults when it is missing: "lzh5",
// "same", "subdir"), makes an empty or non-absolute TempDrive the system temporary folder and
// sets SegTmpDir of SegBuilder to it. A file that exists but cannot be read: its error is shown
// and the fields keep their values (TempDrive is still made usable).
void ReadOptionsFile(AppCore& core);
// Fills SetName, DestPath, EjectFlag and SetPath from lines 2 to 5 of the main settings file
// when it exists (line 1 is read and ignored). Errors as for ReadOptionsFile.
void ReadMainSettings(AppCore& core);
// Writes the seven-line layout, replacing the file. Throws the platform's file error.
void WriteMainSettings(AppCore& core);

// The Eject On Exit menu item (EjectOnExit1Click): toggles EjectFlag between "yes" and "no" and returns whether the
// item now shows its check mark. Nothing is written until the main window closes.
bool ToggleEjectOnExit(AppCore& core);
// Whether Eject On Exit shows its check mark.
inline bool EjectOnExitChecked(const AppState& s) { return s.EjectsOnExit(); }

// The Options dialog (Toptform) without its window. The window creates one per opening, shows
// the check states and the choices below, forwards every click, calls SaveMainSettings() for
// BitBtn1 and SaveOptions() when the dialog closes.
class OptionsDialogModel {
public:
    // The opening: check states from the fields, "Include SubFolders" always ticked, the
    // compression reset to "lzh5" (CompressionName too), the temporary folder from TempDrive.
    explicit OptionsDialogModel(AppCore& core);

    bool locked = false;        // "&Backup Locked Files"
    bool change_check = false;  // "Backup &changed files"
    bool subfolder1 = true;     // "Include &SubFolders"
    bool validate1 = false;     // "&Verify"
    std::string compbox;        // "none", "lzh", "lzh5" or "rle"
    std::string tempFolder;     // the "Temp File" chooser (DriveComboBox1)

    // Each click writes its field at once.
    void VerifyChosen(bool checked);        // validate1Click: "validate" / "novalidate"
    void ChangedOnlyChosen(bool checked);   // change_checkClick: "changed" / "same"
    void SubfoldersChosen(bool checked);    // subfolder1Click: "subdir" / "nonsub"
    void LockedFilesChosen(bool checked);   // lockedClick: "locked" / "notlocked"
    void CompressionChosen(const std::string& name);
    void TempFolderChosen(const std::string& folder);

    // BitBtn1 "&Ok" (BitBtn1Click): when SetName is not empty, writes the five- or six-line main
    // settings layout (and sets ChangedFlag). A write error is shown. The window then closes the
    // dialog.
    void SaveMainSettings();
    // The dialog closes (FormClose): writes the options file and sets the option fields in the
    // same pass ("same" in memory but "nosubdir" in the file for an unticked subfolder box). A
    // write error is shown and the fields keep their values.
    void SaveOptions();

    static const char* const kCompressionItems[4];

private:
    AppCore& core_;
};

// The password dialog (Tpwform).
// What Edit1 and Edit2 show when the dialog opens.
struct PasswordBoxes {
    std::string edit1;
    std::string edit2;
};
PasswordBoxes PasswordDialogOpening(const AppState& s);
// The key of a password: the characters from the last to the first, a-z upper-cased; each of
// A-Z gives the digit of its key on a telephone keypad (ABC 2, DEF 3, GHI 4, JKL 5, MNO 6,
// PQRS 7, TUV 8, WXYZ 9); any other character takes the digit of its right-hand neighbour (0
// for the last character); the key is the sum of the digits. Backups and restores use this one
// table, so archives made by any install of this program open in every other.
int32_t PasswordKey(const std::string& password);
// BitBtn1 "&OK" of the dialog (BitBtn1Click): false with the message "PASSWORDS DO NOT MATCH"
// (dialog stays open, key and fields unchanged) when the two entries differ or the first is
// empty; otherwise PasswordText becomes the key's decimal text, PasswordAgain the second entry,
// SegBuilder.Key the key, and true (the window closes the dialog).
bool AcceptPassword(AppCore& core, const std::string& edit1, const std::string& edit2);

}  // namespace ok
