/*
 * Turns the metadata kept with an archived file into text columns or JSON fields, both taking kind
 * None to mean that no metadata was stored.
 */
#include "tools/list_metadata.h"

#include <cstdio>
#include <ctime>

#include "segment/seg_extension.h"

namespace okcli {

const char* KindWord(ok::MetaKind kind) {
    switch (kind) {
        case ok::MetaKind::File: return "file";
        case ok::MetaKind::Folder: return "folder";
        case ok::MetaKind::Link: return "symlink";
        case ok::MetaKind::Fifo: return "fifo";
        case ok::MetaKind::Socket: return "socket";
        case ok::MetaKind::CharDevice: return "char_device";
        case ok::MetaKind::BlockDevice: return "block_device";
        case ok::MetaKind::None: break;
    }
    // Reached by None and by a value outside the enumeration, since the switch has no default.
    return "unknown";
}

std::string MetaColumns(const ok::ArchivedFile& f) {
    // The first "?" and its ten blanks fill the ten characters of a mode such as "-rw-r--r--" and
    // the blank after it.
    if (f.meta.kind == ok::MetaKind::None) return "?          ?/?  ";
    const std::string user = f.meta.user.empty() ? std::to_string(f.meta.uid) : f.meta.user;
    const std::string group = f.meta.group.empty() ? std::to_string(f.meta.gid) : f.meta.group;
    return ok::ModeText(f.meta) + " " + user + "/" + group + "  ";
}

void AddMetaFields(JsonObject& o, const ok::ArchivedFile& f) {
    const ok::FileMeta& m = f.meta;
    if (m.kind == ok::MetaKind::None) return;
    char mode[8];
    // The mask drops file type bits but keeps setuid, setgid and sticky: 0100644 gives "0644",
    // 0104755 gives "4755".
    std::snprintf(mode, sizeof mode, "%04o", m.mode & 07777u);
    o.Text("kind", KindWord(m.kind)).Text("mode", mode);
    o.Number("uid", m.uid).Number("gid", m.gid);
    // A missing name becomes null, so the key stays present and uid still identifies the owner.
    if (m.user.empty()) o.Null("owner");
    else o.Text("owner", m.user);
    if (m.group.empty()) o.Null("group");
    else o.Text("group", m.group);
    const std::time_t t = static_cast<std::time_t>(m.mtimeSec);
    std::tm tm{};
    // gmtime_r fails when the year does not fit an int; mtime is then left out.
    if (::gmtime_r(&t, &tm)) {
        char text[64];
        // Nanoseconds are zero-padded to nine digits, as a fraction needs: 5 gives ".000000005".
        std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%09uZ", tm.tm_year + 1900, tm.tm_mon + 1,
                      tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, m.mtimeNsec);
        o.Text("mtime", text);
    }
    if (m.kind == ok::MetaKind::Link) o.Text("link_target", m.linkTarget);
}

}  // namespace okcli
