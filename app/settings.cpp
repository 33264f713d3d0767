#include "app/settings.h"

#include <initializer_list>

#include "app/app_core.h"
#include "app/logfiles.h"

#include "app/program_dir.h"
#include "app/safe_save.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/process_info.h"
#include "platform/text_file.h"

namespace ok {

namespace {

// Plain concatenation, so ProgramDir must already end with its separator; otherwise the file name
// would fuse with the last folder's name.
std::string OptionsPath(const AppState& s) { return s.ProgramDir + kOptionsFileName; }
std::string MainSettingsPath(const AppState& s) { return s.ProgramDir + kMainSettingsFileName; }

// Line i (0-based) of lines, or "" past the end.
std::string LineOf(const std::vector<std::string>& lines, size_t i) { return i < lines.size() ? lines[i] : ""; }

// The temporary folder as it is used: an absolute folder, else the system's.
std::string UsableTempFolder(const std::string& value) {
    // Tests the form of the path, not whether the folder exists.
    return !value.empty() && IsAbsolutePath(value) ? value : SystemTemporaryFolder();
}

// Reads one option word of the options file into field: an empty word gives the default, and so
// does a word the option does not know, with a log line naming it.
template <class T, class Parse>
void ReadWord(AppCore& core, int line, const std::string& word, const char* what, Parse parse, T& field,
              const T& fallback, const std::string& fallbackWord) {
    if (word.empty()) {
        field = fallback;
        return;
    }
    if (const auto parsed = parse(word)) {
        field = *parsed;
        return;
    }
    field = fallback;
    core.Log(UnknownOptionWordLine(kOptionsFileName, line, word, what, fallbackWord));
}

// Errors from either call pass to the caller: the dialog's saves show them, while
// WriteMainSettings lets them through.
void WriteProgramFile(AppCore& core, const std::string& path, const std::vector<std::string>& lines) {
    EnsureProgramDir(core.state.ProgramDir);
    ReplaceTextFile(path, lines);
}

struct CompressionWord {
    const char* name;
    TCompressionMethod method;
};
// The words of the settings, the command line and the options dialog, compared exactly.
constexpr CompressionWord kCompressionWords[] = {
    {"none", coNone}, {"rle", coRLE}, {"lzh", coLZH}, {"lzh5", coLZH5}, {"compr", coLZH5}};

// A word of a yes/no option: true for yes, false for one of the no words, nullopt otherwise.
std::optional<bool> YesNoWord(const std::string& word, const char* yes, std::initializer_list<const char*> no) {
    if (word == yes) return true;
    for (const char* n : no)
        if (word == n) return false;
    return std::nullopt;
}

}  // namespace

std::optional<TCompressionMethod> MethodNamed(const std::string& name) {
    for (const auto& w : kCompressionWords)
        if (name == w.name) return w.method;
    return std::nullopt;
}

bool IsCompressionName(const std::string& name) { return MethodNamed(name).has_value(); }

std::string CompressionNameOf(TCompressionMethod method) {
    for (const auto& w : kCompressionWords)
        if (method == w.method) return w.name;
    return "";
}

std::optional<bool> ChangedOnlyWord(const std::string& word) { return YesNoWord(word, "changed", {"same"}); }
std::optional<bool> SubfoldersWord(const std::string& word) {
    return YesNoWord(word, "subdir", {"nosubdir", "nonsub", "none", "nosub"});
}
std::optional<bool> VerifyWord(const std::string& word) { return YesNoWord(word, "validate", {"novalidate", "nonvalidate", ""}); }
std::optional<bool> KeepLockedWord(const std::string& word) { return YesNoWord(word, "locked", {"notlocked", ""}); }

std::optional<EjectChoice> EjectWord(const std::string& word) {
    if (word.empty()) return EjectChoice::Unset;
    if (word == "yes") return EjectChoice::Yes;
    if (word == "no") return EjectChoice::No;
    return std::nullopt;
}

std::string EjectWordOf(EjectChoice choice) {
    switch (choice) {
        case EjectChoice::Yes: return "yes";
        case EjectChoice::No: return "no";
        case EjectChoice::Unset: break;
    }
    return "";
}

std::string UnknownOptionWordLine(const std::string& file, int line, const std::string& word, const std::string& what,
                                  const std::string& used) {
    return file + " line " + std::to_string(line) + ": \"" + word + "\" is no " + what + "; \"" + used + "\" is used";
}

RunWords ApplyRunWords(Options& options, const std::string& method, const std::string& changed,
                       const std::string& subfolders) {
    RunWords r;
    const std::optional<bool> c = ChangedOnlyWord(changed);
    const std::optional<bool> d = SubfoldersWord(subfolders);
    if (!c) {
        r.refusal = "Unknown changed-files word \"" + changed + "\": use \"changed\" or \"same\"; nothing was backed up";
        return r;
    }
    if (!d) {
        r.refusal = "Unknown subfolder word \"" + subfolders + "\": use \"subdir\" or \"none\"; nothing was backed up";
        return r;
    }
    const std::optional<TCompressionMethod> m = MethodNamed(method);
    options.method = m ? *m : kComponentMethod;
    if (!m) r.notes.push_back(UnknownCompressionLine(method, CompressionNameOf(kComponentMethod)));
    options.changedOnly = *c;
    options.subfolders = *d;
    return r;
}

std::string SystemTemporaryFolder() {
    const auto tmp = EnvironmentVariable("TMPDIR");
    // A relative TMPDIR is passed over because UsableTempFolder returns this result without
    // testing it again.
    if (tmp && !tmp->empty() && IsAbsolutePath(*tmp)) return *tmp;
    return "/tmp";
}

void ReadOptionsFile(AppCore& core) {
    Options& o = core.options;
    const std::string path = OptionsPath(core.state);
    if (Fs().FileExists(path)) {
        try {
            const std::vector<std::string> lines = ReadTextLines(path);
            const Options defaults;
            ReadWord(core, 1, LineOf(lines, 0), "compression", MethodNamed, o.method, defaults.method,
                     CompressionNameOf(defaults.method));
            ReadWord(core, 2, LineOf(lines, 1), "changed-files word", ChangedOnlyWord, o.changedOnly,
                     defaults.changedOnly, "same");
            ReadWord(core, 3, LineOf(lines, 2), "subfolder word", SubfoldersWord, o.subfolders, defaults.subfolders,
                     "subdir");
            ReadWord(core, 4, LineOf(lines, 3), "verify word", VerifyWord, o.verify, defaults.verify, "novalidate");
            o.tempFolder = LineOf(lines, 4);
            ReadWord(core, 6, LineOf(lines, 5), "locked-files word", KeepLockedWord, o.keepLocked, defaults.keepLocked,
                     "notlocked");
        } catch (const Exception& e) {
            core.ui.ShowMessage(e.Message(), MessageKind::Error);
        }
    } else {
        const EjectChoice eject = o.eject;  // the main settings file's
        o = Options{};
        o.eject = eject;
    }
    o.tempFolder = UsableTempFolder(o.tempFolder);
    core.SegBuilder.SetSegTmpDir(o.tempFolder);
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
        const std::string eject = LineOf(lines, 3);
        if (const std::optional<EjectChoice> choice = EjectWord(eject)) {
            core.options.eject = *choice;
        } else {
            core.options.eject = EjectChoice::No;
            core.Log(UnknownOptionWordLine(kMainSettingsFileName, 4, eject, "eject word", "no"));
        }
        s.SetPath = LineOf(lines, 4);
    } catch (const Exception& e) {
        core.ui.ShowMessage(e.Message(), MessageKind::Error);
    }
}

void WriteMainSettings(AppCore& core) {
    const AppState& s = core.state;
    WriteProgramFile(core, MainSettingsPath(s),
                     {s.SetName, s.SetName, s.BackupDestination(), EjectWordOf(core.options.eject), "changed", "same",
                      s.SetPath});
}

bool ToggleEjectOnExit(AppCore& core) {
    core.options.eject = core.options.EjectsOnExit() ? EjectChoice::No : EjectChoice::Yes;
    return EjectOnExitChecked(core.options);
}

const char* const OptionsDialogModel::kCompressionItems[4] = {"none", "lzh", "lzh5", "rle"};

OptionsDialogModel::OptionsDialogModel(AppCore& core) : core_(core) {
    Options& o = core.options;
    locked = o.keepLocked;
    change_check = o.changedOnly;
    validate1 = o.verify;
    subfolder1 = true;  // ticked at every opening, whatever the option holds
    compbox = "lzh5";
    o.method = coLZH5;
    tempFolder = UsableTempFolder(o.tempFolder);
}

void OptionsDialogModel::VerifyChosen(bool checked) {
    validate1 = checked;
    core_.options.verify = checked;
}

void OptionsDialogModel::ChangedOnlyChosen(bool checked) {
    change_check = checked;
    core_.options.changedOnly = checked;
}

void OptionsDialogModel::SubfoldersChosen(bool checked) {
    subfolder1 = checked;
    core_.options.subfolders = checked;
}

void OptionsDialogModel::LockedFilesChosen(bool checked) {
    locked = checked;
    core_.options.keepLocked = checked;
}

void OptionsDialogModel::CompressionChosen(const std::string& name) {
    compbox = name;
    if (const std::optional<TCompressionMethod> method = MethodNamed(name)) core_.options.method = *method;
}

// Unlike the other choices this one stays in the model; TempDrive and SegBuilder follow in
// SaveOptions, once the folder has been checked and the file written.
void OptionsDialogModel::TempFolderChosen(const std::string& folder) { tempFolder = folder; }

void OptionsDialogModel::SaveMainSettings() {
    AppState& s = core_.state;
    if (s.SetName.empty()) return;
    std::vector<std::string> lines{s.SetName, s.SetName, s.BackupDestination(), EjectWordOf(core_.options.eject)};
    const std::string changed = change_check ? "changed" : "same";
    lines.push_back(changed);
    if (!change_check) lines.push_back(s.SetPath);
    try {
        WriteProgramFile(core_, MainSettingsPath(s), lines);
        core_.options.changedOnly = change_check;
    } catch (const Exception& e) {
        core_.ui.ShowMessage(e.Message(), MessageKind::Error);
    }
}

void OptionsDialogModel::SaveOptions() {
    Options& o = core_.options;
    const std::string temp = UsableTempFolder(tempFolder);
    const std::vector<std::string> lines{CompressionNameOf(o.method),
                                         change_check ? "changed" : "same",
                                         subfolder1 ? "subdir" : "nosubdir",
                                         validate1 ? "validate" : "novalidate",
                                         temp,
                                         locked ? "locked" : "notlocked"};
    try {
        WriteProgramFile(core_, OptionsPath(core_.state), lines);
    } catch (const Exception& e) {
        core_.ui.ShowMessage(e.Message(), MessageKind::Error);
        return;
    }
    // The changed-files choice is the one option this pass leaves alone.
    o.subfolders = subfolder1;
    o.verify = validate1;
    o.tempFolder = temp;
    core_.SegBuilder.SetSegTmpDir(o.tempFolder);
    o.keepLocked = locked;
}

PasswordBoxes PasswordDialogOpening(const AppState& s) { return {s.PasswordText, s.PasswordAgain}; }

// Walks from the right because a character that is not a letter borrows the digit of the neighbour
// already handled. "A1D" gives D 3, then 1 borrows 3, then A 2: key 8. In "CAT5" the last
// character has no neighbour and adds 0, then T 8, A 2 and C 2 make 12. An empty password gives 0.
// Changing the table or the direction changes the keys of existing passwords.
int32_t PasswordKey(const std::string& password) {
    //                          A  B  C  D  E  F  G  H  I  J  K  L  M  N  O  P  Q  R  S  T  U  V  W  X  Y  Z
    static const int8_t kDigit[26] = {2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8, 9, 9, 9, 9};
    int64_t sum = 0;
    int previous = 0;  // the digit of the right-hand neighbour; 0 past the last character
    for (auto it = password.rbegin(); it != password.rend(); ++it) {
        char c = *it;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        // Stored as previous too, so a run of other characters repeats the same letter's digit: in
        // "A--D" both dashes count 3.
        const int digit = c >= 'A' && c <= 'Z' ? kDigit[c - 'A'] : previous;
        sum += digit;
        previous = digit;
    }
    // The sum is kept in 64 bits and capped here, so a huge input cannot overflow the 32-bit key.
    return sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

bool AcceptPassword(AppCore& core, const std::string& edit1, const std::string& edit2) {
    // Two empty entries are equal, hence the separate test for empty. The comparison heeds case
    // although PasswordKey does not: "Cat" and "cat" are refused as a pair, yet give the same key.
    if (edit1.empty() || edit1 != edit2) {
        core.ui.ShowMessage("PASSWORDS DO NOT MATCH", MessageKind::Warning);
        return false;
    }
    // Computed once, so PasswordText and SegBuilder.Key stand for the same number.
    const int32_t key = PasswordKey(edit1);
    core.state.PasswordText = std::to_string(key);
    core.state.PasswordAgain = edit2;
    core.SegBuilder.Key = key;
    return true;
}

}  // namespace ok
