#include "app/user_interface.h"
#include "app/shown_text.h"

#include <cstdio>

#include "app/control_names.h"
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
        if (c == '\r') continue;
        out += c == '\n' ? ' ' : c;
    }
    return out;
}

void UserInterface::OnRunEvent(const RunEvent& e) {
    const std::string message = RunEventMessage(e);
    if (!message.empty()) ShowMessage(message, MessageKind::Error);
}

void UserInterface::ShowRestoreStep(const RestoreStepView& v) {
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

void UserInterface::ShowSearchPage(const SearchPageView& v) {
    if (v.resultButtonsEnabled)
        for (const char* control : kSearchResultButtons) SetEnabled(control, *v.resultButtonsEnabled);
    if (v.removeEnabled) SetEnabled(kRemoveResultsButton, *v.removeEnabled);
    if (v.countText) SetText(kSearchCountLabel, *v.countText);
    if (v.fromBox) SetText(kSearchFromBox, *v.fromBox);
    if (v.toBox) SetText(kSearchToBox, *v.toBox);
}

void UserInterface::ShowSelectionPage(const SelectionPageView& v) {
    if (v.nextEnabled) SetEnabled(kSelectionNextButton, *v.nextEnabled);
    if (v.findEnabled) SetEnabled(kFindLineButton, *v.findEnabled);
    if (v.saveEnabled) SetEnabled(kSaveSetButton, *v.saveEnabled);
    if (v.removeEnabled) SetEnabled(kRemoveLinesButton, *v.removeEnabled);
}

void UserInterface::ShowDestinationPage(const DestinationPageView& v) {
    if (v.lastBackup) SetText(kLastBackupLabel, *v.lastBackup);
    if (v.elapsedTime) SetText(kElapsedTimeLabel, *v.elapsedTime);
    if (v.freeSpace) SetText(kFreeSpaceLabel, *v.freeSpace);
    if (v.backupSize) SetText(kBackupSizeLabel, *v.backupSize);
    if (v.nextEnabled) SetEnabled(kDestinationNextButton, *v.nextEnabled);
    if (v.fileViewShown) SetVisible(kDestinationFileView, true);
}

void UserInterface::ShowGoPage(const GoPageView& v) {
    if (v.goEnabled) SetEnabled(kBackupGoButton, *v.goEnabled);
    if (v.exclusionsShown) SetVisible(kExclusionGroup, true);
    if (v.diskLabel) SetText(kDiskLabelBox, *v.diskLabel);
}

void UserInterface::ShowBackupStep(BackupStep step) {
    switch (step) {
        case BackupStep::Start: ShowPage(kBackupStartPage); break;
        case BackupStep::Selection: ShowPage(kSelectionPage); break;
        case BackupStep::Destination: ShowPage(kDestinationPage); break;
        case BackupStep::Search: ShowPage(kSearchPage); break;
        case BackupStep::Go: ShowPage(kGoPage); break;
    }
}

void ConsoleUserInterface::Print(const char* prefix, const std::string& text) const {
    std::fprintf(stderr, "%s: %s%s\n", program_.c_str(), prefix, EscapeControls(OneLine(text)).c_str());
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
    if (echoLog) std::printf("%s\n", line.c_str());
}

void ConsoleUserInterface::OnRunEvent(const RunEvent& e) {
    UserInterface::OnRunEvent(e);
    if (e.kind == RunEventKind::FileLeftOut || e.kind == RunEventKind::FileNotRestored ||
        e.kind == RunEventKind::FileDamaged)
        Print("", RunEventLogLine(e));
}

bool ConsoleUserInterface::AskText(const std::string& caption, const std::string& prompt, std::string&) {
    Print("", caption + " " + prompt + " [answered Cancel]");
    return false;
}

}  // namespace ok
