// Restores through the window's Restore steps: Open Archive, choosing lines, a different
// location, Go on the worker and OK; Abort in the middle of a restore and a second Go; an archive
// written under a password, which opens only after the password dialog has set its key.
#include <QPointer>
#include <algorithm>

#include "app/protection.h"
#include "app/settings.h"
#include "platform/paths.h"
#include "platform/text_file.h"
#include "restore/restore_side.h"
#include "segment/seg_protect.h"
#include "tests/ui/window_fixture.h"
#include "ui/password_dialog.h"

namespace {

using oktest::Exists;
using oktest::Names;
using oktest::ReadAll;

QString Q(const std::string& s) { return QString::fromStdString(s); }

class RestoreWizardRun : public oktest::WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        window.tabbednotebook1->setCurrentWidget(window.TabSheet2);  // the user picks the Restore tab
        ASSERT_EQ(window.CurrentRestorePage(), "TabSheet6");
    }

    // Open Archive with the dialog answered.
    void OpenArchive(const std::string& archive) {
        chooserAnswers.push_back(archive);
        window.open2->click();
    }

    int LineOf(const std::string& text) const {
        const std::vector<std::string> lines = core.pickedbox.Lines();
        const auto it = std::find(lines.begin(), lines.end(), text);
        return it == lines.end() ? -1 : static_cast<int>(it - lines.begin());
    }

    void ClickLine(int row) {
        ASSERT_GE(row, 0);
        const QRect r = window.pickedbox->visualRect(window.pickedbox->model()->index(row, 0));
        ASSERT_TRUE(r.isValid());
        QTest::mouseClick(window.pickedbox->viewport(), Qt::LeftButton, {}, r.center());
    }

    // Steps 3 and 4 with Different Location into folder, then Go.
    void DifferentLocationAndGo(const std::string& folder) {
        ASSERT_TRUE(window.next2->isEnabled());
        window.next2->click();
        ASSERT_EQ(window.CurrentRestorePage(), "TabSheet8");
        window.different->click();
        ASSERT_TRUE(window.Edit2->isVisibleTo(window.TabSheet8));
        window.Edit2->setText(Q(folder));
        window.BitBtn3->click();
        ASSERT_EQ(window.CurrentRestorePage(), "TabSheet9");
        window.BitBtn2->click();
    }

    bool SameBytes(const std::string& a, const std::string& b) { return ReadAll(a) == ReadAll(b); }
};

TEST_F(RestoreWizardRun, TwoSelectedFilesIntoAnotherFolder) {
    ASSERT_TRUE(QDir().mkpath(Q(src + "sub")));
    oktest::WriteAll(src + "one.txt", std::string("the first file"));
    oktest::WriteAll(src + "two.bin", oktest::RandomBytes(40000, 3));
    oktest::WriteAll(src + "sub/three.doc", oktest::RandomBytes(7000, 4));
    oktest::WriteAll(src + "four.txt", std::string("the fourth"));
    const std::vector<std::string> files = {src + "one.txt", src + "two.bin", src + "sub/three.doc", src + "four.txt"};
    BuildArchive("WEEK", dest, files);

    OpenArchive(dest + "week.001");
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Open Archive");
    EXPECT_EQ(asked[0].filter, "Backup Archive (*.001);;All Files (*.*)");
    ASSERT_EQ(window.CurrentRestorePage(), "TabSheet7");
    std::vector<std::string> lines = core.pickedbox.Lines();
    std::sort(lines.begin(), lines.end());
    std::vector<std::string> sorted = files;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(lines, sorted);
    EXPECT_EQ(window.StatusPanel(1)->text(), "week");
    EXPECT_EQ(window.StatusPanel(3)->text(), "4 files archived");
    EXPECT_TRUE(window.GroupBox3->isVisibleTo(window.TabSheet7));
    for (QPushButton* b : {window.find2, window.select2, window.unselect2}) EXPECT_TRUE(b->isEnabled());
    EXPECT_FALSE(window.next2->isEnabled()) << "until a line is clicked";

    // Two lines clicked (each click adds one to the selection).
    ClickLine(LineOf(src + "two.bin"));
    ClickLine(LineOf(src + "sub/three.doc"));
    EXPECT_EQ(core.pickedbox.SelectedCount(), 2u);
    EXPECT_TRUE(window.next2->isEnabled());

    // Into a folder that does not exist yet.
    const std::string out = tmp / "restored here";
    DifferentLocationAndGo(out);
    ASSERT_TRUE(WaitForTransferButton("OK"));
    EXPECT_EQ(Transfer()->BackingText(), "2 files successfully restored");
    EXPECT_EQ(window.CurrentRestorePage(), "TabSheet9");
    Transfer()->transbtn->click();
    EXPECT_EQ(Transfer(), nullptr);
    EXPECT_FALSE(window.BackupTabActive());
    EXPECT_EQ(window.CurrentRestorePage(), "TabSheet6");
    EXPECT_EQ(core.pickedbox.Count(), 0u);
    EXPECT_EQ(window.StatusPanel(3)->text(), "done");
    EXPECT_TRUE(ErrorMessages().empty()) << ErrorMessages().front();

    // Both files in the folder, byte for byte, with the tree below the folder they share;
    // nothing else.
    EXPECT_EQ(Names(out), (std::vector<std::string>{"sub", "two.bin"}));
    EXPECT_EQ(Names(out + "/sub"), std::vector<std::string>{"three.doc"});
    EXPECT_TRUE(SameBytes(out + "/two.bin", src + "two.bin"));
    EXPECT_TRUE(SameBytes(out + "/sub/three.doc", src + "sub/three.doc"));
    const std::vector<std::string> log = ok::ReadTextLines(programDir + "week.log");
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].rfind("Expanding ", 0), 0u) << log[0];
    EXPECT_EQ(log[1].rfind("Expanding ", 0), 0u) << log[1];
    EXPECT_EQ(log[2].rfind("2 filies restored at ", 0), 0u) << log[2];
}

TEST_F(RestoreWizardRun, AbortKeepsTheListAndASecondGoRestoresTheRest) {
    std::vector<std::string> files;
    for (int i = 0; i < 10; ++i) {
        files.push_back(src + "big" + std::to_string(i) + ".bin");
        oktest::WriteAll(files.back(), oktest::RandomBytes(192 * 1024, 200 + i));
    }
    BuildArchive("BIG", dest, files);
    OpenArchive(dest + "big.001");
    ASSERT_EQ(core.pickedbox.Count(), 10u);
    window.select2->click();
    const std::string out = tmp / "out";
    DifferentLocationAndGo(out);

    // Abort while the second file is written: each file begins with a call to this thread.
    ASSERT_TRUE(oktest::WaitFor([&] { return core.run.FileCount >= 3; }, 30000));
    ASSERT_EQ(TransferCaption(), "Abort");
    Transfer()->transbtn->click();
    ASSERT_TRUE(WaitForMessage("Transfer Aborted"));
    ASSERT_TRUE(oktest::WaitFor([&] { return !ok::RestoreSideOf(core).running; }));
    EXPECT_EQ(Transfer(), nullptr);
    EXPECT_EQ(window.CurrentRestorePage(), "TabSheet9") << "the page stays on its last step";
    EXPECT_EQ(core.pickedbox.Count(), 10u) << "the list keeps its lines";
    EXPECT_FALSE(Exists(programDir + "big.log")) << "no log file after an abort";
    // What was restored is whole; the file that was cut short is not there under its name.
    const std::vector<std::string> first = Names(out);
    EXPECT_LT(first.size(), 10u);
    for (const std::string& name : first) {
        ASSERT_EQ(std::count(files.begin(), files.end(), src + name), 1) << name << " is not a restored file";
        EXPECT_TRUE(SameBytes(out + "/" + name, src + name)) << name;
    }

    // Go again: the archive is read again and the files not yet there are restored.
    answers.ClearEvents();
    window.BitBtn2->click();
    ASSERT_TRUE(WaitForTransferButton("OK"));
    EXPECT_EQ(Transfer()->BackingText(), std::to_string(10 - first.size()) + " files successfully restored");
    Transfer()->transbtn->click();
    EXPECT_EQ(window.CurrentRestorePage(), "TabSheet6");
    EXPECT_TRUE(ErrorMessages().empty()) << ErrorMessages().front();
    ASSERT_EQ(Names(out).size(), 10u);
    for (const std::string& f : files) EXPECT_TRUE(SameBytes(out + "/" + ok::ExtractFileName(f), f)) << f;
}

class LockedArchive : public RestoreWizardRun {
protected:
    void SetUp() override {
        RestoreWizardRun::SetUp();
        oktest::WriteAll(src + "a.txt", std::string("locked away"));
        oktest::WriteAll(src + "b.bin", oktest::RandomBytes(9000, 5));
        oktest::WriteAll(src + "c.txt", std::string("third"));
        // The archive is written under the key of "secret", as the password dialog sets it.
        ASSERT_TRUE(ok::AcceptPassword(core, "secret", "secret"));
        key = core.SegBuilder.Key;
        ASSERT_NE(key, 0);
        BuildArchive("SAFE", dest, {src + "a.txt", src + "b.bin", src + "c.txt"});
        // A later start of the program knows no key.
        core.SegBuilder.Key = 0;
        core.state.PasswordText.clear();
        core.state.PasswordAgain.clear();
    }

    std::vector<QPointer<ok::Tpwform>> PasswordDialogs() {
        std::vector<QPointer<ok::Tpwform>> out;
        for (ok::Tpwform* d : window.findChildren<ok::Tpwform*>("pwform"))
            if (d->isVisible()) out.emplace_back(d);
        return out;
    }

    int32_t key = 0;
    const std::string locked = "File locked -- valid key required";
};

TEST_F(LockedArchive, OpenAsksForThePasswordAndReadsTheArchiveAgain) {
    OpenArchive(dest + "safe.001");
    EXPECT_EQ(answers.Dialogs(), std::vector<std::string>{locked});
    EXPECT_EQ(core.pickedbox.Count(), 0u);
    EXPECT_EQ(window.CurrentRestorePage(), "TabSheet7");
    ASSERT_EQ(PasswordDialogs().size(), 1u);
    QPointer<ok::Tpwform> pw = PasswordDialogs()[0];
    EXPECT_EQ(pw->Edit1->echoMode(), QLineEdit::Password);

    // A mistyped second entry: the dialog stays, nothing is read.
    pw->Edit1->setText("secret");
    pw->Edit2->setText("secrets");
    pw->BitBtn1->click();
    EXPECT_TRUE(answers.Saw("message", "PASSWORDS DO NOT MATCH"));
    ASSERT_FALSE(pw.isNull());
    EXPECT_TRUE(pw->isVisible());
    EXPECT_EQ(core.pickedbox.Count(), 0u);

    // The right password: the key is set, the dialog closes and the archive is listed, without
    // asking for the file again.
    pw->Edit2->setText("secret");
    pw->BitBtn1->click();
    ASSERT_TRUE(oktest::WaitFor([&] { return core.pickedbox.Count() == 3u; }));
    EXPECT_EQ(core.SegBuilder.Key, key);
    EXPECT_TRUE(oktest::WaitFor([&] { return pw.isNull(); }));
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(window.StatusPanel(3)->text(), "3 files archived");
    EXPECT_EQ(window.CurrentRestorePage(), "TabSheet7");
    const std::vector<std::string> dialogs = answers.Dialogs();
    EXPECT_EQ(std::count(dialogs.begin(), dialogs.end(), locked), 1);

    // And the key restores the files.
    window.select2->click();
    const std::string out = tmp / "out";
    DifferentLocationAndGo(out);
    ASSERT_TRUE(WaitForTransferButton("OK"));
    EXPECT_EQ(Transfer()->BackingText(), "3 files successfully restored");
    Transfer()->transbtn->click();
    EXPECT_TRUE(SameBytes(out + "/b.bin", src + "b.bin"));
    EXPECT_EQ(oktest::ReadText(out + "/a.txt"), "locked away");
}

TEST_F(LockedArchive, AProtectedArchiveOffersThePasswordDialogAndOpensWithIt) {
    // The same files with strong protection, as the dialog's box asks for it.
    ASSERT_TRUE(ok::AcceptPassword(core, "strong secret", "strong secret"));
    ok::UseStrongProtection(core, "strong secret", true);
    BuildArchive("VAULT", dest, {src + "a.txt", src + "b.bin", src + "c.txt"});
    // A later start of the program knows no password.
    core.SegBuilder.Key = 0;
    core.SegBuilder.Protection = ok::TSegProtection{};
    core.state.PasswordText.clear();
    core.state.PasswordAgain.clear();

    OpenArchive(dest + "vault.001");
    EXPECT_EQ(answers.Dialogs(), std::vector<std::string>{ok::EProtectedArchive().Message()});
    EXPECT_EQ(core.pickedbox.Count(), 0u);
    ASSERT_EQ(PasswordDialogs().size(), 1u);
    QPointer<ok::Tpwform> pw = PasswordDialogs()[0];
    pw->Edit1->setText("strong secret");
    pw->Edit2->setText("strong secret");
    pw->BitBtn1->click();
    ASSERT_TRUE(oktest::WaitFor([&] { return core.pickedbox.Count() == 3u; }));
    EXPECT_EQ(asked.size(), 1u);

    window.select2->click();
    const std::string out = tmp / "out";
    DifferentLocationAndGo(out);
    ASSERT_TRUE(WaitForTransferButton("OK"));
    EXPECT_EQ(Transfer()->BackingText(), "3 files successfully restored");
    Transfer()->transbtn->click();
    EXPECT_TRUE(SameBytes(out + "/b.bin", src + "b.bin"));
    EXPECT_EQ(oktest::ReadText(out + "/a.txt"), "locked away");
}

TEST_F(LockedArchive, AWrongPasswordIsTriedOnceAndTheNextOpenOffersTheDialogAgain) {
    // A password whose key differs from the archive's.
    ok::AppCore probe(answers);
    ASSERT_TRUE(ok::AcceptPassword(probe, "wrong", "wrong"));
    ASSERT_NE(probe.SegBuilder.Key, key);

    OpenArchive(dest + "safe.001");
    ASSERT_EQ(PasswordDialogs().size(), 1u);
    QPointer<ok::Tpwform> pw = PasswordDialogs()[0];
    pw->Edit1->setText("wrong");
    pw->Edit2->setText("wrong");
    pw->BitBtn1->click();
    ASSERT_TRUE(oktest::WaitFor([&] {
        const auto d = answers.Dialogs();
        return std::count(d.begin(), d.end(), locked) == 2;
    }));
    QTest::qWait(50);
    EXPECT_TRUE(PasswordDialogs().empty()) << "one more try, no loop of dialogs";
    EXPECT_EQ(core.pickedbox.Count(), 0u);

    // Open again: the dialog is offered again; the right password opens the archive.
    OpenArchive(dest + "safe.001");
    ASSERT_EQ(PasswordDialogs().size(), 1u);
    pw = PasswordDialogs()[0];
    pw->Edit1->setText("secret");
    pw->Edit2->setText("secret");
    pw->BitBtn1->click();
    EXPECT_TRUE(oktest::WaitFor([&] { return core.pickedbox.Count() == 3u; }));
}

TEST_F(LockedArchive, AfterAWrongPasswordAtGoTheTransferWindowsCloseBoxClosesIt) {
    core.SegBuilder.Key = key;
    OpenArchive(dest + "safe.001");
    ASSERT_EQ(core.pickedbox.Count(), 3u);
    window.select2->click();
    // The Restore page's Password button set another key before Go.
    ok::AppCore probe(answers);
    ASSERT_TRUE(ok::AcceptPassword(probe, "wrong", "wrong"));
    core.SegBuilder.Key = probe.SegBuilder.Key;
    answers.ClearEvents();
    DifferentLocationAndGo(tmp / "out");
    ASSERT_TRUE(oktest::WaitFor([&] { return !answers.Dialogs().empty(); }));
    EXPECT_EQ(answers.Dialogs(), std::vector<std::string>{"Error: " + locked});
    QPointer<ok::Ttransform> t = Transfer();
    ASSERT_FALSE(t.isNull()) << "the window keeps its last state";
    ASSERT_TRUE(oktest::WaitFor([&] { return t->Closable(); }));
    EXPECT_TRUE(t->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(t->isVisible());
    EXPECT_EQ(t->transbtn->text(), "Abort");

    t->close();  // the close box
    EXPECT_TRUE(oktest::WaitFor([&] { return t.isNull(); }));
    EXPECT_EQ(Transfer(), nullptr);
    EXPECT_FALSE(core.transferOpen);
    EXPECT_EQ(window.CurrentRestorePage(), "TabSheet9");

    // The right key, Go again: a new window, and the files.
    core.SegBuilder.Key = key;
    window.BitBtn2->click();
    ASSERT_TRUE(WaitForTransferButton("OK"));
    EXPECT_FALSE(Transfer()->Closable());
    EXPECT_EQ(Transfer()->BackingText(), "3 files successfully restored");
}

TEST_F(LockedArchive, ClosingThePasswordDialogLeavesTheListEmpty) {
    OpenArchive(dest + "safe.001");
    ASSERT_EQ(PasswordDialogs().size(), 1u);
    QPointer<ok::Tpwform> pw = PasswordDialogs()[0];
    pw->close();
    ASSERT_TRUE(oktest::WaitFor([&] { return pw.isNull(); }));
    QTest::qWait(50);
    EXPECT_EQ(core.pickedbox.Count(), 0u);
    EXPECT_EQ(core.SegBuilder.Key, 0);
    EXPECT_EQ(window.StatusPanel(3)->text(), "0 files archived");
}

}  // namespace
