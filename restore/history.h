#pragma once
// The backups of one set at one destination, over time: the full backup (SET.001) and the
// changed-files runs beside it (dated base names, SET-M-D H.MIN, SET-M-D H.MIN.SS,
// SET-M-D H.MIN.SS-N), each read from its own segments; the set as it was at a moment (for each
// file the newest version in the backups up to then); which backups a set of kept restore points
// needs (retention); and the removal of the others so that a killed removal leaves every kept
// backup whole.
//
// A backup's time is its segment header's created field (the dated name has no year and only
// minutes). Backups are ordered by it, oldest first; equal times by the name's own fields.
//
// A changed backup holds the files changed since the run before it. Restoring as of a moment
// takes the full backup made at or before it and every changed backup after that full one up to
// the moment. Which files the set held then comes from the newest of those backups that records
// the set's whole file list (the full backup always does: it holds every file; a changed-files
// backup records it beside its own files); files of the changed backups after it are added (the
// union), which brings back a file deleted in between. Only archives written before that record
// existed leave such a gap: see WholeSetListReader.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/app_core.h"
#include "platform/datetime.h"
#include "platform/secret.h"

namespace ok::history {

// The fields of a dated base name; second and counter are -1 / 0 when the name has none.
struct DatedName {
    int month = 0, day = 0, hour = 0, minute = 0;
    int second = -1;
    int counter = 0;
};
// The fields of base as a dated name of the set (letter case ignored); nullopt when it is not one.
std::optional<DatedName> ParseDatedBaseName(const std::string& setName, const std::string& base);
// The set a segments' base name belongs to: the name before its date for a dated one, else base.
std::string SetNameOfBase(const std::string& base);

enum class BackupKind { Full, Changed };

// What opens the backups: the format's key of the password and, for strongly protected
// archives, the password itself (guarded memory).
struct ReadKeys {
    int32_t key = 0;
    SharedSecret passphrase;
};
// Gives a core the keys before it opens a backup.
void UseKeys(AppCore& core, const ReadKeys& keys);

// The paths of a set's whole file list, kept as 64-bit hashes: a month of daily lists of a
// million files would take gigabytes as text. Contains never misses a path of the list; another
// path is taken for one only when its hash collides (for a million paths about once in 10^7
// histories), which brings a deleted file back, and never leaves a file out.
class PathSet {
public:
    PathSet() = default;
    PathSet(const std::vector<std::string>& paths);  // NOLINT: a list of paths is a path set
    bool Contains(const std::string& path) const;
    size_t Size() const { return hashes_.size(); }  // the distinct paths

private:
    std::vector<uint64_t> hashes_;  // sorted, each once
};

struct BackupFile {
    std::string path;     // where the file came from
    int64_t size = 0;
    int32_t fileDate = 0;  // packed FAT date-time
};

struct Backup {
    int number = 0;             // 1-based place in the history, oldest first
    std::string base;           // the segments' base name as the folder has it
    std::string firstSegment;   // full path of base.001
    BackupKind kind = BackupKind::Changed;
    TDateTime created = 0;      // the segment header's created field; 0 when unreadable
    int segments = 0;           // segment files found, 1..N without a gap
    int64_t archiveBytes = 0;   // the sizes of those segment files
    bool complete = false;      // every segment there and every file the lists name is held
    std::string problem;        // why it is not complete
    bool needsPassword = false; // its lists could not be read with the key given (none, or another)
    bool protectedArchive = false;  // strongly protected: its time and lists need the password
    bool forgetting = false;    // named by an unfinished removal (forget was stopped): no
                                // restore takes anything from it, the next forget removes it
    std::vector<BackupFile> files;  // in archive order (empty unless read)
    // The folders and links its archives keep (KeptItemPaths): a restore of every file of the
    // backup brings them back too, and lays the tree out below the folder they share with the
    // files.
    std::vector<std::string> keptItems;
    int64_t bytes = 0;          // the files' sizes together
    // The set's whole file list at the time of the backup, when the archive records it.
    std::optional<PathSet> wholeList;
};

struct SetHistory {
    std::string segDir;   // with its trailing '/'
    std::string setName;  // as given
    std::vector<Backup> backups;  // oldest first
    // Index of the full backup in backups; nullopt when there is none.
    std::optional<size_t> full;
    ReadKeys keys;  // what it was read with
};

// The set's whole file list as a changed backup recorded it, from a core whose archive list was
// just loaded (LoadArchiveList), or nullopt when the archive records none. Archives written before
// that record existed give nullopt, and the history then takes the union.
using WholeSetListReader = std::function<std::optional<std::vector<std::string>>(AppCore& opened)>;
// Sets the reader the history uses (nullptr: none, the union always).
void UseWholeSetListReader(WholeSetListReader reader);
// The reader used unless another is set: the list a changed-files backup's first archive records
// in its listing (segment/seg_extension.h, ArcListing::setList), as the files' own paths.
std::optional<std::vector<std::string>> ReadRecordedSetList(AppCore& opened);

// The file name of a set's removal journal in its segment folder.
std::string ForgetJournalName(const std::string& setName);

// Finds every backup of the set in segDir and reads its header; with readFiles also its file
// lists (every segment is read), with key the archives' key. A backup that cannot be read is
// listed with complete false and the reason. ui receives nothing: questions are answered Cancel.
SetHistory ReadHistory(const std::string& segDir, const std::string& setName, bool readFiles, const ReadKeys& keys);
inline SetHistory ReadHistory(const std::string& segDir, const std::string& setName, bool readFiles, int32_t key = 0) {
    return ReadHistory(segDir, setName, readFiles, ReadKeys{key, nullptr});
}

// Opens one backup into core as the window's Open does (SetName, DestPath, SegDir, the restore
// list); false when its lists cannot be read (the message went to core.ui).
bool OpenBackup(AppCore& core, const Backup& backup);

// The version of a file a restore as of a moment takes.
struct Version {
    size_t backup = 0;  // index in SetHistory::backups
    BackupFile file;
};

struct AsOf {
    size_t last = 0;              // the newest backup taken
    std::vector<size_t> used;     // every backup taken, oldest first
    std::vector<Version> files;   // sorted by path
    bool wholeList = true;        // membership came from a whole list (false: a union was taken)
    bool withoutFull = false;     // no full backup at or before the moment (only changed files)
    std::vector<size_t> incomplete;  // backups taken that are not complete
    // The backups that supply a file or the whole list, oldest first.
    std::vector<size_t> needed;
};

// The newest backup made at or before moment; nullopt when none.
std::optional<size_t> LastBackupAt(const SetHistory& h, TDateTime moment);
// The set as of backup last (its files read).
AsOf SelectAsOf(const SetHistory& h, size_t last);

// A glob of '/' separated words: '*' any run of characters but '/', '?' one, '[...]' a class
// ('!' or '^' negates), '**' any run including '/' (a whole "**/" also none). A pattern without
// '/' is matched with the file's name; one with '/' with the path, or when it does not begin with
// '/' with any tail of the path that begins at a folder ("Documents/**").
bool GlobMatches(const std::string& pattern, const std::string& path);

// Retention rules in restic's sense: the newest `last` points; the newest point of each of the
// newest `daily` days (weeks, months) that have one.
struct KeepRules {
    int last = 0, daily = 0, weekly = 0, monthly = 0;
    bool Any() const { return last > 0 || daily > 0 || weekly > 0 || monthly > 0; }
};

struct ForgetPlan {
    std::vector<char> keepPoint;   // per backup: a restore point the rules keep
    std::vector<std::string> why;  // per backup: the rules that keep it, or what needs it
    std::vector<size_t> remove;    // changed backups no kept point needs, oldest first
    int64_t freed = 0;             // their segment files' bytes
};
// Which backups the rules keep and which can go: a kept point keeps every backup its restore takes
// a file (or the whole list) from; the full backup and backups that are not complete are never
// removed, except those an unfinished removal names.
ForgetPlan PlanForget(const SetHistory& h, const KeepRules& rules);

// Told of each backup as its last segment goes.
using RemovedObserver = std::function<void(const Backup&)>;
// Removes the backups, each by its segments from the last to the first, after a journal naming
// them (synced) is down: a run killed on the way leaves the kept backups as they were and the next
// run finishes the journal (FinishForget). Throws EInOutError when a file cannot be removed.
void RemoveBackups(const SetHistory& h, const std::vector<size_t>& which, const RemovedObserver& removed = nullptr);
// Finishes the removal a killed run left (its journal), before anything else; the base names it
// removed. A backup of the name whose time cannot be told from the journal's (a protected one read
// without its password) is left, and so is the journal, for a run with the password. Throws as
// RemoveBackups.
std::vector<std::string> FinishForget(const std::string& segDir, const std::string& setName,
                                      const ReadKeys& keys = {});

// Parses a moment as "YYYY-MM-DD", "YYYY-MM-DD HH:MM" or "YYYY-MM-DD HH:MM:SS" ('T' for the
// space too), local time; false when it is none. A moment without seconds is the last instant of
// its minute, a date alone the last of its day.
bool ParseMoment(const std::string& text, TDateTime& moment);
// "YYYY-MM-DD HH:MM:SS"
std::string FormatMoment(TDateTime moment);

}  // namespace ok::history
