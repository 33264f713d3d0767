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
#include <QSignalBlocker>
#include <QStackedWidget>

#include "app/app_core.h"
#include "ui/control_names.h"
#include "app/backup_run.h"
#include "app/destination.h"
#include "app/wizard.h"
#include "app/remote_list.h"
#include "app/logfiles.h"
#include "app/media.h"
#include "app/sets.h"
#include "app/settings.h"
#include "app/startup.h"
#include "desktop/about_help.h"
#include "restore/restore_list.h"
#include "restore/restore_run.h"
#include "desktop/file_types.h"
#include "desktop/shortcuts.h"
#include "restore/restore_side.h"
#include "search/file_search.h"
#include "segment/seg_protect.h"
#include "ui/about_dialog.h"
#include "ui/autobak_dialog.h"
#include "ui/file_dialogs.h"
#include "ui/exclude_dialog.h"
#include "ui/file_view.h"
#include "ui/filter_dialog.h"
#include "ui/help_window.h"
#include "ui/find_dialog.h"
#include "ui/folder_tree.h"
#include "ui/list_model_adapter.h"
#include "ui/main_window.h"
#include "ui/history_list.h"
#include "ui/options_dialog.h"
#include "ui/password_dialog.h"
#include "ui/remote_folder_view.h"
#include "ui/search_progress.h"
#include "ui/window_place.h"

namespace ok {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The tree's selected folder, or "" when it has none ("?").
std::string TreeFolder(const FolderTree* tree) {
    const std::string path = tree->SelectedPath();
    return path == "?" ? std::string() : path;
}

void ShowFind(TFindDialog* dialog) {
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
}

}  // namespace

// ---- File menu -----------------------------------------------------------------------------

void Tmain::FileNew1Click() { new1Click(); }
void Tmain::FileOpen1Click() { open1Click(); }

void Tmain::AssociateFileType1Click() { AssociateFileTypes(core_); }

void Tmain::Delete1Click() { ok::DeleteArchive(core_); }

void Tmain::AutoBakShortCut1Click() {
    if (ok::BeginAutoBakShortcut(core_)) (new Tautobakform(core_, this))->show();
}

void Tmain::CreateShortcut1Click() {
    const ShortcutResult r = ok::CreateSetShortcut(core_, openDialogFile_, firstParameter_);
    // Without a set opened through Open, the command line's set becomes the Open dialog's file.
    if (r.written && openDialogFile_.empty()) openDialogFile_ = r.target;
}

void Tmain::Exit1Click() { close(); }

// ---- View, Config, Help menus --------------------------------------------------------------

void Tmain::LogFile1Click() { ViewLogFile(core_); }

void Tmain::Options1Click() { (new Toptform(core_, this))->show(); }

void Tmain::EjectOnExit1Click() {
    // Nothing is written until the window closes.
    EjectOnExit1->setChecked(ToggleEjectOnExit(core_));
}

void Tmain::About1Click() { (new Taboutform1(this))->show(); }

void Tmain::Help2Click() {
    const HelpResult r = ok::OpenHelp(core_);
    if (r.outcome != HelpOutcome::ShowInProgram) return;
    if (!helpWindow_) helpWindow_ = new Thelpform(this);
    helpWindow_->ShowDocument(Q(r.file));
    helpWindow_->show();
    helpWindow_->raise();
    helpWindow_->activateWindow();
}

// ---- TabSheet3: the start page, a new set or an opened one ---------------------------------

void Tmain::new1Click() {
    NewSet(core_, [this] { return ChooseSetToSave(); });
}

void Tmain::open1Click() {
    FileDialogRequest request;
    request.title = tr("Open Backup Set");
    request.folder = Q(core_.state.ProgramDir);
    request.filter = QtFilter(kSetFileFilter);
    const std::optional<std::string> chosen = ChooseFile(this, request);
    if (chosen) openDialogFile_ = *chosen;
    OpenSet(core_, chosen);
}

std::optional<std::string> Tmain::ChooseSetToSave() {
    FileDialogRequest request;
    request.kind = FileDialogRequest::Save;
    request.title = tr("Save Backup Set");
    request.proposal = Q(SaveSetAsProposal(core_));
    request.folder = Q(core_.state.ProgramDir);
    request.filter = QtFilter(kSetFileFilter);
    request.defaultSuffix = "SET";
    return ChooseFile(this, request);
}

// ---- TabSheet4: the selection page ---------------------------------------------------------

void Tmain::DirTree1Change() {
    const std::string folder = DirTree1->SelectedPath();
    FileListBox1->SetFolder(folder == "?" ? QString() : Q(folder));
    FileListBox1Change();
}

void Tmain::FileListBox1Change() {
    const std::vector<std::string> files = FileListBox1->SelectedFiles();
    // The panel tells the file chosen on the page the user sees; the list may change while
    // another page shows (a folder that changes on disk), and that page's status stays.
    if (BackupTabActive() && CurrentBackupPage() == QLatin1String("TabSheet4"))
        SetStatus(3, files.empty() ? QString() : Q(files.front()));
    const bool chosen = DirTree1->SelectedPath() != "?" || !files.empty();
    filterbtn->setEnabled(chosen);
    sizebtn->setEnabled(chosen);
}

void Tmain::Edit1Change() { FileListBox1->SetMask(Edit1->text()); }

void Tmain::backupboxDragDrop(QObject* source) {
    // Lines of the set: each file dropped from the file list by its full path; a folder dropped
    // from the tree as the folder followed by the filter box's text. A tree without a selected
    // folder, or a list showing no folder, gives nothing to add.
    if (source == FileListBox1) {
        const std::vector<std::string> names = FileListBox1->SelectedNames();
        if (FileListBox1->Folder().empty() || names.empty()) return;
        DropFilesOnBackupbox(core_, FileListBox1->Folder(), names);
    } else if (source == DirTree1) {
        const std::string folder = TreeFolder(DirTree1);
        if (folder.empty()) return;
        DropFolderOnBackupbox(core_, folder, Edit1->text().toStdString());
    }
}

void Tmain::backupboxClick() { EnableLineButtons(core_); }

void Tmain::backupboxDblClick() { SetLineDetails(core_); }

void Tmain::remove1Click() { RemoveSelectedLines(core_); }

void Tmain::save1Click() { SaveSetAsAndMarkSaved(core_, ChooseSetToSave()); }

void Tmain::find1Click() {
    remove1->setEnabled(true);
    ShowFind(FindDialog1());
}

void Tmain::FindDialog1Find(const QString& text) {
    if (!FindInSet(core_, text.toStdString())) FindDialog1()->close();
}

void Tmain::details1Click() { backupboxDblClick(); }

void Tmain::selectionprevClick() { ShowPage(kBackupStartPage); }

void Tmain::filterbtnClick() { OpenFilterDialog(true); }

void Tmain::sizebtnClick() {
    const std::string folder = FileListBox1->Folder();
    if (!folder.empty()) ShowFolderSize(core_, folder, Edit1->text().toStdString());
}

void Tmain::optionsClick() { Options1Click(); }

void Tmain::selectionnextClick() {
    // An unsaved set asks to be saved first; cancelling goes on, and asks again next time.
    if (core_.state.SetModified) SaveSetAs(core_, ChooseSetToSave());
    ListRemotes();
    ShowSegmentSize();
    DestinationView view;
    view.selectDrive = [this](const std::string& volume) { DriveComboBox2->SelectDriveFor(Q(volume)); };
    view.showFolder = [this](const std::string& folder) {
        if (const std::optional<RemoteFolder> remote = RemoteFolderOf(folder)) ShowRemoteFolder(*remote);
        else LsFileListView252->SetDirectory(Q(folder));
    };
    EnterDestinationPage(core_, view);
    // The destination's listing is read anew: an archive written since shows its true size.
    if (LsFileListView252->Directory() == core_.state.DestPath) {
        const QSignalBlocker quiet(LsFileListView252);
        LsFileListView252->Refresh();
    }
}

void Tmain::OpenFilterDialog(bool selectionPage) {
    const FilterDialogValues v = FilterDialogOpening(selectionPage, TreeFolder(DirTree1), Edit1->text().toStdString(),
                                                     TreeFolder(DirTree2), Edit4->text().toStdString());
    (new Tfilterform(core_, v.folder, v.filter, selectionPage, this))->show();
}

// ---- TabSheet5: the destination page -------------------------------------------------------

void Tmain::DriveComboBox2Change() {
    // A remote shows its folders in the file view's place.
    if (!DriveComboBox2->Remote().empty()) return ShowRemoteFolder(RemoteFolder{DriveComboBox2->Remote(), ""});
    ShowLocalFolders();
    // The file view shows the chosen volume; the destination follows the view and is measured.
    LsFileListView252->SetDirectory(Q(DriveComboBox2->Drive()));
    ChooseDestinationVolume(core_, LsFileListView252->Directory());
}

void Tmain::LsFileListView252Change() {
    // While a remote's folders show, the destination follows them.
    if (RemoteFolders->isVisibleTo(RemoteFolders->parentWidget())) return;
    const std::string folder = LsFileListView252->Directory();
    // The backup destination follows the view; while the Restore side holds DestPath, the one
    // kept aside for the next backup does.
    AppState& s = core_.state;
    if (folder != FileListView::Drives().toStdString()) (s.DestPathIsRestore ? s.BackupDestPath : s.DestPath) = folder;
    DestFolder->setText(Q(folder));
    DestFolder->setCursorPosition(0);
}

void Tmain::built1Click() { ShowBackupList(core_); }

void Tmain::scan1Click() { ScanDestinationMedium(core_); }

void Tmain::refresh1Click() {
    ListRemotes();
    if (RemoteFolders->isVisibleTo(RemoteFolders->parentWidget())) {
        RemoteFolders->Refresh();
        return RemoteFoldersChange();
    }
    LsFileListView252->Refresh();
    LsFileListView252Change();
    MeasureDestination(core_);
}

void Tmain::format1Click() {
    // A remote's folders in the view's place: the remote is the medium (nothing to format), not
    // the volume the hidden file view showed last.
    const bool remote = RemoteFolders->isVisibleTo(RemoteFolders->parentWidget());
    FormatDestinationMedium(core_, remote ? core_.state.DestPath : LsFileListView252->Directory(),
                            [this] { MeasureDestination(core_); });
}

void Tmain::optionsprevClick() { ShowPage(kSelectionPage); }

void Tmain::destinationnextClick() { EnterSearchPage(core_); }

// ---- TabSheet10: the advanced file search --------------------------------------------------

void Tmain::CheckBox1Click() {
    // Ticking shows the four steps; unticking does not hide them again.
    if (CheckBox1->isChecked())
        for (QGroupBox* g : {Step1Group, Step2Group, Step3Group, Step4Group}) g->setVisible(true);
}

void Tmain::BitBtn6Click() { (new Texcludeform(core_, this))->show(); }

void Tmain::bitbtn1Click() {
    if (searchProgress_) return;  // one search at a time
    const SearchMode mode = findext->isChecked() ? SearchMode::Extension : SearchMode::Date;
    SearchRequest request = MakeSearchRequest(core_.state, DriveComboBox1->Drive(), mode, Edit5->text().toStdString());
    // The search runs here, on the window thread; its window shows how far it is, keeps the rest
    // of the program waiting (it is modal) and can stop it.
    Tsearchprogress progress(Q(request.drive), this);
    searchProgress_ = &progress;
    request.onProgress = [&progress](const SearchProgress& p) {
        if (!progress.isVisible()) progress.show();
        progress.Show(p);
        QCoreApplication::processEvents();
        return !progress.Stopped();
    };
    SearchFiles(core_, request);
    progress.hide();
    searchProgress_ = nullptr;
}

void Tmain::remove0Click() { RemoveSearchResults(core_); }

void Tmain::find0Click() { ShowFind(finddialog2()); }

void Tmain::finddialog2Find(const QString& text) { FindSearchResult(core_, text.toStdString()); }

void Tmain::clear0Click() { ClearSearchResults(core_); }

void Tmain::add0Click() { AddSearchResults(core_); }

void Tmain::omnikeepprevClick() { ShowPage(kDestinationPage); }

void Tmain::omnikeepnextClick() {
    EnterGoPage(core_);
    ShowExclusionsOfTheSet();
}

// ---- TabSheet11: the Go page ---------------------------------------------------------------

void Tmain::CheckBox2Click() {
    // The group shows while the box is ticked. An exclusion list with lines (the set's own, read
    // at the page's entry, or dropped here) applies to the backup, so it stays in view and the
    // box stays ticked until Clear has emptied it.
    if (!CheckBox2->isChecked() && !core_.ListBox1.Empty()) CheckBox2->setChecked(true);
    GroupBox22->setVisible(CheckBox2->isChecked());
}

void Tmain::ShowExclusionsOfTheSet() {
    CheckBox2->setChecked(!core_.ListBox1.Empty());
    GroupBox22->setVisible(CheckBox2->isChecked());
}

void Tmain::ResultListChanged() {
    if (!core_.ibox.Empty()) return;
    for (QPushButton* b : {remove0, find0, clear0, add0}) b->setEnabled(false);
}

void Tmain::DirTree2Change() {
    const std::string folder = DirTree2->SelectedPath();
    FileListBox2->SetFolder(folder == "?" ? QString() : Q(folder));
    exfilter->setEnabled(folder != "?");
}

void Tmain::Edit4Change() { FileListBox2->SetMask(Edit4->text()); }

void Tmain::ListBox1DragDrop(QObject* source) {
    // The tree's folder followed by the file's name, or by the filter box's text for a folder.
    const std::string folder = TreeFolder(DirTree2);
    if (folder.empty()) return;
    if (source == FileListBox2) {
        const std::vector<std::string> names = FileListBox2->SelectedNames();
        if (!names.empty()) core_.ListBox1.Add(FileDropLine(folder, names.front()));
    } else if (source == DirTree2) {
        core_.ListBox1.Add(FolderDropLine(folder, Edit4->text().toStdString()));
    }
}

void Tmain::ListBox1Click() { clearbtn->setEnabled(true); }

void Tmain::clearbtnClick() {
    ListModel& list = core_.ListBox1;
    list.RemoveWhere([&list](size_t i) { return list.IsSelected(i); });
}

void Tmain::exfilterClick() { OpenFilterDialog(false); }

void Tmain::BitBtn10Click() { ShowPage(kSearchPage); }

void Tmain::BitBtn8Click() { StartBackup(core_, Edit3->text().toStdString()); }

// ---- the Restore steps ---------------------------------------------------------------------

void Tmain::open2Click() {
    FileDialogRequest request;
    request.title = tr("Open Archive");
    request.folder = Q(ArchiveDialogFolder(core_));
    request.filter = QtFilter("Backup Archive (*.001)|*.001|All Files (*.*)|*.*");
    request.proposal = Q(RestoreSideOf(core_).OpenDialog2FileName);
    OpenArchive(ChooseFile(this, request));
}

void Tmain::OpenArchive(const std::optional<std::string>& file, bool offerKey) {
    lastMessage_.clear();
    ok::OpenRestoreArchive(core_, file);
    // The set's other backups beside it, to restore the set as of one of them.
    if (file && core_.pickedbox.Count() > 0) historyList->ShowHistoryOf(ok::RestoreSideOf(core_).OpenDialog2FileName);
    else historyList->Clear();
    // The archive's lists are written under a key: ask for the password and try again.
    if (offerKey && file && (lastMessage_ == EInvalidKey().Message() || lastMessage_ == EProtectedArchive().Message()))
        AskKeyAndReopen(*file);
}

Tpwform* Tmain::AskKeyAndReopen(const std::string& archive) {
    auto* dialog = new Tpwform(core_, this);
    // Queued: the dialog has closed before the archive is read again.
    connect(dialog, &Tpwform::keySet, this, [this, archive] { OpenArchive(archive, false); }, Qt::QueuedConnection);
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

void Tmain::pickedboxClick() { ok::EnableRestoreNext(core_); }

void Tmain::pickedboxDblClick() { ok::UnselectCurrentRestoreLine(core_); }

void Tmain::select2Click() { ok::SelectAllRestoreLines(core_); }

void Tmain::unselect2Click() { ok::UnselectAllRestoreLines(core_); }

void Tmain::find2Click() {
    ShowFind(FindDialog3());
    ok::EnableRestoreNext(core_);
}

void Tmain::FindDialog3Find(const QString& text) {
    if (!ok::FindInRestoreList(core_, text.toStdString())) FindDialog3()->close();
}

void Tmain::next2Click() { ok::EnterRestoreDestinationPage(core_); }

void Tmain::BitBtn14Click() { ShowPage(kRestoreOpenPage); }

void Tmain::originalClick() { ok::ChooseOriginalLocation(core_); }

void Tmain::differentClick() {
    const std::string folder = LsFileListView254->Directory();
    ok::ChooseDifferentLocation(core_, folder == FileListView::Drives().toStdString() ? std::string() : folder);
}

void Tmain::LsDirTreeCombo254Change() { ok::ChooseRestoreFolder(core_, LsDirTreeCombo254->SelectedPath()); }

void Tmain::LsFileListView254Click() { ok::ChooseClickedRestoreFolder(core_, LsFileListView254->ClickedPath()); }

void Tmain::BitBtn3Click() { ShowPage(kRestoreOptionsPage); }
void Tmain::BitBtn15Click() { ShowPage(kRestoreSelectPage); }

void Tmain::rpasswordClick() { (new Tpwform(core_, this))->show(); }

void Tmain::BitBtn2Click() {
    // The history of the set may still be read: the run opens the segments for itself.
    historyList->FinishReading();
    if (historyList->Running()) {
        core_.ui.ShowMessage("A restore of the set as of a backup is running: press Go again when it has ended");
        return;
    }
    // The run works from the controls as they are now.
    ok::RestoreSelected(core_,
                        RestoreControls{overwrite->isChecked(), original->isChecked(), Edit2->text().toStdString()});
}

void Tmain::BitBtn16Click() { ShowPage(kRestoreDestinationPage); }

// ---- transfer window, verify timer, closing ------------------------------------------------

void Tmain::transbtnClick() {
    switch (AbortOrConfirmTransfer(core_, BackupTabActive())) {
        case TransferAction::StartVerifyTimer:
            verifyCountdown_ = VerifyCountdown{};
            Timer2.start();
            break;
        case TransferAction::FinishRestore: FinishRestore(core_); break;
        default: break;
    }
}

void Tmain::transformCloseRequested() { core_.CloseTransfer(); }

void Tmain::Timer2Timer() {
    // The verify pass shows message boxes; the timer must not tick into it again meanwhile.
    Timer2.stop();
    if (verifyCountdown_.Tick(core_)) Timer2.start();
}

void Tmain::FormClose() {
    if (closed_) return;
    closed_ = true;
    SaveWindowPlace(core_.state.ProgramDir, saveGeometry());
    ok::CloseProgram(core_);
}

Thelpform* Tmain::HelpWindow() const { return helpWindow_; }
Tsearchprogress* Tmain::SearchProgressWindow() const { return searchProgress_; }

void Tmain::RestoreWindowPlace() {
    // restoreGeometry fits what it restores to the screen it lands on itself.
    const QByteArray saved = ok::ReadWindowPlace(core_.state.ProgramDir);
    if (saved.isEmpty() || !restoreGeometry(saved)) FitToScreen(this);
}

}  // namespace ok
