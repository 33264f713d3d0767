// Construction and the property setters of the segmented-archive components.
#include <cstdio>

#include "platform/paths.h"
#include "segment/seg_internal.h"

namespace ok {

void TSegArchiver::SetSegBaseName(const std::string& v) {
    // The fallback keeps its capitals; a given name loses its folder and is lowercased, so
    // "docs/HOME" becomes "home".
    segBaseName_ = v.empty() ? "SegData" : LowerCaseAscii(ExtractFileName(v));
}

void TSegArchiver::SetSegDir(const std::string& v) { segDir_ = ExpandFileName(v.empty() ? "." : v); }

void TSegArchiver::SetSegExt(const std::string& v) { segExt_ = v.substr(0, 3); }

// Negative and zero sizes are raised to the minimum too.
void TSegArchiver::SetSegSize(int32_t v) { segSize_ = v < 16384 ? 16384 : v; }

void TSegArchiver::SetSegTmpDir(const std::string& v) {
    segTmpDir_ = v.empty() ? ExpandFileName(".") : v;
    // The length test keeps a lone "/" whole.
    if (segTmpDir_.size() > 1 && IsPathDelimiter(segTmpDir_.back())) segTmpDir_.pop_back();
}

std::string NumberedSegmentName(const std::string& baseName, uint32_t n) {
    char num[16];
    // Three digits is a minimum: 7 gives "007", 1000 gives "1000". SegmentNumberOf accepts only
    // names this format reproduces.
    std::snprintf(num, sizeof num, "%03u", static_cast<unsigned>(n));
    return baseName + "." + num;
}

std::string TSegArchiver::SegmentFileName(uint16_t n) const {
    // The number is ignored here, so segments in one folder would share a name; Replacing
    // therefore requires an empty extension.
    if (!segExt_.empty()) return segBaseName_ + "." + segExt_;
    return NumberedSegmentName(segBaseName_, n);
}

}  // namespace ok
