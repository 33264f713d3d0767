/*
 * Turns a backup command that names folders and files into one that names a set file, so that the
 * rest of the program handles a single form. Rewrite sorts the words into options, patterns and
 * paths, writes the paths to a set file in a temporary folder and returns new arguments. The
 * patterns stay in the object, and LeaveOut hands them out as a filter, so Rewrite has to run
 * first. Both work on the object from ThePathBackup, whose destructor removes the folder.
 */
#include "tools/path_backup.h"

#include <cstdlib>
#include <unistd.h>

#include "app/sets.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/rclone_file_system.h"
#include "platform/process_info.h"
#include "restore/history.h"

namespace okcli {

namespace {

// The options only this form takes, each with a value.
bool TakesValue(const std::string& name) {
    return name == "--name" || name == "--exclude" || name == "--exclude-file";
}

// Options of backup that take a value, to step over it.
bool BackupValueOption(const std::string& a) {
    return a == "--method" || a == "--segment-size" || a == "--password-fd" || a == "--password-command";
}

// A set file is named .set (there or not: a set on a disk that is not mounted is still a set).
bool IsSetFile(const std::string& path) { return ok::LowerCaseAscii(ok::ExtractFileExt(path)) == ".set"; }

std::string ReadFileText(const std::string& path) {
    std::unique_ptr<ok::FileStream> f = ok::Fs().OpenRead(path, ok::ShareMode::Shared);
    std::string text(static_cast<size_t>(std::max<int64_t>(0, f->Size())), '\0');
    if (!text.empty()) text.resize(f->ReadUpTo(text.data(), text.size()));
    f->Close();
    return text;
}

}  // namespace

// A function static, so its destructor runs at normal program exit and the set file stays in place
// for the whole backup.
PathBackup& ThePathBackup() {
    static PathBackup one;
    return one;
}

// folder_ is empty unless Rewrite made a folder. The entries go first because a folder must be
// empty to be removed.
PathBackup::~PathBackup() {
    if (folder_.empty()) return;
    std::vector<ok::DirEntry> entries;
    ok::Fs().ListDirectory(folder_, entries);
    for (const auto& e : entries) ok::Fs().Delete(folder_ + e.name);
    ok::Fs().RemoveDirectory(folder_);
}

std::optional<std::vector<std::string>> PathBackup::Rewrite(const std::vector<std::string>& args,
                                                            std::string& problem) {
    if (args.empty() || args[0] != "backup") return std::nullopt;
    std::vector<std::string> options, positional;
    std::optional<std::string> name;
    bool pathOptions = false, endOfOptions = false;
    // A failure is an empty list, not nullopt: Run looks at problem only when the optional holds a
    // value, and nullopt would pass the arguments on as the set file form.
    auto fail = [&](const std::string& why) {
        problem = why;
        return std::vector<std::string>{};
    };
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (endOfOptions || a.empty() || a[0] != '-' || a == "-") {
            positional.push_back(a);
            continue;
        }
        if (a == "--") {
            endOfOptions = true;
            continue;
        }
        const size_t eq = a.find('=');
        const std::string key = a.substr(0, eq);
        if (!TakesValue(key)) {
            options.push_back(a);
            // The value moves along with its option. In "--method lzh /data /backup", lzh would
            // otherwise count as a path; "--method=lzh" is already one word.
            if (BackupValueOption(key) && eq == std::string::npos && i + 1 < args.size()) options.push_back(args[++i]);
            continue;
        }
        pathOptions = true;
        std::string v;
        if (eq != std::string::npos) v = a.substr(eq + 1);
        else if (i + 1 < args.size()) v = args[++i];
        else return fail(key + " needs a value");
        if (key == "--name") {
            name = v;
        } else if (key == "--exclude") {
            if (v.empty()) return fail("--exclude needs a pattern");
            patterns_.push_back(v);
        } else {
            std::string text;
            try {
                text = ReadFileText(ok::ExpandFileName(v));
            } catch (const std::exception& e) {
                return fail("cannot read the exclude file " + v + ": " + e.what());
            }
            size_t at = 0;
            while (at < text.size()) {
                size_t end = text.find('\n', at);
                if (end == std::string::npos) end = text.size();
                std::string line = text.substr(at, end - at);
                if (!line.empty() && line.back() == '\r') line.pop_back();
                // '#' marks a comment only as the first character of a line; spaces are kept as
                // part of the pattern.
                if (!line.empty() && line[0] != '#') patterns_.push_back(line);
                at = end + 1;
            }
        }
    }
    // Without options of this form, too few words are left to the ordinary parser, so "backup
    // --help" still gets there.
    if (positional.size() < 2) return pathOptions ? std::optional(fail("backup needs PATH... DEST")) : std::nullopt;
    // backup SETFILE DEST: a set file (named .set) and its destination.
    const bool setForm = positional.size() == 2 && IsSetFile(ok::ExpandFileName(positional[0]));
    if (setForm && !pathOptions) return std::nullopt;
    if (setForm) return fail("--name, --exclude and --exclude-file are for backups of paths, not of a set file");
    // Two words whose first is an existing file mean a set file, whatever its extension. Adding
    // --name or --exclude makes the same file a path to back up.
    if (positional.size() == 2 && ok::Fs().FileExists(ok::ExpandFileName(positional[0])) && !pathOptions &&
        !ok::Fs().DirectoryExists(ok::ExpandFileName(positional[0])))
        return std::nullopt;  // a set file of another name, as before
    // Every word but the last names a path to back up.
    std::vector<std::string> lines;
    for (size_t k = 0; k + 1 < positional.size(); ++k) {
        std::string full = ok::ExpandFileName(positional[k]);
        while (full.size() > 1 && ok::IsPathDelimiter(full.back())) full.pop_back();
        // What is backed up lies on this machine; a remote is a destination.
        if (ok::IsRemoteDestination(full)) return fail("backup PATH is a file or folder of this machine, not " + positional[k]);
        if (ok::Fs().DirectoryExists(full)) lines.push_back(ok::IncludeTrailingPathDelimiter(full) + "*");
        else if (ok::Fs().FileExists(full)) lines.push_back(full);
        else {
            // Makes Run report a plain failure (status 1) instead of a usage error with the help
            // text (status 2).
            missingPath = true;
            return fail("nothing to back up at " + positional[k] + ": no such file or folder");
        }
        // Only the first path names the set: /data/docs and /data/notes.txt give "docs". Trailing
        // slashes were taken off above so that "/data/docs/" gives the same name.
        if (!name) name = ok::ExtractFileName(full);
    }
    // The name becomes a file name inside the temporary folder, so a separator or a dot name must
    // not lead elsewhere. name is set by now, as at least one path went through the loop.
    if (name->empty() || name->find_first_of("/\\\n\r") != std::string::npos || *name == "." || *name == "..")
        return fail("the set needs a name (--name NAME) without '/'");
    // The set file: NAME.set in a folder of this run's own.
    std::string tmpl = ok::IncludeTrailingPathDelimiter(ok::EnvironmentVariable("TMPDIR").value_or("/tmp")) +
                       "omnikeep-paths-XXXXXX";
    // mkdtemp writes the final name over the X's in tmpl and makes the folder for this user alone.
    if (!::mkdtemp(tmpl.data())) return fail("cannot make a temporary folder in " + ok::ExtractFilePath(tmpl));
    // Stored before the set file is written, so that the destructor cleans up even when writing
    // throws.
    folder_ = ok::IncludeTrailingPathDelimiter(tmpl);
    const std::string setFile = folder_ + *name + ".set";
    std::string text;
    for (const auto& l : lines) text += l + "\r\n";
    std::unique_ptr<ok::FileStream> f = ok::Fs().Create(setFile);
    f->Write(text.data(), text.size());
    f->Close();
    std::vector<std::string> out{"backup", setFile, positional.back()};
    out.insert(out.end(), options.begin(), options.end());
    return out;
}

// An empty function means that nothing is excluded. Otherwise the patterns are copied into the
// function, which then does not depend on this object.
std::function<bool(const std::string&)> PathBackup::LeaveOut() const {
    if (patterns_.empty()) return nullptr;
    const std::vector<std::string> patterns = patterns_;
    return [patterns](const std::string& path) {
        for (const auto& p : patterns) {
            // The file, or any folder it lies in.
            for (size_t end = path.size(); end > 1; end = path.find_last_of('/', end - 1)) {
                // For /data/a/b.txt the pattern is tried on the whole path, then on /data/a, then
                // on /data; the slash at index 0 ends the loop. A pattern that matches a folder
                // thus leaves out everything below it.
                if (ok::history::GlobMatches(p, path.substr(0, end))) return true;
                if (end == std::string::npos || end == 0) break;
            }
        }
        return false;
    };
}

}  // namespace okcli
