#include "desktop/about_help.h"

#include "platform/desktop_env.h"
#include "platform/process_info.h"
#include "platform/process.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace ok {

AboutInfo AboutBoxInfo() { return AboutInfo{}; }

bool URL1Click(const AboutInfo& info) { return ShellRun(info.webAddress); }

std::vector<std::string> HelpFileCandidates(const std::string& exePath) {
    std::vector<std::string> out;
    if (!exePath.empty()) {
        const std::string dir = ExtractFilePath(exePath);
        out.push_back(dir + kHelpFileName);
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

HelpResult Help2Click(AppCore& core, const std::string& exePath) {
    HelpResult r;
    r.file = FindHelpFile(exePath);
    if (r.file.empty()) {
        core.ui.ShowMessage("The help file " + std::string(kHelpFileName) + " was not found", MessageKind::Warning);
        return r;
    }
    r.outcome = HasDefaultApplication("text/html") && ShellRun(r.file) ? HelpOutcome::Opened : HelpOutcome::ShowInProgram;
    return r;
}

HelpResult Help2Click(AppCore& core) { return Help2Click(core, RunningExecutablePath()); }

}  // namespace ok
