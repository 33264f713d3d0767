#pragma once
// What a backup's listing makes of each set line beyond its files.
#include <string>

#include "app/app_core.h"

namespace ok {

// A set line that named no file (nothing matched, no link kept) is named as left out: the log
// says "Nothing matched LINE" and the run ends with the left-out status, never a silent success.
// A line whose folder could not be had (folderFailed) is told by that error already.
void NoteUnmatchedLine(AppCore& core, const std::string& line, bool nothingFound, bool folderFailed);

// Links and folders live beside the files in the archive: a backup whose lines found no file at
// all writes no archive, so each link and folder the listing kept is named as left out.
void NoteItemsWithoutFiles(AppCore& core);

}  // namespace ok
