#include "app/safe_save.h"

#include "platform/errors.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/text_file.h"

namespace ok {

namespace {

bool IsSymbolicLink(const std::string& path) {
    const std::string folder = ExtractFilePath(path);
    const std::string name = ExtractFileName(path);
    std::vector<DirEntry> entries;
    if (!Fs().ListDirectory(folder.empty() ? "." : folder, entries)) return false;
    for (const auto& e : entries)
        if (e.name == name) return e.isLink;
    return false;
}

}  // namespace

void ReplaceTextFile(const std::string& path, const std::vector<std::string>& lines) {
    if (Fs().Exists(path) && IsSymbolicLink(path)) {
        WriteTextLines(path, lines);
        return;
    }
    const std::string temp = path + ".~tmp";
    try {
        WriteTextLines(temp, lines);
    } catch (const EFCreateError&) {
        Fs().Delete(temp);
        WriteTextLines(path, lines);  // no temporary file possible here: rewrite in place
        return;
    } catch (...) {
        Fs().Delete(temp);
        throw;
    }
    if (!Fs().Rename(temp, path)) {
        Fs().Delete(temp);
        WriteTextLines(path, lines);
    }
}

}  // namespace ok
