#pragma once
// Everything the program tells or asks the user goes through this one interface. The layers
// without windows never open a window themselves: the window layer implements it with Qt (and
// carries calls made on a worker thread over to the window thread, waiting for the answer), tests
// implement it with a recorder that answers from a script, and an unattended run without a
// display uses ConsoleUserInterface, which writes to standard error and answers every question
// with Cancel, so that a run with nobody to answer ends instead of waiting or asking again.
//
// The pages' state is told as views (TransferView, RestoreStepView, SelectionPageView, ...),
// which name no control: the window layer maps each view onto its controls, whose names live in
// ui/, and an interface without a window shows none of them.
#include <functional>
#include <optional>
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

// The Backup page's five steps.
enum class BackupStep : uint8_t { Start, Selection, Destination, Search, Go };

// What the Backup steps' code wants step 2 (the set's lines) to show: the buttons that need a set.
// Each field left unset leaves its control as it is.
struct SelectionPageView {
    std::optional<bool> nextEnabled;    // Next
    std::optional<bool> findEnabled;    // Find a line
    std::optional<bool> saveEnabled;    // Save the set
    std::optional<bool> removeEnabled;  // Remove the selected lines
    // All four at once: off for a new, empty set, on once it has lines.
    static SelectionPageView SetButtons(bool enabled) { return {enabled, enabled, enabled, enabled}; }
};

// Step 3 (the destination): what is known of the destination and of the set's last backup.
struct DestinationPageView {
    std::optional<std::string> lastBackup;   // "Last Backed Up"
    std::optional<std::string> elapsedTime;  // "Last Elapsed Time"
    std::optional<std::string> freeSpace;    // "Free Space"
    std::optional<std::string> backupSize;   // "Backup Size"
    std::optional<bool> nextEnabled;         // Next
    bool fileViewShown = false;              // the destination's file view shown
};

// Step 5 (Go): Go, the exclusion list and the disk label.
struct GoPageView {
    std::optional<bool> goEnabled;          // Go
    bool exclusionsShown = false;           // the group that holds the exclusion list shown
    std::optional<std::string> diskLabel;   // the disk label box
};

// The Restore page's four steps.
enum class RestoreStep : uint8_t { Open, Select, Destination, Options };

// What the restore side wants the Restore steps to show; each field left unset leaves its
// controls as they are. The restore side publishes this view and names no control.
struct RestoreStepView {
    std::optional<bool> tabsEnabled;       // the Backup and Restore tabs (off while a run works)
    std::optional<bool> listEnabled;       // step 2: the list's group and its Find, Select All, Unselect
    std::optional<bool> nextEnabled;       // step 2's Next
    bool folderChooserShown = false;       // step 3: the folder tree, the file view and the folder box shown
    std::optional<std::string> folderBox;  // step 3: what the destination folder box holds
    std::optional<RestoreStep> step;       // the step to show, after the rest
};

// What the file search wants its page's results controls to show; unset fields leave them.
struct SearchPageView {
    std::optional<bool> resultButtonsEnabled;  // Remove, Find, Add and Clear of the results
    std::optional<bool> removeEnabled;         // Remove alone
    std::optional<std::string> countText;      // how many files the last search found
    std::optional<std::string> fromBox;        // the search's range: from
    std::optional<std::string> toBox;          // and to
};

// The window's side of a run's events (app/run_events.h): the log lines they make reach
// LogLineAppended; OnRunEvent gets every event as it is (a console prints them).
class UserInterface : public RunEvents {
public:
    ~UserInterface() override = default;
    // Shows the message an event makes (RunEventMessage), if any, as an error.
    void OnRunEvent(const RunEvent& e) override;
    // Shows a view of the Restore steps, of the search page, of the Backup steps; shows a Backup
    // step (and the Backup tab). Without a window (the default) nothing is shown.
    virtual void ShowRestoreStep(const RestoreStepView&) {}
    virtual void ShowSearchPage(const SearchPageView&) {}
    virtual void ShowSelectionPage(const SelectionPageView&) {}
    virtual void ShowDestinationPage(const DestinationPageView&) {}
    virtual void ShowGoPage(const GoPageView&) {}
    virtual void ShowBackupStep(BackupStep) {}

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
