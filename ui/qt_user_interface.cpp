#include "ui/qt_user_interface.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "app/app_core.h"
#include "ui/app_look.h"
#include "ui/control_names.h"
#include "ui/log_window.h"
#include "ui/main_window.h"
#include "ui/transfer_window.h"

namespace ok {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Error becomes Qt's Critical icon. The return after the switch serves a value outside the four
// kinds.
QMessageBox::Icon IconFor(MessageKind kind) {
    switch (kind) {
        case MessageKind::Information: return QMessageBox::Information;
        case MessageKind::Warning: return QMessageBox::Warning;
        case MessageKind::Error: return QMessageBox::Critical;
        case MessageKind::Confirmation: return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

QtUserInterface::QtUserInterface(UserInterface* answerer) : answerer_(answerer) {
    transferTimer_.setSingleShot(true);
    connect(&transferTimer_, &QTimer::timeout, this, &QtUserInterface::ApplyHeldTransfer);
}

QtUserInterface::~QtUserInterface() {
    // Override cursors are stacked in QApplication, not here, so a busy cursor left on would
    // outlast this object.
    if (busy_) QApplication::restoreOverrideCursor();
}

// The two windows are held in QPointers, which turn null when a window is destroyed, so the calls
// test them before use. The core is a plain pointer and must outlive its use here.
void QtUserInterface::Attach(Tmain* window, Tlogform1* logWindow, AppCore* core) {
    main_ = window;
    log_ = logWindow;
    core_ = core;
}

Tmain* QtUserInterface::Window() const { return main_; }
Tlogform1* QtUserInterface::LogWindow() const { return log_; }
Ttransform* QtUserInterface::Transfer() const { return transfer_; }

// thread() is the thread this object belongs to, and the same one on which invokeMethod runs a
// queued call.
bool QtUserInterface::OnWindowThreadNow() const { return QThread::currentThread() == thread(); }

// One call carried from a worker to the window thread. The worker waits until the window thread
// has run it; once the program shuts down, a call that has not started yet is dropped, so that a
// worker never waits for an event loop that no longer runs.
struct QtUserInterface::Call {
    // Guards the flags and the error below, which both threads use.
    std::mutex mutex;
    std::condition_variable cv;
    // Set just before f starts. From then on the worker has to wait for the end, even during
    // shutdown, because f works on the worker's local variables.
    bool running = false;
    bool done = false;
    bool abandoned = false;
    std::exception_ptr error;
};

void QtUserInterface::OnWindowThread(const std::function<void()>& f) {
    if (OnWindowThreadNow()) {
        // Queuing here and then waiting would block the very thread that has to run the call.
        f();
        return;
    }
    if (shuttingDown_) return;
    // Shared, because a worker that gives up returns while the queued lambda still exists, and
    // that lambda must be able to read abandoned later. f itself is captured by reference and is
    // valid only while the worker waits.
    auto call = std::make_shared<Call>();
    QMetaObject::invokeMethod(
        this,
        [call, &f] {
            {
                std::lock_guard<std::mutex> lock(call->mutex);
                if (call->abandoned) return;  // the worker no longer waits: f's data is gone
                call->running = true;
            }
            std::exception_ptr error;
            try {
                // Runs without the lock, so the worker can wake and look at the flags while, for
                // example, a message box stays open for minutes.
                f();
            } catch (...) {
                // An exception must not escape into Qt's event loop, so it is kept for the waiting
                // thread.
                error = std::current_exception();
            }
            std::lock_guard<std::mutex> lock(call->mutex);
            call->error = error;
            call->done = true;
            call->cv.notify_all();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> lock(call->mutex);
    while (!call->done) {
        // A finished call wakes the worker through notify_all. The 50 ms limit is there for
        // Shutdown, which sets its flag without notifying anyone.
        call->cv.wait_for(lock, std::chrono::milliseconds(50));
        // Both sides decide under the mutex: either the window thread has set running and the
        // worker stays, or the worker sets abandoned and the lambda returns without touching f.
        if (!call->done && !call->running && shuttingDown_) {
            call->abandoned = true;
            return;
        }
    }
    if (call->error) std::rethrow_exception(call->error);
}

void QtUserInterface::Shutdown() { shuttingDown_ = true; }

// Prefers the active window, so that a question raised from an open dialog appears over that
// dialog and not behind it.
QWidget* QtUserInterface::DialogParent() const {
    if (QWidget* active = QApplication::activeWindow()) return active;
    return main_;
}

// The first match wins, so the order matters when two windows use the same object name: the main
// window is asked before the others. Returns null if nothing matches.
QWidget* QtUserInterface::FindControl(const std::string& control) const {
    const QString name = Q(control);
    if (main_) {
        if (QWidget* w = main_->Control(name)) return w;
        if (QWidget* w = main_->findChild<QWidget*>(name)) return w;
    }
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (top->objectName() == name) return top;
        if (QWidget* w = top->findChild<QWidget*>(name)) return w;
    }
    return nullptr;
}

// ---- questions -----------------------------------------------------------------------------

void QtUserInterface::ShowMessage(const std::string& text, MessageKind kind) {
    OnWindowThread([&] {
        // The main window is told of the message before it is shown, also when an answerer takes
        // the place of the box.
        if (main_) main_->MessageShown(text);
        if (answerer_) {
            answerer_->ShowMessage(text, kind);
            return;
        }
        QMessageBox box(IconFor(kind), QApplication::applicationName(), Q(text), QMessageBox::Ok, DialogParent());
        FitTitleOf(box);
        box.exec();
    });
}

bool QtUserInterface::AskOkCancel(const std::string& text, MessageKind kind) {
    bool ok = false;
    OnWindowThread([&] {
        if (answerer_) {
            ok = answerer_->AskOkCancel(text, kind);
            return;
        }
        QMessageBox box(IconFor(kind), QApplication::applicationName(), Q(text), QMessageBox::Ok | QMessageBox::Cancel,
                        DialogParent());
        FitTitleOf(box);
        box.setDefaultButton(QMessageBox::Ok);
        ok = box.exec() == QMessageBox::Ok;
    });
    return ok;
}

Answer QtUserInterface::AskYesNoCancel(const std::string& text) {
    Answer answer = Answer::Cancel;
    OnWindowThread([&] {
        if (answerer_) {
            answer = answerer_->AskYesNoCancel(text);
            return;
        }
        QMessageBox box(QMessageBox::Question, QApplication::applicationName(), Q(text),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, DialogParent());
        FitTitleOf(box);
        box.setDefaultButton(QMessageBox::Cancel);
        switch (box.exec()) {
            case QMessageBox::Yes: answer = Answer::Yes; break;
            case QMessageBox::No: answer = Answer::No; break;
            // Closing the box with Escape also ends here, as Qt then reports the Cancel button.
            default: answer = Answer::Cancel; break;
        }
    });
    return answer;
}

bool QtUserInterface::AskText(const std::string& caption, const std::string& prompt, std::string& text) {
    bool ok = false;
    OnWindowThread([&] {
        if (answerer_) {
            ok = answerer_->AskText(caption, prompt, text);
            return;
        }
        const QString answer =
            QInputDialog::getText(DialogParent(), Q(caption), Q(prompt), QLineEdit::Normal, Q(text), &ok);
        // After Cancel getText returns an empty string, so the caller's text is replaced only when
        // ok is true.
        if (ok) text = answer.toStdString();
    });
    return ok;
}

// ---- controls ------------------------------------------------------------------------------

void QtUserInterface::SetStatus(int panel, const std::string& text) {
    OnWindowThread([&] {
        if (main_) main_->SetStatus(panel, Q(text));
    });
}

void QtUserInterface::SetText(const std::string& control, const std::string& text) {
    OnWindowThread([&] {
        QWidget* w = FindControl(control);
        const QString t = Q(text);
        // qobject_cast gives null for a null widget as well, so a name without a widget falls
        // through to the search for an action, which is not a QWidget and which FindControl cannot
        // return.
        if (auto* label = qobject_cast<QLabel*>(w)) label->setText(t);
        else if (auto* edit = qobject_cast<QLineEdit*>(w)) edit->setText(t);
        else if (auto* button = qobject_cast<QAbstractButton*>(w)) button->setText(t);
        else if (auto* group = qobject_cast<QGroupBox*>(w)) group->setTitle(t);
        else if (auto* memo = qobject_cast<QPlainTextEdit*>(w)) memo->setPlainText(t);
        else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // A fixed list can show only its own entries: findText gives -1 for an unknown text,
            // and index -1 leaves nothing selected.
            if (combo->isEditable()) combo->setEditText(t);
            else combo->setCurrentIndex(combo->findText(t));
        } else if (w && w->isWindow()) w->setWindowTitle(t);
        else if (main_) {
            if (auto* action = main_->findChild<QAction*>(Q(control))) action->setText(t);
        }
    });
}

void QtUserInterface::SetEnabled(const std::string& control, bool enabled) {
    OnWindowThread([&] {
        if (QWidget* w = FindControl(control)) w->setEnabled(enabled);
        else if (main_) {
            if (auto* action = main_->findChild<QAction*>(Q(control))) action->setEnabled(enabled);
        }
    });
}

void QtUserInterface::SetVisible(const std::string& control, bool visible) {
    OnWindowThread([&] {
        if (QWidget* w = FindControl(control)) w->setVisible(visible);
        else if (main_) {
            if (auto* action = main_->findChild<QAction*>(Q(control))) action->setVisible(visible);
        }
    });
}

void QtUserInterface::ShowPage(const std::string& page) {
    OnWindowThread([&] {
        if (main_) main_->ShowPage(Q(page));
    });
}

void QtUserInterface::SetCursor(Cursor cursor) {
    OnWindowThread([&] {
        // One busy cursor at most: the program's calls need not pair up.
        if (cursor == Cursor::Busy && !busy_) {
            QApplication::setOverrideCursor(Qt::WaitCursor);
            busy_ = true;
        } else if (cursor == Cursor::Normal && busy_) {
            // Busy, Busy, Normal sets one override and removes one; a further Normal changes
            // nothing.
            QApplication::restoreOverrideCursor();
            busy_ = false;
        }
    });
}

// ---- the pages' views -----------------------------------------------------------------------

void QtUserInterface::ShowRestoreStep(const RestoreStepView& v) {
    if (v.tabsEnabled) SetEnabled(kPageTabs, *v.tabsEnabled);
    if (v.listEnabled) {
        for (const char* c : kRestoreListButtons) SetEnabled(c, *v.listEnabled);
        SetVisible(kRestoreListGroup, *v.listEnabled);
    }
    if (v.nextEnabled) SetEnabled(kRestoreSelectNextButton, *v.nextEnabled);
    if (v.folderChooserShown)
        for (const char* c : {kRestoreFolderTree, kRestoreFileView, kRestoreFolderBox}) SetVisible(c, true);
    if (v.folderBox) SetText(kRestoreFolderBox, *v.folderBox);
    if (v.step) {
        switch (*v.step) {
            case RestoreStep::Open: ShowPage(kRestoreOpenPage); break;
            case RestoreStep::Select: ShowPage(kRestoreSelectPage); break;
            case RestoreStep::Destination: ShowPage(kRestoreDestinationPage); break;
            case RestoreStep::Options: ShowPage(kRestoreOptionsPage); break;
        }
    }
}

void QtUserInterface::ShowSearchPage(const SearchPageView& v) {
    if (v.resultButtonsEnabled)
        for (const char* control : kSearchResultButtons) SetEnabled(control, *v.resultButtonsEnabled);
    if (v.removeEnabled) SetEnabled(kRemoveResultsButton, *v.removeEnabled);
    if (v.countText) SetText(kSearchCountLabel, *v.countText);
    if (v.fromBox) SetText(kSearchFromBox, *v.fromBox);
    if (v.toBox) SetText(kSearchToBox, *v.toBox);
}

void QtUserInterface::ShowSelectionPage(const SelectionPageView& v) {
    if (v.nextEnabled) SetEnabled(kSelectionNextButton, *v.nextEnabled);
    if (v.findEnabled) SetEnabled(kFindLineButton, *v.findEnabled);
    if (v.saveEnabled) SetEnabled(kSaveSetButton, *v.saveEnabled);
    if (v.removeEnabled) SetEnabled(kRemoveLinesButton, *v.removeEnabled);
}

void QtUserInterface::ShowDestinationPage(const DestinationPageView& v) {
    if (v.lastBackup) SetText(kLastBackupLabel, *v.lastBackup);
    if (v.elapsedTime) SetText(kElapsedTimeLabel, *v.elapsedTime);
    if (v.freeSpace) SetText(kFreeSpaceLabel, *v.freeSpace);
    if (v.backupSize) SetText(kBackupSizeLabel, *v.backupSize);
    if (v.nextEnabled) SetEnabled(kDestinationNextButton, *v.nextEnabled);
    if (v.fileViewShown) SetVisible(kDestinationFileView, true);
}

void QtUserInterface::ShowGoPage(const GoPageView& v) {
    if (v.goEnabled) SetEnabled(kBackupGoButton, *v.goEnabled);
    if (v.exclusionsShown) SetVisible(kExclusionGroup, true);
    if (v.diskLabel) SetText(kDiskLabelBox, *v.diskLabel);
}

void QtUserInterface::ShowBackupStep(BackupStep step) {
    switch (step) {
        case BackupStep::Start: ShowPage(kBackupStartPage); break;
        case BackupStep::Selection: ShowPage(kSelectionPage); break;
        case BackupStep::Destination: ShowPage(kDestinationPage); break;
        case BackupStep::Search: ShowPage(kSearchPage); break;
        case BackupStep::Go: ShowPage(kGoPage); break;
    }
}

// ---- transfer and log windows --------------------------------------------------------------

namespace {

// True when b differs from a only in what changes as a run goes: the bar, the counts, the file.
bool OnlyProgressDiffers(const TransferView& a, const TransferView& b) {
    return a.buttonCaption == b.buttonCaption && a.button == b.button && a.buttonVisible == b.buttonVisible &&
           a.closable == b.closable && a.filesTotal == b.filesTotal && a.bytesTotal == b.bytesTotal;
}

}  // namespace

void QtUserInterface::ApplyTransfer(const TransferView& view) {
    transferHeld_ = false;
    transferTimer_.stop();
    shownTransfer_ = view;
    sinceTransferShown_.start();
    if (transfer_) transfer_->Apply(view);
}

void QtUserInterface::ApplyHeldTransfer() {
    if (transferHeld_) ApplyTransfer(heldTransfer_);  // a progress update: progressShown_ stays
}

void QtUserInterface::OpenTransfer(const TransferView& view) {
    OnWindowThread([&] {
        progressShown_ = false;
        if (transfer_) {
            transfer_->CloseWindow();
            transfer_->deleteLater();
        }
        transfer_ = new Ttransform(main_);
        if (main_) {
            connect(transfer_, &Ttransform::buttonClicked, main_, &Tmain::transbtnClick);
            connect(transfer_, &Ttransform::closeRequested, main_, &Tmain::transformCloseRequested);
        }
        ApplyTransfer(view);
        transfer_->show();
        transfer_->raise();
    });
}

void QtUserInterface::UpdateTransfer(const TransferView& view) {
    OnWindowThread([&] {
        if (!transfer_) return;
        constexpr int kInterval = 1000 / kTransferUpdatesPerSecond;
        const bool progressOnly = OnlyProgressDiffers(shownTransfer_, view);
        if (!progressOnly || !progressShown_ || sinceTransferShown_.elapsed() >= kInterval) {
            ApplyTransfer(view);
            progressShown_ = progressOnly;
            return;
        }
        heldTransfer_ = view;
        transferHeld_ = true;
        if (!transferTimer_.isActive())
            transferTimer_.start(static_cast<int>(std::max<qint64>(1, kInterval - sinceTransferShown_.elapsed())));
    });
}

void QtUserInterface::CloseTransfer() {
    OnWindowThread([&] {
        transferHeld_ = false;
        transferTimer_.stop();
        if (!transfer_) return;
        transfer_->CloseWindow();
        transfer_->deleteLater();
        transfer_ = nullptr;
    });
}

void QtUserInterface::LogLinesReset() {
    OnWindowThread([&] {
        if (log_ && core_) log_->SetLines(core_->log.Lines());
    });
}

void QtUserInterface::LogLineAppended(const std::string& line) {
    OnWindowThread([&] {
        if (log_) log_->AppendLine(line);
    });
}

void QtUserInterface::ShowLogWindow(const std::string& title, const std::string& status) {
    OnWindowThread([&] {
        if (!log_) return;
        log_->setWindowTitle(Q(title));
        log_->SetStatus(status);
        log_->show();
        log_->raise();
        log_->activateWindow();
    });
}

void QtUserInterface::RunOnWindowThread(const std::function<void()>& f) { OnWindowThread(f); }

void QtUserInterface::ProcessEvents() {
    // Does nothing on a worker. On the window thread, queued worker calls and user clicks can run
    // inside this call, so the caller's state may have changed when it returns.
    if (OnWindowThreadNow()) QCoreApplication::processEvents();
}

}  // namespace ok
