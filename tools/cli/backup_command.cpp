/*
 * Turns the arguments of a backup into a request, applies it to the core, and then either previews
 * the archive or writes it. SetUpBackup checks the destination and the password first, and a
 * refusal there ends the command before any file is looked at. A dry run goes on to DryRun, which
 * prints the plan as text or hands it to DryRunJson; a real run works under a progress line and
 * reports through BackupSummaryJson or a short text. These steps share the core, so the request
 * must be applied before either kind of run starts.
 */
#include "tools/cli/commands.h"

#include "app/logfiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include "app/backup_request.h"
#include "app/backup_run.h"
#include "app/transfer_progress.h"
#include "app/unattended_backup.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/rclone_file_system.h"
#include "tools/cli/password.h"
#include "tools/output_text.h"
#include "tools/password_source.h"
#include "tools/path_backup.h"

namespace okcli {

// The declaration in commands.h gives this constant external linkage, which the command table
// needs; a const at namespace scope would otherwise be local to its file. The JSON fields and the
// exit status promised here are made by the functions below, so a change there has to be told here
// too.
const char* const kBackupHelp =
    "usage: omnikeep backup SETFILE DEST [--method M] [--changed] [--no-subdirs] [--dry-run]\n"
    "                       [--segment-size SIZE] [--protect] [--json] [-q | -v]\n"
    "                       [--password-prompt | --password-fd N]\n"
    "       omnikeep backup PATH... DEST [--name NAME] [--exclude PATTERN]... [--exclude-file F]\n"
    "                       [the options above]\n"
    "\n"
    "Backs up the files the lines of the backup set SETFILE name into the existing folder\n"
    "DEST, as segment files named after the set (NAME.001, ...). Without a set file, the\n"
    "folders (with their subfolders) and files PATH... are the set, named --name or after the\n"
    "first PATH; --exclude PATTERN (repeatable) and --exclude-file F (a pattern a line, '#'\n"
    "comments) leave out every file whose path or one of whose folders matches ('*.tmp',\n"
    "'.cache', 'build/**'; patterns as 'omnikeep find' takes them).\n"    "DEST may be a folder on a remote configured in rclone, rclone:REMOTE:PATH/ (made when\n"
    "missing): each segment is uploaded as it is made, checked, and the new backup takes the\n"
    "previous one's place only when every segment is there. Credentials stay in rclone's own\n"
    "configuration (RCLONE_CONFIG or rclone's default file).\n"
    "  --method M     none, rle, lzh or lzh5 (default: the options file's, else lzh5)\n"
    "  --changed      only files changed since the set's last backup (its .log file)\n"
    "  --no-subdirs   do not include subfolders\n"
    "  --segment-size SIZE\n"
    "                 bytes a segment holds: 1440K, 650M, 700M, 2000M or plain bytes (K = 1024,\n"
    "                 M = 1024 * 1024 bytes; 16K to 2,100,000,000 bytes). Default: as the\n"
    "                 destination's size gives (1,440,000 on a floppy up to 2,100,000,000;\n"
    "                 100,000,000 on a remote); a size larger than the destination's medium\n"
    "                 is refused\n"
    "  --dry-run      write nothing (no archive, no log, no changed-files mark): print each file\n"
    "                 that would be archived with its size, each that would be left out with the\n"
    "                 reason, the segment size and how many segments and disks it needs at most\n"
    "  --protect      strong protection: names, sizes, dates and data are encrypted with a key\n"
    "                 made from the password (Argon2id, XChaCha20-Poly1305); reading it needs\n"
    "                 the password and Omni-Keep 6.4 or later. Without it a password only sets\n"
    "                 the format's key, which scrambles the data and does not protect it\n"
    "  --json         one JSON object a line on standard output in place of the text: each\n"
    "                 event of the run ({\"type\":\"file_started\"|\"file_left_out\"|\"status\"|\"finished\",\n"
    "                 \"run\":\"backup\",...}, status at most ten a second), then {\"type\":\"summary\",\n"
    "                 \"run\":\"backup\",\"status\":\"done\"|\"incomplete\"|\"failed\"|\"aborted\",\n"
    "                 \"files_written\":N,\"files_left_out\":N,\"bytes\":B,\"first_segment\":PATH}; with\n"
    "                 --dry-run a \"would_back_up\" or \"would_leave_out\" object per file and the summary\n"
    "The temporary folder and the locked-files option come from the options file. --verbose\n"
    "prints each file as it is archived.\n"
    "Exit status 0 only when every file of the set was written (with --dry-run: would be).\n";

namespace {

// The run's fields of the state from the backup's arguments; false (with the message shown)
// when they cannot be used.
bool SetUpBackup(ok::AppCore& core, const Options& o, int& status) {
    // The positional arguments are read with no check of their count: the command's row in
    // Commands() asks for two, and the caller has to see to that before this runs. The messages
    // below name the destination as the user typed it, not in its expanded form.
    const std::string dest = ok::ExpandFileName(o.positional[1]);
    if (ok::IsRemoteDestination(dest) && !o.dryRun) {
        // A folder on a remote is made when it is not there (on many remotes folders exist only
        // as the names of what they hold); a dry run makes nothing.
        try {
            // Needed before the existence check below, which a remote folder not yet made would
            // not pass.
            ok::Fs().ForceDirectories(dest);
        } catch (const ok::Exception& e) {
            Err("the destination " + o.positional[1] + " cannot be used: " + e.Message());
            status = kFailed;
            return false;
        }
    }
    // A local folder is not made, so a mistyped path ends here, with the failed status and not the
    // usage one.
    if (!ok::Fs().DirectoryExists(dest)) {
        Err("the destination " + o.positional[1] + " is not an existing folder");
        status = kFailed;
        return false;
    }
    // Both password checks read what core.SegBuilder already holds, so the password has to be set
    // there before this runs. Strong protection needs a passphrase but not a key: a password of
    // digits alone, which gives key 0, is refused without --protect and passes both checks with
    // it.
    if (o.protect && !core.SegBuilder.Protection.Passphrase) {
        Err("--protect needs a password: --password-prompt, --password-fd N, --password-command CMD or " +
            std::string(kPasswordVariable));
        status = kUsage;
        return false;
    }
    // A key of 0 counts as no key. With no passphrase the run goes on, since no key was asked for;
    // with one, going on would write an unkeyed archive that the user believes to be keyed.
    if (!o.protect && core.SegBuilder.Key == 0 && core.SegBuilder.Protection.Passphrase) {
        Err("the password gives no key (it needs letters): the archive would not be protected (--protect "
            "protects it with any password)");
        status = kUsage;
        return false;
    }
    ok::BackupRequest request;
    request.setPath = o.positional[0];
    request.destination = dest;
    // Without --method the request keeps the default it was made with.
    if (o.method) request.method = ok::MethodNamed(*o.method);
    request.changedOnly = o.changed;
    request.subfolders = !o.noSubdirs;
    request.segment_size = o.segmentSize;
    // Applied last, so that a refusal above leaves the core without this request. On success
    // status is not touched: the caller's kDone stands.
    ok::ApplyBackupRequest(core, request);
    return true;
}

// The dry run as JSON lines: each file that would be archived, each that would be left out,
// then the summary.
int DryRunJson(const ok::BackupPreview& preview) {
    const ok::BuildPlan& plan = preview.plan;
    // The two lists run side by side, sizes[i] belonging to files[i], so they must have the same
    // length.
    for (size_t i = 0; i < plan.files.size(); ++i) {
        JsonObject j;
        j.Text("type", "would_back_up").Text("path", plan.files[i]);
        // JSON text cannot carry bytes that are not UTF-8, so such a path comes as base64 too,
        // from which a reader gets it back exactly.
        if (!IsUtf8(plan.files[i])) j.Text("path_base64", Base64(plan.files[i]));
        Out(j.Number("size", plan.sizes[i]).Line());
    }
    for (const auto& p : preview.leftOut) {
        JsonObject j;
        j.Text("type", "would_leave_out").Text("path", p.path);
        if (!IsUtf8(p.path)) j.Text("path_base64", Base64(p.path));
        // kNothingMatched is a marker that LeftOutLine puts into words together with the path;
        // other reasons are given as they stand.
        Out(j.Text("message", p.reason == ok::kNothingMatched ? ok::LeftOutLine(p.path, p.reason) : p.reason).Line());
    }
    // The file objects and the summary are printed whether or not the backup could be made; a
    // refusal adds a field of its own and a message on standard error.
    const bool made = plan.refusal.empty();
    JsonObject j;
    j.Text("type", "summary").Text("run", "backup").Bool("dry_run", true)
        .Number("files", static_cast<int64_t>(plan.files.size()))
        .Number("bytes", plan.bytes)
        .Number("files_left_out", static_cast<int64_t>(preview.leftOut.size()))
        .Text("first_segment", plan.segDir + plan.baseName + ".001")
        .Number("segment_size", plan.segmentSize)
        .Number("most_bytes", plan.room);
    if (!made) j.Text("refusal", plan.refusal);
    Out(j.Line());
    if (!made) Err("the backup would not be made: " + plan.refusal);
    // With ten files planned and one left out this is kFailed, so a script can tell from the
    // status alone that the set would not be complete.
    return made && preview.leftOut.empty() ? kDone : kFailed;
}

// The end of a backup as a JSON line: how it ended, what it wrote and where.
void BackupSummaryJson(const ok::AppCore& core, const ok::UnattendedResult& r) {
    // The file counts come from the result, the byte count and base name from the core's record of
    // its last run, so this has to be called after the run and before another one.
    const ok::RunOutcome& run = core.run.last;
    // The order of the tests decides: an aborted run that still left an archive is "incomplete",
    // and "aborted" is told only when none was written.
    const char* status = r.outcome == ok::BackupOutcome::Done ? "done"
                         : r.archiveWritten                  ? "incomplete"
                         : run.aborted                       ? "aborted"
                                                             : "failed";
    JsonObject j;
    j.Text("type", "summary").Text("run", "backup").Text("status", status)
        .Number("files_written", r.filesWritten)
        .Number("files_left_out", r.filesLeftOut)
        .Number("bytes", run.bytesWritten)
        .Bool("changed_only", core.options.changedOnly);
    // Without an archive or a base name there is no first segment to point to, and the field is
    // left away rather than given empty.
    if (r.archiveWritten && !run.baseName.empty())
        j.Text("first_segment", ok::IncludeTrailingPathDelimiter(core.SegBuilder.SegDir()) + run.baseName + ".001");
    // The result's own error goes first and the run's is the fallback; with both empty there is no
    // error field.
    const std::string error = !r.error.empty() ? r.error : run.error;
    if (!error.empty()) j.Text("error", ok::OneLine(error));
    Out(j.Line());
}

// What a backup would write, and what it would leave out, with nothing written.
int DryRun(ok::AppCore& core, const Options& o) {
    ok::UnattendedOptions options;
    // The same source of rules that RunBackup gives the real run, so that the preview leaves out
    // what the backup would.
    options.leaveOut = ThePathBackup().LeaveOut();
    const ok::BackupPreview preview = ok::PreviewUnattendedBackup(core, options);
    if (!preview.ready) return kFailed;
    const ok::BuildPlan& plan = preview.plan;
    // Comes before the test of quiet, so --quiet does not silence the JSON lines.
    if (o.json) return DryRunJson(preview);
    if (!o.quiet) {
        for (size_t i = 0; i < plan.files.size(); ++i) {
            // The longest 64-bit number takes 20 characters with its sign, so 24 hold it and the
            // closing null. The cast fits the value to %lld where int64_t is a plain long.
            char size[24];
            std::snprintf(size, sizeof size, "%12lld", static_cast<long long>(plan.sizes[i]));
            Out(std::string(size) + "  " + plan.files[i]);
        }
        for (const auto& p : preview.leftOut)
            Out(p.reason == ok::kNothingMatched ? ok::LeftOutLine(p.path, p.reason) : "left out " + p.path + ": " + p.reason);
        Out(Files(static_cast<int64_t>(plan.files.size())) + ", " + HumanBytes(plan.bytes) + " (" +
            ok::GroupedCount(plan.bytes) + " bytes), would be backed up to " + plan.segDir + " as " +
            plan.baseName + ".001");
        if (!preview.leftOut.empty())
            Out(Files(static_cast<int64_t>(preview.leftOut.size())) + " would be left out (each named above)");
        // Every file stored, with every header: compression only makes the archive smaller.
        const int64_t segment = std::max<int64_t>(1, plan.segmentSize);
        // Rounds up: a room of 250,000,000 bytes in segments of 100,000,000 gives 349,999,999 /
        // 100,000,000 = 3. A room of 0 would give 0 and is raised to one segment.
        const int64_t segments = std::max<int64_t>(1, (plan.room + segment - 1) / segment);
        std::string where = "segments of " + ok::GroupedCount(plan.segmentSize) + " bytes: up to " +
                            ok::GroupedCount(segments) + (segments == 1 ? " segment" : " segments");
        // On a changeable medium each segment takes a disk of its own, so the segment count serves
        // as the disk count too.
        if (plan.changeable)
            where += ", one on each disk: up to " + ok::GroupedCount(segments) + (segments == 1 ? " disk" : " disks");
        else
            where += ", all on one disk";
        Out(where + " (the archive takes at most " + HumanBytes(plan.room) + ")");
        // A remark only, which leaves the exit status alone. It is skipped for changeable disks,
        // for a negative freeSpace, which is no usable figure, and when a refusal is told anyway.
        if (!plan.changeable && plan.freeSpace >= 0 && plan.freeSpace < plan.room && plan.refusal.empty())
            Out("the destination has " + HumanBytes(plan.freeSpace) +
                " free: less than the archive may take, if its files do not compress");
    }
    // An error, so --quiet does not hold it back as it does the line after it.
    if (!plan.refusal.empty()) Err("the backup would not be made: " + plan.refusal);
    if (!o.quiet) Out("nothing was written (--dry-run)");
    return plan.refusal.empty() && preview.leftOut.empty() ? kDone : kFailed;
}

}  // namespace

// The order matters: set up, begin the progress line, run, end the line, close the transfer,
// report. The reports read core.run.last and core.state, so they can only follow the run.
int RunBackup(CommandContext& c) {
    ok::AppCore& core = c.core;
    const Options& o = c.o;
    int status = kDone;
    if (!SetUpBackup(core, o, status)) {
        // A backup refused before it began (not an error of the arguments) ends its JSON lines
        // with its summary too.
        if (o.json && status == kFailed)
            Out(JsonObject().Text("type", "summary").Text("run", "backup").Text("status", "failed").Line());
        return status;
    }
    // Leaves before a progress line is begun, in step with the row in Commands(), which wants none
    // for a dry run.
    if (o.dryRun) return DryRun(core, o);
    RunProgress progress("looking through the backup set's folders");
    ok::UnattendedOptions options;
    options.summaryLine = true;
    options.leaveOut = ThePathBackup().LeaveOut();
    const ok::UnattendedResult r = ok::RunUnattendedBackup(core, options);
    // Ended here so that the line is gone before the summary is printed. The destructor calls End
    // again on the way out, so a second End has to stay harmless.
    progress.End();
    core.CloseTransfer();
    // Stands before the test of archiveWritten, so that a run without an archive gets its summary
    // line as well.
    if (o.json) BackupSummaryJson(core, r);
    if (!r.archiveWritten) return kFailed;
    const ok::AppState& s = core.state;
    if (!o.quiet && !o.json) {
        // The command's own count and size: "1 file", and one decimal below 10 MB ("0 megs" said
        // nothing of a small backup); the log keeps its own summary line.
        Out(Files(r.filesWritten) + ", " + okcli::HumanBytes(core.run.last.bytesWritten) + " backed up to " + s.DestPath);
        if (r.filesLeftOut > 0) Out(Files(r.filesLeftOut) + (r.filesLeftOut == 1 ? " was" : " were") + " left out (each is named above)");
    }
    // An archive exists at this point, but an outcome other than Done still gives the failed
    // status.
    return r.outcome == ok::BackupOutcome::Done ? kDone : kFailed;
}

}  // namespace okcli
