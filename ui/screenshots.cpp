// Renders every page of the main window and every dialog into PNG files, for the documentation
// and for looking the layout over. Run on the offscreen platform:
//   QT_QPA_PLATFORM=offscreen ok_screenshots docs/screenshots
// The pages show a small made-up folder tree and sample lines, as a user would see them in use.
#include <QApplication>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QScrollBar>
#include <QTimer>
#include <cstdio>

#include "app/app_core.h"
#include "ui/control_names.h"
#include "app/backup_run.h"
#include "app/destination.h"
#include "app/remote_list.h"
#include "desktop/about_help.h"
#include "platform/process_info.h"
#include "search/file_search.h"
#include "ui/about_dialog.h"
#include "ui/app_look.h"
#include "ui/autobak_dest_dialog.h"
#include "ui/autobak_dialog.h"
#include "ui/exclude_dialog.h"
#include "ui/file_view.h"
#include "ui/filter_dialog.h"
#include "ui/find_dialog.h"
#include "ui/help_window.h"
#include "ui/search_progress.h"
#include "ui/folder_tree.h"
#include "ui/list_model_adapter.h"
#include "ui/log_window.h"
#include "ui/main_window.h"
#include "ui/options_dialog.h"
#include "ui/password_dialog.h"
#include "ui/remote_folder_view.h"
#include "ui/qt_user_interface.h"
#include "ui/transfer_window.h"

namespace {

// Waits in a nested event loop instead of sleeping, so timers, repaints, folder models and calls
// queued by a backup worker go on meanwhile.
void Wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Set once in main and read by Save for each picture.
QString outDir;
int written = 0;

// Pictures the widget with its children and writes it as name.png in outDir, so "log-window"
// becomes log-window.png. A failed write is reported and the run goes on, but the picture is not
// counted. With settleMs 0 the widget is taken as it is at this moment.
void Save(QWidget* w, const char* name, int settleMs = 300) {
    if (settleMs > 0) Wait(settleMs);  // folder models fill in the background
    const QString path = outDir + "/" + name + ".png";
    if (!w->grab().save(path)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return;
    }
    ++written;
    std::printf("%s\n", qPrintable(path));
}

// Writes size bytes of the letter x. The folder must exist already, since opening a file does not
// create it; if the open fails, no file is made.
void MakeFile(const QString& path, int size) {
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(QByteArray(size, 'x'));
}

// A file of text-like lines, different for each seed, of about size bytes.
void MakeText(const QString& path, int size, int seed) {
    static const char* words[] = {"backup", "letter", "invoice", "dear", "regards", "account", "the", "of",
                                  "and", "to", "omni", "keep", "archive", "segment", "disk", "folder"};
    QByteArray text;
    // The seed shifts the start value, so each file gets its own sequence, and the same one on
    // every run. The start must not be 0, because the shifts and XORs below would then yield 0
    // forever.
    uint32_t x = 2463534242u + static_cast<uint32_t>(seed);
    while (text.size() < size) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The remainder picks one of the 16 words; the list and the 16 have to change together.
        text += words[x % 16];
        // Bits above the lowest eight choose the separator: about one word in nine ends a line.
        // The longest words have 7 letters, so the text exceeds size by at most 7 bytes.
        text += (x >> 8) % 9 == 0 ? "\n" : " ";
    }
    QFile f(path);
    if (f.open(QIODevice::WriteOnly)) f.write(text);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setApplicationName("Corvane Omni-Keep");
    ok::SetUpApplicationLook();
    outDir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("docs/screenshots");
    QDir().mkpath(outDir);

    // A small home folder to browse.
    // A fixed folder, so that the pictures come out the same on every run.
    const QString demo = QDir::tempPath() + "/omni-keep-demo";
    QDir(demo).removeRecursively();
    const QString home = demo + "/home/ann";
    for (const char* d : {"Documents/letters", "Documents/taxes", "Pictures/2024", "Music", "Backups", "Restored"})
        QDir().mkpath(home + "/" + d);
    for (const char* f : {"Documents/letter.doc", "Documents/report.doc", "Documents/notes.txt",
                          "Documents/budget.xls", "Documents/todo.txt", "Pictures/2024/beach.jpg",
                          "Backups/HOME.001", "Backups/HOME.002"})
        MakeFile(home + "/" + f, 2048);
    // A long name and a size of megabytes in the destination's list.
    MakeFile(home + "/Backups/bash_history_of_the_old_laptop.txt", 3 * 1048576 + 400000);

    // The trees open at the user's home folder: the demo's.
    qputenv("HOME", home.toLocal8Bit());

    ok::QtUserInterface ui;
    ok::AppCore core(ui);
    ok::Tmain w(core);
    ok::Tlogform1 logWindow;
    logWindow.setName = [&core] { return core.state.SetName; };
    ui.Attach(&w, &logWindow, &core);
    w.show();
    w.move(0, 0);
    if (qEnvironmentVariableIsSet("OK_SIZES")) {
        std::printf("main %dx%d min %dx%d\n", w.width(), w.height(), w.minimumSizeHint().width(), w.minimumSizeHint().height());
        for (QWidget* p : {w.TabSheet3, w.TabSheet4, w.TabSheet5, w.TabSheet10, w.TabSheet11, w.TabSheet6, w.TabSheet7, w.TabSheet8, w.TabSheet9})
            std::printf("%s min %dx%d\n", qPrintable(p->objectName()), p->minimumSizeHint().width(), p->minimumSizeHint().height());
        std::printf("status min %d\n", w.backupname->minimumSizeHint().width());
    }

    // Backup pages, as they first show.
    Save(&w, "backup-1-start");
    w.ShowPage(ok::kSelectionPage);
    Save(&w, "backup-2-selection-empty");

    // The selection page in use.
    core.state.SetName = "HOME";
    w.SetStatus(1, "HOME");
    w.DirTree1->SelectPath(home + "/Documents");
    Wait(500);
    w.FileListBox1->setCurrentIndex(w.FileListBox1->model()->index(1, 0, w.FileListBox1->rootIndex()));
    core.backupbox.SetLines({(home + "/Documents/*.*").toStdString(), (home + "/Pictures/*.jpg").toStdString(),
                             (home + "/Music/*.mp3").toStdString(), (home + "/Documents/letters/*.doc").toStdString(),
                             (home + "/.config/omni-keep/tesmol64.ini").toStdString()});
    core.backupbox.SetSelected(1, true);
    for (QPushButton* b : {w.selectionnext, w.find1, w.save1, w.remove1}) b->setEnabled(true);
    Save(&w, "backup-2-selection");

    w.ShowPage(ok::kDestinationPage);
    Save(&w, "backup-3-destination-empty");
    w.LsFileListView252->SetDirectory(home + "/Backups");
    w.LsFileListView252->setVisible(true);
    w.destinationnext->setEnabled(true);
    w.Label4->setText("00:01:12");
    w.Label3->setText("06/03/2024 09:05");
    w.Label7->setText("48213 MB");
    w.Label2->setText("152 MB");
    w.SetStatus(3, "select where you want your backup");
    Save(&w, "backup-3-destination");

    // The same page with a remote of rclone chosen, one folder down, and a segment size chosen.
    // A stand-in rclone answers with two remotes and a few folders.
    const QString bin = demo + "/bin";
    QDir().mkpath(bin);
    QFile fake(bin + "/rclone");
    if (fake.open(QIODevice::WriteOnly)) {
        fake.write("#!/bin/sh\n"
                   "case \"$1 $3\" in\n"
                   "'listremotes ') printf 'nas:\\nstorage-box:\\n' ;;\n"
                   "'lsf nas:') printf 'backups/\\nmedia/\\nphotos/\\n' ;;\n"
                   "'lsf nas:backups/') printf 'desktop/\\nlaptop/\\nold laptop/\\n' ;;\n"
                   "*) exit 1 ;;\n"
                   "esac\n");
        fake.close();
        fake.setPermissions(fake.permissions() | QFileDevice::ExeOwner);
    }
    const QByteArray path = qgetenv("PATH");
    qputenv("PATH", bin.toLocal8Bit() + ":" + path);
    w.DriveComboBox2->SetRemotes(ok::ListRcloneRemotes());
    w.DriveComboBox2->SelectDriveFor("rclone:nas:");
    w.RemoteFolders->SetFolder(ok::RemoteFolder{"nas", "backups/"});
    for (int i = 0; i < 100 && w.RemoteFolders->Busy(); ++i) Wait(50);
    w.SegSizeBox->setCurrentIndex(2);
    Save(&w, "backup-3-destination-remote");
    w.SegSizeBox->showPopup();
    Save(w.SegSizeBox->view()->window(), "backup-3-segment-sizes");
    w.SegSizeBox->hidePopup();
    qputenv("PATH", path);
    w.DriveComboBox2->SetRemotes({});
    w.DriveComboBox2->SelectDriveFor(home);
    w.LsFileListView252->SetDirectory(home + "/Backups");

    w.ShowPage(ok::kSearchPage);
    w.SetStatus(3, "click ADVANCED for Omni-Keep(TM)");
    Save(&w, "backup-4-search-empty");
    w.CheckBox1->setChecked(true);
    w.CheckBox1Click();
    w.beginstr->setText("06/02/2024");
    w.endstr->setText("06/03/2024");
    core.ibox.SetLines({(home + "/Documents/letter.doc").toStdString(), (home + "/Documents/report.doc").toStdString(),
                        (home + "/Documents/taxes/2023 return.doc").toStdString()});
    for (QPushButton* b : {w.remove0, w.find0, w.clear0, w.add0}) b->setEnabled(true);
    w.SearchCount->setText(QString::fromStdString(ok::SearchCountText(3, false)));
    w.SetStatus(3, "search done");
    Save(&w, "backup-4-search");

    w.omnikeepnextClick();
    w.SetStatus(3, ("backing up to " + home + "/Backups/").toStdString().c_str());
    Save(&w, "backup-5-go-empty");
    w.Edit3->setText("BACKUP01");
    w.CheckBox2->setChecked(true);
    w.CheckBox2Click();
    w.DirTree2->SelectPath(home + "/Documents");
    core.ListBox1.SetLines({(home + "/Documents/taxes/").toStdString(), (home + "/Documents/todo.txt").toStdString()});
    Save(&w, "backup-5-go");

    // Restore steps.
    w.SetStatus(3, "");
    w.ShowPage(ok::kRestoreOpenPage);
    Save(&w, "restore-1-open");
    w.ShowPage(ok::kRestoreSelectPage);
    Save(&w, "restore-2-select-empty");
    std::vector<std::string> archived;
    for (const char* f : {"Documents/letter.doc", "Documents/report.doc", "Documents/notes.txt", "Documents/budget.xls",
                          "Documents/todo.txt", "Pictures/2024/beach.jpg"})
        archived.push_back((home + "/" + f).toStdString());
    core.pickedbox.SetLines(archived);
    core.pickedbox.SetSelected(0, true);
    core.pickedbox.SetSelected(2, true);
    w.GroupBox3->setVisible(true);
    for (QPushButton* b : {w.find2, w.select2, w.unselect2, w.next2}) b->setEnabled(true);
    w.SetStatus(1, "HOME");
    w.SetStatus(3, "6 files archived");
    Save(&w, "restore-2-select");
    w.ShowPage(ok::kRestoreDestinationPage);
    Save(&w, "restore-3-destination-empty");
    w.different->setChecked(true);
    w.differentClick();
    // The folder chosen in the tree, and the new folder clicked in its list.
    w.LsDirTreeCombo254->SetSelectedPath(home);
    Wait(300);
    for (int r = 0; r < w.LsFileListView254->model()->rowCount(w.LsFileListView254->rootIndex()); ++r) {
        const QModelIndex i = w.LsFileListView254->model()->index(r, 0, w.LsFileListView254->rootIndex());
        if (i.data().toString() == "Restored") w.LsFileListView254->setCurrentIndex(i);
    }
    w.Edit2->setText(home + "/Restored/");
    Save(&w, "restore-3-destination");
    w.ShowPage(ok::kRestoreOptionsPage);
    Save(&w, "restore-4-options");

    // Dialogs.
    auto* options = new ok::Toptform(core, &w);
    options->subfolder1->setChecked(true);
    options->compbox->setCurrentText("lzh5");
    options->show();
    Save(options, "dialog-options");
    options->close();

    core.state.PasswordText = "17";
    auto* password = new ok::Tpwform(core, &w);
    password->show();
    Save(password, "dialog-password");
    password->close();

    auto* filter = new ok::Tfilterform(core, (home + "/Documents/").toStdString(), "*.txt", true, &w);
    filter->show();
    Save(filter, "dialog-add-with-filter");
    filter->close();

    auto* exclude = new ok::Texcludeform(core, &w);
    exclude->List().SetLines({"/proc/", "/tmp/", (home + "/.cache/").toStdString()});
    exclude->show();
    Save(exclude, "dialog-exclude");
    exclude->close();

    core.options.method = ok::coLZH5;
    core.options.changedOnly = true;
    core.options.subfolders = true;
    core.state.DestPath = (home + "/Backups/").toStdString();
    core.state.SetPath = (home + "/sets/HOME.set").toStdString();
    auto* autobak = new ok::Tautobakform(core, &w);
    autobak->show();
    Save(autobak, "dialog-autobak");
    auto* dest = new ok::Tautobakdest(autobak->Edit1, autobak);
    dest->show();
    Save(dest, "dialog-archive-destination");
    autobak->close();

    {
        ok::Tsearchprogress search("/home", &w);
        ok::SearchProgress p;
        p.walking = false;
        p.listed = 48213;
        p.tested = 20377;
        p.found = 12;
        search.show();
        search.Show(p);
        Save(&search, "dialog-search");
        search.hide();
    }

    auto* help = new ok::Thelpform(&w);
    help->ShowDocument(QString::fromStdString(ok::FindHelpFile(ok::RunningExecutablePath())));
    help->show();
    Save(help, "dialog-help");
    help->close();

    auto* about = new ok::Taboutform1(&w);
    about->show();
    Save(about, "dialog-about");
    about->close();

    w.FindDialog1()->Edit()->setText("report");
    w.FindDialog1()->show();
    Save(w.FindDialog1(), "dialog-find");
    w.FindDialog1()->close();

    // A real backup of a folder of letters, pictured in the middle of its run and at its end.
    {
        const QString letters = home + "/Documents/letters";
        for (int i = 0; i < 80; ++i) MakeText(QString("%1/letter-%2.doc").arg(letters).arg(i + 1, 3, 10, QChar('0')), 300000 + 1000 * i, i);
        core.state.SetName = "HOME";
        core.state.DestPath = (home + "/Backups/").toStdString();
        core.options.tempFolder = QDir::tempPath().toStdString();
        core.options.method = ok::coLZH5;
        core.options.changedOnly = false;
        core.options.subfolders = true;
        core.options.verify = false;
        core.backupbox.SetLines({(letters + "/*.doc").toStdString()});
        ok::BuildBackupList(core);
        ok::MeasureDestination(core);
        ok::StartBackup(core, "");
        // The run goes on its worker; the window thread takes the picture once a third is done.
        while (core.run.FileCount < 27) Wait(2);
        Save(ui.Transfer(), "transfer-running", 0);
        while (!ui.Transfer() || ui.Transfer()->transbtn->text() != "OK") Wait(20);
        Save(ui.Transfer(), "transfer-done");
        ok::AbortOrConfirmTransfer(core, true);
        core.JoinWorker();

        // The same archive restored through the Restore steps, pictured a third of the way (or
        // once the window tells the time still needed).
        w.OpenArchive((home + "/Backups/home.001").toStdString());
        w.select2->click();
        w.next2->click();
        w.different->click();
        w.Edit2->setText(home + "/Restored/");
        w.BitBtn3->click();
        w.BitBtn2->click();
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < 20000 &&
               !(ui.Transfer() && (ui.Transfer()->counts->text().endsWith(" left") || core.run.FileCount >= 27)))
            Wait(2);
        if (ui.Transfer()) Save(ui.Transfer(), "transfer-restore-running", 0);
        while (!ui.Transfer() || ui.Transfer()->transbtn->text() != "OK") Wait(20);
        ui.Transfer()->transbtn->click();
        core.JoinWorker();
    }

    core.SetLogLines({"Compressing letter.doc", "Compressing report.doc", "Compressing notes.txt",
                      "3 files, 1 megs backed up at 06/03/2024 09:05"});
    ui.ShowLogWindow("HOME.LOG", "3 files");
    Save(&logWindow, "log-window");

    QDir(demo).removeRecursively();
    std::printf("%d screenshots\n", written);
    return written > 0 ? 0 : 1;
}
