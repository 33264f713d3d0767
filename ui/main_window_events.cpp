// The event handlers of the main window. Each forwards to the operation that decides what the
// control does; the page flow, the enabling of controls and the drop lines are the window's own.
// Handlers whose operation lives in app/, restore/, search/ or desktop/ are marked where that
// call goes.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>

#include "app/app_core.h"
#include "ui/about_dialog.h"
#include "ui/autobak_dialog.h"
#include "ui/drop_lines.h"
#include "ui/exclude_dialog.h"
#include "ui/file_view.h"
#include "ui/filter_dialog.h"
#include "ui/find_dialog.h"
#include "ui/folder_tree.h"
#include "ui/list_model_adapter.h"
#include "ui/main_window.h"
#include "ui/options_dialog.h"
#include "ui/password_dialog.h"

namespace ok {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

void ShowFind(TFindDialog* dialog) {
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

}  // namespace

// ---- File menu -----------------------------------------------------------------------------

void Tmain::FileNew1Click() { new1Click(); }
void Tmain::FileOpen1Click() { open1Click(); }

void Tmain::AssociateFileType1Click() {
    // wired in phase 2: AssociateFileTypes (the desktop's file types for .set and .001).
}

void Tmain::Delete1Click() {
    // wired in phase 2: Delete Archive ("Delete " + name, Yes/No/Cancel).
}

void Tmain::AutoBakShortCut1Click() {
    // wired in phase 2: ProgramDir refreshed from the program's own path.
    if (core_.state.SetName.empty()) {
        core_.ui.ShowMessage("YOU MUST CREATE/OPEN A BACKUP SET FIRST", MessageKind::Warning);
        return;
    }
    (new Tautobakform(core_, this))->show();
}

void Tmain::CreateShortcut1Click() {
    // wired in phase 2: the set's desktop entry and " SHORTCUT CREATED ON DESKTOP".
}

void Tmain::Exit1Click() { close(); }

// ---- View, Config, Help menus --------------------------------------------------------------

void Tmain::LogFile1Click() {
    // wired in phase 2: the set's log file in the log window, or SetName + ".LOG does not exist.".
}

void Tmain::Options1Click() { (new Toptform(core_, this))->show(); }

void Tmain::EjectOnExit1Click() {
    // The menu's check mark is the flag; nothing is written until the window closes.
    core_.state.EjectFlag = EjectOnExit1->isChecked() ? "yes" : "no";
}

void Tmain::About1Click() { (new Taboutform1(this))->show(); }

void Tmain::Help2Click() {
    // wired in phase 2: the help document opened with the desktop's default viewer.
}

// ---- TabSheet3 -----------------------------------------------------------------------------

void Tmain::new1Click() {
    // New keeps the list, SetName and SetPath as they are.
    ShowPage("TabSheet4");
}

void Tmain::open1Click() {
    // wired in phase 2: "Open Backup Set" dialog in ProgramDir, LoadSetFile, SetPath, SetName,
    // panel 1, selectionnext/find1/save1/remove1 enabled, TabSheet4; then panel 3 "drag from left
    // boxes to selection box".
}

// ---- TabSheet4: the selection page ---------------------------------------------------------

void Tmain::DirTree1Change() {
    const std::string folder = DirTree1->SelectedPath();
    FileListBox1->SetFolder(folder == "?" ? QString() : Q(folder));
    FileListBox1Change();
}

void Tmain::FileListBox1Change() {
    const std::vector<std::string> files = FileListBox1->SelectedFiles();
    SetStatus(3, files.empty() ? QString() : Q(files.front()));
    const bool chosen = DirTree1->SelectedPath() != "?" || !files.empty();
    filterbtn->setEnabled(chosen);
    sizebtn->setEnabled(chosen);
}

void Tmain::Edit1Change() { FileListBox1->SetMask(Edit1->text()); }

void Tmain::backupboxDragDrop(QObject* source) {
    // Lines of the set: each file dropped from the file list by its full path; a folder dropped
    // from the tree as the folder followed by the filter box's text.
    std::vector<std::string> lines;
    if (source == FileListBox1) {
        for (const std::string& name : FileListBox1->SelectedNames()) {
            const std::string line = FileDropLine(FileListBox1->Folder(), name);
            if (!line.empty()) lines.push_back(line);
        }
    } else if (source == DirTree1) {
        const std::string line = FolderDropLine(DirTree1->SelectedPath(), Edit1->text().toStdString());
        if (!line.empty()) lines.push_back(line);
    } else {
        return;
    }
    if (lines.empty()) return;
    core_.backupbox.AddLines(lines);
    backupbox->FitListExtent();
    for (QPushButton* b : {selectionnext, find1, save1}) b->setEnabled(true);
}

void Tmain::backupboxClick() {
    remove1->setEnabled(true);
    find1->setEnabled(true);
}

void Tmain::backupboxDblClick() {
    // wired in phase 2: SetLineDetails for the current line.
}

void Tmain::remove1Click() {
    // wired in phase 2: Remove ("SELECT LINES TO REMOVE", SetModified, remove1/find1 disabled).
}

void Tmain::save1Click() {
    // wired in phase 2: SaveSetAs, then SetModified = false.
}

void Tmain::find1Click() {
    remove1->setEnabled(true);
    ShowFind(FindDialog1());
}

void Tmain::FindDialog1Find(const QString& text) {
    (void)text;
    // wired in phase 2: Find in the selection list ("Text not found").
}

void Tmain::details1Click() { backupboxDblClick(); }

void Tmain::selectionprevClick() { ShowPage("TabSheet3"); }

void Tmain::filterbtnClick() {
    OpenFilterDialog(DirTree1->SelectedPath(), Edit1->text().toStdString(), true);
}

void Tmain::sizebtnClick() {
    // wired in phase 2: Size (the folder shown, Edit1, "/S"; SizeText + " Megabytes").
}

void Tmain::optionsClick() { Options1Click(); }

void Tmain::selectionnextClick() {
    // wired in phase 2: Selection Next (SaveSetAs when modified, DestPath, DriveComboBox2, the file
    // view, MeasureDestination, ReadLastBackupStamp, BuildBackupList, Label4, status texts).
    ShowPage("TabSheet5");
}

void Tmain::OpenFilterDialog(const std::string& folder, const std::string& filter, bool toSelection) {
    auto* dialog = new Tfilterform(core_, folder == "?" ? std::string() : folder, filter,
                                   toSelection ? core_.backupbox : core_.ListBox1, this);
    dialog->show();
}

// ---- TabSheet5: the destination page -------------------------------------------------------

void Tmain::DriveComboBox2Change() {
    LsFileListView252->SetDirectory(Q(DriveComboBox2->Drive()));
    LsFileListView252->setVisible(true);
    destinationnext->setEnabled(true);
    // wired in phase 2: DestPath = the file view's folder; MeasureDestination.
}

void Tmain::LsFileListView252Change() {
    // wired in phase 2: DestPath = the file view's folder (with its trailing separator).
}

void Tmain::built1Click() {
    // wired in phase 2: Built List (BackupList in the log window, "files to be backed up").
}

void Tmain::scan1Click() {
    // wired in phase 2: the disk checker for the destination.
}

void Tmain::refresh1Click() {
    // wired in phase 2: the file view re-read, DestPath, MeasureDestination.
    LsFileListView252->Refresh();
}

void Tmain::format1Click() {
    // wired in phase 2: the disk utility for a removable destination, then MeasureDestination.
}

void Tmain::optionsprevClick() { ShowPage("TabSheet4"); }

void Tmain::destinationnextClick() {
    // wired in phase 2: SearchFrom/SearchTo, beginstr/endstr, "click ADVANCED for Omni-Keep(TM)".
    ShowPage("TabSheet10");
}

// ---- TabSheet10: the advanced file search --------------------------------------------------

void Tmain::CheckBox1Click() {
    // Ticking shows the four steps; unticking does not hide them again.
    if (CheckBox1->isChecked())
        for (QGroupBox* g : {Step1Group, Step2Group, Step3Group, Step4Group}) g->setVisible(true);
}

void Tmain::BitBtn6Click() { (new Texcludeform(core_, this))->show(); }

void Tmain::bitbtn1Click() {
    // wired in phase 2: SearchFiles with the drive, mode and extension of the page.
}

void Tmain::remove0Click() {
    // wired in phase 2: RemoveSearchResults.
}

void Tmain::find0Click() { ShowFind(finddialog2()); }

void Tmain::finddialog2Find(const QString& text) {
    (void)text;
    // wired in phase 2: FindSearchResult.
}

void Tmain::clear0Click() {
    // wired in phase 2: ClearSearchResults.
}

void Tmain::add0Click() {
    // wired in phase 2: AddSearchResults.
}

void Tmain::omnikeepprevClick() { ShowPage("TabSheet5"); }

void Tmain::omnikeepnextClick() {
    BitBtn8->setEnabled(true);
    ShowPage("TabSheet11");
    // wired in phase 2: the Go-page entry (volume label into Edit3, ValidateFlag, the ".ex" list,
    // "backing up to " + DestPath).
}

// ---- TabSheet11: the Go page ---------------------------------------------------------------

void Tmain::CheckBox2Click() {
    // Ticking shows the exclusion group; clearing the box does not hide it again.
    if (CheckBox2->isChecked()) GroupBox22->setVisible(true);
}

void Tmain::DirTree2Change() {
    const std::string folder = DirTree2->SelectedPath();
    FileListBox2->SetFolder(folder == "?" ? QString() : Q(folder));
    exfilter->setEnabled(folder != "?");
}

void Tmain::Edit4Change() { FileListBox2->SetMask(Edit4->text()); }

void Tmain::ListBox1DragDrop(QObject* source) {
    // The tree's folder followed by the file's name, or by the filter box's text for a folder.
    std::string line;
    if (source == FileListBox2) {
        const std::vector<std::string> names = FileListBox2->SelectedNames();
        if (!names.empty()) line = FileDropLine(DirTree2->SelectedPath(), names.front());
    } else if (source == DirTree2) {
        line = FolderDropLine(DirTree2->SelectedPath(), Edit4->text().toStdString());
    }
    if (line.empty()) return;
    core_.ListBox1.Add(line);
    ListBox1->FitListExtent();
}

void Tmain::ListBox1Click() { clearbtn->setEnabled(true); }

void Tmain::clearbtnClick() {
    ListModel& list = core_.ListBox1;
    list.RemoveWhere([&list](size_t i) { return list.IsSelected(i); });
}

void Tmain::exfilterClick() { OpenFilterDialog(DirTree2->SelectedPath(), Edit4->text().toStdString(), false); }

void Tmain::BitBtn10Click() { ShowPage("TabSheet10"); }

void Tmain::BitBtn8Click() {
    // wired in phase 2: StartBackup with Edit3's text.
}

// ---- the Restore steps ---------------------------------------------------------------------

void Tmain::open2Click() {
    // wired in phase 2: the "Open Archive" dialog, LoadArchiveList, find2/select2/unselect2
    // enabled, GroupBox3 shown, panels 1 and 3, then TabSheet7.
}

void Tmain::pickedboxClick() { next2->setEnabled(true); }

void Tmain::pickedboxDblClick() {
    // A double-click unselects the current line when it is selected.
    const size_t current = core_.pickedbox.Current();
    if (current != ListModel::npos && core_.pickedbox.IsSelected(current)) core_.pickedbox.SetSelected(current, false);
}

void Tmain::select2Click() {
    core_.pickedbox.SelectAll();
    next2->setEnabled(true);
}

void Tmain::unselect2Click() { core_.pickedbox.UnselectAll(); }

void Tmain::find2Click() {
    ShowFind(FindDialog3());
    next2->setEnabled(true);
}

void Tmain::FindDialog3Find(const QString& text) {
    (void)text;
    // wired in phase 2: Find in the restore list ("Text not found").
}

void Tmain::next2Click() {
    ShowPage("TabSheet8");
    // wired in phase 2: DestPath = the first line, MeasureDestination, the status text.
}

void Tmain::BitBtn14Click() { ShowPage("TabSheet6"); }

void Tmain::originalClick() {
    // The controls shown by Different Location stay visible.
    Edit2->clear();
}

void Tmain::differentClick() {
    for (QWidget* w : std::initializer_list<QWidget*>{LsDirTreeCombo254, LsFileListView254, Edit2}) w->setVisible(true);
    const std::string folder = LsFileListView254->Directory();
    Edit2->setText(folder == FileListView::Drives().toStdString() ? QString() : Q(folder));
}

void Tmain::LsDirTreeCombo254Change() {
    Edit2->setText(Q(LsDirTreeCombo254->SelectedPath()));
    // wired in phase 2: DestPath from the combo's text, MeasureDestination, status + " megs free".
}

void Tmain::LsFileListView254Click() { Edit2->setText(Q(LsFileListView254->ClickedPath())); }

void Tmain::BitBtn3Click() { ShowPage("TabSheet9"); }
void Tmain::BitBtn15Click() { ShowPage("TabSheet7"); }

void Tmain::rpasswordClick() { (new Tpwform(core_, this))->show(); }

void Tmain::BitBtn2Click() {
    // wired in phase 2: the restore run (transfer window, RestoreThread).
}

void Tmain::BitBtn16Click() { ShowPage("TabSheet8"); }

// ---- transfer window, verify timer, closing ------------------------------------------------

void Tmain::transbtnClick() {
    // wired in phase 2: TransferButtonClick (Abort, the confirm step, the verify timer, or
    // FinishRestore on the Restore tab).
}

void Tmain::Timer2Timer() {
    // wired in phase 2: VerifyTimerTick; stop Timer2 when it says so.
}

void Tmain::FormClose() {
    // wired in phase 2: WriteMainSettings and, when EjectFlag is "yes", EjectMedium.
}

}  // namespace ok
