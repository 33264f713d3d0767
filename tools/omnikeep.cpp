// omnikeep: backups and restores for scripts and machines without a display, on the same core
// as the window.
//
//   omnikeep list    ARCHIVE.001
//   omnikeep verify  ARCHIVE.001
//   omnikeep restore ARCHIVE.001 [--to DIR] [--overwrite] [PATH...]
//   omnikeep backup  SETFILE DEST [--method M] [--changed] [--no-subdirs]
//
// A password is read from the terminal without echo (--password-prompt) or as one line from an
// open file descriptor (--password-fd N), never from the command line; it becomes the archive
// key as in the window's password dialog. Questions the components ask (a missing segment, a
// wrong disk) are answered Cancel, so an unattended run ends instead of waiting.
//
// Exit status: 0 done; 1 the operation failed or was incomplete (an error, a file not written,
// a damaged file); 2 bad arguments.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/app_core.h"
#include "app/backup_run.h"
#include "app/destination.h"
#include "app/logfiles.h"
#include "app/program_dir.h"
#include "app/sets.h"
#include "app/settings.h"
#include "app/unattended_backup.h"
#include "platform/file_date.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/std_streams.h"
#include "restore/archive_check.h"
#include "restore/restore_list.h"
#include "restore/restore_run.h"

namespace {

constexpr int kDone = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

constexpr const char* kGeneralHelp =
    "usage: omnikeep COMMAND [OPTIONS] ...\n"
    "\n"
    "Backups and restores of Omni-Keep archives without a window.\n"
    "\n"
    "Commands:\n"
    "  list ARCHIVE.001       every archived file with its size, date and method\n"
    "  verify ARCHIVE.001     decode every file and check its checksum; names each damaged file\n"
    "  restore ARCHIVE.001 [--to DIR] [--overwrite] [PATH...]\n"
    "                         restore the files (all, or those named) to where they came from,\n"
    "                         or below DIR\n"
    "  backup SETFILE DEST [--method M] [--changed] [--no-subdirs]\n"
    "                         back up the files of a backup set into DEST\n"
    "  help [COMMAND]         this text, or the help of one command\n"
    "\n"
    "Password options (every command):\n"
    "  --password-prompt      read the password from the terminal, without echo\n"
    "  --password-fd N        read the password as one line from file descriptor N\n"
    "  A password is never taken from the command line.\n"
    "\n"
    "Exit status: 0 done; 1 failed or incomplete; 2 bad arguments.\n";

constexpr const char* kListHelp =
    "usage: omnikeep list ARCHIVE.001 [--password-prompt | --password-fd N]\n"
    "\n"
    "Prints one line per archived file: size in bytes, date and time (mm/dd/yyyy hh:nn:ss),\n"
    "method (none, rle, lzh, lzh5; '+key' when written under a password) and the path the file\n"
    "had when it was backed up. Every segment is read; nothing is written.\n";

constexpr const char* kVerifyHelp =
    "usage: omnikeep verify ARCHIVE.001 [--password-prompt | --password-fd N]\n"
    "\n"
    "Decodes every archived file to nowhere and checks its checksum. Prints one line\n"
    "'DAMAGED path: reason' for each file that fails, then how many files are sound.\n"
    "An archive written under a password needs it. Exit status 1 when any file is not sound.\n";

constexpr const char* kRestoreHelp =
    "usage: omnikeep restore ARCHIVE.001 [--to DIR] [--overwrite] [PATH...]\n"
    "                        [--password-prompt | --password-fd N]\n"
    "\n"
    "Restores the archived files to the folders they came from, or with --to below DIR (made\n"
    "when missing), keeping their tree below the deepest folder all chosen files share.\n"
    "PATH arguments choose files by the path 'omnikeep list' shows; a PATH ending in '/'\n"
    "chooses every file below that folder. Without --overwrite an existing file is never\n"
    "replaced, and no folder below the restore's folder is passed through when it is a symbolic\n"
    "link. Each file is written under a temporary name and put in place only after its checksum\n"
    "passed. A damaged file costs that file only: every file that could not be restored is\n"
    "named with the reason, and the exit status is then 1. The restore is logged to the set's\n"
    ".log file, as in the window.\n";

constexpr const char* kBackupHelp =
    "usage: omnikeep backup SETFILE DEST [--method M] [--changed] [--no-subdirs]\n"
    "                       [--password-prompt | --password-fd N]\n"
    "\n"
    "Backs up the files the lines of the backup set SETFILE name into the existing folder\n"
    "DEST, as segment files named after the set (NAME.001, ...).\n"
    "  --method M     none, rle, lzh or lzh5 (default: the options file's, else lzh5)\n"
    "  --changed      only files changed since the set's last backup (its .log file)\n"
    "  --no-subdirs   do not include subfolders\n"
    "The temporary folder and the locked-files option come from the options file.\n"
    "Exit status 0 only when every file of the set was written.\n";

void Err(const std::string& text) { std::fprintf(stderr, "omnikeep: %s\n", text.c_str()); }

int UsageError(const std::string& text, const char* help) {
    Err(text);
    std::fputs(help, stderr);
    return kUsage;
}

// Messages go to standard error, each on one line; every question takes its safe answer
// (Cancel), so that a run without anyone to answer ends instead of waiting. "Left out" lines of
// the log are reported. A volume message (a segment that is not there, or not the one expected)
// is not echoed: the error that its Cancel brings is told as what it means, an incomplete
// archive, with the segment that is missing or short.
class CommandLineUserInterface final : public ok::ConsoleUserInterface {
public:
    CommandLineUserInterface() : ok::ConsoleUserInterface("omnikeep") {}
    ok::AppCore* core = nullptr;

    void ShowMessage(const std::string& text, ok::MessageKind) override { Err(Explain(ok::OneLine(text))); }
    bool AskOkCancel(const std::string& text, ok::MessageKind kind) override {
        if (core && NoteVolumeMessage(text)) return false;
        return ok::ConsoleUserInterface::AskOkCancel(text, kind);
    }

    // The text of an error, with a cancelled volume message told as what it means.
    std::string Explain(const std::string& text) const {
        static const std::string kAborted = "(TSegArchiver) Operation aborted by user";
        if (volumeProblem_.empty() || text.size() < kAborted.size() ||
            text.compare(text.size() - kAborted.size(), kAborted.size(), kAborted) != 0)
            return text;
        return text.substr(0, text.size() - kAborted.size()) + volumeProblem_;
    }

private:
    // Takes note of a volume message about the segment being opened; false for other questions.
    bool NoteVolumeMessage(const std::string& text) {
        const ok::TSegArchiver& b = core->SegBuilder;
        const bool missing = text.rfind("Unable to locate \"", 0) == 0;
        const bool wrong = text.rfind("Incorrect segmented mounted!", 0) == 0;
        if (!missing && !wrong) return false;
        const std::string dir = ok::IncludeTrailingPathDelimiter(b.SegDir());
        const std::string name = b.SegName;
        const uint16_t n = b.SegNumber;
        if (wrong) {
            volumeProblem_ = "the archive is incomplete: " + dir + name + " is not segment " + std::to_string(n) +
                             " of this archive";
            return true;
        }
        volumeProblem_ = "the archive is incomplete: segment " + name + " is missing from " + dir;
        if (n > 1) {
            // The segment before it may be the one that is short.
            const std::string before = b.SegmentFileName(static_cast<uint16_t>(n - 1));
            std::string path = dir + before;
            if (!ok::Fs().FileExists(path)) path = ok::FindFileNoCase(dir, before);
            const int64_t size = path.empty() ? -1 : ok::Fs().FileSize(path);
            if (size >= 0 && size < b.SegSize())
                volumeProblem_ = "the archive is incomplete: " + ok::ExtractFileName(path) + " is cut short (" +
                                 std::to_string(size) + " bytes, segments of " + std::to_string(b.SegSize()) +
                                 ") or segment " + name + " is missing from " + dir;
        }
        return true;
    }

    std::string volumeProblem_;
};

struct Options {
    std::string command;
    std::vector<std::string> positional;
    std::optional<std::string> to;
    std::optional<std::string> method;
    bool overwrite = false;
    bool changed = false;
    bool noSubdirs = false;
    bool passwordPrompt = false;
    std::optional<int> passwordFd;
    bool verbose = false;
    bool help = false;
};

const char* HelpFor(const std::string& command) {
    if (command == "list") return kListHelp;
    if (command == "verify") return kVerifyHelp;
    if (command == "restore") return kRestoreHelp;
    if (command == "backup") return kBackupHelp;
    return kGeneralHelp;
}

// Parses the options of one command; "" when they are fine, else what is wrong.
std::string ParseOptions(const std::vector<std::string>& args, Options& o) {
    const bool restore = o.command == "restore";
    const bool backup = o.command == "backup";
    bool endOfOptions = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](const char* name) -> std::optional<std::string> {
            if (i + 1 >= args.size()) return std::nullopt;
            (void)name;
            return args[++i];
        };
        if (endOfOptions || a.empty() || a[0] != '-' || a == "-") {
            o.positional.push_back(a);
            continue;
        }
        if (a == "--") {
            endOfOptions = true;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--verbose" || a == "-v") {
            o.verbose = true;
        } else if (a == "--password-prompt") {
            o.passwordPrompt = true;
        } else if (a == "--password-fd") {
            const auto v = value("--password-fd");
            if (!v) return "--password-fd needs a file descriptor number";
            char* end = nullptr;
            errno = 0;
            const long n = std::strtol(v->c_str(), &end, 10);
            if (v->empty() || *end != '\0' || errno != 0 || n < 0 || n > 65535)
                return "--password-fd needs a file descriptor number, not \"" + *v + "\"";
            o.passwordFd = static_cast<int>(n);
        } else if (a == "--password" || a.rfind("--password=", 0) == 0) {
            return "a password is never taken from the command line: use --password-prompt or --password-fd N";
        } else if (restore && a == "--to") {
            const auto v = value("--to");
            if (!v || v->empty()) return "--to needs a folder";
            o.to = *v;
        } else if (restore && a == "--overwrite") {
            o.overwrite = true;
        } else if (backup && a == "--method") {
            const auto v = value("--method");
            if (!v) return "--method needs one of none, rle, lzh, lzh5";
            if (!ok::IsCompressionName(*v))
                return "unknown method \"" + *v + "\": use none, rle, lzh or lzh5";
            o.method = *v;
        } else if (backup && a == "--changed") {
            o.changed = true;
        } else if (backup && a == "--no-subdirs") {
            o.noSubdirs = true;
        } else {
            return "unknown option " + a + " for " + o.command;
        }
    }
    if (o.passwordPrompt && o.passwordFd) return "give either --password-prompt or --password-fd, not both";
    return "";
}

// One line from a descriptor, without its line end; throws on a read error.
std::string ReadPasswordFromFd(int fd) {
    ok::FdStream in(fd);
    std::string line;
    char c;
    while (line.size() < 4096) {
        size_t n;
        try {
            n = in.Read(&c, 1);
        } catch (const ok::Exception& e) {
            throw ok::Exception("cannot read the password from file descriptor " + std::to_string(fd) + ": " +
                                e.Message());
        }
        if (n == 0 || c == '\n') break;
        line += c;
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return line;
}

// The password from the controlling terminal, typed without echo.
std::string ReadPasswordFromTerminal() {
    const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) throw ok::Exception("no terminal to read the password from: use --password-fd N");
    termios saved{};
    const bool haveTerminal = ::tcgetattr(fd, &saved) == 0;
    if (haveTerminal) {
        termios quiet = saved;
        quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHONL));
        quiet.c_lflag |= ICANON;
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    const char prompt[] = "Password: ";
    [[maybe_unused]] ssize_t w = ::write(fd, prompt, sizeof prompt - 1);
    std::string line;
    try {
        line = ReadPasswordFromFd(fd);
    } catch (...) {
        if (haveTerminal) ::tcsetattr(fd, TCSAFLUSH, &saved);
        ::close(fd);
        throw;
    }
    if (haveTerminal) ::tcsetattr(fd, TCSAFLUSH, &saved);
    w = ::write(fd, "\n", 1);
    ::close(fd);
    return line;
}

// The key from the password options; nullopt when none was asked for. Throws on a read error.
std::optional<int32_t> KeyFromOptions(const Options& o) {
    if (!o.passwordPrompt && !o.passwordFd) return std::nullopt;
    std::string password = o.passwordFd ? ReadPasswordFromFd(*o.passwordFd) : ReadPasswordFromTerminal();
    if (password.empty()) throw ok::Exception("the password is empty");
    const int32_t key = ok::PasswordKey(password);
    // The password is not kept once its key is known.
    std::fill(password.begin(), password.end(), '\0');
    return key;
}

std::string FormatPackedDate(int32_t date) {
    const ok::FatDateFields f = ok::UnpackFileDate(date);
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", f.month % 100, f.day % 100, f.year % 10000,
                  f.hour % 100, f.minute % 100, f.second % 100);
    return text;
}

// What stands in the way of reading the file as the first segment of an archive ("" when
// nothing does): every segment file begins with "SSeg", its version and its number.
std::string NotAFirstSegment(const std::string& path) {
    uint8_t id[8] = {0};
    size_t got = 0;
    try {
        std::unique_ptr<ok::FileStream> f = ok::Fs().OpenRead(path, ok::ShareMode::Shared);
        got = f->ReadUpTo(id, sizeof id);
        f->Close();
    } catch (const ok::Exception& e) {
        return e.Message();
    }
    if (got < sizeof id || std::memcmp(id, "SSeg", 4) != 0) return "it is not an Omni-Keep archive";
    const int version = id[4] | (id[5] << 8);
    const int number = id[6] | (id[7] << 8);
    if (number == 1) return "";
    if (version != 501) return "its segment header is damaged";
    return "it is segment " + std::to_string(number) + " of an archive; give its first segment (.001)";
}

// The archive of the command opened as the window's Open does; false (with the message shown)
// when it cannot be listed.
bool OpenArchive(ok::AppCore& core, const std::string& archive) {
    std::string full = ok::ExpandFileName(archive);
    // Segment files are the program's own names: HOME.001 is the segment home.001 as well.
    if (!ok::Fs().FileExists(full)) {
        const std::string found = ok::FindFileNoCase(ok::ExtractFilePath(full), ok::ExtractFileName(full));
        if (!found.empty()) full = found;
    }
    if (!ok::Fs().FileExists(full)) {
        Err("cannot open archive " + archive + ": no such file");
        return false;
    }
    const std::string wrong = NotAFirstSegment(full);
    if (!wrong.empty()) {
        Err("cannot open archive " + archive + ": " + wrong);
        return false;
    }
    core.state.SetName = ok::ArchiveSetName(full);
    core.state.DestPath = ok::ExtractFilePath(full);
    core.SegBuilder.SetSegDir(ok::ExtractFilePath(full));
    core.restoreSide.OpenDialog2FileName = full;
    ok::ClearRestoreList(core);
    return ok::LoadArchiveList(core);
}

void SetUpCore(ok::AppCore& core) {
    core.state.ProgramDir = ok::ResolveProgramDir();
    ok::ReadOptionsFile(core);
    core.state.AutoMode = true;  // nobody to answer: no change-disk prompts, no questions
}

int List(ok::AppCore& core, const Options& o) {
    if (!OpenArchive(core, o.positional[0])) return kFailed;
    const ok::ArchiveListing listing = ok::ListArchiveFiles(core);
    for (const auto& f : listing.files) {
        const std::string method = ok::MethodName(f.method) + (f.locked ? "+key" : "");
        std::printf("%12d  %s  %-9s  %s\n", f.size, FormatPackedDate(f.fileDate).c_str(), method.c_str(),
                    f.path.c_str());
    }
    for (const auto& p : listing.problems) Err(p.path + ": " + p.message);
    (void)o;
    return listing.problems.empty() ? kDone : kFailed;
}

int Verify(ok::AppCore& core, const Options& o) {
    if (!OpenArchive(core, o.positional[0])) return kFailed;
    const ok::VerifyReport report = ok::VerifyArchive(core);
    for (const auto& d : report.damaged) std::printf("DAMAGED %s: %s\n", d.path.c_str(), d.message.c_str());
    std::printf("%d files sound, %zu not sound\n", report.sound, report.damaged.size());
    return report.damaged.empty() ? kDone : kFailed;
}

// The archive-wide errors of list and verify, told as the user can act on them.
int ArchiveError(const CommandLineUserInterface& ui, const std::exception& e) {
    Err(ui.Explain(ok::OneLine(e.what())));
    return kFailed;
}

int Restore(ok::AppCore& core, const Options& o) {
    if (!OpenArchive(core, o.positional[0])) return kFailed;
    std::vector<std::string> only;
    for (size_t i = 1; i < o.positional.size(); ++i) {
        const std::string& p = o.positional[i];
        std::string full = ok::ExpandFileName(p);
        if (!p.empty() && ok::IsPathDelimiter(p.back())) full = ok::IncludeTrailingPathDelimiter(full);
        only.push_back(full);
    }
    // The lines whose entries hold a chosen file are selected.
    ok::ListModel& box = core.pickedbox;
    const ok::TSegArcList& arcs = core.SegBuilder.ArcList();
    if (only.empty()) {
        box.SelectAll();
    } else {
        std::vector<char> matched(only.size(), 0);
        const ok::PathFilter filter(only);
        for (size_t i = 0; i < box.Count(); ++i) {
            const uint16_t entry = core.restoreSide.lineEntries[i];
            if (entry >= arcs.size()) continue;
            const ok::TSegArc& arc = arcs[entry];
            for (const auto& f : arc.FileList) {
                const std::vector<size_t> hits = filter.Matches(ok::ArchivedPath(arc, f));
                for (size_t k : hits) matched[k] = 1;
                if (!hits.empty()) box.SetSelected(i, true);
            }
        }
        for (size_t k = 0; k < only.size(); ++k)
            if (!matched[k]) return UsageError("no archived file matches " + o.positional[k + 1], kRestoreHelp);
    }
    ok::RestoreControls controls;
    controls.overwrite = o.overwrite;
    controls.original = !o.to;
    if (o.to) controls.destination = ok::ExpandFileName(*o.to);
    const ok::RestoreResult r = ok::RestoreNow(core, controls, only);
    if (!r.finished) return kFailed;
    ok::FinishRestore(core);
    if (r.leftOut > 0) std::printf("%d files restored, %d could not be restored\n", r.filesWritten, r.leftOut);
    else std::printf("%d files restored\n", r.filesWritten);
    if (r.keptExisting > 0)
        std::printf("%d files were there already and were left as they are (--overwrite replaces them)\n",
                    r.keptExisting);
    return r.leftOut == 0 ? kDone : kFailed;
}

int Backup(ok::AppCore& core, const Options& o) {
    ok::AppState& s = core.state;
    const std::string dest = ok::ExpandFileName(o.positional[1]);
    if (!ok::Fs().DirectoryExists(dest)) {
        Err("the destination " + o.positional[1] + " is not an existing folder");
        return kFailed;
    }
    if (core.SegBuilder.Key == 0 && (o.passwordPrompt || o.passwordFd)) {
        Err("the password gives no key (it needs letters): the archive would not be protected");
        return kUsage;
    }
    s.SetPath = ok::ExpandFileName(o.positional[0]);
    s.SetName = ok::SetNameFromPath(s.SetPath);
    s.DestPath = ok::IncludeTrailingPathDelimiter(dest);
    if (o.method) s.CompressionName = *o.method;
    if (s.CompressionName.empty()) s.CompressionName = "lzh5";
    s.ChangedFlag = o.changed ? "changed" : "same";
    s.SubdirFlag = o.noSubdirs ? "nosubdir" : "subdir";
    ok::UnattendedOptions options;
    options.summaryLine = true;
    const ok::UnattendedResult r = ok::RunUnattendedBackup(core, options);
    core.CloseTransfer();
    if (!r.archiveWritten) return kFailed;
    std::printf("%d files, %s megs backed up to %s\n", r.filesWritten, r.sizeText.c_str(), s.DestPath.c_str());
    if (r.filesLeftOut > 0) std::printf("%d files were left out (each is named above)\n", r.filesLeftOut);
    return r.outcome == ok::BackupOutcome::Done ? kDone : kFailed;
}

int Run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return UsageError("a command is needed", kGeneralHelp);
    Options o;
    o.command = args[0];
    if (o.command == "--version") return std::puts("6.4") < 0 ? kFailed : kDone;
    if (o.command == "--help" || o.command == "-h" || o.command == "help") {
        std::fputs(args.size() > 1 ? HelpFor(args[1]) : kGeneralHelp, stdout);
        return kDone;
    }
    if (o.command != "list" && o.command != "verify" && o.command != "restore" && o.command != "backup")
        return UsageError("unknown command \"" + o.command + "\"", kGeneralHelp);
    const char* help = HelpFor(o.command);
    const std::string problem = ParseOptions(std::vector<std::string>(args.begin() + 1, args.end()), o);
    if (o.help) {
        std::fputs(help, stdout);
        return kDone;
    }
    if (!problem.empty()) return UsageError(problem, help);
    const size_t needed = o.command == "backup" ? 2 : 1;
    if (o.positional.size() < needed) return UsageError(o.command + ": missing arguments", help);
    if (o.command != "restore" && o.positional.size() > needed)
        return UsageError(o.command + ": too many arguments", help);

    CommandLineUserInterface ui;
    ui.echoLog = o.verbose;
    ok::AppCore core(ui);
    SetUpCore(core);
    const std::optional<int32_t> key = KeyFromOptions(o);
    if (key) core.SegBuilder.Key = *key;

    if (o.command == "backup") return Backup(core, o);
    ui.core = &core;
    try {
        if (o.command == "list") return List(core, o);
        if (o.command == "verify") return Verify(core, o);
        return Restore(core, o);
    } catch (const std::exception& e) {
        return ArchiveError(ui, e);
    }
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return Run(argc, argv);
    } catch (const std::exception& e) {
        Err(ok::OneLine(e.what()));
        return kFailed;
    } catch (...) {
        Err("unexpected failure");
        return kFailed;
    }
}
