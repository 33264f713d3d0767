#include "app/safe_save.h"

#include "platform/errors.h"
#include "platform/file_system.h"

namespace ok {

namespace {

// The text as a whole to path, and flushed to the device when durable; then the date, if any
// (a failure names the file the user knows, target).
void WriteText(const std::string& path, const std::string& target, const std::string& text, bool durable,
               int32_t fileDate) {
    auto f = Fs().Create(path);
    f->Write(text.data(), text.size());
    if (durable) f->Sync();
    f->Close();
    if (fileDate != -1 && !Fs().SetFileDate(path, fileDate)) throw EWriteError("Cannot date " + target);
}

}  // namespace

void ReplaceTextFile(const std::string& path, const std::vector<std::string>& lines, int32_t fileDate) {
    std::string text;
    for (const auto& l : lines) {
        text += l;
        text += "\r\n";
    }
    if (Fs().Exists(path) && Fs().IsSymbolicLink(path)) {
        WriteText(path, path, text, false, fileDate);
        return;
    }
    const std::string temp = path + ".~tmp";
    try {
        WriteText(temp, path, text, true, fileDate);
    } catch (const EFCreateError&) {
        Fs().Delete(temp);
        WriteText(path, path, text, false, fileDate);  // no temporary file possible here: rewrite in place
        return;
    } catch (...) {
        Fs().Delete(temp);
        throw;
    }
    if (!Fs().Rename(temp, path)) {
        Fs().Delete(temp);
        WriteText(path, path, text, false, fileDate);
    }
}

}  // namespace ok
