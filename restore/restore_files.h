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
#include <memory>
#include <string>
#include <unordered_set>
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

// Folders below one base folder, made and checked once per run.
class SafeFolders {
public:
    // base: the restore's base folder (absolute, ending in '/'). It is made with its parents when
    // missing, as the user or the archive names it; what lies below it is checked.
    explicit SafeFolders(std::string base) : base_(std::move(base)) {}
    const std::string& Base() const { return base_; }

    // Makes the base folder with any missing parents; throws EInOutError with the system's reason
    // when it cannot be made.
    void MakeBase();

    // Makes folder (a folder below or equal to the base, ending in '/') and the folders between,
    // each only when it is missing. Returns "" when it is there, else why it is not: a component
    // below the base that is a symbolic link or not a folder, or the system's reason a folder
    // could not be made.
    std::string Make(const std::string& folder);

private:
    std::string base_;
    bool baseMade_ = false;
    std::unordered_set<std::string> made_;  // folders found or made (and checked) in this run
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

    // A name for a new temporary in folder (ending in '/'); EInOutError when none is free.
    std::string Fresh(const std::string& folder);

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
