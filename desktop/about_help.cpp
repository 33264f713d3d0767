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

void Help2Click(AppCore& core, const std::string& exePath) {
    const std::string help = FindHelpFile(exePath);
    if (help.empty()) {
        core.ui.ShowMessage("The help file " + std::string(kHelpFileName) + " was not found", MessageKind::Warning);
        return;
    }
    if (!ShellRun(help))
        core.ui.ShowMessage("No program to open " + help + " was found", MessageKind::Warning);
}

void Help2Click(AppCore& core) { Help2Click(core, RunningExecutablePath()); }

}  // namespace ok
