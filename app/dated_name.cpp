/*
 * Tries ever longer names against what the folder holds, from minute to second to counter, and
 * returns the first free one. Nothing is created or reserved, so the answer holds only until
 * another run takes that name.
 */
#include "app/dated_name.h"

#include "app/backup_run.h"
#include "app/destination.h"
#include "segment/seg_archiver.h"

namespace ok {

namespace {

bool BaseNameTaken(const std::string& segDir, const std::string& base) {
    return !FindFileNoCase(segDir, base + ".001").empty() ||
           !FindFileNoCase(segDir, TSegArchiver::JournalName(base)).empty();
}

}  // namespace

std::string FreeDatedBaseName(const std::string& segDir, const std::string& setName, TDateTime t) {
    const std::string minute = DatedBaseName(setName, t);
    if (!BaseNameTaken(segDir, minute)) return minute;
    const std::string second = minute + "." + std::to_string(DecodeDateTime(t).second);
    if (!BaseNameTaken(segDir, second)) return second;
    // Counting starts at 2, since the name without a counter stands for the first.
    for (int n = 2;; ++n) {
        const std::string counted = second + "-" + std::to_string(n);
        if (!BaseNameTaken(segDir, counted)) return counted;
    }
}

}  // namespace ok
