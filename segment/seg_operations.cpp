// The operations of the segmented-archive components. (Being written: until then each raises.)
#include "segment/seg_archiver.h"

namespace ok {

// Lets segmented-archive components be constructed and destroyed, while each build, list, expand
// and restore call throws ESegError at once, with its arguments unread and unchanged.
struct TSegArchiver::Impl {};

// impl_ is made in the initializer list, so it already exists when the two setters run.
TSegArchiver::TSegArchiver() : impl_(std::make_unique<Impl>()) {
    SetSegDir("");
    SetSegTmpDir("");
}
// Defaulted here, after Impl is defined, because unique_ptr needs the complete type to delete it.
TSegArchiver::~TSegArchiver() = default;

void TSegArchiver::SegCompressFiles(const TStringList&, TCompressionMethod) { throw ESegError("not built yet"); }
void TSegArchiver::SegCompressArc(TSegArc&, TCompressionMethod) { throw ESegError("not built yet"); }
void TSegArchiver::SegCompressArcList(TSegArcList&, TCompressionMethod) { throw ESegError("not built yet"); }
void TSegArchiver::SegReadArcList(TSegArcList&, TSegHeader&) { throw ESegError("not built yet"); }
void TSegArchiver::SegExpandArcList(TSegArcList&) { throw ESegError("not built yet"); }

TSegBuilder::TSegBuilder() = default;
TSegBuilder::~TSegBuilder() = default;
void TSegBuilder::SegBuild() { throw ESegError("not built yet"); }
void TSegBuilder::SegList() { throw ESegError("not built yet"); }
void TSegBuilder::SegRestore() { throw ESegError("not built yet"); }
// Throws before filling anything, so the caller's TSegArc keeps its contents.
void TSegBuilder::FillSegArc(TSegArc&, const std::string&, TBuildMode) { throw ESegError("not built yet"); }

}  // namespace ok
