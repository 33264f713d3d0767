/*
 * Builds the program's shared core with its archive components preset, keeps one worker thread for
 * runs, and passes log lines, transfer views and run events on to the user interface. An event
 * enters through Publish, which feeds the log first, then the kept transfer view, then the
 * interface. The log lines are locked, but the transfer view and its open flag have no lock of
 * their own.
 */
#include "app/app_core.h"
#include "app/shown_text.h"

#include <thread>

#include "app/program_dir.h"
#include "app/transfer_progress.h"

namespace ok {

bool UiSegPrompter::InputBox(const std::string& caption, const std::string& prompt, std::string& text) {
    return ui_.AskText(caption, prompt, text);
}

bool UiSegPrompter::OkCancel(const std::string& message, bool error) {
    return ui_.AskOkCancel(message, error ? MessageKind::Error : MessageKind::Warning);
}

void UiSegPrompter::ProcessMessages() { ui_.ProcessEvents(); }

void UiSegPrompter::VolumeWanted(bool missing, const std::string& folder, const std::string& name, uint16_t number) {
    RunEvent e;
    e.kind = RunEventKind::VolumeWanted;
    e.volume = missing ? VolumeProblem::Missing : VolumeProblem::Wrong;
    e.segmentFolder = folder;
    e.segmentName = name;
    e.segmentNumber = number;
    ui_.OnRunEvent(e);
}

AppCore::AppCore(UserInterface& userInterface) : ui(userInterface) {
    // The program's own files always have a folder: an empty one would put them in whatever
    // the current folder is.
    state.ProgramDir = ResolveProgramDir();

    // The presets the main window gives its components.
    Archiver1.MakeDirectories = true;
    Archiver1.CheckSpaceBeforeExpand = true;
    Archiver1.ExceptionOnFileError = false;
    Archiver1.Key = 0;

    SegBuilder.SetSegBaseName("segdata");
    // A starting size only: ChooseSegmentSize may replace it before a backup, though a DiskSizeMB
    // of exactly 105, with no size chosen and no remote destination, keeps what is set.
    SegBuilder.SetSegSize(1440000);
    SegBuilder.SegPopUp = false;
    SegBuilder.SegBuildMode = bmRecursive;
    SegBuilder.SegCompType = kComponentMethod;
    // Backups keep what a Linux file is beyond its bytes (docs/format.md, section 4).
    SegBuilder.WriteExtension = true;
    SegBuilder.SegMultiArc = true;
    SegBuilder.MakeDirectories = true;
    SegBuilder.ExceptionOnFileError = false;
    SegBuilder.CheckSpaceBeforeExpand = true;
    SegBuilder.Key = 0;
    // The prompter is declared before both components, so it outlives the pointers they hold to
    // it.
    SegBuilder.Prompter = &prompter;

    SegArchiver.SetSegBaseName("segdata");
    SegArchiver.SetSegSize(1440000);
    SegArchiver.SegPopUp = false;
    SegArchiver.MakeDirectories = false;
    SegArchiver.ExceptionOnFileError = false;
    SegArchiver.CheckSpaceBeforeExpand = false;
    SegArchiver.Prompter = &prompter;
}

AppCore::~AppCore() {
    // The run still uses the members, and destroying a joinable std::thread would terminate the
    // program.
    if (worker_.joinable()) worker_.join();
}

void AppCore::StartWorker(std::function<void()> run) {
    // Assigning to a std::thread that is still joinable terminates the program, even if its run
    // has already returned.
    JoinWorker();
    worker_ = std::thread(std::move(run));
}

void AppCore::JoinWorker() {
    // A thread that joins itself gets a std::system_error, so a call from the worker returns at
    // once.
    if (worker_.joinable() && worker_.get_id() != std::this_thread::get_id()) worker_.join();
}

void AppCore::OpenTransfer(const TransferView& view) {
    transfer = view;
    transferOpen = true;
    ui.OpenTransfer(view);
}

void AppCore::UpdateTransfer(const TransferView& view) {
    transfer = view;
    if (transferOpen) ui.UpdateTransfer(view);
}

void AppCore::CloseTransfer() {
    transferOpen = false;
    ui.CloseTransfer();
}

void AppCore::Log(const std::string& line) {
    const std::string shown = EscapeControls(line);  // a name's control characters act on nothing
    log.Append(shown);
    ui.LogLineAppended(shown);
}

void AppCore::Publish(const RunEvent& e) {
    const std::string line = RunEventLogLine(e);
    if (!line.empty()) Log(line);
    // The fold stands before the open test so that the kept view follows the run even while no
    // window shows it.
    if (FoldIntoTransfer(e, transfer) && transferOpen) ui.UpdateTransfer(transfer);
    ui.OnRunEvent(e);
}

void AppCore::SetLogLines(std::vector<std::string> lines) {
    log.SetLines(std::move(lines));
    ui.LogLinesReset();
}

void AppCore::ClearLog() {
    log.Clear();
    ui.LogLinesReset();
}

}  // namespace ok
