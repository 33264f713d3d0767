/*
 * Runs the advanced file search and the actions on its results. A request carries the drive, mode
 * and range into SearchFiles, which lists the whole drive, tests the paths, passes the hits
 * through SearchFilter and appends what is left to core.ibox. The other functions work on that
 * same list: they remove, find or clear lines, or copy the selected ones into core.backupbox and
 * BackupList, whose paths later searches leave out. ExcludeDialogModel edits the exclusion file
 * that SearchFiles reads as it starts, so its edits count only after Save and from the next search
 * on.
 */
#include "search/file_search.h"

#include "engine/file_matcher.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "app/logfiles.h"
#include "app/program_dir.h"
#include "app/safe_save.h"
#include "app/transfer_progress.h"
#include "platform/errors.h"
#include "platform/file_date.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/text_file.h"
#include "search/search_filter.h"

namespace ok {

namespace {

const char kInUseSuffix[] = " file in use. CANCEL to not show this again.";

// Busy cursor for a scope; the normal one comes back at Release or when the scope is left by an
// exception.
class BusyCursor {
public:
    explicit BusyCursor(UserInterface& ui) : ui_(ui) { ui_.SetCursor(Cursor::Busy); }
    ~BusyCursor() { Release(); }
    BusyCursor(const BusyCursor&) = delete;
    BusyCursor& operator=(const BusyCursor&) = delete;
    void Release() {
        // The flag lets SearchFiles release early, before it shows a message or the final status,
        // without the destructor setting the cursor a second time.
        if (!busy_) return;
        busy_ = false;
        ui_.SetCursor(Cursor::Normal);
    }

private:
    UserInterface& ui_;
    bool busy_ = true;
};

std::vector<std::string> NonEmptyLines(std::vector<std::string> lines) {
    lines.erase(std::remove_if(lines.begin(), lines.end(), [](const std::string& l) { return l.empty(); }),
                lines.end());
    return lines;
}

}  // namespace

// onProgress and progressEvery keep their defaults; a caller that wants progress or a way to stop
// the search sets onProgress on the returned request.
SearchRequest MakeSearchRequest(const AppState& state, const std::string& drive, SearchMode mode,
                                const std::string& extension) {
    SearchRequest r;
    r.drive = drive;
    r.mode = mode;
    r.extension = extension;
    r.from = state.SearchFrom;
    r.to = state.SearchTo;
    return r;
}

// The result is unsigned because the packed year, counted from 1980, fills the top seven bits:
// from 2044 on the highest bit is set, and a signed comparison would put those dates before 1980.
uint32_t PackSearchTime(TDateTime t) {
    constexpr uint32_t kFirst = static_cast<uint32_t>(kFatDate1980);
    static const uint32_t kLast = static_cast<uint32_t>(PackFileDate({2107, 12, 31, 23, 59, 58}));
    // These checks come before DecodeDateTime so that it gets only days within years 1 to 9999.
    // NaN needs its own test, since every ordered comparison with it is false.
    if (std::isnan(t) || t < -693593.0) return kFirst;  // before year 1, or no date at all
    if (t > 2958465.0) return kLast;                     // after 9999
    const DateTimeFields f = DecodeDateTime(t);
    if (f.year < 1980) return kFirst;
    if (f.year > 2107) return kLast;
    return static_cast<uint32_t>(PackFileDate({f.year, f.month, f.day, f.hour, f.minute, f.second}));
}

bool HasSearchExtension(const std::string& path, const std::string& extension) {
    if (extension.empty()) return false;
    const size_t slash = path.rfind(kPathDelimiter);
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = path.rfind('.');
    // A dot before the name belongs to a folder: in "/a.b/readme" the last dot is at 2 and the
    // name starts at 5, so the file has no extension. For "x.tar.gz" only "gz" matches, not
    // "tar.gz".
    if (dot == std::string::npos || dot < nameStart) return false;
    return path.compare(dot + 1, std::string::npos, extension) == 0;
}

std::string SearchExclusionPath(const AppState& state) { return PerSetFile(state, ".ix"); }

std::vector<std::string> ReadSearchExclusions(const AppState& state) {
    const std::string path = SearchExclusionPath(state);
    // A missing file simply means no exclusions, while one that exists but cannot be read throws,
    // so callers can tell the two apart.
    if (!Fs().FileExists(path)) return {};
    return NonEmptyLines(ReadTextLines(path));
}

size_t SearchFiles(AppCore& core, const SearchRequest& request) {
    UserInterface& ui = core.ui;
    ui.SetStatus(3, "searching for files");
    BusyCursor cursor(ui);

    // The exclusion file as saved when the search starts; one that cannot be read stops the
    // search before the walk rather than showing results the user excluded.
    std::vector<std::string> exclusionLines;
    try {
        exclusionLines = ReadSearchExclusions(core.state);
    } catch (const Exception& e) {
        cursor.Release();
        ui.ShowMessage("Error: " + e.Message(), MessageKind::Error);
        return 0;
    }

    // How far it is, for the window, which may stop it.
    SearchProgress progress;
    bool stopped = false;
    using Clock = std::chrono::steady_clock;
    Clock::time_point lastReport = Clock::now();
    // Returns whether to go on. Once the callback has answered false, stopped stays set and the
    // callback is not called again; without a callback the answer is always true. Passing true for
    // now skips the interval check, for the start and end of the walk.
    auto report = [&](bool now) {
        if (!request.onProgress || stopped) return !stopped;
        const Clock::time_point t = Clock::now();
        if (!now && t - lastReport < request.progressEvery) return true;
        lastReport = t;
        stopped = !request.onProgress(progress);
        return !stopped;
    };

    // The whole walk first.
    std::vector<std::string> walked;
    if (!request.drive.empty()) {
        const std::string root = IncludeTrailingPathDelimiter(ExpandFileName(request.drive));
        // The drive is one volume: the walk does not wander onto other file systems mounted
        // below it (/proc, /sys, other disks).
        // Names beginning with "." stay out of the search's walk.
        ListOptions walk;
        walk.recursive = true;
        walk.oneVolume = true;
        walk.skipDotNames = true;
        walk.visit = [&](size_t listed) {
            progress.listed = listed;
            return report(false);
        };
        report(true);
        ListMatchingFiles(walked, root + "*.*", walk);
        progress.listed = walked.size();
    }
    progress.walking = false;
    // A partial listing is dropped, so the test loop below has nothing to do and the search ends
    // through the normal closing steps.
    if (stopped) walked.clear();
    else report(true);

    const SearchFilter filter(core.state.BackupList, exclusionLines);
    const bool byExtension = request.mode == SearchMode::Extension;
    // Both ends are packed once, in the same form as the file dates, so the loop compares plain
    // integers. A from later than to matches nothing.
    const uint32_t from = PackSearchTime(request.from);
    const uint32_t to = PackSearchTime(request.to);
    FileSystem& fs = Fs();

    std::vector<std::string> hits;
    bool inUseSilenced = false;
    // Counts down with an unsigned index: the test happens before the decrement, so the body sees
    // size-1 down to 0 and an empty list is skipped. With 5 files the first pass has i = 4 and
    // tested = 0, the last i = 0 and tested = 4.
    for (size_t i = walked.size(); i-- > 0;) {
        progress.tested = walked.size() - i - 1;
        progress.found = hits.size();
        // Leaving the loop here keeps the hits found so far, which still go through the filter and
        // into the list.
        if (!report(false)) break;
        const std::string& path = walked[i];
        if (!fs.FileExists(path)) continue;  // gone since the walk
        // Once silenced, the open test itself is skipped too, not just the question.
        if (!inUseSilenced && !fs.CanOpenExclusive(path)) {
            if (!ui.AskOkCancel(path + kInUseSuffix, MessageKind::Confirmation)) inUseSilenced = true;
        }
        if (byExtension) {
            if (HasSearchExtension(path, request.extension) && !filter.InBackupList(path)) hits.push_back(std::move(walked[i]));
        } else {
            // A result of -1 is no date and is rejected by itself in the hit test; any other value
            // is compared as unsigned, as PackSearchTime requires.
            const int32_t written = fs.FileDate(path);
            const auto v = static_cast<uint32_t>(written);
            const bool hit = written != -1 && from <= v && v <= to && !filter.InBackupList(path);
            // Must stay ahead of the move below: path refers to walked[i], whose text is gone once
            // it has been moved into hits.
            ui.SetStatus(3, "searching ... " + path);
            if (hit) hits.push_back(std::move(walked[i]));
        }
    }

    ui.SetStatus(3, "excluding from list...");
    const std::vector<std::string> results = filter.Results(std::move(hits));

    ListModel& ibox = core.ibox;
    ibox.BeginUpdate();
    // The tests ran from the end of the walk, so reversing restores its order when there are no
    // exclusion lines: files walked as a, b, c become hits c, b, a and are appended as a, b, c.
    std::vector<std::string> appended(results.rbegin(), results.rend());
    ibox.AddLines(appended);
    ibox.EndUpdate();

    cursor.Release();
    ui.SetStatus(3, stopped ? "search stopped" : "search done");
    // Step 4 acts on the result list: nothing to do while it is empty.
    SearchPageView done;
    // Looks at the whole list, not at this search's additions: earlier results are still there, so
    // the buttons stay enabled even when this search found nothing.
    done.resultButtonsEnabled = !ibox.Empty();
    done.countText = SearchCountText(appended.size(), stopped);
    ui.ShowSearchPage(done);
    return appended.size();
}

std::string SearchCountText(size_t found, bool stopped) {
    // Only exactly 1 takes the singular, so an empty search reads "0 files found"; one hit in a
    // stopped search reads "1 file found (search stopped)".
    std::string text = GroupedCount(static_cast<int64_t>(found)) + (found == 1 ? " file found" : " files found");
    return stopped ? text + " (search stopped)" : text;
}

void RemoveSearchResults(AppCore& core) {
    ListModel& ibox = core.ibox;
    ibox.RemoveWhere([&](size_t i) { return ibox.IsSelected(i); });
    SearchPageView removed;
    removed.removeEnabled = false;
    core.ui.ShowSearchPage(removed);
}

size_t FindSearchResult(AppCore& core, const std::string& text) {
    ListModel& ibox = core.ibox;
    const std::string needle = LowerCaseAscii(text);
    // The search does not wrap: with the last line current, start equals Count() and npos is
    // returned. An empty text is contained in any line, so it steps to the next one.
    const size_t start = ibox.Current() == ListModel::npos ? 0 : ibox.Current() + 1;
    for (size_t i = start; i < ibox.Count(); ++i) {
        if (LowerCaseAscii(ibox.Line(i)).find(needle) == std::string::npos) continue;
        ibox.BeginUpdate();
        ibox.SetCurrent(i);
        ibox.SetSelected(i, true);
        ibox.EndUpdate();
        return i;
    }
    return ListModel::npos;
}

void ClearSearchResults(AppCore& core) {
    core.ibox.Clear();
    SearchPageView cleared;
    cleared.countText = "";
    core.ui.ShowSearchPage(cleared);
}

bool AddSearchResults(AppCore& core) {
    const ListModel& ibox = core.ibox;
    const std::vector<size_t> selected = ibox.SelectedIndices();
    std::vector<std::string> added;
    added.reserve(selected.size());
    // Both the box and BackupList receive this one vector, so they get the new lines in the same
    // order. The result list is only read; its lines stay.
    for (size_t k = selected.size(); k-- > 0;) added.push_back(ibox.Line(selected[k]));
    core.backupbox.AddLines(added);
    core.state.BackupList.insert(core.state.BackupList.end(), added.begin(), added.end());

    try {
        const std::string& path = core.state.SetPath;
        // Without a set file the platform's create error is the answer; nothing is written
        // anywhere. Otherwise the new lines replace the file only once they are all written.
        if (path.empty())
            WriteTextLines(path, core.backupbox.Lines());
        else
            ReplaceTextFile(path, core.backupbox.Lines());
    } catch (const Exception& e) {
        // The added lines stay in the lists; the set still differs from its file.
        core.state.SetModified = true;
        core.ui.ShowMessage(e.Message(), MessageKind::Error);
        return false;
    }
    core.ui.ShowMessage("Added and saved to backup set", MessageKind::Information);
    return true;
}

// --- the Exclude dialog ------------------------------------------------------------------------

ExcludeDialogModel::ExcludeDialogModel(AppCore& core) : core_(core) {
    try {
        // When the read throws, SetLines has not run yet, which is why the list is left empty.
        ListBox1.SetLines(ReadSearchExclusions(core_.state));
    } catch (const Exception& e) {
        core_.ui.ShowMessage(e.Message(), MessageKind::Error);
    }
}

void ExcludeDialogModel::DropFromTree(const std::string& path) {
    if (!path.empty()) ListBox1.Add(path);
}

void ExcludeDialogModel::RemoveSelectedLine() {
    // Marked lines take precedence: the current line is deleted only when none is marked.
    if (ListBox1.SelectedCount() > 0)
        ListBox1.RemoveWhere([&](size_t i) { return ListBox1.IsSelected(i); });
    else if (ListBox1.Current() != ListModel::npos)
        ListBox1.Delete(ListBox1.Current());
}

bool ExcludeDialogModel::Save() {
    try {
        // The folder has to exist before the file can be written into it; being inside the try, a
        // failure to create it is reported like a failed write.
        EnsureProgramDir(core_.state.ProgramDir);
        ReplaceTextFile(SearchExclusionPath(core_.state), ListBox1.Lines());
    } catch (const Exception& e) {
        core_.ui.ShowMessage(e.Message(), MessageKind::Error);
        return false;
    }
    return true;
}

}  // namespace ok
