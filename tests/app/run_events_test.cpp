// The texts made from the runs' events, in one place: the log's lines, the end texts of the
// transfer window and the message of a failed end.
#include <gtest/gtest.h>

#include "app/run_events.h"

namespace {

using ok::RunEvent;
using ok::RunEventKind;
using ok::RunKind;

// Builds the event that closes a run, with only the fields the end texts use. The message text
// keeps its default; a test of a failed run fills it in afterwards.
RunEvent End(RunKind run, ok::RunStatus status, int64_t written, int64_t notWritten, bool changed = false) {
    RunEvent e;
    e.kind = RunEventKind::Finished;
    e.run = run;
    e.status = status;
    e.filesWritten = written;
    e.filesNotWritten = notWritten;
    e.changedOnly = changed;
    return e;
}

TEST(RunEvents, EndTexts) {
    struct Case {
        RunEvent end;
        std::string text;
    };
    // Each case pairs an end with its full text. A restore names the files it could not write, a
    // backup those left out, and changedOnly gives a Done backup the shorter "files changed".
    for (const Case& c : {
             Case{End(RunKind::Restore, ok::RunStatus::Done, 0, 0), "0 files successfully restored"},
             Case{End(RunKind::Restore, ok::RunStatus::Incomplete, 3, 2), "3 files restored, 2 could not be restored"},
             Case{End(RunKind::Backup, ok::RunStatus::Done, 7, 0), "7 files successfully backed up"},
             Case{End(RunKind::Backup, ok::RunStatus::Done, 7, 0, true), "7 files changed"},
             Case{End(RunKind::Backup, ok::RunStatus::Incomplete, 7, 1),
                  "7 files successfully backed up; 1 files left out, each named in the log"},
         })
        EXPECT_EQ(ok::RunEndText(c.end), c.text);
}

TEST(RunEvents, LogLinesAndMessages) {
    // The log line takes the last argument, the name to show, and not the full path: a backup logs
    // a.txt, while the restore below is given the full path for both.
    EXPECT_EQ(ok::RunEventLogLine(RunEvent::Started(RunKind::Backup, "/home/ann/a.txt", "a.txt")), "Compressing a.txt");
    EXPECT_EQ(ok::RunEventLogLine(RunEvent::Started(RunKind::Restore, "/r/a.txt", "/r/a.txt")), "Expanding /r/a.txt");
    const RunEvent damaged =
        RunEvent::File(RunEventKind::FileDamaged, RunKind::Restore, "/r/b", ok::FileReason::Damaged, "bad checksum");
    // Damaged files share the "Left out" form, with the event's own text as the reason after the
    // colon.
    EXPECT_EQ(ok::RunEventLogLine(damaged), "Left out /r/b: bad checksum");
    EXPECT_TRUE(ok::IsFileNotWritten(damaged));
    // A restore's kept file is named but is no file the run failed to write; a backup's is.
    EXPECT_FALSE(ok::IsFileNotWritten(
        RunEvent::File(RunEventKind::FileLeftOut, RunKind::Restore, "/r/c", ok::FileReason::Exists, "there")));
    EXPECT_TRUE(ok::IsFileNotWritten(
        RunEvent::File(RunEventKind::FileLeftOut, RunKind::Backup, "/s/c", ok::FileReason::InUse, "in use")));
    // An empty text means that the event gets no line in the log; finished files and progress
    // counts are such events.
    EXPECT_EQ(ok::RunEventLogLine(RunEvent::Done(RunKind::Restore, "/r/a")), "");
    EXPECT_EQ(ok::RunEventLogLine(RunEvent::Counts(RunKind::Restore, 1, 2, 3, 4, "/r/a")), "");

    RunEvent failed = End(RunKind::Restore, ok::RunStatus::Failed, 0, 0);
    failed.text = "Invalid Archive ID Header";
    EXPECT_EQ(ok::RunEventMessage(failed), "Error: Invalid Archive ID Header");
    // Of the ends tried here only Failed yields a message. An aborted or incomplete run gives an
    // empty one, and the incomplete run is told of by its end text instead.
    EXPECT_EQ(ok::RunEventMessage(End(RunKind::Backup, ok::RunStatus::Aborted, 0, 0)), "");
    EXPECT_EQ(ok::RunEventMessage(End(RunKind::Backup, ok::RunStatus::Incomplete, 1, 1)), "");
}

}  // namespace
