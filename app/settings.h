#pragma once
// The two settings files in ProgramDir and the dialogs that edit what they hold.
//
// "options64.ini", six lines, CR LF: compression, changed flag, subfolder flag, verify flag,
// temporary folder, locked flag. "tesmol64.ini": written at close as seven lines (SetName,
// SetName, DestPath, eject word, "changed", "same", SetPath), by Options OK as five or six
// (SetName, SetName, DestPath, eject word, then "changed", or "same" and SetPath); lines 2 to 5
// are read at start into SetName, DestPath, the eject choice and SetPath. A missing file gives the
// defaults; a missing line reads as empty.
//
// The temporary folder is a folder here (line 5 of the options file holds it). Empty, or anything that is
// not an absolute path (such as a drive letter from a Windows install), becomes the system's
// temporary folder: $TMPDIR, else /tmp.
//
// The archive key: the password dialog turns a password into a small number (see
// PasswordKey); only that number's decimal text is kept (PasswordText), and no password, key or
// key text is ever written to a file or the log.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codecs/coded_stream.h"

namespace ok {

class AppCore;
struct AppState;

// What Eject On Exit holds: line 4 of the main settings file, "yes", "no" or nothing yet (a first
// start, or a file without that line), which is written back as the empty line it was.
enum class EjectChoice { Unset, Yes, No };

// The options as the program uses them. The settings files and the command line give words; each
// word is read once, where it comes in (ReadOptionsFile, ReadMainSettings, the auto start, the
// dialogs), and written back from these fields as the same word.
struct Options {
    TCompressionMethod method = coLZH5;  // "none", "rle", "lzh", "lzh5" ("compr" reads as LZH5)
    bool changedOnly = false;  // "changed": only the files written since the set's last backup; "same": all
    bool subfolders = true;    // "subdir": a set line takes the files of its subfolders too
    bool verify = false;       // "validate": the archive is verified after the backup
    bool keepLocked = false;   // "locked": files another program holds open are backed up all the same
    std::string tempFolder;    // folder for the archive component's temporary files (line 5)
    EjectChoice eject = EjectChoice::Unset;
    // Bytes a segment holds as the user chose them (--segment-size, the seventh word of the auto
    // mode, the destination page), for this session only; 0: as the destination's size gives.
    int64_t segmentSize = 0;

    bool EjectsOnExit() const { return eject == EjectChoice::Yes; }
};

// The method a compression word names ("compr" is LZH5); nullopt for any other word.
std::optional<TCompressionMethod> MethodNamed(const std::string& name);
// True for the compression names: "none", "rle", "lzh", "lzh5" and "compr" (read as "lzh5").
bool IsCompressionName(const std::string& name);
// The compression name of a method ("" for coCustom).
std::string CompressionNameOf(TCompressionMethod method);
// The other option words, each nullopt for a word it does not know:
// "changed" true, "same" false;
std::optional<bool> ChangedOnlyWord(const std::string& word);
// "subdir" true; "nosubdir" (the options file), "nonsub" (the Options dialog), "none" (the AutoBak
// shortcut) and "nosub" false;
std::optional<bool> SubfoldersWord(const std::string& word);
// "validate" true; "novalidate", "nonvalidate" and "" false;
std::optional<bool> VerifyWord(const std::string& word);
// "locked" true; "notlocked" and "" false;
std::optional<bool> KeepLockedWord(const std::string& word);
// "yes", "no", "" (Unset).
std::optional<EjectChoice> EjectWord(const std::string& word);
std::string EjectWordOf(EjectChoice choice);
// The line a settings file's word that is not one of its option's words leaves in the log:
// options64.ini line 2: "sometimes" is no changed-files word; "same" is used
std::string UnknownOptionWordLine(const std::string& file, int line, const std::string& word,
                                  const std::string& what, const std::string& used);

// The archive component's own method, kept for an unattended start's unknown method word.
inline constexpr TCompressionMethod kComponentMethod = coLZH;

// The three words of an unattended start (METHOD WHICH SUBFOLDERS) into the options. An unknown
// method word leaves the archive component's own method, LZH, and a note saying so; an unknown
// WHICH or SUBFOLDERS word refuses the start (a mistyped word would leave files out unseen), and
// the options stay as they were.
struct RunWords {
    std::string refusal;             // why the start is refused; "" when it goes on
    std::vector<std::string> notes;  // what the run tells and logs first
};
RunWords ApplyRunWords(Options& options, const std::string& method, const std::string& changed,
                       const std::string& subfolders);

inline constexpr const char* kOptionsFileName = "options64.ini";
inline constexpr const char* kMainSettingsFileName = "tesmol64.ini";

// $TMPDIR when it is an absolute path, else "/tmp".
std::string SystemTemporaryFolder();

// Fills the options from the options file (defaults when it is missing: "lzh5", "same", "subdir",
// no verify, files in use left out), makes an empty or non-absolute temporary folder the system
// temporary folder and sets SegTmpDir of SegBuilder to it. An empty or missing line gives its
// option's default; a word its option does not know gives the default and a log line naming the
// word. A file that exists but cannot be read: its error is shown and the options keep their
// values (the temporary folder is still made usable).
void ReadOptionsFile(AppCore& core);
// Fills SetName, DestPath, Eject On Exit and SetPath from lines 2 to 5 of the main settings file
// when it exists (line 1 is read and ignored). An eject word other than "yes", "no" or nothing
// is logged and read as "no". Errors as for ReadOptionsFile.
void ReadMainSettings(AppCore& core);
// Writes the seven-line layout, replacing the file. Throws the platform's file error.
void WriteMainSettings(AppCore& core);

// The Eject On Exit menu item (EjectOnExit1Click): toggles between "yes" and "no" and returns
// whether the item now shows its check mark. Nothing is written until the main window closes.
bool ToggleEjectOnExit(AppCore& core);
// Whether Eject On Exit shows its check mark.
inline bool EjectOnExitChecked(const Options& o) { return o.EjectsOnExit(); }

// The Options dialog (Toptform) without its window. The window creates one per opening, shows
// the check states and the choices below, forwards every click, calls SaveMainSettings() for
// BitBtn1 and SaveOptions() when the dialog closes.
class OptionsDialogModel {
public:
    // The opening: check states from the options, "Include SubFolders" always ticked, the
    // compression reset to "lzh5" (the options' method too), the temporary folder from the options.
    explicit OptionsDialogModel(AppCore& core);

    bool locked = false;        // "&Backup Locked Files"
    bool change_check = false;  // "Backup &changed files"
    bool subfolder1 = true;     // "Include &SubFolders"
    bool validate1 = false;     // "&Verify"
    std::string compbox;        // "none", "lzh", "lzh5" or "rle"
    std::string tempFolder;     // the "Temp File" chooser (DriveComboBox1)

    // Each click sets its option at once.
    void VerifyChosen(bool checked);        // validate1Click
    void ChangedOnlyChosen(bool checked);   // change_checkClick
    void SubfoldersChosen(bool checked);    // subfolder1Click
    void LockedFilesChosen(bool checked);   // lockedClick
    void CompressionChosen(const std::string& name);
    void TempFolderChosen(const std::string& folder);

    // BitBtn1 "&Ok" (BitBtn1Click): when SetName is not empty, writes the five- or six-line main
    // settings layout (and sets changedOnly). A write error is shown. The window then closes the
    // dialog.
    void SaveMainSettings();
    // The dialog closes (FormClose): writes the options file ("nosubdir" for an unticked
    // subfolder box) and sets the options in the same pass. A write error is shown and the
    // options keep their values.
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
