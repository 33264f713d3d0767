#pragma once
// The lines a drop adds to a list: a folder dragged from a folder tree, or files dragged from a
// file list. The set editing in the core offers no such call yet; the window builds the lines
// here, in one place.
#include <string>

namespace ok {

// A folder from a tree: its path with exactly one trailing '/', followed by the filter box's text
// (/home/ann/docs/ and "*.txt" give /home/ann/docs/*.txt). "" when no folder is selected (the
// tree reports "?") or the path is empty: nothing is added then.
std::string FolderDropLine(const std::string& folder, const std::string& filter);

// A file from a file list: the folder shown followed by the file's name. "" when either is
// missing.
std::string FileDropLine(const std::string& folder, const std::string& name);

}  // namespace ok
