#pragma once
// ok::UserInterface for the main window. Every call made on another thread than the window's is
// carried over to the window thread (a blocking queued call) and returns when it has run there, so
// a worker that asks a question or changes a label waits for it, and a change-disk prompt holds
// the run. On the window thread the calls run directly.
//
// Message boxes are QMessageBox, the input box QInputDialog; controls are found by objectName in
// the main window (and then in its other windows: find dialogs, the dialogs that are open). For
// tests the questions can be answered by a delegate ("answerer", for example oktest::ScriptedUi)
// instead of modal boxes; it is called on the window thread all the same.
//
// The transfer window shows a run's progress at most kTransferUpdatesPerSecond times a second: an
// update that changes only the counts, the bar or the current file's name within that time of the
// one shown before is kept and shown when the time is up (or replaced by a later one); the first
// such update after any other change, and any other change (the button, the close box, the end of
// the run), is shown at once, with the counts it brings.
//
// A worker waiting in one of these calls needs the window thread's event loop: the window thread
// must not wait for a worker (join it) while the worker may still call here, except after
// Shutdown(), from which on calls that have not started are dropped (questions then take their
// negative answer: Cancel, false, no text).
#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <atomic>
#include <exception>
#include <functional>

#include "app/user_interface.h"

class QWidget;

namespace ok {

class AppCore;
class Tlogform1;
class Tmain;
class Ttransform;

class QtUserInterface : public QObject, public UserInterface {
    Q_OBJECT
public:
    static constexpr int kTransferUpdatesPerSecond = 25;

    // Create on the window thread.
    explicit QtUserInterface(UserInterface* answerer = nullptr);
    ~QtUserInterface() override;

    // The windows the calls act on, and the core whose log the log window mirrors.
    void Attach(Tmain* window, Tlogform1* logWindow, AppCore* core);
    void SetAnswerer(UserInterface* answerer) { answerer_ = answerer; }

    Tmain* Window() const;
    Tlogform1* LogWindow() const;
    // The transfer window while one is open.
    Ttransform* Transfer() const;
    // The widget named control: in the main window, else in any of the program's windows.
    QWidget* FindControl(const std::string& control) const;

    void ShowMessage(const std::string& text, MessageKind kind = MessageKind::Information) override;
    bool AskOkCancel(const std::string& text, MessageKind kind = MessageKind::Confirmation) override;
    Answer AskYesNoCancel(const std::string& text) override;
    bool AskText(const std::string& caption, const std::string& prompt, std::string& text) override;
    void SetStatus(int panel, const std::string& text) override;
    // A control of the window, named by its objectName (ui/control_names.h), shows text, is
    // enabled, shown; a page of a page control is shown, with the tab that holds it. The layers
    // below ui/ do not name controls: they publish the views below.
    void SetText(const std::string& control, const std::string& text);
    void SetEnabled(const std::string& control, bool enabled);
    void SetVisible(const std::string& control, bool visible);
    void ShowPage(const std::string& page);
    void SetCursor(Cursor cursor) override;
    // Each view onto its controls (ui/control_names.h).
    void ShowRestoreStep(const RestoreStepView& v) override;
    void ShowSearchPage(const SearchPageView& v) override;
    void ShowSelectionPage(const SelectionPageView& v) override;
    void ShowDestinationPage(const DestinationPageView& v) override;
    void ShowGoPage(const GoPageView& v) override;
    void ShowBackupStep(BackupStep step) override;
    void OpenTransfer(const TransferView& view) override;
    void UpdateTransfer(const TransferView& view) override;
    void CloseTransfer() override;
    void LogLinesReset() override;
    void LogLineAppended(const std::string& line) override;
    void ShowLogWindow(const std::string& title, const std::string& status) override;
    void RunOnWindowThread(const std::function<void()>& f) override;
    void ProcessEvents() override;

    // True on the thread the windows live on.
    bool OnWindowThreadNow() const;
    // The event loop has ended: calls from other threads no longer wait for the window thread.
    void Shutdown();

private:
    struct Call;
    // Runs f on the window thread and waits; an exception thrown by f reaches the caller.
    void OnWindowThread(const std::function<void()>& f);
    QWidget* DialogParent() const;

    UserInterface* answerer_;
    QPointer<Tmain> main_;
    QPointer<Tlogform1> log_;
    AppCore* core_ = nullptr;
    QPointer<Ttransform> transfer_;
    // What the transfer window shows, and the update kept back until its time is up.
    void ApplyTransfer(const TransferView& view);
    void ApplyHeldTransfer();
    TransferView shownTransfer_;
    TransferView heldTransfer_;
    bool transferHeld_ = false;
    bool progressShown_ = false;  // a progress update was shown since the last other change
    QElapsedTimer sinceTransferShown_;
    QTimer transferTimer_;
    bool busy_ = false;
    std::atomic<bool> shuttingDown_{false};
};

}  // namespace ok
