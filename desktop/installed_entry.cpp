/*
 * Decides whether the program counts as installed by looking for a desktop entry at a fixed place
 * relative to its own binary, then uses that answer two ways: to say whether a user entry may be
 * written, and to clear out the user's leftovers. Both paths start from OwnInstalledEntry, so they
 * cannot both act for the same program. Lookup helpers report "not found" or "unreadable" as an
 * empty string, which callers test with empty() or IsAbsolutePath.
 */
#include "desktop/installed_entry.h"

#include "desktop/desktop_entry.h"
#include "desktop/file_types.h"
#include "platform/desktop_env.h"
#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/paths.h"

namespace ok {

namespace {

std::string ReadText(const std::string& path) {
    std::string text;
    try {
        auto f = Fs().OpenRead(path, ShareMode::Shared);
        char buf[8192];
        for (size_t n; (n = f->Read(buf, sizeof buf)) > 0;) text.append(buf, n);
        f->Close();
    } catch (const Exception&) {
        return "";
    }
    return text;
}

std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

}  // namespace

std::string OwnInstalledEntry(const std::string& program) {
    if (!IsAbsolutePath(program)) return "";
    // Links are resolved first, so a link elsewhere that leads to /usr/bin/tesmol still counts as
    // installed. That path gives bin "/usr/bin" and the entry
    // /usr/share/applications/omni-keep.desktop.
    const std::string bin = WithoutTrailingSlash(ExtractFilePath(ResolveLinks(program)));
    if (ExtractFileName(bin) != "bin") return "";
    const std::string entry = ExtractFilePath(bin) + "share/applications/" + kDesktopEntryId;
    return Fs().FileExists(entry) ? entry : "";
}

std::string InstalledEntry(const std::vector<std::string>& systemDataDirs) {
    for (const std::string& dir : systemDataDirs) {
        const std::string entry = IncludeTrailingPathDelimiter(dir) + "applications/" + kDesktopEntryId;
        if (Fs().FileExists(entry)) return entry;
    }
    return "";
}

std::string UserEntryPath(const DesktopPlaces& places) {
    return places.dataDir + "/applications/" + kDesktopEntryId;
}

std::string EntryProgram(const std::string& entryPath) {
    if (!Fs().FileExists(entryPath)) return "";
    try {
        const std::vector<std::string> argv =
            ParseExecValue(DesktopValue(ReadDesktopEntry(ReadText(entryPath)), "Exec"));
        return argv.empty() ? "" : argv.front();
    } catch (const EDesktopEntryError&) {
        return "";
    }
}

bool WritesUserEntry(const DesktopPlaces& places) {
    // The first test also covers a prefix that is not among the system data folders.
    return OwnInstalledEntry(places.program).empty() && InstalledEntry(places.systemDataDirs).empty();
}

bool TidyUserEntry(const DesktopPlaces& places) {
    if (OwnInstalledEntry(places.program).empty()) return false;
    const std::string entry = UserEntryPath(places);
    bool removed = false;
    if (Fs().FileExists(entry)) {
        const std::string program = EntryProgram(entry);
        bool stale = false;
        // A bare name such as "tesmol", or the "" of an unreadable entry, cannot be judged by
        // path, so such an entry is kept.
        if (IsAbsolutePath(program)) {
            if (!Fs().FileExists(program)) {
                stale = true;  // the build tree or copy it started is gone
            } else if (ResolveLinks(program) != ResolveLinks(places.program)) {
                // Written, unedited, by the first start of a program elsewhere.
                stale = ReadText(entry) == ProgramRegistration(program).DesktopEntryText();
            }
        }
        // A failed delete leaves removed false, so no refresh follows.
        if (stale) removed = Fs().Delete(entry);
    }
    const std::string package = places.dataDir + "/mime/packages/" + kMimePackageFile;
    // Tested independently of stale: the package goes even when the entry is kept.
    const bool packageRemoved = Fs().FileExists(package) && Fs().Delete(package);
    if (places.runTools) {
        if (packageRemoved) RefreshMimeDatabase(places.dataDir);
        if (removed) RefreshDesktopDatabase(places.dataDir);
    }
    return removed;
}

}  // namespace ok
