#include "app/user_interface.h"

#include <cstdio>

#include "app/logfiles.h"

namespace ok {

std::string OneLine(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\r') continue;
        out += c == '\n' ? ' ' : c;
    }
    return out;
}

void ConsoleUserInterface::Print(const char* prefix, const std::string& text) const {
    std::fprintf(stderr, "%s: %s%s\n", program_.c_str(), prefix, OneLine(text).c_str());
    std::fflush(stderr);
}

void ConsoleUserInterface::ShowMessage(const std::string& text, MessageKind kind) {
    messages_.push_back(text);
    // A run's error box reads "Error: " and the message; on the terminal "error: " says it.
    static const std::string kBoxPrefix = "Error: ";
    const bool error = kind == MessageKind::Error;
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
    if (IsLeftOutLine(line)) Print("", line);
    else if (echoLog) std::printf("%s\n", line.c_str());
}

bool ConsoleUserInterface::AskText(const std::string& caption, const std::string& prompt, std::string&) {
    Print("", caption + " " + prompt + " [answered Cancel]");
    return false;
}

}  // namespace ok
