#pragma once
// The program without its windows: the state record, the options, the run's counters, the
// archive components, the lists the window shows and the log. The main window owns one AppCore for the program's whole life and
// forwards the user's actions to the operations of app/, restore/, search/ and desktop/, which
// take it by reference. Tests and the command-line tools build one with a scripted or console
// UserInterface.
#include <memory>
#include <functional>
#include <mutex>
#include <thread>
#include <typeindex>
#include <unordered_map>

#include "app/activity_log.h"
#include "app/app_state.h"
#include "app/list_model.h"
#include "app/run_state.h"
#include "app/settings.h"
#include "app/user_interface.h"
#include "engine/archiver.h"
#include "segment/seg_archiver.h"

namespace ok {

// The segmented-archive components' volume prompt and messages, shown through UserInterface.
class UiSegPrompter : public TSegPrompter {
public:
    explicit UiSegPrompter(UserInterface& ui) : ui_(ui) {}
    bool InputBox(const std::string& caption, const std::string& prompt, std::string& text) override;
    bool OkCancel(const std::string& message, bool error) override;
    void ProcessMessages() override;
    // Told to the user interface as a VolumeWanted event.
    void VolumeWanted(bool missing, const std::string& folder, const std::string& name, uint16_t number) override;

private:
    UserInterface& ui_;
};

// What AppCore::Part holds.
class AppCorePart {
public:
    virtual ~AppCorePart() = default;
};

class AppCore {
public:
    explicit AppCore(UserInterface& ui);
    ~AppCore();
    AppCore(const AppCore&) = delete;
    AppCore& operator=(const AppCore&) = delete;

    UserInterface& ui;
    UiSegPrompter prompter{ui};
    AppState state;
    Options options;
    RunState run;
    ActivityLog log;

    // Expands set lines into file lists (ListMatchingFiles) and nothing else.
    TArchiver Archiver1;
    // Every backup, archive list and restore.
    TSegBuilder SegBuilder;
    // The verify pass reads archive lists with this one; it has no events connected.
    TSegArchiver SegArchiver;

    ListModel backupbox{true};    // the backup set (selection page)
    ListModel ListBox1{false};    // the exclusion list of the Go page
    ListModel pickedbox{false};   // the restore list
    ListModel ibox{false};        // the results of the file search

    // What the transfer window shows, while one is open.
    TransferView transfer;
    bool transferOpen = false;
    void OpenTransfer(const TransferView& view);
    void UpdateTransfer(const TransferView& view);
    void CloseTransfer();

    // Above this many files a backup puts several files into each contained archive (the format
    // counts archives in 16 bits). Tests lower it.
    size_t maxArchivesPerBackup = 65535;

    // What the last BuildBackupList could not take, each with its reason: files (in use, not
    // readable, no regular file) and folders below a set line that cannot be read are left out;
    // a set line's own folder that is missing or cannot be read is an error of the run.
    struct ListProblem {
        std::string path;
        std::string reason;
    };
    std::vector<ListProblem> listLeftOut;
    // The symbolic links and folders the listing kept beside the files (the archive extension
    // stores them as what they are).
    std::vector<std::string> listedItems;
    // When BuildBackupList began: the moment its changed-files test looked at the files' dates,
    // and so the set's last backup once a run of that list is done (SaveBackupLogFile).
    TDateTime listedAt = 0;
    // The oldest packed date of a file that the last backup left out although it would have taken
    // it (in use, not readable); -1 when none. The mark stays before it (SaveBackupLogFile), so the
    // next changed-files backup tries the file again.
    int32_t leftOutOldestDate = -1;
    void NoteLeftOutDate(int32_t fileDate) {
        if (fileDate != -1 && (leftOutOldestDate == -1 || fileDate < leftOutOldestDate)) leftOutOldestDate = fileDate;
    }
    std::vector<ListProblem> listErrors;
    // The size of each file of BackupList, as BuildBackupList found it.
    std::vector<int64_t> backupSizes;

    // State that a layer above app/ keeps for the program's life, made on first use: restore/
    // keeps its restore list's there (RestoreSideOf, restore/restore_side.h). T derives from
    // AppCorePart.
    template <class T>
    T& Part() {
        std::lock_guard<std::mutex> lock(partsMutex_);
        std::unique_ptr<AppCorePart>& slot = parts_[std::type_index(typeid(T))];
        if (!slot) slot = std::make_unique<T>();
        return static_cast<T&>(*slot);
    }

    // Starts the worker thread of an interactive backup or restore (after JoinWorker).
    void StartWorker(std::function<void()> run);
    // Waits for a worker thread started by a backup or a restore to end (nothing when none runs,
    // or when called from the worker itself).
    void JoinWorker();

    // Appends a line to the log window.
    void Log(const std::string& line);
    // Tells an event of a run (on the window thread): its log line, if it has one, is appended,
    // the transfer view takes what it shows of it (FoldIntoTransfer, app/transfer_progress.h) and
    // goes to the window while one is open, and the user interface is given the event.
    void Publish(const RunEvent& e);
    // Replaces the log window's lines (for a file list shown for display, or a loaded log file).
    void SetLogLines(std::vector<std::string> lines);
    void ClearLog();

private:
    // The thread that runs an interactive backup or restore.
    std::thread worker_;
    std::mutex partsMutex_;
    std::unordered_map<std::type_index, std::unique_ptr<AppCorePart>> parts_;
};

}  // namespace ok
