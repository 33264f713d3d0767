#pragma once
// omnikeep backup PATH... DEST: folders (with their subfolders) and files backed up without a
// set file. The paths become the lines of a set file of the run's own, named after the set
// (--name, or the first path's name), in a private temporary folder; --exclude PATTERN
// (repeatable) and --exclude-file F (a pattern a line, '#' comments) leave out every file whose
// path, or one of whose folders, matches (patterns as omnikeep find takes them).
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace okcli {

class PathBackup {
public:
    PathBackup() = default;
    ~PathBackup();
    PathBackup(const PathBackup&) = delete;
    PathBackup& operator=(const PathBackup&) = delete;

    // For "backup PATH... DEST" (the first word after backup is a folder, or a file that is not
    // a set): writes the set file and returns the arguments with it in the paths' place and the
    // options of this form taken out. nullopt when the arguments are of the set file form, or
    // (problem set) when they are wrong.
    std::optional<std::vector<std::string>> Rewrite(const std::vector<std::string>& args, std::string& problem);

    // The problem Rewrite set is a path that is not there (a failure, not an error of the words).
    bool missingPath = false;

    // Answers true for the files to leave out; empty when nothing is excluded.
    std::function<bool(const std::string&)> LeaveOut() const;

private:
    std::string folder_;
    std::vector<std::string> patterns_;
};

// The one of this run, for the backup command.
PathBackup& ThePathBackup();

}  // namespace okcli
