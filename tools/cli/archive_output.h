#pragma once
// What list and verify print of a file (the date forms, the JSON object), and the archive a
// command is given, opened as the window's Open does.
#include <cstdint>
#include <string>

#include "app/app_core.h"
#include "restore/archive_check.h"

namespace okcli {

// The packed date as mm/dd/yyyy hh:nn:ss.
std::string FormatPackedDate(int32_t date);
// The packed date as ISO 8601 local time ("1999-12-31T23:58:30"); "" when its fields are no date.
std::string IsoDate(int32_t date);
// One file as a JSON line of list and verify: file is nullptr for a file the archive does not
// hold, whose size, date and method are then null.
std::string FileObject(const std::string& path, const ok::ArchivedFile* file, const char* state,
                       const std::string& reason);
// What stands in the way of reading the file as the first segment of an archive ("" when
// nothing does).
std::string NotAFirstSegment(const std::string& path);
// The archive of the command opened as the window's Open does; false (with the message shown)
// when it cannot be listed. Without lines the restore list is left empty (a command that reads
// the archive again as it goes needs only the archive list).
bool OpenArchive(ok::AppCore& core, const std::string& archive, bool lines = true);
// The program's folder and options file, and no one to answer questions.
void SetUpCore(ok::AppCore& core);

}  // namespace okcli
