// Damage in the logical stream: where the next archive block begins when the sizes do not say.
//
// An archive block whose header is damaged, or whose size is wrong, costs its own files only: the
// reader takes the next block where the sizes put it when a sound header is there, and otherwise
// searches on for the next sound header of a later index, one followed by an archive's signature.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "engine/archive_format.h"
#include "segment/seg_internal.h"
#include "segment/seg_pipeline.h"

namespace ok {

namespace {

constexpr uint8_t kArcSignature[4] = {'S', 'A', 'r', 'c'};
// An archive block header and the signature of the archive it holds.
constexpr size_t kCandidate = kArcHeaderSize + kArchiveSignature.size();

// The sizes of the set's segment files by number, from one listing of its folder (the set is
// found without regard to letter case, as its segments are).
void LearnSegmentSizes(const std::string& dir, const std::string& base, std::vector<int64_t>& sizes) {
    std::vector<DirEntry> entries;
    if (!Fs().ListDirectory(dir, entries)) return;
    for (const DirEntry& e : entries) {
        if (!e.isRegular) continue;
        const uint32_t n = TSegArchiver::SegmentNumberOf(e.name, base);
        if (n == 0) continue;
        if (sizes.size() <= n) sizes.resize(n + 1, -1);
        sizes[n] = std::max(sizes[n], e.size);
    }
}

}  // namespace

int64_t SegOperations::StreamLeft(TSegArchiver& a) {
    TSegArchiver::Impl& im = *a.impl_;
    // A protected stream's chunks tell a change and a cut themselves (seg_protect.cpp).
    if (a.SegPopUp || !a.segExt_.empty() || Protected(a)) return -1;
    std::vector<int64_t>& after = im.segmentSizes;  // by number: the stream's bytes after it
    if (!im.segmentSizesKnown) {
        im.segmentSizesKnown = true;
        std::vector<int64_t> sizes;
        LearnSegmentSizes(IncludeTrailingPathDelimiter(a.segDir_), a.segBaseName_, sizes);
        after.assign(sizes.size(), -1);
        size_t last = sizes.size();
        while (last > 0 && sizes[last - 1] < 0) --last;
        // The stream ends with the last segment when that one is not full (a full one may be
        // followed by one on a volume not there); a segment missing before it leaves the bytes
        // after it unknown.
        if (last > 0 && sizes[last - 1] < static_cast<int64_t>(im.readSegSize)) {
            after[last - 1] = 0;
            for (size_t n = last - 1; n-- > 0;)
                if (sizes[n + 1] >= 0 && after[n + 1] >= 0)
                    after[n] = after[n + 1] + std::max<int64_t>(sizes[n + 1] - static_cast<int64_t>(kSegIdSize), 0);
        }
    }
    const size_t n = a.SegNumber;
    if (n >= after.size() || after[n] < 0) return -1;
    return std::max<int32_t>(a.SegRemaining, 0) + after[n];
}

std::optional<SegOperations::FoundHeader> SegOperations::NextArcHeader(TSegArchiver& a, uint16_t from) {
    const int64_t left = StreamLeft(a);
    if (left >= 0 && left < static_cast<int64_t>(kArcHeaderSize)) return std::nullopt;
    // Where the header lies whole in the segment, it is looked at before it is taken, so that a
    // search begins right after its first byte.
    const uint8_t* p = a.SegRemaining >= static_cast<int32_t>(kArcHeaderSize) ? PeekStream(a, kArcHeaderSize) : nullptr;
    ArcHeaderBytes bytes;
    if (p) {
        std::memcpy(bytes.data(), p, bytes.size());
    } else {
        ReadStream(a, bytes.data(), bytes.size());
    }
    const std::optional<TSegArcHeader> h = DecodeArcHeader(bytes.data());
    if (h && h->ArcSize >= 0 && h->ArcIndex < a.impl_->arcCount) {
        const bool oversized =
            left >= 0 && static_cast<int64_t>(h->ArcSize) > left - static_cast<int64_t>(kArcHeaderSize);
        // The block of an archive the caller dropped is passed over by its size: one larger than
        // the stream is damage.
        if (h->ArcIndex >= from || !oversized) {
            if (p) SkipStream(a, kArcHeaderSize);
            return FoundHeader{*h, false, oversized};
        }
    }
    if (p) SkipStream(a, 1);
    const std::optional<TSegArcHeader> next = SearchArcHeader(a, from, nullptr);
    if (!next) return std::nullopt;
    return FoundHeader{*next, true, false};
}

std::optional<TSegArcHeader> SegOperations::SearchArcHeader(TSegArchiver& a, uint16_t from, Stream* collect) {
    TSegArchiver::Impl& im = *a.impl_;
    auto pass = [&](size_t n) {
        if (collect && n > 0) collect->Write(PeekStream(a, n), n);
        SkipStream(a, static_cast<int64_t>(n));
    };
    for (;;) {
        CheckAborted(a);
        const int64_t here = StreamLeftInSegment(a);
        if (here <= 0) {
            // On to the next segment, when the set has one (a set read volume by volume asks).
            if (!MoreStream(a)) return std::nullopt;
            continue;
        }
        const size_t n = std::min<size_t>(static_cast<size_t>(here), 1u << 20);
        const uint8_t* p = PeekStream(a, n);
        if (!p) return std::nullopt;
        // Candidates lying whole in this segment; the last bytes are looked at again with the
        // next piece (a header that runs over the segment's end is not found).
        const size_t limit = n >= kCandidate ? n - kCandidate + 1 : 0;
        for (size_t j = 0; j < limit;) {
            const void* s = std::memchr(p + j, 'S', limit - j);
            if (!s) break;
            j = static_cast<size_t>(static_cast<const uint8_t*>(s) - p);
            if (std::memcmp(p + j, kArcSignature, sizeof kArcSignature) == 0 &&
                HasArchiveSignature(p + j + kArcHeaderSize)) {
                const std::optional<TSegArcHeader> h = DecodeArcHeader(p + j);
                if (h && h->Version == kSegVersion && h->ArcSize >= static_cast<int32_t>(kArchiveHeaderSize) &&
                    h->ArcIndex >= from && h->ArcIndex < im.arcCount && h->FileCount >= 0) {
                    pass(j);
                    ArcHeaderBytes bytes;
                    ReadStream(a, bytes.data(), bytes.size());
                    return h;
                }
            }
            ++j;
        }
        pass(n < kCandidate ? n : limit);
    }
}

std::optional<TSegArcHeader> SegOperations::ReadUnsizedBlock(TSegArchiver& a, uint16_t from,
                                                             std::shared_ptr<std::vector<uint8_t>>& bytes,
                                                             std::string& temp) {
    const int64_t left = StreamLeft(a);
    if (left >= 0 && left <= static_cast<int64_t>(ExpandPipeline::kMemoryBlock)) {
        MemoryStream held;
        const std::optional<TSegArcHeader> next = SearchArcHeader(a, from, &held);
        bytes = std::make_shared<std::vector<uint8_t>>(std::move(held.Bytes()));
        return next;
    }
    temp = ArchiveTemp(a);
    std::unique_ptr<FileStream> out = OpenTemp(temp);
    std::optional<TSegArcHeader> next;
    try {
        next = SearchArcHeader(a, from, out.get());
        out->Close();
    } catch (...) {
        out.reset();
        Fs().Delete(temp);
        temp.clear();
        throw;
    }
    return next;
}

void SegOperations::ReportLostArchive(TSegArchiver& a, TSegArc& arc, const std::string& reason) {
    const ESegError error(WithDamagePassedOver(a, reason));
    if (!a.OnEntryError) throw error;
    a.OnEntryError("", error);
    arc.FileList.clear();
    TSegArcHeader header;
    header.ArcIndex = arc.ArcNumber;
    if (a.OnSegAfterArchive) a.OnSegAfterArchive(header, arc.Template);
    CheckAborted(a);
}

void DropRepeatedNames(TStringList& names) {
    if (names.size() < 2) return;
    std::vector<char> repeated(names.size(), 0);
    bool any = false;
    {
        std::unordered_set<std::string_view> seen;
        seen.reserve(names.size());
        for (size_t i = 0; i < names.size(); ++i)
            if (!seen.insert(names[i]).second) repeated[i] = any = true;
    }
    if (!any) return;
    size_t kept = 0;
    for (size_t i = 0; i < names.size(); ++i) {
        if (repeated[i]) continue;
        if (kept != i) names[kept] = std::move(names[i]);
        ++kept;
    }
    names.resize(kept);
}

}  // namespace ok
