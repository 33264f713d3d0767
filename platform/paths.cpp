/*
 * Takes paths apart and rebuilds them as plain text, without asking the disk whether anything
 * exists. Only ExpandFileName depends on the process, since it puts the current folder before a
 * relative path; it then resolves "." and ".." by their spelling, so symbolic links are not taken
 * into account. Remote destinations are recognised first where a local rule would spoil them.
 */
#include "platform/paths.h"

#include "platform/rclone_file_system.h"

#include <unistd.h>

#include <cerrno>

#include <vector>

namespace ok {

namespace {

// Bytes outside A to Z pass unchanged, so UTF-8 sequences stay intact and the locale has no
// influence.
inline char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c; }

size_t NameStart(std::string_view path) {
    const size_t slash = path.rfind(kPathDelimiter);
    return slash == std::string_view::npos ? 0 : slash + 1;
}

std::string CurrentFolder() {
    std::string buf(256, '\0');
    for (;;) {
        if (::getcwd(buf.data(), buf.size())) return std::string(buf.c_str());
        // ERANGE means the buffer is too small, so it doubles (256, 512, ...); on another error
        // the root stands in for the current folder.
        if (errno != ERANGE) return "/";
        buf.resize(buf.size() * 2);
    }
}

}  // namespace

std::string ExtractFilePath(std::string_view path) { return std::string(path.substr(0, NameStart(path))); }

std::string ExtractFileName(std::string_view path) { return std::string(path.substr(NameStart(path))); }

std::string ExtractFileExt(std::string_view path) {
    const size_t start = NameStart(path);
    const size_t dot = path.rfind('.');
    // A dot before the name belongs to a folder: in "a.d/file" the dot is at 1 and the name starts
    // at 4, so there is no extension. For ".profile" the whole name is the extension.
    if (dot == std::string_view::npos || dot < start) return {};
    return std::string(path.substr(dot));
}

std::string ChangeFileExt(std::string_view path, std::string_view ext) {
    const size_t start = NameStart(path);
    size_t dot = path.rfind('.');
    if (dot == std::string_view::npos || dot < start) dot = path.size();
    std::string out(path.substr(0, dot));
    out += ext;
    return out;
}

std::string IncludeTrailingPathDelimiter(std::string_view path) {
    // A remote's own folder (rclone:REMOTE:) is REMOTE:./, never the root folder of its machine.
    if (!path.empty() && path.back() == ':' && IsRemoteDestination(path)) return std::string(path) + "./";
    std::string out(path);
    // An empty path stays empty, since a delimiter would turn it into the root folder.
    if (!out.empty() && !IsPathDelimiter(out.back())) out += kPathDelimiter;
    return out;
}

std::string ExcludeTrailingPathDelimiter(std::string_view path) {
    std::string out(path);
    // Removes one delimiter at most and keeps a lone "/", so "a//" becomes "a/".
    if (out.size() > 1 && IsPathDelimiter(out.back())) out.pop_back();
    return out;
}

bool IsAbsolutePath(std::string_view path) { return !path.empty() && IsPathDelimiter(path.front()); }

std::string ToStoredName(std::string_view nativePath) {
    std::string out(nativePath);
    for (char& c : out)
        if (c == kPathDelimiter) c = kStoredDelimiter;
    return out;
}

std::string FromStoredName(std::string_view storedName) {
    std::string out(storedName);
    for (char& c : out)
        if (c == kStoredDelimiter) c = kPathDelimiter;
    return out;
}

// The parts are views into the caller's text, which must outlive them. "/a/./b/../c" gives a and
// c: "b" is pushed, then taken off by "..". A ".." with nothing before it is dropped, so the text
// is read as starting at the root.
std::vector<std::string_view> LexicalComponents(std::string_view rest) {
    std::vector<std::string_view> parts;
    while (!rest.empty()) {
        const size_t slash = rest.find(kPathDelimiter);
        const std::string_view part = rest.substr(0, slash);
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    return parts;
}

std::string ExpandFileName(std::string_view path) {
    // A folder on a remote (rclone:REMOTE:PATH) is no path of this machine's.
    if (IsRemoteDestination(path)) return NormalizeRemotePath(path);
    std::string full = IsAbsolutePath(path) ? std::string(path) : IncludeTrailingPathDelimiter(CurrentFolder()) + std::string(path);
    const bool trailing = full.size() > 1 && IsPathDelimiter(full.back());
    const std::vector<std::string_view> parts = LexicalComponents(full);
    std::string out;
    for (const auto& p : parts) {
        out += kPathDelimiter;
        out += p;
    }
    // Everything cancelled out, as in "/a/../"; returning here keeps the trailing delimiter from
    // being added to the root.
    if (out.empty()) return "/";
    if (trailing) out += kPathDelimiter;
    return out;
}

std::string LowerCaseAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = LowerAscii(c);
    return out;
}

int CompareTextAscii(std::string_view a, std::string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i) {
        // Compared as unsigned, so that bytes from 128 up sort after ASCII whether or not char is
        // signed.
        const auto ca = static_cast<unsigned char>(LowerAscii(a[i]));
        const auto cb = static_cast<unsigned char>(LowerAscii(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

bool StartsWithTextAscii(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameTextAscii(text.substr(0, prefix.size()), prefix);
}

std::string UpperCaseAscii(std::string_view text) {
    std::string s(text);
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool HasDotDotComponent(std::string_view path) {
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        // Running to the size itself tests the last component too, as in "a/..". Both slashes
        // separate, so "a\..\b" is found as well, while "a..b" is not.
        if (i == path.size() || path[i] == '/' || path[i] == '\\') {
            if (path.substr(start, i - start) == "..") return true;
            start = i + 1;
        }
    }
    return false;
}

bool ExceedsNameLimits(std::string_view path) {
    constexpr size_t kMaxPath = 4095;  // PATH_MAX less its terminating NUL
    constexpr size_t kMaxName = 255;   // NAME_MAX
    if (path.size() > kMaxPath) return true;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && !IsPathDelimiter(path[i])) continue;
        // Lengths are in bytes, not characters: a component of 255 passes and one of 256 does not.
        if (i - start > kMaxName) return true;
        start = i + 1;
    }
    return false;
}

}  // namespace ok
