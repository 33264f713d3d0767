#pragma once
// Desktop entry files (the freedesktop.org launchers that stand for shortcuts and for the program
// that opens a file type): building their Exec command lines so that every argument reaches the
// program whole, formatting an entry, and reading one back.
//
// An Exec value goes through two layers of escaping. First the command line: an argument that
// holds a reserved character (blank, tab, newline, " ' \ > < ~ | & ; $ * ? # ( ) `) or is empty
// is put in double quotes, inside which ", `, $ and \ take a backslash; a literal % is written %%
// everywhere, since a single % starts a field code. Then the whole value follows the rules of a
// string value of the file: \ becomes \\, and newline, tab and carriage return become \n, \t, \r.
// A path with blanks, quotes, $ or % therefore arrives as exactly one argument and is never read
// as a second command, a redirection or a field code.
#include <string>
#include <utility>
#include <vector>

#include "platform/errors.h"

namespace ok {

// A desktop entry that cannot be read back (broken quoting, an unknown field code).
class EDesktopEntryError : public Exception { using Exception::Exception; };

// One argument in the command-line form of an Exec value (before string escaping).
std::string QuoteExecArgument(const std::string& argument);
// A field code such as "%f" is kept as it is; every other part is quoted.
struct ExecPart {
    std::string text;
    bool fieldCode = false;
};
// The command line of the arguments, separated by one blank (before string escaping).
std::string ExecCommandLine(const std::vector<ExecPart>& parts);
// The string escaping of a value of the file: \ -> \\, newline -> \n, tab -> \t, CR -> \r.
std::string EscapeDesktopString(const std::string& value);
// The reverse: \s \n \t \r \\ become their characters; any other backslash stays as it is.
std::string UnescapeDesktopString(const std::string& value);
// The Exec value, escaped for the file, that starts argv[0] with the other arguments literally.
std::string ExecValue(const std::vector<std::string>& argv);

// Splits an Exec value as a launcher does: undoes the string escaping, splits the command line
// at blanks outside double quotes and undoes the quoting, then expands the field codes: %% is a
// %; %f and %u stand for the one file a launcher starts the program with (files[0]; a launcher
// given several starts one program per file), every time they occur; %F and %U for all of
// files; a code with no file to stand for is dropped, as are %i, %c, %k and the deprecated codes. Throws EDesktopEntryError on an unclosed
// quote, a reserved character outside quotes, a field code inside quotes or an unknown code.
std::vector<std::string> ParseExecValue(const std::string& value,
                                        const std::vector<std::string>& files = {});

// The keys of a [Desktop Entry] group in the order they are written.
using DesktopKeys = std::vector<std::pair<std::string, std::string>>;
// The text of a desktop entry file: the group header, then key=value lines ended by LF. The
// values must already be escaped (EscapeDesktopString, ExecValue).
std::string FormatDesktopEntry(const DesktopKeys& keys);
// The raw (still escaped) values of the [Desktop Entry] group of a file's text; comments and
// other groups are passed over.
DesktopKeys ReadDesktopEntry(const std::string& text);
// The raw value of key in keys; "" when absent.
std::string DesktopValue(const DesktopKeys& keys, const std::string& key);

}  // namespace ok
