/*
 * Checks the files of one archive by decoding them and reports each result as it comes. RunVerify
 * opens the archive, counts the listed files for the progress display, then lets VerifyArchive
 * call back once a file has been checked. The returned report supplies the files left out and the
 * totals, and its damaged list alone decides the exit status.
 */
#include "tools/cli/commands.h"

#include "tools/cli/archive_output.h"
#include "tools/output_text.h"

namespace okcli {

const char* const kVerifyHelp =
    "usage: omnikeep verify ARCHIVE.001 [--json] [-q | -v] [--password-prompt | --password-fd N]\n"
    "\n"
    "Decodes every archived file to nowhere and checks its checksum. Prints one line\n"
    "'DAMAGED path: reason' for each file that fails, then how many files are sound; with\n"
    "--verbose also 'sound path' for each file that passed, and with --quiet only the DAMAGED\n"
    "lines. An archive written under a password needs it; so does a protected one. Exit status\n"
    "1 when any file is not sound.\n"
    "  --json   one JSON object per line for each file as it is checked, as 'omnikeep list\n"
    "           --json' gives it but with \"state\":\"sound\", or \"state\":\"damaged\" and a\n"
    "           \"reason\"; then {\"type\":\"summary\",\"files\":N,\"sound\":N,\"damaged\":N}.\n"
    "A file the backup left out after listing it (its archive says so) is no damage: it is named\n"
    "'LEFT OUT path: left out when the backup was made: reason' (\"state\":\"left_out\").\n";

int RunVerify(CommandContext& c) {
    ok::AppCore& core = c.core;
    const Options& o = c.o;
    RunProgress progress("reading the archive's lists");
    if (!OpenArchive(core, o.positional[0], false)) return kFailed;
    // The files the archive's lists name.
    ProgressCounts counts;
    // Counted before ReleaseArchiveLists below is called on the same core.
    for (const auto& arc : core.SegBuilder.ArcList()) counts.filesTotal += static_cast<int64_t>(arc.FileList.size());
    progress.Update(counts);
    ok::ReleaseArchiveLists(core);
    // An empty problem means the file passed. file may be null, in which case the file is counted
    // but adds no bytes. counts is captured by reference and so grows from call to call.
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
    // Files the backup itself left out are no damage: named, and the status stays.
    for (const auto& p : report.leftOut) {
        if (o.json) Out(FileObject(p.path, nullptr, "left_out", p.message));
        else if (!o.quiet) Out("LEFT OUT " + p.path + ": " + p.message);
    }
    // Files left out are in neither number: 8 sound, 2 damaged and 1 left out give "files" 10, and
    // status 1 because of the 2.
    const auto damaged = static_cast<int64_t>(report.damaged.size());
    if (o.json)
        Out(JsonObject()
                .Text("type", "summary")
                .Number("files", report.sound + damaged)
                .Number("sound", report.sound)
                .Number("damaged", damaged)
                .Line());
    else if (!o.quiet)
        Out(Files(report.sound) + " sound, " + std::to_string(damaged) + " not sound");
    return report.damaged.empty() ? kDone : kFailed;
}

}  // namespace okcli
