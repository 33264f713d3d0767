#include "app/settings.h"

#include "app/program_dir.h"
#include "app/safe_save.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/process_info.h"
#include "platform/text_file.h"

namespace ok {

namespace {

std::string OptionsPath(const AppState& s) { return s.ProgramDir + kOptionsFileName; }
std::string MainSettingsPath(const AppState& s) { return s.ProgramDir + kMainSettingsFileName; }

// Line i (0-based) of lines, or "" past the end.
std::string LineOf(const std::vector<std::string>& lines, size_t i) { return i < lines.size() ? lines[i] : ""; }

// The temporary folder as it is used: an absolute folder, else the system's.
std::string UsableTempFolder(const std::string& value) {
    return !value.empty() && IsAbsolutePath(value) ? value : SystemTemporaryFolder();
}

void WriteProgramFile(AppCore& core, const std::string& path, const std::vector<std::string>& lines) {
    EnsureProgramDir(core.state.ProgramDir);
    ReplaceTextFile(path, lines);
}

}  // namespace

std::string SystemTemporaryFolder() {
    const auto tmp = EnvironmentVariable("TMPDIR");
    if (tmp && !tmp->empty() && IsAbsolutePath(*tmp)) return *tmp;
    return "/tmp";
}

void ReadOptionsFile(AppCore& core) {
    AppState& s = core.state;
    const std::string path = OptionsPath(s);
    if (Fs().FileExists(path)) {
        try {
            const std::vector<std::string> lines = ReadTextLines(path);
            s.CompressionName = LineOf(lines, 0);
            s.ChangedFlag = LineOf(lines, 1);
            s.SubdirFlag = LineOf(lines, 2);
            s.ValidateFlag = LineOf(lines, 3);
            s.TempDrive = LineOf(lines, 4);
            s.LockedFlag = LineOf(lines, 5);
        } catch (const Exception& e) {
            core.ui.ShowMessage(e.Message(), MessageKind::Error);
        }
    } else {
        s.SubdirFlag = "subdir";
        s.ChangedFlag = "same";
        s.CompressionName = "lzh5";
    }
    s.TempDrive = UsableTempFolder(s.TempDrive);
    core.SegBuilder.SetSegTmpDir(s.TempDrive);
}

void ReadMainSettings(AppCore& core) {
    AppState& s = core.state;
    const std::string path = MainSettingsPath(s);
    if (!Fs().FileExists(path)) return;
    try {
        const std::vector<std::string> lines = ReadTextLines(path);
        s.SetName = LineOf(lines, 1);
        s.DestPath = LineOf(lines, 2);
        s.DestPathIsRestore = false;
        s.EjectFlag = LineOf(lines, 3);
        s.SetPath = LineOf(lines, 4);
    } catch (const Exception& e) {
        core.ui.ShowMessage(e.Message(), MessageKind::Error);
    }
}

void WriteMainSettings(AppCore& core) {
    const AppState& s = core.state;
    WriteProgramFile(core, MainSettingsPath(s),
                     {s.SetName, s.SetName, s.BackupDestination(), s.EjectFlag, "changed", "same", s.SetPath});
}

bool ToggleEjectOnExit(AppCore& core) {
    core.state.EjectFlag = core.state.EjectsOnExit() ? "no" : "yes";
    return EjectOnExitChecked(core.state);
}

const char* const OptionsDialogModel::kCompressionItems[4] = {"none", "lzh", "lzh5", "rle"};

OptionsDialogModel::OptionsDialogModel(AppCore& core) : core_(core) {
    AppState& s = core.state;
    locked = s.KeepsLocked();
    change_check = s.ChangedOnly();
    validate1 = s.Validates();
    subfolder1 = true;  // ticked at every opening, whatever SubdirFlag holds
    compbox = "lzh5";
    s.CompressionName = "lzh5";
    tempFolder = UsableTempFolder(s.TempDrive);
}

void OptionsDialogModel::VerifyChosen(bool checked) {
    validate1 = checked;
    core_.state.ValidateFlag = checked ? "validate" : "novalidate";
}

void OptionsDialogModel::ChangedOnlyChosen(bool checked) {
    change_check = checked;
    core_.state.ChangedFlag = checked ? "changed" : "same";
}

void OptionsDialogModel::SubfoldersChosen(bool checked) {
    subfolder1 = checked;
    core_.state.SubdirFlag = checked ? "subdir" : "nonsub";
}

void OptionsDialogModel::LockedFilesChosen(bool checked) {
    locked = checked;
    core_.state.LockedFlag = checked ? "locked" : "notlocked";
}

void OptionsDialogModel::CompressionChosen(const std::string& name) {
    compbox = name;
    core_.state.CompressionName = name;
}

void OptionsDialogModel::TempFolderChosen(const std::string& folder) { tempFolder = folder; }

void OptionsDialogModel::SaveMainSettings() {
    AppState& s = core_.state;
    if (s.SetName.empty()) return;
    std::vector<std::string> lines{s.SetName, s.SetName, s.BackupDestination(), s.EjectFlag};
    const std::string changed = change_check ? "changed" : "same";
    lines.push_back(changed);
    if (!change_check) lines.push_back(s.SetPath);
    try {
        WriteProgramFile(core_, MainSettingsPath(s), lines);
        s.ChangedFlag = changed;
    } catch (const Exception& e) {
        core_.ui.ShowMessage(e.Message(), MessageKind::Error);
    }
}

void OptionsDialogModel::SaveOptions() {
    AppState& s = core_.state;
    const std::string temp = UsableTempFolder(tempFolder);
    const std::vector<std::string> lines{s.CompressionName,
                                         change_check ? "changed" : "same",
                                         subfolder1 ? "subdir" : "nosubdir",
                                         validate1 ? "validate" : "novalidate",
                                         temp,
                                         locked ? "locked" : "notlocked"};
    try {
        WriteProgramFile(core_, OptionsPath(s), lines);
    } catch (const Exception& e) {
        core_.ui.ShowMessage(e.Message(), MessageKind::Error);
        return;
    }
    // The changed flag is the one option whose field this pass leaves alone.
    s.SubdirFlag = subfolder1 ? "subdir" : "same";
    s.ValidateFlag = validate1 ? "validate" : "novalidate";
    s.TempDrive = temp;
    core_.SegBuilder.SetSegTmpDir(s.TempDrive);
    s.LockedFlag = locked ? "locked" : "notlocked";
}

PasswordBoxes PasswordDialogOpening(const AppState& s) { return {s.PasswordText, s.PasswordAgain}; }

int32_t PasswordKey(const std::string& password) {
    //                          A  B  C  D  E  F  G  H  I  J  K  L  M  N  O  P  Q  R  S  T  U  V  W  X  Y  Z
    static const int8_t kDigit[26] = {2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8, 9, 9, 9, 9};
    int64_t sum = 0;
    int previous = 0;  // the digit of the right-hand neighbour; 0 past the last character
    for (auto it = password.rbegin(); it != password.rend(); ++it) {
        char c = *it;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        const int digit = c >= 'A' && c <= 'Z' ? kDigit[c - 'A'] : previous;
        sum += digit;
        previous = digit;
    }
    return sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

bool AcceptPassword(AppCore& core, const std::string& edit1, const std::string& edit2) {
    if (edit1.empty() || edit1 != edit2) {
        core.ui.ShowMessage("PASSWORDS DO NOT MATCH", MessageKind::Warning);
        return false;
    }
    const int32_t key = PasswordKey(edit1);
    core.state.PasswordText = std::to_string(key);
    core.state.PasswordAgain = edit2;
    core.SegBuilder.Key = key;
    return true;
}

}  // namespace ok
