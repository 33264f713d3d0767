#include "tools/cli/commands.h"

#include "platform/paths.h"
#include "platform/rclone_file_system.h"
#include "restore/archive_check.h"
#include "restore/restore_metadata.h"
#include "restore/restore_run.h"
#include "tools/cli/archive_output.h"
#include "tools/history_commands.h"
#include "tools/output_text.h"
#include "tools/run_event_json.h"

namespace okcli {

const char* const kRestoreHelp =
    "usage: omnikeep restore ARCHIVE.001 [--to DIR] [--overwrite] [PATH...]\n"
    "                        [-q | -v] [--password-prompt | --password-fd N]\n"
    "       omnikeep restore DEST/SETNAME [--as-of MOMENT | --backup N] ...\n"
    "                        the set as of a moment: see 'omnikeep help restore-as-of'\n"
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
    "--verbose prints each file as it is restored; --dry-run prints each file that would be\n"
    "written, replaced (with --overwrite) or kept, and writes nothing. --json prints one JSON\n"
    "object a line on standard output in place of the text: each event of the run\n"
    "({\"type\":\"file_started\"|\"file_done\"|\"file_left_out\"|\"file_not_restored\"|\"file_damaged\"|\n"
    "\"status\"|\"finished\",\"run\":\"restore\",...}), then {\"type\":\"summary\",\"run\":\"restore\",\n"
    "\"status\":S,\"files_restored\":N,\"files_not_restored\":N,\"files_kept\":N,\"bytes\":B}; with\n"
    "--dry-run a {\"type\":\"would_restore\",\"action\":\"write\"|\"replace\"|\"keep\",...} object per file.\n";

namespace {

// The end of a restore as a JSON line, from its Finished event (none: it failed before it began).
void RestoreSummaryJson(const std::optional<ok::RunEvent>& end) {
    JsonObject j;
    j.Text("type", "summary").Text("run", "restore").Text("status", end ? StatusWord(end->status) : "failed");
    j.Number("files_restored", end ? end->filesWritten : 0)
        .Number("files_not_restored", end ? end->filesNotWritten : 0)
        .Number("files_kept", end ? end->filesKept : 0)
        .Number("bytes", end ? end->bytesDone : 0);
    if (end && !end->text.empty()) j.Text("error", ok::OneLine(end->text));
    Out(j.Line());
}

}  // namespace

int RunRestore(CommandContext& c) {
    // DEST/SETNAME, --as-of or --backup: the set as of a moment, from its history.
    if (RestoresASet(c.o)) return RunRestoreOfSet(c);
    ok::AppCore& core = c.core;
    CommandLineUserInterface& ui = c.ui;
    const Options& o = c.o;
    RunProgress progress("reading the archive's lists");
    // A restore refused before it began ends its JSON lines with its summary too.
    auto refused = [&] {
        if (o.json) RestoreSummaryJson(std::nullopt);
        return kFailed;
    };
    if (!OpenArchive(core, o.positional[0], false)) return refused();  // a request restores from the archive list
    // PATH arguments are full paths; one ending in a separator stands for a folder.
    std::vector<std::string> only;
    for (size_t i = 1; i < o.positional.size(); ++i) {
        const std::string& p = o.positional[i];
        std::string full = ok::ExpandFileName(p);
        if (!p.empty() && ok::IsPathDelimiter(p.back())) full = ok::IncludeTrailingPathDelimiter(full);
        only.push_back(full);
    }
    // A PATH the archive does not hold is named (each of them), and nothing is restored.
    const std::vector<size_t> unmatched = ok::UnmatchedPaths(core.SegBuilder.ArcList(), only);
    for (size_t k : unmatched)
        Err("no archived file matches " + o.positional[k + 1] + " ('omnikeep list' shows the archive's paths)");
    if (!unmatched.empty()) return refused();
    if (o.dryRun) {
        // What the restore would write, replace or keep, with nothing written.
        const ok::ArchiveListing listing = ok::ListArchiveFiles(core);
        const ok::PathFilter filter(only);
        std::vector<DryRunFile> files;
        for (const auto& f : listing.files)
            if (filter.Empty() || filter.Wants(f.path)) files.push_back({f.path, f.size, ""});
        for (const auto& p : listing.problems) Err(p.path + ": " + p.message);
        progress.End();
        // Every file chosen: the archive's folders and links come back too (the layout counts them).
        size_t listed = 0;
        for (const auto& arc : core.SegBuilder.ArcList()) listed += arc.FileList.size();
        std::vector<std::string> kept;
        if (files.size() == listed) kept = ok::KeptItemPaths(core.SegBuilder.ArcList());
        PrintDryRun(files, kept, o.to, o.overwrite, o.quiet, o.json);
        return listing.problems.empty() ? kDone : kFailed;
    }
    ok::RestoreRequest request;
    request.paths = only;
    request.overwrite = o.overwrite;
    if (o.to) request.destination = ok::ExpandFileName(*o.to);
    // Files are restored onto this machine (their modes, owners and links are set through its
    // folders); a remote is where backups go, not where they come back to.
    if (ok::IsRemoteDestination(request.destination)) {
        Err("restore --to takes a folder of this machine, not " + *o.to);
        return kUsage;
    }
    ui.finished.reset();
    ok::RunRestore(core, request);
    progress.End();
    // The end of the run, as its Finished event told it: only a run that went to its end is
    // logged, and only one that wrote every chosen file is done.
    const bool ended = ui.finished && (ui.finished->status == ok::RunStatus::Done ||
                                       ui.finished->status == ok::RunStatus::Incomplete);
    if (o.json) RestoreSummaryJson(ui.finished);
    if (!ended) return kFailed;
    const ok::RunEvent end = *ui.finished;
    ok::FinishRestore(core);
    const int status = end.status == ok::RunStatus::Done ? kDone : kFailed;
    if (o.quiet || o.json) return status;
    if (end.filesNotWritten > 0)
        Out(Files(end.filesWritten) + " restored, " + std::to_string(end.filesNotWritten) +
            " could not be restored");
    else Out(Files(end.filesWritten) + " restored");
    if (end.filesKept > 0) {
        const bool one = end.filesKept == 1;
        Out(Files(end.filesKept) + (one ? " was" : " were") + " there already and " + (one ? "was" : "were") +
            " left as " + (one ? "it is" : "they are") + " (--overwrite replaces " + (one ? "it" : "them") + ")");
    }
    return status;
}

}  // namespace okcli
