#pragma once
// Path helpers: the one place that knows how paths are spelled on this platform.
//
// Native paths use '/' as separator. Names stored inside archives always use '\' (the archive
// format's separator); ToStoredName / FromStoredName convert at that boundary. Letter case is kept
// as the file system has it; the ASCII case helpers serve the comparisons that the archive format
// itself defines as case-insensitive.
#include <string>
#include <string_view>
#include <vector>

namespace ok {

constexpr char kPathDelimiter = '/';
constexpr char kStoredDelimiter = '\\';

inline bool IsPathDelimiter(char c) { return c == kPathDelimiter; }

// Folder part: everything up to and including the last '/' ("" when there is none).
std::string ExtractFilePath(std::string_view path);
// Name part: everything after the last '/'.
std::string ExtractFileName(std::string_view path);
// Extension of the name part, with its dot ("" when the name has no dot).
std::string ExtractFileExt(std::string_view path);
// The path with the extension of its name part replaced by ext (added when there is none).
std::string ChangeFileExt(std::string_view path, std::string_view ext);
// The path with exactly one trailing '/' added when it has none ("" stays "").
std::string IncludeTrailingPathDelimiter(std::string_view path);
// The path with one trailing '/' removed, if it has one (the root "/" stays "/").
std::string ExcludeTrailingPathDelimiter(std::string_view path);
bool IsAbsolutePath(std::string_view path);

// Native path <-> archive stored name: '/' <-> '\'. Nothing else changes.
std::string ToStoredName(std::string_view nativePath);
std::string FromStoredName(std::string_view storedName);

// The names of a path between its '/'s, with "." and empty ones gone and each ".." taking the one
// before it away (lexically; never above the first).
std::vector<std::string_view> LexicalComponents(std::string_view path);
// The absolute form of path: relative paths are taken from the current folder; "." and ".."
// components and repeated separators are resolved lexically (links are not followed).
std::string ExpandFileName(std::string_view path);

// ASCII-only case folding and comparison; bytes >= 0x80 compare as they are.
std::string LowerCaseAscii(std::string_view text);
std::string UpperCaseAscii(std::string_view text);
int CompareTextAscii(std::string_view a, std::string_view b);
inline bool SameTextAscii(std::string_view a, std::string_view b) { return CompareTextAscii(a, b) == 0; }
bool StartsWithTextAscii(std::string_view text, std::string_view prefix);

// True when a component of the path (split at '/' or '\') is "..": such a name could reach
// outside the folder it is meant to stay in.
bool HasDotDotComponent(std::string_view path);
// True when the path is longer than the system takes (4095 bytes), or one of its names is (255
// bytes): no file of that name can be made or opened.
bool ExceedsNameLimits(std::string_view path);

}  // namespace ok
