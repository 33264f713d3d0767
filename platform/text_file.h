#pragma once
// The program's own text files (settings, sets, exclusion lists, logs): one item per line, lines
// written with CR LF and always rewritten whole; reading accepts CR LF, LF or CR.
#include <string>
#include <vector>

namespace ok {

// Reads every line of the file. A final line end does not make an extra empty line; an empty line
// between two line ends is a line. Throws EFOpenError / EReadError.
std::vector<std::string> ReadTextLines(const std::string& path);
// The same, from text already in memory.
std::vector<std::string> SplitTextLines(const std::string& text);
// Writes each line followed by CR LF, replacing the file. Throws EFCreateError / EWriteError; a
// failed write or close never passes as success.
void WriteTextLines(const std::string& path, const std::vector<std::string>& lines);

}  // namespace ok
