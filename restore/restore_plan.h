#pragma once
// The plan of a restore: from the archive list as read and the choices (the lines and what is
// selected, or a request), which files of which archive go where, which the run leaves alone,
// and whether it may run at all. PlanRestore is a pure function: it knows no window, writes
// nothing, and looks at the file system only through the holdsSomething question it is given
// (Overwrite off), so that a table of archive lists and choices tests it.
//
// Where the files go: back to the paths they came from (Original Location), or below the chosen
// folder (Different Location) at their path relative to the deepest folder that all chosen files
// share, so that one folder's files land directly in the chosen folder and no two files meet.
//
// The base folder of each archive is the folder below which nothing is passed through when it is
// a symbolic link: the chosen folder (Different Location), or (Original Location) the archive's
// own folder, its template's, or the folder all chosen files share when that lies above it,
// whatever the selection is. Every component of a stored name below it is opened without
// following a link; links above it, in the user's own path, are followed, as tar -C follows
// them.
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "restore/restore_request.h"

namespace ok {

// Why a plan refuses the run.
enum class PlanRefusal : uint8_t {
    None,
    ListChanged,  // a line no longer shows the entry it stood for: the archive must be opened again
    UnsafeName,   // a name, template or base folder could reach outside its folder (refusedName)
};

struct RestorePlan {
    struct File {
        std::string name;      // its name in the scan list (native), by which the entry is asked for
        std::string path;      // where it came from: the line the restore list shows for it
        std::string target;    // where it goes
        size_t base = 0;       // index into bases: nothing is made through a link below it
        bool yielded = false;  // an entry of the archive gave it (the run sets it)
    };
    struct Archive {
        uint16_t number = 0;
        size_t listIndex = 0;  // its index in the archive list
        std::vector<File> files;
        // Entries that come in the files' order are taken in that order (next: the file the next
        // entry is looked for as); from the first that does not, by name: exactly, then in
        // another letter case. The maps are made when first needed.
        size_t next = 0;
        bool inOrder = true;
        std::unordered_multimap<std::string, size_t> exact;   // name -> file
        std::unordered_multimap<std::string, size_t> folded;  // lower-cased name -> file
        std::string damage;    // why the archive itself could not be read on, when it could not (the run sets it)
    };

    PlanRefusal refusal = PlanRefusal::None;
    std::string refusedName;        // UnsafeName: the name, or the template, refused
    std::vector<Archive> archives;  // in the archive list's order, only those with files to restore
    std::vector<std::string> bases; // the base folders (absolute, ending in '/')
    std::vector<char> keepLine;     // each line of the choices: one of its files is restored
    size_t linesLeft = 0;
    int32_t keptExisting = 0;       // files left alone because their target holds something
    std::string destination;        // Different Location: the chosen folder (ending in '/'); else ""
    std::string statusFolder;       // where the status says the run restores to ("" when nothing)

    // The file of archive a that an entry of this name gives: one of exactly that name, or else
    // one whose name differs in letter case alone, as the expansion matches them; of several (a
    // file archived twice) the first not given yet. nullptr when none.
    File* Take(Archive& a, const std::string& entryName);
};

// True when something is at the path (a file, a folder or a link): Overwrite off leaves it.
using HoldsSomething = std::function<bool(const std::string& path)>;

RestorePlan PlanRestore(const TSegArcList& list, const RestoreChoices& choices, const HoldsSomething& holdsSomething);

}  // namespace ok
