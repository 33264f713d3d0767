// A set's history at its destination, through the real core and the omnikeep program: a full
// backup and changed runs with edits, deletions and two runs in one minute (each run's archive
// moved to a made-up moment: its dated name and its segment header's created field), listed,
// searched, restored as of each point and compared with a copy of the tree taken then; retention
// on made-up histories and a removal killed at every step; the schedule's unit files; the
// password from the environment and from a command.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>

#include "app/transfer_progress.h"
#include "platform/datetime.h"
#include "platform/file_system.h"
#include "platform/process.h"
#include "restore/history.h"
#include "tests/tools/omnikeep_fixture.h"
#include "tests/support/forwarding_file_system.h"
#include "tests/support/stub_programs.h"

namespace {

namespace fs = std::filesystem;
namespace h = ok::history;
using oktest::CommandResult;

using Tree = std::map<std::string, std::string>;

// Writes the created field of a first segment (the segment ID header, then the segment header's
// 9 bytes before it).
void SetCreated(const std::string& firstSegment, ok::TDateTime when) {
    std::vector<uint8_t> bytes = oktest::ReadAll(firstSegment);
    ASSERT_GE(bytes.size(), 8u + 21u);
    uint64_t bits = 0;
    std::memcpy(&bits, &when, 8);
    for (int i = 0; i < 8; ++i) bytes[8 + 9 + i] = static_cast<uint8_t>(bits >> (8 * i));
    oktest::WriteAll(firstSegment, bytes);
}

class HistoryCommand : public oktest::OmnikeepCommand {
protected:
    // Every file below src with its bytes.
    Tree Snapshot(const std::string& root) const {
        Tree t;
        if (!fs::exists(root)) return t;
        for (const auto& e : fs::recursive_directory_iterator(root))
            if (e.is_regular_file()) t[fs::relative(e.path(), root).string()] = Text(e.path().string());
        return t;
    }

    // The changed-files mark is the set log's date: every file of the tree is made older than a
    // moment of the past, the log that moment, so the next changed run takes exactly the files
    // written after this call.
    void Settle(int step) {
        const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400 - step * 24);
        for (const auto& e : fs::recursive_directory_iterator(src))
            if (e.is_regular_file()) fs::last_write_time(e.path(), old);
        for (const auto& e : fs::directory_iterator(home))
            if (e.path().extension() == ".log") fs::last_write_time(e.path(), old + std::chrono::hours(1));
    }

    // The dated .001 the last run wrote (the one not yet moved), renamed to name, its created
    // field set to when.
    void MoveRun(const std::string& name, ok::TDateTime when) {
        for (const auto& e : fs::directory_iterator(dest)) {
            const std::string file = e.path().filename().string();
            const std::string base = file.substr(0, file.size() - 4);
            if (file.size() < 5 || file.substr(file.size() - 4) != ".001" || base == "home" || moved_.count(base))
                continue;
            for (const auto& s : fs::directory_iterator(dest))
                if (s.path().filename().string().rfind(base + ".", 0) == 0)
                    fs::rename(s.path(), dest + name + s.path().filename().string().substr(base.size()));
            moved_.insert(name);
            SetCreated(dest + name + ".001", when);
            return;
        }
        ADD_FAILURE() << "no new dated backup in " << dest;
    }

    // The full backup at when, then the run's tree.
    void Full(ok::TDateTime when) {
        ASSERT_EQ(Backup().status, 0);
        SetCreated(dest + "home.001", when);
        points.push_back(Snapshot(src));
    }
    void Changed(const std::string& name, ok::TDateTime when) {
        const CommandResult r = Backup({"--changed"});
        ASSERT_EQ(r.status, 0) << r.err;
        MoveRun(name, when);
        points.push_back(Snapshot(src));
    }

    // A full backup and three changed runs: an edit and a new file; a deletion and an edit; in
    // the same minute, an edit and a new file in a subfolder.
    void MakeWeek() {
        Full(ok::EncodeDateTime(2027, 1, 1, 9, 0, 0));
        Settle(1);
        Write("notes.txt", "notes, second version");
        Write("new.txt", "new on the 2nd");
        Changed("home-1-2 9.0", ok::EncodeDateTime(2027, 1, 2, 9, 0, 0));
        Settle(2);
        fs::remove(src + "README");
        Write("sub/deeper/one.txt", "one, edited");
        Changed("home-1-3 10.15", ok::EncodeDateTime(2027, 1, 3, 10, 15, 5));
        Settle(3);
        Write("notes.txt", "notes, third version, a little longer");
        Write("sub/e.txt", "e");
        Changed("home-1-3 10.15.40", ok::EncodeDateTime(2027, 1, 3, 10, 15, 40));
    }

    std::string Set() const { return dest + "home"; }

    std::vector<Tree> points;
    std::set<std::string> moved_;
};

TEST_F(HistoryCommand, ListsEveryBackupOldestFirstWithItsTimeKindAndState) {
    MakeWeek();
    const CommandResult r = Run({"history", Set()});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> want = {
        "   1  2027-01-01 09:00:00  full           6", "   2  2027-01-02 09:00:00  changed        2",
        "   3  2027-01-03 10:15:05  changed        1", "   4  2027-01-03 10:15:40  changed        2"};
    size_t at = 0;
    for (const auto& w : want) {
        const size_t found = r.out.find(w, at);
        ASSERT_NE(found, std::string::npos) << w << "\n" << r.out;
        at = found;
    }
    EXPECT_NE(r.out.find("home-1-3 10.15.40.001  (complete)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("4 backups of home in " + dest), std::string::npos) << r.out;

    // The set file and its destination name the same history; --json gives one object each.
    const CommandResult j = Run({"history", tmp / "home.set", dest, "--json"});
    ASSERT_EQ(j.status, 0) << j.err;
    EXPECT_NE(j.out.find("{\"type\":\"backup\",\"number\":3,\"made\":\"2027-01-03T10:15:05\",\"kind\":\"changed\","
                         "\"files\":1,"),
              std::string::npos)
        << j.out;
    EXPECT_NE(j.out.find("\"first_segment\":\"" + dest + "home-1-3 10.15.001\""), std::string::npos) << j.out;
    EXPECT_NE(j.out.find("{\"type\":\"summary\",\"backups\":4,\"incomplete\":0}"), std::string::npos) << j.out;
    // A folder alone names the sets it holds; a set with no backup there is an error.
    const CommandResult folder = Run({"history", dest});
    EXPECT_EQ(folder.status, 2);
    EXPECT_NE(folder.err.find("; the sets there: home\n"), std::string::npos) << folder.err;
    const CommandResult none = Run({"history", dest + "work"});
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.err.find("no backup of the set work in " + dest), std::string::npos) << none.err;
}

TEST_F(HistoryCommand, RestoresAsOfEachPointTheTreeAsItWasThen) {
    MakeWeek();
    struct Case {
        std::vector<std::string> when;
        size_t point;
    };
    const std::vector<Case> cases = {{{"--as-of", "2027-01-01 12:00"}, 0},
                                     {{"--as-of", "2027-01-02 09:00"}, 1},
                                     {{"--as-of", "2027-01-03 10:15:30"}, 2},
                                     {{"--backup", "4"}, 3},
                                     {{}, 3}};
    for (size_t c = 0; c < cases.size(); ++c) {
        const std::string to = tmp / ("as-of-" + std::to_string(c));
        std::vector<std::string> args{"restore", Set(), "--to", to};
        args.insert(args.end(), cases[c].when.begin(), cases[c].when.end());
        const CommandResult r = Run(args);
        ASSERT_EQ(r.status, 0) << r.err << r.out;
        // Each changed run recorded the set's whole file list: README, deleted before #3, stays
        // away from #3 on, and no restore takes a union.
        EXPECT_EQ(Snapshot(to), points[cases[c].point]) << c;
        EXPECT_EQ(r.out.find("the union of their files"), std::string::npos) << r.out;
    }
    // The history tells which changed backups record the whole list.
    const CommandResult j = Run({"history", Set(), "--json"});
    EXPECT_EQ(j.out.find("\"whole_list\":false"), std::string::npos) << j.out;
    EXPECT_NE(j.out.find("\"whole_list\":true"), std::string::npos) << j.out;
}

TEST_F(HistoryCommand, RestoreAsOfChoosesByPathAndPatternAndDryRunWritesNothing) {
    MakeWeek();
    const std::string to = tmp / "some";
    // A pattern and a folder: the newest version of each file they take, in the tree's layout.
    CommandResult r = Run({"restore", Set(), "--backup", "3", "--to", to, "*.txt", src + "sub/"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Snapshot(to), (Tree{{"notes.txt", "notes, second version"},
                                  {"new.txt", "new on the 2nd"},
                                  {"sub/deeper/one.txt", "one, edited"},
                                  {"sub/two words.txt", "two words"}}));

    // The dry run tells what would be written, replaced or kept; nothing changes.
    oktest::WriteAll(to + "/notes.txt", "mine");
    r = Run({"restore", Set(), "--to", to, "--dry-run", "notes.txt", "e.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("keep     #4"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("write    #4              1  " + to + "/sub/e.txt"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 file would be written, 0 replaced, 1 kept as they are"), std::string::npos) << r.out;
    r = Run({"restore", Set(), "--to", to, "--dry-run", "--overwrite", "notes.txt"});
    EXPECT_NE(r.out.find("replace  #4"), std::string::npos) << r.out;
    EXPECT_EQ(Text(to + "/notes.txt"), "mine");
    EXPECT_FALSE(fs::exists(to + "/sub/e.txt"));
    // The real run keeps the file, and counts it as one.
    r = Run({"restore", Set(), "--to", to, "notes.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("1 file was there already and was left as it is (--overwrite replaces it)"), std::string::npos)
        << r.out;
    EXPECT_EQ(Text(to + "/notes.txt"), "mine");

    // A file that cannot be written (a folder in its place) is named, once, and the status says so.
    fs::remove(to + "/new.txt");
    fs::create_directories(to + "/new.txt");
    r = Run({"restore", Set(), "--to", to, "--overwrite", "new.txt"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(to + "/new.txt"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(to + "/new.txt"), r.err.rfind(to + "/new.txt")) << r.err;
    EXPECT_NE(r.out.find("0 files restored as of #4, 1 could not be restored"), std::string::npos) << r.out;

    // Back where the files came from: the tree as of #2 in place of today's.
    fs::remove_all(src);
    r = Run({"restore", Set(), "--as-of", "2027-01-02 09:00"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Snapshot(src), points[1]);

    // The restore of one archive tells the same before it writes.
    const std::string plain = tmp / "plain";
    r = Run({"restore", dest + "home-1-3 10.15.40.001", "--to", plain, "--dry-run"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("write                   37  " + plain + "/notes.txt"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("2 files would be written, 0 replaced, 0 kept as they are"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(plain));
    // --as-of and --backup together are one too many.
    EXPECT_EQ(Run({"restore", Set(), "--as-of", "2027-01-02", "--backup", "2"}).status, 2);

    // A word that matches nothing is an error of the arguments, before anything is written.
    r = Run({"restore", Set(), "--to", tmp / "none", "*.nothing"});
    EXPECT_EQ(r.status, 2);
    EXPECT_FALSE(fs::exists(tmp / "none"));
    // A moment before the first backup, and one that is no date.
    r = Run({"restore", Set(), "--as-of", "2026-12-31 23:00", "--to", tmp / "none"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no backup of home was made by 2026-12-31 23:00"), std::string::npos) << r.err;
    r = Run({"restore", Set(), "--as-of", "2027-02-30", "--to", tmp / "none"});
    EXPECT_EQ(r.status, 2);
}

TEST_F(HistoryCommand, ANewFullBackupLeavesTheChangedOnesBeforeItAsTheirOwnFilesOnly) {
    MakeWeek();
    ASSERT_EQ(Backup().status, 0);
    SetCreated(dest + "home.001", ok::EncodeDateTime(2027, 1, 4, 9, 0, 0));
    CommandResult r = Run({"history", Set()});
    EXPECT_NE(r.out.find("home-1-2 9.0.001  (complete; made before the full backup: restores its own files only)"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("   4  2027-01-04 09:00:00  full"), std::string::npos) << r.out;
    // As of a moment before the full backup only the changed files come back, and the status says
    // the set was not restored whole.
    r = Run({"restore", Set(), "--backup", "1", "--to", tmp / "old"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("no full backup of the set was made by then"), std::string::npos) << r.out;
    EXPECT_EQ(Snapshot(tmp / "old"), (Tree{{"new.txt", "new on the 2nd"}, {"notes.txt", "notes, second version"}}));
    r = Run({"restore", Set(), "--to", tmp / "now"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Snapshot(tmp / "now"), points.back());
}

TEST_F(HistoryCommand, FindListsEveryVersionOfTheMatchingFiles) {
    MakeWeek();
    CommandResult r = Run({"find", Set(), "notes.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("   1  2027-01-01 09:00:00  full            3,004  "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("   2  2027-01-02 09:00:00  changed            21  "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("   4  2027-01-03 10:15:40  changed            37  "), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 file, 3 versions match notes.txt\n"), std::string::npos) << r.out;

    r = Run({"find", Set(), "sub/**", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("{\"type\":\"version\",\"path\":\"" + src + "sub/deeper/one.txt\",\"backup\":3,"
                         "\"made\":\"2027-01-03T10:15:05\",\"kind\":\"changed\",\"size\":11,"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("{\"type\":\"summary\",\"files\":3,\"versions\":4,\"deleted\":0}"), std::string::npos)
        << r.out;
    EXPECT_EQ(Run({"find", Set(), "*.nothing"}).status, 1);
    // The set file and its destination name the same history.
    r = Run({"find", tmp / "home.set", dest, "notes.txt"});
    EXPECT_NE(r.out.find("1 file, 3 versions match notes.txt"), std::string::npos) << r.out;
    // Several patterns: a file matching any. README, deleted before #3, is told so by #3's list
    // of the set's files, in the order of the backups.
    r = Run({"find", Set(), "README", "e.txt"});
    EXPECT_NE(r.out.find("2 files, 2 versions match README or e.txt; 1 deletion seen in the backups' file lists"),
              std::string::npos)
        << r.out;
    const size_t readme = r.out.find("   1  2027-01-01 09:00:00  full               13  ");
    const size_t gone = r.out.find("   3  2027-01-03 10:15:05  changed       deleted                       " + src +
                                   "README\n");
    EXPECT_NE(readme, std::string::npos) << r.out;
    EXPECT_NE(gone, std::string::npos) << r.out;
    EXPECT_LT(readme, gone) << r.out;
    r = Run({"find", Set(), "README", "--json"});
    EXPECT_NE(r.out.find("{\"type\":\"deleted\",\"path\":\"" + src + "README\",\"backup\":3,"), std::string::npos)
        << r.out;
}

TEST_F(HistoryCommand, ABackupWithASegmentMissingOrCutShortSaysSoAndIsNotRestoredFrom) {
    MakeWeek();
    // A later segment without the one before it; a first segment cut short.
    oktest::WriteAll(dest + "home-1-2 9.0.003", "SSeg");
    fs::resize_file(dest + "home-1-3 10.15.40.001", 20);
    CommandResult r = Run({"history", Set()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("home-1-2 9.0.001  (NOT COMPLETE: segment 2 is missing)"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("home-1-3 10.15.40.001  (NOT COMPLETE: its first segment is cut short)"), std::string::npos)
        << r.out;
    r = Run({"restore", Set(), "--to", tmp / "r"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("backup #2 (home-1-2 9.0) is not complete"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(tmp / "r"));
    // The point before the damage is whole.
    r = Run({"restore", Set(), "--backup", "1", "--to", tmp / "r"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Snapshot(tmp / "r"), points[0]);
}

TEST_F(HistoryCommand, ForgetRemovesWhatNoKeptPointNeedsAndSaysWhatItFreed) {
    MakeWeek();
    // --keep-last 1 keeps #4, which takes new.txt from #2 and one.txt from #3: nothing goes.
    CommandResult r = Run({"forget", Set(), "--keep-last", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("removed 0 backups"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(needed by #4)"), std::string::npos) << r.out;
    // A fifth run that rewrites every file the others supplied leaves #2 and #3 unneeded.
    Settle(4);
    Write("new.txt", "new, again");
    Write("sub/deeper/one.txt", "one, again");
    Write("notes.txt", "notes, fifth");
    Write("sub/e.txt", "e, again");
    Changed("home-1-5 8.0", ok::EncodeDateTime(2027, 1, 5, 8, 0, 0));
    const int64_t room = static_cast<int64_t>(fs::file_size(dest + "home-1-2 9.0.001") +
                                              fs::file_size(dest + "home-1-3 10.15.001") +
                                              fs::file_size(dest + "home-1-3 10.15.40.001"));
    r = Run({"forget", Set(), "--keep-last", "1", "--dry-run"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("would remove 3 backups and free"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists(dest + "home-1-2 9.0.001"));
    r = Run({"forget", Set(), "--keep-last", "1", "--dry-run", "--json"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("{\"type\":\"backup\",\"number\":2,\"base\":\"home-1-2 9.0\",\"made\":\"2027-01-02T09:00:00\","
                         "\"kind\":\"changed\",\"action\":\"remove\","),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\"action\":\"keep\",\"why\":\"last\""), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("{\"type\":\"summary\",\"removed\":3,\"freed\":" + std::to_string(room) +
                         ",\"kept\":2,\"dry_run\":true}"),
              std::string::npos)
        << r.out;
    r = Run({"forget", Set(), "--keep-last", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("removed 3 backups, freed"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("(" + ok::GroupedCount(room) + " bytes); 2 kept"), std::string::npos) << r.out;
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(dest)) left.insert(e.path().filename().string());
    left.erase("home.omnikeep-lock");
    EXPECT_EQ(left, (std::set<std::string>{"home.001", "home-1-5 8.0.001"}));
    // What is left restores the newest point exactly (README, deleted before #3, stays away).
    r = Run({"restore", Set(), "--to", tmp / "after"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Snapshot(tmp / "after"), points.back());
    EXPECT_EQ(Run({"forget", Set()}).status, 2);  // no rule: nothing is removed on a guess

    // A journal a stopped forget left, naming a backup of another time by the name a newer one
    // has now: the newer one is not taken for it.
    oktest::WriteAll(dest + h::ForgetJournalName("home"), std::string("46000.5\thome-1-5 8.0\n"));
    r = Run({"history", Set()});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("home-1-5 8.0.001  (complete)"), std::string::npos) << r.out;
    r = Run({"forget", Set(), "--keep-last", "1"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dest + "home-1-5 8.0.001"));
    EXPECT_FALSE(fs::exists(dest + h::ForgetJournalName("home")));
}

// A file system that ends the process at its n-th change (a delete or a rename): a kill at that
// point of a removal.
class DiesAtChange final : public oktest::ForwardingFileSystem {
public:
    explicit DiesAtChange(int n) : n_(n) {}
    bool Delete(const std::string& path) override {
        Count();
        return ForwardingFileSystem::Delete(path);
    }
    bool Rename(const std::string& from, const std::string& to) override {
        Count();
        return ForwardingFileSystem::Rename(from, to);
    }

private:
    void Count() {
        if (--n_ == 0) ::_exit(9);
    }
    int n_;
};

// Removes `remove` of `before` in a child process that dies at the step-th change it makes to the
// file system; true when it died there, false when the removal ended first.
bool RemoveDyingAt(int step, const h::SetHistory& before, const std::vector<size_t>& remove) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        DiesAtChange dies(step);
        ok::ScopedFileSystem scoped(dies);
        h::RemoveBackups(before, remove);
        ::_exit(0);
    }
    EXPECT_GT(pid, 0) << "fork";
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    return pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 9;
}

TEST_F(HistoryCommand, AForgetKilledAtAnyStepLeavesEveryKeptBackupWholeAndTheNextOneFinishes) {
    Full(ok::EncodeDateTime(2027, 1, 1, 9, 0, 0));
    for (int day = 2; day <= 4; ++day) {
        Settle(day);
        Write("notes.txt", "notes of day " + std::to_string(day));
        Changed("home-1-" + std::to_string(day) + " 9.0", ok::EncodeDateTime(2027, 1, day, 9, 0, 0));
    }
    const fs::path keep = tmp / "dest-copy";
    fs::copy(dest, keep);
    // keep-last 1: #4 and the full backup stay, #2 and #3 go.
    for (int step = 1;; ++step) {
        fs::remove_all(dest);
        fs::copy(keep, dest);
        const h::SetHistory before = h::ReadHistory(dest, "home", true);
        const h::ForgetPlan plan = h::PlanForget(before, {1, 0, 0, 0});
        ASSERT_EQ(plan.remove, (std::vector<size_t>{1, 2}));
        const bool killed = RemoveDyingAt(step, before, plan.remove);
        // The kept backups are whole, whatever was removed of the others.
        const h::SetHistory mid = h::ReadHistory(dest, "home", true);
        auto find = [](const h::SetHistory& hh, const std::string& base) -> const h::Backup* {
            for (const auto& b : hh.backups)
                if (b.base == base) return &b;
            return nullptr;
        };
        for (const char* base : {"home", "home-1-4 9.0"}) {
            const h::Backup* b = find(mid, base);
            ASSERT_NE(b, nullptr) << step << " " << base;
            EXPECT_TRUE(b->complete) << step << " " << base << ": " << b->problem;
            EXPECT_EQ(b->files.size(), find(before, base)->files.size()) << step;
        }
        // Through the program: forget again removes what is left of the others.
        const CommandResult r = Run({"forget", Set(), "--keep-last", "1"});
        ASSERT_EQ(r.status, 0) << step << r.err;
        const h::SetHistory after = h::ReadHistory(dest, "home", true);
        ASSERT_EQ(after.backups.size(), 2u) << step << r.out;
        EXPECT_TRUE(after.backups[0].complete && after.backups[1].complete) << step;
        EXPECT_FALSE(fs::exists(dest + h::ForgetJournalName("home"))) << step;
        if (!killed) break;
    }
}

// Schedules: the unit files, their quoting of a path with blanks, and the crontab line when no
// user systemd runs.
TEST_F(HistoryCommand, ScheduleWritesUnitsThatSystemdAccepts) {
    const std::string config = tmp / "config";
    const std::string setFile = tmp / "my sets/home 100%.set";
    fs::create_directories(tmp / "my sets");
    fs::copy_file(tmp / "home.set", setFile);
    auto run = [&](const std::vector<std::string>& args) {
        oktest::OmnikeepProcess p(args, home, tmp.path(), nullptr, [&] {
            ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            ::unsetenv("XDG_RUNTIME_DIR");
        });
        return p.Wait();
    };
    CommandResult r = run({"schedule", setFile, dest, "--weekly", "sun", "03:30", "--changed", "--method", "lzh",
                           "--password-command", "pass show \"backup\""});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string unit;
    for (const auto& e : fs::directory_iterator(config + "/systemd/user"))
        if (e.path().extension() == ".timer") unit = e.path().stem().string();
    ASSERT_EQ(unit.rfind("omnikeep-home_100_-", 0), 0u) << unit;
    const std::string service = Text(config + "/systemd/user/" + unit + ".service");
    const std::string timer = Text(config + "/systemd/user/" + unit + ".timer");
    EXPECT_NE(service.find("\"backup\" \"" + tmp.path() + "/my sets/home 100%%.set\" \"" + dest +
                           "\" \"--changed\" \"--method\" \"lzh\" \"--password-command\" \"pass show \\\"backup\\\"\"\n"),
              std::string::npos)
        << service;
    EXPECT_NE(timer.find("OnCalendar=Sun *-*-* 03:30:00\n"), std::string::npos) << timer;
    EXPECT_NE(timer.find("Description=Omni-Keep backup of the set home 100%%, every sunday at 03:30\n"),
              std::string::npos)
        << timer;
    EXPECT_NE(r.out.find("30 3 * * 0 '"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("'" + tmp.path() + "/my sets/home 100\\%.set'"), std::string::npos) << r.out;

    if (!ok::FindProgramOnPath("systemd-analyze").empty()) {
        std::string output;
        const int status = ok::RunAndCapture(
            {"sh", "-c", "out=$(systemd-analyze verify \"$0\" \"$1\" 2>&1); s=$?; echo \"$out\"; "
                         "[ $s -eq 0 ] && ! echo \"$out\" | grep -q .", config + "/systemd/user/" + unit + ".service",
             config + "/systemd/user/" + unit + ".timer"},
            60000, &output);
        EXPECT_EQ(status, 0) << output;
    } else {
        GTEST_LOG_(INFO) << "systemd-analyze is not installed: the units' check was skipped";
    }

    r = run({"schedule", "--list"});
    EXPECT_NE(r.out.find(unit + "  Sun *-*-* 03:30:00  " + setFile + " -> " + dest), std::string::npos) << r.out;
    r = run({"schedule", "--remove", setFile, dest});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(config + "/systemd/user/" + unit + ".timer"));
    EXPECT_EQ(run({"schedule", setFile, dest, "--daily", "25:00"}).status, 2);
}

// With a user systemd the timer is enabled and started, and stopped when removed (systemctl is a
// stand-in that records its calls).
TEST_F(HistoryCommand, ScheduleEnablesTheTimerWhenAUserSystemdRuns) {
    const std::string config = tmp / "config";
    const std::string runtime = tmp / "run";
    fs::create_directories(runtime + "/systemd");
    oktest::WriteAll(runtime + "/systemd/private", "");
    oktest::StubPrograms stubs;
    stubs.Add("systemctl", 0, "NEXT LEFT LAST PASSED UNIT ACTIVATES\n");
    auto run = [&](const std::vector<std::string>& args) {
        oktest::OmnikeepProcess p(args, home, tmp.path(), nullptr, [&] {
            ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
            ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        });
        return p.Wait();
    };
    CommandResult r = run({"schedule", tmp / "home.set", dest, "--daily", "02:30"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::string unit;
    for (const auto& e : fs::directory_iterator(config + "/systemd/user"))
        if (e.path().extension() == ".timer") unit = e.path().stem().string();
    EXPECT_NE(r.out.find("enabled " + unit + ".timer:\nNEXT LEFT"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("crontab"), std::string::npos) << r.out;
    r = run({"schedule", "--remove", unit});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::vector<std::string>> want = {
        {"systemctl", "--user", "daemon-reload"},
        {"systemctl", "--user", "enable", "--now", unit + ".timer"},
        {"systemctl", "--user", "list-timers", unit + ".timer"},
        {"systemctl", "--user", "disable", "--now", unit + ".timer"},
        {"systemctl", "--user", "daemon-reload"}};
    EXPECT_EQ(stubs.Calls(), want);
    EXPECT_FALSE(fs::exists(config + "/systemd/user/" + unit + ".service"));
}

TEST_F(HistoryCommand, ThePasswordComesFromTheEnvironmentOrACommandNeverFromTheArguments) {
    const std::string password = "Secret words";
    ASSERT_EQ(Backup({"--password-fd", "5"}, &password).status, 0);
    auto run = [&](const std::vector<std::string>& args, const char* env) {
        oktest::OmnikeepProcess p(args, home, tmp.path(), nullptr, [&] {
            if (env) ::setenv("OMNIKEEP_PASSWORD", env, 1);
            else ::unsetenv("OMNIKEEP_PASSWORD");
        });
        return p.Wait();
    };
    // Without it the archive's lists cannot be read, and that is what is told.
    CommandResult none = run({"history", Set()}, nullptr);
    EXPECT_EQ(none.status, 1);
    EXPECT_NE(none.out.find("(NOT READ: written under a password: give it (OMNIKEEP_PASSWORD"), std::string::npos)
        << none.out;
    none = run({"history", Set()}, "Other words");
    EXPECT_NE(none.out.find("(NOT READ: the password given does not open it"), std::string::npos) << none.out;
    none = run({"restore", Set(), "--to", tmp / "none"}, nullptr);
    EXPECT_NE(none.err.find("backup #1 (home) cannot be read: written under a password"), std::string::npos)
        << none.err;
    CommandResult r = run({"history", Set()}, "Secret words");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    r = run({"history", Set(), "--password-command", "printf 'Secret words\\nignored'"}, nullptr);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    r = run({"restore", Set(), "--to", tmp / "r"}, "Secret words");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Text(tmp / "r/notes.txt"), std::string(3000, 'n') + " end");
    // A password on a descriptor is read once, for the lists and the restore.
    r = Run({"restore", Set(), "--to", tmp / "r3", "--password-fd", "5"}, &password);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Text(tmp / "r3/README"), "no extension\n");
    // Options before the set, with their values, are stepped over to find it.
    r = run({"restore", "--to", tmp / "r2", "--password-command", "echo 'Secret words'", Set()}, nullptr);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Text(tmp / "r2/notes.txt"), std::string(3000, 'n') + " end");
    r = run({"history", Set(), "--password-command", "exit 3"}, nullptr);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("the password command failed (exit status 3)"), std::string::npos) << r.err;
    EXPECT_EQ(run({"history", Set(), "--password", "x"}, nullptr).status, 2);
}

}  // namespace

namespace {

TEST_F(HistoryCommand, BackupOfPathsWithoutASetFileLeavesOutWhatIsExcluded) {
    Write("cache/big.tmp", "tmp");
    Write("node_modules/x/y.js", "y");
    Write("keep.tmp.txt", "kept");
    oktest::WriteAll(tmp / "excludes", std::string("# build output\nnode_modules\n\n"));
    const std::string other = tmp / "other.txt";
    oktest::WriteAll(other, "outside");
    CommandResult r = Run({"backup", src, other, dest, "--exclude", "*.tmp", "--exclude-file", tmp / "excludes",
                           "--name", "work", "--method", "lzh"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Run({"list", dest + "work.001"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(src + "sub/deeper/one.txt"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(src + "keep.tmp.txt"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(other), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("lzh "), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("big.tmp"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("y.js"), std::string::npos) << r.out;
    // The set's name is the first folder's without --name; a changed run is dated beside it.
    r = Run({"backup", src, dest});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(dest + "src.001"));
    Settle(1);
    Write("later.txt", "later");
    r = Run({"backup", src, dest, "--changed"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Run({"history", dest + "src"});
    EXPECT_NE(r.out.find("2 backups of src"), std::string::npos) << r.out;
    // A file the full backup took and a later changed run excludes is no file of the set as of
    // that run: its restore leaves it out.
    Settle(2);
    Write("later.txt", "later, again");
    r = Run({"backup", src, dest, "--changed", "--exclude", "big.tmp"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = Run({"restore", dest + "src", "--to", tmp / "as-of-3"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(tmp / "as-of-3/later.txt"));
    EXPECT_TRUE(fs::exists(tmp / "as-of-3/keep.tmp.txt"));
    EXPECT_FALSE(fs::exists(tmp / "as-of-3/cache/big.tmp"));
    // Paths that are not there, and path options with a set file, are errors of the arguments.
    EXPECT_EQ(Run({"backup", tmp / "missing", dest}).status, 1);
    EXPECT_EQ(Run({"backup", tmp / "home.set", dest, "--exclude", "*.tmp"}).status, 2);
}

}  // namespace

namespace {

// True while something is mounted at path (the kernel's list of this process's mounts).
bool MountedAt(const std::string& path) {
    const std::string mounts = oktest::TextOf("/proc/self/mountinfo");
    return mounts.find(" " + fs::weakly_canonical(path).string() + " ") != std::string::npos;
}

// Unmounts at its end whatever the test did (an assertion that failed, a mount that hangs): a
// mount left behind makes its folder impossible to remove. Declared after the mount's process,
// so that it runs before that process is killed.
struct UnmountAtEnd {
    std::string at;
    ~UnmountAtEnd() {
        if (!MountedAt(at)) return;
        ok::RunAndCapture({"fusermount3", "-u", at}, 20000);
        if (MountedAt(at)) ok::RunAndCapture({"fusermount3", "-uz", at}, 20000);
    }
};

// Waits for omnikeep mount to serve at: "" once it does, else why not (cannotHere: FUSE cannot
// mount here at all).
std::string WaitForMount(oktest::OmnikeepProcess& p, const std::string& at, bool& cannotHere) {
    for (int i = 0; i < 200 && !fs::exists(at + "/latest") && p.Running(); ++i) ::usleep(50000);
    if (fs::exists(at + "/latest")) return "";
    const CommandResult r = p.Wait();
    cannotHere = r.status == 1 && r.err.find("fuse") != std::string::npos;
    return "not mounted: " + std::to_string(r.status) + " " + r.err;
}

bool CanMount() { return fs::exists("/dev/fuse") && !ok::FindProgramOnPath("fusermount3").empty(); }

// The history mounted: a folder per backup with the set as of it, and latest/.
TEST_F(HistoryCommand, MountShowsEachBackupAsAFolderOfTheSetAsOfIt) {
    if (!CanMount()) GTEST_SKIP() << "no /dev/fuse or no fusermount3 here: the mount is not tried";
    MakeWeek();
    const std::string at = tmp / "mnt";
    fs::create_directories(at);
    oktest::OmnikeepProcess p({"mount", Set(), at}, home, tmp.path());
    const UnmountAtEnd unmount{at};
    bool cannotHere = false;
    const std::string notMounted = WaitForMount(p, at, cannotHere);
    if (cannotHere) GTEST_SKIP() << notMounted;
    ASSERT_EQ(notMounted, "");
    std::set<std::string> folders;
    for (const auto& e : fs::directory_iterator(at)) folders.insert(e.path().filename().string());
    EXPECT_EQ(folders, (std::set<std::string>{"2027-01-01T09:00:00", "2027-01-02T09:00:00", "2027-01-03T10:15:05",
                                              "2027-01-03T10:15:40", "latest"}));
    Tree first = Snapshot(at + "/2027-01-01T09:00:00");
    Tree second = Snapshot(at + "/2027-01-02T09:00:00");
    Tree latest = Snapshot(at + "/latest");
    ok::RunAndCapture({"fusermount3", "-u", at}, 20000);
    const CommandResult r = p.Wait();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(first, points[0]);
    EXPECT_EQ(second, points[1]);
    EXPECT_EQ(latest, points[3]);
    // The cache of the files read goes with the mount.
    for (const auto& e : fs::directory_iterator(tmp.path()))
        EXPECT_EQ(e.path().filename().string().rfind("omnikeep-mount-", 0), std::string::npos) << e.path();
}

// Ctrl-C or a TERM signal ends the mount as fusermount3 -u does: nothing is left mounted, and the
// command ends as asked (status 0), its cache gone.
TEST_F(HistoryCommand, MountEndsAndUnmountsOnInterruptOrTerminate) {
    if (!CanMount()) GTEST_SKIP() << "no /dev/fuse or no fusermount3 here: the mount is not tried";
    MakeWeek();
    for (const int sig : {SIGINT, SIGTERM}) {
        const std::string at = tmp / ("mnt-" + std::to_string(sig));
        fs::create_directories(at);
        // Started as a shell's background job is: SIGINT ignored.
        oktest::OmnikeepProcess p({"mount", Set(), at}, home, tmp.path(), nullptr, [] { ::signal(SIGINT, SIG_IGN); });
        const UnmountAtEnd unmount{at};
        bool cannotHere = false;
        const std::string notMounted = WaitForMount(p, at, cannotHere);
        if (cannotHere) GTEST_SKIP() << notMounted;
        ASSERT_EQ(notMounted, "");
        ASSERT_TRUE(MountedAt(at)) << sig;
        EXPECT_EQ(Text(at + "/latest/sub/e.txt"), "e") << sig;  // a file read: its cache is made
        ASSERT_EQ(::kill(p.Pid(), sig), 0);
        for (int i = 0; i < 200 && MountedAt(at); ++i) ::usleep(50000);
        ASSERT_FALSE(MountedAt(at)) << sig << ": still mounted 10 s after the signal";
        const CommandResult r = p.Wait();
        EXPECT_EQ(r.status, 0) << sig << " " << r.err;
        EXPECT_TRUE(fs::is_empty(at)) << sig;
        for (const auto& e : fs::directory_iterator(tmp.path()))
            EXPECT_EQ(e.path().filename().string().rfind("omnikeep-mount-", 0), std::string::npos) << e.path();
    }
}

}  // namespace

namespace {

// Backups in segments of 16 KiB (as on floppy disks), written by the segment component itself
// under the names and times given.
class SegmentedHistory : public HistoryCommand {
protected:
    void Write16k(const std::string& base, ok::TDateTime when, const std::vector<std::string>& files) {
        ok::TSegBuilder b;
        b.SegPopUp = false;
        b.SegMultiArc = true;
        b.SetSegDir(dest);
        b.SetSegBaseName(base);
        b.SetSegTmpDir(tmp.path());
        b.SetSegSize(16384);
        for (const auto& f : files) b.SegSource.push_back(src + f);
        b.SegBuild();
        SetCreated(dest + base + ".001", when);
    }
    int Segments(const std::string& base) {
        int n = 0;
        while (fs::exists(dest + base + "." + (n < 9 ? "00" : "0") + std::to_string(n + 1))) ++n;
        return n;
    }
};

TEST_F(SegmentedHistory, AMissingLastSegmentAndAStoppedRemovalAreToldAndEveryKeptBackupStaysWhole) {
    oktest::WriteAll(src + "big.bin", oktest::RandomBytes(40000, 3));
    Write16k("home", ok::EncodeDateTime(2027, 1, 1, 9, 0), {"*"});
    oktest::WriteAll(src + "big.bin", oktest::RandomBytes(40000, 4));
    Write16k("home-1-2 9.0", ok::EncodeDateTime(2027, 1, 2, 9, 0), {"big.bin"});
    oktest::WriteAll(src + "big.bin", oktest::RandomBytes(40000, 5));
    Write16k("home-1-3 9.0", ok::EncodeDateTime(2027, 1, 3, 9, 0), {"big.bin"});
    const int segments = Segments("home-1-2 9.0");
    ASSERT_GE(segments, 3);

    // The last segment gone: the archive's stream asks for it.
    const fs::path keep = tmp / "keep";
    fs::copy(dest, keep);
    const std::string last = dest + "home-1-2 9.0.00" + std::to_string(segments);
    fs::remove(last);
    CommandResult r = Run({"history", Set()});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("(NOT COMPLETE: segment " + std::to_string(segments) + " is missing (or segment " +
                         std::to_string(segments - 1) + " is cut short))"),
              std::string::npos)
        << r.out;
    // A search that could not read every backup fails too, though it found files in the others.
    r = Run({"find", Set(), "*"});
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("match"), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("was not searched whole"), std::string::npos) << r.err;
    fs::copy_file(keep / ("home-1-2 9.0.00" + std::to_string(segments)), last);

    // keep-last 1 removes #2 a segment at a time, from its last: stopped anywhere, #1 and #3
    // read back whole and #2 is told as being removed, never as a smaller complete backup.
    for (int step = 1;; ++step) {
        fs::remove_all(dest);
        fs::copy(keep, dest);
        const h::SetHistory before = h::ReadHistory(dest, "home", true);
        const h::ForgetPlan plan = h::PlanForget(before, {1, 0, 0, 0});
        ASSERT_EQ(plan.remove, (std::vector<size_t>{1}));
        const bool killed = RemoveDyingAt(step, before, plan.remove);
        const h::SetHistory mid = h::ReadHistory(dest, "home", true);
        for (const auto& b : mid.backups) {
            if (b.base == "home-1-2 9.0") {
                EXPECT_TRUE(b.complete == (b.segments == segments && !b.forgetting)) << step << " " << b.problem;
                continue;
            }
            EXPECT_TRUE(b.complete) << step << " " << b.base << ": " << b.problem;
            EXPECT_EQ(b.files.size(), b.base == "home" ? 7u : 1u) << step << " " << b.base;
        }
        // The newest point restores whole: a backup being removed is no part of it.
        const std::string to = tmp / ("r" + std::to_string(step));
        r = Run({"restore", Set(), "--to", to});
        EXPECT_EQ(r.status, 0) << step << r.err;
        EXPECT_EQ(Text(to + "/big.bin"), Text(src + "big.bin")) << step;
        ASSERT_EQ(Run({"forget", Set(), "--keep-last", "1"}).status, 0) << step;
        EXPECT_EQ(Segments("home-1-2 9.0"), 0) << step;
        if (!killed) break;
    }
}

}  // namespace

namespace {

// Changed runs as the program names them, with no name or time moved: two in quick succession
// (in one minute the second's name takes the seconds, .SS) are two backups in their order.
TEST_F(HistoryCommand, ChangedRunsInOneMinuteAreEachABackupInTheirOrder) {
    ASSERT_EQ(Backup().status, 0);
    Settle(1);
    Write("notes.txt", "first change");
    ASSERT_EQ(Backup({"--changed"}).status, 0);
    Settle(2);
    Write("notes.txt", "second change");
    ASSERT_EQ(Backup({"--changed"}).status, 0);
    const h::SetHistory hist = h::ReadHistory(dest, "home", true);
    ASSERT_EQ(hist.backups.size(), 3u);
    EXPECT_EQ(hist.backups[0].kind, h::BackupKind::Full);
    for (size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(hist.backups[i].kind, h::BackupKind::Changed) << hist.backups[i].base;
        EXPECT_TRUE(hist.backups[i].complete) << hist.backups[i].problem;
        EXPECT_LE(hist.backups[i - 1].created, hist.backups[i].created);
    }
    CommandResult r = Run({"restore", Set(), "--to", tmp / "r", "notes.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Text(tmp / "r/notes.txt"), "second change");
    r = Run({"restore", Set(), "--backup", "2", "--to", tmp / "r2", "notes.txt"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(Text(tmp / "r2/notes.txt"), "first change");
}

}  // namespace

namespace {

// Changed backups written without the set's whole list (as before it was recorded): a restore as
// of them takes the union of their files and says so; a later changed run records the list, and
// the restore as of it is the tree of its time again.
TEST_F(SegmentedHistory, ChangedBackupsWithoutTheWholeListTakeTheUnionAndSaySo) {
    Write16k("home", ok::EncodeDateTime(2027, 1, 1, 9, 0), {"*"});
    fs::remove(src + "README");
    Write("notes.txt", "edited");
    Write16k("home-1-2 9.0", ok::EncodeDateTime(2027, 1, 2, 9, 0), {"notes.txt"});
    Tree then = Snapshot(src);
    CommandResult r = Run({"restore", Set(), "--to", tmp / "union"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("the union of their files"), std::string::npos) << r.out;
    Tree got = Snapshot(tmp / "union");
    EXPECT_EQ(got.erase("README"), 1u);
    EXPECT_EQ(got, then);

    Write("new.txt", "new");
    moved_.insert("home-1-2 9.0");  // the program's run is the one to move
    Changed("home-1-3 9.0", ok::EncodeDateTime(2027, 1, 3, 9, 0));
    r = Run({"restore", Set(), "--to", tmp / "exact"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("the union of their files"), std::string::npos) << r.out;
    EXPECT_EQ(Snapshot(tmp / "exact"), points.back());
}

}  // namespace

namespace {

// Strongly protected backups: the history commands open them with the password from the same
// sources as the other commands; without it each is named as needing it, and nothing of it is
// taken or removed on a guess.
TEST_F(HistoryCommand, StronglyProtectedBackupsOpenWithThePasswordAsTheOtherCommandsDo) {
    const std::string password = "Secret words";
    auto run = [&](const std::vector<std::string>& args, const char* env) {
        oktest::OmnikeepProcess p(args, home, tmp.path(), nullptr, [&] {
            if (env) ::setenv("OMNIKEEP_PASSWORD", env, 1);
            else ::unsetenv("OMNIKEEP_PASSWORD");
        });
        return p.Wait();
    };
    const std::vector<std::string> backup{"backup", tmp / "home.set", dest, "--protect"};
    ASSERT_EQ(run(backup, password.c_str()).status, 0);
    points.push_back(Snapshot(src));
    std::vector<std::string> changed = backup;
    changed.push_back("--changed");
    Settle(1);
    fs::remove(src + "README");
    Write("notes.txt", "notes, second");
    ASSERT_EQ(run(changed, password.c_str()).status, 0);
    points.push_back(Snapshot(src));
    Settle(2);
    Write("notes.txt", "notes, third");
    Write("new.txt", "new");
    ASSERT_EQ(run(changed, password.c_str()).status, 0);
    points.push_back(Snapshot(src));

    CommandResult r = run({"history", Set()}, nullptr);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("(NOT READ: protected (strong protection): give it (OMNIKEEP_PASSWORD"), std::string::npos)
        << r.out;
    r = run({"history", Set()}, "Other words");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("(NOT READ: wrong password"), std::string::npos) << r.out;
    r = run({"history", Set(), "--json"}, password.c_str());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The times come from the sealed headers: the backups are in the order they were made.
    EXPECT_EQ(r.out.find("\"made\":null"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("\"complete\":false"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"number\":1,\"made\":\"20"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\"kind\":\"full\""), std::string::npos) << r.out;
    EXPECT_LT(r.out.find("\"kind\":\"full\""), r.out.find("\"kind\":\"changed\"")) << r.out;
    const h::SetHistory hist = h::ReadHistory(dest, "home", false);
    ASSERT_EQ(hist.backups.size(), 3u);
    for (const auto& b : hist.backups) EXPECT_TRUE(b.protectedArchive && b.needsPassword) << b.base;

    r = run({"find", Set(), "notes.txt", "README"}, password.c_str());
    EXPECT_NE(r.out.find("2 files, 4 versions match notes.txt or README; 1 deletion"), std::string::npos) << r.out;
    r = run({"restore", Set(), "--backup", "2", "--to", tmp / "r2", "--password-command", "echo 'Secret words'"},
            nullptr);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Snapshot(tmp / "r2"), points[1]);
    EXPECT_NE(run({"restore", Set(), "--to", tmp / "none"}, nullptr).status, 0);
    EXPECT_FALSE(fs::exists(tmp / "none"));
    if (CanMount()) {
        // The mount reads the sealed lists and files with the password too.
        const std::string at = tmp / "mnt";
        fs::create_directories(at);
        oktest::OmnikeepProcess p({"mount", Set(), at}, home, tmp.path(), nullptr,
                                  [&] { ::setenv("OMNIKEEP_PASSWORD", password.c_str(), 1); });
        const UnmountAtEnd unmount{at};
        bool cannotHere = false;
        const std::string notMounted = WaitForMount(p, at, cannotHere);
        if (!cannotHere) {
            ASSERT_EQ(notMounted, "");
            EXPECT_EQ(Snapshot(at + "/latest"), points[2]);
            ::kill(p.Pid(), SIGTERM);
            EXPECT_EQ(p.Wait().status, 0);
        }
    }

    // #3 takes nothing from #2 (notes.txt written again, README gone): keep-last 1 removes it.
    r = run({"forget", Set(), "--keep-last", "1"}, nullptr);
    EXPECT_NE(r.out.find("removed 0 backups"), std::string::npos) << r.out;
    EXPECT_EQ(hist.backups.size(), h::ReadHistory(dest, "home", false).backups.size());
    r = run({"forget", Set(), "--keep-last", "1"}, password.c_str());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("removed 1 backups"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(hist.backups[1].firstSegment));
    r = run({"restore", Set(), "--to", tmp / "r3"}, password.c_str());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(Snapshot(tmp / "r3"), points[2]);

    // A stopped removal's journal naming the newest backup's name with another time: without the
    // password its time cannot be told, so it stays and so does the journal; with it, it is seen
    // to be another backup, and only the journal goes.
    const std::string journal = dest + h::ForgetJournalName("home");
    oktest::WriteAll(journal, "46000.5\t" + hist.backups[2].base + "\n");
    run({"forget", Set(), "--keep-last", "1"}, nullptr);
    EXPECT_TRUE(fs::exists(hist.backups[2].firstSegment));
    EXPECT_TRUE(fs::exists(journal));
    r = run({"forget", Set(), "--keep-last", "1"}, password.c_str());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(fs::exists(hist.backups[2].firstSegment));
    EXPECT_FALSE(fs::exists(journal));
}

}  // namespace
