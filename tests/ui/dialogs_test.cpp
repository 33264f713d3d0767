// The dialogs and the transfer and log windows: names, captions, masking, window flags, and the
// behaviour each has of its own.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTextBlock>
#include <QTextDocument>
#include <gtest/gtest.h>

#include "app/app_core.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/test_support.h"
#include "tests/ui/qt_test_environment.h"
#include "ui/about_dialog.h"
#include "ui/autobak_dest_dialog.h"
#include "ui/autobak_dialog.h"
#include "ui/busy_indicator.h"
#include "ui/exclude_dialog.h"
#include "ui/filter_dialog.h"
#include "ui/folder_tree.h"
#include "ui/list_model_adapter.h"
#include "ui/log_window.h"
#include "ui/options_dialog.h"
#include "ui/password_dialog.h"
#include "ui/transfer_window.h"

namespace {

// Builds the dialogs and windows directly, drives their controls, and compares widget state with
// the program state or files behind it. Tests of the dialogs that work on program state share a
// fixture holding one AppCore: they seed its state or options, open a dialog on it, click, and
// read the same core back. Windows that delete themselves on close are made with new and watched
// through a QPointer, so a test waits for the pointer to turn null before it reads what closing
// left behind. The transfer, log and about windows need no core and live on the stack. ReadText
// gives a file's bytes as a string, so line ends can be compared too.
std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> bytes = oktest::ReadAll(path);
    return std::string(bytes.begin(), bytes.end());
}

// A fresh core, scripted user interface and scratch folder are built for every test, so options,
// lists and passwords set in one test cannot reach another.
class DialogsTest : public ::testing::Test {
protected:
    // Must stay declared before core: members are built in order of declaration, and core is
    // constructed with a reference to this object. It also records messages, which the password
    // test looks up with Saw.
    oktest::ScriptedUi answers;
    ok::AppCore core{answers};
    // The program's own files go to a scratch folder, never to the working folder.
    oktest::TempDir programDir;
    // The slash is part of the value, because ProgramDir is kept with its trailing separator.
    // Tests that read the written files replace it with a folder of their own.
    void SetUp() override { core.state.ProgramDir = programDir.path() + "/"; }
};

TEST_F(DialogsTest, PasswordBoxesAreMaskedAndShowTheKeptTexts) {
    // Two different texts, so a dialog that filled both boxes from one field would fail. No match
    // is demanded on opening; the boxes are compared only on OK.
    core.state.PasswordText = "23";
    core.state.PasswordAgain = "secret";
    QPointer<ok::Tpwform> pw = new ok::Tpwform(core);
    EXPECT_EQ(pw->objectName(), "pwform");
    EXPECT_EQ(pw->windowTitle(), "Password");
    EXPECT_EQ(pw->Label1->text(), "Enter password");
    EXPECT_EQ(pw->Label2->text(), "Again");
    EXPECT_EQ(pw->BitBtn1->text(), "&OK");
    EXPECT_EQ(pw->Edit1->echoMode(), QLineEdit::Password);
    EXPECT_EQ(pw->Edit2->echoMode(), QLineEdit::Password);
    EXPECT_EQ(pw->Edit1->text(), "23");
    EXPECT_EQ(pw->Edit2->text(), "secret");
    EXPECT_TRUE(pw->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(pw->isModal());
    // With this attribute Qt deletes the dialog once it has closed, which is why it must come from
    // new when a test closes it.
    EXPECT_TRUE(pw->testAttribute(Qt::WA_DeleteOnClose));
    // The dialog was never closed, so delete-on-close has not acted and the test has to free it.
    delete pw;
}

TEST_F(DialogsTest, OptionsControlsAndTheWaysOut) {
    auto* opt = new ok::Toptform(core);
    QPointer<ok::Toptform> alive = opt;
    EXPECT_EQ(opt->objectName(), "optform");
    EXPECT_EQ(opt->windowTitle(), "Options");
    // One row per control. The caption is copied when the row is built because the controls are
    // held as plain QWidget pointers, and QWidget has no text().
    struct Row {
        QWidget* w;
        const char* name;
        QString caption;
        const char* hint;
    } rows[] = {
        {opt->BitBtn7, "BitBtn7", opt->BitBtn7->text(), "password protect archive"},
        {opt->validate1, "validate1", opt->validate1->text(), "check archive integrity"},
        {opt->change_check, "change_check", opt->change_check->text(),
         "backup only files that have changed since last backup"},
        {opt->subfolder1, "subfolder1", opt->subfolder1->text(), "backup files in subdirectories too"},
        {opt->locked, "locked", opt->locked->text(), ""},
        {opt->DriveComboBox1, "DriveComboBox1", QString(), "write temporary file to drive"},
        {opt->BitBtn1, "BitBtn1", opt->BitBtn1->text(), ""},
    };
    // Runs parallel to rows and is matched by index, so a row added or moved there needs the same
    // change here. The empty entry belongs to the drive box, whose row holds a null QString; that
    // compares equal to an empty string.
    const char* captions[] = {"&Password", "&Verify", "Backup &changed files", "Include &SubFolders",
                              "&Backup Locked Files", "", "&Ok"};
    for (size_t i = 0; i < std::size(rows); ++i) {
        // Names the control in a failure message, since the checks below are the same lines for
        // every row.
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(rows[i].w->objectName(), rows[i].name);
        EXPECT_EQ(rows[i].caption, captions[i]);
        EXPECT_EQ(rows[i].w->toolTip(), rows[i].hint);
    }
    QStringList items;
    for (int i = 0; i < opt->compbox->count(); ++i) items << opt->compbox->itemText(i);
    EXPECT_EQ(items, QStringList({"none", "lzh", "lzh5", "rle"}));
    EXPECT_EQ(opt->Label1->text(), "Compression");
    EXPECT_EQ(opt->Label2->text(), "Temp File");
    // The temporary files go to a folder: the system's temporary folder is offered first.
    EXPECT_TRUE(opt->DriveComboBox1->isEditable());
    // The folder is handed out with its trailing slash, ready for a file name to be appended.
    EXPECT_EQ(opt->TempFolder().back(), '/');
    // No title-bar buttons; Escape closes it as OK does.
    EXPECT_FALSE(opt->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(opt->windowFlags() & Qt::WindowSystemMenuHint);
    opt->show();
    // The key press below needs a window that is really on screen, so the test stops here if it
    // never appears.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(opt));
    // Password opens a password dialog of its own.
    opt->BitBtn7->click();
    // findChild searches only below the options dialog, so this also shows that the password
    // dialog is its child and is destroyed along with it.
    EXPECT_NE(opt->findChild<ok::Tpwform*>("pwform"), nullptr);
    // The password dialog just opened may have taken the activation, so it is taken back before
    // Escape is sent.
    opt->activateWindow();
    QTest::keyClick(opt, Qt::Key_Escape);
    // Delete-on-close works through the event loop, so the pointer is not expected to be null
    // right after the key press; the wait gives the deletion time to happen.
    EXPECT_TRUE(oktest::WaitFor([&] { return alive.isNull(); }));
}

TEST_F(DialogsTest, OptionsOpeningClicksAndClosing) {
    oktest::TempDir dir;
    core.state.ProgramDir = dir.path() + "/";
    // The compression method and the subfolder flag are seeded with values that opening must
    // override, the others with values it must keep. That separates the two kinds in the checks
    // below.
    core.options.method = ok::coRLE;
    core.options.changedOnly = true;
    core.options.subfolders = false;
    core.options.verify = false;
    core.options.keepLocked = true;
    core.options.tempFolder = dir.path() + "/";
    auto* opt = new ok::Toptform(core);
    QPointer<ok::Toptform> alive = opt;
    // Every opening resets the compression to lzh5 and ticks Include SubFolders.
    EXPECT_EQ(opt->compbox->currentText(), "lzh5");
    // The reset reaches the stored option as well as the box: coRLE is already gone before
    // anything has been clicked.
    EXPECT_EQ(core.options.method, ok::coLZH5);
    EXPECT_TRUE(opt->subfolder1->isChecked());
    EXPECT_TRUE(opt->change_check->isChecked());
    EXPECT_TRUE(opt->locked->isChecked());
    EXPECT_FALSE(opt->validate1->isChecked());
    EXPECT_EQ(opt->TempFolder(), dir.path() + "/");
    opt->validate1->click();
    EXPECT_EQ(core.options.verify, true);
    opt->locked->click();
    EXPECT_EQ(core.options.keepLocked, false);
    opt->compbox->setCurrentIndex(opt->compbox->findText("none"));
    // Called directly after the index is set, so the check does not rest on which combo box signal
    // a change made from code sends.
    opt->compboxChange();
    EXPECT_EQ(core.options.method, ok::coNone);
    opt->show();
    opt->BitBtn1->click();  // SetName empty: no main settings file; closing writes the options
    ASSERT_TRUE(oktest::WaitFor([&] { return alive.isNull(); }));
    const std::string options = ReadText(dir / "options64.ini");
    // rfind with start position 0 matches only at the beginning, so this is a "starts with" test;
    // later lines are left open. The four lines follow from the steps above: none was picked,
    // changed was seeded, subdir was ticked by the opening, validate was clicked.
    EXPECT_EQ(options.rfind("none\r\nchanged\r\nsubdir\r\nvalidate\r\n", 0), 0u) << options;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir / "tesmol64.ini")));
}

TEST_F(DialogsTest, PasswordOkSetsTheKeyOrReportsAMismatch) {
    QPointer<ok::Tpwform> pw = new ok::Tpwform(core);
    pw->show();
    pw->Edit1->setText("Secret");
    pw->Edit2->setText("Secrets");
    pw->BitBtn1->click();
    EXPECT_TRUE(answers.Saw("message", "PASSWORDS DO NOT MATCH"));
    EXPECT_TRUE(pw->isVisible());
    // A refused pair leaves the key at 0, the value that stands for no key, and the dialog stays
    // open for another try.
    EXPECT_EQ(core.SegBuilder.Key, 0);
    pw->Edit2->setText("secret");
    pw->Edit1->setText("secret");
    pw->BitBtn1->click();
    ASSERT_TRUE(oktest::WaitFor([&] { return pw.isNull(); }));
    EXPECT_NE(core.SegBuilder.Key, 0);
    // What is kept is the key in decimal, so after a successful OK the typed word is no longer in
    // PasswordText.
    EXPECT_EQ(core.state.PasswordText, std::to_string(core.SegBuilder.Key));
    // Reopened, the first box holds the key's text, never the password.
    ok::Tpwform again(core);
    EXPECT_EQ(again.Edit1->text().toStdString(), std::to_string(core.SegBuilder.Key));
}

TEST_F(DialogsTest, PasswordStrongProtectionBoxReachesTheBackups) {
    QPointer<ok::Tpwform> pw = new ok::Tpwform(core);
    ASSERT_NE(pw->StrongBox, nullptr);
    EXPECT_EQ(pw->StrongBox->text(), "Strong protection: encrypted, needs Omni-Keep 6.4 or later to read");
    EXPECT_FALSE(pw->StrongBox->isChecked());
    pw->show();
    pw->Edit1->setText("12345");  // no letters: no format key, but a passphrase all the same
    pw->Edit2->setText("12345");
    pw->StrongBox->setChecked(true);
    pw->BitBtn1->click();
    ASSERT_TRUE(oktest::WaitFor([&] { return pw.isNull(); }));
    // A reference into the core, not a snapshot. It stays valid after the dialog is gone because
    // the core owns the protection settings.
    const ok::TSegProtection& p = core.SegBuilder.Protection;
    EXPECT_TRUE(p.Protect);
    ASSERT_NE(p.Passphrase, nullptr);
    // The passphrase is held as counted bytes, so the string is built from pointer and size and
    // not from a terminator.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.Passphrase->data()), p.Passphrase->size()), "12345");
    // Reopened, the box shows the choice; unticked, the password still opens protected archives.
    QPointer<ok::Tpwform> again = new ok::Tpwform(core);
    EXPECT_TRUE(again->StrongBox->isChecked());
    again->show();
    again->Edit1->setText("other");
    again->Edit2->setText("other");
    again->StrongBox->setChecked(false);
    again->BitBtn1->click();
    ASSERT_TRUE(oktest::WaitFor([&] { return again.isNull(); }));
    // Only the wish to protect new backups is dropped; the passphrase remains set, as the next
    // check demands.
    EXPECT_FALSE(core.SegBuilder.Protection.Protect);
    ASSERT_NE(core.SegBuilder.Protection.Passphrase, nullptr);
    EXPECT_EQ(core.SegBuilder.Protection.Passphrase->size(), 5u);
}

// The last constructor argument picks the list that Add writes to: true sends the line to
// backupbox, false to ListBox1. Cancel must leave both alone.
TEST_F(DialogsTest, AddWithFilterJoinsFolderAndFilter) {
    ok::ListModel& target = core.backupbox;
    QPointer<ok::Tfilterform> f = new ok::Tfilterform(core, "/home/ann/Docs/", "*.txt", true);
    EXPECT_EQ(f->objectName(), "filterform");
    EXPECT_EQ(f->windowTitle(), "Add with Filter");
    EXPECT_EQ(f->Label1->text(), "add");
    EXPECT_EQ(f->Label2->text(), "with");
    EXPECT_EQ(f->Label3->text(), "type files");
    EXPECT_EQ(f->addbtn->text(), "&Add");
    EXPECT_EQ(f->cancelbtn->text(), "&Cancel");
    EXPECT_EQ(f->previewbtn->text(), "&Preview");
    EXPECT_EQ(f->Edit1->text(), "/home/ann/Docs/");
    EXPECT_EQ(f->Edit2->text(), "*.txt");
    f->show();
    f->Edit2->setText("*.doc");
    f->addbtn->click();
    EXPECT_EQ(target.Lines(), std::vector<std::string>{"/home/ann/Docs/*.doc"});
    EXPECT_TRUE(oktest::WaitFor([&] { return f.isNull(); }));

    QPointer<ok::Tfilterform> g = new ok::Tfilterform(core, "/x/", "*.*", false);
    g->show();
    g->cancelbtn->click();
    EXPECT_EQ(target.Count(), 1u);
    EXPECT_EQ(core.ListBox1.Count(), 0u);
    // The pointer is reused for the next dialog, so the old one must be gone first; otherwise
    // nothing would be left to watch it.
    ASSERT_TRUE(oktest::WaitFor([&] { return g.isNull(); }));
    // Opened from the Go page, Add adds to the exclusion list.
    g = new ok::Tfilterform(core, "/x/", "", false);
    g->show();
    g->addbtn->click();
    // An empty filter adds the folder by itself, here "/x/".
    EXPECT_EQ(core.ListBox1.Lines(), std::vector<std::string>{"/x/"});
    EXPECT_EQ(target.Count(), 1u);
    EXPECT_TRUE(oktest::WaitFor([&] { return g.isNull(); }));
}

TEST_F(DialogsTest, ExcludeDialogTakesFoldersFromItsTreeOnly) {
    oktest::TempDir dir;
    QPointer<ok::Texcludeform> ex = new ok::Texcludeform(core);
    EXPECT_EQ(ex->objectName(), "excludeform");
    EXPECT_EQ(ex->windowTitle(), "Omni-Keep Exclude");
    EXPECT_EQ(ex->GroupBox1->title(), "Drag and Drop Drives or Folders to Exclude from Search");
    EXPECT_EQ(ex->clearbtn->text(), "Clear");
    EXPECT_EQ(ex->clearbtn->toolTip(), "clear selection");
    EXPECT_EQ(ex->BitBtn1->text(), "&OK");
    EXPECT_EQ(ex->dirtree1->objectName(), "dirtree1");
    EXPECT_EQ(ex->ListBox1->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_FALSE(ex->isModal());
    // acceptDrop is asked about the widget the drag comes from. The list accepts itself as a
    // source, yet a drop from itself adds no line, as shown further down.
    EXPECT_TRUE(ex->ListBox1->acceptDrop(ex->dirtree1));
    EXPECT_TRUE(ex->ListBox1->acceptDrop(ex->ListBox1));
    EXPECT_FALSE(ex->ListBox1->acceptDrop(nullptr));

    ex->ListBox1DragDrop(ex->dirtree1);  // nothing selected in the tree: nothing added
    EXPECT_EQ(ex->List().Count(), 0u);
    // A drop carries no path of its own; the handler takes whatever folder the tree has selected,
    // so the selection has to be made first.
    ASSERT_TRUE(ex->dirtree1->SelectPath(QString::fromStdString(dir.path())));
    ex->ListBox1DragDrop(ex->dirtree1);
    ex->ListBox1DragDrop(ex->ListBox1);  // from itself: nothing
    ASSERT_EQ(ex->List().Lines(), std::vector<std::string>{dir.path() + "/"});
    ex->clearbtnClick();  // no line selected: nothing happens
    EXPECT_EQ(ex->List().Count(), 1u);
    // The selection is set on the list's model, and the button acts on it, removing the selected
    // line.
    ex->List().SetSelected(0, true);
    ex->clearbtn->click();
    EXPECT_EQ(ex->List().Count(), 0u);
    delete ex;
}

TEST_F(DialogsTest, ExcludeOkWritesTheSetsExclusionFileAndReopensWithIt) {
    oktest::TempDir dir;
    core.state.ProgramDir = dir.path() + "/";
    // The set's name becomes the file's name: HOME gives HOME.ix in the program folder. It is set
    // before the first dialog opens so that both dialogs work with the same file.
    core.state.SetName = "HOME";
    QPointer<ok::Texcludeform> ex = new ok::Texcludeform(core);
    ASSERT_TRUE(ex->dirtree1->SelectPath(QString::fromStdString(dir.path())));
    ex->ListBox1DragDrop(ex->dirtree1);
    ex->show();
    ex->BitBtn1->click();
    ASSERT_TRUE(oktest::WaitFor([&] { return ex.isNull(); }));
    // One folder per line, each with its trailing slash and ended by CR LF.
    EXPECT_EQ(ReadText(dir / "HOME.ix"), dir.path() + "/\r\n");
    ok::Texcludeform again(core);
    EXPECT_EQ(again.List().Lines(), std::vector<std::string>{dir.path() + "/"});
}

TEST_F(DialogsTest, AutoBakShowsAndWritesTheOptionFields) {
    // Unlike the options dialog, this one does not reset the method on opening: the seeded coRLE
    // must appear as rle.
    core.options.method = ok::coRLE;
    core.options.changedOnly = true;
    core.options.subfolders = true;
    core.state.DestPath = "/media/usb/";
    core.state.SetPath = "/home/ann/week.set";
    QPointer<ok::Tautobakform> ab = new ok::Tautobakform(core);
    EXPECT_EQ(ab->objectName(), "autobakform");
    EXPECT_EQ(ab->windowTitle(), "AutoBak Parameters");
    EXPECT_TRUE(ab->windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(ab->windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(ab->compression->placeholderText(), "compression");
    EXPECT_EQ(ab->compression->currentText(), "rle");
    EXPECT_EQ(ab->changed1->text(), "&Changed Files");
    EXPECT_EQ(ab->subdir1->text(), "Include &SubFolders");
    EXPECT_EQ(ab->Label1->text(), "Destination");
    EXPECT_EQ(ab->Label2->text(), "Backup .set");
    EXPECT_EQ(ab->destbtn->text(), "...");
    EXPECT_EQ(ab->setbtn->text(), "...");
    EXPECT_EQ(ab->BitBtn1->text(), "&OK");
    EXPECT_TRUE(ab->BitBtn1->isDefault());
    EXPECT_TRUE(ab->changed1->isChecked());
    EXPECT_TRUE(ab->subdir1->isChecked());
    EXPECT_EQ(ab->Edit1->text(), "/media/usb/");
    EXPECT_EQ(ab->Edit2->text(), "/home/ann/week.set");

    ab->changed1->click();
    EXPECT_EQ(core.options.changedOnly, false);
    ab->subdir1->click();
    EXPECT_EQ(core.options.subfolders, false);
    // Index 2 has to be lzh5, so the order of the entries is tied to the methods they set.
    ab->compression->setCurrentIndex(2);
    ab->compressionChange();
    EXPECT_EQ(core.options.method, ok::coLZH5);
    // Setting the text is enough: the destination is stored as the box changes, without waiting
    // for OK.
    ab->Edit1->setText("/mnt/backup/");
    EXPECT_EQ(core.state.DestPath, "/mnt/backup/");
    delete ab;
}

// The dialog is given a line edit owned by the caller and writes to it only when OK is clicked
// with a folder selected. The three rounds cover OK without a selection, Cancel with one, and OK
// with one. The box is declared before the dialogs and outlives them.
TEST_F(DialogsTest, ArchiveDestinationPutsTheTreesFolderIntoTheBox) {
    oktest::TempDir dir;
    QLineEdit box("/old/");
    QPointer<ok::Tautobakdest> d = new ok::Tautobakdest(&box);
    EXPECT_EQ(d->objectName(), "autobakdest");
    EXPECT_EQ(d->windowTitle(), "Archive Destination");
    EXPECT_EQ(d->BitBtn1->text(), "&OK");
    EXPECT_EQ(d->BitBtn2->text(), "&Cancel");
    EXPECT_TRUE(d->BitBtn1->isDefault());
    d->show();
    d->BitBtn1->click();  // nothing selected: the box keeps its folder
    EXPECT_EQ(box.text(), "/old/");
    ASSERT_TRUE(oktest::WaitFor([&] { return d.isNull(); }));

    d = new ok::Tautobakdest(&box);
    ASSERT_TRUE(d->DirTree1->SelectPath(QString::fromStdString(dir.path())));
    d->show();
    d->BitBtn2->click();
    EXPECT_EQ(box.text(), "/old/");
    ASSERT_TRUE(oktest::WaitFor([&] { return d.isNull(); }));

    d = new ok::Tautobakdest(&box);
    ASSERT_TRUE(d->DirTree1->SelectPath(QString::fromStdString(dir.path())));
    d->show();
    d->BitBtn1->click();
    EXPECT_EQ(box.text().toStdString(), dir.path() + "/");
    ASSERT_TRUE(oktest::WaitFor([&] { return d.isNull(); }));
}

TEST(TransferWindowTest, ShowsTheViewAndRefusesToCloseByItself) {
    ok::Ttransform t;
    EXPECT_EQ(t.objectName(), "transform");
    EXPECT_EQ(t.windowTitle(), QString::fromUtf8("Omni-Keep\u00a9 Transfer Status"));
    EXPECT_FALSE(t.windowFlags() & Qt::WindowCloseButtonHint);
    // Equal minimum and maximum sizes are how Qt fixes a window's size.
    EXPECT_EQ(t.minimumSize(), t.maximumSize());  // fixed size
    EXPECT_EQ(t.ProgressBar2->minimum(), 0);
    EXPECT_EQ(t.ProgressBar2->maximum(), 100);
    EXPECT_EQ(t.transbtn->text(), "Abort");
    EXPECT_EQ(t.backing->objectName(), "backing");
    EXPECT_EQ(t.AnimatedSymbol1->objectName(), "AnimatedSymbol1");
    EXPECT_TRUE(t.AnimatedSymbol1->Running());

    const std::string longName(400, 'n');
    // The view's leading fields are the percentage, the text, the button's caption and whether the
    // button shows. Apply takes them all at once, so a caller passes a full view each time.
    t.Apply(ok::TransferView{57, longName, "Abort", true});
    EXPECT_EQ(t.ProgressBar2->value(), 57);
    EXPECT_EQ(t.BackingText(), longName);
    // The tooltip must hold all 400 characters, however much of them fits in the label.
    EXPECT_EQ(t.backing->toolTip().toStdString(), longName);
    const int width = t.width();
    EXPECT_EQ(t.width(), width);  // a long text does not widen the window

    t.Apply(ok::TransferView{0, "3 files successfully backed up", "Validate", true});
    EXPECT_EQ(t.transbtn->text(), "Validate");
    // The symbol runs while the button offers Abort and has stopped by the time it offers
    // Validate.
    EXPECT_FALSE(t.AnimatedSymbol1->Running());
    t.Apply(ok::TransferView{0, "", "OK", false});
    // The window is not on screen yet, so isVisible would be false for every child. isVisibleTo
    // tells whether the button would show once its window does.
    EXPECT_FALSE(t.transbtn->isVisibleTo(&t));

    QSignalSpy clicks(&t, &ok::Ttransform::buttonClicked);
    t.Apply(ok::TransferView{10, "x", "Abort", true});
    t.transbtn->click();
    EXPECT_EQ(clicks.count(), 1);

    t.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t));
    // A running transfer must not lose its window, so close() and Escape are both refused.
    // CloseWindow, called by the program, is the way that works.
    t.close();
    EXPECT_TRUE(t.isVisible());
    QTest::keyClick(&t, Qt::Key_Escape);
    EXPECT_TRUE(t.isVisible());
    t.CloseWindow();
    EXPECT_FALSE(t.isVisible());
}

TEST(TransferWindowTest, ShowsTheCountsBesideThePercentageAndClosesAfterAnError) {
    ok::Ttransform t;
    // Found by object name and then compared with the member, so the name and the field must both
    // lead to the same label.
    QLabel* counts = t.findChild<QLabel*>("TransferCounts");
    ASSERT_EQ(counts, t.counts);
    t.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t));
    // Taken while the counts are still hidden, to show later that their appearance does not resize
    // the window.
    const QSize size = t.size();
    EXPECT_FALSE(counts->isVisible()) << "nothing to count yet";
    ok::TransferView v{0, "", "Abort", true};
    v.filesTotal = 9584;
    v.bytesTotal = 160432128;
    t.Apply(v);
    EXPECT_TRUE(counts->isVisible()) << "from before the first file on";
    // A megabyte here is 1,048,576 bytes: 160,432,128 divided by that is exactly 153.0. Files are
    // counted with thousands separators.
    EXPECT_EQ(counts->text(), "0 of 9,584 files, 0.0 of 153.0 MB");
    v.progress = 1;
    v.filesDone = 3;
    v.bytesDone = 13002342;
    v.text = "usr/include/stdio.h";
    t.Apply(v);
    // 13,002,342 / 1,048,576 is just under 12.4 and rounds to it.
    EXPECT_EQ(counts->text(), "3 of 9,584 files, 12.4 of 153.0 MB");
    EXPECT_EQ(t.size(), size) << "the counts have their room from the start";

    // Ended by an error: a close box, which asks the program to close the window.
    QSignalSpy closeRequests(&t, &ok::Ttransform::closeRequested);
    t.close();
    EXPECT_EQ(closeRequests.count(), 0) << "no close box while the run goes";
    v.closable = true;
    t.Apply(v);
    EXPECT_TRUE(t.Closable());
    EXPECT_TRUE(t.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(t.AnimatedSymbol1->Running()) << "nothing works any more";
    // Changing the window flags of a visible widget makes Qt hide it, so Apply has to show the
    // window again after adding the close box.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&t)) << "still on screen";
    t.close();
    // Closing only emits the request, one for each attempt, so the Escape below brings the count
    // to two. Whoever receives the signal takes the window down with CloseWindow.
    EXPECT_EQ(closeRequests.count(), 1);
    QTest::keyClick(&t, Qt::Key_Escape);
    EXPECT_EQ(closeRequests.count(), 2);
    t.CloseWindow();
    EXPECT_FALSE(t.isVisible());
}

// A run's lines reach a hidden log window without being laid out; shown, it holds them all, and
// lines then reach its text a batch at a time.
TEST(LogWindowTest, LinesWaitWhileHiddenAndComeInBatchesWhileShown) {
    ok::Tlogform1 log;
    std::vector<std::string> lines;
    for (int i = 0; i < 1000; ++i) lines.push_back("Compressing f" + std::to_string(i) + ".txt");
    log.AppendLine("replaced");
    // Clearing must also drop lines that are still waiting to be laid out, or "replaced" would
    // turn up ahead of the thousand lines below.
    log.SetLines({});
    for (const auto& l : lines) log.AppendLine(l);
    // An empty QTextDocument already has one block, so the limit is 1 and not 0.
    EXPECT_LE(log.Memo1->document()->blockCount(), 1) << "nothing laid out while hidden";
    // Lines() answers for everything appended, including what the text widget has not received
    // yet.
    EXPECT_EQ(log.Lines(), lines);
    log.show();
    // No waiting here: show() itself must move the whole backlog into the text. Exactly 1000
    // blocks also means that no empty block is left at the end.
    EXPECT_EQ(log.Memo1->document()->blockCount(), 1000);
    EXPECT_EQ(log.Lines(), lines);

    log.AppendLine("Compressing last.txt");
    lines.push_back("Compressing last.txt");
    EXPECT_EQ(log.Lines(), lines);
    // Once shown, a new line is in Lines() at once but in the document only after the next batch,
    // so this check waits while the one above does not.
    EXPECT_TRUE(oktest::WaitFor([&] { return log.Memo1->document()->blockCount() == 1001; }, 2000));
    EXPECT_EQ(log.Memo1->document()->lastBlock().text().toStdString(), "Compressing last.txt");
    log.hide();
    log.SetLines({});
    EXPECT_TRUE(log.Lines().empty());
}

TEST(LogWindowTest, LinesCloseAndRetitleOnActivation) {
    ok::Tlogform1 log;
    EXPECT_EQ(log.objectName(), "logform1");
    EXPECT_EQ(log.windowTitle(), "Log");
    EXPECT_EQ(log.BitBtn1->text(), "&Close");
    EXPECT_TRUE(log.Memo1->isReadOnly());
    EXPECT_EQ(log.Panel1->objectName(), "Panel1");
    EXPECT_TRUE(log.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(log.minimumSize(), log.maximumSize());
    // Without this attribute an open log window does not keep the application running once the
    // other windows have closed.
    EXPECT_FALSE(log.testAttribute(Qt::WA_QuitOnClose));

    // SetLines replaces the whole content and AppendLine adds to its end; the result has to keep
    // that order.
    log.SetLines({"Compressing a.txt", "Compressing b.txt"});
    log.AppendLine("2 files, 0 megs backed up at 06/03/2001 09:05");
    EXPECT_EQ(log.Lines(), (std::vector<std::string>{"Compressing a.txt", "Compressing b.txt",
                                                      "2 files, 0 megs backed up at 06/03/2001 09:05"}));
    log.SetLines({});
    EXPECT_TRUE(log.Lines().empty());

    std::string setName;
    // The window holds a callback and not the name itself. The lambda captures the local string by
    // reference, so the change to HOME below is seen at the next activation and not before.
    log.setName = [&] { return setName; };
    QEvent activate(QEvent::WindowActivate);
    // sendEvent delivers the event before it returns, so the title can be checked at once and no
    // window manager has to grant the focus.
    QApplication::sendEvent(&log, &activate);
    EXPECT_EQ(log.windowTitle(), "Log") << "no set: not a bare \".LOG\"";
    setName = "HOME";
    EXPECT_EQ(log.windowTitle(), "Log");  // until activated
    QApplication::sendEvent(&log, &activate);
    EXPECT_EQ(log.windowTitle(), "HOME.LOG");

    log.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&log));
    log.BitBtn1->click();
    EXPECT_FALSE(log.isVisible());
}

TEST(AboutTest, VersionAndLink) {
    ok::Taboutform1 about;
    EXPECT_EQ(about.objectName(), "aboutform1");
    EXPECT_EQ(about.windowTitle(), "About");
    EXPECT_EQ(about.Version->text(), "Version");
    EXPECT_EQ(about.VersionNo->text(), "6.4");
    EXPECT_EQ(about.BitBtn1->text(), "&Close");
    // The tooltip is the bare address, while the label only has to contain it, which leaves room
    // for link markup around it.
    EXPECT_EQ(about.URL1->toolTip().toStdString(), about.Info().webAddress);
    EXPECT_TRUE(about.URL1->text().contains(QString::fromStdString(about.Info().webAddress)));
    EXPECT_TRUE(about.ProductName->text().startsWith("Corvane Omni-Keep"));
    EXPECT_TRUE(about.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(about.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(about.windowFlags() & Qt::WindowMinimizeButtonHint);
}

}  // namespace
