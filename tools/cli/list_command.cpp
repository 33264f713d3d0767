/*
 * Lists an archive in one pass, printing each file from a callback while the archive is read and
 * keeping only a running count and byte total. What cannot be printed that way, the problems, the
 * files left out and the kept folders and links, comes back in the listing and is printed
 * afterwards. The same data goes out as text columns or as JSON lines closed by a summary. Only
 * the problems decide the exit status.
 */
#include "tools/cli/commands.h"

#include <cstdio>

#include "app/shown_text.h"
#include "tools/cli/archive_output.h"
#include "tools/list_metadata.h"
#include "tools/output_text.h"

namespace okcli {

const char* const kListHelp =
    "usage: omnikeep list ARCHIVE.001 [--json] [-q] [--password-prompt | --password-fd N]\n"
    "\n"
    "Prints one line per archived file: size in bytes, date and time (mm/dd/yyyy hh:nn:ss),\n"
    "method (none, rle, lzh, lzh5; '+key' when written under a password: the format's key\n"
    "scrambles, it does not protect) and the path the file had when it was backed up. A\n"
    "protected archive (backup --protect) needs its password. Every segment is read; nothing is written. A file the archive's\n"
    "lists name but that it does not hold is named on standard error; the exit status is then 1.\n"
    "  -v       also kind, mode and owner/group before each line (from archives that keep them),\n"
    "           and the folders and symbolic links the archive keeps (a link with its target)\n"
    "  --json   one JSON object per line for each file, then a summary object:\n"
    "           {\"type\":\"file\",\"name\":PATH,\"size\":BYTES,\"packed_size\":BYTES,\n"
    "            \"date\":\"YYYY-MM-DDThh:mm:ss\",\"method\":M,\"locked\":BOOL,\"state\":\"archived\"}\n"
    "           (a file the archive does not hold: \"state\":\"damaged\", a \"reason\", and null\n"
    "           size, date and method), then {\"type\":\"summary\",\"files\":N,\"bytes\":BYTES,\n"
    "           \"damaged\":N}. A name that is not UTF-8 shows each such byte as U+FFFD and comes\n"
    "           exactly in \"name_base64\". From an archive that keeps them, a file also has\n"
    "           \"kind\", \"mode\" (octal), \"uid\", \"gid\", \"owner\", \"group\" and \"mtime\" (UTC,\n"
    "           nanoseconds); with -v each folder and link is an object {\"type\":\"folder\"|\"symlink\",\n"
    "           \"name\":PATH, ...} with the same fields (a link's \"link_target\").\n";

int RunList(CommandContext& c) {
    ok::AppCore& core = c.core;
    const Options& o = c.o;
    // OpenArchive has shown its message when it fails, so nothing is added here.
    if (!OpenArchive(core, o.positional[0], false)) return kFailed;
    ok::ReleaseArchiveLists(core);
    // Each file is printed as its archive block is looked into: nothing is kept of it.
    int64_t files = 0, bytes = 0;
    // The totals are counted in the callback before the output form is chosen, so they are right
    // for the JSON summary whatever is printed.
    const ok::ArchiveListing listing = ok::ListArchiveFiles(core, [&](const ok::ArchivedFile& f) {
        ++files;
        bytes += f.size;
        if (o.json) {
            Out(FileObject(f.path, &f, "archived", ""));
        } else if (!o.quiet) {
            // The longest forms, such as "lzh5+key", have 8 characters and so fit the 9 columns
            // the format gives them.
            const std::string method = ok::MethodName(f.method) + (f.locked ? "+key" : "");
            // The strings made in the arguments live until the whole printf call is over, so their
            // c_str() pointers are good for the print. The path is escaped so that control
            // characters in a name cannot upset the columns.
            std::printf("%s%12d  %s  %-9s  %s\n", o.verbose ? MetaColumns(f).c_str() : "", f.size,
                        FormatPackedDate(f.fileDate).c_str(), method.c_str(), ok::EscapeControls(f.path).c_str());
        }
    });
    if (o.json) {
        // The null file makes FileObject write null for size, date and method, since the archive
        // holds no such file to take them from.
        for (const auto& p : listing.problems) Out(FileObject(p.path, nullptr, "damaged", p.message));
        for (const auto& p : listing.leftOut) Out(FileObject(p.path, nullptr, "left_out", p.message));
        // Choosing between the list and an empty one makes a temporary copy, which the loop keeps
        // alive until it ends; without -v the loop has nothing to do.
        for (const auto& item : o.verbose ? listing.items : std::vector<ok::ArchivedFile>{}) {
            JsonObject j;
            j.Text("type", KindWord(item.meta.kind)).Text("name", item.path);
            if (!IsUtf8(item.path)) j.Text("name_base64", Base64(item.path));
            AddMetaFields(j, item);
            Out(j.Line());
        }
        // Comes last, as its damaged count is taken from the finished listing. Files left out have
        // their own objects above and are not in this count.
        Out(JsonObject()
                .Text("type", "summary")
                .Number("files", files)
                .Number("bytes", bytes)
                .Number("damaged", static_cast<int64_t>(listing.problems.size()))
                .Line());
    } else if (!o.quiet) {
        // The links and folders the archive keeps beside its files.
        if (o.verbose)
            for (const auto& item : listing.items) {
                // Links alone have a target; for a folder this stays empty and the line ends with
                // the path.
                const std::string target = item.meta.kind == ok::MetaKind::Link ? " -> " + item.meta.linkTarget : "";
                // Size 0 and blank fields keep the path in the same column as for files: 19 is the
                // width of mm/dd/yyyy hh:nn:ss, 10 + 1 + 8 characters.
                std::printf("%s%12d  %19s  %-9s  %s%s\n", MetaColumns(item).c_str(), 0, "", "",
                            ok::EscapeControls(item.path).c_str(), ok::EscapeControls(target).c_str());
            }
    }
    // Problems are told on standard error even with --json or --quiet, since they make the command
    // fail; the files left out below are not, and do not change the status.
    for (const auto& p : listing.problems) Err(p.path + ": " + p.message);
    if (!o.json && !o.quiet)
        for (const auto& p : listing.leftOut) Err(p.path + ": " + p.message);
    return listing.problems.empty() ? kDone : kFailed;
}

}  // namespace okcli
