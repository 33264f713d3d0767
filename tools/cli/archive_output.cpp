#include "tools/cli/archive_output.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "app/destination.h"
#include "app/settings.h"
#include "app/program_dir.h"
#include "platform/file_date.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "platform/rclone_file_system.h"
#include "restore/restore_list.h"
#include "restore/restore_side.h"
#include "segment/seg_format.h"
#include "tools/cli/console.h"
#include "tools/cli/password.h"
#include "tools/list_metadata.h"
#include "tools/output_text.h"

namespace okcli {

std::string FormatPackedDate(int32_t date) {
    const ok::FatDateFields f = ok::UnpackFileDate(date);
    char text[32];
    std::snprintf(text, sizeof text, "%02d/%02d/%04d %02d:%02d:%02d", f.month % 100, f.day % 100, f.year % 10000,
                  f.hour % 100, f.minute % 100, f.second % 100);
    return text;
}

// The packed date as ISO 8601 local time ("1999-12-31T23:58:30"); "" when its fields are no date.
std::string IsoDate(int32_t date) {
    const ok::FatDateFields f = ok::UnpackFileDate(date);
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > 31 || f.hour > 23 || f.minute > 59 || f.second > 59)
        return "";
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", f.year, f.month, f.day, f.hour, f.minute,
                  f.second);
    return text;
}

// One file as a JSON line of list and verify: file is nullptr for a file the archive does not
// hold, whose size, date and method are then null.
std::string FileObject(const std::string& path, const ok::ArchivedFile* file, const char* state,
                       const std::string& reason) {
    JsonObject o;
    o.Text("type", "file").Text("name", path);
    if (!IsUtf8(path)) o.Text("name_base64", Base64(path));
    if (file) {
        o.Number("size", file->size).Number("packed_size", file->compressedSize);
        const std::string date = IsoDate(file->fileDate);
        if (date.empty()) o.Null("date");
        else o.Text("date", date);
        o.Text("method", ok::MethodName(file->method)).Bool("locked", file->locked);
        AddMetaFields(o, *file);
    } else {
        o.Null("size").Null("packed_size").Null("date").Null("method").Null("locked");
    }
    o.Text("state", state);
    if (!reason.empty()) o.Text("reason", reason);
    return o.Line();
}

// What stands in the way of reading the file as the first segment of an archive ("" when
// nothing does): every segment file begins with "SSeg", its version and its number.
std::string NotAFirstSegment(const std::string& path) {
    ok::SegIdBytes bytes{};
    size_t got = 0;
    try {
        std::unique_ptr<ok::FileStream> f = ok::Fs().OpenRead(path, ok::ShareMode::Shared);
        got = f->ReadUpTo(bytes.data(), bytes.size());
        f->Close();
    } catch (const ok::Exception& e) {
        return e.Message();
    }
    const std::optional<ok::TSegIdHeader> id = got < bytes.size() ? std::nullopt : ok::DecodeSegId(bytes.data());
    if (!id) return "it is not an Omni-Keep archive";
    if (id->Number == 1) return "";
    if (id->Version != ok::kSegVersion) return "its segment header is damaged";
    return "it is segment " + std::to_string(id->Number) + " of an archive; give its first segment (.001)";
}

// The archive of the command opened as the window's Open does; false (with the message shown)
// when it cannot be listed.
bool OpenArchive(ok::AppCore& core, const std::string& archive, bool lines) {
    std::string full = ok::ExpandFileName(archive);
    // Segment files are the program's own names: HOME.001 is the segment home.001 as well.
    if (!ok::Fs().FileExists(full)) {
        const std::string found = ok::FindFileNoCase(ok::ExtractFilePath(full), ok::ExtractFileName(full));
        if (!found.empty()) full = found;
    }
    if (ok::Fs().DirectoryExists(full)) {
        Err("cannot open archive " + archive + ": it is a folder; give the first segment of an archive (NAME.001)");
        return false;
    }
    if (!ok::Fs().FileExists(full)) {
        const std::string remote = ok::RemoteFolderProblem(full);
        Err("cannot open archive " + archive + ": " + (remote.empty() ? "no such file" : "the remote cannot be read: " + remote));
        return false;
    }
    const std::string wrong = NotAFirstSegment(full);
    if (!wrong.empty()) {
        Err("cannot open archive " + archive + ": " + wrong);
        return false;
    }
    const std::string locked = ProtectedWithoutPassword(full, core.SegBuilder);
    if (!locked.empty()) {
        Err("cannot open archive " + archive + ": " + locked);
        return false;
    }
    core.state.SetName = ok::ArchiveSetName(full);
    core.state.DestPath = ok::ExtractFilePath(full);
    core.SegBuilder.SetSegDir(ok::ExtractFilePath(full));
    ok::RestoreSideOf(core).OpenDialog2FileName = full;
    ok::ClearRestoreList(core);
    return ok::LoadArchiveList(core, lines);
}

void SetUpCore(ok::AppCore& core) {
    core.state.ProgramDir = ok::ResolveProgramDir();
    ok::ReadOptionsFile(core);
    // What the options file held that was no word of its option: told, as the window's log does.
    for (const std::string& line : core.log.Lines()) core.ui.ShowMessage(line, ok::MessageKind::Warning);
    core.ClearLog();
    core.state.AutoMode = true;  // nobody to answer: no change-disk prompts, no questions
}

}  // namespace okcli
