/*
 * Builds the main window: menus, a four-panel status bar and two tabs, Backup and Restore, which
 * each hold a stack of wizard pages. The constructor first wraps the core's lists in models, then
 * lets one Build method per page create the controls, hand them the models and connect their
 * signals to Tmain slots. Object names tie the parts together: Control and ShowPage find controls
 * and pages by name, and CurrentBackupPage and CurrentRestorePage report pages by name. Pages
 * start with their result areas hidden and many buttons disabled, and StandIn objects swap hints
 * for the hidden areas. The key and close handlers at the end act on the page in front and on a
 * search that is still going.
 */
#include "ui/main_window.h"

#include "ui/history_list.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include "app/app_core.h"
#include "ui/control_names.h"
#include "ui/about_dialog.h"
#include "ui/app_look.h"
#include "ui/autobak_dialog.h"
#include "ui/exclude_dialog.h"
#include "ui/file_view.h"
#include "ui/filter_dialog.h"
#include "ui/find_dialog.h"
#include "ui/folder_tree.h"
#include "ui/list_model_adapter.h"
#include "ui/options_dialog.h"
#include "ui/password_dialog.h"
#include "ui/remote_folder_view.h"
#include "ui/search_progress.h"
#include "ui/window_place.h"

namespace ok {

namespace {

// Gives a widget its object name and returns it with its own type, so that a control can be
// created, named and stored in one expression. The name is a lookup key for Control and ShowPage,
// so changing one also changes what those calls must be given.
template <class W>
W* Named(W* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The parent owns the button and deletes it, so callers may keep the plain pointer for as long as
// the window lives.
QPushButton* Button(const char* name, const QString& caption, QWidget* parent) {
    return Named(new QPushButton(caption, parent), name);
}

QGroupBox* Group(const char* name, const QString& title, QWidget* parent) {
    return Named(new QGroupBox(title, parent), name);
}

// Takes a name for labels that are never stored in a member too, so that Control can still find
// them.
QLabel* Label(const char* name, const QString& text, QWidget* parent) { return Named(new QLabel(text, parent), name); }

// The row of wizard buttons along the bottom of a page: the first button(s) at the left, Next or
// Go at the right.
QHBoxLayout* WizardRow(std::initializer_list<QWidget*> left, QWidget* right) {
    // The row has no parent yet: the caller must pass it to addLayout, which takes ownership. The
    // buttons already belong to their page, so the row only places them.
    auto* row = new QHBoxLayout;
    for (QWidget* w : left) row->addWidget(w);
    // The stretch takes the spare width, which pushes the right button to the edge. With a null
    // right button the left ones stay packed at the left.
    row->addStretch(1);
    if (right) row->addWidget(right);
    return row;
}

// A hint line for a page whose controls appear only after a choice.
QLabel* HintLabel(const char* name, const QString& text, QWidget* parent) {
    QLabel* l = Label(name, text, parent);
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignCenter);
    // A palette role rather than a fixed colour, so the hint follows the palette when the
    // desktop's colours change.
    l->setForegroundRole(QPalette::PlaceholderText);
    return l;
}

// Shows a hint in place of a control while that control is hidden, and hides it while the control
// shows, whoever shows or hides it.
// With follow set, the other widget shows and hides together with the control instead (a label
// of a box that appears later).
class StandIn : public QObject {
public:
    // The hint is the parent of this object, so a bare "new StandIn(...)" is enough: it is deleted
    // together with the hint, and Qt drops the event filter with it.
    StandIn(QWidget* watched, QWidget* hint, bool follow = false) : QObject(hint), hint_(hint), follow_(follow) {
        watched->installEventFilter(this);
        // Sets the starting state, since no event arrives for what happened before. isVisibleTo
        // asks about the control's own state; isVisible would be false here, because the window is
        // not on screen yet. For a hidden control the test is false == follow_: a hint (follow
        // false) shows, a follower (follow true) hides.
        hint->setVisible(watched->isVisibleTo(watched->parentWidget()) == follow_);
    }
    // Watches ShowToParent and HideToParent, which Qt sends when the control itself is shown or
    // hidden. Plain Show and Hide events also come when the tab or page around it changes, and
    // would flip the hint although the control's own state had not changed.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ShowToParent) hint_->setVisible(follow_);
        else if (event->type() == QEvent::HideToParent) hint_->setVisible(!follow_);
        // Returning false lets the event go on to the watched control; this object only listens.
        return false;
    }

private:
    QWidget* hint_;
    bool follow_;
};

// Stores the button on the page as a QObject* property, which keyPressEvent reads back under the
// same name. Qt presses a default button on Enter by itself only in a QDialog, and this is a main
// window, so setDefault alone would not do it.
void SetDefaultButton(QWidget* page, QPushButton* button) {
    button->setDefault(true);
    page->setProperty("defaultButton", QVariant::fromValue<QObject*>(button));
}

}  // namespace

// The order matters: the models must exist before the Build methods give them to views, and the
// tab pages and stacks before pages are added to them. The window works on the core it is given,
// which must outlive it; main declares the core first for that.
Tmain::Tmain(AppCore& core, QWidget* parent) : QMainWindow(parent), core_(core) {
    // Control compares this name first, so asking for "main" gives the window itself.
    setObjectName("main");
    setWindowTitle(QString::fromUtf8("Corvane Omni-Keep\u00a9"));

    // One model for each list that a view here shows, made over the core's own list and owned by
    // the window. The views on the selection, Go, restore and search pages receive these pointers
    // through SetAdapter.
    backupboxModel_ = new ListModelAdapter(core_.backupbox, this);
    ListBox1Model_ = new ListModelAdapter(core_.ListBox1, this);
    pickedboxModel_ = new ListModelAdapter(core_.pickedbox, this);
    iboxModel_ = new ListModelAdapter(core_.ibox, this);

    BuildMenus();
    BuildStatusBar();

    // The tab pages are created without a parent; addTab below gives them to the tab widget, which
    // then owns them.
    tabbednotebook1 = Named(new QTabWidget(this), kPageTabs);
    TabSheet1 = Named(new QWidget, kBackupTab);
    TabSheet2 = Named(new QWidget, kRestoreTab);
    PageControl2 = Named(new QStackedWidget(TabSheet1), "PageControl2");
    PageControl3 = Named(new QStackedWidget(TabSheet2), "PageControl3");
    auto* backupLayout = new QVBoxLayout(TabSheet1);
    backupLayout->setContentsMargins(4, 4, 4, 4);
    backupLayout->addWidget(PageControl2);
    auto* restoreLayout = new QVBoxLayout(TabSheet2);
    restoreLayout->setContentsMargins(4, 4, 4, 4);
    restoreLayout->addWidget(PageControl3);
    tabbednotebook1->addTab(TabSheet1, tr("Backup"));
    tabbednotebook1->addTab(TabSheet2, tr("Restore"));

    // Each call stores the page in its member and hands it to the stack, which takes ownership.
    // The position in the stack follows the order of these calls, not the numbers in the member
    // names: TabSheet10 is the fourth page, at index 3. ShowPage looks pages up by name and so
    // does not depend on that order.
    PageControl2->addWidget(TabSheet3 = BuildStartPage());
    PageControl2->addWidget(TabSheet4 = BuildSelectionPage());
    PageControl2->addWidget(TabSheet5 = BuildDestinationPage());
    PageControl2->addWidget(TabSheet10 = BuildSearchPage());
    PageControl2->addWidget(TabSheet11 = BuildGoPage());
    PageControl3->addWidget(TabSheet6 = BuildRestoreOpenPage());
    PageControl3->addWidget(TabSheet7 = BuildRestoreSelectPage());
    PageControl3->addWidget(TabSheet8 = BuildRestoreDestinationPage());
    PageControl3->addWidget(TabSheet9 = BuildRestoreOptionsPage());

    // Created without a parent: setWidget below gives it to the scroll area, and setCentralWidget
    // gives the scroll area to the window.
    auto* central = Named(new QWidget, "Panel1");
    auto* centralLayout = new QVBoxLayout(central);
    centralLayout->setContentsMargins(6, 6, 6, 2);
    centralLayout->addWidget(tabbednotebook1);
    // On a screen smaller than the pages need (a small screen, a high scale factor) the window
    // still fits, and its pages scroll.
    auto* scroller = Named(new QScrollArea(this), "PanelScroller");
    scroller->setFrameShape(QFrame::NoFrame);
    // Lets the pages grow with the window. Without it they would keep their own size inside the
    // scroll area; with it, scroll bars appear only when the view is smaller than the pages'
    // minimum size.
    scroller->setWidgetResizable(true);
    scroller->setWidget(central);
    setCentralWidget(scroller);

    // Timer2 is a member object, not a child made with new, so it is deleted with the window's
    // members. The interval is in milliseconds, one tick a second; setting it does not start the
    // timer.
    Timer2.setObjectName("Timer2");
    Timer2.setInterval(1000);
    connect(&Timer2, &QTimer::timeout, this, &Tmain::Timer2Timer);

    resize(551, 550);
    // primaryScreen can be null when no screen is connected; the window then keeps the position
    // the system gives it.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        // Centres the window in the area that panels leave free. On a free area of 1920 by 1080 at
        // 0,0 the centre is 959,539; half of 551 and half of 550 both come to 275 in whole
        // numbers, so the window goes to 684,264. The resize must come first, because width() and
        // height() are read here.
        move(area.center() - QPoint(width() / 2, height() / 2));
    }
    // Runs after the size and position are set, so that it works on the final values.
    FitToScreen(this);
    // ShowPage also brings the page's tab to the front, so the backup page has to come last: the
    // restore stack is then at its open page while the Backup tab is the one showing.
    ShowPage(kBackupStartPage);
    ShowPage(kRestoreOpenPage);
    ShowPage(kBackupStartPage);
}

// The widgets, models and find dialogs are children of the window, so Qt deletes them and nothing
// has to be freed here.
Tmain::~Tmain() = default;

// ---- frame ---------------------------------------------------------------------------------

void Tmain::BuildMenus() {
    // Adds one menu item, names it and connects it. The menu owns the action. The slots take no
    // argument, so the checked flag that triggered carries is dropped, and a handler that needs it
    // must ask the action.
    auto action = [this](QMenu* menu, const char* name, const QString& text, void (Tmain::*slot)()) {
        QAction* a = menu->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->setObjectName("File1");
    FileNew1 = action(file, "FileNew1", tr("&New"), &Tmain::FileNew1Click);
    FileOpen1 = action(file, "FileOpen1", tr("&Open"), &Tmain::FileOpen1Click);
    AssociateFileType1 = action(file, "AssociateFileType1", tr("&Associate FileType"), &Tmain::AssociateFileType1Click);
    Delete1 = action(file, "Delete1", tr("&Delete Archive"), &Tmain::Delete1Click);
    AutoBakShortCut1 = action(file, "AutoBakShortCut1", tr("Auto&Bak ShortCut"), &Tmain::AutoBakShortCut1Click);
    CreateShortcut1 = action(file, "CreateShortcut1", tr("&Shortcut"), &Tmain::CreateShortcut1Click);
    file->addSeparator();
    Exit1 = action(file, "Exit1", tr("E&xit"), &Tmain::Exit1Click);
    // The desktop's keys for these commands; the menus give them no accelerator of their own.
    FileNew1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    FileOpen1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    Exit1->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

    QMenu* view = menuBar()->addMenu(tr("&View"));
    view->setObjectName("View1");
    LogFile1 = action(view, "LogFile1", tr("&Log File"), &Tmain::LogFile1Click);

    QMenu* config = menuBar()->addMenu(tr("&Config"));
    config->setObjectName("Config1");
    Options1 = action(config, "Options1", tr("&Options"), &Tmain::Options1Click);
    EjectOnExit1 = action(config, "EjectOnExit1", tr("&Eject On Exit"), &Tmain::EjectOnExit1Click);
    // Qt flips the check mark before it emits triggered, so EjectOnExit1Click already sees the new
    // state through isChecked.
    EjectOnExit1->setCheckable(true);

    QMenu* help = menuBar()->addMenu(tr("&Help"));
    help->setObjectName("Help1");
    About1 = action(help, "About1", tr("&About"), &Tmain::About1Click);
    Help2 = action(help, "Help2", tr("&Help"), &Tmain::Help2Click);
    Help2->setShortcut(QKeySequence(Qt::Key_F1));
}

// Fills panels_, which StatusPanel and SetStatus use, so this must run before a status text is
// set.
void Tmain::BuildStatusBar() {
    backupname = Named(new QStatusBar(this), "backupname");
    backupname->setSizeGripEnabled(true);
    setStatusBar(backupname);
    // The three arrays run in parallel: entry i of each describes panel i. Panel 1, for example,
    // is "StatusPanel1", starts as "Untitled" and is 155 pixels wide. Another panel would need a
    // longer panels_, a new loop limit and a new range check in StatusPanel.
    const char* names[4] = {"StatusPanel0", "StatusPanel1", "StatusPanel2", "StatusPanel3"};
    const QString texts[4] = {tr("Name "), tr("Untitled"), tr("Status"), QString()};
    const int widths[4] = {40, 155, 50, 50};
    for (int i = 0; i < 4; ++i) {
        QLabel* panel = Label(names[i], texts[i], backupname);
        panel->setFrameShape(QFrame::Panel);
        panel->setFrameShadow(QFrame::Sunken);
        panel->setMinimumWidth(widths[i]);
        // The caption in panel 0 is right-aligned so that it stands next to the name in panel 1.
        if (i == 0) panel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        // The status message panel takes the room that is left, so that messages fit.
        if (i == 3) panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        else if (i == 1) panel->setFixedWidth(widths[i]);
        // Only panel 3 has a stretch factor, so extra width goes to it. Its Ignored size policy
        // keeps a long message from widening the window, and the message is cut off instead.
        backupname->addWidget(panel, i == 3 ? 1 : 0);
        panels_[i] = panel;
    }
}

// Finds a control of this window by object name, on hidden pages too, and returns null when there
// is none. The comparison is case-sensitive: "bitbtn1" and "BitBtn1" are different names.
QWidget* Tmain::Control(const QString& name) const {
    // findChildren searches below the window and would not find the window itself. The cast is
    // needed because this method is const but returns a widget that can be changed.
    if (objectName() == name) return const_cast<Tmain*>(this);
    // Dialogs are children of the main window too: only controls of the main window itself count.
    for (QWidget* w : findChildren<QWidget*>(name))
        if (w->window() == this) return w;
    return nullptr;
}

// Takes a tab name or a page name. A tab name only brings that tab to the front and leaves its
// wizard at the page it was on; a page name also turns the wizard to that page. An unknown name
// returns false and changes nothing.
bool Tmain::ShowPage(const QString& name) {
    if (name == kBackupTab || name == kRestoreTab) {
        tabbednotebook1->setCurrentWidget(name == kBackupTab ? TabSheet1 : TabSheet2);
        return true;
    }
    for (QStackedWidget* stack : {PageControl2, PageControl3}) {
        for (int i = 0; i < stack->count(); ++i) {
            if (stack->widget(i)->objectName() != name) continue;
            stack->setCurrentIndex(i);
            // A page in the stack of a hidden tab would stay unseen, so the tab that holds the
            // stack comes to the front as well.
            tabbednotebook1->setCurrentWidget(stack == PageControl2 ? TabSheet1 : TabSheet2);
            return true;
        }
    }
    return false;
}

// The name returned is one that ShowPage accepts. It tells where the backup wizard stands even
// while the Restore tab is in front; BackupTabActive tells which tab that is. The stack must
// already hold a page, as currentWidget is null for an empty one.
QString Tmain::CurrentBackupPage() const { return PageControl2->currentWidget()->objectName(); }
QString Tmain::CurrentRestorePage() const { return PageControl3->currentWidget()->objectName(); }
bool Tmain::BackupTabActive() const { return tabbednotebook1->currentWidget() == TabSheet1; }

// Valid numbers are 0 to 3. Others, such as -1 or 4, give null, which SetStatus takes as nothing
// to do.
QLabel* Tmain::StatusPanel(int panel) const { return panel >= 0 && panel < 4 ? panels_[panel] : nullptr; }

void Tmain::SetStatus(int panel, const QString& text) {
    if (QLabel* l = StatusPanel(panel)) {
        l->setText(text);
        // Panel 3 can cut off a long message, so its full text is repeated as a tool tip. The
        // other panels get an empty one, which means none.
        l->setToolTip(panel == 3 ? text : QString());
    }
}

// Makes the dialog on first use and returns the same one afterwards. The connection is made inside
// the test as well: made on each call, it would run FindDialog1Find several times for one search.
TFindDialog* Tmain::FindDialog1() {
    if (!findDialog1_) {
        findDialog1_ = new TFindDialog("FindDialog1", this);
        connect(findDialog1_, &TFindDialog::find, this, &Tmain::FindDialog1Find);
    }
    return findDialog1_;
}

// A dialog of its own, made on first use like FindDialog1, so that its searches go to
// finddialog2Find.
TFindDialog* Tmain::finddialog2() {
    if (!findDialog2_) {
        findDialog2_ = new TFindDialog("finddialog2", this);
        connect(findDialog2_, &TFindDialog::find, this, &Tmain::finddialog2Find);
    }
    return findDialog2_;
}

// The third find dialog, made in the same way; its searches go to FindDialog3Find.
TFindDialog* Tmain::FindDialog3() {
    if (!findDialog3_) {
        findDialog3_ = new TFindDialog("FindDialog3", this);
        connect(findDialog3_, &TFindDialog::find, this, &Tmain::FindDialog3Find);
    }
    return findDialog3_;
}

// ---- Backup pages --------------------------------------------------------------------------

QWidget* Tmain::BuildStartPage() {
    auto* page = Named(new QWidget, kBackupStartPage);
    QGroupBox* group = Group("StartGroup", tr("Backup Set"), page);
    QLabel* text = HintLabel("StartHint", tr("Start a new backup set, or open a set you saved before."), group);
    new1 = Button("new1", tr("New"), group);
    open1 = Button("open1", tr("Open"), group);
    for (QPushButton* b : {new1, open1}) b->setMinimumSize(120, 40);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(new1);
    buttons->addSpacing(24);
    buttons->addWidget(open1);
    buttons->addStretch(1);
    auto* inner = new QVBoxLayout(group);
    inner->addStretch(1);
    inner->addWidget(text);
    inner->addSpacing(16);
    inner->addLayout(buttons);
    inner->addStretch(1);
    auto* layout = new QVBoxLayout(page);
    // The stretches of 1, 2 and 1 keep the group in the middle with about half the height: of 400
    // pixels it gets 200, with 100 above and 100 below, unless its contents need more.
    layout->addStretch(1);
    layout->addWidget(group, 2);
    layout->addStretch(1);
    // Enter on this page starts a new set, through keyPressEvent.
    SetDefaultButton(page, new1);
    connect(new1, &QPushButton::clicked, this, &Tmain::new1Click);
    connect(open1, &QPushButton::clicked, this, &Tmain::open1Click);
    return page;
}

QWidget* Tmain::BuildSelectionPage() {
    auto* page = Named(new QWidget, kSelectionPage);

    QGroupBox* drag = Group("DragGroup", tr("Option to drag to selection box"), page);
    drag->setToolTip(tr("show or backup certain types of files (like *.txt)"));
    DirTree1 = Named(new FolderTree(drag), "DirTree1");
    FileListBox1 = Named(new FileListBox(drag), "FileListBox1");
    // The tree and the file list stand one above the other, so the tree takes over the list's font
    // to look the same.
    DirTree1->setFont(FileListBox1->font());
    // The filter text is set before textChanged is connected further down, so this first value
    // does not call Edit1Change.
    Edit1 = Named(new QLineEdit("*.*", drag), "Edit1");
    Edit1->setToolTip(tr("File Filter"));
    auto* dragLayout = new QVBoxLayout(drag);
    dragLayout->addWidget(DirTree1, 3);
    dragLayout->addWidget(FileListBox1, 2);
    dragLayout->addWidget(Edit1);

    QGroupBox* selection = Group("SelectionGroup", tr("Selection"), page);
    backupbox = Named(new PathListView(selection), "backupbox");
    backupbox->setToolTip(tr("double-click for details"));
    backupbox->SetPlaceholderText(tr("Drag folders and files here from the tree and the file list."));
    backupbox->SetAdapter(backupboxModel_);
    // Takes drops from this page's own tree and file list and refuses those from other sources,
    // the exclusion page's tree among them. The lambdas read the members when a drop happens, not
    // when the page is built.
    backupbox->acceptDrop = [this](QObject* source) { return source == FileListBox1 || source == DirTree1; };
    backupbox->onDrop = [this](QObject* source) { backupboxDragDrop(source); };
    auto* selectionLayout = new QVBoxLayout(selection);
    selectionLayout->addWidget(backupbox);

    QGroupBox* selOptions = Group("SelectionOptionsGroup", tr("Selection Options"), page);
    remove1 = Button(kRemoveLinesButton, tr("&Remove"), selOptions);
    save1 = Button(kSaveSetButton, tr("&Save"), selOptions);
    find1 = Button(kFindLineButton, tr("&Find"), selOptions);
    details1 = Button("details1", tr("&Details"), selOptions);
    auto* optGrid = new QGridLayout(selOptions);
    optGrid->addWidget(remove1, 0, 0);
    optGrid->addWidget(save1, 0, 1);
    optGrid->addWidget(find1, 1, 0);
    optGrid->addWidget(details1, 1, 1);

    auto* right = new QVBoxLayout;
    right->addWidget(selection, 1);
    right->addWidget(selOptions);
    auto* top = new QHBoxLayout;
    // Equal stretch factors give the two halves the same share of the width.
    top->addWidget(drag, 1);
    top->addLayout(right, 1);

    selectionprev = Button("selectionprev", tr("&Previous"), page);
    filterbtn = Button("filterbtn", tr("Add &w/Filter"), page);
    sizebtn = Button("sizebtn", tr("&Size"), page);
    options = Button("options", tr("&Options"), page);
    selectionnext = Button(kSelectionNextButton, tr("&Next"), page);
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(top, 1);
    layout->addLayout(WizardRow({selectionprev, filterbtn, sizebtn, options}, selectionnext));

    // What can be done before anything is chosen: Remove needs a line, Next/Find/Save a set,
    // Add w/Filter and Size a folder or file.
    for (QPushButton* b : {remove1, selectionnext, find1, save1, filterbtn, sizebtn}) b->setEnabled(false);

    connect(DirTree1, &FolderTree::changed, this, &Tmain::DirTree1Change);
    connect(FileListBox1, &FileListBox::changed, this, &Tmain::FileListBox1Change);
    connect(Edit1, &QLineEdit::textChanged, this, &Tmain::Edit1Change);
    connect(backupbox, &QAbstractItemView::clicked, this, &Tmain::backupboxClick);
    // Qt emits clicked for the first press of a double-click, so backupboxClick has already run
    // when backupboxDblClick is called.
    connect(backupbox, &QAbstractItemView::doubleClicked, this, &Tmain::backupboxDblClick);
    connect(remove1, &QPushButton::clicked, this, &Tmain::remove1Click);
    connect(save1, &QPushButton::clicked, this, &Tmain::save1Click);
    connect(find1, &QPushButton::clicked, this, &Tmain::find1Click);
    connect(details1, &QPushButton::clicked, this, &Tmain::details1Click);
    connect(selectionprev, &QPushButton::clicked, this, &Tmain::selectionprevClick);
    connect(filterbtn, &QPushButton::clicked, this, &Tmain::filterbtnClick);
    connect(sizebtn, &QPushButton::clicked, this, &Tmain::sizebtnClick);
    connect(options, &QPushButton::clicked, this, &Tmain::optionsClick);
    connect(selectionnext, &QPushButton::clicked, this, &Tmain::selectionnextClick);
    // Comes after the connections, so that a change the tree reports here reaches DirTree1Change.
    // At this moment the destination, search, Go and restore pages are not built yet, so that
    // handler must not touch their controls while the window is being made.
    DirTree1->ShowFolder(QDir::homePath());
    return page;
}

QWidget* Tmain::BuildDestinationPage() {
    auto* page = Named(new QWidget, kDestinationPage);

    QGroupBox* dest = Group("DestinationGroup", tr("Select Destination"), page);
    DriveComboBox2 = Named(new DriveComboBox(dest), "DriveComboBox2");
    LsFileListView252 = Named(new FileListView(dest), kDestinationFileView);
    LsFileListView252->SetShowColumnHeaders(false);
    // Hidden before the StandIn objects below are made, since they take their starting state from
    // it.
    LsFileListView252->setVisible(false);
    DestHint = HintLabel("DestHint", tr("Choose the drive for the backup; its folders show here."), dest);
    // The folder the backup goes to: the one the file view shows (a double-click opens a folder).
    DestFolder = Named(new QLineEdit(dest), "DestFolder");
    DestFolder->setReadOnly(true);
    DestFolder->setFrame(false);
    // A click can put the cursor in the box to select and copy the path, but the Tab key passes
    // over it.
    DestFolder->setFocusPolicy(Qt::ClickFocus);
    DestFolder->addAction(ThemeIcon("folder", QStyle::SP_DirIcon), QLineEdit::LeadingPosition);
    DestFolder->setVisible(false);
    auto* destLayout = new QVBoxLayout(dest);
    destLayout->addWidget(DriveComboBox2);
    destLayout->addWidget(DestFolder);
    destLayout->addWidget(LsFileListView252, 1);
    // Shares the place of the file view, with the same stretch; a hidden widget takes no room in a
    // layout. The StandIn objects below do not watch it, so showing it does not hide the hint:
    // code that shows it has to deal with DestHint itself, after hiding the file view, because
    // that brings the hint back.
    RemoteFolders = Named(new RemoteFolderView(dest), "RemoteFolders");
    RemoteFolders->setVisible(false);
    destLayout->addWidget(RemoteFolders, 1);
    destLayout->addWidget(DestHint, 1);
    // Both objects watch the file view: the hint shows while the view is hidden, and the folder
    // line shows and hides together with the view. Code that switches the view need not touch
    // either.
    new StandIn(LsFileListView252, DestHint);
    new StandIn(LsFileListView252, DestFolder, true);

    QGroupBox* opts = Group("DestOptionsGroup", tr("Options"), page);
    built1 = Button("built1", tr("&Built List"), opts);
    scan1 = Button("scan1", tr("&Scan"), opts);
    refresh1 = Button("refresh1", tr("&Refresh"), opts);
    format1 = Button("format1", tr("&Format"), opts);
    auto* optGrid = new QGridLayout(opts);
    optGrid->addWidget(built1, 0, 0);
    optGrid->addWidget(scan1, 0, 1);
    optGrid->addWidget(refresh1, 1, 0);
    optGrid->addWidget(format1, 1, 1);

    // Makes a titled box with one value in it and stores the value's label through out, so the
    // address of the member is passed, such as &Label4. The value reads UNKNOWN until it is set.
    auto infoBox = [page](const char* group, const QString& title, const char* label, QLabel** out, const QString& fixed) {
        QGroupBox* box = Group(group, title, page);
        auto* l = new QHBoxLayout(box);
        // Only the elapsed time box passes a fixed text, so the name "Label5" is given once in the
        // window. A second box with a fixed text would need a name of its own for Control to tell
        // them apart.
        if (!fixed.isEmpty()) l->addWidget(Label("Label5", fixed, box));
        *out = Label(label, tr("UNKNOWN"), box);
        (*out)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        l->addWidget(*out, 1);
        return box;
    };
    auto* right = new QVBoxLayout;
    right->addWidget(opts);
    right->addWidget(infoBox("ElapsedGroup", tr("Last Elapsed Time"), kElapsedTimeLabel, &Label4, tr("hh:mm:ss")));
    right->addWidget(infoBox("BackedUpGroup", tr("Last Backed Up"), kLastBackupLabel, &Label3, QString()));
    right->addWidget(infoBox("FreeSpaceGroup", tr("Free Space"), kFreeSpaceLabel, &Label7, QString()));
    right->addWidget(infoBox("BackupSizeGroup", tr("Backup Size"), kBackupSizeLabel, &Label2, QString()));
    right->addWidget(BuildSegmentSizeGroup(page));
    // Takes up the spare height, so the boxes stay together at the top instead of spreading out.
    right->addStretch(1);

    auto* top = new QHBoxLayout;
    // The destination group gets three fifths of the width and the column of boxes two fifths,
    // unless their minimum sizes need more.
    top->addWidget(dest, 3);
    top->addLayout(right, 2);

    optionsprev = Button("optionsprev", tr("&Previous"), page);
    destinationnext = Button(kDestinationNextButton, tr("&Next"), page);
    destinationnext->setEnabled(false);  // until the first drive change
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(top, 1);
    layout->addLayout(WizardRow({optionsprev}, destinationnext));

    connect(DriveComboBox2, &DriveComboBox::driveChanged, this, &Tmain::DriveComboBox2Change);
    connect(LsFileListView252, &FileListView::changed, this, &Tmain::LsFileListView252Change);
    connect(RemoteFolders, &RemoteFolderView::listed, this, &Tmain::RemoteFoldersChange);
    connect(built1, &QPushButton::clicked, this, &Tmain::built1Click);
    connect(scan1, &QPushButton::clicked, this, &Tmain::scan1Click);
    connect(refresh1, &QPushButton::clicked, this, &Tmain::refresh1Click);
    connect(format1, &QPushButton::clicked, this, &Tmain::format1Click);
    connect(optionsprev, &QPushButton::clicked, this, &Tmain::optionsprevClick);
    connect(destinationnext, &QPushButton::clicked, this, &Tmain::destinationnextClick);
    return page;
}

QWidget* Tmain::BuildSearchPage() {
    auto* page = Named(new QWidget, kSearchPage);
    CheckBox1 = Named(new QCheckBox(tr("&Advanced File Search"), page), "CheckBox1");
    CheckBox1->setToolTip(tr("click for Omni-Keep or NEXT to continue"));
    SearchHint = HintLabel("SearchHint",
                           tr("Omni-Keep searches a whole drive for files of one extension, or for files changed "
                              "in a date range, and adds the ones you pick to the backup set.\n\n"
                              "Tick Advanced File Search to use it, or press Next to continue."),
                           page);

    Step1Group = Group("Step1Group", tr("Step 1"), page);
    findext = Named(new QRadioButton(tr("Search by File Extension"), Step1Group), "findext");
    finddate = Named(new QRadioButton(tr("Search by Date"), Step1Group), "finddate");
    // Radio buttons with the same parent exclude each other, so checking this one is enough to
    // leave the extension search unchecked.
    finddate->setChecked(true);
    Edit5 = Named(new QLineEdit("doc", Step1Group), "Edit5");
    // The box holds at most three characters: a longer text is cut, so "html" becomes "htm".
    Edit5->setMaxLength(3);
    Edit5->setMaximumWidth(60);
    // The pattern is real text, not a placeholder: text() returns "mm/dd/yyyy" until someone types
    // a date, so code that reads the two date boxes must expect it.
    beginstr = Named(new QLineEdit("mm/dd/yyyy", Step1Group), kSearchFromBox);
    beginstr->setToolTip(tr("beginning date"));
    endstr = Named(new QLineEdit("mm/dd/yyyy", Step1Group), kSearchToBox);
    endstr->setToolTip(tr("ending date"));
    for (QLineEdit* e : {beginstr, endstr}) e->setMaximumWidth(100);
    auto* s1 = new QGridLayout(Step1Group);
    s1->addWidget(findext, 0, 0);
    s1->addWidget(Edit5, 0, 1, 1, 2, Qt::AlignLeft);
    s1->addWidget(Label("Label8", tr("OR"), Step1Group), 1, 0);
    s1->addWidget(finddate, 2, 0);
    s1->addWidget(beginstr, 2, 1);
    s1->addWidget(endstr, 2, 2);
    // Column 3 is empty and takes the spare width, which keeps the fields close to their radio
    // buttons.
    s1->setColumnStretch(3, 1);

    Step2Group = Group("Step2Group", tr("Step 2"), page);
    DriveComboBox1 = Named(new DriveComboBox(Step2Group), "DriveComboBox1");
    BitBtn6 = Button("BitBtn6", tr("&Exclude"), Step2Group);
    bitbtn1 = Button("bitbtn1", tr("&Search"), Step2Group);
    auto* s2 = new QHBoxLayout(Step2Group);
    s2->addWidget(Label("Label9", tr("Search Drive"), Step2Group));
    s2->addWidget(DriveComboBox1, 1);
    s2->addWidget(BitBtn6);
    s2->addWidget(bitbtn1);

    Step3Group = Group("Step3Group", tr("Step 3"), page);
    ibox = Named(new PathListView(Step3Group), "ibox");
    ibox->SetAdapter(iboxModel_);
    ibox->SetPlaceholderText(tr("The files a search finds are listed here."));
    SearchCount = Label(kSearchCountLabel, QString(), Step3Group);
    auto* s3 = new QVBoxLayout(Step3Group);
    s3->addWidget(ibox);
    s3->addWidget(SearchCount);

    Step4Group = Group("Step4Group", tr("Step 4"), page);
    remove0 = Button(kRemoveResultsButton, tr("&Remove"), Step4Group);
    find0 = Button(kFindResultButton, tr("&Find"), Step4Group);
    clear0 = Button(kClearResultsButton, tr("&Clear"), Step4Group);
    add0 = Button(kAddResultsButton, tr("&Add"), Step4Group);
    auto* s4 = new QVBoxLayout(Step4Group);
    // Drawn as buttons: flat ones look like labels until the pointer is over them.
    for (QPushButton* b : {remove0, find0, clear0, add0}) {
        b->setEnabled(false);  // until a search has run
        s4->addWidget(b);
    }
    s4->addStretch(1);

    auto* results = new QHBoxLayout;
    results->addWidget(Step3Group, 1);
    results->addWidget(Step4Group);

    omnikeepprev = Button("omnikeepprev", tr("&Previous"), page);
    omnikeepnext = Button("omnikeepnext", tr("&Next"), page);
    // Enter on this page goes on to the next one and does not start a search.
    SetDefaultButton(page, omnikeepnext);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(CheckBox1);
    layout->addWidget(SearchHint, 1);
    layout->addWidget(Step1Group);
    layout->addWidget(Step2Group);
    layout->addLayout(results, 1);
    layout->addLayout(WizardRow({omnikeepprev}, omnikeepnext));
    // The steps stay hidden until the advanced search is chosen. The StandIn below watches the
    // first group only, so the four groups have to be shown and hidden together for the hint to be
    // right.
    for (QGroupBox* g : {Step1Group, Step2Group, Step3Group, Step4Group}) g->setVisible(false);
    new StandIn(Step1Group, SearchHint);

    // clicked comes from the user or from click(), but not from setChecked. Code that sets the box
    // itself must also bring the step groups up to date.
    connect(CheckBox1, &QCheckBox::clicked, this, &Tmain::CheckBox1Click);
    connect(BitBtn6, &QPushButton::clicked, this, &Tmain::BitBtn6Click);
    connect(bitbtn1, &QPushButton::clicked, this, &Tmain::bitbtn1Click);
    connect(remove0, &QPushButton::clicked, this, &Tmain::remove0Click);
    connect(find0, &QPushButton::clicked, this, &Tmain::find0Click);
    connect(clear0, &QPushButton::clicked, this, &Tmain::clear0Click);
    connect(add0, &QPushButton::clicked, this, &Tmain::add0Click);
    // Nothing to remove, find, clear or add in an empty result list.
    for (auto signal : {&QAbstractItemModel::rowsRemoved, &QAbstractItemModel::rowsInserted})
        connect(iboxModel_, signal, this, &Tmain::ResultListChanged);
    // A reset has a connection of its own: a model that resets does not report rows removed or
    // inserted, and the signal's different signature keeps it out of the list in the loop above.
    connect(iboxModel_, &QAbstractItemModel::modelReset, this, &Tmain::ResultListChanged);
    connect(omnikeepprev, &QPushButton::clicked, this, &Tmain::omnikeepprevClick);
    connect(omnikeepnext, &QPushButton::clicked, this, &Tmain::omnikeepnextClick);
    return page;
}

QWidget* Tmain::BuildGoPage() {
    auto* page = Named(new QWidget, kGoPage);
    QLabel* diskLabel = Label("Label6", tr("Disk Label"), page);
    Edit3 = Named(new QLineEdit(page), kDiskLabelBox);
    Edit3->setToolTip(tr("disk label"));
    // A longer label is cut at 11 characters: "MONTHLY BACKUP" becomes "MONTHLY BAC".
    Edit3->setMaxLength(11);
    Edit3->setMaximumWidth(140);
    diskLabel->setBuddy(Edit3);
    CheckBox2 = Named(new QCheckBox(tr("Exclude Files"), page), "CheckBox2");
    auto* top = new QHBoxLayout;
    top->addWidget(diskLabel);
    top->addWidget(Edit3);
    top->addSpacing(20);
    top->addWidget(CheckBox2);
    top->addStretch(1);

    QLabel* hint = HintLabel("GoHint",
                             tr("Press Go to start the backup.\n\nTick Exclude Files to leave out files or folders "
                                "of the set: drag them into the exclusion list."),
                             page);

    GroupBox22 = Group(kExclusionGroup, tr("Optional Exclude List - Drag n Drop"), page);
    DirTree2 = Named(new FolderTree(GroupBox22), "DirTree2");
    FileListBox2 = Named(new FileListBox(GroupBox22), "FileListBox2");
    // One file at a time can be selected here, so a drag from this list carries a single file.
    FileListBox2->setSelectionMode(QAbstractItemView::SingleSelection);
    DirTree2->setFont(FileListBox2->font());
    Edit4 = Named(new QLineEdit("*.*", GroupBox22), "Edit4");
    ListBox1 = Named(new PathListView(GroupBox22), "ListBox1");
    ListBox1->SetAdapter(ListBox1Model_);
    ListBox1->SetPlaceholderText(tr("Drag folders or files here to leave them out of the backup."));
    // Unlike the selection box, this list accepts a drop whatever its source, so telling the
    // sources apart is left to ListBox1DragDrop.
    ListBox1->acceptDrop = [](QObject*) { return true; };
    ListBox1->onDrop = [this](QObject* source) { ListBox1DragDrop(source); };
    exfilter = Button("exfilter", tr("Add &w/Filter"), GroupBox22);
    clearbtn = Button("clearbtn", tr("&Clear"), GroupBox22);
    clearbtn->setToolTip(tr("clear selection"));
    exfilter->setEnabled(false);  // until a folder is chosen
    clearbtn->setEnabled(false);  // until a line is clicked
    auto* left = new QVBoxLayout;
    left->addWidget(DirTree2, 3);
    left->addWidget(FileListBox2, 2);
    left->addWidget(Edit4);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(exfilter);
    buttons->addWidget(clearbtn);
    buttons->addStretch(1);
    auto* right = new QVBoxLayout;
    right->addWidget(ListBox1, 1);
    right->addLayout(buttons);
    auto* inner = new QHBoxLayout(GroupBox22);
    inner->addLayout(left, 1);
    inner->addLayout(right, 1);
    // Hidden until Exclude Files is ticked. This must come before the StandIn below, which takes
    // its starting state from it and so shows the hint first.
    GroupBox22->setVisible(false);

    BitBtn10 = Button("BitBtn10", tr("&Previous"), page);
    // This page sets no default button, so keyPressEvent finds none here and Enter does not press
    // Go that way.
    BitBtn8 = Button(kBackupGoButton, tr("&Go"), page);
    BitBtn8->setEnabled(false);  // enabled by the entry to this page
    auto* layout = new QVBoxLayout(page);
    layout->addLayout(top);
    layout->addWidget(hint, 1);
    layout->addWidget(GroupBox22, 6);
    layout->addLayout(WizardRow({BitBtn10}, BitBtn8));
    new StandIn(GroupBox22, hint);

    // As with the search page's box, setChecked does not emit clicked: code that ticks the box
    // must show or hide the exclusion group itself.
    connect(CheckBox2, &QCheckBox::clicked, this, &Tmain::CheckBox2Click);
    connect(DirTree2, &FolderTree::changed, this, &Tmain::DirTree2Change);
    connect(Edit4, &QLineEdit::textChanged, this, &Tmain::Edit4Change);
    connect(ListBox1, &QAbstractItemView::clicked, this, &Tmain::ListBox1Click);
    connect(clearbtn, &QPushButton::clicked, this, &Tmain::clearbtnClick);
    connect(exfilter, &QPushButton::clicked, this, &Tmain::exfilterClick);
    connect(BitBtn10, &QPushButton::clicked, this, &Tmain::BitBtn10Click);
    connect(BitBtn8, &QPushButton::clicked, this, &Tmain::BitBtn8Click);
    // Last for the same reason as on the selection page: DirTree2Change is connected and the
    // buttons it may enable exist. The restore pages are still missing at this point.
    DirTree2->ShowFolder(QDir::homePath());
    return page;
}

// ---- Restore steps -------------------------------------------------------------------------

QWidget* Tmain::BuildRestoreOpenPage() {
    auto* page = Named(new QWidget, kRestoreOpenPage);
    QGroupBox* group = Group("RestoreOpenGroup", tr("Open Archive"), page);
    QLabel* text = HintLabel("RestoreHint",
                             tr("Open the first file of a backup archive (its name ends in .001) to choose "
                                "the files to restore."),
                             group);
    open2 = Button("open2", tr("&Open"), group);
    open2->setMinimumHeight(44);
    auto* inner = new QVBoxLayout(group);
    inner->addStretch(1);
    inner->addWidget(text);
    inner->addSpacing(16);
    inner->addWidget(open2);
    inner->addStretch(1);
    auto* layout = new QVBoxLayout(page);
    layout->addStretch(1);
    layout->addWidget(group, 2);
    layout->addStretch(1);
    // Enter on this page presses Open.
    SetDefaultButton(page, open2);
    connect(open2, &QPushButton::clicked, this, &Tmain::open2Click);
    return page;
}

QWidget* Tmain::BuildRestoreSelectPage() {
    auto* page = Named(new QWidget, kRestoreSelectPage);
    GroupBox3 = Group(kRestoreListGroup, tr("Select files to restore"), page);
    pickedbox = Named(new PathListView(GroupBox3), "pickedbox");
    pickedbox->setToolTip(tr("left-click and hold to select file(s), double-click to unselect"));
    // In this mode a click adds a line to the selection or takes it out, without Ctrl and without
    // losing the other lines.
    pickedbox->setSelectionMode(QAbstractItemView::MultiSelection);
    pickedbox->SetAdapter(pickedboxModel_);
    pickedbox->SetPlaceholderText(tr("No files to show."));
    auto* panel = Named(new QFrame(GroupBox3), "Panel2");
    panel->setFrameShape(QFrame::Panel);
    panel->setFrameShadow(QFrame::Sunken);
    find2 = Button(kFindRestoreLineButton, tr("F&ind"), panel);
    select2 = Button(kSelectAllButton, tr("&Select All"), panel);
    unselect2 = Button(kUnselectAllButton, tr("&Unselect"), panel);
    auto* panelLayout = new QHBoxLayout(panel);
    panelLayout->setContentsMargins(4, 2, 4, 2);
    // The three buttons act on the lines of an open archive, so they start disabled, like the list
    // group, which starts hidden.
    for (QPushButton* b : {find2, select2, unselect2}) {
        b->setEnabled(false);  // until an archive is open
        panelLayout->addWidget(b);
    }
    panelLayout->addStretch(1);
    auto* inner = new QVBoxLayout(GroupBox3);
    inner->addWidget(pickedbox, 1);
    inner->addWidget(panel);
    GroupBox3->setVisible(false);
    QLabel* hint = HintLabel("SelectHint", tr("No archive is open: go back and open one."), page);
    // The hint about no open archive goes away as soon as the list group is shown, with no further
    // call.
    new StandIn(GroupBox3, hint);

    BitBtn14 = Button("BitBtn14", tr("&Previous"), page);
    next2 = Button(kRestoreSelectNextButton, tr("&Next"), page);
    next2->setEnabled(false);  // until a line is clicked, Select All or Find
    // Gets the core itself, not one of the window's models, and belongs to the page. It stands
    // below the list group and is not tied to it by a StandIn, so it does not hide when the group
    // does.
    historyList = new HistoryList(core_, page);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(hint, 1);
    layout->addWidget(GroupBox3, 2);
    layout->addWidget(historyList, 1);
    layout->addLayout(WizardRow({BitBtn14}, next2));

    connect(pickedbox, &QAbstractItemView::clicked, this, &Tmain::pickedboxClick);
    connect(pickedbox, &QAbstractItemView::doubleClicked, this, &Tmain::pickedboxDblClick);
    connect(select2, &QPushButton::clicked, this, &Tmain::select2Click);
    connect(unselect2, &QPushButton::clicked, this, &Tmain::unselect2Click);
    connect(find2, &QPushButton::clicked, this, &Tmain::find2Click);
    connect(next2, &QPushButton::clicked, this, &Tmain::next2Click);
    connect(BitBtn14, &QPushButton::clicked, this, &Tmain::BitBtn14Click);
    return page;
}

QWidget* Tmain::BuildRestoreDestinationPage() {
    auto* page = Named(new QWidget, kRestoreDestinationPage);
    QGroupBox* group = Group("RestoreDestGroup", tr("Select Destination"), page);
    original = Named(new QRadioButton(tr("&Original Location"), group), "original");
    different = Named(new QRadioButton(tr("&Different Location "), group), "different");
    // The other controls of this page start hidden to match this choice. Since setChecked does not
    // emit clicked, originalClick does not run for it.
    original->setChecked(true);
    LsDirTreeCombo254 = Named(new DirTreeCombo(group), kRestoreFolderTree);
    LsFileListView254 = Named(new FileListView(group), kRestoreFileView);
    // Gives the folder tree the list it works with, so the list must be created before this call.
    LsDirTreeCombo254->SetFileList(LsFileListView254);
    Edit2 = Named(new QLineEdit(group), kRestoreFolderBox);
    Edit2->setToolTip(tr("drive and path for creating new folder"));
    auto* radios = new QHBoxLayout;
    radios->addWidget(original);
    radios->addSpacing(20);
    radios->addWidget(different);
    radios->addStretch(1);
    auto* inner = new QVBoxLayout(group);
    inner->addLayout(radios);
    inner->addWidget(LsDirTreeCombo254);
    inner->addWidget(LsFileListView254, 1);
    QLabel* intoLabel = Label("Label10", tr("Restore into"), group);
    intoLabel->setBuddy(Edit2);
    auto* intoRow = new QHBoxLayout;
    intoRow->addWidget(intoLabel);
    intoRow->addWidget(Edit2, 1);
    inner->addLayout(intoRow);
    QLabel* hint = HintLabel("RestoreDestHint",
                             tr("The files go back to the folders they came from. Choose Different Location "
                                "to restore them below one folder, keeping their folders."),
                             group);
    inner->addWidget(hint, 1);
    // The list type is written out because the three pointers have different types, and a plain
    // braced list in a for loop needs a single one.
    for (QWidget* w : std::initializer_list<QWidget*>{LsDirTreeCombo254, LsFileListView254, Edit2}) w->setVisible(false);
    // The hint stands in for the file view, and the "Restore into" label follows its box. The
    // folder tree has no StandIn, so code that switches to a different location must show the
    // tree, the file view and the box, while hint and label follow by themselves.
    new StandIn(LsFileListView254, hint);
    new StandIn(Edit2, intoLabel, true);

    BitBtn15 = Button("BitBtn15", tr("&Previous"), page);
    BitBtn3 = Button("BitBtn3", tr("&Next"), page);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(group, 1);
    layout->addLayout(WizardRow({BitBtn15}, BitBtn3));

    connect(original, &QRadioButton::clicked, this, &Tmain::originalClick);
    connect(different, &QRadioButton::clicked, this, &Tmain::differentClick);
    connect(LsDirTreeCombo254, &DirTreeCombo::changed, this, &Tmain::LsDirTreeCombo254Change);
    connect(LsFileListView254, &FileListView::itemClicked, this, &Tmain::LsFileListView254Click);
    connect(BitBtn3, &QPushButton::clicked, this, &Tmain::BitBtn3Click);
    connect(BitBtn15, &QPushButton::clicked, this, &Tmain::BitBtn15Click);
    return page;
}

QWidget* Tmain::BuildRestoreOptionsPage() {
    auto* page = Named(new QWidget, kRestoreOptionsPage);
    QGroupBox* group = Group("RestoreOptionsGroup", tr("Options"), page);
    overwrite = Named(new QCheckBox(tr("&Overwirte"), group), "overwrite");
    // Nothing is connected to this box, so ticking it does nothing at that moment; its state
    // counts when it is read.
    overwrite->setToolTip(tr("overwrite existing files"));
    rpassword = Button("rpassword", tr("&Password"), group);
    QLabel* text = HintLabel("RestoreGoHint",
                             tr("An archive written with a password needs the same password to restore.\n"
                                "Press Go to restore the selected files."),
                             group);
    auto* row = new QHBoxLayout;
    row->addWidget(overwrite);
    row->addStretch(1);
    row->addWidget(rpassword);
    auto* inner = new QVBoxLayout(group);
    inner->addLayout(row);
    inner->addWidget(text, 1);
    BitBtn16 = Button("BitBtn16", tr("&Previous"), page);
    // No default button is set on this page, so keyPressEvent does not start a restore when Enter
    // is pressed.
    BitBtn2 = Button("BitBtn2", tr("&Go"), page);
    auto* layout = new QVBoxLayout(page);
    layout->addWidget(group, 1);
    layout->addLayout(WizardRow({BitBtn16}, BitBtn2));
    connect(rpassword, &QPushButton::clicked, this, &Tmain::rpasswordClick);
    connect(BitBtn2, &QPushButton::clicked, this, &Tmain::BitBtn2Click);
    connect(BitBtn16, &QPushButton::clicked, this, &Tmain::BitBtn16Click);
    return page;
}

// ---- keys and closing ----------------------------------------------------------------------

void Tmain::keyPressEvent(QKeyEvent* event) {
    // Enter presses the default button of the page showing (New, the search page's Next, Open).
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Looks at the page of the tab in front; the page waiting on the other tab must not react
        // to the key.
        QStackedWidget* stack = BackupTabActive() ? PageControl2 : PageControl3;
        // A page without the property gives an empty value, which becomes a null pointer here, so
        // pages without a default button need no special case. The pointer stays good because the
        // button is a child of its page and goes with it.
        auto* button = qobject_cast<QPushButton*>(stack->currentWidget()->property("defaultButton").value<QObject*>());
        // click() would do nothing on a disabled button, yet the key would count as used. With
        // this test it goes on to QMainWindow instead.
        if (button && button->isEnabled() && button->isVisible()) {
            button->click();
            return;
        }
    }
    QMainWindow::keyPressEvent(event);
}

// FormClose does not receive the event, so it cannot refuse the closing: once this is called, the
// window closes.
void Tmain::closeEvent(QCloseEvent* event) {
    // The pointer is null when there is no search to stop. The search is told to stop before
    // FormClose does its work, so that closing does not go on beside a search still meant to run.
    if (searchProgress_) searchProgress_->Stop();  // a search still going ends at once
    FormClose();
    QMainWindow::closeEvent(event);
}

}  // namespace ok
