/*
 * Holds the parts of the user interface that need no window: the button captions, the flattening
 * of text to one line, and the console's way of telling and asking. Messages and questions go
 * through Print to standard error, while log lines go to standard output when echoLog is set.
 */
#include "app/user_interface.h"
#include "app/shown_text.h"

#include <cstdio>

#include "app/logfiles.h"

namespace ok {

const char* TransferButtonCaption(TransferButton button) {
    switch (button) {
        case TransferButton::Ok: return "OK";
        case TransferButton::Validate: return "Validate";
        case TransferButton::Abort: break;
    }
    return "Abort";
}

std::string OneLine(const std::string& text) {
    std::string out;
    for (char c : text) {
        // Dropped, not made a blank, so a two-character line break leaves one blank and not two.
        if (c == '\r') continue;
        out += c == '\n' ? ' ' : c;
    }
    return out;
}

void UserInterface::OnRunEvent(const RunEvent& e) {
    const std::string message = RunEventMessage(e);
    if (!message.empty()) ShowMessage(message, MessageKind::Error);
}

void ConsoleUserInterface::Print(const char* prefix, const std::string& text) const {
    std::fprintf(stderr, "%s: %s%s\n", program_.c_str(), prefix, EscapeControls(OneLine(text)).c_str());
    std::fflush(stderr);
}

void ConsoleUserInterface::ShowMessage(const std::string& text, MessageKind kind) {
    // Kept as given, before the prefix is cut for the terminal.
    messages_.push_back(text);
    // A run's error box reads "Error: " and the message; on the terminal "error: " says it.
    static const std::string kBoxPrefix = "Error: ";
    const bool error = kind == MessageKind::Error;
    // "Error: disk full" prints as "error: disk full", not with the word twice; a warning that
    // begins so keeps its text.
    const bool boxed = error && text.compare(0, kBoxPrefix.size(), kBoxPrefix) == 0;
    Print(error ? "error: " : kind == MessageKind::Warning ? "warning: " : "", boxed ? text.substr(kBoxPrefix.size()) : text);
}

bool ConsoleUserInterface::AskOkCancel(const std::string& text, MessageKind) {
    messages_.push_back(text);
    Print("", text + " [answered Cancel]");
    return false;
}

Answer ConsoleUserInterface::AskYesNoCancel(const std::string& text) {
    messages_.push_back(text);
    Print("", text + " [answered Cancel]");
    return Answer::Cancel;
}

void ConsoleUserInterface::LogLineAppended(const std::string& line) {
    if (echoLog) std::printf("%s\n", line.c_str());
}

void ConsoleUserInterface::OnRunEvent(const RunEvent& e) {
    // The base call reaches ShowMessage of this class, so an event's message is printed and kept
    // in messages_ too.
    UserInterface::OnRunEvent(e);
    if (e.kind == RunEventKind::FileLeftOut || e.kind == RunEventKind::FileNotRestored ||
        e.kind == RunEventKind::FileDamaged)
        Print("", RunEventLogLine(e));
}

// Unlike the other two questions this one is not kept in messages_, and the caller's proposal
// stays unchanged.
bool ConsoleUserInterface::AskText(const std::string& caption, const std::string& prompt, std::string&) {
    Print("", caption + " " + prompt + " [answered Cancel]");
    return false;
}

}  // namespace ok
