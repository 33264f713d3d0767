// The restore's events: each file begun, put in place, kept or not restored is told with its
// reason code, and the end with its counts and status; the log's lines are the events' own.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/run_events.h"
#include "tests/restore/restore_fixture.h"

namespace {

namespace fs = std::filesystem;
using ok::FileReason;
using ok::RunEventKind;
using ok::RunStatus;

class RestoreEvents : public oktest::RestoreFixture {
protected:
    std::vector<ok::RunEvent> Of(RunEventKind kind) const {
        std::vector<ok::RunEvent> out;
        for (const ok::RunEvent& e : ui.RunEvents())
            if (e.kind == kind) out.push_back(e);
        return out;
    }
};

struct EventCase {
    const char* label;
    bool linkedFolder;   // out/deep is a link: the files below it cannot be written
    bool existing;       // out/README is there already (Overwrite off)
    RunStatus status;
    int64_t written;
    int64_t notWritten;
    int64_t kept;
};

class RestoreEventCases : public RestoreEvents, public ::testing::WithParamInterface<EventCase> {};

TEST_P(RestoreEventCases, TellEveryFileWithItsCodeAndTheEnd) {
    const EventCase& c = GetParam();
    BackupTree();
    fs::create_directories(out);
    if (c.linkedFolder) {
        fs::create_directories(tmp / "elsewhere");
        fs::create_directory_symlink(tmp / "elsewhere", out + "deep");
    }
    if (c.existing) oktest::WriteAll(out + "README", "mine");
    Open();
    ok::SelectAllRestoreLines(core);
    ASSERT_TRUE(Go(Different(false)));

    const auto finished = Of(RunEventKind::Finished);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].status, c.status);
    EXPECT_EQ(finished[0].filesWritten, c.written);
    EXPECT_EQ(finished[0].filesNotWritten, c.notWritten);
    EXPECT_EQ(finished[0].filesKept, c.kept);
    EXPECT_EQ(static_cast<int64_t>(Of(RunEventKind::FileDone).size()), c.written);
    // A file whose folder cannot be had, or whose target is kept, is not begun.
    EXPECT_EQ(static_cast<int64_t>(Of(RunEventKind::FileStarted).size()), c.written);
    EXPECT_FALSE(Of(RunEventKind::Progress).empty());

    const auto notRestored = Of(RunEventKind::FileNotRestored);
    ASSERT_EQ(static_cast<int64_t>(notRestored.size()), c.notWritten);
    for (const ok::RunEvent& e : notRestored) {
        EXPECT_EQ(e.reason, FileReason::FolderUnusable) << e.path;
        EXPECT_EQ(e.path.rfind(out + "deep/", 0), 0u) << e.path;
    }
    // A file kept because it was there before the run began is counted in the end, not named
    // (as the log has it); the run's own file events name only what the run met.
    EXPECT_TRUE(Of(RunEventKind::FileLeftOut).empty());
    // Each not written or kept file has its log line, made from its event.
    const auto log = core.log.Lines();
    for (const auto& e : ui.RunEvents()) {
        const std::string line = ok::RunEventLogLine(e);
        if (!line.empty()) {
            EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RestoreEventCases,
                         ::testing::Values(EventCase{"AllWritten", false, false, RunStatus::Done, 10, 0, 0},
                                           EventCase{"OneKept", false, true, RunStatus::Done, 9, 0, 1},
                                           EventCase{"LinkedFolder", true, false, RunStatus::Incomplete, 6, 4, 0}),
                         [](const auto& info) { return std::string(info.param.label); });

// A run that an error ends tells it once, as a Failed end whose text the window shows.
TEST_F(RestoreEvents, AnErrorIsAFailedEndAndItsMessage) {
    BackupTree("none");
    // A damaged segment ID header ends the run (a damaged block costs only its files).
    ASSERT_TRUE(oktest::PatchFile(dest + "home.001", "SSeg", "XSeg", 0));
    Open();
    ok::SelectAllRestoreLines(core);
    ASSERT_TRUE(Go(Different(false)));
    const auto finished = Of(RunEventKind::Finished);
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0].status, RunStatus::Failed);
    ASSERT_FALSE(finished[0].text.empty());
    const auto messages = ui.Texts("message");
    EXPECT_NE(std::find(messages.begin(), messages.end(), "Error: " + finished[0].text), messages.end());
}

}  // namespace
