// QtUserInterface: calls from a worker thread run on the window thread and wait; the questions go
// to the answerer; controls, pages, cursor, transfer and log windows follow the calls.
#include <QAction>
#include <QElapsedTimer>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <QPushButton>
#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

#include "app/app_core.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/test_support.h"
#include "tests/ui/qt_test_environment.h"
#include "ui/find_dialog.h"
#include "ui/log_window.h"
#include "ui/main_window.h"
#include "ui/qt_user_interface.h"
#include "ui/transfer_window.h"

namespace {

// Drives QtUserInterface against a real main window and log window, with a scripted answerer in
// place of message boxes. The test body runs on the window thread and so plays the user's side,
// while OnWorker supplies the second thread from which a running job would call. Calls enter
// either through ui directly or through core, which passes them on to ui, and the tests then read
// the widgets to see what arrived. SetUp has to attach the windows and core to ui before a test
// makes its first call.
class QtUserInterfaceTest : public ::testing::Test {
protected:
    // Members are built from top to bottom and destroyed in reverse: ui keeps a pointer to
    // answers, core a reference to ui, and window is built on core, so each must outlive the ones
    // declared after it.
    oktest::ScriptedUi answers;
    ok::QtUserInterface ui{&answers};
    ok::AppCore core{ui};
    ok::Tmain window{core};
    ok::Tlogform1 log;

    oktest::TempDir programDir;
    void SetUp() override {
        // Attaching is a separate step because the dependency is circular: window needs core, core
        // needs ui, and ui needs the window.
        ui.Attach(&window, &log, &core);
        core.state.ProgramDir = programDir.path() + "/";
    }

    // Runs body on a worker thread while the window thread keeps its event loop going.
    void OnWorker(const std::function<void()>& body) {
        // Written by the worker and polled by the window thread, hence atomic.
        std::atomic<bool> done{false};
        std::thread worker([&] {
            body();
            done = true;
        });
        // Waiting here runs the event loop, which is what lets calls made by body be carried out
        // on this thread. A bare join would block the loop while the worker waits for it.
        const bool finished = oktest::WaitFor([&] { return done.load(); }, 10000);
        // The join comes before the assertion because ASSERT_TRUE returns on failure, and
        // destroying a thread that is still joinable ends the program.
        worker.join();
        ASSERT_TRUE(finished);
    }
};

TEST_F(QtUserInterfaceTest, WorkerCallsRunOnTheWindowThreadAndWait) {
    const std::thread::id windowThread = std::this_thread::get_id();
    std::thread::id ranOn;
    std::atomic<bool> answered{false};
    answers.answers = {ok::Answer::Cancel};
    // The hook runs inside the answerer, so the thread it records is the one on which the question
    // was really asked.
    answers.onEvent = [&](const oktest::ScriptedUi::Event&) {
        ranOn = std::this_thread::get_id();
        // The worker must still be waiting while the question is on the screen.
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // Set only after the sleep, so a call that returned without waiting would find it still
        // false.
        answered = true;
    };
    // Starts as true so that the false expected below can only come from the Cancel answer.
    bool ok = true;
    bool answeredWhenReturned = false;
    std::string panel;
    OnWorker([&] {
        ok = ui.AskOkCancel("INSERT DISK 2");
        answeredWhenReturned = answered.load();
        ui.SetStatus(3, "saving to /media/usb/");
        // Widgets may be touched only on the window thread, so the panel is read there. Writing to
        // the local panel by reference works because the call returns only after the function has
        // run.
        ui.RunOnWindowThread([&] { panel = window.StatusPanel(3)->text().toStdString(); });
    });
    EXPECT_FALSE(ok);
    EXPECT_TRUE(answeredWhenReturned);
    EXPECT_EQ(ranOn, windowThread);
    EXPECT_EQ(panel, "saving to /media/usb/");
    EXPECT_TRUE(answers.Saw("okcancel", "INSERT DISK 2"));
}

TEST_F(QtUserInterfaceTest, AnExceptionOnTheWindowThreadReachesTheWorker) {
    std::string caught;
    OnWorker([&] {
        try {
            // The exception is thrown on the window thread but has to be caught here, in the
            // worker's own stack, with its type and text kept.
            ui.RunOnWindowThread([] { throw std::runtime_error("list changed"); });
        } catch (const std::runtime_error& e) {
            caught = e.what();
        }
    });
    EXPECT_EQ(caught, "list changed");
    // On the window thread it is thrown directly.
    EXPECT_THROW(ui.RunOnWindowThread([] { throw std::runtime_error("x"); }), std::runtime_error);
}

TEST_F(QtUserInterfaceTest, AfterShutdownAWorkerNoLongerWaits) {
    ui.Shutdown();
    // The window thread does not run its event loop here: the worker must come back by itself.
    bool ok = true;
    // A plain thread and join instead of OnWorker: this thread is blocked in join and handles no
    // events, so a call that still waited for it would hang the test.
    std::thread worker([&] {
        ok = ui.AskOkCancel("INSERT DISK 3");
        ui.SetStatus(3, "never shown");
    });
    worker.join();
    // After Shutdown a question from a worker counts as not confirmed, and the answerer is never
    // asked.
    EXPECT_FALSE(ok);
    EXPECT_TRUE(answers.Dialogs().empty());
    // Delivers whatever might still be queued, so a status text that was merely postponed would
    // show up in the next check.
    QCoreApplication::processEvents();
    EXPECT_EQ(window.StatusPanel(3)->text(), "");
    // The window thread itself still works.
    ui.SetStatus(3, "done");
    EXPECT_EQ(window.StatusPanel(3)->text(), "done");
}

TEST_F(QtUserInterfaceTest, QuestionsGoToTheAnswerer) {
    // Answers are used up in order by the questions that need one: Ok goes to AskOkCancel and No
    // to AskYesNoCancel, while ShowMessage takes none.
    answers.answers = {ok::Answer::Ok, ok::Answer::No};
    answers.texts = {"week"};
    ui.ShowMessage("Transfer Aborted");
    EXPECT_TRUE(ui.AskOkCancel("a file in use. CANCEL to not show this again."));
    EXPECT_EQ(ui.AskYesNoCancel("Delete /media/usb/HOME.001"), ok::Answer::No);
    // The string serves both ways: it goes in as the proposed text and comes back holding the
    // answer, here "week" in place of "untitled".
    std::string text = "untitled";
    EXPECT_TRUE(ui.AskText("Save", "name", text));
    EXPECT_EQ(text, "week");
    // The text question is not among the dialogs, so three entries are expected after four calls.
    EXPECT_EQ(answers.Dialogs(), (std::vector<std::string>{"Transfer Aborted", "a file in use. CANCEL to not show this again.",
                                                           "Delete /media/usb/HOME.001"}));
}

TEST_F(QtUserInterfaceTest, ControlsByName) {
    // One call serves several kinds of widget: the text lands in a label, an edit field, a group
    // box title or a button caption, depending on what the name finds.
    ui.SetText("Label7", "1234 MB");
    EXPECT_EQ(window.Label7->text(), "1234 MB");
    ui.SetText("Edit3", "BACKUP01");
    EXPECT_EQ(window.Edit3->text(), "BACKUP01");
    ui.SetText("beginstr", "06/02/2024");
    EXPECT_EQ(window.beginstr->text(), "06/02/2024");
    ui.SetText("GroupBox22", "Exclusions");
    EXPECT_EQ(window.GroupBox22->title(), "Exclusions");
    ui.SetText("selectionnext", "&Next");
    EXPECT_EQ(window.selectionnext->text(), "&Next");

    ui.SetEnabled("remove1", true);
    EXPECT_TRUE(window.remove1->isEnabled());
    ui.SetEnabled("remove1", false);
    EXPECT_FALSE(window.remove1->isEnabled());
    ui.SetVisible("GroupBox3", true);
    // isVisibleTo asks whether the box would show if its page did, so the main window need not be
    // on the screen.
    EXPECT_TRUE(window.GroupBox3->isVisibleTo(window.TabSheet7));
    ui.SetEnabled("Delete1", false);  // a menu item
    EXPECT_FALSE(window.Delete1->isEnabled());
    ui.SetText("NoSuchControl", "x");  // unknown names are ignored
    ui.SetEnabled("NoSuchControl", false);

    ui.SetStatus(1, "HOME");
    EXPECT_EQ(window.StatusPanel(1)->text(), "HOME");
    // There is no such panel; the call only has to return without harm.
    ui.SetStatus(7, "ignored");
}

TEST_F(QtUserInterfaceTest, FindsTheFindDialogsByName) {
    // click() does nothing on a disabled button, so it is enabled first.
    window.find1->setEnabled(true);
    window.find1->click();
    ASSERT_TRUE(window.FindDialog1()->isVisible());
    ui.SetVisible("FindDialog1", false);
    EXPECT_FALSE(window.FindDialog1()->isVisible());
}

TEST_F(QtUserInterfaceTest, PagesAndTheirTabs) {
    // The page name alone selects the outer tab too: TabSheet7 and TabSheet2 lie on the restore
    // side, TabSheet3 and TabSheet11 on the backup side.
    ui.ShowPage("TabSheet7");
    EXPECT_FALSE(window.BackupTabActive());
    EXPECT_EQ(window.CurrentRestorePage(), "TabSheet7");
    ui.ShowPage("TabSheet3");
    EXPECT_TRUE(window.BackupTabActive());
    EXPECT_EQ(window.CurrentBackupPage(), "TabSheet3");
    ui.ShowPage("TabSheet2");
    EXPECT_FALSE(window.BackupTabActive());
    OnWorker([&] { ui.ShowPage("TabSheet11"); });
    EXPECT_EQ(window.CurrentBackupPage(), "TabSheet11");
}

TEST_F(QtUserInterfaceTest, BusyCursorOnceAndBack) {
    // Override cursors form a stack shared by the whole application, so one left by another test
    // would spoil the checks below.
    ASSERT_EQ(QApplication::overrideCursor(), nullptr);
    ui.SetCursor(ok::Cursor::Busy);
    // A second Busy must not push a second cursor, or the single Normal below would uncover the
    // first instead of clearing the stack.
    ui.SetCursor(ok::Cursor::Busy);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    ui.SetCursor(ok::Cursor::Normal);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    ui.SetCursor(ok::Cursor::Normal);  // unpaired: no harm
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(QtUserInterfaceTest, TransferWindowFromTheViews) {
    EXPECT_EQ(ui.Transfer(), nullptr);
    ui.UpdateTransfer(ok::TransferView{});  // none open: nothing happens
    ui.CloseTransfer();
    // The view carries the percentage, the text, the button caption and whether the button is
    // shown.
    OnWorker([&] { core.OpenTransfer(ok::TransferView{0, "preparing", "Abort", true}); });
    ok::Ttransform* first = ui.Transfer();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->BackingText(), "preparing");
    OnWorker([&] { core.UpdateTransfer(ok::TransferView{50, "docs/a.txt", "Abort", true}); });
    EXPECT_EQ(first->ProgressBar2->value(), 50);
    EXPECT_EQ(first->BackingText(), "docs/a.txt");
    // A new run gets a new window.
    ui.OpenTransfer(ok::TransferView{0, "", "Abort", false});
    EXPECT_NE(ui.Transfer(), nullptr);
    // The last field of the view was false, so the button is hidden within the new window.
    EXPECT_FALSE(ui.Transfer()->transbtn->isVisibleTo(ui.Transfer()));
    OnWorker([&] { core.CloseTransfer(); });
    EXPECT_EQ(ui.Transfer(), nullptr);
}

// A run tells its progress per file, far more often than anyone reads it: the window shows the
// first at once, keeps the rest back to a few a second, and shows a change of its button at once.
TEST_F(QtUserInterfaceTest, ProgressIsShownAtMostSoOftenAndTheEndAtOnce) {
    ui.OpenTransfer(ok::TransferView{0, "preparing", "Abort", true});
    ok::Ttransform* t = ui.Transfer();
    ASSERT_NE(t, nullptr);
    QElapsedTimer clock;
    clock.start();
    ui.UpdateTransfer(ok::TransferView{1, "f1", "Abort", true});
    EXPECT_EQ(t->BackingText(), "f1") << "the first progress at once";
    // The caption stays "Abort" throughout, so these 49 updates count as mere progress and may be
    // held back.
    for (int i = 2; i <= 50; ++i) ui.UpdateTransfer(ok::TransferView{i, "f" + std::to_string(i), "Abort", true});
    // The clock started before f1 was shown, so if less than one interval has passed now, no later
    // update was due yet. On a slow machine the check is skipped rather than failing.
    if (clock.elapsed() < 1000 / ok::QtUserInterface::kTransferUpdatesPerSecond) {
        EXPECT_EQ(t->BackingText(), "f1") << "the rest waits for its time";
    }
    // Running the event loop lets the held-back update appear, and it must be the newest, f50, not
    // the oldest one waiting.
    EXPECT_TRUE(oktest::WaitFor([&] { return t->BackingText() == "f50"; }, 2000)) << "the last one comes";
    EXPECT_EQ(t->ProgressBar2->value(), 50);

    // This update may still be held back when the end arrives, which sets up the check that it
    // cannot overwrite the final text.
    ui.UpdateTransfer(ok::TransferView{60, "f60", "Abort", true});
    ok::TransferView end{100, "61 files successfully backed up", "Abort", true};
    // Changing the button from Abort to OK is what makes the next update show without waiting.
    end.SetButton(ok::TransferButton::Ok);
    ui.UpdateTransfer(end);
    EXPECT_EQ(t->transbtn->text(), "OK");
    EXPECT_EQ(t->BackingText(), "61 files successfully backed up");
    EXPECT_EQ(t->ProgressBar2->value(), 100);
    // Gives a leftover delayed update time to fire while events are handled.
    QTest::qWait(100);
    EXPECT_EQ(t->BackingText(), "61 files successfully backed up") << "nothing held back comes after the end";
    ui.CloseTransfer();
}

TEST_F(QtUserInterfaceTest, TheLogWindowMirrorsTheLog) {
    OnWorker([&] {
        core.Log("Compressing a.txt");
        core.Log("Compressing b.txt");
    });
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Compressing a.txt", "Compressing b.txt"}));
    // Replaces the lines logged before instead of adding to them.
    core.SetLogLines({"/home/ann/x", "/home/ann/y", "/home/ann/z"});
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"/home/ann/x", "/home/ann/y", "/home/ann/z"}));
    core.ClearLog();
    EXPECT_TRUE(log.Lines().empty());
    ui.ShowLogWindow("files to be backed up", "3 files, 1 Megs");
    EXPECT_TRUE(log.isVisible());
    EXPECT_EQ(log.Panel1->text(), "3 files, 1 Megs");
}

}  // namespace
