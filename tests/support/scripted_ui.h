#pragma once
// A UserInterface for tests: records every call in order and answers questions from a script.
// Questions without a scripted answer take OK / Cancel / the proposed text, like an unattended run,
// and are recorded all the same so that a test can see they were asked.
#include <algorithm>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/user_interface.h"

namespace oktest {

// The values one field of the kept views was given, in order: for an optional field, the views
// that set it (Given(ui.DestinationViews(), &ok::DestinationPageView::freeSpace)).
template <class View, class T>
std::vector<T> Given(const std::vector<View>& views, std::optional<T> View::*field) {
    std::vector<T> out;
    for (const View& v : views)
        if (v.*field) out.push_back(*(v.*field));
    return out;
}
template <class View>
std::vector<bool> Given(const std::vector<View>& views, bool View::*field) {
    std::vector<bool> out;
    for (const View& v : views) out.push_back(v.*field);
    return out;
}
template <class T, class U>
bool Contains(const std::vector<T>& values, const U& value) {
    return std::find(values.begin(), values.end(), value) != values.end();
}

class ScriptedUi : public ok::UserInterface {
public:
    struct Event {
        std::string kind;  // "message", "okcancel", "yesnocancel", "text", "status", "view", "step", ...
        std::string text;
        std::string detail;
    };

    // Answers consumed in order by AskOkCancel (Ok/Cancel) and AskYesNoCancel (any).
    std::deque<ok::Answer> answers;
    // Texts consumed in order by AskText; an entry "\x18" (CAN) cancels the box.
    std::deque<std::string> texts;
    // Called at every message or question, before it is answered (for example to press Abort).
    std::function<void(const Event&)> onEvent;

    void ShowMessage(const std::string& text, ok::MessageKind) override { Record("message", text); }
    bool AskOkCancel(const std::string& text, ok::MessageKind) override {
        Record("okcancel", text);
        return Next(ok::Answer::Ok) == ok::Answer::Ok;
    }
    ok::Answer AskYesNoCancel(const std::string& text) override {
        Record("yesnocancel", text);
        return Next(ok::Answer::Cancel);
    }
    bool AskText(const std::string& caption, const std::string& prompt, std::string& text) override {
        Record("text", caption, prompt);
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (texts.empty()) return true;
        std::string t = texts.front();
        texts.pop_front();
        if (t == "\x18") return false;
        text = t;
        return true;
    }
    void SetStatus(int panel, const std::string& text) override { Record("status", text, std::to_string(panel)); }
    void SetCursor(ok::Cursor c) override { Record("cursor", c == ok::Cursor::Busy ? "busy" : "normal"); }
    void OpenTransfer(const ok::TransferView& v) override { Transfer("transfer-open", v); }
    void UpdateTransfer(const ok::TransferView& v) override { Transfer("transfer", v); }
    void CloseTransfer() override { Record("transfer-close", ""); }
    void LogLinesReset() override { Record("log-reset", ""); }
    void LogLineAppended(const std::string& line) override { Record("log", line); }
    // The runs' events are kept apart from the calls (runEvents); the message one makes is shown.
    void OnRunEvent(const ok::RunEvent& e) override {
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            runEvents_.push_back(e);
        }
        ok::UserInterface::OnRunEvent(e);
    }
    // The views the pages are shown with are kept (RestoreViews(), SelectionViews(), ...), and each
    // is recorded in the calls' order as a "view" event naming its page ("restore", "search",
    // "selection", "destination", "go"); a Backup step shown is a "step" event ("Start" ... "Go").
    void ShowRestoreStep(const ok::RestoreStepView& v) override {
        Keep(restoreViews_, v);
        Record("view", "restore");
    }
    void ShowSearchPage(const ok::SearchPageView& v) override {
        Keep(searchViews_, v);
        Record("view", "search");
    }
    void ShowSelectionPage(const ok::SelectionPageView& v) override {
        Keep(selectionViews_, v);
        Record("view", "selection");
    }
    void ShowDestinationPage(const ok::DestinationPageView& v) override {
        Keep(destinationViews_, v);
        Record("view", "destination");
    }
    void ShowGoPage(const ok::GoPageView& v) override {
        Keep(goViews_, v);
        Record("view", "go");
    }
    void ShowBackupStep(ok::BackupStep step) override {
        Keep(backupSteps_, step);
        static const char* const kNames[] = {"Start", "Selection", "Destination", "Search", "Go"};
        Record("step", kNames[static_cast<int>(step)]);
    }
    std::vector<ok::SelectionPageView> SelectionViews() const { return Kept(selectionViews_); }
    std::vector<ok::DestinationPageView> DestinationViews() const { return Kept(destinationViews_); }
    std::vector<ok::GoPageView> GoViews() const { return Kept(goViews_); }
    std::vector<ok::BackupStep> BackupSteps() const { return Kept(backupSteps_); }
    std::vector<ok::SearchPageView> SearchViews() const {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return searchViews_;
    }
    std::vector<ok::RestoreStepView> RestoreViews() const {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return restoreViews_;
    }
    std::vector<ok::RunEvent> RunEvents() const {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return runEvents_;
    }
    void ShowLogWindow(const std::string& title, const std::string& status) override { Record("logwindow", title, status); }
    void RunOnWindowThread(const std::function<void()>& f) override {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        f();
    }

    // Recorded events, and helpers to query them.
    std::vector<Event> Events() const {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return events_;
    }
    std::vector<std::string> Texts(const std::string& kind) const {
        std::vector<std::string> out;
        for (const auto& e : Events())
            if (e.kind == kind) out.push_back(e.text);
        return out;
    }
    // Every message, OK/Cancel and Yes/No/Cancel text, in order.
    std::vector<std::string> Dialogs() const {
        std::vector<std::string> out;
        for (const auto& e : Events())
            if (e.kind == "message" || e.kind == "okcancel" || e.kind == "yesnocancel") out.push_back(e.text);
        return out;
    }
    bool Saw(const std::string& kind, const std::string& text) const {
        for (const auto& e : Events())
            if (e.kind == kind && e.text == text) return true;
        return false;
    }
    ok::TransferView LastTransfer() const {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return transfer_;
    }
    // Every view the transfer window was opened or updated with, in order.
    std::vector<ok::TransferView> Transfers() const {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return transfers_;
    }
    std::string LastStatus(int panel = 3) const {
        std::string s;
        for (const auto& e : Events())
            if (e.kind == "status" && e.detail == std::to_string(panel)) s = e.text;
        return s;
    }
    void ClearEvents() {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        events_.clear();
        transfers_.clear();
        runEvents_.clear();
        restoreViews_.clear();
        searchViews_.clear();
        selectionViews_.clear();
        destinationViews_.clear();
        goViews_.clear();
        backupSteps_.clear();
    }

private:
    template <class T>
    void Keep(std::vector<T>& kept, const T& v) {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        kept.push_back(v);
    }
    template <class T>
    std::vector<T> Kept(const std::vector<T>& kept) const {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        return kept;
    }
    void Record(const std::string& kind, const std::string& text, const std::string& detail = "") {
        Event e{kind, text, detail};
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            events_.push_back(e);
        }
        if (onEvent) onEvent(e);
    }
    void Transfer(const std::string& kind, const ok::TransferView& v) {
        {
            std::lock_guard<std::recursive_mutex> lock(mutex_);
            transfer_ = v;
            transfers_.push_back(v);
        }
        Record(kind, v.text, v.buttonCaption);
    }
    ok::Answer Next(ok::Answer fallback) {
        std::lock_guard<std::recursive_mutex> lock(mutex_);
        if (answers.empty()) return fallback;
        ok::Answer a = answers.front();
        answers.pop_front();
        return a;
    }

    mutable std::recursive_mutex mutex_;
    std::vector<Event> events_;
    std::vector<ok::RunEvent> runEvents_;
    std::vector<ok::RestoreStepView> restoreViews_;
    std::vector<ok::SearchPageView> searchViews_;
    std::vector<ok::SelectionPageView> selectionViews_;
    std::vector<ok::DestinationPageView> destinationViews_;
    std::vector<ok::GoPageView> goViews_;
    std::vector<ok::BackupStep> backupSteps_;
    ok::TransferView transfer_;
    std::vector<ok::TransferView> transfers_;
};

}  // namespace oktest
