/*
 * Implements the commands that work on a set's whole history at a destination: history, find,
 * forget, mount and restore as of a moment. Guarded copies the parsed options into Args and turns
 * an exception into a message and a failed status. A command then calls LocateSet, which takes the
 * words naming the set off the front of positional, so what is left is the command's own:
 * patterns, paths or a mount point. Apart from Mount, which passes the place on, they read the
 * history with Read and work on indexes or pointers into its backups, so that history must outlive
 * them.
 */
#include "tools/history_commands.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <limits>
#include <set>
#include <unordered_set>

#include "app/backup_run.h"
#include "app/destination.h"
#include "app/program_dir.h"
#include "app/sets.h"
#include "app/settings.h"
#include "app/transfer_progress.h"
#include "app/user_interface.h"
#include "platform/errors.h"
#include "platform/file_date.h"
#include "platform/file_lock.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/rclone_file_system.h"
#include "platform/std_streams.h"
#include "restore/history.h"
#include "restore/history_restore.h"
#include "restore/restore_files.h"
#include "restore/restore_list.h"
#include "restore/restore_metadata.h"
#include "restore/restore_run.h"
#include "tools/cli/console.h"
#include "tools/mount_command.h"
#include "tools/output_text.h"
#include "tools/password_source.h"
#include "tools/run_event_json.h"
#include "tools/schedule_command.h"

namespace okcli {

const char* const kHistoryHelp =
    "usage: omnikeep history DEST/SETNAME [--json]\n"
    "       omnikeep history SETFILE DEST [--json]\n"
    "\n"
    "Lists every backup of the set at the destination, oldest first: its number (for\n"
    "'restore --backup N'), when it was made (the archive's own time), full or changed, how many\n"
    "files it holds and their size, its first segment, and whether it is complete (every segment\n"
    "there, every file its lists name held); a backup that is not says why. Every segment is\n"
    "read; nothing is written. An archive written under a password needs it.\n"
    "  --json   one object per backup: {\"type\":\"backup\",\"number\":N,\"made\":\"YYYY-MM-DDThh:mm:ss\",\n"
    "           \"kind\":\"full\"|\"changed\",\"files\":N,\"bytes\":B,\"archive_bytes\":B,\n"
    "           \"first_segment\":PATH,\"segments\":N,\"complete\":BOOL[,\"problem\":TEXT]}, then\n"
    "           {\"type\":\"summary\",\"backups\":N,\"incomplete\":N}\n"
    "Example:\n"
    "  omnikeep history /media/backup/home\n";

const char* const kFindHelp =
    "usage: omnikeep find DEST/SETNAME PATTERN... [--json]\n"
    "       omnikeep find SETFILE DEST PATTERN... [--json]\n"
    "\n"
    "Lists every version of the files that match a PATTERN across the set's history: the backup\n"
    "that holds it, when that was made, the file's size, its date and its path. A pattern\n"
    "without '/' is matched with the file's name ('*.txt'); one with '/' with the end of its\n"
    "path from a folder on ('Documents/**'), or with the whole path when it begins with '/'.\n"
    "'*' stands for any characters but '/', '**' for any including '/', '?' for one character,\n"
    "[abc] for one of a class. Quote the pattern, so that the shell leaves it alone. A changed\n"
    "backup records every file the set held then: a file it no longer names was deleted before\n"
    "it, and a line 'deleted' at that backup says so.\n"
    "  --json   {\"type\":\"version\",\"path\":P,\"backup\":N,\"made\":T,\"size\":B,\"date\":T} per\n"
    "           version, {\"type\":\"deleted\",\"path\":P,\"backup\":N,\"made\":T} per deletion,\n"
    "           then {\"type\":\"summary\",\"files\":N,\"versions\":N,\"deleted\":N}\n"
    "Examples:\n"
    "  omnikeep find /media/backup/home '*.odt'\n"
    "  omnikeep find /media/backup/home 'Documents/**'\n";

const char* const kAsOfHelp =
    "usage: omnikeep restore DEST/SETNAME [--as-of 'YYYY-MM-DD HH:MM' | --backup N]\n"
    "                        [--to DIR] [--overwrite] [--dry-run] [PATH|PATTERN...]\n"
    "\n"
    "Brings back the set as it was at a moment: for each file the newest version in the full\n"
    "backup and the changed backups made up to then (--as-of; a time without seconds reaches\n"
    "to the end of that minute, a date alone to the end of that day), or up to backup N of\n"
    "'omnikeep history' (--backup N); without either, as of the newest backup. Files a changed\n"
    "backup's whole file list does not name were deleted before it and are not brought back;\n"
    "where the archives record no such list the files of the changed backups are taken together\n"
    "(deleted files come back), and the restore says so. An absolute PATH chooses a file or,\n"
    "ending in '/', a folder; any other word is a PATTERN as for 'omnikeep find' ('*.txt',\n"
    "'notes.txt', 'Documents/', 'Documents/**'). Everything else as\n"
    "'omnikeep restore ARCHIVE.001': --to DIR, --overwrite, each file written aside and named\n"
    "only after its checksum passed.\n"
    "  --dry-run   print each file that would be written, replaced or kept, and write nothing\n"
    "  --json      JSON lines only on standard output: {\"type\":\"restoring\",\"backup\":N,...}, an\n"
    "              object per event of the runs, then {\"type\":\"summary\",\"run\":\"restore\",\"as_of\":N,\n"
    "              \"status\":S,\"files_restored\":N,\"files_not_restored\":N,\"files_kept\":N}\n"
    "Examples:\n"
    "  omnikeep restore /media/backup/home --as-of '2027-01-04 12:00' --to /tmp/home-jan4\n"
    "  omnikeep restore /media/backup/home --backup 3 '*.txt' --dry-run\n";

const char* const kForgetHelp =
    "usage: omnikeep forget DEST/SETNAME [--keep-last N] [--keep-daily D] [--keep-weekly W]\n"
    "                       [--keep-monthly M] [--dry-run] [--json]\n"
    "\n"
    "Removes the set's changed backups that no kept restore point needs. The rules keep the N\n"
    "newest backups, and the newest backup of each of the D newest days (W weeks, M months)\n"
    "that have one; a kept backup keeps every older backup a restore as of it takes a file from.\n"
    "The full backup is never removed, nor a backup that is not complete (but one a stopped\n"
    "forget began to remove). Each backup goes from its last segment to its first, after a\n"
    "journal naming it is down: a forget that is stopped leaves every kept backup whole, and the\n"
    "next one finishes the removal. Prints what it keeps (and why), what it removed and how\n"
    "much room that freed.\n"
    "  --dry-run   print what would be removed, and remove nothing\n"
    "  --json      {\"type\":\"backup\",\"number\":N,\"base\":B,\"made\":T,\"kind\":K,\"action\":\"keep\"|\"remove\",\n"
    "              \"why\":TEXT,\"archive_bytes\":B} per backup, {\"type\":\"removed\",\"number\":N,\"base\":B}\n"
    "              as each goes, then {\"type\":\"summary\",\"removed\":N,\"freed\":B,\"kept\":N,\n"
    "              \"dry_run\":BOOL}\n"
    "Example:\n"
    "  omnikeep forget /media/backup/home --keep-daily 7 --keep-weekly 4 --keep-monthly 12\n";

const char* const kMountHelp =
    "usage: omnikeep mount DEST/SETNAME MOUNTPOINT\n"
    "\n"
    "Shows the set's history read-only at the folder MOUNTPOINT (FUSE): one folder per backup,\n"
    "named by the time it was made (YYYY-MM-DDThh:mm:ss), holding the set as of that backup as\n"
    "'restore --backup N' would bring it back, and latest/, the set as of the newest backup. The\n"
    "paths below each folder are those below the folder all the set's files share. A file's bytes\n"
    "are read from its archive (and its checksum checked) when it is first opened. Runs until\n"
    "Ctrl-C or 'fusermount3 -u MOUNTPOINT'.\n"
    "Example:\n"
    "  omnikeep mount /media/backup/home /tmp/home-history &\n"
    "  diff /tmp/home-history/2027-01-04T12:00:00/Documents/letter.txt ~/Documents/letter.txt\n";

namespace {

namespace h = ok::history;

int Usage(const std::string& text, const char* help) { return UsageError(text, help); }

// What a history command works from: the table's options, the arguments (a copy the command
// takes words from) and the key the password gave.
struct Args {
    // The key and the passphrase are copied out of the archiver, so the password must have been
    // applied to it before an Args is made.
    explicit Args(CommandContext& c)
        : positional(c.o.positional), json(c.o.json), quiet(c.o.quiet), verbose(c.o.verbose), dryRun(c.o.dryRun),
          overwrite(c.o.overwrite), to(c.o.to), asOf(c.o.asOf), backup(c.o.backupNumber),
          keep{c.o.keepLast, c.o.keepDaily, c.o.keepWeekly, c.o.keepMonthly},
          keys{c.core.SegBuilder.Key, c.core.SegBuilder.Protection.Passphrase} {}
    // Shrinks as LocateSet takes its words off the front; indexes into it mean something else
    // before and after that call.
    std::vector<std::string> positional;
    bool json, quiet, verbose, dryRun, overwrite;
    std::optional<std::string> to, asOf;
    std::optional<int> backup;
    h::KeepRules keep;
    h::ReadKeys keys;  // the format's key and the passphrase of the password given
    const h::ReadKeys& Keys() const { return keys; }
};

// The names of the sets whose full backup is in the folder, for a message ("" when none).
std::string SetsIn(const std::string& folder) {
    std::vector<ok::DirEntry> entries;
    if (!ok::Fs().ListDirectory(folder, entries)) return "";
    std::set<std::string> names;
    for (const auto& e : entries) {
        // Five characters are the least that leave a name before ".001". The case of the extension
        // is ignored by SameTextAscii.
        if (e.isDirectory || e.name.size() < 5 || !ok::SameTextAscii(e.name.substr(e.name.size() - 4), ".001")) continue;
        const std::string base = e.name.substr(0, e.name.size() - 4);
        // A dated base belongs to the set before its date.
        bool dated = false;
        // A set's name may hold dashes itself, so each dash is tried as the border between name
        // and date. For a base "my-home" only "my" is tried as the name; as "home" is no date, the
        // base counts as a set of its own.
        for (size_t dash = base.find('-'); dash != std::string::npos; dash = base.find('-', dash + 1))
            if (h::ParseDatedBaseName(base.substr(0, dash), base)) dated = true;
        if (!dated) names.insert(base);
    }
    std::string text;
    // The std::set gives the names sorted and without doubles. They come from a folder's entries,
    // so each passes through TerminalSafe before it is printed.
    for (const auto& n : names) text += (text.empty() ? "" : ", ") + TerminalSafe(n, 100);
    return text;
}

// A set at a destination. segDir ends in a path delimiter, so a file name can be appended to it
// directly.
struct SetPlace {
    std::string segDir;
    std::string setName;
};

// The set from DEST/SETNAME (a trailing ".001" is taken off), or from SETFILE DEST; consumes
// the words it used from the front of positional.
std::optional<SetPlace> LocateSet(std::vector<std::string>& positional, bool setFileForm, std::string& problem) {
    // The caller must have checked the number of words: one is read here, or two with setFileForm.
    // On failure nullopt is returned and problem holds the text to show.
    SetPlace p;
    if (setFileForm) {
        p.setName = ok::SetNameFromPath(ok::ExpandFileName(positional[0]));
        const std::string dest = ok::ExpandFileName(positional[1]);
        p.segDir = ok::IncludeTrailingPathDelimiter(ok::SegmentFolderFor(ok::IncludeTrailingPathDelimiter(dest)));
        positional.erase(positional.begin(), positional.begin() + 2);
    } else {
        // Delimiters at the end are taken off, or ExtractFileName would find no name in
        // "/backup/home/". The loop stops at one character, so the root "/" stays.
        std::string full = ok::ExpandFileName(positional[0]);
        while (full.size() > 1 && ok::IsPathDelimiter(full.back())) full.pop_back();
        // An existing folder is taken for a destination given without its set, and refused. The
        // message lists the sets found in it, so the user can complete the word.
        if (ok::Fs().DirectoryExists(full)) {
            problem = positional[0] + " is a folder: give the destination and the set's name (DEST/SETNAME)";
            const std::string sets = SetsIn(ok::IncludeTrailingPathDelimiter(full));
            if (!sets.empty()) problem += "; the sets there: " + sets;
            return std::nullopt;
        }
        std::string name = ok::ExtractFileName(full);
        // The name must be longer than the extension: "home.001" becomes "home", while a bare
        // ".001" is kept as a name.
        if (name.size() > 4 && ok::SameTextAscii(name.substr(name.size() - 4), ".001"))
            name = name.substr(0, name.size() - 4);
        p.setName = name;
        p.segDir = ok::IncludeTrailingPathDelimiter(ok::ExtractFilePath(full));
        positional.erase(positional.begin());
    }
    if (p.setName.empty()) {
        problem = "no set name in " + positional[0];
        return std::nullopt;
    }
    if (!ok::Fs().DirectoryExists(p.segDir)) {
        // An empty answer means there is no remote problem to report, and the message then speaks
        // of a missing folder.
        const std::string remote = ok::RemoteFolderProblem(p.segDir);
        problem = "the destination " + p.segDir +
                  (remote.empty() ? " is not an existing folder" : " cannot be read: " + remote);
        return std::nullopt;
    }
    return p;
}

// The second word is a set file's destination when the first is a set file.
bool SetFileForm(const std::vector<std::string>& positional) {
    if (positional.size() < 2) return false;
    const std::string first = ok::ExpandFileName(positional[0]);
    const std::string ext = ok::LowerCaseAscii(ok::ExtractFileExt(first));
    // The extension ".set" decides alone, even when the file is missing. For any other name the
    // first word must be an existing file and the second an existing folder, so that "DEST/SETNAME
    // PATTERN" is not mistaken for this form.
    return ext == ".set" || (ok::Fs().FileExists(first) && ok::Fs().DirectoryExists(ok::ExpandFileName(positional[1])));
}

// The time as the JSON lines give it. Position 10 is the character after "YYYY-MM-DD", so
// "2027-01-04 12:00:00" becomes "2027-01-04T12:00:00".
std::string Iso(ok::TDateTime t) {
    std::string s = h::FormatMoment(t);
    s[10] = 'T';
    return s;
}

std::string FileDateText(int32_t date) {
    const ok::FatDateFields f = ok::UnpackFileDate(date);
    // The remainders hold each field to its width, so the result has 19 characters for ordinary
    // dates and fits the buffer even if a damaged date unpacks to large numbers. Find counts on
    // position 10 being the blank.
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", f.year % 10000, f.month % 100, f.day % 100,
                  f.hour % 100, f.minute % 100, f.second % 100);
    return text;
}

const char* KindWord(const h::Backup& b) { return b.kind == h::BackupKind::Full ? "full" : "changed"; }

// A created of 0 stands for a time that is not known; it must not be formatted as a date.
std::string Made(const h::Backup& b) { return b.created == 0 ? "unknown" : h::FormatMoment(b.created); }

std::string BackupLine(const h::Backup& b) {
    char line[512];
    // The widths are those of the heading History prints; change both together. Forget puts its
    // action in front of the same line.
    std::snprintf(line, sizeof line, "%4d  %-19s  %-7s  %7s  %10s  %s", b.number, Made(b).c_str(), KindWord(b),
                  ok::GroupedCount(static_cast<int64_t>(b.files.size())).c_str(), HumanBytes(b.bytes).c_str(),
                  TerminalSafe(b.base + ".001", 200).c_str());
    return line;
}

std::string StateText(const h::Backup& b) {
    if (b.complete) return "complete";
    // A backup that needs a password is worded differently, since nothing is known to be absent
    // from it; it merely could not be read.
    return (b.needsPassword ? "NOT READ: " : "NOT COMPLETE: ") + b.problem;
}

// A changed backup made before the full backup: the full one it was made on has been replaced.
bool BeforeFull(const h::SetHistory& hist, const h::Backup& b) {
    // hist.full is an index into backups, not a backup's number, so the number is looked up
    // through it. With the full backup as #3, the changed backups #1 and #2 give true; with no
    // full backup the answer is false.
    return hist.full && b.kind == h::BackupKind::Changed && b.number < hist.backups[*hist.full].number;
}

// Reads the history; a folder that cannot be read is an error.
std::optional<h::SetHistory> Read(const SetPlace& p, const Args& o, bool files) {
    // An incomplete backup is no error here: it stays in the list with its problem, and each
    // command decides what that means. On success the list is not empty, which RestoreAsOf needs
    // for its last element.
    h::SetHistory hist = h::ReadHistory(p.segDir, p.setName, files, o.Keys());
    if (hist.backups.empty()) {
        Err("no backup of the set " + p.setName + " in " + p.segDir);
        return std::nullopt;
    }
    return hist;
}

int History(Args& o) {
    if (o.positional.empty()) return Usage("history: missing arguments", kHistoryHelp);
    std::string problem;
    const auto place = LocateSet(o.positional, SetFileForm(o.positional), problem);
    if (!place) return Usage(problem, kHistoryHelp);
    // LocateSet has taken its words by now, so a word still there is one too many.
    if (!o.positional.empty()) return Usage("history: too many arguments", kHistoryHelp);
    const auto hist = Read(*place, o, true);
    if (!hist) return kFailed;
    int incomplete = 0;
    if (!o.json && !o.quiet)
        Out("   #  made                 kind       files        size  first segment  (state)");
    for (const auto& b : hist->backups) {
        // Counted before the output format is chosen, since the exit status needs the number with
        // --quiet too.
        if (!b.complete) ++incomplete;
        if (o.json) {
            JsonObject j;
            j.Text("type", "backup").Number("number", b.number);
            if (b.created == 0) j.Null("made");
            else j.Text("made", Iso(b.created));
            // When firstSegment is empty the path is put together from the folder and the base
            // name, so the field is present for such a backup as well.
            j.Text("kind", KindWord(b))
                .Number("files", static_cast<int64_t>(b.files.size()))
                .Number("bytes", b.bytes)
                .Number("archive_bytes", b.archiveBytes)
                .Text("first_segment", b.firstSegment.empty() ? place->segDir + b.base + ".001" : b.firstSegment)
                .Number("segments", b.segments)
                .Bool("complete", b.complete);
            if (!b.complete) j.Text("problem", b.problem);
            // These two fields exist for changed backups only; a reader of the JSON must not
            // expect them on a full one.
            if (b.kind == h::BackupKind::Changed) {
                j.Bool("whole_list", b.wholeList.has_value());
                j.Bool("before_full", BeforeFull(*hist, b));
            }
            Out(j.Line());
        } else if (!o.quiet) {
            Out(BackupLine(b) + "  (" + StateText(b) +
                (BeforeFull(*hist, b) ? "; made before the full backup: restores its own files only" : "") + ")");
        }
    }
    if (o.json)
        Out(JsonObject()
                .Text("type", "summary")
                .Number("backups", static_cast<int64_t>(hist->backups.size()))
                .Number("incomplete", incomplete)
                .Line());
    else if (!o.quiet)
        Out(std::to_string(hist->backups.size()) + " backups of " + place->setName + " in " + place->segDir +
            (incomplete ? ", " + std::to_string(incomplete) + " not complete" : ""));
    // One incomplete backup is enough for a failed status, so a script can use the command as a
    // check.
    return incomplete == 0 ? kDone : kFailed;
}

std::string Count(size_t n, const char* word) {
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

// For each path found, the backups by which it was deleted: those whose list of the set's files
// (a full backup's own files, a changed backup's recorded whole list) leaves it out while the
// backup before that knew it was there. Backups without such a list tell nothing.
template <typename Found>
std::map<std::string, std::vector<const h::Backup*>> DeletionsOf(const h::SetHistory& hist, const Found& found) {
    // The pointers point into hist.backups, so the result may be used only while hist lives and is
    // unchanged.
    std::map<std::string, std::vector<const h::Backup*>> out;
    std::map<std::string, bool> present;
    // A path starts as not there, so backups older than its first version do not count as
    // deletions.
    for (const auto& [path, list] : found) present[path] = false;
    for (const auto& b : hist.backups) {
        // A backup whose removal has begun is passed over, as its list can no longer be relied on
        // to be whole.
        if (b.forgetting) continue;
        // Only such a backup can prove that a file was gone. A changed backup without a whole list
        // may lack a file merely because it had not changed.
        const bool listsSet = b.kind == h::BackupKind::Full || b.wholeList;
        std::unordered_set<std::string> members;
        // Only paths that were asked about are gathered, which keeps the set small when the backup
        // holds many other files.
        for (const auto& f : b.files)
            if (present.count(f.path)) members.insert(f.path);
        const bool listed = b.kind == h::BackupKind::Changed && b.wholeList;
        for (auto& [path, there] : present) {
            const bool now = members.count(path) != 0 || (listed && b.wholeList->Contains(path));
            // Only the step from there to gone is recorded. Say #1 (full) holds a file and #2 and
            // #3 (changed, with whole lists) lack it: #2 is recorded, #3 is not, since there is
            // false by then. If #4 holds the file again, a later absence counts as a new deletion.
            if (listsSet && there && !now) out[path].push_back(&b);
            // A backup without a list may turn there to true by holding the file, but may not turn
            // it to false.
            if (listsSet || now) there = now;
        }
    }
    return out;
}

int Find(Args& o) {
    // The set file form needs a third word, the pattern. With two words the first is read as
    // DEST/SETNAME and the second as the pattern, whatever files exist.
    const bool setFile = o.positional.size() >= 3 && SetFileForm(o.positional);
    if (o.positional.size() < 2) return Usage("find: missing arguments", kFindHelp);
    std::string problem;
    const auto place = LocateSet(o.positional, setFile, problem);
    if (!place) return Usage(problem, kFindHelp);
    if (o.positional.empty()) return Usage("find: give a pattern (quote it)", kFindHelp);
    // Only the patterns are left in positional after LocateSet; this is another name for it, not a
    // copy.
    const std::vector<std::string>& patterns = o.positional;
    std::string pattern;
    for (const auto& p : patterns) pattern += (pattern.empty() ? "" : " or ") + p;
    auto matches = [&](const std::string& path) {
        for (const auto& p : patterns)
            if (h::GlobMatches(p, path)) return true;
        return false;
    };
    const auto hist = Read(*place, o, true);
    if (!hist) return kFailed;
    // The map orders the output by path, and within a path the versions keep the order of the
    // backups. The entries point into hist, which must not be changed while they are used.
    std::map<std::string, std::vector<std::pair<const h::Backup*, const h::BackupFile*>>> found;
    for (const auto& b : hist->backups)
        for (const auto& f : b.files)
            if (matches(f.path)) found[f.path].emplace_back(&b, &f);
    const std::map<std::string, std::vector<const h::Backup*>> deletions = DeletionsOf(*hist, found);
    size_t versions = 0, deleted = 0;
    for (const auto& entry : found) {
        const std::string& path = entry.first;  // a plain name: a lambda below takes it
        const auto& list = entry.second;
        const auto gone = deletions.find(path);
        size_t next = 0;  // the next deletion to tell, in the order of the backups
        // Merges the deletions into the versions by backup number. With versions in #1 and #4 and
        // a deletion at #2, the call for #4 prints the deletion first. next is kept between calls,
        // so a deletion is told once.
        auto tellDeletionsBefore = [&](int number) {
            if (gone == deletions.end()) return;
            // Strictly less is enough: a backup that holds a version of the path is not in its
            // list of deletions, so equal numbers do not occur.
            for (; next < gone->second.size() && gone->second[next]->number < number; ++next) {
                ++deleted;
                const h::Backup& b = *gone->second[next];
                if (o.json) {
                    JsonObject j;
                    j.Text("type", "deleted").Text("path", path);
                    // JSON text has to be UTF-8. A path that is not gets its exact bytes in a
                    // second field, from which a reader can rebuild the name.
                    if (!IsUtf8(path)) j.Text("path_base64", Base64(path));
                    Out(j.Number("backup", b.number).Text("made", Iso(b.created)).Text("kind", KindWord(b)).Line());
                } else if (!o.quiet) {
                    // The buffer takes only the short columns. The path is added to the string
                    // afterwards, so a long one is not cut off by the buffer's size.
                    char line[256];
                    std::snprintf(line, sizeof line, "%4d  %-19s  %-7s  %12s  %-19s  ", b.number, Made(b).c_str(),
                                  KindWord(b), "deleted", "");
                    Out(line + TerminalSafe(path, 400));
                }
            }
        };
        for (const auto& [b, f] : list) {
            tellDeletionsBefore(b->number);
            ++versions;
            if (o.json) {
                JsonObject j;
                j.Text("type", "version").Text("path", path);
                if (!IsUtf8(path)) j.Text("path_base64", Base64(path));
                j.Number("backup", b->number).Text("made", Iso(b->created)).Text("kind", KindWord(*b));
                j.Number("size", f->size).Text("date", FileDateText(f->fileDate).replace(10, 1, "T"));
                Out(j.Line());
            } else if (!o.quiet) {
                char line[256];
                std::snprintf(line, sizeof line, "%4d  %-19s  %-7s  %12s  %s  ", b->number, Made(*b).c_str(),
                              KindWord(*b), ok::GroupedCount(f->size).c_str(), FileDateText(f->fileDate).c_str());
                Out(line + TerminalSafe(path, 400));
            }
        }
        // No backup number is greater, so this call prints the deletions that follow the last
        // version.
        tellDeletionsBefore(std::numeric_limits<int>::max());
    }
    if (o.json)
        Out(JsonObject()
                .Text("type", "summary")
                .Number("files", static_cast<int64_t>(found.size()))
                .Number("versions", static_cast<int64_t>(versions))
                .Number("deleted", static_cast<int64_t>(deleted))
                .Line());
    else if (!o.quiet)
        Out(Count(found.size(), "file") + ", " + Count(versions, "version") + " match " + pattern +
            (deleted ? "; " + Count(deleted, "deletion") + " seen in the backups' file lists" : ""));
    // A search that could not read every backup is no answer to rely on, as history says too.
    bool partial = false;
    // The warnings go out through Err, apart from the results, and even with --quiet.
    for (const auto& b : hist->backups)
        if (!b.complete) {
            Err("backup #" + std::to_string(b.number) + " (" + b.base + ") was not searched whole: " + b.problem);
            partial = true;
        }
    // Finding nothing is a failed status, as with grep, and so is a match list from a history that
    // was only partly readable.
    return found.empty() || partial ? kFailed : kDone;
}

// Messages to standard error; each file not restored (or damaged) too, and with verbose each
// file as it is restored.
class RestoreUi final : public ok::ConsoleUserInterface {
public:
    // progress: the counts of the whole restore, which this run's add to (files and bytes done
    // by the runs before it in base).
    RestoreUi(bool verbose, RunProgress& progress, const ProgressCounts& base, JsonEventPrinter* json)
        : ok::ConsoleUserInterface("omnikeep"), verbose_(verbose), progress_(progress), base_(base), json_(json) {}
    void ShowMessage(const std::string& text, ok::MessageKind) override { Err(ok::OneLine(text)); }
    // There is nobody to answer during the run, so a question is printed and taken as refused; the
    // two functions below refuse without printing.
    bool AskOkCancel(const std::string& text, ok::MessageKind) override {
        Err(ok::OneLine(text));
        return false;
    }
    ok::Answer AskYesNoCancel(const std::string&) override { return ok::Answer::Cancel; }
    bool AskText(const std::string&, const std::string&, std::string&) override { return false; }
    void LogLineAppended(const std::string&) override {}
    void OnRunEvent(const ok::RunEvent& e) override {
        ok::UserInterface::OnRunEvent(e);  // the error that ended a run
        // With JSON each event is printed, including those the switch below ignores or shows only
        // in part.
        if (json_) json_->Print(e);
        switch (e.kind) {
            case ok::RunEventKind::FileStarted:
                // With JSON this line is held back, because standard output then carries JSON
                // lines only.
                if (verbose_ && !json_) Out(ok::RunEventLogLine(e));
                break;
            case ok::RunEventKind::FileLeftOut:
                // A file kept as it was is counted in the summary; any other is named.
                if (e.reason != ok::FileReason::Exists) Err(ok::RunEventLogLine(e));
                break;
            case ok::RunEventKind::FileNotRestored:
            case ok::RunEventKind::FileDamaged: Err(ok::RunEventLogLine(e)); break;
            case ok::RunEventKind::Progress: {
                // The event counts its own run only, so it is added to a copy of the base: 10
                // files from earlier runs and 3 in this one show as 13. Adding to the base itself
                // would count the same files again at the next event.
                ProgressCounts counts = base_;
                counts.filesDone += e.filesDone;
                counts.bytesDone += e.bytesDone;
                counts.current = e.path;
                progress_.Update(counts);
                break;
            }
            default: break;
        }
    }

private:
    bool verbose_;
    RunProgress& progress_;
    // A reference on purpose: RestoreAsOf raises the counts after a run, and the next run's
    // progress starts from them. The counts must therefore outlive this object.
    const ProgressCounts& base_;
    JsonEventPrinter* json_;
};

// A word of a restore's selection is a path when it is absolute ('/' at its end: a folder), else a
// pattern as find takes it; a relative word ending in '/' takes every file below such a folder.
std::optional<std::string> PatternOf(const std::string& word) {
    if (ok::IsAbsolutePath(word)) return std::nullopt;
    if (!word.empty() && ok::IsPathDelimiter(word.back())) return word + "**";
    return word;
}

int RestoreAsOf(Args& o) {
    if (o.positional.empty()) return Usage("restore: missing arguments", kAsOfHelp);
    std::string problem;
    const auto place = LocateSet(o.positional, false, problem);
    if (!place) return Usage(problem, kAsOfHelp);
    const auto hist = Read(*place, o, true);
    if (!hist) return kFailed;
    std::optional<size_t> last;
    if (o.backup) {
        // Numbers are taken to run from 1 to the size of the list, so backup 3 of 5 is index 2.
        // The option's parser has refused 0, which keeps the subtraction below from going
        // negative.
        if (static_cast<size_t>(*o.backup) > hist->backups.size())
            return Usage("there is no backup #" + std::to_string(*o.backup) + ": the set has " +
                             std::to_string(hist->backups.size()),
                         kAsOfHelp);
        last = static_cast<size_t>(*o.backup - 1);
    } else if (o.asOf) {
        ok::TDateTime moment = 0;
        if (!h::ParseMoment(*o.asOf, moment))
            return Usage("--as-of needs a moment as 'YYYY-MM-DD', 'YYYY-MM-DD HH:MM' or 'YYYY-MM-DD HH:MM:SS', not \"" +
                             *o.asOf + "\"",
                         kAsOfHelp);
        last = h::LastBackupAt(*hist, moment);
        // A moment before the oldest backup selects nothing. That is a failed run, not a wrong use
        // of the command, so the message goes without the help.
        if (!last) {
            Err("no backup of " + place->setName + " was made by " + *o.asOf + ": the oldest is from " +
                Made(hist->backups.front()));
            return kFailed;
        }
    } else {
        // Read does not return an empty history, so the subtraction cannot wrap around.
        last = hist->backups.size() - 1;
    }
    const h::AsOf a = h::SelectAsOf(*hist, *last);
    const h::Backup& point = hist->backups[*last];
    // A gap in a backup this point depends on ends the command before a file is written. Only the
    // first such backup is named, even if there are more.
    if (!a.incomplete.empty()) {
        const h::Backup& bad = hist->backups[a.incomplete.front()];
        if (bad.needsPassword)
            Err("backup #" + std::to_string(bad.number) + " (" + bad.base + ") cannot be read: " + bad.problem);
        else
            Err("backup #" + std::to_string(bad.number) + " (" + bad.base + ") is not complete: " + bad.problem +
                "; the set as of #" + std::to_string(point.number) + " cannot be restored whole (an earlier point, "
                "--backup N, can)");
        return kFailed;
    }
    if (o.json) {
        JsonObject j;
        j.Text("type", "restoring").Text("set", place->setName).Number("backup", point.number);
        if (point.created == 0) j.Null("made");
        else j.Text("made", Iso(point.created));
        Out(j.Text("kind", KindWord(point))
                .Number("from_backups", static_cast<int64_t>(a.used.size()))
                .Bool("whole_list", a.wholeList)
                .Bool("without_full", a.withoutFull)
                .Line());
    } else if (!o.quiet) {
        Out("restoring " + place->setName + " as of #" + std::to_string(point.number) + " (" + Made(point) + ", " +
            KindWord(point) + "), from " + std::to_string(a.used.size()) + " backups");
        if (a.withoutFull)
            Out("note: no full backup of the set was made by then (" +
                (hist->full ? "the full backup is from " + Made(hist->backups[*hist->full]) : std::string("there is none")) +
                "): only the files of the changed backups up to #" + std::to_string(point.number) + " are restored");
        if (!a.wholeList)
            Out("note: the changed backups up to #" + std::to_string(point.number) +
                " do not record the set's whole file list: a file deleted after an earlier backup is restored "
                "too (the union of their files)");
    }
    // The choice of files.
    const std::vector<std::string>& selectors = o.positional;
    // Runs parallel to selectors: an empty entry means that the word is a pattern, a filled one
    // that it is an absolute path. An entry must be added for each word, or the indexes below
    // would no longer agree.
    std::vector<std::optional<ok::PathFilter>> pathFilters;
    for (const auto& s : selectors) {
        if (PatternOf(s)) {
            pathFilters.emplace_back();
            continue;
        }
        std::string full = s;
        // The delimiter at the end is what makes the filter take the word as a folder, so it is
        // kept in its regular form.
        if (!s.empty() && ok::IsPathDelimiter(s.back())) full = ok::IncludeTrailingPathDelimiter(full);
        pathFilters.emplace_back(ok::PathFilter({full}));
    }
    std::vector<char> matched(selectors.size(), 0);
    std::vector<h::Version> chosen;
    for (const auto& v : a.files) {
        // With no words given the whole set is chosen.
        bool take = selectors.empty();
        for (size_t k = 0; k < selectors.size(); ++k) {
            const bool hit = pathFilters[k] ? pathFilters[k]->Wants(v.file.path)
                                            : h::GlobMatches(*PatternOf(selectors[k]), v.file.path);
            if (hit) matched[k] = 1, take = true;
        }
        if (take) chosen.push_back(v);
    }
    // A word that chose nothing stops the command before a file is written, so a mistyped name
    // does not pass as a smaller restore.
    for (size_t k = 0; k < selectors.size(); ++k)
        if (!matched[k]) return Usage("no file of the set as of #" + std::to_string(point.number) + " matches " +
                                          selectors[k],
                                      kAsOfHelp);
    if (o.dryRun) {
        std::vector<DryRunFile> files;
        // The third field is the number with '#' in front, as "#3". PrintDryRun shows it as text
        // and reads the number back from behind the '#' for JSON, so the form must stay.
        for (const auto& v : chosen)
            files.push_back({v.file.path, v.file.size, "#" + std::to_string(hist->backups[v.backup].number)});
        return PrintDryRun(files, h::ItemsComingBack(*hist, chosen), o.to, o.overwrite, o.quiet, o.json);
    }
    // One restore run per backup, each with the files taken from it, each to the place the
    // set-wide layout gives its files.
    ProgressCounts counts;
    // The totals cover the whole restore, not one run. counts is then shared by reference with the
    // ui and the after hook, and must stay alive until RestoreVersions returns.
    for (const auto& v : chosen) counts.bytesTotal += v.file.size;
    counts.filesTotal = static_cast<int64_t>(chosen.size());
    RunProgress progress("restoring " + place->setName + " as of #" + std::to_string(point.number));
    JsonEventPrinter jsonEvents;
    RestoreUi ui(o.verbose, progress, counts, o.json ? &jsonEvents : nullptr);
    h::AsOfHooks hooks;
    // Ctrl-C stops the run as its Abort does: no half-written file is left.
    hooks.running = [](ok::AppCore* core) { ok::StopOnInterrupt(core ? &core->run.AbortRequested : nullptr); };
    // Moves the base on when a backup's run is over. After a run of 4 files filesDone is 4, and
    // the first file of the next run shows as 5.
    hooks.after = [&](size_t, size_t files, int64_t bytes) {
        counts.filesDone += static_cast<int64_t>(files);
        counts.bytesDone += bytes;
    };
    hooks.stop = [] { return ok::InterruptSignal() != 0; };
    const h::AsOfOutcome outcome = h::RestoreVersions(*hist, chosen, {o.to, o.overwrite}, ui, hooks);
    const int32_t written = outcome.written, kept = outcome.kept, leftOut = outcome.leftOut;
    const bool failed = outcome.failed;
    progress.End();
    if (ok::InterruptSignal() != 0)
        Err("interrupted by " + ok::SignalName(ok::InterruptSignal()) +
            ": the restore stopped; no file was left half-written");
    // Files kept do not spoil success, since leaving them is what was asked for without
    // --overwrite. A restore without a full backup is not done even if each chosen file was
    // written.
    const bool done = !(failed || leftOut > 0 || a.withoutFull);
    // The status is picked in a fixed order: done, then aborted when a signal came, then failed,
    // and incomplete for the rest, such as files left out or a full backup that is absent.
    if (o.json) {
        Out(JsonObject()
                .Text("type", "summary")
                .Text("run", "restore")
                .Number("as_of", point.number)
                .Text("status", done ? "done" : ok::InterruptSignal() != 0 ? "aborted" : failed ? "failed" : "incomplete")
                .Number("files_restored", written)
                .Number("files_not_restored", leftOut)
                .Number("files_kept", kept)
                .Line());
    } else if (!o.quiet) {
        Out(Count(static_cast<size_t>(written), "file") + " restored as of #" + std::to_string(point.number) +
            (leftOut ? ", " + std::to_string(leftOut) + " could not be restored" : ""));
        if (kept > 0) {
            const bool one = kept == 1;
            Out(Count(static_cast<size_t>(kept), "file") + (one ? " was" : " were") + " there already and " +
                (one ? "was" : "were") + " left as " + (one ? "it is" : "they are") + " (--overwrite replaces " +
                (one ? "it" : "them") + ")");
        }
    }
    // Without its full backup the set is not restored whole: no success.
    return done ? kDone : kFailed;
}

int Mount(Args& o) {
    // Exactly two words are required before LocateSet takes the first; the mount point is then
    // positional[0].
    if (o.positional.size() != 2) return Usage("mount needs DEST/SETNAME and MOUNTPOINT", kMountHelp);
    std::string problem;
    const auto place = LocateSet(o.positional, false, problem);
    if (!place) return Usage(problem, kMountHelp);
    const std::string mountPoint = ok::ExpandFileName(o.positional[0]);
    // The folder has to exist already; it is not made here.
    if (!ok::Fs().DirectoryExists(mountPoint)) {
        Err("the mount point " + o.positional[0] + " is not an existing folder");
        return kFailed;
    }
    return RunMount(place->segDir, place->setName, mountPoint, o.Keys());
}

int Forget(Args& o) {
    if (o.positional.empty()) return Usage("forget: missing arguments", kForgetHelp);
    // Refused without a rule, because then nothing would say which changed backups are to stay. A
    // rule given as 0 leaves its field as if it had not been given.
    if (!o.keep.Any())
        return Usage("forget needs at least one rule of what to keep (--keep-last, --keep-daily, --keep-weekly, "
                     "--keep-monthly)",
                     kForgetHelp);
    std::string problem;
    const auto place = LocateSet(o.positional, false, problem);
    if (!place) return Usage(problem, kForgetHelp);
    if (!o.positional.empty()) return Usage("forget: too many arguments", kForgetHelp);
    // No backup of the set may run meanwhile: it holds this lock.
    std::unique_ptr<ok::FileLock> lock;
    // The lock is taken before the history is read, so the plan fits what is removed later, and it
    // is held until the function returns. A dry run removes nothing and goes without it.
    if (!o.dryRun) {
        lock = ok::LockSetAtDestination(place->segDir, place->setName, ok::DestinationIsChangeable(place->segDir));
        if (!lock) {
            Err("a backup of the set " + place->setName + " is running in " + place->segDir + ": forget it later");
            return kFailed;
        }
    }
    // A removal a stopped forget left is finished first: it was decided then.
    if (!o.dryRun && ok::Fs().FileExists(place->segDir + h::ForgetJournalName(place->setName))) {
        for (const auto& base : h::FinishForget(place->segDir, place->setName, o.Keys()))
            if (!o.quiet) Out("finished removing " + TerminalSafe(base, 200) + " (a forget was stopped before)");
    }
    // Read only after a stopped removal has been finished, so the plan does not count backups that
    // have just gone.
    const auto hist = Read(*place, o, true);
    if (!hist) return kFailed;
    const h::ForgetPlan plan = h::PlanForget(*hist, o.keep);
    // plan.remove holds indexes into backups, not backup numbers. They are turned into one mark
    // per backup, so the listing can ask for each in its own order; plan.why is read with the same
    // index.
    std::vector<char> removing(hist->backups.size(), 0);
    for (size_t i : plan.remove) removing[i] = 1;
    for (size_t i = 0; i < hist->backups.size(); ++i) {
        const h::Backup& b = hist->backups[i];
        if (o.json) {
            JsonObject j;
            j.Text("type", "backup").Number("number", b.number).Text("base", b.base);
            if (b.created == 0) j.Null("made");
            else j.Text("made", Iso(b.created));
            j.Text("kind", KindWord(b)).Text("action", removing[i] ? "remove" : "keep");
            if (!removing[i]) j.Text("why", plan.why[i]);
            Out(j.Number("archive_bytes", b.archiveBytes).Line());
        } else if (!o.quiet) {
            // "keep" is padded to the six characters of "remove", which keeps the columns below
            // each other.
            Out(std::string(removing[i] ? "remove" : "keep  ") + BackupLine(b) +
                (removing[i] ? "" : "  (" + plan.why[i] + ")"));
        }
    }
    // Serves the dry run with the planned numbers and the real run with those counted. Of 10
    // backups with 3 removed, "kept" is 7.
    auto summary = [&](size_t removed, int64_t freed) {
        Out(JsonObject()
                .Text("type", "summary")
                .Number("removed", static_cast<int64_t>(removed))
                .Number("freed", freed)
                .Number("kept", static_cast<int64_t>(hist->backups.size() - removed))
                .Bool("dry_run", o.dryRun)
                .Line());
    };
    // The last exit before anything is removed; the plan has been shown in full by now.
    if (o.dryRun) {
        if (o.json) summary(plan.remove.size(), plan.freed);
        else if (!o.quiet)
            Out("would remove " + std::to_string(plan.remove.size()) + " backups and free " + HumanBytes(plan.freed) +
                " (" + ok::GroupedCount(plan.freed) + " bytes); nothing was removed (--dry-run)");
        return kDone;
    }
    int64_t freed = 0;
    size_t removed = 0;
    // Counted as each backup goes, not taken from the plan. If RemoveBackups throws, the lines
    // already printed name what is gone, and Guarded reports the error in place of a summary.
    h::RemoveBackups(*hist, plan.remove, [&](const h::Backup& b) {
        ++removed;
        freed += b.archiveBytes;
        if (o.json) Out(JsonObject().Text("type", "removed").Number("number", b.number).Text("base", b.base).Line());
        else if (!o.quiet) Out("removed #" + std::to_string(b.number) + " " + TerminalSafe(b.base, 200));
    });
    if (o.json) summary(removed, freed);
    else if (!o.quiet)
        Out("removed " + std::to_string(removed) + " backups, freed " + HumanBytes(freed) + " (" +
            ok::GroupedCount(freed) + " bytes); " + std::to_string(hist->backups.size() - removed) + " kept");
    return kDone;
}

}  // namespace

int PrintDryRun(const std::vector<DryRunFile>& files, const std::vector<std::string>& alsoShared,
                const std::optional<std::string>& to, bool overwrite, bool quiet, bool json) {
    // The shared folder must be known before the first target is made, so the files are gone
    // through twice. alsoShared takes part in it without being listed: an archived folder or link
    // can make the shared folder a higher one and so change where the files land.
    ok::CommonFolder common;
    for (const auto& f : files) common.Add(f.path);
    for (const auto& k : alsoShared) common.Add(k);
    const std::string folder = to ? ok::IncludeTrailingPathDelimiter(ok::ExpandFileName(*to)) : "";
    int64_t writes = 0, replaces = 0, keeps = 0, bytes = 0;
    for (const auto& f : files) {
        std::string target = f.path;
        if (to) {
            // Cuts off the shared folder and the delimiters after it. For /data/a.txt and
            // /data/docs/b.txt with --to /tmp/x the shared folder is /data, so the second goes to
            // /tmp/x/docs/b.txt. Without the loop the joined path could hold a double '/'.
            size_t at = common.Folder().size();
            while (at < f.path.size() && ok::IsPathDelimiter(f.path[at])) ++at;
            target = folder + f.path.substr(at);
        }
        const bool there = ok::Fs().ExistsOrLink(target);
        // The words are padded to seven characters for the column. The statement below uses the
        // same choice to pick one of the three counters and adds one to it.
        const char* what = !there ? "write  " : overwrite ? "replace" : "keep   ";
        (!there ? writes : overwrite ? replaces : keeps) += 1;
        // A file that is kept costs no room, so it adds no bytes.
        if (!there || overwrite) bytes += f.size;
        if (json) {
            JsonObject j;
            j.Text("type", "would_restore").Text("action", !there ? "write" : overwrite ? "replace" : "keep");
            j.Text("path", target);
            if (!IsUtf8(target)) j.Text("path_base64", Base64(target));
            j.Text("from_path", f.path);
            // Skips the '#', so "#12" gives 12. from is empty when a single archive is restored,
            // and the field is then left out.
            if (!f.from.empty()) j.Number("backup", std::atoi(f.from.c_str() + 1));
            Out(j.Number("size", f.size).Line());
        } else if (!quiet) {
            char line[160];
            std::snprintf(line, sizeof line, "%s  %-4s %12s  ", what, f.from.c_str(), ok::GroupedCount(f.size).c_str());
            Out(line + TerminalSafe(target, 400));
        }
    }
    if (json)
        Out(JsonObject()
                .Text("type", "summary")
                .Text("run", "restore")
                .Bool("dry_run", true)
                .Number("would_write", writes)
                .Number("would_replace", replaces)
                .Number("would_keep", keeps)
                .Number("bytes", bytes)
                .Line());
    else if (!quiet)
        Out(Count(static_cast<size_t>(writes), "file") + " would be written, " + std::to_string(replaces) + " replaced, " +
            std::to_string(keeps) + " kept as they are" + (keeps && !overwrite ? " (--overwrite replaces them)" : "") +
            "; " + HumanBytes(bytes) + "; nothing was written (--dry-run)");
    return kDone;
}

// Only "schedule" is handled outside the option table; its words go to RunHistoryCommand unparsed.
bool TakesCommand(const std::vector<std::string>& args) { return !args.empty() && args[0] == "schedule"; }

bool RestoresASet(const Options& o) {
    // Either option settles it without a look at the disk. With no set named, RestoreAsOf reports
    // the missing argument.
    if (o.asOf || o.backupNumber) return true;
    if (o.positional.empty()) return false;
    // DEST/SETNAME: the word names no file, and SETNAME.001 is there.
    const std::string full = ok::ExpandFileName(o.positional[0]);
    // A word that names something existing is not taken for a set, so "home.001" itself is
    // restored as an archive. For "/backup/home" the file "home.001" is looked for in /backup
    // without regard to case.
    return !ok::Fs().Exists(full) &&
           !ok::FindFileNoCase(ok::ExtractFilePath(full), ok::ExtractFileName(full) + ".001").empty();
}

// Each command of the table runs with its own words; an error of the history itself (a folder
// that cannot be read, a removal that fails) is told and is status 1.
template <int (*F)(Args&)>
int Guarded(CommandContext& c) {
    // A fresh copy for each call: the command takes words from it, and the options in the context
    // stay whole.
    Args a(c);
    try {
        return F(a);
    } catch (const std::exception& e) {
        // The causes are joined into one line, so a failure makes a single message.
        Err(ok::OneLine(ok::MessageWithCauses(e)));
        return kFailed;
    }
}

// The command is a template argument, so each line makes its own version of Guarded with the plain
// signature that takes a CommandContext.
int RunHistory(CommandContext& c) { return Guarded<History>(c); }
int RunFind(CommandContext& c) { return Guarded<Find>(c); }
int RunForget(CommandContext& c) { return Guarded<Forget>(c); }
int RunMountCommand(CommandContext& c) { return Guarded<Mount>(c); }
int RunRestoreOfSet(CommandContext& c) { return Guarded<RestoreAsOf>(c); }

const char* HistoryGeneralHelp() {
    return "\n"
           "Commands over a set's history at a destination (DEST/SETNAME: the folder and the set's name):\n"
           "  history DEST/SETNAME [--json]\n"
           "                         every backup of the set, oldest first, and whether it is complete\n"
           "  find DEST/SETNAME PATTERN [--json]\n"
           "                         every version of the files matching PATTERN ('*.txt', 'Docs/**')\n"
           "  restore DEST/SETNAME [--as-of 'YYYY-MM-DD HH:MM' | --backup N] [--to DIR] [--overwrite]\n"
           "          [--dry-run] [PATH|PATTERN...]\n"
           "                         the set as it was at a moment (help restore-as-of)\n"
           "  forget DEST/SETNAME --keep-last N --keep-daily D --keep-weekly W --keep-monthly M\n"
           "         [--dry-run]     remove the changed backups no kept restore point needs\n"
           "  schedule SETFILE DEST --daily HH:MM | --weekly DAY HH:MM [--changed] [--method M]\n"
           "  schedule --list | --remove SETFILE DEST\n"
           "                         a systemd user timer (or crontab line) for the backup\n"
           "  mount DEST/SETNAME MOUNTPOINT\n"
           "                         the history read-only, a folder per backup and latest/ (FUSE)\n"
           "  backup PATH... DEST [--name NAME] [--exclude PATTERN]... [--exclude-file F]\n"
           "                         back up folders and files without a set file\n"
           "These take the password from OMNIKEEP_PASSWORD or --password-command CMD as well.\n";
}

// Null tells the caller that the name has no help here.
const char* HistoryHelpFor(const std::string& command) {
    if (command == "restore-as-of") return kAsOfHelp;
    if (command == "schedule") return ScheduleHelp();
    return nullptr;
}

int RunHistoryCommand(const std::vector<std::string>& args) {
    // Drops the command's own name. args must not be empty, or begin() + 1 would pass the end;
    // TakesCommand is true only for a list that has that first word.
    return RunSchedule(std::vector<std::string>(args.begin() + 1, args.end()));
}

}  // namespace okcli
