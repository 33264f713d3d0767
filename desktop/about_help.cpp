/*
 * Locates the help document by probing a list of places in order, then picks who displays it: the
 * desktop's default application or the program's own window. The viewer check comes before the
 * launch, because a started opener does not prove that anything appears. No state is kept, so each
 * request probes the file system again.
 */
#include "desktop/about_help.h"

#include "desktop/desktop_entry.h"
#include "platform/desktop_env.h"
#include "platform/process_info.h"
#include "platform/process.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/text_file.h"

namespace ok {

AboutInfo AboutBoxInfo() { return AboutInfo{}; }

bool OpenWebAddress(const AboutInfo& info) { return ShellRun(info.webAddress); }

std::vector<std::string> HelpFileCandidates(const std::string& exePath) {
    std::vector<std::string> out;
    // With an empty path, dir + name could point into the current directory, so only the system
    // data folders are tried.
    if (!exePath.empty()) {
        const std::string dir = ExtractFilePath(exePath);
        out.push_back(dir + kHelpFileName);
        // For /usr/bin/app this gives /usr/share/omni-keep/help.html; dir has to end in a slash.
        out.push_back(ExpandFileName(dir + "../share/omni-keep/" + kHelpFileName));
    }
    for (const std::string& data : SystemDataDirs()) out.push_back(data + "/omni-keep/" + kHelpFileName);
    return out;
}

std::string FindHelpFile(const std::string& exePath) {
    for (const std::string& candidate : HelpFileCandidates(exePath))
        if (Fs().FileExists(candidate)) return candidate;
    return "";
}

bool ShellRun(const std::string& file) { return OpenWithDefaultApp(file); }

bool HaveHtmlViewer() {
    const std::string id = DefaultApplicationFor("text/html");
    // The id becomes part of a path below, so it must be a bare file name.
    if (id.empty() || id.find('/') != std::string::npos) return false;
    // The user's folder comes first, so its entry overrides a system one with the same id. The
    // first entry found decides; a failure there does not move on to later folders.
    std::vector<std::string> folders{UserDataDir()};
    for (const std::string& d : SystemDataDirs()) folders.push_back(d);
    for (const std::string& folder : folders) {
        const std::string path = folder + "/applications/" + id;
        if (!Fs().FileExists(path)) continue;
        DesktopKeys keys;
        try {
            std::string text;
            for (const std::string& line : ReadTextLines(path)) text += line + "\n";
            keys = ReadDesktopEntry(text);
        } catch (const Exception&) {
            return false;
        }
        if (DesktopValue(keys, "Terminal") == "true") return false;  // nothing shows it without a terminal
        std::vector<std::string> argv;
        try {
            // "x" is a dummy file argument: only the program name, argv.front(), is used.
            argv = ParseExecValue(DesktopValue(keys, "Exec"), {"x"});
        } catch (const Exception&) {
            return false;
        }
        return !argv.empty() && !FindProgramOnPath(argv.front()).empty();
    }
    return false;
}

HelpResult OpenHelp(AppCore& core, const std::string& exePath) {
    HelpResult r;
    r.file = FindHelpFile(exePath);
    if (r.file.empty()) {
        core.ui.ShowMessage("The help file " + std::string(kHelpFileName) + " was not found", MessageKind::Warning);
        return r;
    }
    // A failed launch also falls back to ShowInProgram, with r.file already set for the window.
    r.outcome = HaveHtmlViewer() && ShellRun(r.file) ? HelpOutcome::Opened : HelpOutcome::ShowInProgram;
    return r;
}

HelpResult OpenHelp(AppCore& core) { return OpenHelp(core, RunningExecutablePath()); }

}  // namespace ok
