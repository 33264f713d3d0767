#include "app/backup_run.h"
#include "app/dated_name.h"
#include "app/set_lines.h"

#include <algorithm>
#include <cmath>
#include <thread>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "app/destination.h"
#include "app/logfiles.h"
#include "app/media.h"
#include "app/sets.h"
#include "app/transfer_progress.h"
#include "engine/file_matcher.h"
#include "engine/file_probe.h"
#include "engine/handler_scope.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/rclone_file_system.h"
#include "platform/text_file.h"

namespace ok {

int32_t SegmentSizeFor(int32_t d, int32_t current) {
    if (d < 2) return 1440000;
    if (d > 2 && d < 105) return 95000000;
    if (d > 105 && d < 205) return 200000000;
    if (d > 205 && d < 1200) return 1000000000;
    if (d > 1200 && d < 2400) return 2000000000;
    if (d > 2400) return 2100000000;
    return current;  // exactly 2, 105, 205, 1200 or 2400
}

std::string DatedBaseName(const std::string& setName, TDateTime t) {
    const DateTimeFields f = DecodeDateTime(t);
    return setName + "-" + std::to_string(f.month) + "-" + std::to_string(f.day) + " " + std::to_string(f.hour) +
           "." + std::to_string(f.minute);
}

std::vector<std::string> ApplyExclusions(const std::vector<std::string>& backupList,
                                         const std::vector<std::string>& exclusions) {
    if (exclusions.empty()) return backupList;
    // An entry matches a path when it is one of the path's prefixes, compared exactly: on this
    // platform /home/ann/Docs/ and /home/ann/docs/ are two folders, and excluding one must not
    // drop the other from the backup. The entries are looked up by text, once per distinct entry
    // length, so the filter stays linear in the number of paths.
    std::unordered_set<std::string_view> entries(exclusions.begin(), exclusions.end());
    std::vector<size_t> lengths;
    for (const auto& e : exclusions) lengths.push_back(e.size());
    std::sort(lengths.begin(), lengths.end());
    lengths.erase(std::unique(lengths.begin(), lengths.end()), lengths.end());

    std::vector<std::string> out;
    out.reserve(backupList.size());
    for (auto it = backupList.rbegin(); it != backupList.rend(); ++it) {
        const std::string_view path = *it;
        bool excluded = false;
        for (size_t len : lengths) {
            if (len > path.size()) break;
            if (entries.count(path.substr(0, len))) {
                excluded = true;
                break;
            }
        }
        if (!excluded) out.push_back(*it);
    }
    return out;
}

TSegArcList GroupIntoArchives(const std::vector<std::string>& paths, size_t maxArchives) {
    TSegArcList arcs;
    if (paths.empty() || maxArchives == 0) return arcs;
    const size_t per = (paths.size() + maxArchives - 1) / maxArchives;
    for (size_t start = 0; start < paths.size(); start += per) {
        const size_t end = std::min(paths.size(), start + per);
        // The deepest folder that holds every file of the run.
        std::string base = ExtractFilePath(paths[start]);
        for (size_t i = start + 1; i < end; ++i) {
            while (!base.empty() && paths[i].compare(0, base.size(), base) != 0)
                base = ExtractFilePath(base.substr(0, base.size() - 1));
        }
        TSegArc arc;
        arc.Template = base + "*";
        arc.BaseDir = base;
        arc.ArcNumber = static_cast<uint16_t>(arcs.size());
        arc.BuildMode = bmFlat;
        arc.FileList.assign(paths.begin() + static_cast<std::ptrdiff_t>(start),
                            paths.begin() + static_cast<std::ptrdiff_t>(end));
        arcs.push_back(std::move(arc));
    }
    return arcs;
}

std::string SegmentFolderFor(const std::string& destPath) {
    if (!destPath.empty() && Fs().DirectoryExists(destPath)) return IncludeTrailingPathDelimiter(destPath);
    return ExtractFilePath(destPath);
}

void BuildBackupList(AppCore& core) {
    AppState& s = core.state;
    core.listedAt = Now();
    core.leftOutOldestDate = -1;
    s.ExpandedList.clear();
    s.ReadableList.clear();
    core.listLeftOut.clear();
    core.listedItems.clear();
    core.listErrors.clear();
    const bool subdirs = core.options.subfolders;
    const std::vector<std::string> lines = core.backupbox.Lines();

    // Every line whose folder is missing is reported; it still expands (to nothing). The run
    // that follows is refused: a backup without that folder's files would take the place of one
    // that has them.
    for (const auto& line : lines) {
        std::string folder = ExtractFilePath(line);
        if (folder.size() > 1) folder = ExcludeTrailingPathDelimiter(folder);
        if (!Fs().DirectoryExists(folder)) {
            core.ui.ShowMessage(folder + " does not exist", MessageKind::Warning);
            core.listErrors.push_back({folder, "the folder does not exist"});
        }
    }
    TStringList found;
    for (const auto& line : lines) {
        if (line.empty()) continue;
        found.clear();
        const std::string top = IncludeTrailingPathDelimiter(ExtractFilePath(line));
        ListOptions options;
        options.recursive = subdirs;
        options.onLeftOut = [&](const std::string& path, const std::string& reason) {
            if (path != top) {
                core.listLeftOut.push_back({path, reason});
                return;
            }
            const std::string folder = top.size() > 1 ? ExcludeTrailingPathDelimiter(top) : top;
            core.ui.ShowMessage(folder + ": " + reason, MessageKind::Warning);
            core.listErrors.push_back({folder, reason});
        };
        const size_t errorsBefore = core.listErrors.size();
        const size_t itemsBefore = core.listedItems.size();
        options.onItem = [&](const std::string& path) { core.listedItems.push_back(path); };
        ListMatchingFiles(found, line, options);
        NoteUnmatchedLine(core, line, found.empty() && core.listedItems.size() <= itemsBefore + 1,
                          core.listErrors.size() > errorsBefore);
        s.ExpandedList.insert(s.ExpandedList.end(), found.begin(), found.end());
    }
    NoteItemsWithoutFiles(core);

    // The in-use test: a file another program holds locked is left out, unless locked files are
    // to be kept. The user may silence the question for the rest of this build. A file that
    // cannot be opened at all is left out with its own reason, without the question. The test
    // tells what it opened, so the changed-files test below needs no look-up of its own for
    // those files; kept locked files need no test at all.
    const bool keepLocked = core.options.keepLocked;
    bool silenced = false;
    std::string failure;
    // Only a file the changed-files test would take is missing from the backup: it is named, and
    // its date keeps the changed-files mark before it.
    auto leaveOut = [&](const std::string& path, const std::string& reason) {
        const int32_t date = Fs().FileDate(path);
        if (core.options.changedOnly && date != -1 && date <= s.LastBackupStamp) return;
        core.listLeftOut.push_back({path, reason});
        core.NoteLeftOutDate(date);
    };
    std::vector<FileInfo> infos;
    infos.reserve(s.ExpandedList.size());
    FileProbeAhead probes(s.ExpandedList);
    for (const auto& path : s.ExpandedList) {
        FileInfo info;
        info.size = -1;
        const OpenProbe probe = keepLocked ? OpenProbe::Readable : probes.Next(path, &info, &failure);
        if (probe == OpenProbe::InUse) {
            if (!s.AutoMode && !silenced)
                silenced = !core.ui.AskOkCancel(path + " file in use. CANCEL to not show this again.");
            leaveOut(path, "the file is in use");
        } else if (probe == OpenProbe::Unreadable) {
            leaveOut(path, failure);
        } else {
            s.ReadableList.push_back(path);
            infos.push_back(info);
        }
    }
    // The names are kept once from here on: the expansion and the readable files are steps
    // towards the backup list, which takes their names (a million files hold a path each). A
    // changed-files run keeps the expansion: its archive records every file of the set.
    if (!core.options.changedOnly) std::vector<std::string>().swap(s.ExpandedList);

    s.BackupList.clear();
    core.backupSizes.clear();
    int64_t total = 0;
    if (core.options.changedOnly && !s.AutoMode) core.ui.SetStatus(3, "checking for changed files");
    for (size_t i = 0; i < s.ReadableList.size(); ++i) {
        std::string& path = s.ReadableList[i];
        FileInfo info = infos[i];
        if (info.size < 0 && !Fs().StatFile(path, info)) continue;  // gone since it was listed
        const int32_t date = info.fileDate;
        if (date == -1) continue;
        const bool take = !core.options.changedOnly || date > s.LastBackupStamp;
        if (!take) continue;
        core.backupSizes.push_back(std::max<int64_t>(0, info.size));
        if (info.size > 0) total += info.size;
        s.BackupList.push_back(std::move(path));
    }
    std::vector<std::string>().swap(s.ReadableList);
    s.SizeText = SizeTextFor(total);
    DestinationPageView v;
    v.backupSize = s.SizeText + " MB";
    core.ui.ShowDestinationPage(v);
    core.ui.SetStatus(3, "");
}

void ChooseSegmentSize(AppCore& core) {
    // The user's size first; else segments on a remote are small enough to send again when a
    // connection drops; else the destination's capacity decides.
    const int64_t chosen = core.options.segmentSize;
    if (chosen > 0)
        core.SegBuilder.SetSegSize(static_cast<int32_t>(std::clamp(chosen, kSmallestSegmentSize, kLargestSegmentSize)));
    else if (IsRemoteDestination(core.state.DestPath))
        core.SegBuilder.SetSegSize(kRemoteSegmentSize);
    else
        core.SegBuilder.SetSegSize(SegmentSizeFor(core.state.DiskSizeMB, core.SegBuilder.SegSize()));
}

void StartBackup(AppCore& core, const std::string& diskLabel) {
    AppState& s = core.state;
    core.JoinWorker();
    core.run.AbortRequested = false;
    GoPageView going;
    going.goEnabled = false;
    core.ui.ShowGoPage(going);
    SetDestinationLabel(s.DestPath, diskLabel);

    GoPageView exclusions;
    exclusions.exclusionsShown = true;
    core.ui.ShowGoPage(exclusions);
    try {
        WriteTextLines(PerSetFile(s, ".ex"), core.ListBox1.Lines());
    } catch (const Exception& e) {
        core.ui.ShowMessage(e.Message(), MessageKind::Error);
    }
    s.RunList = ApplyExclusions(s.BackupList, core.ListBox1.Lines());

    core.run.StartTime = Now();
    core.ui.SetStatus(3, "preparing backup");
    core.run.FileCount = 0;
    core.run.DiskNumber = 1;
    ChooseSegmentSize(core);
    core.ClearLog();
    s.SetName = UpperCaseAscii(s.SetName);
    core.OpenTransfer(TransferView{});
    core.StartWorker([&core] { RunArchiveBuild(core); });
}

namespace {

// A run ended by an error: the window keeps its last state, and its close box now closes it.
void LetTransferBeClosed(AppCore& core) {
    core.ui.RunOnWindowThread([&] {
        TransferView v = core.transfer;
        v.closable = true;
        core.UpdateTransfer(v);
    });
}

// Holds a set's lock for a run; the lock file goes with the run.
struct SetLockGuard {
    std::unique_ptr<FileLock> held;
    ~SetLockGuard() {
        if (held) held->RemoveAndRelease();
    }
};

// An error that ends a run before its build begins: shown as "Error: " + message, on the window
// thread; nothing is written.
void RefuseRun(AppCore& core, const std::string& message) {
    core.run.last.error = message;
    core.ui.RunOnWindowThread([&] { core.ui.ShowMessage("Error: " + message, MessageKind::Error); });
    LetTransferBeClosed(core);
}

// The files a run writes (SegSource, from RunList, last to first) with their sizes, and the most
// room the new set can take: every file stored, with every header.
struct RunSources {
    std::vector<int64_t> sizes;  // one per SegSource path
    int64_t bytes = 0;
    int64_t room = 0;
};

RunSources CollectSources(AppCore& core, const std::string& segDir) {
    AppState& s = core.state;
    TSegBuilder& b = core.SegBuilder;
    // The archive's own files are no files of the set, when the destination or the temporary
    // folder lies in the backed-up tree: the segments being replaced, the temporaries and locks
    // of backups, and the folders of temporaries. Only names that could be such files are looked
    // at closer.
    const std::string workFolders = IncludeTrailingPathDelimiter(b.SegTmpDir()) + "omnikeep-";
    auto ownFile = [&](const std::string& path) {
        const std::string name = ExtractFileName(path);
        const bool ourName = TSegArchiver::SegmentNumberOf(name, b.SegBaseName()) > 0 ||
                             !TSegArchiver::WorkFileBase(name).empty() ||
                             (name.size() > 14 && name.compare(name.size() - 14, 14, ".omnikeep-lock") == 0);
        if (ourName && IncludeTrailingPathDelimiter(ExpandFileName(ExtractFilePath(path))) == segDir) return true;
        // A working folder is "omnikeep-" and sixteen hexadecimal digits, right in the
        // temporary folder; any other name that begins so is the user's own and is backed up.
        if (path.find("/omnikeep-") == std::string::npos) return false;
        const std::string full = ExpandFileName(path);
        if (full.compare(0, workFolders.size(), workFolders) != 0) return false;
        const size_t digits = workFolders.size();
        return full.size() > digits + 16 && full[digits + 16] == '/' &&
               full.find_first_not_of("0123456789abcdef", digits) == digits + 16;
    };
    // The sizes are the list's own look-ups when the run takes the backup list as it is.
    const bool listed = s.RunList.size() == core.backupSizes.size() && s.RunList == s.BackupList;
    RunSources out;
    out.sizes.reserve(s.RunList.size());
    b.SegSource.clear();
    for (size_t k = s.RunList.size(); k-- > 0;) {
        const std::string& path = s.RunList[k];
        if (ownFile(path)) continue;
        b.SegSource.push_back(path);
        out.sizes.push_back(listed ? core.backupSizes[k] : std::max<int64_t>(0, Fs().FileSize(path)));
    }
    out.room = 64 * 1024;
    for (size_t i = 0; i < out.sizes.size(); ++i) {
        out.bytes += out.sizes[i];
        out.room += out.sizes[i] + 2 * static_cast<int64_t>(b.SegSource[i].size()) + 128;
    }
    out.room += (out.room / b.SegSize() + 1) * (8 + 4096);
    return out;
}

// Why a run cannot go on when a set folder is missing (a disk that is not mounted) or cannot be
// read: a backup without its files would take the place of the one that has them. "" when none.
std::string ListRefusal(const AppCore& core) {
    if (core.listErrors.empty()) return "";
    const AppCore::ListProblem& p = core.listErrors.front();
    return p.path + ": " + p.reason;
}

// A folder on a remote is made when it is not there (on many remotes a folder exists only as the
// names of what it holds); why it cannot be used, or "" (also for every other destination).
std::string MakeRemoteFolder(const std::string& destPath) {
    if (!IsRemoteDestination(destPath)) return "";
    try {
        Fs().ForceDirectories(SegmentFolderFor(IncludeTrailingPathDelimiter(destPath)));
    } catch (const Exception& e) {
        return "The destination " + destPath + " cannot be used: " + e.Message();
    }
    return "";
}

// The method, the temporary folder and the segment folder of a run; why the run cannot go
// there ("" when it can).
std::string ConfigureDestination(AppCore& core) {
    AppState& s = core.state;
    TSegBuilder& b = core.SegBuilder;
    b.SegCompType = core.options.method;
    b.SetSegTmpDir(TemporaryFolder(core.options));
    b.SetSegDir(SegmentFolderFor(s.DestPath));
    const std::string segDir = IncludeTrailingPathDelimiter(b.SegDir());
    if (!Fs().DirectoryExists(segDir)) return "The destination folder " + segDir + " does not exist";
    return SegmentSizeRefusal(segDir, core.options.segmentSize);
}

// The segments' base name: the set's, or for a changed-files run beside an archive of the set a
// dated one.
void ChooseBaseName(AppCore& core, const std::string& segDir, TDateTime started) {
    const AppState& s = core.state;
    std::string base = s.SetName;
    if (core.options.changedOnly && !FindFileNoCase(segDir, s.SetName + ".001").empty())
        base = FreeDatedBaseName(segDir, s.SetName, started);
    core.SegBuilder.SetSegBaseName(base);
}

// The new set goes beside the old one on a disk nobody changes: without room for both, nothing
// is written. The refusal, or "" when there is room.
std::string RoomRefusal(const std::string& segDir, const std::string& baseName, bool changeable, int64_t room,
                        int64_t free) {
    const std::string previous = FindFileNoCase(segDir, baseName + ".001");
    if (changeable || previous.empty() || free < 0 || free >= room) return "";
    return "Not enough free space in " + segDir + " for the new backup beside the previous one: up to " +
           std::to_string((room + 1023999) / 1024000) + " MB are needed, " + std::to_string(MegabytesOf(free)) +
           " MB are free. The previous backup " + ExtractFileName(previous) +
           " is kept; delete it or choose another destination, and back up again";
}

}  // namespace

BuildPlan PlanArchiveBuild(AppCore& core) {
    TSegBuilder& b = core.SegBuilder;
    BuildPlan plan;
    plan.refusal = ListRefusal(core);
    const std::string noDestination = ConfigureDestination(core);
    if (plan.refusal.empty()) plan.refusal = noDestination;
    plan.segDir = IncludeTrailingPathDelimiter(b.SegDir());
    plan.changeable = DestinationIsChangeable(core.state.DestPath);
    ChooseBaseName(core, plan.segDir, Now());
    plan.baseName = b.SegBaseName();
    plan.segmentSize = b.SegSize();
    const RunSources sources = CollectSources(core, plan.segDir);
    plan.files = b.SegSource;
    plan.sizes = sources.sizes;
    plan.bytes = sources.bytes;
    plan.room = sources.room;
    plan.freeSpace = noDestination.empty() ? Fs().FreeSpace(plan.segDir) : -1;
    if (plan.refusal.empty())
        plan.refusal = RoomRefusal(plan.segDir, plan.baseName, plan.changeable, plan.room, plan.freeSpace);
    return plan;
}

void RunArchiveBuild(AppCore& core) {
    AppState& s = core.state;
    TSegBuilder& b = core.SegBuilder;
    const TDateTime started = Now();
    core.run.last = RunOutcome{};

    if (s.AutoMode) {
        TransferView hidden;
        hidden.buttonVisible = false;
        core.OpenTransfer(hidden);
    }
    const std::string listRefusal = ListRefusal(core);
    if (!listRefusal.empty()) return RefuseRun(core, listRefusal + "; the backup was not made");
    const std::string noRemoteFolder = MakeRemoteFolder(s.DestPath);
    if (!noRemoteFolder.empty()) return RefuseRun(core, noRemoteFolder);
    const std::string noDestination = ConfigureDestination(core);
    if (!noDestination.empty()) return RefuseRun(core, noDestination);
    const std::string segDir = IncludeTrailingPathDelimiter(b.SegDir());

    // One run of a set into a folder at a time; what a killed run of it left goes first.
    const bool changeable = DestinationIsChangeable(s.DestPath);
    SetLockGuard lock;
    try {
        lock.held = LockSetAtDestination(segDir, s.SetName, changeable);
    } catch (const Exception& e) {
        return RefuseRun(core, e.Message());
    }
    if (!lock.held)
        return RefuseRun(core, "Another backup of the set " + s.SetName + " into " + segDir +
                                   " is running; this one was not made");
    RecoverSetAtDestination(segDir, s.SetName);

    ChooseBaseName(core, segDir, started);
    core.run.last.baseName = b.SegBaseName();
    // On a disk nobody changes the previous set stays whole until the new one is complete.
    b.SegReplaceWhenComplete = !changeable;

    const RunSources sources = CollectSources(core, segDir);
    // Each file's size by its path, for the counts as it begins and for a file left out.
    std::unordered_map<std::string_view, int64_t> sizeOf;
    sizeOf.reserve(b.SegSource.size());
    for (size_t i = 0; i < sources.sizes.size(); ++i) sizeOf.emplace(b.SegSource[i], sources.sizes[i]);
    int64_t bytes = sources.bytes;
    const std::string noRoom = RoomRefusal(segDir, b.SegBaseName(), changeable, sources.room, Fs().FreeSpace(segDir));
    if (!noRoom.empty()) return RefuseRun(core, noRoom);

    for (const auto& p : core.listLeftOut)
        core.Publish(RunEvent::File(RunEventKind::FileLeftOut, RunKind::Backup, p.path, FileReason::Other, p.reason));
    core.run.last.filesLeftOut = static_cast<int32_t>(core.listLeftOut.size());
    bool abortSeen = false;
    const size_t runCount = b.SegSource.size();

    // The counts beside the percentage, from before the first file on: every file of the run
    // and the bytes they hold.
    TransferProgress progress;
    progress.CountWrittenBlocks();  // a file's bytes are done when its archive block is written
    progress.Start(static_cast<int64_t>(runCount), bytes);
    std::string current;  // the file being archived, as the log names it
    auto showCounts = [&] { core.Publish(progress.Counts(RunKind::Backup, current)); };
    core.ui.RunOnWindowThread(showCounts);

    HandlerScope events(b.OnCheckFile, b.OnShowProgress, b.OnSegBefore, b.OnSkipFile, b.OnSegAfterArchive,
                        b.OnSegShowProgress);
    b.OnSegShowProgress = [&](int32_t percent) {
        if (progress.BlockProgress(percent)) core.ui.RunOnWindowThread(showCounts);
    };
    b.OnCheckFile = [&](std::string& name, TProcessMode mode) {
        // Once Abort was pressed the component itself lets no further file begin.
        if (mode != pmCompress) return;
        core.ui.RunOnWindowThread([&] {
            ++core.run.FileCount;
            core.ui.SetStatus(3, "saving to " + s.DestPath);
            if (runCount > 0)
                core.run.Percent = static_cast<int32_t>(std::lround(static_cast<double>(core.run.FileCount) * 100.0 / runCount));
            // The archive's name for the file, shown with this platform's separators.
            const std::string shown = FromStoredName(name);
            const std::string path = IsAbsolutePath(shown) ? shown : IncludeTrailingPathDelimiter(b.TargetPath()) + shown;
            const auto size = sizeOf.find(path);
            progress.BeginFile(size != sizeOf.end() ? size->second : Fs().FileSize(path));
            current = shown;
            core.Publish(RunEvent::Started(RunKind::Backup, path, shown));
            showCounts();
        });
    };
    b.OnShowProgress = [&](int32_t& percent) {
        if (progress.Progress(percent)) core.ui.RunOnWindowThread(showCounts);
        // After the first, the component itself answers -1 while Aborted is set.
        if (!core.run.AbortRequested || abortSeen) return;
        abortSeen = true;
        percent = -1;
        b.Aborted = true;
        core.ui.RunOnWindowThread([&] {
            core.CloseTransfer();
            core.ui.ShowMessage("Transfer Aborted", MessageKind::Information);
            core.ui.ShowBackupStep(BackupStep::Start);
            core.run.AbortRequested = false;
            core.ui.SetCursor(Cursor::Normal);
        });
    };
    b.OnSegBefore = [&](TSegMode, const std::string&, uint16_t) {
        core.ui.RunOnWindowThread([&] { ChangeDiskPrompt(core); });
    };
    std::unordered_set<std::string> skipped;
    auto leftOut = [&](const std::string& path, const std::string& reason, FileReason code) {
        skipped.insert(path);
        const auto size = sizeOf.find(path);
        if (size != sizeOf.end()) bytes -= size->second;
        const int32_t date = Fs().FileDate(path);  // -1 for a file that is gone
        core.ui.RunOnWindowThread([&] {
            core.NoteLeftOutDate(date);
            ++core.run.last.filesLeftOut;
            core.Publish(RunEvent::File(RunEventKind::FileLeftOut, RunKind::Backup, path, code, reason));
        });
    };
    b.OnSkipFile = [&](const std::string& path, const std::string& reason) { leftOut(path, reason, FileReason::Other); };
    // Each archive holds one file of RunList; one that came out empty without a reason from the
    // archiver lost its file between the list and the run.
    b.OnSegAfterArchive = [&](const TSegArcHeader& header, const std::string& templ) {
        progress.BlockWritten();
        if (header.FileCount != 0 || b.Aborted || skipped.count(templ)) return;
        leftOut(templ, "it no longer exists", FileReason::Vanished);
    };

    bool ok = false;
    TSegArcList grouped;
    try {
        b.SegExtras = ApplyExclusions(core.listedItems, core.ListBox1.Lines());
        // A changed-files backup records every file the set has now, so that a restore as of it
        // leaves out the files deleted before it (none when the run was given its files without
        // the set's listing: an empty list would leave out every file it did not write).
        b.SegSetList = core.options.changedOnly && !s.ExpandedList.empty()
                           ? std::make_shared<const TStringList>(ApplyExclusions(s.ExpandedList, core.ListBox1.Lines()))
                           : nullptr;
        if (b.SegSource.size() > core.maxArchivesPerBackup) {
            grouped = GroupIntoArchives(b.SegSource, core.maxArchivesPerBackup);
            if (!grouped.empty()) grouped[0].Extras = b.SegExtras, grouped[0].SetList = b.SegSetList;
            b.SegCompressArcList(grouped, b.SegCompType);
        } else {
            b.SegBuild();
        }
        ok = !abortSeen;
    } catch (const Exception& e) {
        if (!abortSeen) core.run.last.error = MessageWithCauses(e);
    } catch (const std::exception& e) {
        core.run.last.error = MessageWithCauses(e);
    }
    events.Restore();
    b.SegSetList.reset();

    int32_t written = 0;
    for (const auto& arc : grouped.empty() ? b.ArcList() : grouped) written += static_cast<int32_t>(arc.FileList.size());
    core.run.last.filesWritten = written;
    core.run.last.bytesWritten = std::max<int64_t>(0, bytes);
    core.run.last.aborted = abortSeen;
    core.run.last.finished = ok;
    RunEvent end;
    {
        end.kind = RunEventKind::Finished;
        end.run = RunKind::Backup;
        end.status = ok ? (core.run.last.filesLeftOut > 0 ? RunStatus::Incomplete : RunStatus::Done)
                        : core.run.last.error.empty() ? RunStatus::Aborted : RunStatus::Failed;
        end.text = core.run.last.error;
        end.filesWritten = written;
        end.filesNotWritten = core.run.last.filesLeftOut;
        end.bytesDone = core.run.last.bytesWritten;
        end.changedOnly = core.options.changedOnly;
        core.ui.RunOnWindowThread([&] {
            if (ok) {
                progress.Finish();
                core.Publish(progress.Counts(RunKind::Backup, ""));  // the bar full beside "N of N files"
            }
            // The window's end text, or a failed run's error message, comes from the event.
            core.Publish(end);
        });
    }
    if (!ok) {
        if (!abortSeen) LetTransferBeClosed(core);
        return;
    }
    core.ui.RunOnWindowThread([&] {
        TransferView v = core.transfer;
        v.SetButton(core.options.verify ? TransferButton::Validate : TransferButton::Ok);
        v.buttonVisible = !s.AutoMode;
        core.UpdateTransfer(v);
        core.ui.SetCursor(Cursor::Normal);
    });
}

TransferAction AbortOrConfirmTransfer(AppCore& core, bool backupTabActive) {
    TransferView v = core.transfer;
    const TransferButton button = v.button;
    v.buttonVisible = false;
    core.UpdateTransfer(v);
    core.ui.SetCursor(Cursor::Busy);
    TransferAction action = TransferAction::None;
    if (button == TransferButton::Abort) {
        core.run.AbortRequested = true;
        action = TransferAction::Aborting;
    } else {
        if (button == TransferButton::Validate) {
            v.text = "checking archive integrity";
            core.UpdateTransfer(v);
            core.ui.SetStatus(3, "checking archive integrity");
        }
        if (backupTabActive) {
            action = ConfirmStep(core) ? TransferAction::StartVerifyTimer : TransferAction::Finished;
        } else {
            action = TransferAction::FinishRestore;
        }
    }
    core.ui.SetCursor(Cursor::Normal);
    return action;
}

bool ConfirmStep(AppCore& core) {
    AppState& s = core.state;
    if (!core.options.verify) {
        FinishBackup(core);
        return false;
    }
    TransferView v = core.transfer;
    v.text.clear();
    v.progress = 0;
    core.UpdateTransfer(v);
    core.run.Validating = true;
    return !s.AutoMode;
}

bool VerifyCountdown::Tick(AppCore& core) {
    if (++ticks < 5) return true;
    ticks = 0;
    RunVerifyPass(core);
    return false;
}

void RunVerifyPass(AppCore& core) {
    AppState& s = core.state;
    TSegArchiver& v = core.SegArchiver;
    // The archive this run wrote: a changed-files run next to an existing archive wrote a dated
    // one (HOME-6-3 9.5.001), not SetName's.
    v.SetSegBaseName(core.run.last.baseName.empty() ? s.SetName : core.run.last.baseName);
    const std::string first = v.SegmentFileName(1);
    std::string verdict;
    bool passed = false;
    try {
        v.SetSegDir(SegmentFolderFor(s.DestPath));
        v.SetSegTmpDir(core.SegBuilder.SegTmpDir());
        v.Key = core.SegBuilder.Key;
        v.Protection.Passphrase = core.SegBuilder.Protection.Passphrase;
        TSegArcList list;
        TSegHeader header;
        v.SegReadArcList(list, header);
        if (list.empty()) throw Exception("The archive " + first + " holds no files");
        // Its file lists must hold what the run wrote.
        int64_t listed = 0;
        for (const auto& arc : list) listed += static_cast<int64_t>(arc.FileList.size());
        if (listed != core.run.last.filesWritten)
            throw Exception("The archive " + first + " lists " + std::to_string(listed) + " files, the backup wrote " +
                            std::to_string(core.run.last.filesWritten));
        verdict = ValidationLine(true, first, std::to_string(listed) + " files listed");
        passed = true;
    } catch (const Exception& e) {
        core.ui.ShowMessage("Exception: " + e.Message(), MessageKind::Error);
        verdict = ValidationLine(false, first, e.Message());
    }
    core.Log(verdict);
    core.ui.SetCursor(Cursor::Normal);
    FinishBackup(core);
    core.ui.ShowMessage("File Validation Done\n" + verdict,
                        passed ? MessageKind::Information : MessageKind::Error);
}

void FinishBackup(AppCore& core) {
    AppState& s = core.state;
    core.run.Validating = false;
    core.Log(BackupSummaryLine(core.run.last.filesWritten, SizeTextFor(core.run.last.bytesWritten), Now()));
    s.ExpandedList.clear();
    s.ReadableList.clear();
    s.BackupList.clear();
    s.RunList.clear();
    try {
        SaveBackupLogFile(core);
    } catch (const Exception& e) {
        core.ui.ShowMessage(e.Message(), MessageKind::Error);
    }
    core.ui.SetCursor(Cursor::Normal);
    core.run.EndTime = Now();
    try {
        WriteElapsedTime(core);
    } catch (const Exception& e) {
        core.ui.ShowMessage(e.Message(), MessageKind::Error);
    }
    core.ui.ShowBackupStep(BackupStep::Start);
    s.FreeMB = MegabytesOf(Fs().FreeSpace(s.DestPath));
    core.ui.SetStatus(3, std::to_string(s.FreeMB) + " MB free on " + s.DestPath);
    core.CloseTransfer();
}

}  // namespace ok
