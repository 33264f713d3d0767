#include "app/logfiles.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/program_dir.h"
#include "app/safe_save.h"
#include "platform/datetime.h"
#include "platform/errors.h"
#include "platform/file_date.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/text_file.h"

namespace ok {

std::string PerSetFile(const AppState& s, const std::string& ext) {
    const std::string wanted = s.SetName + ext;
    const std::string canonical = s.ProgramDir + wanted;
    if (Fs().FileExists(canonical)) return canonical;
    std::vector<DirEntry> entries;
    if (!Fs().ListDirectory(s.ProgramDir.empty() ? "." : s.ProgramDir, entries)) return canonical;
    std::string best;
    for (const auto& e : entries) {
        if (e.isDirectory || !SameTextAscii(e.name, wanted)) continue;
        if (best.empty() || e.name < best) best = e.name;
    }
    return best.empty() ? canonical : s.ProgramDir + best;
}

namespace {
const char* const kLeftOut = "Left out ";
const char* const kPassed = "Validation passed: ";
const char* const kFailed = "Validation failed: ";
const char* const kUnknownCompression = "Unknown compression \"";
}  // namespace

const char* const kNothingMatchedLine = "Nothing matched ";

std::string LeftOutLine(const std::string& path, const std::string& reason) {
    if (reason == kNothingMatched) return kNothingMatchedLine + path;
    return kLeftOut + path + ": " + reason;
}

std::string ValidationLine(bool passed, const std::string& firstSegment, const std::string& detail) {
    return (passed ? kPassed : kFailed) + firstSegment + (passed ? ", " : ": ") + detail;
}

std::string UnknownCompressionLine(const std::string& word, const std::string& method) {
    return kUnknownCompression + word + "\": the archive is written with " + method;
}

bool IsRunNote(const std::string& line) {
    for (const char* prefix : {kLeftOut, kNothingMatchedLine, kPassed, kFailed, kUnknownCompression})
        if (line.rfind(prefix, 0) == 0) return true;
    return false;
}

std::string CompressingLine(const std::string& storedName) { return "Compressing " + storedName; }

std::string ExpandingLine(const std::string& targetPath) { return "Expanding " + targetPath; }

std::string BackupSummaryLine(int32_t files, const std::string& sizeText, TDateTime at) {
    return std::to_string(files) + " files, " + sizeText + " megs backed up at " + FormatDateTime(at);
}

std::string RestoreSummaryLine(int32_t files, TDateTime at) {
    return std::to_string(files) + " filies restored at " + FormatDateTime(at);
}

std::string ElapsedTimeText(TDateTime start, TDateTime end) {
    const double days = end - start;
    const int64_t ms = days > 0 ? static_cast<int64_t>(std::llround(days * 86400000.0)) : 0;
    const int64_t seconds = ms / 1000 % 86400;  // milliseconds and whole days dropped
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", static_cast<int>(seconds / 3600),
                  static_cast<int>(seconds / 60 % 60), static_cast<int>(seconds % 60));
    return text;
}

namespace {
// The log window's lines to the set's ".log" file, dated fileDate from the moment it takes the
// name (-1: now).
void SaveLogDated(AppCore& core, int32_t fileDate) {
    EnsureProgramDir(core.state.ProgramDir);
    ReplaceTextFile(PerSetFile(core.state, ".log"), core.log.Lines(), fileDate);
}

// The date a set's log file takes when a restore writes it and the set has no backup yet.
const int32_t kNoBackupStamp = PackFileDate({1980, 1, 1, 0, 0, 0});

// The changed-files mark of a finished backup (see SaveBackupLogFile); -1 when the run has no
// time to give it.
int32_t LastBackupMark(const AppCore& core) {
    TDateTime at = core.run.StartTime;
    if (core.listedAt > 0 && (at <= 0 || core.listedAt < at)) at = core.listedAt;
    if (at <= 0) return -1;
    // Packed dates count in steps of two seconds: one step back, so that a file changed in the
    // step the listing began is newer than the mark.
    std::time_t t = DateTimeToTime(at);
    std::time_t leftOut = 0;
    if (core.leftOutOldestDate != -1 && FileDateToDateTime(core.leftOutOldestDate, leftOut) && leftOut < t)
        t = leftOut;  // before the files the run had to leave out, so that the next run tries them
    return DateTimeToFileDate(t - 2);
}
}  // namespace

void SaveLogFile(AppCore& core) { SaveLogDated(core, -1); }

void SaveRestoreLogFile(AppCore& core) {
    const std::string path = PerSetFile(core.state, ".log");
    const int32_t mark = Fs().FileExists(path) ? Fs().FileDate(path) : -1;
    SaveLogDated(core, mark == -1 ? kNoBackupStamp : mark);
}

void SaveBackupLogFile(AppCore& core) { SaveLogDated(core, LastBackupMark(core)); }

void WriteElapsedTime(AppCore& core) {
    EnsureProgramDir(core.state.ProgramDir);
    ReplaceTextFile(PerSetFile(core.state, ".tim"), {ElapsedTimeText(core.run.StartTime, core.run.EndTime)});
}

void ReadLastBackupStamp(AppCore& core) {
    AppState& s = core.state;
    const std::string path = PerSetFile(s, ".log");
    const int32_t stamp = Fs().FileExists(path) ? Fs().FileDate(path) : -1;
    if (stamp == -1 || stamp == kNoBackupStamp) {
        s.LastBackupStamp = 0;
        return;
    }
    s.LastBackupStamp = stamp;
    if (!s.AutoMode) {
        const FatDateFields f = UnpackFileDate(stamp);
        DestinationPageView v;
        v.lastBackup = FormatDateTime(EncodeDateTime(f.year, f.month, f.day, f.hour, f.minute, f.second));
        core.ui.ShowDestinationPage(v);
    }
}

void ShowLastElapsedTime(AppCore& core) {
    const std::string path = PerSetFile(core.state, ".tim");
    if (!Fs().FileExists(path)) return;
    std::string first;
    try {
        const std::vector<std::string> lines = ReadTextLines(path);
        if (!lines.empty()) first = lines[0];
    } catch (const Exception&) {
        first.clear();
    }
    DestinationPageView v;
    v.elapsedTime = first;
    core.ui.ShowDestinationPage(v);
}

bool ViewLogFile(AppCore& core) {
    const AppState& s = core.state;
    const std::string path = PerSetFile(s, ".log");
    if (!Fs().FileExists(path)) {
        core.ui.ShowMessage(s.SetName + ".LOG does not exist.", MessageKind::Information);
        return false;
    }
    std::vector<std::string> lines;
    try {
        lines = ReadTextLines(path);
    } catch (const Exception& e) {
        core.ui.ShowMessage(e.Message(), MessageKind::Error);
        return false;
    }
    // The last line of a finished run's log is its summary, so the files are one fewer. Lines
    // that tell of the run (files left out, the verify pass's verdict, an unknown compression
    // word) are no files either.
    size_t counted = 0;
    for (const auto& line : lines)
        if (!IsRunNote(line)) ++counted;
    const size_t files = counted == 0 ? 0 : counted - 1;
    core.SetLogLines(std::move(lines));
    core.ui.ShowLogWindow(s.SetName + ".LOG", std::to_string(files) + " files");
    return true;
}

}  // namespace ok
