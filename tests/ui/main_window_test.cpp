// The main window: every named control with its caption and hint, the menus and status bar, the
// enabling defaults, the page flow of both wizards and the drops onto the lists.
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <gtest/gtest.h>

#include "app/app_core.h"
#include "app/backup_run.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/test_support.h"
#include "tests/ui/qt_test_environment.h"
#include "ui/file_dialogs.h"
#include "ui/file_view.h"
#include "ui/transfer_window.h"
#include "ui/folder_tree.h"
#include "ui/list_model_adapter.h"
#include "ui/main_window.h"
#include "ui/qt_user_interface.h"

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    // The order of these four members matters: each of the later ones takes the one before it in
    // its constructor, and C++ builds members in the order they are declared and destroys them in
    // reverse.
    oktest::ScriptedUi answers;
    ok::QtUserInterface ui{&answers};
    ok::AppCore core{ui};
    ok::Tmain window{core};

    // The program's own files go to a scratch folder, never to the working folder.
    oktest::TempDir programDir;
    void SetUp() override {
        // The ui has to exist before the core and the window, so it can't be given them in its
        // constructor. They are handed over here, once all of them are built.
        ui.Attach(&window, nullptr, &core);
        core.state.ProgramDir = programDir.path() + "/";
    }

    // Goes through the window's own lookup rather than findChild, so a dialog's control of the
    // same name isn't returned. The result is null for a name that isn't found, and callers check
    // that first.
    QWidget* Find(const char* name) { return window.Control(QString::fromLatin1(name)); }

    // Makes a one-byte file for tests that need a name in a folder and don't care about the
    // content. A failed ASSERT here leaves this helper but not the calling test, which goes on
    // with the failure recorded.
    static void WriteFile(const std::string& path) {
        QFile f(QString::fromStdString(path));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
};

// The text a control shows: caption of a button or check box, label text, group title, edit text.
QString Caption(QWidget* w) {
    // QAbstractButton is the common base of push buttons, check boxes and radio buttons, so one
    // cast serves them all. text() keeps the ampersand that marks the access key, which is why the
    // table below spells captions like "&Next".
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    // A widget of another kind, such as a tree or a list, gives a null string. Qt treats that as
    // equal to "", so the table uses nullptr for the caption of such controls and not an empty
    // string.
    return QString();
}

// An empty string is a real check, unlike nullptr: the "" of Edit2 and Edit3 demands that the box
// starts out empty.
struct NamedControl {
    const char* name;
    const char* caption;  // nullptr: not checked
    const char* hint;     // nullptr: not checked
};

// Captions and hints are compared character by character, with ampersands and spaces: "&Different
// Location " must end in its space. A control that has no line here is not covered by the test
// below, so a new named control needs a line of its own.
const NamedControl kControls[] = {
    // TabSheet3
    {"new1", "New", nullptr}, {"open1", "Open", nullptr},
    // TabSheet4
    {"DragGroup", "Option to drag to selection box", "show or backup certain types of files (like *.txt)"},
    {"DirTree1", nullptr, nullptr}, {"FileListBox1", nullptr, nullptr}, {"Edit1", "*.*", "File Filter"},
    {"SelectionGroup", "Selection", nullptr}, {"backupbox", nullptr, "double-click for details"},
    {"SelectionOptionsGroup", "Selection Options", nullptr},
    {"remove1", "&Remove", nullptr}, {"save1", "&Save", nullptr}, {"find1", "&Find", nullptr},
    {"details1", "&Details", nullptr}, {"selectionprev", "&Previous", nullptr},
    {"filterbtn", "Add &w/Filter", nullptr}, {"sizebtn", "&Size", nullptr}, {"options", "&Options", nullptr},
    {"selectionnext", "&Next", nullptr},
    // TabSheet5
    {"DestinationGroup", "Select Destination", nullptr}, {"DriveComboBox2", nullptr, nullptr},
    {"LsFileListView252", nullptr, nullptr}, {"DestOptionsGroup", "Options", nullptr},
    {"built1", "&Built List", nullptr}, {"scan1", "&Scan", nullptr}, {"refresh1", "&Refresh", nullptr},
    {"format1", "&Format", nullptr},
    {"ElapsedGroup", "Last Elapsed Time", nullptr}, {"Label5", "hh:mm:ss", nullptr}, {"Label4", "UNKNOWN", nullptr},
    {"BackedUpGroup", "Last Backed Up", nullptr}, {"Label3", "UNKNOWN", nullptr},
    {"FreeSpaceGroup", "Free Space", nullptr}, {"Label7", "UNKNOWN", nullptr},
    {"BackupSizeGroup", "Backup Size", nullptr}, {"Label2", "UNKNOWN", nullptr},
    {"optionsprev", "&Previous", nullptr}, {"destinationnext", "&Next", nullptr},
    // TabSheet10
    {"CheckBox1", "&Advanced File Search", "click for Omni-Keep or NEXT to continue"},
    {"Step1Group", "Step 1", nullptr}, {"findext", "Search by File Extension", nullptr}, {"Label8", "OR", nullptr},
    {"finddate", "Search by Date", nullptr}, {"Edit5", "doc", nullptr},
    {"beginstr", "mm/dd/yyyy", "beginning date"}, {"endstr", "mm/dd/yyyy", "ending date"},
    {"Step2Group", "Step 2", nullptr}, {"Label9", "Search Drive", nullptr}, {"DriveComboBox1", nullptr, nullptr},
    {"BitBtn6", "&Exclude", nullptr}, {"bitbtn1", "&Search", nullptr},
    {"Step3Group", "Step 3", nullptr}, {"ibox", nullptr, nullptr},
    {"Step4Group", "Step 4", nullptr}, {"remove0", "&Remove", nullptr}, {"find0", "&Find", nullptr},
    {"clear0", "&Clear", nullptr}, {"add0", "&Add", nullptr},
    {"omnikeepprev", "&Previous", nullptr}, {"omnikeepnext", "&Next", nullptr},
    // TabSheet11
    {"Label6", "Disk Label", nullptr}, {"Edit3", "", "disk label"}, {"CheckBox2", "Exclude Files", nullptr},
    {"GroupBox22", "Optional Exclude List - Drag n Drop", nullptr}, {"DirTree2", nullptr, nullptr},
    {"FileListBox2", nullptr, nullptr}, {"Edit4", "*.*", nullptr}, {"ListBox1", nullptr, nullptr},
    {"exfilter", "Add &w/Filter", nullptr}, {"clearbtn", "&Clear", "clear selection"},
    {"BitBtn10", "&Previous", nullptr}, {"BitBtn8", "&Go", nullptr},
    // TabSheet6 .. TabSheet9
    {"open2", "&Open", nullptr},
    {"GroupBox3", "Select files to restore", nullptr},
    {"pickedbox", nullptr, "left-click and hold to select file(s), double-click to unselect"},
    {"find2", "F&ind", nullptr}, {"select2", "&Select All", nullptr}, {"unselect2", "&Unselect", nullptr},
    {"BitBtn14", "&Previous", nullptr}, {"next2", "&Next", nullptr},
    {"RestoreDestGroup", "Select Destination", nullptr},
    {"original", "&Original Location", nullptr}, {"different", "&Different Location ", nullptr},
    {"LsDirTreeCombo254", nullptr, nullptr}, {"LsFileListView254", nullptr, nullptr},
    {"Edit2", "", "drive and path for creating new folder"},
    {"BitBtn15", "&Previous", nullptr}, {"BitBtn3", "&Next", nullptr},
    {"RestoreOptionsGroup", "Options", nullptr},
    {"overwrite", "&Overwirte", "overwrite existing files"}, {"rpassword", "&Password", nullptr},
    {"BitBtn16", "&Previous", nullptr}, {"BitBtn2", "&Go", nullptr},
    // frame
    {"tabbednotebook1", nullptr, nullptr}, {"TabSheet1", nullptr, nullptr}, {"TabSheet2", nullptr, nullptr},
    {"PageControl2", nullptr, nullptr}, {"PageControl3", nullptr, nullptr},
    {"TabSheet3", nullptr, nullptr}, {"TabSheet4", nullptr, nullptr}, {"TabSheet5", nullptr, nullptr},
    {"TabSheet10", nullptr, nullptr}, {"TabSheet11", nullptr, nullptr}, {"TabSheet6", nullptr, nullptr},
    {"TabSheet7", nullptr, nullptr}, {"TabSheet8", nullptr, nullptr}, {"TabSheet9", nullptr, nullptr},
    {"backupname", nullptr, nullptr},
};

TEST_F(MainWindowTest, EveryNamedControlExistsWithItsCaptionAndHint) {
    for (const NamedControl& c : kControls) {
        // The loop runs the same checks for many controls, and the trace puts the control's name
        // into the failure message of whichever one fails.
        SCOPED_TRACE(c.name);
        QWidget* w = Find(c.name);
        // ASSERT and not EXPECT, because the next lines use the pointer. The first missing control
        // therefore ends the test.
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->objectName(), QString::fromLatin1(c.name));
        if (c.caption) {
            EXPECT_EQ(Caption(w), QString::fromLatin1(c.caption));
        }
        if (c.hint) {
            EXPECT_EQ(w->toolTip(), QString::fromLatin1(c.hint));
        }
    }
    // Names are unique within the window: a script finds exactly the control it means.
    for (const NamedControl& c : kControls) {
        int count = 0;
        // findChildren goes down through all descendants, and that includes dialogs whose parent
        // is this window. A widget in such a dialog has the dialog as its window(), so the
        // comparison below keeps it out of the count.
        for (QWidget* w : window.findChildren<QWidget*>(QString::fromLatin1(c.name)))
            if (w->window() == &window) ++count;
        EXPECT_EQ(count, 1) << c.name;
    }
}

TEST_F(MainWindowTest, FrameTitleSizeTabsAndPages) {
    EXPECT_EQ(window.objectName(), "main");
    // The title ends in a character outside ASCII, so the literal is decoded as UTF-8 rather than
    // as Latin-1 like the names.
    EXPECT_EQ(window.windowTitle(), QString::fromUtf8("Corvane Omni-Keep\u00a9"));
    EXPECT_EQ(window.size(), QSize(551, 550));
    // If the layout needed more room than the window's set size, showing it would force it larger.
    // Keeping the minimum hint within 551 by 550 means a longer caption or an added control that
    // no longer fits is noticed here.
    EXPECT_LE(window.minimumSizeHint().width(), 551);
    EXPECT_LE(window.minimumSizeHint().height(), 550);
    ASSERT_EQ(window.tabbednotebook1->count(), 2);
    EXPECT_EQ(window.tabbednotebook1->tabText(0), "Backup");
    EXPECT_EQ(window.tabbednotebook1->tabText(1), "Restore");
    EXPECT_EQ(window.tabbednotebook1->widget(0)->objectName(), "TabSheet1");
    EXPECT_EQ(window.tabbednotebook1->widget(1)->objectName(), "TabSheet2");
    const char* backup[] = {"TabSheet3", "TabSheet4", "TabSheet5", "TabSheet10", "TabSheet11"};
    const char* restore[] = {"TabSheet6", "TabSheet7", "TabSheet8", "TabSheet9"};
    // The count has to hold before the loop runs, because widget(i) returns null past the last
    // page and the loop uses the result without a check.
    ASSERT_EQ(window.PageControl2->count(), 5);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(window.PageControl2->widget(i)->objectName(), backup[i]);
    ASSERT_EQ(window.PageControl3->count(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(window.PageControl3->widget(i)->objectName(), restore[i]);
    // Each wizard starts on its own first page, and the two current pages are kept apart,
    // whichever tab is in front.
    EXPECT_EQ(window.CurrentBackupPage(), "TabSheet3");
    EXPECT_EQ(window.CurrentRestorePage(), "TabSheet6");
    EXPECT_TRUE(window.BackupTabActive());
}

TEST_F(MainWindowTest, StatusBarPanels) {
    const char* texts[] = {"Name ", "Untitled", "Status", ""};
    const int widths[] = {40, 155, 50, 50};
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(window.StatusPanel(i), nullptr);
        EXPECT_EQ(window.StatusPanel(i)->text(), texts[i]);
        // The widths are lower bounds. A panel may be wider, for instance when the font needs more
        // room, but not narrower.
        EXPECT_GE(window.StatusPanel(i)->minimumWidth(), widths[i]);
    }
    EXPECT_TRUE(window.StatusPanel(0)->alignment() & Qt::AlignRight);
    // The layout gives the panels their real widths when the window is shown, so the width of the
    // message panel can't be judged before this point.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // The message panel takes the rest of the bar, so messages fit.
    EXPECT_GT(window.StatusPanel(3)->width(), 200);
    window.SetStatus(3, "drag from left boxes to selection box");
    EXPECT_EQ(window.StatusPanel(3)->text(), "drag from left boxes to selection box");
}

TEST_F(MainWindowTest, MenusWithTheirItemsAndAccelerators) {
    struct Item {
        const char* name;
        const char* text;
    } items[] = {{"FileNew1", "&New"}, {"FileOpen1", "&Open"}, {"AssociateFileType1", "&Associate FileType"},
                 {"Delete1", "&Delete Archive"}, {"AutoBakShortCut1", "Auto&Bak ShortCut"},
                 {"CreateShortcut1", "&Shortcut"}, {"Exit1", "E&xit"}, {"LogFile1", "&Log File"},
                 {"Options1", "&Options"}, {"EjectOnExit1", "&Eject On Exit"}, {"About1", "&About"},
                 {"Help2", "&Help"}};
    for (const Item& i : items) {
        // Menu items are QAction objects and not widgets, so Find can't return them. They are
        // looked up by object name among the window's children.
        auto* a = window.findChild<QAction*>(i.name);
        ASSERT_NE(a, nullptr) << i.name;
        EXPECT_EQ(a->text(), i.text);
    }
    // The desktop's keys where the menus have no accelerator of their own.
    EXPECT_EQ(window.FileNew1->shortcut(), QKeySequence("Ctrl+N"));
    EXPECT_EQ(window.FileOpen1->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(window.Exit1->shortcut(), QKeySequence("Ctrl+Q"));
    EXPECT_EQ(window.Help2->shortcut(), QKeySequence("F1"));
    QStringList menus;
    for (QAction* a : window.menuBar()->actions()) menus << a->text();
    // The comparison covers the order of the menus as well as their captions, so a menu added or
    // moved in the bar has to be changed here too.
    EXPECT_EQ(menus, QStringList({"&File", "&View", "&Config", "&Help"}));
    EXPECT_TRUE(window.EjectOnExit1->isCheckable());
    EXPECT_FALSE(window.EjectOnExit1->isChecked());
    // Triggering a checkable action flips its tick first. The item starts unticked, so the first
    // trigger ticks it and sets Yes, and the second unticks it and sets No.
    window.EjectOnExit1->trigger();
    EXPECT_EQ(core.options.eject, ok::EjectChoice::Yes);
    window.EjectOnExit1->trigger();
    EXPECT_EQ(core.options.eject, ok::EjectChoice::No);
}

TEST_F(MainWindowTest, EnablingAndVisibilityDefaults) {
    struct State {
        const char* name;
        bool enabled;
        bool visible;  // shown within its page
    } states[] = {
        {"remove1", false, true},       {"selectionnext", false, true}, {"find1", false, true},
        {"save1", false, true},         {"filterbtn", false, true},     {"sizebtn", false, true},
        {"details1", true, true},       {"options", true, true},        {"selectionprev", true, true},
        {"destinationnext", false, true}, {"LsFileListView252", true, false},
        {"Step1Group", true, false},    {"Step2Group", true, false},    {"Step3Group", true, false},
        {"Step4Group", true, false},    {"remove0", false, true},       {"find0", false, true},
        {"clear0", false, true},        {"add0", false, true},          {"omnikeepnext", true, true},
        {"GroupBox22", true, false},    {"exfilter", false, true},      {"clearbtn", false, true},
        {"BitBtn8", false, true},       {"open2", true, true},          {"GroupBox3", true, false},
        {"find2", false, true},         {"select2", false, true},       {"unselect2", false, true},
        {"next2", false, true},         {"LsDirTreeCombo254", true, false}, {"LsFileListView254", true, false},
        {"Edit2", true, false},
    };
    for (const State& s : states) {
        SCOPED_TRACE(s.name);
        QWidget* w = Find(s.name);
        ASSERT_NE(w, nullptr);
        // isEnabled() is also false when a parent is disabled, so a true in the table requires the
        // control's page and group to be enabled as well.
        EXPECT_EQ(w->isEnabled(), s.enabled);
        // The window is not shown in this test, so isVisible() would be false throughout.
        // isVisibleTo the parent asks whether the control would appear if its parent did, so a
        // control in a hidden group can still be listed as visible.
        EXPECT_EQ(w->isVisibleTo(w->parentWidget()), s.visible);
    }
    // Original location is the starting choice of its pair and search by date that of the other.
    // Overwriting existing files starts switched off.
    EXPECT_TRUE(window.original->isChecked());
    EXPECT_FALSE(window.different->isChecked());
    EXPECT_FALSE(window.overwrite->isChecked());
    EXPECT_TRUE(window.finddate->isChecked());
    EXPECT_FALSE(window.findext->isChecked());
    // Three characters is just enough for the starting text "doc", so a longer extension can't be
    // typed into this box.
    EXPECT_EQ(window.Edit5->maxLength(), 3);
    EXPECT_EQ(window.Edit3->maxLength(), 11);
    // Default buttons of their pages.
    EXPECT_TRUE(window.new1->isDefault());
    // Being default is a flag on the button itself, and here several hold it at once, one on each
    // of these pages.
    EXPECT_TRUE(window.omnikeepnext->isDefault());
    EXPECT_TRUE(window.open2->isDefault());
}

TEST_F(MainWindowTest, BackupPageFlow) {
    struct Step {
        QPushButton* button;
        const char* page;
    } steps[] = {
        {window.new1, "TabSheet4"},          {window.selectionprev, "TabSheet3"},
        {window.new1, "TabSheet4"},          {window.selectionnext, "TabSheet5"},
        {window.optionsprev, "TabSheet4"},   {window.selectionnext, "TabSheet5"},
        {window.destinationnext, "TabSheet10"}, {window.omnikeepprev, "TabSheet5"},
        {window.destinationnext, "TabSheet10"}, {window.omnikeepnext, "TabSheet11"},
        {window.BitBtn10, "TabSheet10"},     {window.omnikeepnext, "TabSheet11"},
    };
    // Both buttons start out disabled and would ignore click(), leaving the page unchanged. In use
    // they are enabled by adding a line and by choosing a drive, which this test skips.
    window.selectionnext->setEnabled(true);
    window.destinationnext->setEnabled(true);
    // The steps depend on each other: each click starts from the page the one before it reached.
    // The path is 4, 3, 4, 5, 4, 5, 10, 5, 10, 11, 10, 11, so a step inserted in the middle must
    // leave the page where the next button lives.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.button->objectName().toStdString());
        s.button->click();
        EXPECT_EQ(window.CurrentBackupPage(), s.page);
        EXPECT_TRUE(window.BackupTabActive());
        // A new set is empty: Next waits for a line (a drop enables it).
        if (s.button == window.new1) window.selectionnext->setEnabled(true);
    }
    // The Go-page entry enables Go.
    EXPECT_TRUE(window.BitBtn8->isEnabled());
    // File > New (Ctrl+N) starts a new, empty set on the selection page.
    core.backupbox.Add("/a/*.*");
    // Name, path, status panel and one line are all filled in, so that the checks after the
    // trigger show them being cleared rather than having been empty from the start.
    core.state.SetName = "HOME";
    core.state.SetPath = "/sets/HOME.set";
    window.SetStatus(1, "HOME");
    // Going back to the first page means that arriving on TabSheet4 can only come from the menu
    // item.
    window.ShowPage("TabSheet3");
    window.FileNew1->trigger();
    EXPECT_EQ(window.CurrentBackupPage(), "TabSheet4");
    EXPECT_TRUE(core.backupbox.Empty());
    // The name in the state becomes empty, and the word "Untitled" exists only in the status
    // panel. Code that asks whether a set is open must look at the state and not at the panel.
    EXPECT_EQ(core.state.SetName, "");
    EXPECT_EQ(core.state.SetPath, "");
    EXPECT_EQ(window.StatusPanel(1)->text(), "Untitled");
    for (QPushButton* b : {window.selectionnext, window.find1, window.save1, window.remove1})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
}

TEST_F(MainWindowTest, EnterPressesThePagesDefaultButton) {
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // new1 is the default button of the first page, so Enter acts like a click on it and opens
    // TabSheet4.
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(window.CurrentBackupPage(), "TabSheet4");
    // A page without a default button: Enter does nothing.
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(window.CurrentBackupPage(), "TabSheet4");
}

TEST_F(MainWindowTest, RestorePageFlow) {
    // next2 is disabled until lines are selected in the restore list, and no archive is open here,
    // so it is enabled by hand for its clicks below.
    window.next2->setEnabled(true);
    ASSERT_TRUE(window.ShowPage("TabSheet7"));
    // Asking for a restore page by name also brings its tab to the front; the caller doesn't have
    // to switch tabs first.
    EXPECT_FALSE(window.BackupTabActive());
    struct Step {
        QPushButton* button;
        const char* page;
    } steps[] = {
        {window.next2, "TabSheet8"},  {window.BitBtn15, "TabSheet7"}, {window.next2, "TabSheet8"},
        {window.BitBtn3, "TabSheet9"}, {window.BitBtn16, "TabSheet8"}, {window.BitBtn15, "TabSheet7"},
        {window.BitBtn14, "TabSheet6"},
    };
    // As in the backup flow, each step starts where the last one ended: 7, 8, 7, 8, 9, 8, 7, 6.
    for (const Step& s : steps) {
        SCOPED_TRACE(s.button->objectName().toStdString());
        s.button->click();
        EXPECT_EQ(window.CurrentRestorePage(), s.page);
    }
    // Showing a Backup page brings the Backup tab back, and the other side keeps its page.
    ASSERT_TRUE(window.ShowPage("TabSheet5"));
    EXPECT_TRUE(window.BackupTabActive());
    EXPECT_EQ(window.CurrentRestorePage(), "TabSheet6");
    // An unknown page name is reported by the return value, so callers can tell that nothing by
    // that name was shown.
    EXPECT_FALSE(window.ShowPage("TabSheet99"));
}

TEST_F(MainWindowTest, CheckBoxesShowTheirGroups) {
    window.ShowPage("TabSheet10");
    window.CheckBox1->click();
    for (QGroupBox* g : {window.Step1Group, window.Step2Group, window.Step3Group, window.Step4Group})
        EXPECT_TRUE(g->isVisibleTo(window.TabSheet10)) << g->objectName().toStdString();
    // Unticking this box does not hide Step1Group again. CheckBox2 below behaves differently: its
    // group goes away with the tick as long as its list is empty.
    window.CheckBox1->click();  // cleared
    EXPECT_FALSE(window.CheckBox1->isChecked());
    EXPECT_TRUE(window.Step1Group->isVisibleTo(window.TabSheet10));

    // The exclusion group shows while Exclude Files is ticked; while its list has lines (they
    // apply to the backup) it stays, and so does the tick.
    window.CheckBox2->click();
    EXPECT_TRUE(window.GroupBox22->isVisibleTo(window.TabSheet11));
    window.CheckBox2->click();
    EXPECT_FALSE(window.CheckBox2->isChecked());
    EXPECT_FALSE(window.GroupBox22->isVisibleTo(window.TabSheet11));
    window.CheckBox2->click();
    // The line is put straight into the core's list, in place of a drop. It is the content of this
    // list, and not how it got there, that decides what the next click does.
    core.ListBox1.Add("/home/ann/tmp/*.*");
    // The click itself takes the tick away, but with a line in the list the tick is set again.
    // Otherwise the exclusions would still apply while the box and the group gave no sign of them.
    window.CheckBox2->click();
    EXPECT_TRUE(window.CheckBox2->isChecked());
    EXPECT_TRUE(window.GroupBox22->isVisibleTo(window.TabSheet11));
}

TEST_F(MainWindowTest, DifferentLocationShowsTheDestinationControls) {
    oktest::TempDir dir;
    // Calls the handler itself, so the radio button's own state doesn't change; only what the
    // handler does to the destination controls is tested.
    window.differentClick();
    for (QWidget* w : std::initializer_list<QWidget*>{window.LsDirTreeCombo254, window.LsFileListView254, window.Edit2})
        EXPECT_TRUE(w->isVisibleTo(window.TabSheet8)) << w->objectName().toStdString();
    // The file view starts on the drive overview: no folder to put in the box yet.
    EXPECT_EQ(window.Edit2->text(), "");
    // Choosing a folder in the tree combo moves the file view there, and the view's folder lands
    // in Edit2 with a trailing slash. One choice thus sets three controls, which must stay in
    // step.
    ASSERT_TRUE(window.LsDirTreeCombo254->SetSelectedPath(QString::fromStdString(dir.path())));
    EXPECT_EQ(window.Edit2->text().toStdString(), dir.path() + "/");
    EXPECT_EQ(window.LsFileListView254->Directory(), dir.path() + "/");
    // Going back to the original location empties the box but leaves the controls visible, and the
    // file view keeps its folder. That is why the next differentClick can fill in the same path
    // again without a new choice.
    window.originalClick();
    EXPECT_EQ(window.Edit2->text(), "");
    EXPECT_TRUE(window.Edit2->isVisibleTo(window.TabSheet8));
    window.differentClick();
    EXPECT_EQ(window.Edit2->text().toStdString(), dir.path() + "/");
}

TEST_F(MainWindowTest, DriveChangeShowsTheFileViewAndEnablesNext) {
    window.ShowPage("TabSheet5");
    ASSERT_GE(window.DriveComboBox2->count(), 1);
    // The handler is called directly, so the test also works on a machine with a single drive,
    // where there is no other entry to switch to.
    window.DriveComboBox2Change();
    EXPECT_TRUE(window.LsFileListView252->isVisibleTo(window.TabSheet5));
    EXPECT_TRUE(window.destinationnext->isEnabled());
    EXPECT_EQ(window.LsFileListView252->Directory(), window.DriveComboBox2->Drive());
    // The destination follows the view and is measured.
    EXPECT_EQ(core.state.DestPath, window.DriveComboBox2->Drive());
    // Free space differs between machines and moments, so just the unit is checked. It also shows
    // that the starting text "UNKNOWN" was replaced.
    EXPECT_TRUE(window.Label7->text().endsWith(" MB")) << window.Label7->text().toStdString();
}

TEST_F(MainWindowTest, DropsOnTheSelectionListAddTheLinesOfTheSet) {
    oktest::TempDir dir;
    const std::string folder = dir / "Docs";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    WriteFile(folder + "/report.doc");
    WriteFile(folder + "/notes.txt");
    window.ShowPage("TabSheet4");

    // Whether a drop is taken depends on the widget it comes from: the tree and the file list of
    // this page are accepted, the exclusion list is not.
    EXPECT_FALSE(window.backupbox->acceptDrop(window.ListBox1));
    EXPECT_TRUE(window.backupbox->acceptDrop(window.DirTree1));
    EXPECT_TRUE(window.backupbox->acceptDrop(window.FileListBox1));

    // A folder from the tree: the folder with one trailing separator, then the filter box's text.
    ASSERT_TRUE(window.DirTree1->SelectPath(QString::fromStdString(folder)));
    EXPECT_TRUE(window.filterbtn->isEnabled());
    EXPECT_TRUE(window.sizebtn->isEnabled());
    window.Edit1->setText("*.txt");
    window.backupboxDragDrop(window.DirTree1);
    ASSERT_EQ(core.backupbox.Count(), 1u);
    EXPECT_EQ(core.backupbox.Line(0), folder + "/*.txt");
    for (QPushButton* b : {window.selectionnext, window.find1, window.save1}) EXPECT_TRUE(b->isEnabled());
    // Adding a line enables Next, Find and Save, but Remove needs a line to act on and waits until
    // one is clicked, as the end of this test does.
    EXPECT_FALSE(window.remove1->isEnabled());

    // Files from the file list: each selected file by its full path. The filter box filters it.
    window.Edit1->setText("*.*");
    QAbstractItemModel* files = window.FileListBox1->FileModel();
    // The file system model reads folders in the background, so its rows appear some time after
    // the folder or filter is set. Selecting before both files are there would drop too few of
    // them.
    ASSERT_TRUE(oktest::WaitFor([&] { return files->rowCount(window.FileListBox1->rootIndex()) == 2; }));
    window.FileListBox1->selectAll();
    window.backupboxDragDrop(window.FileListBox1);
    // Changing the filter box does not touch lines already added: the "*.txt" line stays as it
    // was. The list is kept sorted, with the asterisk ahead of the letters, so the lines need not
    // stand in the order they were dropped.
    EXPECT_EQ(core.backupbox.Lines(),
              (std::vector<std::string>{folder + "/*.txt", folder + "/notes.txt", folder + "/report.doc"}));
    // The same drop twice stands twice.
    window.backupboxDragDrop(window.DirTree1);
    EXPECT_EQ(core.backupbox.Count(), 4u);
    // Anything else adds nothing.
    window.backupboxDragDrop(window.ibox);
    EXPECT_EQ(core.backupbox.Count(), 4u);

    window.Edit1->setText("*.doc");
    // The new filter also takes effect in the background. Until it does, both files are still
    // listed and selectAll would pick up notes.txt as well.
    ASSERT_TRUE(oktest::WaitFor([&] { return files->rowCount(window.FileListBox1->rootIndex()) == 1; }));
    window.FileListBox1->selectAll();
    EXPECT_EQ(window.FileListBox1->SelectedNames(), std::vector<std::string>{"report.doc"});

    // The signal is emitted by hand in place of a mouse click on the first line, and it is this
    // signal that enables Remove.
    emit window.backupbox->clicked(window.backupbox->model()->index(0, 0));
    EXPECT_TRUE(window.remove1->isEnabled());
}

TEST_F(MainWindowTest, DropsOnTheExclusionListAndClear) {
    oktest::TempDir dir;
    // The space and the capitals in the folder name are there to show that paths reach the list
    // unchanged.
    const std::string folder = dir / "Mixed Case";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
    WriteFile(folder + "/a.txt");
    window.ShowPage("TabSheet11");
    EXPECT_TRUE(window.ListBox1->acceptDrop(window.backupbox));  // any source is accepted

    ASSERT_TRUE(window.DirTree2->SelectPath(QString::fromStdString(folder)));
    EXPECT_TRUE(window.exfilter->isEnabled());
    // An empty filter box adds the folder with its trailing slash and nothing after it, while
    // "*.*" adds the pattern behind the slash. The two drops therefore give different lines for
    // the same folder.
    window.Edit4->setText("");
    window.ListBox1DragDrop(window.DirTree2);
    window.Edit4->setText("*.*");
    window.ListBox1DragDrop(window.DirTree2);
    QAbstractItemModel* files = window.FileListBox2->FileModel();
    ASSERT_TRUE(oktest::WaitFor([&] { return files->rowCount(window.FileListBox2->rootIndex()) == 1; }));
    // The row is taken relative to the list's root index, because the model covers the whole file
    // system and its top-level row 0 would be something else.
    window.FileListBox2->setCurrentIndex(files->index(0, 0, window.FileListBox2->rootIndex()));
    window.ListBox1DragDrop(window.FileListBox2);
    // Unsorted, case as the file system has it.
    EXPECT_EQ(core.ListBox1.Lines(), (std::vector<std::string>{folder + "/", folder + "/*.*", folder + "/a.txt"}));

    emit window.ListBox1->clicked(window.ListBox1->model()->index(1, 0));
    EXPECT_TRUE(window.clearbtn->isEnabled());
    core.ListBox1.SetSelected(0, true);
    core.ListBox1.SetSelected(2, true);
    window.clearbtn->click();
    EXPECT_EQ(core.ListBox1.Lines(), (std::vector<std::string>{folder + "/*.*"}));
}

TEST_F(MainWindowTest, RestoreListButtons) {
    core.pickedbox.SetLines({"/a/x.doc", "/a/y.doc", "/b/z.doc"});
    // No archive was opened, which is what normally enables this button, so it is enabled by hand.
    window.select2->setEnabled(true);
    window.select2->click();
    EXPECT_EQ(core.pickedbox.SelectedCount(), 3u);
    // Selecting lines is what opens the way to the next page: next2 was disabled until this click.
    EXPECT_TRUE(window.next2->isEnabled());
    core.pickedbox.SetCurrent(1);
    window.pickedboxDblClick();
    EXPECT_EQ(core.pickedbox.SelectedIndices(), (std::vector<size_t>{0, 2}));
    window.pickedboxDblClick();  // the current line is no longer selected: nothing changes
    EXPECT_EQ(core.pickedbox.SelectedCount(), 2u);
    window.unselect2->setEnabled(true);
    window.unselect2->click();
    EXPECT_EQ(core.pickedbox.SelectedCount(), 0u);
}

TEST_F(MainWindowTest, ControlFindsOnlyTheMainWindowsOwnControls) {
    // The Add with Filter dialog has an Edit1 of its own; the window's Edit1 is the filter box.
    oktest::TempDir dir;
    // The filter button starts out disabled and is enabled by choosing a folder. The same folder
    // is then what the dialog proposes.
    window.DirTree1->SelectPath(QString::fromStdString(dir.path()));
    window.filterbtn->click();
    // The click returns while the dialog is still open, so the test can go on to find it among the
    // window's children and work its controls.
    QWidget* dialog = window.findChild<QWidget*>("filterform");
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(window.Control("Edit1"), window.Edit1);
    auto* dialogEdit = dialog->findChild<QLineEdit*>("Edit1");
    ASSERT_NE(dialogEdit, nullptr);
    EXPECT_EQ(dialogEdit->text().toStdString(), dir.path() + "/");
    EXPECT_EQ(dialog->findChild<QLineEdit*>("Edit2")->text(), "*.*");
    // The dialog joins its two boxes into one line: the folder, which already ends in a slash,
    // followed by the pattern.
    dialog->findChild<QPushButton*>("addbtn")->click();
    EXPECT_EQ(core.backupbox.Lines(), std::vector<std::string>{dir.path() + "/*.*"});
}

TEST_F(MainWindowTest, OpenAndSaveASetThroughTheFileDialogs) {
    oktest::TempDir dir;
    core.state.ProgramDir = dir.path() + "/";
    oktest::WriteAll(dir / "week.set", std::string("/b/*.*\r\n/a/x.doc\r\n"));
    std::vector<ok::FileDialogRequest> asked;
    std::optional<std::string> answer = dir / "week.set";
    // The chooser takes the place of the file dialog and holds answer by reference, so the new
    // value given to answer further down is what the save request returns.
    ok::SetFileChooser([&](const ok::FileDialogRequest& r) {
        asked.push_back(r);
        return answer;
    });
    window.open1->click();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].title, "Open Backup Set");
    // The dialog starts in the program folder, which is why ProgramDir was pointed at this test's
    // own folder above.
    EXPECT_EQ(asked[0].folder.toStdString(), dir.path() + "/");
    EXPECT_EQ(asked[0].filter, "Backup Set (*.set)");
    EXPECT_EQ(core.backupbox.Lines(), (std::vector<std::string>{"/a/x.doc", "/b/*.*"}));
    // The set takes its name from the file name without folder or extension, so week.set becomes
    // "week", and the same name appears in the status panel.
    EXPECT_EQ(core.state.SetName, "week");
    EXPECT_EQ(window.OpenDialogFile(), dir / "week.set");
    EXPECT_EQ(window.CurrentBackupPage(), "TabSheet4");
    EXPECT_EQ(window.StatusPanel(1)->text(), "week");
    // Opening a set enables Remove as well, whereas dropping a line does not.
    for (QPushButton* b : {window.selectionnext, window.find1, window.save1, window.remove1}) EXPECT_TRUE(b->isEnabled());

    answer = dir / "copy.SET";
    window.save1->click();
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[1].kind, ok::FileDialogRequest::Save);
    // The save dialog proposes the bare set name, without the extension.
    EXPECT_EQ(asked[1].proposal, "week");
    const std::vector<uint8_t> saved = oktest::ReadAll(dir / "copy.SET");
    // Lines are saved in the list's sorted order, and each one ends in a carriage return and line
    // feed, the last one included.
    EXPECT_EQ(std::string(saved.begin(), saved.end()), "/a/x.doc\r\n/b/*.*\r\n");
    // Saving under another name renames the open set. The extension is dropped whatever its case,
    // so copy.SET gives "copy".
    EXPECT_EQ(core.state.SetName, "copy");
    // The chooser refers to variables of this test, so it has to be removed before they go out of
    // scope.
    ok::SetFileChooser(nullptr);
}

TEST_F(MainWindowTest, ABackupRestoredThroughTheRestoreSteps) {
    oktest::TempDir dir;
    for (const char* d : {"src", "dest", "tmp", "out"}) ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir / d)));
    oktest::WriteAll(dir / "src/a.txt", std::string("alpha"));
    oktest::WriteAll(dir / "src/b.txt", std::string("beta beta"));
    core.state.SetName = "WEEK";
    core.state.DestPath = dir / "dest/";
    core.options.method = ok::coLZH5;
    core.options.changedOnly = false;
    core.options.tempFolder = dir / "tmp/";
    // The files to back up are given directly as full paths, so no set lines have to be expanded
    // first.
    core.state.RunList = {dir / "src/a.txt", dir / "src/b.txt"};
    // The build runs here on the test's own thread, between opening and closing the transfer view,
    // so the archive is complete when the next check looks for it.
    core.OpenTransfer(ok::TransferView{});
    ok::RunArchiveBuild(core);
    core.CloseTransfer();
    // The set name is in capitals but the archive's file name is in small letters: WEEK gives
    // week.001. Without this file the rest of the test has nothing to open, hence the ASSERT.
    ASSERT_TRUE(QFile::exists(QString::fromStdString(dir / "dest/week.001")));

    std::optional<std::string> archive = dir / "dest/week.001";
    ok::SetFileChooser([&](const ok::FileDialogRequest& r) {
        EXPECT_EQ(r.title, "Open Archive");
        return archive;
    });
    window.open2->click();
    ok::SetFileChooser(nullptr);
    EXPECT_EQ(window.CurrentRestorePage(), "TabSheet7");
    // Opening the archive fills the restore list with its two files. The steps below work on the
    // selection in this list.
    ASSERT_EQ(core.pickedbox.Count(), 2u);
    EXPECT_TRUE(window.GroupBox3->isVisibleTo(window.TabSheet7));
    EXPECT_EQ(window.StatusPanel(3)->text(), "2 files archived");
    window.select2->click();
    // Select All has just enabled Next; without a selection this click would do nothing and the
    // page would stay at TabSheet7.
    window.next2->click();
    EXPECT_EQ(window.CurrentRestorePage(), "TabSheet8");
    // A real click this time, so that the radio button is set as well as the destination controls
    // shown. The folder typed into Edit2 next needs no trailing slash.
    window.different->click();
    window.Edit2->setText(QString::fromStdString(dir / "out"));
    window.BitBtn3->click();
    EXPECT_EQ(window.CurrentRestorePage(), "TabSheet9");

    // The run works on a worker; its questions and window changes come over to this thread.
    window.BitBtn2->click();
    // The transfer window may not exist yet when the wait begins, so the pointer is tested before
    // the button. The button's caption turning to "OK" marks the end of the run, and the results
    // must not be read earlier.
    ASSERT_TRUE(oktest::WaitFor([&] { return ui.Transfer() && ui.Transfer()->transbtn->text() == "OK"; }, 20000));
    EXPECT_EQ(ui.Transfer()->BackingText(), "2 files successfully restored");
    // Pressing OK closes the transfer window and also resets the wizard: it returns to its first
    // page with an empty list, so another archive starts afresh.
    ui.Transfer()->transbtn->click();
    EXPECT_EQ(ui.Transfer(), nullptr);
    EXPECT_EQ(window.CurrentRestorePage(), "TabSheet6");
    EXPECT_EQ(core.pickedbox.Count(), 0u);
    // In a different location the files stand directly under the chosen folder: src/a.txt comes
    // back as out/a.txt.
    const std::vector<uint8_t> a = oktest::ReadAll(dir / "out/a.txt");
    const std::vector<uint8_t> b = oktest::ReadAll(dir / "out/b.txt");
    EXPECT_EQ(std::string(a.begin(), a.end()), "alpha");
    EXPECT_EQ(std::string(b.begin(), b.end()), "beta beta");
}

TEST_F(MainWindowTest, TheTransferButtonForwardsAbort) {
    // Opens the transfer window without a run behind it, so the test can look at the abort request
    // itself before a worker acts on it.
    core.OpenTransfer(ok::TransferView{30, "docs/a.txt", "Abort", true});
    ASSERT_NE(ui.Transfer(), nullptr);
    ui.Transfer()->transbtn->click();
    // The button does not stop anything by itself. It sets a flag in the core's run state, and it
    // then disappears, so the request can't be made a second time from here.
    EXPECT_TRUE(core.run.AbortRequested.load());
    EXPECT_FALSE(ui.Transfer()->transbtn->isVisibleTo(ui.Transfer()));
    EXPECT_FALSE(window.Timer2.isActive());
    core.CloseTransfer();
}

TEST_F(MainWindowTest, AutoBakNeedsASet) {
    window.AutoBakShortCut1->trigger();
    EXPECT_TRUE(answers.Saw("message", "YOU MUST CREATE/OPEN A BACKUP SET FIRST"));
    EXPECT_EQ(window.findChild<QWidget*>("autobakform"), nullptr);
    // A set name in the state is enough to count as an open set; the selection list is still empty
    // here.
    core.state.SetName = "HOME";
    window.AutoBakShortCut1->trigger();
    EXPECT_NE(window.findChild<QWidget*>("autobakform"), nullptr);
}

TEST_F(MainWindowTest, ExitClosesTheWindow) {
    window.show();
    // The window must really be on screen first, since a window that was never shown is not
    // visible either and the last check would then prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    window.Exit1->trigger();
    EXPECT_FALSE(window.isVisible());
}

}  // namespace
