#pragma once
// Rewriting one of the program's text files (a set, the settings, a log) without putting the
// earlier contents at risk: the new lines go to a temporary file beside it, flushed to the
// device, which then replaces the file in one rename. A failed write leaves the old file as it
// was, and a crash after the rename cannot leave the new name without its contents.
#include <cstdint>
#include <string>
#include <vector>

namespace ok {

// Writes lines, each followed by CR LF, as the new contents of path. With fileDate (a packed
// date, not -1) the new file carries that last-write time from the moment it takes the name, so
// that no reader ever sees it with another. When path is a symbolic link, or the folder does not
// let a temporary file be made beside it, the file is rewritten in place instead (keeping the
// link) and dated after. Throws the platform's file errors (EFCreateError, EWriteError; a date
// that cannot be set is an EWriteError).
void ReplaceTextFile(const std::string& path, const std::vector<std::string>& lines, int32_t fileDate = -1);

}  // namespace ok
