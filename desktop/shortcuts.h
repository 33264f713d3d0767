#pragma once
// Shortcuts on the user's desktop: the set shortcut (File > "&Shortcut"), which opens a backup set
// in the program, and the AutoBak shortcut (File > "Auto&Bak ShortCut" and its dialog), which
// starts an unattended backup of a set with the six auto-mode parameters.
//
// A shortcut is a desktop entry in the user's desktop folder, named SETNAME.desktop or
// "SETNAME auto.desktop", marked executable (and trusted, where the file manager asks for that).
// Its Exec line is built argument by argument (desktop/desktop_entry.h), so a destination or set
// path with blanks, quotes, $ or % reaches the program as exactly one parameter.
#include <string>
#include <vector>

#include "app/app_core.h"
#include "desktop/desktop_places.h"

namespace ok {

inline constexpr const char* kNoSetMessage = "YOU MUST CREATE/OPEN A BACKUP SET FIRST";
inline constexpr const char* kUnableToCreateLink = "Unable to create .lnk file";

// SETNAME + ".desktop" and SETNAME + " auto.desktop".
std::string SetShortcutFileName(const std::string& setName);
std::string AutoBakShortcutFileName(const std::string& setName);

// The program's arguments of the set shortcut: program, the set file, the set file again (as the
// file-type association passes it).
std::vector<std::string> SetShortcutArguments(const std::string& program, const std::string& setFile);
// The program's arguments of the AutoBak shortcut: program, "auto", the method's word, "changed"
// or "same", "subdir" or "none", DestPath, SetPath.
std::vector<std::string> AutoBakArguments(const std::string& program, const AppState& state, const Options& options);

// The text of the two desktop entries.
std::string SetShortcutEntry(const std::string& program, const std::string& setName, const std::string& setFile);
std::string AutoBakShortcutEntry(const std::string& program, const AppState& state, const Options& options);

// What a shortcut command did.
struct ShortcutResult {
    bool written = false;  // the desktop entry was written
    std::string path;      // its full path, when written
    std::string target;    // the set shortcut: the set file it opens (for the set Open dialog)
};

// File > "&Shortcut" (CreateShortcut1Click). The target is openDialogFile (the file held by the set
// Open dialog), else firstParameter (the program's first command-line parameter; the window then
// puts it into the Open dialog: ShortcutResult::target), made absolute. SetName empty, or no target
// from either: "YOU MUST CREATE/OPEN A BACKUP SET FIRST" and nothing is written. No desktop folder,
// an unusable set name or a failed write: "Unable to create .lnk file". Otherwise SETNAME.desktop
// is written (replacing one of that name) and SetName + " SHORTCUT CREATED ON DESKTOP" shown.
ShortcutResult CreateSetShortcut(AppCore& core, const std::string& openDialogFile, const std::string& firstParameter,
                                 const DesktopPlaces& places);
ShortcutResult CreateSetShortcut(AppCore& core, const std::string& openDialogFile, const std::string& firstParameter);

// File > "Auto&Bak ShortCut" (AutoBakShortCut1Click): true when the AutoBak dialog is to open; with
// SetName empty it shows "YOU MUST CREATE/OPEN A BACKUP SET FIRST" and returns false.
bool BeginAutoBakShortcut(AppCore& core);

// The logic of the AutoBak dialog (`Tautobakform`, "AutoBak Parameters"). The window shows what
// OpeningView() gives (on FormShow) and forwards each control's event; every change goes straight
// into the state, so closing the dialog by its title bar keeps it.
class AutoBakForm {
public:
    explicit AutoBakForm(AppCore& core);
    AutoBakForm(AppCore& core, DesktopPlaces places);

    // What the controls show on opening.
    struct View {
        std::vector<std::string> compressionItems;  // "none", "lzh", "lzh5", "rle"
        std::string compressionText;  // the method's word
        bool changedChecked = false;  // changed1 "&Changed Files"
        bool subdirChecked = false;   // subdir1 "Include &SubFolders"
        std::string edit1;            // Destination: DestPath
        std::string edit2;            // Backup .set: SetPath
    };
    View OpeningView() const;

    // Combo box `compression`: an item was chosen (compressionChange).
    void CompressionChosen(const std::string& item);
    // changed1 clicked (changed1Click): "changed" when ticked, else "same".
    void ChangedOnlyChosen(bool checked);
    // subdir1 clicked (subdir1Click): "subdir" when ticked, else "none".
    void SubfoldersChosen(bool checked);
    // Edit1 changed (Edit1Change): DestPath follows it.
    void DestinationEdited(const std::string& text);
    // The folder the "Open Backup Set" dialog of setbtn starts in: ProgramDir.
    std::string SetDialogFolder() const;
    // setbtn (setbtnClick): the "Open Backup Set" dialog confirmed path. LoadSetFile into
    // backupbox, then SetPath := path and SetName := its name; true, and Edit2 is to show SetPath.
    // A file that cannot be read: LoadSetFile shows the error and nothing changes (false).
    bool SetFileChosen(const std::string& path);

    struct OkResult {
        bool written = false;      // "SETNAME auto.desktop" was written
        bool closeDialog = false;  // close the dialog (only after a written shortcut)
        std::string path;
    };
    // "&OK" (BitBtn1Click): SetPath := edit2Text, then the AutoBak shortcut is written and SetName
    // + " AUTOBAK SHORTCUT CREATED ON DESKTOP" shown. No desktop folder, an unusable set name or a
    // failed write: "Unable to create .lnk file", and the dialog stays open.
    OkResult WriteShortcut(const std::string& edit2Text);

private:
    AppCore& core_;
    DesktopPlaces places_;
};

// The Archive Destination dialog's "&OK" (its BitBtn1Click): the text for the AutoBak dialog's
// destination box (whose change then reaches DestinationEdited): the tree's selected folder with
// one trailing separator, or "?" when nothing is selected.
std::string DestinationBoxText(const std::string& selectedFolder);

}  // namespace ok
