// The backup's events: each file begun (by its full path and as the log names it), each file left
// out with its reason, the counts, and the end with its status and counts.
#include <sys/stat.h>

#include <filesystem>

#include "app/backup_run.h"
#include "app/destination.h"
#include "app/run_events.h"
#include "tests/app/app_fixture.h"

namespace {

namespace fs = std::filesystem;
using ok::RunEventKind;

// Runs one real backup of a three-file tree per parameter value: false leaves the tree as built,
// true adds a FIFO that the backup must leave out. The destination and the temporary folder lie
// beside src, not below it, so the run's own output is not among the files it lists.
class BackupEvents : public oktest::AppFixture, public ::testing::WithParamInterface<bool> {
protected:
    BackupEvents() {
        src = tmp / "src/";
        dest = tmp / "dest/";
        fs::create_directories(dest);
        fs::create_directories(tmp / "tmp");
        // The first pass also creates src itself, as the parent folder of a.txt.
        for (const char* name : {"a.txt", "sub/b.txt", "sub/c.txt"}) {
            fs::create_directories(fs::path(src + name).parent_path());
            oktest::WriteAll(src + name, std::string("text of ") + name);
        }
        core.state.SetName = "home";
        core.state.DestPath = dest;
        core.options.tempFolder = tmp / "tmp";
        core.options.method = ok::coLZH5;
        core.options.changedOnly = false;
        core.options.subfolders = true;
        core.backupbox.SetLines({src + "*"});
    }
    // Copies the recorded events of one kind in the order they came, so that counts and indexes
    // can be checked per kind.
    std::vector<ok::RunEvent> Of(RunEventKind kind) const {
        std::vector<ok::RunEvent> out;
        for (const ok::RunEvent& e : ui.RunEvents())
            if (e.kind == kind) out.push_back(e);
        return out;
    }
    std::string src, dest;
};

TEST_P(BackupEvents, TellEachFileAndTheEnd) {
    const bool withPipe = GetParam();
    if (withPipe) {
        ASSERT_EQ(::mkfifo((src + "pipe").c_str(), 0644), 0);
    }
    ok::BuildBackupList(core);
    ok::MeasureDestination(core);
    ok::StartBackup(core, "");
    // The run goes on in a worker thread; its events and log are complete only after this join.
    core.JoinWorker();

    const auto started = Of(RunEventKind::FileStarted);
    ASSERT_EQ(started.size(), 3u);
    for (const ok::RunEvent& e : started) {
        EXPECT_EQ(e.run, ok::RunKind::Backup);
        // rfind from position 0 yields 0 only when the path begins with src, so this is a prefix
        // test.
        EXPECT_EQ(e.path.rfind(src, 0), 0u) << e.path;
        EXPECT_TRUE(fs::exists(e.path)) << e.path;
    }
    const auto leftOut = Of(RunEventKind::FileLeftOut);
    // Must be an ASSERT: leftOut[0] is read below when there is a pipe.
    ASSERT_EQ(leftOut.size(), withPipe ? 1u : 0u);
    if (withPipe) {
        EXPECT_EQ(leftOut[0].path, src + "pipe");
        EXPECT_EQ(leftOut[0].text, "it is a FIFO, not a regular file");
        EXPECT_TRUE(ok::IsFileNotWritten(leftOut[0]));
    }
    EXPECT_FALSE(Of(RunEventKind::Progress).empty());
    const auto finished = Of(RunEventKind::Finished);
    ASSERT_EQ(finished.size(), 1u);
    // One file left out is enough for Incomplete, though the three regular files are still written
    // and counted: 3 written and 1 not, against 3 and 0 without the pipe.
    EXPECT_EQ(finished[0].status, withPipe ? ok::RunStatus::Incomplete : ok::RunStatus::Done);
    EXPECT_EQ(finished[0].filesWritten, 3);
    EXPECT_EQ(finished[0].filesNotWritten, withPipe ? 1 : 0);
    // The log's lines are the events' own, in their order.
    std::vector<std::string> fromEvents;
    for (const ok::RunEvent& e : ui.RunEvents()) {
        const std::string line = ok::RunEventLogLine(e);
        // An event that has no log line gives an empty string and is skipped.
        if (!line.empty()) fromEvents.push_back(line);
    }
    std::vector<std::string> logged;
    // Only lines with these two beginnings are compared, since the log may hold others that come
    // from no event.
    for (const std::string& line : core.log.Lines())
        if (line.rfind("Compressing ", 0) == 0 || line.rfind("Left out ", 0) == 0) logged.push_back(line);
    EXPECT_EQ(logged, fromEvents);
}

// The names become the test's suffix, as in TellEachFileAndTheEnd/WithAPipe, and must be unique
// and free of spaces.
INSTANTIATE_TEST_SUITE_P(Cases, BackupEvents, ::testing::Values(false, true),
                         [](const auto& info) { return std::string(info.param ? "WithAPipe" : "AllRegular"); });

}  // namespace
