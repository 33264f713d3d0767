#pragma once
// For the fuzz targets that read whole segment sets: expand every archive of a set below one
// folder, whatever base folder the archive itself names, and stop the fuzzer when a file was
// written anywhere else. A damaged or hostile set may fail with an Exception; that is its answer.
#include <cstdlib>
#include <string>

#include "platform/errors.h"
#include "segment/seg_archiver.h"

namespace okfuzz {

inline void ExpandAllBelow(ok::TSegArchiver& a, const std::string& out) {
    try {
        a.OnSegBeforeExpand = [&](ok::TSegArcList& l) {
            for (auto& arc : l) arc.BaseDir = out;
        };
        ok::TSegArcList list;
        a.SegExpandArcList(list);
        for (const auto& arc : list)
            for (const auto& target : arc.FileList)
                if (target.compare(0, out.size() + 1, out + "/") != 0) std::abort();  // written outside
    } catch (const ok::Exception&) {
    }
}

}  // namespace okfuzz
