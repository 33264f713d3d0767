#include "restore/history.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "app/destination.h"
#include "app/program_dir.h"
#include "app/settings.h"
#include "platform/errors.h"
#include "platform/file_sync.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/text_file.h"
#include "restore/archive_check.h"
#include "restore/restore_list.h"
#include "restore/restore_metadata.h"
#include "restore/restore_side.h"
#include "segment/seg_extension.h"
#include "segment/seg_format.h"
#include "segment/seg_protect.h"

namespace ok::history {

std::optional<std::vector<std::string>> ReadRecordedSetList(AppCore& opened) {
    for (const TSegArc& arc : opened.SegBuilder.ArcList()) {
        if (!arc.Listing || !arc.Listing->setList) continue;
        std::vector<std::string> paths;
        paths.reserve(arc.Listing->setList->size());
        for (const auto& name : *arc.Listing->setList) {
            const std::string native = FromStoredName(name);
            paths.push_back(IsAbsolutePath(native) ? native : ArchivedPath(arc, native));
        }
        return paths;
    }
    return std::nullopt;
}

namespace {

WholeSetListReader& Reader() {
    static WholeSetListReader reader = ReadRecordedSetList;
    return reader;
}

// Reads digits at text[at...]: 1 or 2 of them (leading zeros allowed); -1 when there are none.
int Number(const std::string& text, size_t& at, size_t most = 2) {
    const size_t start = at;
    int n = 0;
    while (at < text.size() && at - start < most && text[at] >= '0' && text[at] <= '9') n = n * 10 + (text[at++] - '0');
    return at == start ? -1 : n;
}

bool Take(const std::string& text, size_t& at, char c) {
    if (at >= text.size() || text[at] != c) return false;
    ++at;
    return true;
}

// A quiet user interface: the history reads archives for the user, who is told by the caller
// what was found; every question is answered Cancel, and the volume messages are kept as the
// reason a backup is incomplete.
class ReadingUi final : public ConsoleUserInterface {
public:
    std::string lastMessage;
    void ShowMessage(const std::string& text, MessageKind) override { lastMessage = OneLine(text); }
    bool AskOkCancel(const std::string& text, MessageKind) override {
        lastMessage = OneLine(text);
        return false;
    }
    Answer AskYesNoCancel(const std::string&) override { return Answer::Cancel; }
    bool AskText(const std::string&, const std::string&, std::string&) override { return false; }
    void LogLineAppended(const std::string&) override {}
    void OnRunEvent(const RunEvent&) override {}
};

// The segment numbers of base in the folder's entries ("base.001" -> 1), any letter case.
std::vector<std::pair<int, std::string>> SegmentsOf(const std::vector<DirEntry>& entries, const std::string& base) {
    std::vector<std::pair<int, std::string>> out;
    for (const auto& e : entries) {
        if (e.isDirectory || e.name.size() < base.size() + 4 || e.name[base.size()] != '.') continue;
        if (!SameTextAscii(std::string_view(e.name).substr(0, base.size()), base)) continue;
        const std::string ext = e.name.substr(base.size() + 1);
        if (ext.size() < 3 || ext.find_first_not_of("0123456789") != std::string::npos) continue;
        const int n = std::atoi(ext.c_str());
        if (n >= 1 && (ext.size() == 3 || ext[0] != '0')) out.emplace_back(n, e.name);
    }
    std::sort(out.begin(), out.end());
    return out;
}

// Reads the ID header and segment header of the first segment: created, or why not.
std::string ReadHeader(const std::string& path, Backup& b) {
    uint8_t bytes[kSegIdSize + kSegHeaderSize] = {};
    size_t got = 0;
    try {
        std::unique_ptr<FileStream> f = Fs().OpenRead(path, ShareMode::Shared);
        got = f->ReadUpTo(bytes, sizeof bytes);
        f->Close();
    } catch (const Exception& e) {
        return e.Message();
    }
    if (got < sizeof bytes) return "its first segment is cut short";
    const auto id = DecodeSegId(bytes);
    if (!id || id->Number != 1) return "its first segment's header is damaged";
    // A protected archive's segment header is sealed with the rest of its stream.
    if (IsProtectedFirstSegment(bytes, got)) {
        b.protectedArchive = true;
        return "";
    }
    const auto header = DecodeSegHeader(bytes + kSegIdSize);
    if (!header) return "its segment header is damaged";
    b.created = header->Created;
    return "";
}

// Checks each segment's ID header: the number it carries.
std::string CheckSegmentIds(const std::vector<std::pair<int, std::string>>& segs, const std::string& dir) {
    for (const auto& [n, name] : segs) {
        uint8_t bytes[kSegIdSize] = {};
        size_t got = 0;
        try {
            std::unique_ptr<FileStream> f = Fs().OpenRead(dir + name, ShareMode::Shared);
            got = f->ReadUpTo(bytes, sizeof bytes);
            f->Close();
        } catch (const Exception& e) {
            return name + ": " + e.Message();
        }
        const auto id = got < sizeof bytes ? std::nullopt : DecodeSegId(bytes);
        if (!id || id->Number != n) return "segment " + name + " is damaged (its header is not segment " +
                                           std::to_string(n) + "'s)";
    }
    return "";
}

void SetUpCore(AppCore& core, const ReadKeys& keys) {
    core.state.ProgramDir = ResolveProgramDir();
    try {
        ReadOptionsFile(core);
    } catch (const Exception&) {
        // An unreadable options file leaves the defaults: reading archives needs none of it.
    }
    core.state.AutoMode = true;
    UseKeys(core, keys);
}

const char* const kGiveThePassword =
    "give it (OMNIKEEP_PASSWORD, --password-command, --password-prompt or --password-fd N)";

// A protected backup that cannot be opened: without a password, or with one that does not open it.
std::string ProtectedProblem(const ReadKeys& keys, const std::string& why, Backup& b) {
    b.needsPassword = true;
    if (!keys.passphrase) return std::string("protected (strong protection): ") + kGiveThePassword;
    // The reader's own words tell a wrong password from a segment that is missing.
    return why.empty() ? "the password given does not open it" : why;
}

// The created field of a protected backup, read from its sealed stream; why not ("" when read).
std::string ReadSealedCreated(const std::string& dir, const std::string& base, const ReadKeys& keys,
                              TDateTime& created) {
    TSegArchiver a;
    a.SegPopUp = false;
    a.SetSegDir(dir);
    a.SetSegBaseName(base);
    a.Key = keys.key;
    a.Protection.Passphrase = keys.passphrase;
    try {
        TSegArcList list;
        TSegHeader header;
        a.SegReadArcList(list, header);
        created = header.Created;
    } catch (const Exception& e) {
        return OneLine(MessageWithCauses(e));
    }
    return "";
}

// Why the lists could not be read, told as the user can act on it: an archive written under a
// password that was not given, or not this one, says so.
std::string ReadProblem(const std::string& why, int32_t key, Backup& b) {
    const bool keyed = why.find("valid key required") != std::string::npos ||
                       why.find("Bad decode table") != std::string::npos;
    if (!keyed) return why;
    b.needsPassword = true;
    if (key == 0)
        return "written under a password: give it (OMNIKEEP_PASSWORD, --password-command, --password-prompt or "
               "--password-fd N)";
    return "the password given does not open it (or its lists are damaged): " + why;
}

void ReadFiles(Backup& b, const ReadKeys& keys) {
    const int32_t key = keys.key;
    ReadingUi ui;
    AppCore core(ui);
    SetUpCore(core, keys);
    try {
        if (!OpenBackup(core, b)) {
            b.complete = false;
            if (b.problem.empty())
                b.problem = b.protectedArchive ? ProtectedProblem(keys, ui.lastMessage, b)
                            : ui.lastMessage.empty() ? "its lists cannot be read"
                                                     : ReadProblem(ui.lastMessage, key, b);
            return;
        }
        if (b.protectedArchive) b.created = core.SegBuilder.SegHeader().Created;
        if (Reader())
            if (std::optional<std::vector<std::string>> list = Reader()(core)) b.wholeList = PathSet(*list);
        b.keptItems = KeptItemPaths(core.SegBuilder.ArcList());
        const ArchiveListing listing = ListArchiveFiles(core);
        for (const auto& f : listing.files) {
            b.files.push_back({f.path, f.size, f.fileDate});
            b.bytes += f.size;
        }
        if (!listing.problems.empty() && b.problem.empty()) {
            b.complete = false;
            b.problem = std::to_string(listing.problems.size()) + " files damaged (first: " +
                        listing.problems.front().path + ": " + listing.problems.front().message + ")";
        }
    } catch (const std::exception& e) {
        b.complete = false;
        if (b.problem.empty()) {
            const std::string why = OneLine(MessageWithCauses(e));
            if (ui.lastMessage.rfind("Unable to locate", 0) == 0)
                b.problem = "segment " + std::to_string(b.segments + 1) + " is missing (or segment " +
                            std::to_string(b.segments) + " is cut short)";
            else
                b.problem = ReadProblem(why, key, b);
        }
    }
    if (b.problem.empty()) b.complete = true;
}

// A backup a removal's journal names: its base name and its created field, so that a new backup
// that took the name of one removed before is never taken for it.
struct JournalEntry {
    std::string base;
    TDateTime created = 0;  // 0: not recorded
    bool Names(const Backup& b) const {
        if (!SameTextAscii(base, b.base)) return false;
        // A backup whose time cannot be read is taken for the one named, unless it is a protected
        // one whose time only its password tells: that one is never taken on a guess.
        return created == 0 || created == b.created || (b.created == 0 && !b.protectedArchive);
    }
    bool NamesBase(const Backup& b) const { return SameTextAscii(base, b.base); }
};

std::vector<std::string> JournalLines(const std::string& path) {
    std::vector<std::string> lines;
    if (!Fs().FileExists(path)) return lines;
    std::string text;
    {
        std::unique_ptr<FileStream> f = Fs().OpenRead(path, ShareMode::Shared);
        const int64_t size = f->Size();
        text.resize(static_cast<size_t>(std::max<int64_t>(0, size)));
        if (!text.empty()) text.resize(f->ReadUpTo(text.data(), text.size()));
        f->Close();
    }
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        if (end > at) lines.push_back(text.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

// The journal's lines: the created field (as a number that reads back exactly), a tab, the base.
std::vector<JournalEntry> JournalEntries(const std::string& path) {
    std::vector<JournalEntry> out;
    for (const auto& line : JournalLines(path)) {
        JournalEntry e;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos) {
            e.base = line;
        } else {
            e.created = std::strtod(line.substr(0, tab).c_str(), nullptr);
            e.base = line.substr(tab + 1);
        }
        out.push_back(e);
    }
    return out;
}

std::string JournalLine(const std::string& base, TDateTime created) {
    char number[40];
    std::snprintf(number, sizeof number, "%.17g", created);
    return std::string(number) + "\t" + base;
}

// Deletes a backup's segments from the last to the first: until its first segment goes it is an
// incomplete backup that the journal names.
void DeleteSegments(const std::string& dir, const std::string& base) {
    std::vector<DirEntry> entries;
    if (!Fs().ListDirectory(dir, entries)) throw EInOutError("cannot read the folder " + dir);
    auto segs = SegmentsOf(entries, base);
    for (auto it = segs.rbegin(); it != segs.rend(); ++it) {
        if (!Fs().Delete(dir + it->second) && Fs().ExistsOrLink(dir + it->second))
            throw EInOutError("cannot remove " + dir + it->second);
    }
}

// Day number and the fields of a local moment for the keep rules.
struct Calendar {
    int year, month, day, isoYear, isoWeek;
};
Calendar CalendarOf(TDateTime t) {
    const DateTimeFields f = DecodeDateTime(t);
    std::tm tm{};
    tm.tm_year = f.year - 1900;
    tm.tm_mon = f.month - 1;
    tm.tm_mday = f.day;
    tm.tm_hour = 12;
    tm.tm_isdst = -1;
    std::mktime(&tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%G %V", &tm);
    Calendar c{f.year, f.month, f.day, 0, 0};
    std::sscanf(buf, "%d %d", &c.isoYear, &c.isoWeek);
    return c;
}

bool MatchHere(const char* p, const char* s) {
    for (;;) {
        if (*p == '\0') return *s == '\0';
        if (p[0] == '*' && p[1] == '*') {
            p += 2;
            // "**/" also stands for no folder at all.
            if (*p == '/' && MatchHere(p + 1, s)) return true;
            for (const char* t = s;; ++t) {
                if (MatchHere(p, t)) return true;
                if (*t == '\0') return false;
            }
        }
        if (*p == '*') {
            ++p;
            for (const char* t = s;; ++t) {
                if (MatchHere(p, t)) return true;
                if (*t == '\0' || *t == '/') return false;
            }
        }
        if (*s == '\0') return false;
        if (*p == '?') {
            if (*s == '/') return false;
            ++p, ++s;
            continue;
        }
        if (*p == '[') {
            const char* q = p + 1;
            const bool negate = *q == '!' || *q == '^';
            if (negate) ++q;
            bool found = false;
            bool first = true;
            while (*q != '\0' && (first || *q != ']')) {
                first = false;
                if (q[1] == '-' && q[2] != '\0' && q[2] != ']') {
                    if (static_cast<unsigned char>(*s) >= static_cast<unsigned char>(q[0]) &&
                        static_cast<unsigned char>(*s) <= static_cast<unsigned char>(q[2]))
                        found = true;
                    q += 3;
                } else {
                    if (*q == *s) found = true;
                    ++q;
                }
            }
            if (*q != ']') {  // no closing bracket: a plain '['
                if (*s != '[') return false;
                ++p, ++s;
                continue;
            }
            if (found == negate || *s == '/') return false;
            p = q + 1;
            ++s;
            continue;
        }
        if (*p == '\\' && p[1] != '\0') ++p;
        if (*p != *s) return false;
        ++p, ++s;
    }
}

// The suppliers of a restore as of each backup in turn, as SelectAsOf gives them: the newest
// version of each member path and the backup whose whole list gave the members, kept up to date as
// the backups are added oldest first.
class NeededSweep {
public:
    explicit NeededSweep(size_t n) : supplies_(n, 0) {}

    void Add(const SetHistory& h, size_t i) {
        const Backup& b = h.backups[i];
        if (b.forgetting) return;
        // A full backup supersedes every backup before it.
        if (h.full && *h.full == i) {
            newest_.clear();
            std::fill(supplies_.begin(), supplies_.end(), 0);
            listed_.reset();
        }
        for (const auto& f : b.files) {
            auto [it, added] = newest_.try_emplace(f.path, i);
            if (!added) {
                --supplies_[it->second];
                it->second = i;
            }
            ++supplies_[i];
        }
        const bool full = b.kind == BackupKind::Full;
        if (full || b.wholeList) {
            listed_ = i;
            if (b.wholeList) {
                for (auto it = newest_.begin(); it != newest_.end();) {
                    if (b.wholeList->Contains(it->first)) {
                        ++it;
                    } else {
                        --supplies_[it->second];
                        it = newest_.erase(it);
                    }
                }
            }
        }
    }

    std::vector<size_t> Needed() const {
        std::vector<size_t> out;
        for (size_t k = 0; k < supplies_.size(); ++k)
            if (supplies_[k] > 0 || (listed_ && *listed_ == k)) out.push_back(k);
        return out;
    }

private:
    std::unordered_map<std::string, size_t> newest_;
    std::vector<int64_t> supplies_;
    std::optional<size_t> listed_;
};

}  // namespace

std::optional<DatedName> ParseDatedBaseName(const std::string& setName, const std::string& base) {
    if (base.size() <= setName.size() + 1 || !StartsWithTextAscii(base, setName) || base[setName.size()] != '-')
        return std::nullopt;
    DatedName d;
    size_t at = setName.size() + 1;
    d.month = Number(base, at);
    if (d.month < 1 || d.month > 12 || !Take(base, at, '-')) return std::nullopt;
    d.day = Number(base, at);
    if (d.day < 1 || d.day > 31 || !Take(base, at, ' ')) return std::nullopt;
    d.hour = Number(base, at);
    if (d.hour < 0 || d.hour > 23 || !Take(base, at, '.')) return std::nullopt;
    d.minute = Number(base, at);
    if (d.minute < 0 || d.minute > 59) return std::nullopt;
    if (at == base.size()) return d;
    if (!Take(base, at, '.')) return std::nullopt;
    d.second = Number(base, at);
    if (d.second < 0 || d.second > 59) return std::nullopt;
    if (at == base.size()) return d;
    if (!Take(base, at, '-')) return std::nullopt;
    d.counter = Number(base, at, 9);
    if (d.counter < 2 || at != base.size()) return std::nullopt;
    return d;
}

PathSet::PathSet(const std::vector<std::string>& paths) {
    hashes_.reserve(paths.size());
    const std::hash<std::string> hash;
    for (const auto& p : paths) hashes_.push_back(hash(p));
    std::sort(hashes_.begin(), hashes_.end());
    hashes_.erase(std::unique(hashes_.begin(), hashes_.end()), hashes_.end());
}

bool PathSet::Contains(const std::string& path) const {
    return std::binary_search(hashes_.begin(), hashes_.end(), std::hash<std::string>()(path));
}

std::string SetNameOfBase(const std::string& base) {
    for (size_t dash = base.find('-'); dash != std::string::npos; dash = base.find('-', dash + 1))
        if (dash > 0 && ParseDatedBaseName(base.substr(0, dash), base)) return base.substr(0, dash);
    return base;
}

void UseWholeSetListReader(WholeSetListReader reader) { Reader() = std::move(reader); }

std::string ForgetJournalName(const std::string& setName) { return LowerCaseAscii(setName) + ".omnikeep-forget"; }

void UseKeys(AppCore& core, const ReadKeys& keys) {
    core.SegBuilder.Key = keys.key;
    core.SegBuilder.Protection.Passphrase = keys.passphrase;
}

SetHistory ReadHistory(const std::string& segDir, const std::string& setName, bool readFiles, const ReadKeys& keys) {
    SetHistory h;
    h.keys = keys;
    h.segDir = IncludeTrailingPathDelimiter(segDir);
    h.setName = setName;
    std::vector<DirEntry> entries;
    if (!Fs().ListDirectory(h.segDir, entries)) throw EInOutError("cannot read the folder " + h.segDir);
    const std::vector<JournalEntry> journal = JournalEntries(h.segDir + ForgetJournalName(setName));

    struct Found {
        Backup b;
        std::optional<DatedName> dated;
    };
    std::vector<Found> found;
    std::unordered_set<std::string> seen;
    for (const auto& e : entries) {
        if (e.isDirectory || e.name.size() < 5) continue;
        const std::string base = e.name.substr(0, e.name.size() - 4);
        if (!SameTextAscii(std::string_view(e.name).substr(e.name.size() - 4), ".001")) continue;
        Found f;
        if (SameTextAscii(base, setName)) f.b.kind = BackupKind::Full;
        else if ((f.dated = ParseDatedBaseName(setName, base))) f.b.kind = BackupKind::Changed;
        else continue;
        if (!seen.insert(LowerCaseAscii(base)).second) continue;  // HOME.001 beside home.001: one set
        f.b.base = base;
        f.b.firstSegment = h.segDir + e.name;
        found.push_back(std::move(f));
    }
    // Bases whose first segment went already but whose later ones a stopped removal left.
    for (const auto& e : journal) {
        if (seen.count(LowerCaseAscii(e.base))) continue;
        if (SegmentsOf(entries, e.base).empty()) continue;
        Found f;
        f.b.base = e.base;
        f.b.kind = BackupKind::Changed;
        f.dated = ParseDatedBaseName(setName, e.base);
        seen.insert(LowerCaseAscii(e.base));
        found.push_back(std::move(f));
    }

    for (Found& f : found) {
        Backup& b = f.b;
        const auto segs = SegmentsOf(entries, b.base);
        for (const auto& s : segs) {
            if (s.first != b.segments + 1) break;
            ++b.segments;
            b.archiveBytes += Fs().FileSize(h.segDir + s.second);
        }
        if (b.segments < static_cast<int>(segs.size()))
            b.problem = "segment " + std::to_string(b.segments + 1) + " is missing";
        if (b.firstSegment.empty()) {
            b.problem = "its first segment is missing";
        } else {
            const std::string why = ReadHeader(b.firstSegment, b);
            if (!why.empty() && b.problem.empty()) b.problem = why;
        }
        if (b.problem.empty()) b.problem = CheckSegmentIds(segs, h.segDir);
        // A protected backup the journal may name: its time, from its sealed header, tells.
        const bool named = std::any_of(journal.begin(), journal.end(), [&](const JournalEntry& e) { return e.NamesBase(b); });
        if (named && b.protectedArchive && keys.passphrase) ReadSealedCreated(h.segDir, b.base, keys, b.created);
        for (const auto& e : journal)
            if (e.Names(b)) b.forgetting = true;
        if (b.forgetting && b.problem.empty()) b.problem = "a removal of it was stopped";
        if (b.protectedArchive && b.problem.empty()) {
            if (!keys.passphrase) {
                b.problem = ProtectedProblem(keys, "", b);
            } else if (!readFiles) {
                const std::string why = ReadSealedCreated(h.segDir, b.base, keys, b.created);
                if (!why.empty()) b.problem = ProtectedProblem(keys, why, b);
            }
        }
        b.complete = b.problem.empty();
        if (readFiles && b.problem.empty()) ReadFiles(b, keys);
    }

    // A backup whose time cannot be read goes last: it is no point in time to restore as of.
    std::sort(found.begin(), found.end(), [](const Found& x, const Found& y) {
        if ((x.b.created == 0) != (y.b.created == 0)) return y.b.created == 0;
        if (x.b.created != y.b.created) return x.b.created < y.b.created;
        auto fields = [](const Found& f) {
            const DatedName d = f.dated.value_or(DatedName{});
            return std::make_tuple(d.month, d.day, d.hour, d.minute, d.second, d.counter);
        };
        if (fields(x) != fields(y)) return fields(x) < fields(y);
        return x.b.base < y.b.base;
    });
    for (Found& f : found) {
        f.b.number = static_cast<int>(h.backups.size()) + 1;
        if (f.b.kind == BackupKind::Full) h.full = h.backups.size();
        h.backups.push_back(std::move(f.b));
    }
    return h;
}

bool OpenBackup(AppCore& core, const Backup& backup) {
    core.state.SetName = ArchiveSetName(backup.firstSegment);
    core.state.DestPath = ExtractFilePath(backup.firstSegment);
    core.SegBuilder.SetSegDir(ExtractFilePath(backup.firstSegment));
    RestoreSideOf(core).OpenDialog2FileName = backup.firstSegment;
    ClearRestoreList(core);
    return LoadArchiveList(core);
}

std::optional<size_t> LastBackupAt(const SetHistory& h, TDateTime moment) {
    std::optional<size_t> last;
    for (size_t i = 0; i < h.backups.size(); ++i)
        if (h.backups[i].created != 0 && h.backups[i].created <= moment) last = i;
    return last;
}

AsOf SelectAsOf(const SetHistory& h, size_t last) {
    AsOf a;
    a.last = last;
    // From the full backup when it was made by then, else from the oldest backup: the changed
    // backups before a full one are superseded by it.
    size_t first = 0;
    if (h.full && *h.full <= last) first = *h.full;
    else a.withoutFull = true;
    // A backup a stopped forget was removing is one no kept point needed: it is passed over.
    for (size_t i = first; i <= last; ++i) {
        if (h.backups[i].forgetting) continue;
        a.used.push_back(i);
        if (!h.backups[i].complete) a.incomplete.push_back(i);
    }
    // The newest backup taken that knows the set's whole list; the files of those after it are
    // added to that list.
    std::optional<size_t> listed;
    for (size_t i = last + 1; i-- > first;) {
        const Backup& b = h.backups[i];
        if (b.forgetting) continue;
        if (b.kind == BackupKind::Full || b.wholeList) {
            listed = i;
            break;
        }
    }
    // The members: those of the listing backup (a full backup's files, a changed backup's whole
    // list), and the files of the backups after it.
    std::unordered_set<std::string> members;
    const bool everyFile = !listed;
    const PathSet* listedSet = nullptr;
    if (listed) {
        const Backup& b = h.backups[*listed];
        if (b.kind == BackupKind::Full) {
            for (const auto& f : b.files) members.insert(f.path);
        } else {
            listedSet = &*b.wholeList;
        }
    }
    a.wholeList = listed && *listed == last;
    std::unordered_map<std::string, Version> newest;
    std::unordered_set<size_t> suppliers;
    for (size_t i = first; i <= last; ++i) {
        if (h.backups[i].forgetting) continue;
        const bool afterList = !listed || i > *listed;
        for (const auto& f : h.backups[i].files) {
            if (afterList) members.insert(f.path);
            newest[f.path] = Version{i, f};
        }
    }
    for (auto& [path, v] : newest) {
        if (!everyFile && !members.count(path) && !(listedSet && listedSet->Contains(path))) continue;
        suppliers.insert(v.backup);
        a.files.push_back(v);
    }
    std::sort(a.files.begin(), a.files.end(),
              [](const Version& x, const Version& y) { return x.file.path < y.file.path; });
    if (listed) suppliers.insert(*listed);
    a.needed.assign(suppliers.begin(), suppliers.end());
    std::sort(a.needed.begin(), a.needed.end());
    return a;
}

bool GlobMatches(const std::string& pattern, const std::string& path) {
    if (pattern.empty()) return false;
    if (pattern.find('/') == std::string::npos) {
        const size_t slash = path.find_last_of('/');
        return MatchHere(pattern.c_str(), path.c_str() + (slash == std::string::npos ? 0 : slash + 1));
    }
    if (pattern[0] == '/') return MatchHere(pattern.c_str(), path.c_str());
    for (size_t at = 0; at < path.size(); ++at) {
        if (at != 0 && path[at - 1] != '/') continue;
        if (MatchHere(pattern.c_str(), path.c_str() + at)) return true;
    }
    return false;
}

ForgetPlan PlanForget(const SetHistory& h, const KeepRules& rules) {
    ForgetPlan plan;
    const size_t n = h.backups.size();
    plan.keepPoint.assign(n, 0);
    plan.why.assign(n, "");
    auto note = [&](size_t i, const std::string& why) {
        plan.why[i] += (plan.why[i].empty() ? "" : ", ") + why;
    };
    // The points the rules look at: complete backups, newest first.
    std::vector<size_t> points;
    for (size_t i = n; i-- > 0;)
        if (h.backups[i].complete) points.push_back(i);
    for (int k = 0; k < rules.last && k < static_cast<int>(points.size()); ++k) {
        plan.keepPoint[points[k]] = 1;
        note(points[k], "last");
    }
    auto byPeriod = [&](int count, const char* name, auto periodOf) {
        std::optional<decltype(periodOf(Calendar{}))> previous;
        int taken = 0;
        for (size_t i : points) {
            if (taken >= count) break;
            const auto period = periodOf(CalendarOf(h.backups[i].created));
            if (previous && *previous == period) continue;
            previous = period;
            ++taken;
            plan.keepPoint[i] = 1;
            note(i, name);
        }
    };
    byPeriod(rules.daily, "daily", [](const Calendar& c) { return std::make_tuple(c.year, c.month, c.day); });
    byPeriod(rules.weekly, "weekly", [](const Calendar& c) { return std::make_tuple(c.isoYear, c.isoWeek, 0); });
    byPeriod(rules.monthly, "monthly", [](const Calendar& c) { return std::make_tuple(c.year, c.month, 0); });

    // What each kept point needs: SelectAsOf's suppliers, found in one sweep from the oldest
    // backup on (a point at a time would read the whole history again for each).
    std::vector<char> needed(n, 0);
    NeededSweep sweep(n);
    for (size_t i = 0; i < n; ++i) {
        sweep.Add(h, i);
        if (!plan.keepPoint[i]) continue;
        for (size_t k : sweep.Needed()) {
            if (k == i) continue;
            if (!needed[k] && !plan.keepPoint[k]) note(k, "needed by #" + std::to_string(h.backups[i].number));
            needed[k] = 1;
        }
    }
    for (size_t i = 0; i < n; ++i) {
        const Backup& b = h.backups[i];
        if (plan.keepPoint[i] || needed[i]) continue;
        if (b.kind == BackupKind::Full) {
            note(i, "the full backup");
            continue;
        }
        if (!b.complete && !b.forgetting) {
            note(i, "not complete: " + b.problem);
            continue;
        }
        plan.remove.push_back(i);
        plan.freed += b.archiveBytes;
    }
    return plan;
}

void RemoveBackups(const SetHistory& h, const std::vector<size_t>& which, const RemovedObserver& removed) {
    if (which.empty()) return;
    const std::string journal = h.segDir + ForgetJournalName(h.setName);
    // Bases the journal named before (a stopped run) stay in it.
    std::vector<std::string> lines = JournalLines(journal);
    for (size_t i : which) lines.push_back(JournalLine(h.backups[i].base, h.backups[i].created));
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    const std::string draft = journal + "-draft";
    {
        std::unique_ptr<FileStream> f = Fs().Create(draft);
        f->Write(text.data(), text.size());
        f->Sync();
        f->Close();
    }
    if (!Fs().Rename(draft, journal)) {
        Fs().Delete(journal);
        if (!Fs().Rename(draft, journal)) throw EInOutError("cannot write " + journal);
    }
    SyncDirectory(h.segDir);
    for (size_t i : which) {
        DeleteSegments(h.segDir, h.backups[i].base);
        if (removed) removed(h.backups[i]);
    }
    SyncDirectory(h.segDir);
    FinishForget(h.segDir, h.setName, h.keys);
}

std::vector<std::string> FinishForget(const std::string& segDir, const std::string& setName, const ReadKeys& keys) {
    const std::string dir = IncludeTrailingPathDelimiter(segDir);
    const std::string journal = dir + ForgetJournalName(setName);
    Fs().Delete(journal + "-draft");
    std::vector<std::string> removed;
    bool unchecked = false;
    for (const auto& e : JournalEntries(journal)) {
        // Only the set's dated backups are ever named; a journal naming anything else is not ours.
        if (!ParseDatedBaseName(setName, e.base)) continue;
        // A first segment of another time is a new backup that took the name: it stays.
        Backup now;
        now.base = e.base;
        const std::string first = FindFileNoCase(dir, e.base + ".001");
        if (!first.empty() && ReadHeader(first, now).empty()) {
            // A protected one tells its time only with its password; without it, it is left for a
            // run that has it (the journal stays).
            if (now.protectedArchive && keys.passphrase) ReadSealedCreated(dir, e.base, keys, now.created);
            if (now.protectedArchive && now.created == 0 && e.created != 0) {
                unchecked = true;
                continue;
            }
            if (!e.Names(now)) continue;
        }
        DeleteSegments(dir, e.base);
        removed.push_back(e.base);
    }
    SyncDirectory(dir);
    if (!unchecked && Fs().FileExists(journal) && !Fs().Delete(journal)) throw EInOutError("cannot remove " + journal);
    return removed;
}

bool ParseMoment(const std::string& text, TDateTime& moment) {
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    char sep = ' ';
    int used = 0;
    const int got = std::sscanf(text.c_str(), "%4d-%2d-%2d%n%c%2d:%2d%n:%2d%n", &y, &mo, &d, &used, &sep, &h, &mi,
                                &used, &s, &used);
    if (got < 3 || static_cast<size_t>(used) != text.size()) return false;
    if (got > 3 && got < 6) return false;
    if (got >= 4 && sep != ' ' && sep != 'T') return false;
    if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return false;
    if (LocalTimeOf(y, mo, d, h, mi, s) == -1) return false;
    const DateTimeFields f = DecodeDateTime(EncodeDateTime(y, mo, d));
    if (f.day != d || f.month != mo) return false;
    // A moment given to the minute (or the day) reaches to that minute's (day's) last instant:
    // "as of 12:00" takes a backup made at 12:00:40.
    if (got == 3) moment = EncodeDateTime(y, mo, d, 23, 59, 59);
    else if (got < 7) moment = EncodeDateTime(y, mo, d, h, mi, 59);
    else moment = EncodeDateTime(y, mo, d, h, mi, s);
    moment += 0.999 / 86400.0;
    return true;
}

std::string FormatMoment(TDateTime moment) {
    const DateTimeFields f = DecodeDateTime(moment);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", f.year % 10000, f.month % 100, f.day % 100,
                  f.hour % 100, f.minute % 100, f.second % 100);
    return text;
}

}  // namespace ok::history
