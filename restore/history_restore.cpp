/*
 * Carries out a list of chosen file versions as one restore run per backup, by ascending index,
 * each with a fresh core. The versions are grouped by backup, the folder shared by the whole
 * choice is found first, and each run's destination is shifted below it so that separate runs
 * build one tree. A stop or failed run ends the loop, keeping the counts so far.
 */
#include "restore/history_restore.h"

#include <map>

#include "app/program_dir.h"
#include "app/settings.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "restore/restore_files.h"
#include "restore/restore_metadata.h"
#include "restore/restore_run.h"

namespace ok::history {

namespace {

// A backup with nothing chosen gets no entry, so it is not opened at all.
std::map<size_t, std::vector<std::string>> ByBackup(const std::vector<Version>& chosen) {
    std::map<size_t, std::vector<std::string>> out;
    for (const auto& v : chosen) out[v.backup].push_back(v.file.path);
    return out;
}

}  // namespace

std::vector<std::string> ItemsComingBack(const SetHistory& hist, const std::vector<Version>& chosen) {
    std::vector<std::string> out;
    for (const auto& [index, files] : ByBackup(chosen)) {
        const Backup& b = hist.backups[index];
        // Only the counts are compared, which relies on chosen naming each file of a backup once.
        if (files.size() == b.files.size()) out.insert(out.end(), b.keptItems.begin(), b.keptItems.end());
    }
    return out;
}

AsOfOutcome RestoreVersions(const SetHistory& hist, const std::vector<Version>& chosen, const AsOfPlacement& place,
                            UserInterface& ui, const AsOfHooks& hooks) {
    AsOfOutcome out;
    const std::map<size_t, std::vector<std::string>> byBackup = ByBackup(chosen);
    std::map<size_t, int64_t> bytesOf;
    for (const auto& v : chosen) bytesOf[v.backup] += v.file.size;
    // The set-wide layout: below the folder the chosen files and what comes back with them share.
    CommonFolder common;
    for (const auto& v : chosen) common.Add(v.file.path);
    for (const auto& k : ItemsComingBack(hist, chosen)) common.Add(k);
    const std::string to = place.to ? IncludeTrailingPathDelimiter(ExpandFileName(*place.to)) : "";
    auto targetOf = [&](const std::string& path) {
        // path must begin with the common folder: with "/home/a/" shared and to as "/mnt/r/",
        // "/home/a/docs/" becomes "/mnt/r/docs/".
        size_t at = common.Folder().size();
        while (at < path.size() && IsPathDelimiter(path[at])) ++at;
        return to + path.substr(at);
    };
    for (const auto& [index, files] : byBackup) {
        if (hooks.stop && hooks.stop()) {
            out.failed = true;
            break;
        }
        AppCore core(ui);
        core.state.ProgramDir = ResolveProgramDir();
        try {
            ReadOptionsFile(core);
        } catch (const Exception&) {
            // The defaults do: a restore needs nothing of the options file but the temporary folder.
        }
        core.state.AutoMode = true;
        UseKeys(core, hist.keys);
        // Declared after core, so it is destroyed first: the hook gets nullptr while the core
        // still exists, on a break or an exception too.
        struct Running {
            const AsOfHooks& hooks;
            ~Running() {
                if (hooks.running) hooks.running(nullptr);
            }
        } running{hooks};
        if (hooks.running) hooks.running(&core);
        if (!OpenBackup(core, hist.backups[index])) {
            out.failed = true;
            break;
        }
        core.pickedbox.SelectAll();
        // The folder its own restore lays the files out below, found as that restore finds it.
        CommonFolder own;
        for (const auto& p : files) own.Add(p);
        // The same test as in ItemsComingBack, so what widens own has widened common too, and own
        // stays at or below it as targetOf needs.
        if (files.size() == hist.backups[index].files.size())
            for (const auto& k : KeptItemPaths(core.SegBuilder.ArcList())) own.Add(k);
        RestoreControls controls;
        controls.overwrite = place.overwrite;
        controls.original = !place.to;
        if (place.to) controls.destination = targetOf(own.Folder());
        const RestoreResult r = RestoreNow(core, controls, files);
        // Added before the check below, so files placed by a run that did not finish still count.
        out.written += r.filesWritten;
        out.kept += r.keptExisting;
        out.leftOut += r.leftOut;
        if (!r.finished) {
            out.failed = true;
            break;
        }
        core.state.SetName = hist.setName;
        FinishRestore(core);
        if (hooks.after) hooks.after(index, files.size(), bytesOf[index]);
        // Asked after the last backup too, so a stop at that point also marks the outcome failed.
        if (hooks.stop && hooks.stop()) {
            out.failed = true;
            break;
        }
    }
    return out;
}

}  // namespace ok::history
