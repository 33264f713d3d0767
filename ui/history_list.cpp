/*
 * Reads every backup of an archive's set on a reader thread, lists them as rows, and on request
 * restores the set as it was at the chosen row on the core's worker. Both threads hand their
 * result to the window thread by a queued call, and the widgets are changed there. request_
 * numbers the readings, so that an outdated result is dropped when it arrives. running_ holds from
 * the start of a restore until Finished, and meanwhile history_ is not replaced, because the
 * worker reads it without a lock.
 */
#include "ui/history_list.h"

#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QMetaObject>
#include <mutex>

#include "app/app_core.h"
#include "app/run_events.h"
#include "app/sets.h"
#include "app/shown_text.h"
#include "app/user_interface.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "restore/history_restore.h"
#include "restore/restore_list.h"
#include "restore/restore_side.h"
#include "ui/file_dialogs.h"

namespace ok {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The runs of a restore as of a backup tell the user nothing while they go (the history list's
// message tells the end); the files they could not restore are kept for that message.
class QuietRestoreUi final : public ConsoleUserInterface {
public:
    QuietRestoreUi() : ConsoleUserInterface("tesmol") {}
    // Filled through Note during the restore; the worker reads it directly once RestoreVersions
    // has returned or thrown.
    std::vector<std::string> problems;
    void ShowMessage(const std::string& text, MessageKind) override { Note(OneLine(text)); }
    // A question raised during the run is kept as a problem and declined, since no one is asked on
    // the worker.
    bool AskOkCancel(const std::string& text, MessageKind) override {
        Note(OneLine(text));
        return false;
    }
    Answer AskYesNoCancel(const std::string&) override { return Answer::Cancel; }
    bool AskText(const std::string&, const std::string&, std::string&) override { return false; }
    void LogLineAppended(const std::string&) override {}
    void OnRunEvent(const RunEvent& e) override {
        if (e.kind == RunEventKind::FileNotRestored || e.kind == RunEventKind::FileDamaged) Note(RunEventLogLine(e));
    }

private:
    // The lock lets messages and run events arrive from more than one thread.
    void Note(const std::string& line) {
        std::lock_guard<std::mutex> lock(m_);
        problems.push_back(line);
    }
    std::mutex m_;
};

// The order matters: a backup that lacks its password is told as such, and the problem text is
// used for what remains.
QString StateOf(const history::Backup& b) {
    if (b.complete) return QObject::tr("complete");
    if (b.needsPassword) return QObject::tr("needs its password");
    return QObject::tr("NOT COMPLETE: %1").arg(Q(b.problem));
}

}  // namespace

// The box starts hidden with its button off; Show reveals it once there are rows to choose from.
HistoryList::HistoryList(AppCore& core, QWidget* parent)
    : QGroupBox(tr("History of the set"), parent), core_(core) {
    setObjectName("HistoryList");
    list = new QTreeWidget(this);
    list->setObjectName("HistoryRows");
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setHeaderLabels({tr("#"), tr("Made"), tr("Kind"), tr("Files"), tr("Size"), tr("State")});
    list->header()->setStretchLastSection(true);
    list->setToolTip(tr("every backup of the set in this folder, oldest first"));
    note = new QLabel(this);
    note->setObjectName("HistoryNote");
    note->setWordWrap(true);
    restoreAsOf = new QPushButton(tr("Restore &as of..."), this);
    restoreAsOf->setObjectName("HistoryRestoreAsOf");
    restoreAsOf->setToolTip(tr("bring back the whole set as it was when the chosen backup was made, into a folder"));
    restoreAsOf->setEnabled(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list, 1);
    layout->addWidget(note);
    layout->addWidget(restoreAsOf, 0, Qt::AlignLeft);
    connect(list, &QTreeWidget::itemSelectionChanged, this, &HistoryList::RowChosen);
    connect(restoreAsOf, &QPushButton::clicked, this, &HistoryList::RestoreAsOfClick);
    setVisible(false);
}

void HistoryList::Clear() {
    if (running_) return;  // the run reads the history it was given until it ends
    ++request_;  // a history still being read is not shown
    list->clear();
    history_ = {};
    // Clearing a selected row can fire RowChosen, which may write the note and switch the button
    // on again, so both are reset after the rows are gone.
    note->clear();
    restoreAsOf->setEnabled(false);
    setVisible(false);
}

HistoryList::~HistoryList() {
    // Destroying a joinable std::thread ends the program, and the reader still uses this object to
    // post its result. A posted call not yet delivered goes away with the object.
    if (reader_.joinable()) reader_.join();
    // A restore as of a backup reads this history until it ends (it no longer waits for the window).
    if (running_) core_.JoinWorker();
}

// Blocks the window thread until the reader ends. Show has not run for that reading on return if
// its queued call still waits for the event loop, so history_ can still be empty here.
void HistoryList::FinishReading() {
    if (!reader_.joinable()) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    reader_.join();
    QApplication::restoreOverrideCursor();
}

void HistoryList::ShowHistoryOf(const std::string& firstSegment) {
    if (running_) return;
    Clear();
    const std::string base = ArchiveSetName(firstSegment);
    const std::string folder = ExtractFilePath(ExpandFileName(firstSegment));
    // Gathered on the calling thread, so that the reader's code does not go to core_ itself.
    const history::ReadKeys keys{core_.SegBuilder.Key, core_.SegBuilder.Protection.Passphrase};
    // Clear has already raised the number once. The first archive opened thus gets 2 and the next
    // one 4; when the result for 2 arrives after that, Show sees 4 in request_ and drops it.
    const uint64_t request = ++request_;
    // Assigning to a std::thread that is still joinable ends the program, so the earlier reading
    // is waited for, even though its result will be dropped.
    if (reader_.joinable()) reader_.join();
    reader_ = std::thread([this, base, folder, keys, request] {
        auto read = std::make_shared<history::SetHistory>();
        try {
            *read = history::ReadHistory(folder, history::SetNameOfBase(base), true, keys);
        } catch (const std::exception&) {
            // No history to offer (a damaged one as well as one that cannot be read): the archive
            // alone is restored as before. Nothing may leave this thread.
            read.reset();
        }
        // Posted after a failure too, with a null pointer, so that Show can still report the end
        // of the reading. The shared pointer carries the history across without copying it.
        QMetaObject::invokeMethod(this, [this, read, base, request] { Show(read, base, request); },
                                  Qt::QueuedConnection);
    });
}

void HistoryList::Show(std::shared_ptr<history::SetHistory> read, const std::string& base, uint64_t request) {
    if (request != request_ || running_) return;  // another archive was opened meanwhile
    // A null result or a single backup leaves the box as Clear left it, empty and hidden.
    if (read && read->backups.size() >= 2) {
        history_ = std::move(*read);
        // Rows are added in the order of history_.backups, and a row's position is later used as
        // the index into it. Sorting the rows alone would restore the wrong backup.
        for (const history::Backup& b : history_.backups) {
            auto* row = new QTreeWidgetItem(list);
            row->setText(0, QString::number(b.number));
            row->setText(1, b.created == 0 ? tr("unknown") : Q(history::FormatMoment(b.created)));
            row->setText(2, b.kind == history::BackupKind::Full ? tr("full") : tr("changed"));
            row->setText(3, QString::number(b.files.size()));
            row->setText(4, Q(SizeTextFor(b.bytes)) + tr(" MB"));
            row->setText(5, StateOf(b));
            row->setToolTip(5, Q(b.base + ".001"));
            // The opened archive's own row is the one chosen first.
            if (SameTextAscii(b.base, base)) list->setCurrentItem(row);
        }
        // The sixth column is left out because the header stretches it over the remaining width.
        for (int c = 0; c < 5; ++c) list->resizeColumnToContents(c);
        setVisible(true);
        // Sets the note and the button once every row is there; if no row matched the opened
        // archive, the button simply stays off.
        RowChosen();
    }
    emit historyRead();
}

void HistoryList::RowChosen() {
    const int row = list->currentItem() ? list->indexOfTopLevelItem(list->currentItem()) : -1;
    if (row < 0 || static_cast<size_t>(row) >= history_.backups.size()) {
        restoreAsOf->setEnabled(false);
        return;
    }
    const history::AsOf a = history::SelectAsOf(history_, static_cast<size_t>(row));
    QString text = tr("As of #%1: %2 files from %3 backups.").arg(row + 1).arg(a.files.size()).arg(a.used.size());
    if (a.withoutFull) text += tr(" No full backup was made by then: only the changed files come back.");
    if (!a.wholeList) text += tr(" These backups do not record the set's whole file list: files deleted in between come back too.");
    if (!a.incomplete.empty()) text += tr(" A backup it needs is not complete: choose an earlier one.");
    note->setText(text);
    // A missing full backup or file list only adds a warning to the note, while an incomplete
    // backup or an empty selection blocks the restore.
    restoreAsOf->setEnabled(!running_ && a.incomplete.empty() && !a.files.empty());
}

void HistoryList::RestoreAsOfClick() {
    const int row = list->currentItem() ? list->indexOfTopLevelItem(list->currentItem()) : -1;
    if (running_ || row < 0 || static_cast<size_t>(row) >= history_.backups.size()) return;
    if (RestoreSideOf(core_).running) return;
    const history::Backup& point = history_.backups[static_cast<size_t>(row)];
    FileDialogRequest request;
    request.kind = FileDialogRequest::Folder;
    request.title = tr("Restore the set as of %1 into").arg(Q(history::FormatMoment(point.created)));
    request.folder = Q(core_.state.DestPath);
    const std::optional<std::string> folder = ChooseFile(this, request);
    if (!folder) return;
    // Set on the window thread before the worker starts: from here on Clear, ShowHistoryOf and
    // Show return early and leave history_ alone. A cancelled folder dialog has returned before
    // this, so it has nothing to undo.
    running_ = true;
    restoreAsOf->setEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    core_.ui.SetStatus(3, "restoring as of #" + std::to_string(point.number));
    const size_t index = static_cast<size_t>(row);
    const std::string to = *folder;
    core_.StartWorker([this, index, to] {
        QuietRestoreUi ui;
        // Worked out again from the index; it matches what the note told, since history_ has not
        // changed since the start.
        const history::AsOf a = history::SelectAsOf(history_, index);
        history::AsOfOutcome outcome;
        try {
            outcome = history::RestoreVersions(history_, a.files, {to, false}, ui);
        } catch (const std::exception& e) {
            // The exception becomes one more problem line and marks the outcome as failed, so the
            // ending below is still posted and running_ is cleared.
            outcome.failed = true;
            ui.problems.push_back(OneLine(MessageWithCauses(e)));
        }
        const history::Backup& b = history_.backups[index];
        std::string summary = std::to_string(outcome.written) + " files restored as of #" + std::to_string(b.number) +
                              " (" + history::FormatMoment(b.created) + ") into " + to;
        if (outcome.kept > 0) summary += "; " + std::to_string(outcome.kept) + " were there already and were kept";
        if (outcome.leftOut > 0) summary += "; " + std::to_string(outcome.leftOut) + " could not be restored";
        if (outcome.failed) summary += "; the restore did not end normally";
        // Of eight problems, the first five are shown, each on its own line; leftOut still gives
        // its full count.
        for (size_t i = 0; i < ui.problems.size() && i < 5; ++i) summary += "\n" + ui.problems[i];
        // Files that were already there and were kept do not make the restore incomplete.
        const bool whole = !outcome.failed && outcome.leftOut == 0;
        // Told without waiting for the window: a run started meanwhile waits for this one on
        // the window thread (AppCore::StartWorker), which could then never answer.
        QMetaObject::invokeMethod(
            this,
            [this, summary, whole] {
                // Takes back the wait cursor set in RestoreAsOfClick. Finished comes after the
                // message, so running_ still holds while ShowMessage runs.
                QApplication::restoreOverrideCursor();
                core_.ui.SetStatus(3, whole ? "done" : "restore incomplete");
                core_.ui.ShowMessage(summary, whole ? MessageKind::Information : MessageKind::Error);
                Finished(Q(summary));
            },
            Qt::QueuedConnection);
    });
}

void HistoryList::Finished(const QString& summary) {
    // Cleared before RowChosen, which would otherwise keep the button off, and before the signal,
    // so that its receivers find no restore running.
    running_ = false;
    RowChosen();
    emit restoreEnded(summary);
}

}  // namespace ok
