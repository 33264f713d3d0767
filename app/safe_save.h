#pragma once
// Rewriting one of the program's text files (a set, the settings, a log) without putting the
// earlier contents at risk: the new lines go to a temporary file beside it, which then replaces
// the file in one rename. A failed write leaves the old file as it was.
#include <string>
#include <vector>

namespace ok {

// Writes lines, each followed by CR LF, as the new contents of path. When path is a symbolic
// link, or the folder does not let a temporary file be made beside it, the file is rewritten in
// place instead (keeping the link). Throws the platform's file errors (EFCreateError,
// EWriteError).
void ReplaceTextFile(const std::string& path, const std::vector<std::string>& lines);

}  // namespace ok
