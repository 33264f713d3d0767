/*
 * Gathers the folders and the program that the desktop integration works with, and replaces text
 * files by way of a temporary file and a rename. TesmolProgramPath falls back to the bare program
 * name, so the program in DesktopPlaces is never empty but may lack a folder.
 */
#include "desktop/desktop_places.h"

#include "platform/desktop_env.h"
#include "platform/process_info.h"
#include "platform/process.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace ok {

std::string TesmolProgramPath() {
    const std::string self = RunningExecutablePath();
    if (!self.empty()) {
        if (ExtractFileName(self) == "tesmol") return self;
        const std::string beside = ExtractFilePath(self) + "tesmol";
        if (Fs().FileExists(beside)) return beside;
    }
    const std::string onPath = FindProgramOnPath("tesmol");
    return onPath.empty() ? "tesmol" : onPath;
}

DesktopPlaces CurrentDesktopPlaces() {
    DesktopPlaces p;
    p.desktopDir = UserDesktopDir();
    p.dataDir = UserDataDir();
    p.configDir = UserConfigDir();
    p.systemDataDirs = SystemDataDirs();
    p.program = TesmolProgramPath();
    return p;
}

void ReplaceFileText(const std::string& path, const std::string& text) {
    // Links are resolved first because a rename onto the link itself would replace the link. For a
    // target /a/x.list the temporary file is /a/.x.list.omnikeep-new.
    const std::string target = ResolveLinks(path);
    const std::string temp = ExtractFilePath(target) + "." + ExtractFileName(target) + ".omnikeep-new";
    try {
        auto f = Fs().Create(temp);
        f->Write(text.data(), text.size());
        f->Close();
    } catch (const Exception&) {
        Fs().Delete(temp);
        throw;
    }
    if (!Fs().Rename(temp, target)) {
        Fs().Delete(temp);
        throw EFCreateError("Cannot create file \"" + path + "\"");
    }
}

}  // namespace ok
