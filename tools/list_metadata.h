#pragma once
// What list shows of a file's Linux metadata when its archive carries it: the columns of
// 'list -v' and the fields of 'list --json'.
#include <string>

#include "restore/archive_check.h"
#include "tools/output_text.h"

namespace okcli {

// "-rw-r--r-- ann/users " (kind and mode, owner/group by name, else number); blanks of the same
// width's sense, "? ?", for a file without metadata.
std::string MetaColumns(const ok::ArchivedFile& f);
// "kind", "mode" (octal text), "uid", "gid", "owner", "group", "mtime" (with nanoseconds, UTC) and,
// for a link, "link_target"; nothing for a file without metadata.
void AddMetaFields(JsonObject& o, const ok::ArchivedFile& f);
// "file", "folder", "symlink", ...
const char* KindWord(ok::MetaKind kind);

}  // namespace okcli
