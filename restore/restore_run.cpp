#include "restore/restore_run.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_set>

#include "app/backup_run.h"
#include "app/logfiles.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "restore/restore_list.h"

namespace ok {

namespace {

bool SafeBaseFolder(const std::string& dir) { return IsAbsolutePath(dir) && !HasDotDotComponent(dir); }

bool SafeRelativeName(const std::string& name) {
    return !name.empty() && !IsAbsolutePath(name) && !HasDotDotComponent(name) && name.find('\0') == std::string::npos;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    if (from.empty()) return;
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// Whether a file's original path is one of the wanted paths or lies in a wanted folder (one
// given with a trailing '/').
class PathFilter {
public:
    explicit PathFilter(const std::vector<std::string>& paths) {
        for (const auto& p : paths) {
            if (!p.empty() && p.back() == '/') folders_.push_back(p);
            else exact_.insert(p);
        }
    }
    bool Empty() const { return exact_.empty() && folders_.empty(); }
    bool Wants(const std::string& path) const {
        if (exact_.count(path)) return true;
        for (const auto& f : folders_)
            if (path.size() > f.size() && path.compare(0, f.size(), f) == 0) return true;
        return false;
    }

private:
    std::unordered_set<std::string> exact_;
    std::vector<std::string> folders_;
};

}  // namespace

// One run: the choices, where its files go, the files expanded but not yet in place, and what
// came of it. Lives on the run's thread.
struct RestoreRunState {
    RestoreRunState(AppCore& c, const RestoreChoices& ch) : core(c), choices(ch) {
        overwrite = ch.controls.overwrite;
        different = !ch.controls.original && !ch.controls.destination.empty();
        if (different) destFolder = IncludeTrailingPathDelimiter(ExpandFileName(ch.controls.destination));
    }

    struct Pending {
        std::string temp;  // where the engine writes the file
        std::string real;  // where it goes once its checksum passed
        bool interrupted = false;
    };

    AppCore& core;
    const RestoreChoices& choices;
    bool overwrite = false;
    bool different = false;    // Different Location with a destination folder
    std::string destFolder;    // that folder, absolute, with a trailing '/'
    TSegArcList* list = nullptr;
    size_t lineCount = 0;      // restore-list lines left for the run
    std::vector<Pending> pending;  // files of the archive being expanded
    bool lastDone = true;      // the last pending file was finished (the engine asked for the next)
    std::unordered_set<std::string> placed;  // targets written by this run
    uint64_t tempCounter = 0;
    bool abortSeen = false;
    RestoreResult result;

    // Where a file the engine is about to write goes, checked against its base folder.
    std::string RealTarget(const std::string& engineTarget) const {
        const std::string base = IncludeTrailingPathDelimiter(core.SegBuilder.TargetPath());
        if (!SafeBaseFolder(base)) throw EUnsafeName(engineTarget);
        if (engineTarget.size() <= base.size() || engineTarget.compare(0, base.size(), base) != 0)
            throw EUnsafeName(engineTarget);
        const std::string rest = engineTarget.substr(base.size());
        if (HasDotDotComponent(rest) || IsPathDelimiter(rest.back())) throw EUnsafeName(engineTarget);
        if (different) return destFolder + ExtractFileName(rest);
        return engineTarget;
    }

    // A hidden name in the target's folder that nothing has.
    std::string TempFor(const std::string& real) {
        const std::string folder = ExtractFilePath(real);
        for (;;) {
            std::string t = folder + ".okrestore-" + std::to_string(++tempCounter) + ".tmp";
            if (!Fs().Exists(t)) return t;
        }
    }

    void LeftOut(const std::string& path, const std::string& why) {
        ++result.leftOut;
        core.ui.RunOnWindowThread([&] { core.Log("Left out " + path + ": " + why); });
    }

    // Puts one expanded file in place, or leaves the file that is there alone.
    void Place(const Pending& p) {
        FileSystem& fs = Fs();
        if (!placed.count(p.real) && fs.Exists(p.real)) {
            const char* why = nullptr;
            if (!overwrite) {
                fs.Delete(p.temp);
                ++result.keptExisting;
                core.ui.RunOnWindowThread([&] { core.Log("Left out " + p.real + ": a file of that name exists"); });
                return;
            }
            const int32_t attributes = fs.FileAttributes(p.real);
            if (fs.DirectoryExists(p.real)) why = "a folder of that name is there";
            else if (attributes >= 0 && (attributes & faReadOnly)) why = "the file there is read-only";
            else if (!fs.CanOpenExclusive(p.real)) why = "the file there is in use";
            if (why) {
                fs.Delete(p.temp);
                LeftOut(p.real, why);
                return;
            }
        }
        if (!fs.Rename(p.temp, p.real)) {
            fs.Delete(p.temp);
            LeftOut(p.real, "it could not be put in place");
            return;
        }
        placed.insert(p.real);
        ++result.filesWritten;
    }

    // After an archive was expanded: its written files (by their temporary names) go in place.
    void FinishArchive(const TStringList& written) {
        const std::unordered_set<std::string> done(written.begin(), written.end());
        for (const Pending& p : pending) {
            if (p.interrupted || !done.count(p.temp)) {
                if (Fs().Exists(p.temp)) Fs().Delete(p.temp);
                if (!p.interrupted) LeftOut(p.real, "it could not be written");
                continue;
            }
            Place(p);
        }
        pending.clear();
        lastDone = true;
    }

    // After an error: the files finished before it go in place, the one it stopped is removed.
    void FinishAfterError() {
        for (size_t i = 0; i < pending.size(); ++i) {
            const Pending& p = pending[i];
            const bool stopped = p.interrupted || (i + 1 == pending.size() && !lastDone);
            if (stopped || !Fs().FileExists(p.temp)) {
                if (Fs().Exists(p.temp)) Fs().Delete(p.temp);
                if (!stopped) LeftOut(p.real, "it could not be written");
                continue;
            }
            Place(p);
        }
    }

    // The error's text with the temporary names put back to the files they stand for.
    std::string MessageOf(const std::string& message) const {
        std::string m = message;
        for (const Pending& p : pending) ReplaceAll(m, p.temp, p.real);
        return m;
    }

    void Abort(bool midFile) {
        abortSeen = true;
        core.SegBuilder.Aborted = true;
        if (midFile && !pending.empty() && !lastDone) pending.back().interrupted = true;
        AppCore& c = core;
        c.ui.RunOnWindowThread([&c] {
            c.CloseTransfer();
            c.ui.ShowMessage("Transfer Aborted", MessageKind::Information);
            c.state.AbortRequested = false;
            c.ui.SetCursor(Cursor::Normal);
        });
    }
};

size_t segcompezSegBeforeExpand(AppCore& core, TSegArcList& list, const RestoreChoices& choices,
                                RestoreRunState* run) {
    FileSystem& fs = Fs();
    const size_t lineCount = choices.lines.size();
    const bool overwrite = choices.controls.overwrite;
    const bool different = !choices.controls.original && !choices.controls.destination.empty();
    const std::string destFolder =
        different ? IncludeTrailingPathDelimiter(ExpandFileName(choices.controls.destination)) : std::string();

    // Each line stands for one entry of the list just read; the entry must still be the one the
    // line shows.
    std::vector<size_t> indexOfEntry;
    for (size_t k = 0; k < list.size(); ++k) {
        const uint16_t n = list[k].ArcNumber;
        if (n >= indexOfEntry.size()) indexOfEntry.resize(static_cast<size_t>(n) + 1, SIZE_MAX);
        indexOfEntry[n] = k;
    }
    auto fileOfLine = [&](size_t i) { return i < choices.lineFiles.size() ? choices.lineFiles[i] : -1; };
    std::vector<size_t> arcOfLine(lineCount, SIZE_MAX);
    for (size_t i = 0; i < lineCount; ++i) {
        const uint16_t n = i < choices.lineEntries.size() ? choices.lineEntries[i] : static_cast<uint16_t>(i);
        bool same = n < indexOfEntry.size() && indexOfEntry[n] != SIZE_MAX;
        if (same) {
            const TSegArc& arc = list[indexOfEntry[n]];
            const int32_t f = fileOfLine(i);
            same = f < 0 ? arc.Template == choices.lines[i]
                         : static_cast<size_t>(f) < arc.FileList.size() && LineOfFile(arc, f) == choices.lines[i];
        }
        if (!same) throw Exception("The archive no longer holds the files of the restore list: open it again");
        arcOfLine[i] = indexOfEntry[n];
    }

    // 1. The selection; 2. existing files when Overwrite is off. One pass over the lines: a line
    // keeps its whole entry, or, for an entry that shows its files, that one file.
    std::vector<char> keepArc(list.size(), 0);
    std::vector<char> keepLine(lineCount, 0);
    std::vector<std::vector<char>> keepFile(list.size());  // per file, for entries shown by file
    const PathFilter only(choices.onlyPaths);
    for (size_t i = 0; i < lineCount; ++i) {
        if (i >= choices.selected.size() || !choices.selected[i]) continue;
        const size_t k = arcOfLine[i];
        const TSegArc& arc = list[k];
        const int32_t f = fileOfLine(i);
        const std::string base = IncludeTrailingPathDelimiter(arc.BaseDir);
        if (!only.Empty()) {
            const bool wanted = f < 0 ? std::any_of(arc.FileList.begin(), arc.FileList.end(),
                                                    [&](const std::string& n) { return only.Wants(base + n); })
                                      : only.Wants(base + arc.FileList[f]);
            if (!wanted) continue;
        }
        if (!overwrite) {
            // Where the line's file would go: its own path, or straight into the chosen folder.
            const std::string& line = choices.lines[i];
            const std::string candidate = different ? destFolder + ExtractFileName(line) : line;
            if (!candidate.empty() && fs.Exists(candidate)) {
                if (run) ++run->result.keptExisting;
                continue;
            }
        }
        keepLine[i] = 1;
        keepArc[k] = 1;
        if (f >= 0) {
            keepFile[k].resize(arc.FileList.size(), 0);
            keepFile[k][f] = 1;
        }
    }
    size_t out = 0;
    for (size_t k = 0; k < list.size(); ++k) {
        if (!keepArc[k]) continue;
        TSegArc& arc = list[k];
        const std::string base = IncludeTrailingPathDelimiter(arc.BaseDir);
        // Only the chosen files of an entry shown by file; only the command's paths of any.
        TStringList files;
        for (size_t i = 0; i < arc.FileList.size(); ++i) {
            if (!keepFile[k].empty() && !keepFile[k][i]) continue;
            if (!only.Empty() && !only.Wants(base + arc.FileList[i])) continue;
            files.push_back(std::move(arc.FileList[i]));
        }
        arc.FileList = std::move(files);
        if (out != k) list[out] = std::move(arc);
        ++out;
    }
    list.resize(out);

    size_t linesLeft = 0;
    for (char k : keepLine) linesLeft += k ? 1 : 0;
    std::string firstLine;
    for (size_t i = 0; i < lineCount && firstLine.empty(); ++i)
        if (keepLine[i]) firstLine = choices.lines[i];

    // The lines go with their entries (on the window thread, where the list lives).
    core.ui.RunOnWindowThread([&] {
        ListModel& box = core.pickedbox;
        std::vector<uint16_t>& entries = core.restoreSide.lineEntries;
        std::vector<int32_t>& files = core.restoreSide.lineFiles;
        if (box.Count() != lineCount) return;  // the list was replaced meanwhile
        box.BeginUpdate();
        box.RemoveWhere([&](size_t i) { return !keepLine[i]; });
        box.EndUpdate();
        if (entries.size() == lineCount && files.size() == lineCount) {
            size_t o = 0;
            for (size_t i = 0; i < lineCount; ++i) {
                if (!keepLine[i]) continue;
                entries[o] = entries[i];
                files[o++] = files[i];
            }
            entries.resize(o);
            files.resize(o);
        } else {
            entries.clear();
            files.clear();
        }
    });

    // Nothing leaves the folder it is meant for.
    for (const TSegArc& arc : list) {
        if (!different && !SafeBaseFolder(IncludeTrailingPathDelimiter(arc.BaseDir))) throw EUnsafeName(arc.Template);
        for (const auto& f : arc.FileList)
            if (!SafeRelativeName(f)) throw EUnsafeName(f);
    }

    core.ui.RunOnWindowThread([&] { core.state.FileCount = 0; });
    if (!list.empty()) {
        if (different)
            for (TSegArc& arc : list) arc.BaseDir = destFolder;
        const std::string where = different ? destFolder : ExtractFilePath(firstLine);
        core.ui.RunOnWindowThread([&] {
            core.state.FileCount = 1;
            core.ui.SetStatus(3, "restoring to " + where);
        });
    } else {
        core.ui.RunOnWindowThread([&] { core.state.FileCount = 1; });
    }
    if (run) {
        run->list = &list;
        run->lineCount = linesLeft;
    }
    return linesLeft;
}

namespace {

// Takes the choices from the list and the controls, reading the archive list again first when
// the last run did not finish. nullopt when refused.
std::optional<RestoreChoices> TakeChoices(AppCore& core, const RestoreControls& controls,
                                          const std::vector<std::string>& onlyPaths) {
    AppCore::RestoreSide& side = core.restoreSide;
    if (side.running) return std::nullopt;
    ListModel& box = core.pickedbox;
    if (side.lineEntries.size() != box.Count() || side.lineFiles.size() != box.Count()) {
        // Lines that did not come from LoadArchiveList stand for the entries at their positions.
        side.lineEntries.resize(box.Count());
        for (size_t i = 0; i < box.Count(); ++i) side.lineEntries[i] = static_cast<uint16_t>(i);
        side.lineFiles.assign(box.Count(), -1);
    }
    if (side.reloadBeforeGo) {
        // The list may hold only what the last run kept: read the whole list again and select
        // the lines that were selected (the same entry and the same text).
        std::set<std::pair<uint16_t, std::string>> wanted;
        for (size_t i = 0; i < box.Count(); ++i)
            if (box.IsSelected(i)) wanted.emplace(side.lineEntries[i], box.Line(i));
        ClearRestoreList(core);
        if (!LoadArchiveList(core)) return std::nullopt;
        box.BeginUpdate();
        for (size_t i = 0; i < box.Count(); ++i)
            if (wanted.count({side.lineEntries[i], box.Line(i)})) box.SetSelected(i, true);
        box.EndUpdate();
    }
    RestoreChoices c;
    c.controls = controls;
    c.lines = box.Lines();
    c.lineEntries = side.lineEntries;
    c.lineFiles = side.lineFiles;
    c.selected.resize(c.lines.size());
    for (size_t i = 0; i < c.lines.size(); ++i) c.selected[i] = box.IsSelected(i) ? 1 : 0;
    c.onlyPaths = onlyPaths;
    return c;
}

void PrepareRun(AppCore& core) {
    AppState& s = core.state;
    s.AbortRequested = false;
    core.ui.SetCursor(Cursor::Busy);
    s.FileCount = 0;
    s.DiskNumber = 1;
    core.ClearLog();
    core.ui.SetStatus(3, "preparing restore");
    core.OpenTransfer(TransferView{});
    core.lastRun = AppCore::RunOutcome{};
    core.restoreSide.reloadBeforeGo = true;
    core.restoreSide.running = true;
}

}  // namespace

bool BitBtn2Click(AppCore& core, const RestoreControls& controls) {
    std::optional<RestoreChoices> choices = TakeChoices(core, controls, {});
    if (!choices) return false;
    JoinWorker(core);
    PrepareRun(core);
    core.state.WorkerThread = std::thread([&core, c = std::move(*choices)] {
        RestoreThread(core, c);
        core.restoreSide.running = false;
    });
    return true;
}

RestoreResult RestoreNow(AppCore& core, const RestoreControls& controls, const std::vector<std::string>& onlyPaths) {
    std::optional<RestoreChoices> choices = TakeChoices(core, controls, onlyPaths);
    if (!choices) {
        RestoreResult refused;
        refused.error = core.restoreSide.running ? "A restore is already running" : "The archive list could not be read";
        return refused;
    }
    JoinWorker(core);
    PrepareRun(core);
    RestoreResult r = RestoreThread(core, *choices);
    core.restoreSide.running = false;
    return r;
}

RestoreResult RestoreThread(AppCore& core, const RestoreChoices& choices) {
    AppState& s = core.state;
    TSegBuilder& b = core.SegBuilder;
    RestoreRunState run(core, choices);

    b.SetSegBaseName(s.SetName);
    b.SegSource.clear();
    b.OnSegBeforeExpand = [&](TSegArcList& list) { segcompezSegBeforeExpand(core, list, choices, &run); };
    b.OnCheckFile = [&](std::string& name, TProcessMode mode) {
        if (mode != pmExpand) return;
        run.lastDone = true;
        if (run.abortSeen || s.AbortRequested) {
            if (!run.abortSeen) run.Abort(false);
            name = "*";
            return;
        }
        const std::string real = run.RealTarget(name);
        RestoreRunState::Pending p;
        p.real = real;
        p.temp = run.TempFor(real);
        run.pending.push_back(p);
        run.lastDone = false;
        const size_t lines = run.lineCount;
        core.ui.RunOnWindowThread([&] {
            ++s.FileCount;
            if (lines > 0) {
                const long percent = std::lround(static_cast<double>(s.FileCount) * 100.0 / static_cast<double>(lines));
                s.Percent = static_cast<int32_t>(std::clamp<long>(percent, 0, 100));
            }
            TransferView v = core.transfer;
            v.progress = s.Percent;
            v.text = real;
            core.UpdateTransfer(v);
            core.Log(ExpandingLine(real));
        });
        name = run.pending.back().temp;
    };
    b.OnShowProgress = [&](int32_t& percent) {
        if (run.abortSeen) {
            percent = -1;
            return;
        }
        if (!s.AbortRequested) return;
        run.Abort(true);
        percent = -1;
    };
    b.OnSegBefore = [&](TSegMode, const std::string&, uint16_t) {
        core.ui.RunOnWindowThread([&] { ChangeDiskPrompt(core); });
    };
    b.OnSegAfterArchive = [&](const TSegArcHeader& header, const std::string&) {
        if (!run.list) return;
        const TSegArcList& list = *run.list;
        const auto it = std::lower_bound(list.begin(), list.end(), header.ArcIndex,
                                         [](const TSegArc& a, uint16_t n) { return a.ArcNumber < n; });
        if (it != list.end() && it->ArcNumber == header.ArcIndex) run.FinishArchive(it->FileList);
        else run.FinishArchive({});
    };

    try {
        b.SegRestore();
        run.result.finished = !run.abortSeen;
    } catch (const std::exception& e) {
        const std::string message = run.MessageOf(e.what());
        run.FinishAfterError();
        if (!run.abortSeen) {
            run.result.error = message;
            core.ui.RunOnWindowThread([&] {
                core.ui.ShowMessage("Error: " + message, MessageKind::Error);
                core.ui.SetCursor(Cursor::Normal);
            });
        }
    }
    run.pending.clear();
    b.OnSegBeforeExpand = nullptr;
    b.OnCheckFile = nullptr;
    b.OnShowProgress = nullptr;
    b.OnSegBefore = nullptr;
    b.OnSegAfterArchive = nullptr;
    run.result.aborted = run.abortSeen;

    core.ui.RunOnWindowThread([&] {
        core.lastRun.finished = run.result.finished;
        core.lastRun.aborted = run.result.aborted;
        core.lastRun.error = run.result.error;
        core.lastRun.filesWritten = run.result.filesWritten;
        core.lastRun.filesLeftOut = run.result.leftOut;
        if (!run.result.finished) return;
        TransferView v = core.transfer;
        v.progress = 0;
        v.text = std::to_string(run.result.filesWritten) + " files successfully restored";
        v.buttonCaption = "OK";
        v.buttonVisible = true;
        core.UpdateTransfer(v);
        core.ui.SetCursor(Cursor::Normal);
    });
    return run.result;
}

void FinishRestore(AppCore& core) {
    JoinWorker(core);
    core.CloseTransfer();
    core.Log(RestoreSummaryLine(core.lastRun.filesWritten, Now()));
    core.ui.SetStatus(3, "done");
    core.ui.SetEnabled("tabbednotebook1", true);
    core.ui.SetCursor(Cursor::Normal);
    try {
        SaveLogFile(core);
    } catch (const Exception& e) {
        core.ui.ShowMessage(e.Message(), MessageKind::Error);
    }
    ClearRestoreList(core);
    core.restoreSide.reloadBeforeGo = false;
    core.ui.ShowPage(kRestoreOpenPage);
}

}  // namespace ok
