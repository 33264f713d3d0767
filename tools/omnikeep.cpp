// omnikeep: backups and restores for scripts and machines without a display, on the same core
// as the window.
//
//   omnikeep list    ARCHIVE.001 [--json]
//   omnikeep verify  ARCHIVE.001 [--json]
//   omnikeep restore ARCHIVE.001 [--to DIR] [--overwrite] [PATH...]
//   omnikeep backup  SETFILE DEST [--method M] [--changed] [--no-subdirs] [--dry-run]
//
// Every command takes -q/--quiet, -v/--verbose and the password options; an option's value
// comes as the next argument or after '=' (--to=DIR). A password is read from the terminal
// without echo (--password-prompt) or as one line from an open file descriptor
// (--password-fd N) or from OMNIKEEP_PASSWORD (tools/cli_password.h), never from the command
// line; it becomes the archive key as in the window's password dialog, and the passphrase of a
// protected archive (backup --protect: strong protection). Questions the components ask (a missing segment, a wrong disk) are answered
// Cancel, so an unattended run ends instead of waiting.
//
// Results go to standard output, messages to standard error. On a terminal, backup, restore and
// verify keep a progress line on standard error, driven by the transfer window's counts the
// runs report through the user interface; every other line is printed with it out of the way.
//
// Exit status: 0 done; 1 the operation failed or was incomplete (an error, a file not written,
// a damaged file); 2 bad arguments.

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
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
#include "app/transfer_progress.h"
#include "app/unattended_backup.h"
#include "desktop/about_help.h"
#include "platform/errors.h"
#include "platform/file_date.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/std_streams.h"
#include "restore/archive_check.h"
#include "restore/restore_list.h"
#include "restore/restore_run.h"
#include "segment/seg_format.h"
#include "tools/cli_password.h"
#include "tools/output_text.h"
#include "tools/progress_line.h"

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
    "  list ARCHIVE.001 [--json]\n"
    "                         every archived file with its size, date and method\n"
    "  verify ARCHIVE.001 [--json]\n"
    "                         decode every file and check its checksum; names each damaged file\n"
    "  restore ARCHIVE.001 [--to DIR] [--overwrite] [PATH...]\n"
    "                         restore the files (all, or those named) to where they came from,\n"
    "                         or below DIR\n"
    "  backup SETFILE DEST [--method M] [--changed] [--no-subdirs] [--dry-run] [--protect]\n"
    "                         back up the files of a backup set into DEST\n"
    "  help [COMMAND]         this text, or the help of one command\n"
    "\n"
    "Options of every command:\n"
    "  -q, --quiet            print nothing but errors: no progress, no file lines, no summary\n"
    "  -v, --verbose          print each file as it is done\n"
    "  --password-prompt      read the password from the terminal, without echo\n"
    "  --password-fd N        read the password as one line from file descriptor N\n"
    "  -h, --help             the help of the command\n"
    "  --version              the version (given alone)\n"
    "Without either, the password is taken from the environment variable OMNIKEEP_PASSWORD\n"
    "when it is set. A password is never taken from the command line. An option's value is the next argument,\n"
    "or follows '=' (--to=DIR). On a terminal, backup, restore and verify keep a progress line\n"
    "on standard error: files done of all, bytes, rate, time elapsed and the time still needed.\n"
    "Ctrl-C (or SIGTERM, SIGHUP) stops a backup or restore as its Abort does: a backup keeps the\n"
    "previous one and leaves no partial segment, a restore no half-written file; a second one\n"
    "ends the program at once.\n"
    "\n"
    "Exit status: 0 done; 1 failed or incomplete (an error, a file left out, not restored or\n"
    "damaged); 2 bad arguments.\n";

constexpr const char* kListHelp =
    "usage: omnikeep list ARCHIVE.001 [--json] [-q] [--password-prompt | --password-fd N]\n"
    "\n"
    "Prints one line per archived file: size in bytes, date and time (mm/dd/yyyy hh:nn:ss),\n"
    "method (none, rle, lzh, lzh5; '+key' when written under a password: the format's key\n"
    "scrambles, it does not protect) and the path the file\n"
    "had when it was backed up. Every segment is read; nothing is written. A file the archive's\n"
    "lists name but that it does not hold is named on standard error; the exit status is then 1.\n"
    "  --json   one JSON object per line for each file, then a summary object:\n"
    "           {\"type\":\"file\",\"name\":PATH,\"size\":BYTES,\"packed_size\":BYTES,\n"
    "            \"date\":\"YYYY-MM-DDThh:mm:ss\",\"method\":M,\"locked\":BOOL,\"state\":\"archived\"}\n"
    "           (a file the archive does not hold: \"state\":\"damaged\", a \"reason\", and null\n"
    "           size, date and method), then {\"type\":\"summary\",\"files\":N,\"bytes\":BYTES,\n"
    "           \"damaged\":N}. A name that is not UTF-8 shows each such byte as U+FFFD and comes\n"
    "           exactly in \"name_base64\".\n";

constexpr const char* kVerifyHelp =
    "usage: omnikeep verify ARCHIVE.001 [--json] [-q | -v] [--password-prompt | --password-fd N]\n"
    "\n"
    "Decodes every archived file to nowhere and checks its checksum. Prints one line\n"
    "'DAMAGED path: reason' for each file that fails, then how many files are sound; with\n"
    "--verbose also 'sound path' for each file that passed, and with --quiet only the DAMAGED\n"
    "lines. An archive written under a password needs it; so does a protected one. Exit status 1 when any file is not\n"
    "sound.\n"
    "  --json   one JSON object per line for each file as it is checked, as 'omnikeep list\n"
    "           --json' gives it but with \"state\":\"sound\", or \"state\":\"damaged\" and a\n"
    "           \"reason\"; then {\"type\":\"summary\",\"files\":N,\"sound\":N,\"damaged\":N}.\n";

constexpr const char* kRestoreHelp =
    "usage: omnikeep restore ARCHIVE.001 [--to DIR] [--overwrite] [PATH...]\n"
    "                        [-q | -v] [--password-prompt | --password-fd N]\n"
    "\n"
    "Restores the archived files to the folders they came from, or with --to below DIR (made\n"
    "when missing), keeping their tree below the deepest folder all chosen files share.\n"
    "PATH arguments choose files by the path 'omnikeep list' shows; a PATH ending in '/'\n"
    "chooses every file below that folder. Without --overwrite an existing file is never\n"
    "replaced, and no folder below the restore's folder is passed through when it is a symbolic\n"
    "link. Each file is written aside (as a file with no name, a large one under a hidden\n"
    "temporary name) and takes its name only after its checksum passed. A damaged file costs\n"
    "that file only: every file that could not be restored is named with the reason, and the\n"
    "exit status is then 1. The restore is logged to the set's .log file, as in the window.\n"
    "--verbose prints each file as it is restored.\n";

constexpr const char* kBackupHelp =
    "usage: omnikeep backup SETFILE DEST [--method M] [--changed] [--no-subdirs] [--dry-run]\n"
    "                       [--protect] [-q | -v] [--password-prompt | --password-fd N]\n"
    "\n"
    "Backs up the files the lines of the backup set SETFILE name into the existing folder\n"
    "DEST, as segment files named after the set (NAME.001, ...).\n"
    "  --method M     none, rle, lzh or lzh5 (default: the options file's, else lzh5)\n"
    "  --changed      only files changed since the set's last backup (its .log file)\n"
    "  --no-subdirs   do not include subfolders\n"
    "  --dry-run      write nothing (no archive, no log, no changed-files mark): print each file\n"
    "                 that would be archived with its size, each that would be left out with the\n"
    "                 reason, the segment size and how many segments and disks it needs at most\n"
    "  --protect      strong protection: names, sizes, dates and data are encrypted with a key\n"
    "                 made from the password (Argon2id, XChaCha20-Poly1305); reading it needs\n"
    "                 the password and Omni-Keep 6.4 or later. Without it a password only sets\n"
    "                 the format's key, which scrambles the data and does not protect it\n"
    "The temporary folder and the locked-files option come from the options file. --verbose\n"
    "prints each file as it is archived.\n"
    "Exit status 0 only when every file of the set was written (with --dry-run: would be).\n";

// Where the program's lines go: results to standard output, messages to standard error, each
// with the progress line (when there is one) out of the way.
class Console {
public:
    // The progress line of a run, on standard error when that is a terminal.
    void UseProgressLine(bool wanted) { line_ = std::make_unique<okcli::ProgressLine>(2, wanted); }
    okcli::ProgressLine* Line() { return line_.get(); }

    void Apart(const std::function<void()>& print) {
        if (line_) line_->Apart(print);
        else print();
    }
    void Out(const std::string& line) {
        Apart([&] { std::printf("%s\n", line.c_str()); });
    }
    void Err(const std::string& text) {
        Apart([&] { std::fprintf(stderr, "omnikeep: %s\n", text.c_str()); });
    }

private:
    std::unique_ptr<okcli::ProgressLine> line_;
};

Console& TheConsole() {
    static Console console;
    return console;
}

void Err(const std::string& text) { TheConsole().Err(text); }
void Out(const std::string& line) { TheConsole().Out(line); }

int UsageError(const std::string& text, const char* help) {
    Err(text);
    TheConsole().Apart([&] { std::fputs(help, stderr); });
    return kUsage;
}

// The progress line of one run: shown from its start until the object goes, however the run
// ends.
class RunProgress {
public:
    explicit RunProgress(const std::string& what) : line_(TheConsole().Line()) {
        if (line_) line_->Begin(what);
    }
    ~RunProgress() { End(); }
    RunProgress(const RunProgress&) = delete;
    RunProgress& operator=(const RunProgress&) = delete;
    void Update(const okcli::ProgressCounts& counts) {
        if (line_) line_->Update(counts);
    }
    void End() {
        if (line_) line_->End();
    }

private:
    okcli::ProgressLine* line_;
};

// Messages go to standard error, each on one line; every question takes its safe answer
// (Cancel), so that a run without anyone to answer ends instead of waiting. "Left out" lines of
// the log are reported. A volume message (a segment that is not there, or not the one expected)
// is not echoed: the error that its Cancel brings is told as what it means, an incomplete
// archive, with the segment that is missing or short. The transfer window's counts drive the
// progress line; with verbose, each file's log line goes to standard output.
class CommandLineUserInterface final : public ok::ConsoleUserInterface {
public:
    CommandLineUserInterface() : ok::ConsoleUserInterface("omnikeep") {}
    ok::AppCore* core = nullptr;
    // The builder whose names a backup's "Compressing" lines give, for the files' full paths.
    const ok::TSegBuilder* builder = nullptr;
    bool verbose = false;
    // The run's Abort, set when an interrupt came (also one that came before the run cleared it).
    std::atomic<bool>* abortOnInterrupt = nullptr;

    void RunOnWindowThread(const std::function<void()>& f) override {
        if (abortOnInterrupt && ok::InterruptSignal() != 0) abortOnInterrupt->store(true);
        f();
    }

    void ShowMessage(const std::string& text, ok::MessageKind) override { Err(Explain(ok::OneLine(text))); }
    bool AskOkCancel(const std::string& text, ok::MessageKind kind) override {
        if (core && NoteVolumeMessage(text)) return false;
        bool answer = false;
        TheConsole().Apart([&] { answer = ok::ConsoleUserInterface::AskOkCancel(text, kind); });
        return answer;
    }
    ok::Answer AskYesNoCancel(const std::string& text) override {
        ok::Answer answer = ok::Answer::Cancel;
        TheConsole().Apart([&] { answer = ok::ConsoleUserInterface::AskYesNoCancel(text); });
        return answer;
    }
    bool AskText(const std::string& caption, const std::string& prompt, std::string& text) override {
        bool answer = false;
        TheConsole().Apart([&] { answer = ok::ConsoleUserInterface::AskText(caption, prompt, text); });
        return answer;
    }
    void UpdateTransfer(const ok::TransferView& v) override {
        okcli::ProgressLine* line = TheConsole().Line();
        if (!line || v.filesTotal <= 0) return;
        okcli::ProgressCounts counts;
        counts.filesDone = v.filesDone;
        counts.filesTotal = v.filesTotal;
        counts.bytesDone = v.bytesDone;
        counts.bytesTotal = v.bytesTotal;
        // While the run goes its text is the file at work; at its end, the end text.
        if (v.buttonCaption == "Abort") counts.current = v.text;
        line->Update(counts);
    }
    void LogLineAppended(const std::string& line) override {
        static const std::string kCompressing = "Compressing ";
        if (line.rfind("Left out ", 0) == 0) {
            Err(line);
        } else if (verbose && line.rfind(kCompressing, 0) == 0) {
            // The log gives the name as the archive holds it, below the archive's folder.
            const std::string name = line.substr(kCompressing.size());
            const bool relative = builder && !ok::IsAbsolutePath(name);
            Out(kCompressing + (relative ? ok::IncludeTrailingPathDelimiter(builder->TargetPath()) + name : name));
        } else if (verbose && line.rfind("Expanding ", 0) == 0) {
            Out(line);
        }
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
    bool dryRun = false;
    bool protect = false;
    bool json = false;
    bool passwordPrompt = false;
    std::optional<int> passwordFd;
    bool verbose = false;
    bool quiet = false;
    bool help = false;
};

const char* HelpFor(const std::string& command) {
    if (command == "list") return kListHelp;
    if (command == "verify") return kVerifyHelp;
    if (command == "restore") return kRestoreHelp;
    if (command == "backup") return kBackupHelp;
    return kGeneralHelp;
}

// The flag a short option sets; the short options may stand together ("-qv" is "-q -v").
bool* ShortFlag(Options& o, char option) {
    switch (option) {
        case 'h': return &o.help;
        case 'q': return &o.quiet;
        case 'v': return &o.verbose;
        default: return nullptr;
    }
}

// Parses the options of one command; "" when they are fine, else what is wrong.
std::string ParseOptions(const std::vector<std::string>& args, Options& o) {
    const bool restore = o.command == "restore";
    const bool backup = o.command == "backup";
    const bool looks = o.command == "list" || o.command == "verify";
    bool endOfOptions = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (endOfOptions || a.empty() || a[0] != '-' || a == "-") {
            o.positional.push_back(a);
            continue;
        }
        if (a == "--") {
            endOfOptions = true;
            continue;
        }
        if (a[1] != '-') {
            for (size_t k = 1; k < a.size(); ++k) {
                bool* set = ShortFlag(o, a[k]);
                if (!set) return "unknown option -" + std::string(1, a[k]) + " for " + o.command;
                *set = true;
            }
            continue;
        }
        // --name=value gives the value in the same word.
        const size_t equals = a.find('=');
        const std::string name = a.substr(0, equals);
        const std::optional<std::string> attached =
            equals == std::string::npos ? std::nullopt : std::optional<std::string>(a.substr(equals + 1));
        auto value = [&]() -> std::optional<std::string> {
            if (attached) return attached;
            if (i + 1 >= args.size()) return std::nullopt;
            return args[++i];
        };
        auto flag = [&](bool& set) {
            set = true;
            return attached ? "option " + name + " takes no value" : std::string();
        };
        std::string problem;
        if (name == "--help") {
            problem = flag(o.help);
        } else if (name == "--verbose") {
            problem = flag(o.verbose);
        } else if (name == "--quiet") {
            problem = flag(o.quiet);
        } else if (name == "--password-prompt") {
            problem = flag(o.passwordPrompt);
        } else if (name == "--password-fd") {
            const auto v = value();
            if (!v) return "--password-fd needs a file descriptor number";
            char* end = nullptr;
            errno = 0;
            const long n = std::strtol(v->c_str(), &end, 10);
            if (v->empty() || *end != '\0' || errno != 0 || n < 0 || n > 65535)
                return "--password-fd needs a file descriptor number, not \"" + *v + "\"";
            o.passwordFd = static_cast<int>(n);
        } else if (name == "--password") {
            return "a password is never taken from the command line: use --password-prompt or --password-fd N";
        } else if (looks && name == "--json") {
            problem = flag(o.json);
        } else if (restore && name == "--to") {
            const auto v = value();
            if (!v || v->empty()) return "--to needs a folder";
            o.to = *v;
        } else if (restore && name == "--overwrite") {
            problem = flag(o.overwrite);
        } else if (backup && name == "--method") {
            const auto v = value();
            if (!v) return "--method needs one of none, rle, lzh, lzh5";
            if (!ok::IsCompressionName(*v))
                return "unknown method \"" + *v + "\": use none, rle, lzh or lzh5";
            o.method = *v;
        } else if (backup && name == "--changed") {
            problem = flag(o.changed);
        } else if (backup && name == "--no-subdirs") {
            problem = flag(o.noSubdirs);
        } else if (backup && name == "--dry-run") {
            problem = flag(o.dryRun);
        } else if (backup && name == "--protect") {
            problem = flag(o.protect);
        } else {
            return "unknown option " + name + " for " + o.command;
        }
        if (!problem.empty()) return problem;
    }
    if (o.passwordPrompt && o.passwordFd) return "give either --password-prompt or --password-fd, not both";
    if (o.quiet && o.verbose) return "give either --quiet or --verbose, not both";
    if (o.quiet && o.json) return "--json prints every file and --quiet prints none: give one of them";
    return "";
}

std::string FormatPackedDate(int32_t date) {
    const ok::FatDateFields f = ok::UnpackFileDate(date);
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", f.month % 100, f.day % 100, f.year % 10000,
                  f.hour % 100, f.minute % 100, f.second % 100);
    return text;
}

// The packed date as ISO 8601 local time ("1999-12-31T23:58:30"); "" when its fields are no date.
std::string IsoDate(int32_t date) {
    const ok::FatDateFields f = ok::UnpackFileDate(date);
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31 || f.hour > 23 || f.minute > 59 || f.second > 59)
        return "";
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute,
                  f.second);
    return text;
}

// One file as a JSON line of list and verify: file is nullptr for a file the archive does not
// hold, whose size, date and method are then null.
std::string FileObject(const std::string& path, const ok::ArchivedFile* file, const char* state,
                       const std::string& reason) {
    okcli::JsonObject o;
    o.Text("type", "file").Text("name", path);
    if (!okcli::IsUtf8(path)) o.Text("name_base64", okcli::Base64(path));
    if (file) {
        o.Number("size", file->size).Number("packed_size", file->compressedSize);
        const std::string date = IsoDate(file->fileDate);
        if (date.empty()) o.Null("date");
        else o.Text("date", date);
        o.Text("method", ok::MethodName(file->method)).Bool("locked", file->locked);
    } else {
        o.Null("size").Null("packed_size").Null("date").Null("method").Null("locked");
    }
    o.Text("state", state);
    if (!reason.empty()) o.Text("reason", reason);
    return o.Line();
}

// What stands in the way of reading the file as the first segment of an archive ("" when
// nothing does): every segment file begins with "SSeg", its version and its number.
std::string NotAFirstSegment(const std::string& path) {
    ok::SegIdBytes bytes{};
    size_t got = 0;
    try {
        std::unique_ptr<ok::FileStream> f = ok::Fs().OpenRead(path, ok::ShareMode::Shared);
        got = f->ReadUpTo(bytes.data(), bytes.size());
        f->Close();
    } catch (const ok::Exception& e) {
        return e.Message();
    }
    const std::optional<ok::TSegIdHeader> id = got < bytes.size() ? std::nullopt : ok::DecodeSegId(bytes.data());
    if (!id) return "it is not an Omni-Keep archive";
    if (id->Number == 1) return "";
    if (id->Version != ok::kSegVersion) return "its segment header is damaged";
    return "it is segment " + std::to_string(id->Number) + " of an archive; give its first segment (.001)";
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
    const std::string locked = okcli::ProtectedWithoutPassword(full, core.SegBuilder);
    if (!locked.empty()) {
        Err("cannot open archive " + archive + ": " + locked);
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
    if (o.json) {
        int64_t bytes = 0;
        for (const auto& f : listing.files) {
            Out(FileObject(f.path, &f, "archived", ""));
            bytes += f.size;
        }
        for (const auto& p : listing.problems) Out(FileObject(p.path, nullptr, "damaged", p.message));
        Out(okcli::JsonObject()
                .Text("type", "summary")
                .Number("files", static_cast<int64_t>(listing.files.size()))
                .Number("bytes", bytes)
                .Number("damaged", static_cast<int64_t>(listing.problems.size()))
                .Line());
    } else if (!o.quiet) {
        for (const auto& f : listing.files) {
            const std::string method = ok::MethodName(f.method) + (f.locked ? "+key" : "");
            std::printf("%12d  %s  %-9s  %s\n", f.size, FormatPackedDate(f.fileDate).c_str(), method.c_str(),
                        f.path.c_str());
        }
    }
    for (const auto& p : listing.problems) Err(p.path + ": " + p.message);
    return listing.problems.empty() ? kDone : kFailed;
}

int Verify(ok::AppCore& core, const Options& o) {
    RunProgress progress("reading the archive's lists");
    if (!OpenArchive(core, o.positional[0])) return kFailed;
    // Each line of the restore list is one file the archive's lists name.
    okcli::ProgressCounts counts;
    counts.filesTotal = static_cast<int64_t>(core.pickedbox.Count());
    progress.Update(counts);
    const auto checked = [&](const std::string& path, const ok::ArchivedFile* file, const std::string& problem) {
        ++counts.filesDone;
        if (file) counts.bytesDone += file->size;
        counts.current = path;
        progress.Update(counts);
        if (o.json) Out(FileObject(path, file, problem.empty() ? "sound" : "damaged", problem));
        else if (!problem.empty()) Out("DAMAGED " + path + ": " + problem);
        else if (o.verbose) Out("sound " + path);
    };
    const ok::VerifyReport report = ok::VerifyArchive(core, checked);
    progress.End();
    const auto damaged = static_cast<int64_t>(report.damaged.size());
    if (o.json)
        Out(okcli::JsonObject()
                .Text("type", "summary")
                .Number("files", report.sound + damaged)
                .Number("sound", report.sound)
                .Number("damaged", damaged)
                .Line());
    else if (!o.quiet)
        Out(std::to_string(report.sound) + " files sound, " + std::to_string(damaged) + " not sound");
    return report.damaged.empty() ? kDone : kFailed;
}

// The archive-wide errors of list, verify and restore, told as the user can act on them (with
// what caused them).
int ArchiveError(const CommandLineUserInterface& ui, const std::exception& e) {
    Err(ui.Explain(ok::OneLine(ok::MessageWithCauses(e))));
    return kFailed;
}

int Restore(ok::AppCore& core, const Options& o) {
    RunProgress progress("reading the archive's lists");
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
        const std::vector<int32_t>& lineFiles = core.restoreSide.lineFiles;
        for (size_t i = 0; i < box.Count(); ++i) {
            const uint16_t entry = core.restoreSide.lineEntries[i];
            if (entry >= arcs.size()) continue;
            const ok::TSegArc& arc = arcs[entry];
            // A line stands for one file of its entry, or for all of them: each file is looked at
            // once, however many lines its entry has.
            const int32_t file = i < lineFiles.size() ? lineFiles[i] : -1;
            const size_t from = file < 0 ? 0 : static_cast<size_t>(file);
            const size_t to = file < 0 ? arc.FileList.size() : std::min(arc.FileList.size(), from + 1);
            for (size_t j = from; j < to; ++j) {
                const std::vector<size_t> hits = filter.Matches(ok::ArchivedPath(arc, arc.FileList[j]));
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
    progress.End();
    if (!r.finished) return kFailed;
    ok::FinishRestore(core);
    if (o.quiet) return r.leftOut == 0 ? kDone : kFailed;
    if (r.leftOut > 0) Out(std::to_string(r.filesWritten) + " files restored, " + std::to_string(r.leftOut) +
                           " could not be restored");
    else Out(std::to_string(r.filesWritten) + " files restored");
    if (r.keptExisting > 0)
        Out(std::to_string(r.keptExisting) +
            " files were there already and were left as they are (--overwrite replaces them)");
    return r.leftOut == 0 ? kDone : kFailed;
}

// The run's fields of the state from the backup's arguments; false (with the message shown)
// when they cannot be used.
bool SetUpBackup(ok::AppCore& core, const Options& o, int& status) {
    ok::AppState& s = core.state;
    const std::string dest = ok::ExpandFileName(o.positional[1]);
    if (!ok::Fs().DirectoryExists(dest)) {
        Err("the destination " + o.positional[1] + " is not an existing folder");
        status = kFailed;
        return false;
    }
    if (o.protect && !core.SegBuilder.Protection.Passphrase) {
        Err("--protect needs a password: --password-prompt, --password-fd N or " + std::string(okcli::kPasswordVariable));
        status = kUsage;
        return false;
    }
    if (!o.protect && core.SegBuilder.Key == 0 && core.SegBuilder.Protection.Passphrase) {
        Err("the password gives no key (it needs letters): the archive would not be protected (--protect "
            "protects it with any password)");
        status = kUsage;
        return false;
    }
    s.SetPath = ok::ExpandFileName(o.positional[0]);
    s.SetName = ok::SetNameFromPath(s.SetPath);
    s.DestPath = ok::IncludeTrailingPathDelimiter(dest);
    if (o.method) s.CompressionName = *o.method;
    if (s.CompressionName.empty()) s.CompressionName = "lzh5";
    s.ChangedFlag = o.changed ? "changed" : "same";
    s.SubdirFlag = o.noSubdirs ? "nosubdir" : "subdir";
    return true;
}

// A count with its noun: "1 file", "3 files", "1,204 files".
std::string Files(int64_t n) { return ok::GroupedCount(n) + (n == 1 ? " file" : " files"); }

// What a backup would write, and what it would leave out, with nothing written.
int DryRun(ok::AppCore& core, const Options& o) {
    const ok::BackupPreview preview = ok::PreviewUnattendedBackup(core);
    if (!preview.ready) return kFailed;
    const ok::BuildPlan& plan = preview.plan;
    if (!o.quiet) {
        for (size_t i = 0; i < plan.files.size(); ++i) {
            char size[24];
            std::snprintf(size, sizeof size, "%12lld", static_cast<long long>(plan.sizes[i]));
            Out(std::string(size) + "  " + plan.files[i]);
        }
        for (const auto& p : preview.leftOut) Out("left out " + p.path + ": " + p.reason);
        Out(Files(static_cast<int64_t>(plan.files.size())) + ", " + okcli::HumanBytes(plan.bytes) + " (" +
            ok::GroupedCount(plan.bytes) + " bytes), would be backed up to " + plan.segDir + " as " +
            plan.baseName + ".001");
        if (!preview.leftOut.empty())
            Out(Files(static_cast<int64_t>(preview.leftOut.size())) + " would be left out (each named above)");
        // Every file stored, with every header: compression only makes the archive smaller.
        const int64_t segment = std::max<int64_t>(1, plan.segmentSize);
        const int64_t segments = std::max<int64_t>(1, (plan.room + segment - 1) / segment);
        std::string where = "segments of " + ok::GroupedCount(plan.segmentSize) + " bytes: up to " +
                            ok::GroupedCount(segments) + (segments == 1 ? " segment" : " segments");
        if (plan.changeable)
            where += ", one on each disk: up to " + ok::GroupedCount(segments) + (segments == 1 ? " disk" : " disks");
        else
            where += ", all on one disk";
        Out(where + " (the archive takes at most " + okcli::HumanBytes(plan.room) + ")");
        if (!plan.changeable && plan.freeSpace >= 0 && plan.freeSpace < plan.room && plan.refusal.empty())
            Out("the destination has " + okcli::HumanBytes(plan.freeSpace) +
                " free: less than the archive may take, if its files do not compress");
    }
    if (!plan.refusal.empty()) Err("the backup would not be made: " + plan.refusal);
    if (!o.quiet) Out("nothing was written (--dry-run)");
    return plan.refusal.empty() && preview.leftOut.empty() ? kDone : kFailed;
}

int Backup(ok::AppCore& core, const Options& o) {
    int status = kDone;
    if (!SetUpBackup(core, o, status)) return status;
    if (o.dryRun) return DryRun(core, o);
    RunProgress progress("looking through the backup set's folders");
    ok::UnattendedOptions options;
    options.summaryLine = true;
    const ok::UnattendedResult r = ok::RunUnattendedBackup(core, options);
    progress.End();
    core.CloseTransfer();
    if (!r.archiveWritten) return kFailed;
    const ok::AppState& s = core.state;
    if (!o.quiet) {
        Out(std::to_string(r.filesWritten) + " files, " + r.sizeText + " megs backed up to " + s.DestPath);
        if (r.filesLeftOut > 0) Out(std::to_string(r.filesLeftOut) + " files were left out (each is named above)");
    }
    return r.outcome == ok::BackupOutcome::Done ? kDone : kFailed;
}

// The status of a run, told as interrupted when a signal stopped it (one that came once the run
// had done its work changes nothing).
int Interrupted(const ok::AppCore& core, int status) {
    const int signal = ok::InterruptSignal();
    if (signal == 0 || !core.lastRun.aborted) return status;
    Err("interrupted by " + ok::SignalName(signal) + ": the run stopped and removed what it had begun");
    return kFailed;
}

int Run(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return UsageError("a command is needed", kGeneralHelp);
    Options o;
    o.command = args[0];
    if (o.command == "--version") return std::puts(ok::AboutInfo{}.version.c_str()) < 0 ? kFailed : kDone;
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
    ui.verbose = o.verbose;
    ok::AppCore core(ui);
    SetUpCore(core);
    okcli::UsePassword(core.SegBuilder, okcli::RunPassword(o.passwordPrompt, o.passwordFd), o.protect);
    // After the password: its prompt has the terminal to itself.
    TheConsole().UseProgressLine(!o.quiet && o.command != "list" && !(o.command == "backup" && o.dryRun));

    // A backup or restore stopped by Ctrl-C (or SIGTERM, SIGHUP) stops as its Abort does: a
    // backup leaves the previous one and no partial segment, a restore no half-written file.
    std::optional<ok::InterruptStop> interruptStop;
    if (o.command == "backup" || o.command == "restore") {
        ui.abortOnInterrupt = &core.state.AbortRequested;
        interruptStop.emplace(core.state.AbortRequested);
    }
    if (o.command == "backup") {
        ui.builder = &core.SegBuilder;
        return Interrupted(core, Backup(core, o));
    }
    ui.core = &core;
    try {
        if (o.command == "list") return List(core, o);
        if (o.command == "verify") return Verify(core, o);
        return Interrupted(core, Restore(core, o));
    } catch (const std::exception& e) {
        return ArchiveError(ui, e);
    }
}

}  // namespace

int main(int argc, char** argv) {
    int status = kFailed;
    okcli::TakePasswordFromEnvironment();
    try {
        status = Run(argc, argv);
    } catch (const std::exception& e) {
        Err(ok::OneLine(ok::MessageWithCauses(e)));
    } catch (...) {
        Err("unexpected failure");
    }
    // Results that did not all reach standard output (a full disk, a file size limit) are no
    // success: a script would take the listing or the JSON as complete.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int err = errno;
        Err(std::string("cannot write to standard output") + (err != 0 ? std::string(": ") + std::strerror(err) : ""));
        if (status == kDone) status = kFailed;
    }
    return status;
}
