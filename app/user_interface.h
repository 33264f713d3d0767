#pragma once
// Everything the program tells or asks the user goes through this one interface. The layers
// without windows never open a window themselves: the window layer implements it with Qt (and
// carries calls made on a worker thread over to the window thread, waiting for the answer), tests
// implement it with a recorder that answers from a script, and an unattended run without a
// display uses ConsoleUserInterface, which writes to standard error and answers every question
// with Cancel, so that a run with nobody to answer ends instead of waiting or asking again.
//
// Controls, labels and pages are named by the names the program gives them, the constants of
// app/control_names.h (kFreeSpaceLabel is "Label7", kSelectionPage "TabSheet4"); the window
// layer finds the control of that objectName.
#include <functional>
#include <string>
#include <vector>

#include "app/run_events.h"

namespace ok {

enum class MessageKind { Information, Warning, Error, Confirmation };
enum class Answer { Ok, Cancel, Yes, No };
enum class Cursor { Normal, Busy };

// What the transfer window shows.
// What the transfer window's button does; its caption says it ("Abort", "OK", "Validate").
enum class TransferButton : uint8_t { Abort, Ok, Validate };
const char* TransferButtonCaption(TransferButton button);

struct TransferView {
    int progress = 0;                 // ProgressBar2, 0 to 100
    std::string text;                 // the `backing` panel
    std::string buttonCaption = "Abort";  // transbtn: "Abort", "OK" or "Validate"
    bool buttonVisible = true;
    // Beside the percentage: the files begun of the files to do, and the bytes done (the files
    // finished and the part coded of the current one) of the bytes to do; -1 bytes to do when the
    // run cannot know them. Nothing is shown while filesTotal is 0 (app/transfer_progress.h).
    int64_t filesDone = 0;
    int64_t filesTotal = 0;
    int64_t bytesDone = 0;
    int64_t bytesTotal = 0;
    // The run ended without finishing (an error): the window's close box closes it.
    bool closable = false;
    // What the button does: the code below the window acts on this, never on the caption.
    TransferButton button = TransferButton::Abort;
    void SetButton(TransferButton b) {
        button = b;
        buttonCaption = TransferButtonCaption(b);
    }
};

// The window's side of a run's events (app/run_events.h): the log lines they make reach
// LogLineAppended; OnRunEvent gets every event as it is (a console prints them).
class UserInterface : public RunEvents {
public:
    ~UserInterface() override = default;
    // Shows the message an event makes (RunEventMessage), if any, as an error.
    void OnRunEvent(const RunEvent& e) override;

    // A message box with an OK button; returns when the user has dismissed it.
    virtual void ShowMessage(const std::string& text, MessageKind kind = MessageKind::Information) = 0;
    // A box with OK and Cancel; true for OK. An unattended run answers Cancel.
    virtual bool AskOkCancel(const std::string& text, MessageKind kind = MessageKind::Confirmation) = 0;
    // A box with Yes, No and Cancel. An unattended run answers Cancel.
    virtual Answer AskYesNoCancel(const std::string& text) = 0;
    // A modal input box; false when cancelled. text holds the proposal and receives the answer.
    virtual bool AskText(const std::string& caption, const std::string& prompt, std::string& text) = 0;

    // Status bar `backupname`, panels 0 to 3.
    virtual void SetStatus(int panel, const std::string& text) = 0;
    // A label or edit box of the window shows text (for example kFreeSpaceLabel, kDiskLabelBox).
    virtual void SetText(const std::string& control, const std::string& text) = 0;
    virtual void SetEnabled(const std::string& control, bool enabled) = 0;
    virtual void SetVisible(const std::string& control, bool visible) = 0;
    // Shows a page of a page control (kBackupStartPage ... kGoPage, kRestoreSelectPage ...), and
    // the tab that holds it.
    virtual void ShowPage(const std::string& page) = 0;
    virtual void SetCursor(Cursor cursor) = 0;

    // The transfer window: created afresh by OpenTransfer, changed by UpdateTransfer, closed by
    // CloseTransfer (a no-op when none is open).
    virtual void OpenTransfer(const TransferView& view) = 0;
    virtual void UpdateTransfer(const TransferView& view) = 0;
    virtual void CloseTransfer() = 0;

    // The log window mirrors ActivityLog; these tell it that the log changed.
    virtual void LogLinesReset() = 0;                        // lines replaced or cleared
    virtual void LogLineAppended(const std::string& line) = 0;
    virtual void ShowLogWindow(const std::string& title, const std::string& status) = 0;

    // Runs f on the window thread and returns when it has run. Worker code that reads or changes
    // the lists the window shows wraps that work in this call.
    virtual void RunOnWindowThread(const std::function<void()>& f) = 0;
    // Lets the window handle pending events during a long operation on the window thread.
    virtual void ProcessEvents() {}
};

// Writes messages, and the files a run left out, to standard error and answers every question
// with Cancel: a volume message ("Correct and then press OK, or Cancel") answered OK would only
// come again, forever, on a disk nobody changes. For unattended runs without a display.
class ConsoleUserInterface : public UserInterface {
public:
    // Lines on standard error begin with the program's name ("tesmol: ...").
    explicit ConsoleUserInterface(std::string program = "tesmol") : program_(std::move(program)) {}
    // Set: every log line also goes to standard output (a verbose run).
    bool echoLog = false;

    void ShowMessage(const std::string& text, MessageKind kind) override;
    bool AskOkCancel(const std::string& text, MessageKind kind) override;
    Answer AskYesNoCancel(const std::string& text) override;
    bool AskText(const std::string& caption, const std::string& prompt, std::string& text) override;
    void SetStatus(int, const std::string&) override {}
    void SetText(const std::string&, const std::string&) override {}
    void SetEnabled(const std::string&, bool) override {}
    void SetVisible(const std::string&, bool) override {}
    void ShowPage(const std::string&) override {}
    void SetCursor(Cursor) override {}
    void OpenTransfer(const TransferView&) override {}
    void UpdateTransfer(const TransferView&) override {}
    void CloseTransfer() override {}
    void LogLinesReset() override {}
    void LogLineAppended(const std::string& line) override;
    // A file left out, not restored or damaged is named on standard error.
    void OnRunEvent(const RunEvent& e) override;
    void ShowLogWindow(const std::string&, const std::string&) override {}
    void RunOnWindowThread(const std::function<void()>& f) override { f(); }

    // Every message shown so far, for callers that report them at the end.
    const std::vector<std::string>& Messages() const { return messages_; }

private:
    void Print(const char* prefix, const std::string& text) const;

    std::string program_;
    std::vector<std::string> messages_;
};

// A message as one line: its line breaks become blanks (a message box's "\n\r" included).
std::string OneLine(const std::string& text);

}  // namespace ok
