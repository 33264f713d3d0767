#pragma once
// The main window (Tmain, "main"): the wizard with its Backup pages (PageControl2: TabSheet3,
// TabSheet4, TabSheet5, TabSheet10, TabSheet11) and Restore steps (PageControl3: TabSheet6 Open,
// TabSheet7 Select, TabSheet8 Destination, TabSheet9 Options and Go), the menus and the status bar
// `backupname`. The window draws and forwards: what a button means is decided by the operations of
// app/, restore/, search/ and desktop/, which talk back through ok::UserInterface. Every control
// carries its program name as objectName; the names the views map onto are ui/control_names.h's.
#include <QMainWindow>
#include <QPointer>
#include <QTimer>
#include <optional>
#include <string>
#include <vector>

#include "app/backup_run.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QStatusBar;
class QTabWidget;

namespace ok {

class AppCore;
struct RemoteFolder;
class DirTreeCombo;
class DriveComboBox;
class FileListBox;
class FileListView;
class FolderTree;
class ListModelAdapter;
class PathListView;
class HistoryList;
class RemoteFolderView;
class TFindDialog;
class Thelpform;
class Tsearchprogress;
class Tlogform1;

class Tmain : public QMainWindow {
    Q_OBJECT
public:
    explicit Tmain(AppCore& core, QWidget* parent = nullptr);
    ~Tmain() override;

    AppCore& Core() { return core_; }

    // The program's command line (for File > Shortcut, which falls back to the first parameter).
    void SetCommandLine(const std::vector<std::string>& params) {
        firstParameter_ = params.empty() ? std::string() : params.front();
    }
    // The file the set Open dialog holds (the set last opened through Open).
    const std::string& OpenDialogFile() const { return openDialogFile_; }

    // Opens at the size and place the window had when it was last closed (ProgramDir's
    // window.ini), fitted to the screen; FormClose keeps them there.
    void RestoreWindowPlace();

    // The control of the main window with that objectName (pages, groups, boxes, labels, menu
    // actions are not widgets and are found with findChild<QAction*>); nullptr when none.
    QWidget* Control(const QString& name) const;
    // Shows a page of PageControl2 or PageControl3 and the tab that holds it, or a tab itself
    // (TabSheet1, TabSheet2). False for an unknown name.
    bool ShowPage(const QString& name);
    // The page showing in PageControl2 / PageControl3.
    QString CurrentBackupPage() const;
    QString CurrentRestorePage() const;
    bool BackupTabActive() const;
    // Status bar panels 0 to 3.
    QLabel* StatusPanel(int panel) const;
    void SetStatus(int panel, const QString& text);

    // Open Archive of the Restore page with the file chosen (nullopt: the dialog was cancelled).
    // An archive written under a key other than the one set cannot be listed ("File locked --
    // valid key required"): with offerKey the password dialog then opens, and once it has set a
    // key the archive is opened again, once.
    void OpenArchive(const std::optional<std::string>& file, bool offerKey = true);
    // The password dialog for a locked archive; when it sets a key, archive is opened again
    // (without a further offer). Returns the dialog.
    class Tpwform* AskKeyAndReopen(const std::string& archive);
    // Every message box the program shows passes here first (QtUserInterface tells the window),
    // so that a handler can tell how the operation it called ended.
    void MessageShown(const std::string& text) { lastMessage_ = text; }
    const std::string& LastMessage() const { return lastMessage_; }

    // Drops onto the list boxes, by the drag's source widget (the drop handlers of backupbox and
    // of the Go page's ListBox1).
    void backupboxDragDrop(QObject* source);
    void ListBox1DragDrop(QObject* source);

    // ---- the controls, by their program names ----
    QTabWidget* tabbednotebook1;
    QWidget* TabSheet1;  // Backup
    QWidget* TabSheet2;  // Restore
    QStackedWidget* PageControl2;
    QStackedWidget* PageControl3;
    QWidget *TabSheet3, *TabSheet4, *TabSheet5, *TabSheet10, *TabSheet11;
    QWidget *TabSheet6, *TabSheet7, *TabSheet8, *TabSheet9;
    QStatusBar* backupname;

    // menus
    QAction *FileNew1, *FileOpen1, *AssociateFileType1, *Delete1, *AutoBakShortCut1, *CreateShortcut1, *Exit1;
    QAction *LogFile1, *Options1, *EjectOnExit1, *About1, *Help2;

    // The start page: a new set or an opened one (TabSheet3)
    QPushButton *new1, *open1;
    // The selection page (TabSheet4)
    FolderTree* DirTree1;
    FileListBox* FileListBox1;
    QLineEdit* Edit1;
    PathListView* backupbox;
    QPushButton *remove1, *save1, *find1, *details1;
    QPushButton *selectionprev, *filterbtn, *sizebtn, *options, *selectionnext;
    // The destination page (TabSheet5)
    DriveComboBox* DriveComboBox2;
    FileListView* LsFileListView252;
    QLabel* DestHint;
    QLineEdit* DestFolder;  // the folder the file view shows
    QPushButton *built1, *scan1, *refresh1, *format1;
    QLabel *Label4, *Label3, *Label7, *Label2;
    // The folders of an rclone remote chosen in DriveComboBox2, in the file view's place.
    RemoteFolderView* RemoteFolders;
    // The bytes a segment holds: as the destination gives, or a size of the user's.
    QComboBox* SegSizeBox;
    QPushButton *optionsprev, *destinationnext;
    // The advanced file search page (TabSheet10)
    QCheckBox* CheckBox1;
    QLabel* SearchHint;
    QGroupBox *Step1Group, *Step2Group, *Step3Group, *Step4Group;
    QRadioButton *findext, *finddate;
    QLineEdit *Edit5, *beginstr, *endstr;
    DriveComboBox* DriveComboBox1;
    QPushButton *BitBtn6, *bitbtn1;
    PathListView* ibox;
    QLabel* SearchCount;  // how many files the last search found
    QPushButton *remove0, *find0, *clear0, *add0;
    QPushButton *omnikeepprev, *omnikeepnext;
    // The Go page (TabSheet11)
    QLineEdit* Edit3;
    QCheckBox* CheckBox2;
    QGroupBox* GroupBox22;
    FolderTree* DirTree2;
    FileListBox* FileListBox2;
    QLineEdit* Edit4;
    PathListView* ListBox1;
    QPushButton *exfilter, *clearbtn;
    QPushButton *BitBtn10, *BitBtn8;
    // Restore step 1: open an archive (TabSheet6)
    QPushButton* open2;
    // Restore step 2: select its files (TabSheet7)
    QGroupBox* GroupBox3;
    PathListView* pickedbox;
    QPushButton *find2, *select2, *unselect2;
    QPushButton *BitBtn14, *next2;
    HistoryList* historyList;  // the set's backups at the archive's folder (ui/history_list.h)
    // Restore step 3: the destination (TabSheet8)
    QRadioButton *original, *different;
    DirTreeCombo* LsDirTreeCombo254;
    FileListView* LsFileListView254;
    QLineEdit* Edit2;
    QPushButton *BitBtn15, *BitBtn3;
    // Restore step 4: options and Go (TabSheet9)
    QCheckBox* overwrite;
    QPushButton *rpassword, *BitBtn16, *BitBtn2;

    // The verify pass's one-second timer (its interval is 1000 ms; tests shorten it with
    // setInterval so that the five ticks before the verify pass take a moment only).
    QTimer Timer2;
    VerifyCountdown verifyCountdown_;  // Timer2's ticks

    TFindDialog* FindDialog1();  // selection list
    TFindDialog* finddialog2();  // search results
    TFindDialog* FindDialog3();  // restore list
    // The window of the search that runs (nullptr when none does).
    Tsearchprogress* SearchProgressWindow() const;
    // The help window of Help > Help, while one is open.
    Thelpform* HelpWindow() const;

public slots:
    // File menu
    void FileNew1Click();
    void FileOpen1Click();
    void AssociateFileType1Click();
    void Delete1Click();
    void AutoBakShortCut1Click();
    void CreateShortcut1Click();
    void Exit1Click();
    // View, Config, Help menus
    void LogFile1Click();
    void Options1Click();
    void EjectOnExit1Click();
    void About1Click();
    void Help2Click();

    // The start page: a new set or an opened one (TabSheet3)
    void new1Click();
    void open1Click();
    // The selection page (TabSheet4)
    void DirTree1Change();
    void FileListBox1Change();
    void Edit1Change();
    void backupboxClick();
    void backupboxDblClick();
    void remove1Click();
    void save1Click();
    void find1Click();
    void FindDialog1Find(const QString& text);
    void details1Click();
    void selectionprevClick();
    void filterbtnClick();
    void sizebtnClick();
    void optionsClick();
    void selectionnextClick();
    // The destination page (TabSheet5)
    void DriveComboBox2Change();
    void LsFileListView252Change();
    void built1Click();
    void scan1Click();
    void refresh1Click();
    void format1Click();
    void optionsprevClick();
    void destinationnextClick();
    // A folder of the remote listed in RemoteFolders: the destination.
    void RemoteFoldersChange();
    // The segment size chosen ("Other size..." asks for one).
    void SegSizeBoxChange(int index);
    // The advanced file search page (TabSheet10)
    void CheckBox1Click();
    void BitBtn6Click();
    void bitbtn1Click();
    void remove0Click();
    void find0Click();
    void finddialog2Find(const QString& text);
    void clear0Click();
    void add0Click();
    void omnikeepprevClick();
    void omnikeepnextClick();
    // The Go page (TabSheet11)
    void CheckBox2Click();
    // Entering the Go page: Exclude Files ticked and its group shown when the set has exclusions.
    void ShowExclusionsOfTheSet();
    // The search's result list changed: Step 4's buttons go off when it is empty.
    void ResultListChanged();
    void DirTree2Change();
    void Edit4Change();
    void ListBox1Click();
    void clearbtnClick();
    void exfilterClick();
    void BitBtn10Click();
    void BitBtn8Click();
    // The Restore steps (TabSheet6 .. TabSheet9)
    void open2Click();
    void pickedboxClick();
    void pickedboxDblClick();
    void select2Click();
    void unselect2Click();
    void find2Click();
    void FindDialog3Find(const QString& text);
    void next2Click();
    void BitBtn14Click();
    void originalClick();
    void differentClick();
    void LsDirTreeCombo254Change();
    void LsFileListView254Click();
    void BitBtn3Click();
    void BitBtn15Click();
    void rpasswordClick();
    void BitBtn2Click();
    void BitBtn16Click();

    // The transfer window's button.
    void transbtnClick();
    // The close box of a transfer window whose run ended in an error.
    void transformCloseRequested();
    // The verify timer.
    void Timer2Timer();
    // The main window closes (File > Exit or the close box).
    void FormClose();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BuildMenus();
    void BuildStatusBar();
    QWidget* BuildStartPage();
    QWidget* BuildSelectionPage();
    QWidget* BuildDestinationPage();
    // The destination page's segment size group and the remote folder list (in destLayout).
    QWidget* BuildSegmentSizeGroup(QWidget* page);
    // The remotes of rclone listed in DriveComboBox2 (at the page's entry and at Refresh).
    void ListRemotes();
    // Shows a remote folder in the file view's place and makes it the destination.
    void ShowRemoteFolder(const RemoteFolder& folder);
    // The file view again in the remote list's place (a volume was chosen).
    void ShowLocalFolders();
    // SegSizeBox shows the state's segment size.
    void ShowSegmentSize();
    QWidget* BuildSearchPage();
    QWidget* BuildGoPage();
    QWidget* BuildRestoreOpenPage();
    QWidget* BuildRestoreSelectPage();
    QWidget* BuildRestoreDestinationPage();
    QWidget* BuildRestoreOptionsPage();
    void OpenFilterDialog(bool selectionPage);
    std::optional<std::string> ChooseSetToSave();

    AppCore& core_;
    ListModelAdapter* backupboxModel_;
    ListModelAdapter* ListBox1Model_;
    ListModelAdapter* pickedboxModel_;
    ListModelAdapter* iboxModel_;
    QLabel* panels_[4] = {};
    QPointer<TFindDialog> findDialog1_, findDialog2_, findDialog3_;
    QPointer<Thelpform> helpWindow_;
    QPointer<Tsearchprogress> searchProgress_;  // while a search runs
    std::string openDialogFile_;
    std::string firstParameter_;
    std::string lastMessage_;
    bool closed_ = false;
    int segSizeIndex_ = 0;  // SegSizeBox's entry before the last change
};

}  // namespace ok
