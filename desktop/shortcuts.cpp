/*
 * Builds desktop launchers for a backup set and writes them into the desktop folder, in two kinds:
 * one that opens the set and one that runs an unattended backup. Both take the same path: an
 * argument list becomes an Exec value, EntryText wraps it into an entry, and WriteLauncher puts it
 * on disk. The dialog class keeps no settings of its own; its handlers edit the shared AppCore
 * state and options, from which the unattended launcher is then built. Failures reach the user as
 * a message and the caller as a result with written false.
 */
#include "desktop/shortcuts.h"

#include <iterator>

#include "app/sets.h"
#include "app/settings.h"
#include "desktop/desktop_entry.h"
#include "platform/desktop_env.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace ok {

namespace {

// The set name as a file name on the desktop: it must not leave the folder or be empty.
bool UsableAsFileName(const std::string& setName) {
    // "." and ".." are refused as set names even though a suffix would be added to them later.
    if (setName.empty() || setName == "." || setName == "..") return false;
    // A slash would place the file in another folder, and a NUL would cut the name short in system
    // calls.
    return setName.find('/') == std::string::npos && setName.find('\0') == std::string::npos;
}

// Writes a launcher into the desktop folder. False when there is no desktop folder, the set name
// cannot be a file name there, or the file cannot be written; the old file of that name then
// stays as it was.
bool WriteLauncher(const DesktopPlaces& places, const std::string& setName, const std::string& fileName,
                   const std::string& text, std::string& path) {
    // These checks run before path is assigned, so a refusal here leaves the caller's path
    // untouched.
    if (!UsableAsFileName(setName) || places.desktopDir.empty() || !Fs().DirectoryExists(places.desktopDir))
        return false;
    path = IncludeTrailingPathDelimiter(places.desktopDir) + fileName;
    try {
        ReplaceFileText(path, text);
    } catch (const Exception&) {
        return false;
    }
    // The mode is set after the text is in place, so it applies to the file just written. Failure
    // here counts as failure of the whole launcher.
    if (!MakeExecutable(path)) return false;
    // The outcome of marking is not checked: the launcher counts as written either way.
    if (places.runTools) MarkLauncherTrusted(path);
    return true;
}

// Name and Comment are escaped here, so callers pass plain text. Exec goes through ExecValue
// instead, which takes the arguments unjoined; joining them beforehand would lose the boundaries
// between paths with blanks.
std::string EntryText(const std::string& name, const std::string& comment, const std::vector<std::string>& argv) {
    return FormatDesktopEntry({
        {"Version", "1.0"},
        {"Type", "Application"},
        {"Name", EscapeDesktopString(name)},
        {"Comment", EscapeDesktopString(comment)},
        {"Exec", ExecValue(argv)},
        {"Terminal", "false"},
    });
}

}  // namespace

std::string SetShortcutFileName(const std::string& setName) { return setName + ".desktop"; }
std::string AutoBakShortcutFileName(const std::string& setName) { return setName + " auto.desktop"; }

std::vector<std::string> SetShortcutArguments(const std::string& program, const std::string& setFile) {
    return {program, setFile, setFile};
}

std::vector<std::string> AutoBakArguments(const std::string& program, const AppState& state, const Options& options) {
    // The parameters are positional, so an option that is off still sends a word. With method
    // "lzh", changed files only and no subfolders, the list is program, auto, lzh, changed, none,
    // destination, set path.
    return {program,
            "auto",
            CompressionNameOf(options.method),
            options.changedOnly ? "changed" : "same",
            options.subfolders ? "subdir" : "none",
            state.BackupDestination(),
            state.SetPath};
}

std::string SetShortcutEntry(const std::string& program, const std::string& setName, const std::string& setFile) {
    return EntryText(setName, "Open the backup set " + setName + " in Corvane Omni-Keep",
                     SetShortcutArguments(program, setFile));
}

std::string AutoBakShortcutEntry(const std::string& program, const AppState& state, const Options& options) {
    return EntryText(state.SetName + " auto", "Unattended backup of the set " + state.SetName + " with Corvane Omni-Keep",
                     AutoBakArguments(program, state, options));
}

ShortcutResult CreateSetShortcut(AppCore& core, const std::string& openDialogFile, const std::string& firstParameter,
                                 const DesktopPlaces& places) {
    ShortcutResult result;
    const std::string& setName = core.state.SetName;
    // Binds to one of the two parameters without copying; the dialog's file wins whenever it is
    // not empty.
    const std::string& chosen = !openDialogFile.empty() ? openDialogFile : firstParameter;
    if (setName.empty() || chosen.empty()) {
        // Without a set file the shortcut would open nothing: the same answer as without a set.
        core.ui.ShowMessage(kNoSetMessage);
        return result;
    }
    // A launcher starts in another folder than this program did: the target must be absolute.
    result.target = ExpandFileName(chosen);
    if (!WriteLauncher(places, setName, SetShortcutFileName(setName),
                       SetShortcutEntry(places.program, setName, result.target), result.path)) {
        // WriteLauncher fills in path before it tries to write, so it is cleared to keep "path
        // only when written" true. The target stays set even on failure.
        result.path.clear();
        core.ui.ShowMessage(kUnableToCreateLink, MessageKind::Error);
        return result;
    }
    result.written = true;
    core.ui.ShowMessage(setName + " SHORTCUT CREATED ON DESKTOP");
    return result;
}

ShortcutResult CreateSetShortcut(AppCore& core, const std::string& openDialogFile, const std::string& firstParameter) {
    return CreateSetShortcut(core, openDialogFile, firstParameter, CurrentDesktopPlaces());
}

bool BeginAutoBakShortcut(AppCore& core) {
    if (core.state.SetName.empty()) {
        core.ui.ShowMessage(kNoSetMessage);
        return false;
    }
    return true;
}

AutoBakForm::AutoBakForm(AppCore& core) : AutoBakForm(core, CurrentDesktopPlaces()) {}

// The places are held by value, but core is only referenced and must outlive the form.
AutoBakForm::AutoBakForm(AppCore& core, DesktopPlaces places) : core_(core), places_(std::move(places)) {}

// Returns a snapshot: later changes to the state do not reach a View already handed out.
AutoBakForm::View AutoBakForm::OpeningView() const {
    const AppState& s = core_.state;
    View v;
    v.compressionItems.assign(std::begin(OptionsDialogModel::kCompressionItems),
                              std::end(OptionsDialogModel::kCompressionItems));
    v.compressionText = CompressionNameOf(core_.options.method);
    v.changedChecked = core_.options.changedOnly;
    v.subdirChecked = core_.options.subfolders;
    v.edit1 = s.BackupDestination();
    v.edit2 = s.SetPath;
    return v;
}

void AutoBakForm::CompressionChosen(const std::string& item) {
    // Text that names no method leaves the current one in force.
    if (const std::optional<TCompressionMethod> method = MethodNamed(item)) core_.options.method = *method;
}

void AutoBakForm::ChangedOnlyChosen(bool checked) { core_.options.changedOnly = checked; }

void AutoBakForm::SubfoldersChosen(bool checked) { core_.options.subfolders = checked; }

void AutoBakForm::DestinationEdited(const std::string& text) {
    // Called before the assignment, so the text just entered is what DestPath holds at the end.
    core_.state.ReturnToBackupDestination();
    core_.state.DestPath = text;
}

std::string AutoBakForm::SetDialogFolder() const { return core_.state.ProgramDir; }

bool AutoBakForm::SetFileChosen(const std::string& path) {
    // Loading comes first: if it fails, SetPath and SetName still name the previous set.
    if (!LoadSetFile(core_, path)) return false;
    core_.state.SetPath = path;
    core_.state.SetName = SetNameFromPath(path);
    return true;
}

AutoBakForm::OkResult AutoBakForm::WriteShortcut(const std::string& edit2Text) {
    OkResult r;
    AppState& s = core_.state;
    // Must precede the entry text, because AutoBakArguments reads SetPath from the state. The new
    // path stays in the state even when writing the launcher fails.
    s.SetPath = edit2Text;
    if (!WriteLauncher(places_, s.SetName, AutoBakShortcutFileName(s.SetName),
                       AutoBakShortcutEntry(places_.program, s, core_.options), r.path)) {
        // Drops the path WriteLauncher may have set before failing; closeDialog also stays false,
        // so the user can correct the input and try again.
        r.path.clear();
        core_.ui.ShowMessage(kUnableToCreateLink, MessageKind::Error);
        return r;
    }
    r.written = true;
    r.closeDialog = true;
    core_.ui.ShowMessage(s.SetName + " AUTOBAK SHORTCUT CREATED ON DESKTOP");
    return r;
}

std::string DestinationBoxText(const std::string& selectedFolder) {
    if (selectedFolder.empty()) return "?";
    // "/home/a" and "/home/a/" both give "/home/a/".
    return IncludeTrailingPathDelimiter(selectedFolder);
}

}  // namespace ok
