#pragma once
// Where a restore puts its files and how it gets them there:
// - the deepest folder that all chosen files share, below which a restore to another folder
//   keeps their tree;
// - folders made below the restore's base folder, never through a symbolic link (as libarchive's
//   secure-symlinks extraction: every component below the base must be a real folder);
// - the hidden temporary each file is written to in its target folder before it takes its name,
//   and a note of the folders that hold them, so that the temporaries of a run that was killed
//   are removed by the next run.
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/file_system.h"

namespace ok {

// The deepest folder (ending in '/') that holds every path given to Add; "" when they share none
// (or none was added).
class CommonFolder {
public:
    void Add(const std::string& path);
    const std::string& Folder() const { return folder_; }

private:
    std::string folder_;
    bool any_ = false;
};

// Folders below one base folder, made where missing and held open: each component below the
// base is opened relative to the one above it without following a symbolic link, once while the
// folder is in use (a run writes one folder's files together), and the files of a folder are
// then made and renamed relative to it.
class SafeFolders {
public:
    // base: the restore's base folder (absolute, ending in '/'). It is made with its parents when
    // missing, as the user or the archive names it; what lies below it is checked.
    explicit SafeFolders(std::string base) : base_(std::move(base)) {}
    const std::string& Base() const { return base_; }

    // Makes the base folder with any missing parents and opens it; throws EInOutError with the
    // system's reason when it cannot be had.
    void MakeBase();

    // The folder (below or equal to the base, ending in '/'), made where missing. Null, with why
    // set, when it cannot be had: a component below the base is a symbolic link or not a folder,
    // or the system's reason a folder could not be made. Valid until the next call.
    FolderHandle* Open(const std::string& folder, std::string& why);
    // As Open, the handle shared: it stays open for its holders after this list lets it go (a
    // file placed on another thread keeps its folder).
    std::shared_ptr<FolderHandle> Share(const std::string& folder, std::string& why);
    // "" when the folder is there (made where missing), else why not.
    std::string Make(const std::string& folder) {
        std::string why;
        Open(folder, why);
        return why;
    }

private:
    static constexpr size_t kHeld = 16;  // folders held open at once
    std::string base_;
    std::shared_ptr<FolderHandle> baseFolder_;
    std::list<std::pair<std::string, std::shared_ptr<FolderHandle>>> held_;  // most recent first
};

// The temporaries of one restore run. Each is named ".okrestore-" + the run's id + "-" + a
// number + ".tmp" in the folder of the file it stands for; before the first one is made in a
// folder, the folder is noted in the run's journal, a file in journalFolder that the run holds
// locked while it lives. A journal nobody holds belongs to a run that was killed: the next run
// removes that run's temporaries from the folders it names, then the journal.
class RestoreTemporaries {
public:
    // journalFolder "" keeps no journal (nothing is found again after a kill).
    explicit RestoreTemporaries(const std::string& journalFolder);
    ~RestoreTemporaries();
    RestoreTemporaries(const RestoreTemporaries&) = delete;
    RestoreTemporaries& operator=(const RestoreTemporaries&) = delete;

    // The name (without folder) for the next temporary in folder (ending in '/'), noting the
    // folder in the journal first. The name is made with an exclusive create: one that is taken
    // asks for the next.
    std::string Name(const std::string& folder);
    // Tries with each next name are bounded: a folder where this many are taken refuses.
    static constexpr int kAttempts = 1000;

    // Removes the temporaries of the runs whose journal in journalFolder nobody holds.
    static void RemoveLeftovers(const std::string& journalFolder);

private:
    std::string journalFolder_;
    std::string runId_;
    std::string journalPath_;
    std::unique_ptr<FileStream> journal_;
    std::unordered_set<std::string> noted_;
    uint64_t counter_ = 0;
};

}  // namespace ok
