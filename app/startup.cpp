#include "app/startup.h"

#include "app/destination.h"
#include "app/media.h"
#include "app/program_dir.h"
#include "app/sets.h"
#include "app/settings.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/rclone_file_system.h"

namespace ok {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// A shorter text comes back whole; having fewer than four characters, it cannot equal any of the
// endings compared in KindOfParameter.
std::string LastFour(const std::string& s) { return s.size() < 4 ? s : s.substr(s.size() - 4); }

// Makes the empty first-run marker. Throws the platform's file error.
void CreateMarker(const std::string& programDir) {
    // The folder is ensured again because StartProgram ignores a failure of its own earlier
    // attempt; here the error reaches the user.
    EnsureProgramDir(programDir);
    auto f = Fs().Create(programDir + kFirstRunMarker);
    f->Close();
}

}  // namespace

// Quotes switch a mode and do not end a parameter, so a"b c"d becomes the single parameter ab cd.
// A quote left open takes the rest of the line, blanks included.
std::vector<std::string> SplitCommandLine(const std::string& line) {
    std::vector<std::string> params;
    size_t i = 0;
    const size_t n = line.size();
    for (;;) {
        while (i < n && IsBlank(line[i])) ++i;
        if (i >= n) break;
        std::string param;
        bool quoted = false;
        for (; i < n && (quoted || !IsBlank(line[i])); ++i) {
            if (line[i] == '"') quoted = !quoted;
            else param.push_back(line[i]);
        }
        // Added even when empty, which is how "" keeps its place in the count.
        params.push_back(std::move(param));
    }
    return params;
}

ParameterKind KindOfParameter(const std::string& p) {
    if (p.empty()) return ParameterKind::None;
    const std::string last = LastFour(p);
    if (last == ".set" || last == ".SET") return ParameterKind::Set;
    if (last == ".001") return ParameterKind::Archive;
    return ParameterKind::Other;
}

std::vector<std::string> LauncherParameters(const std::vector<std::string>& argv) {
    // More than one argument after "--open" is not the launcher's form, so the list passes through
    // with "--open" still in it.
    if (argv.empty() || argv[0] != "--open" || argv.size() > 2) return argv;
    if (argv.size() == 1) return {};
    // The file is doubled to reach a count of two, which DecideStartup accepts without the usage
    // message.
    return {argv[1], argv[1]};
}

StartupDecision DecideStartup(const std::vector<std::string>& params) {
    StartupDecision d;
    const size_t count = params.size();
    const std::string first = count > 0 ? params[0] : "";
    d.autoMode = first == "auto";
    // A seventh word of auto is a segment size when it begins with a digit; any other is the
    // seventh of too many words (a destination with a blank not in quotes).
    const bool sized = d.autoMode && count == 7 && !params[6].empty() && params[6][0] >= '0' && params[6][0] <= '9';
    d.showUsage = count != 0 && count != 2 && count != 6 && !sized;
    if (d.autoMode) {
        if (sized) {
            const ParsedSegmentSize size = ParseSegmentSize(params[6]);
            if (!size.error.empty()) d.autoError = "auto: " + size.error;
            d.segmentSize = size.bytes;
        }
        if ((count == 6 || sized) && d.autoError.empty()) {
            d.runAuto = true;
            d.compression = params[1];
            d.changedFlag = params[2];
            d.subdirFlag = params[3];
            // A remote destination (rclone:REMOTE:PATH/) in its one spelling.
            d.destPath = IsRemoteDestination(params[4]) ? NormalizeRemotePath(params[4]) : params[4];
            d.setPath = params[5];
            d.setName = SetNameFromPath(params[5]);
        }
        return d;
    }
    d.kind = KindOfParameter(first);
    d.file = first.empty() ? "" : ExpandFileName(first);
    d.setName = SetNameFromPath(first);
    d.setPath = d.kind == ParameterKind::Set ? d.file : "";
    return d;
}

StartupResult StartProgram(AppCore& core, const std::vector<std::string>& arguments, const StartupHooks& hooks) {
    const std::vector<std::string> params = LauncherParameters(arguments);
    AppState& s = core.state;
    StartupResult result;

    s.SetModified = false;
    core.run.Validating = false;

    if (s.ProgramDir.empty()) s.ProgramDir = ResolveProgramDir();
    // Made now, so that every later write finds it; a failure shows where it matters (the
    // first-run marker, the settings written at close).
    try {
        EnsureProgramDir(s.ProgramDir);
    } catch (const Exception&) {
    }

    // First run: the marker is tested only on a start without parameters.
    if ((params.empty() || params[0].empty()) && !Fs().Exists(s.ProgramDir + kFirstRunMarker)) {
        try {
            CreateMarker(s.ProgramDir);
        } catch (const Exception& e) {
            core.ui.ShowMessage(e.Message(), MessageKind::Error);
            result.outcome = StartupOutcome::Stopped;
            return result;
        }
        result.firstRun = true;
        if (hooks.associateFileTypes) hooks.associateFileTypes(core);
    }

    ReadOptionsFile(core);
    ReadMainSettings(core);
    SelectionPageView noneSelected;
    noneSelected.removeEnabled = false;
    core.ui.ShowSelectionPage(noneSelected);

    const StartupDecision d = DecideStartup(params);
    s.AutoMode = d.autoMode;
    if (d.runAuto) {
        result.outcome = StartupOutcome::AutoRun;
        // A mistyped word is told, not obeyed: a run that took the wrong files would still move
        // the set's changed-files mark past every change not yet backed up.
        const RunWords words = ApplyRunWords(core.options, d.compression, d.changedFlag, d.subdirFlag);
        if (!words.refusal.empty()) {
            core.ui.ShowMessage(words.refusal, MessageKind::Error);
            result.autoExitStatus = kAutoWordsRefused;
            return result;
        }
        s.DestPath = d.destPath;
        s.SetPath = d.setPath;
        s.SetName = d.setName;
        core.options.segmentSize = d.segmentSize;
        if (hooks.runAutoMode) result.autoExitStatus = hooks.runAutoMode(core, words.notes);
    }
    if (!d.autoError.empty()) core.ui.ShowMessage(d.autoError, MessageKind::Error);
    if (d.showUsage) {
        core.ui.ShowMessage(kUsageMessage, MessageKind::Information);
        result.usageShown = true;
    }
    if (s.AutoMode) return result;

    s.SetName = d.setName;
    s.SetPath = d.setPath;

    if (d.kind == ParameterKind::Set) {
        core.ui.SetStatus(1, s.SetName);
        if (LoadSetFile(core, d.file)) {
            core.ui.ShowSelectionPage(SelectionPageView::SetButtons(true));
            core.ui.ShowBackupStep(BackupStep::Selection);
            result.outcome = StartupOutcome::SetOpened;
        }
    } else if (d.kind == ParameterKind::Archive) {
        core.ui.SetCursor(Cursor::Busy);
        core.ui.SetStatus(3, "loading " + s.SetName);
        const std::string folder = ExtractFilePath(d.file);
        s.PointDestAtRestore(folder);
        core.SegBuilder.SetSegDir(folder);
        bool listed = true;
        try {
            if (hooks.loadArchiveList) hooks.loadArchiveList(core);
        } catch (const Exception& e) {
            core.ui.ShowMessage(e.Message(), MessageKind::Error);
            listed = false;
        }
        core.ui.SetCursor(Cursor::Normal);
        RestoreStepView opened;
        opened.listEnabled = true;
        core.ui.ShowRestoreStep(opened);
        core.ui.SetStatus(3, std::to_string(core.pickedbox.Count()) + " files archived");
        // Step 2 of the Restore tab, and the tab.
        RestoreStepView select;
        select.step = RestoreStep::Select;
        core.ui.ShowRestoreStep(select);
        if (listed) result.outcome = StartupOutcome::ArchiveOpened;
    }
    return result;
}

void CloseProgram(AppCore& core) {
    try {
        WriteMainSettings(core);
    } catch (const Exception& e) {
        core.ui.ShowMessage(e.Message(), MessageKind::Error);
    }
    if (core.options.EjectsOnExit()) EjectMedium(core);
}

}  // namespace ok
