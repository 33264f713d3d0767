#pragma once
// The wildcard file lister that turns backup-set lines and searched folders into file lists.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ok {

// The engine's matching rule. Name and mask are compared in lower case (ASCII), each split at its
// last "." into base and extension (the extension keeps its dot; a mask without one gets "*").
// Base and extension each match under this pattern rule: "*" matches anything; "" only "";
// otherwise the text must start with the pattern's characters up to its first "*" after the first
// position ("?" matches any character), and without such a "*" must be exactly that long. A "*"
// as the first character of a longer pattern is an ordinary character. So "*.txt" matches
// Notes.TXT but not notes.txt2. The every-file mask "*.*" matches every name, also one without a
// dot (README, Makefile), as the directory search of this platform does.
bool MatchesMask(std::string_view name, std::string_view mask);

// Told of what a listing passes over although the mask names it: an entry that is no regular
// file (a FIFO, a socket, a device), an entry or a folder that cannot be read, with the reason.
using TListLeftOutEvent = std::function<void(const std::string& path, const std::string& reason)>;

struct ListOptions {
    bool recursive = false;  // every subfolder too
    // The walk stays on the file system of the folder it starts in (a search of one volume does
    // not wander into /proc or another disk).
    bool oneVolume = false;
    // Names beginning with "." are passed over, files and folders alike (the file search's drive
    // walk). A backup lists them like every other name.
    bool skipDotNames = false;
    TListLeftOutEvent onLeftOut;
    // A backup's walk: told of what it keeps beside the files, as what it is (never followed):
    // each symbolic link whose name the mask takes (to a file, to a folder, or to nothing), and
    // each folder the walk keeps (path ending in '/'): every folder it walks for the every-file
    // mask "*.*" (so empty folders are kept), else those that hold something kept. Without it,
    // a link to a file is listed as the file (the file search's walk).
    std::function<void(const std::string& path)> onItem;
    // Told before each folder is read how many files are listed so far; when it returns false
    // the walk ends there (the list keeps what was listed). For a walk the user may stop.
    std::function<bool(size_t listed)> visit;
};

// Clears list and fills it with folder + name of every matching file. The specification is a
// folder, "/", a mask, and optionally "/S" (any case) for every subfolder too; an empty one
// leaves list untouched. A specification without a mask (ending in "/"), or one whose last part
// names an existing folder and holds no wildcard, takes that folder's files as "*.*" below it
// does. Only regular files (or links to them) are listed; a subfolder's files
// come at the place where the subfolder is met in its parent (entries are taken in name order,
// ignoring ASCII case); folders reached through a symbolic link are not entered. A missing or
// unreadable folder yields nothing.
void ListMatchingFiles(std::vector<std::string>& list, const std::string& specification);
// The same with the folder + mask and the options given apart (no "/S" parsing), for callers
// whose mask could itself read as "S".
void ListMatchingFiles(std::vector<std::string>& list, const std::string& folderAndMask, const ListOptions& options);

}  // namespace ok
