// The desktop session on a freedesktop.org system (Linux and the BSDs).
#include "platform/desktop_env.h"

#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/paths.h"

extern char** environ;

namespace ok {

namespace {

// An unset, empty or relative value gives "", which the callers take as the signal to use their
// default below HomeDir().
std::string EnvAbsolute(const char* name) {
    const char* v = std::getenv(name);
    if (v && v[0] == '/') return ExcludeTrailingPathDelimiter(v);
    return "";
}

bool LooksLikeUrl(const std::string& text) {
    // scheme ":" with a scheme of a letter followed by letters, digits, "+", "-" or ".".
    const size_t colon = text.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    for (size_t i = 0; i < colon; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
        if (i == 0 ? !letter : !(letter || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))
            return false;
    }
    return true;
}

}  // namespace

std::string HomeDir() {
    if (const char* h = std::getenv("HOME"); h && *h) return ExcludeTrailingPathDelimiter(h);
    struct passwd pw {};
    struct passwd* found = nullptr;
    // getpwuid_r keeps the strings of the entry in this buffer, so pw_dir is valid only while buf
    // lives.
    std::vector<char> buf(16384);
    // A user without an entry is not an error to getpwuid_r: it returns 0 and leaves found null,
    // hence both tests.
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
        return ExcludeTrailingPathDelimiter(found->pw_dir);
    return "";
}

std::string UserConfigDir() {
    std::string dir = EnvAbsolute("XDG_CONFIG_HOME");
    return dir.empty() ? HomeDir() + "/.config" : dir;
}

std::string UserDataDir() {
    std::string dir = EnvAbsolute("XDG_DATA_HOME");
    return dir.empty() ? HomeDir() + "/.local/share" : dir;
}

std::vector<std::string> SystemDataDirs() {
    std::vector<std::string> out;
    if (const char* v = std::getenv("XDG_DATA_DIRS"); v && *v) {
        std::string all = v;
        size_t start = 0;
        // The bound is inclusive, so a trailing colon yields one last empty part, which is skipped
        // below; start then becomes size() + 1 and ends the loop.
        while (start <= all.size()) {
            size_t end = all.find(':', start);
            if (end == std::string::npos) end = all.size();
            std::string part = all.substr(start, end - start);
            if (!part.empty() && part[0] == '/') out.push_back(ExcludeTrailingPathDelimiter(part));
            start = end + 1;
        }
    }
    // Reached also when the variable is set but holds no absolute folder. The order of the
    // variable's folders is kept otherwise.
    if (out.empty()) out = {"/usr/local/share", "/usr/share"};
    return out;
}

// Reads the file line by line, and a later valid assignment replaces an earlier one, as it would
// if a shell ran the file. Lines that are comments, set other keys or lack a proper quoted value
// leave the result as it was.
std::string DesktopDirFromUserDirs(const std::string& fileText, const std::string& home) {
    std::string result;
    size_t pos = 0;
    while (pos < fileText.size()) {
        size_t end = fileText.find('\n', pos);
        if (end == std::string::npos) end = fileText.size();
        std::string line = fileText.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        size_t i = line.find_first_not_of(" \t");
        if (i == std::string::npos || line[i] == '#') continue;
        static const std::string key = "XDG_DESKTOP_DIR=";
        if (line.compare(i, key.size(), key) != 0) continue;
        i += key.size();
        if (i >= line.size() || line[i] != '"') continue;
        // The value in double quotes, with the shell's backslash escapes inside them.
        std::string value;
        bool closed = false;
        for (++i; i < line.size(); ++i) {
            char c = line[i];
            if (c == '\\' && i + 1 < line.size()) {
                // The backslash is dropped and the next character taken as it stands, so an
                // escaped quote does not end the value.
                value += line[++i];
            } else if (c == '"') {
                closed = true;
                break;
            } else {
                value += c;
            }
        }
        if (!closed) continue;
        // The character after $HOME must be a slash or the end, so that "$HOMEWORK/x" is not
        // expanded. With home "/home/u", "$HOME/Desk" gives "/home/u/Desk", and "$HOME" alone
        // gives the home folder itself.
        if (value.compare(0, 5, "$HOME") == 0 && (value.size() == 5 || value[5] == '/')) {
            result = ExcludeTrailingPathDelimiter(home + value.substr(5));
        } else if (!value.empty() && value[0] == '/') {
            result = ExcludeTrailingPathDelimiter(value);
        } else {
            result.clear();  // a form the file format does not allow
        }
    }
    return result;
}

// Tries the tool, then the file, then the fixed name; each step that gives no usable folder falls
// through to the next.
std::string UserDesktopDir() {
    if (!FindProgramOnPath("xdg-user-dir").empty()) {
        std::string out;
        if (RunAndCapture({"xdg-user-dir", "DESKTOP"}, 5000, &out) == 0) {
            while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
            // Only the line ends at the tail were removed, so a newline still inside means the
            // output is more than one path, and it is not used.
            if (!out.empty() && out[0] == '/' && out.find('\n') == std::string::npos)
                return ExcludeTrailingPathDelimiter(out);
        }
    }
    const std::string home = HomeDir();
    const std::string file = UserConfigDir() + "/user-dirs.dirs";
    if (int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC); fd >= 0) {
        std::string text;
        char buf[4096];
        for (;;) {
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            // End of file and a read error both stop here, and what was read so far is still
            // parsed. The size test keeps a huge file from filling memory: text ends at 1 MiB plus
            // one buffer at most.
            if (n <= 0 || text.size() > (1u << 20)) break;
            text.append(buf, static_cast<size_t>(n));
        }
        ::close(fd);
        std::string dir = DesktopDirFromUserDirs(text, home);
        if (!dir.empty()) return dir;
    }
    return home + "/Desktop";
}

bool OpenWithDefaultApp(const std::string& fileOrUrl) {
    if (fileOrUrl.empty()) return false;
    // A file is passed as an absolute path, so that it can never be read as an option.
    const std::string target = LooksLikeUrl(fileOrUrl) ? fileOrUrl : ExpandFileName(fileOrUrl);
    // The first opener found decides the result: when xdg-open is installed but cannot be started,
    // gio is not tried.
    if (!FindProgramOnPath("xdg-open").empty()) return SpawnDetached({"xdg-open", target});
    if (!FindProgramOnPath("gio").empty()) return SpawnDetached({"gio", "open", target});
    return false;
}

std::string DefaultApplicationFor(const std::string& mimeType) {
    if (mimeType.empty()) return "";
    std::string out;
    // The first word of the answer that names a desktop entry.
    auto firstEntry = [&out]() -> std::string {
        size_t pos = 0;
        while (pos < out.size()) {
            const size_t start = out.find_first_not_of(" \t\r\n:", pos);
            if (start == std::string::npos) break;
            const size_t end = out.find_first_of(" \t\r\n", start);
            const std::string word = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
            // More than 8 characters means that something stands before ".desktop". In
            // "firefox.desktop\n" the word ends at the newline, has 15 characters and is returned.
            if (word.size() > 8 && word.compare(word.size() - 8, 8, ".desktop") == 0) return word;
            pos = end == std::string::npos ? out.size() : end;
        }
        return "";
    };
    if (!FindProgramOnPath("xdg-mime").empty()) {
        // An installed xdg-mime has the last word: if it fails or names no entry, the answer is ""
        // and gio is not asked.
        if (RunAndCapture({"xdg-mime", "query", "default", mimeType}, 5000, &out) != 0) return "";
        return firstEntry();
    }
    if (!FindProgramOnPath("gio").empty()) {
        // Its text is the user's language; the applications it names are desktop entry ids.
        if (RunAndCapture({"gio", "mime", mimeType}, 5000, &out) != 0) return "";
        return firstEntry();
    }
    return "";
}

bool MakeExecutable(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return false;
    const mode_t mode = st.st_mode & 07777;
    // Shifting a read bit right by 2 gives the execute bit of the same class: 0644 has the read
    // bits 0444, these become 0111, and the result is 0755. A 0600 file becomes 0700, so nobody
    // gains execute without having read.
    const mode_t withExec = mode | ((mode & (S_IRUSR | S_IRGRP | S_IROTH)) >> 2);
    return ::chmod(path.c_str(), withExec) == 0;
}

void MarkLauncherTrusted(const std::string& path) {
    if (FindProgramOnPath("gio").empty()) return;
    RunAndCapture({"gio", "set", ExpandFileName(path), "metadata::trusted", "true"}, 5000, nullptr);
}

// The tool takes the mime folder itself and reads the XML files in its packages subfolder, so
// those must be written before this call.
void RefreshMimeDatabase(const std::string& dataDir) {
    if (FindProgramOnPath("update-mime-database").empty()) return;
    RunAndCapture({"update-mime-database", ExpandFileName(dataDir + "/mime")}, 60000, nullptr);
}

void RefreshDesktopDatabase(const std::string& dataDir) {
    if (FindProgramOnPath("update-desktop-database").empty()) return;
    RunAndCapture({"update-desktop-database", ExpandFileName(dataDir + "/applications")}, 60000, nullptr);
}

std::string ResolveLinks(const std::string& path) {
    // With a null buffer realpath allocates the result, which must be freed after the copy. It
    // returns null for a path that does not exist, including a link whose target is gone.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string out = real;
    std::free(real);
    return out;
}

}  // namespace ok
