// Damage in the logical stream: where the next block begins when the sizes do not say.
//
// An archive block whose header is damaged, or whose size is wrong, costs its own files only: the
// reader takes the next block where the sizes put it when a sound header is there, and otherwise
// searches on for the next sound header of a later index, one followed by an archive's signature.
// The same holds at the stream's beginning: a damaged segment header or scan block costs the
// lists it holds, and the reader finds the next scan block, or the first archive block, by its
// header.
#include <algorithm>
#include <cstring>
#include <exception>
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
static_assert(kCandidate >= kScanHeaderSize);

// An archive block: its header (sizes a writer makes) and the archive's signature; the first
// one (index 0) where the scan blocks end, or any one found by searching (damage may have taken
// the first ones with the last scan blocks).
bool IsArchiveBlock(const uint8_t* p, bool first) {
    const std::optional<TSegArcHeader> h = DecodeArcHeader(p);
    return h && (!first || h->ArcIndex == 0) && (first || h->Version == kSegVersion) &&
           h->ArcSize >= static_cast<int32_t>(kArchiveHeaderSize) && h->FileCount >= 0 &&
           HasArchiveSignature(p + kArcHeaderSize);
}

// A scan header found by searching (avail bytes from p on): the version and fields a writer
// makes, a template, and the signature of the list's archive right after the template when
// those bytes are there to look at.
bool IsScanCandidate(const uint8_t* p, size_t avail) {
    const std::optional<TScanHeader> h = DecodeScanHeader(p);
    if (!h || h->Version != kSegVersion || h->TemplateLength == 0 || !SegOperations::PlausibleScanHeader(*h))
        return false;
    const size_t list = kScanHeaderSize + h->TemplateLength;
    if (h->ListSize == 0 || avail < list + kArchiveSignature.size()) return true;
    return HasArchiveSignature(p + list);
}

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

bool SegOperations::SearchFor(TSegArchiver& a, const CandidateTest& test, Stream* collect) {
    auto pass = [&](size_t n) {
        if (collect && n > 0) collect->Write(PeekStream(a, n), n);
        SkipStream(a, static_cast<int64_t>(n));
    };
    for (;;) {
        CheckAborted(a);
        const int64_t here = StreamLeftInSegment(a);
        if (here <= 0) {
            // On to the next segment, when the set has one (a set read volume by volume asks).
            if (!MoreStream(a)) return false;
            continue;
        }
        const size_t n = std::min<size_t>(static_cast<size_t>(here), 1u << 20);
        const uint8_t* p = PeekStream(a, n);
        if (!p) return false;
        // Candidates lying whole in this segment; the last bytes are looked at again with the
        // next piece (a header that runs over the segment's end is not found).
        const size_t limit = n >= kCandidate ? n - kCandidate + 1 : 0;
        for (size_t j = 0; j < limit;) {
            const void* s = std::memchr(p + j, 'S', limit - j);
            if (!s) break;
            j = static_cast<size_t>(static_cast<const uint8_t*>(s) - p);
            if (test(p + j, n - j)) {
                pass(j);
                return true;
            }
            ++j;
        }
        pass(n < kCandidate ? n : limit);
    }
}

std::optional<TSegArcHeader> SegOperations::SearchArcHeader(TSegArchiver& a, uint16_t from, Stream* collect) {
    const uint16_t count = a.impl_->arcCount;
    std::optional<TSegArcHeader> found;
    const bool any = SearchFor(
        a,
        [&](const uint8_t* p, size_t) {
            if (std::memcmp(p, kArcSignature, sizeof kArcSignature) != 0 || !HasArchiveSignature(p + kArcHeaderSize))
                return false;
            const std::optional<TSegArcHeader> h = DecodeArcHeader(p);
            if (!h || h->Version != kSegVersion || h->ArcSize < static_cast<int32_t>(kArchiveHeaderSize) ||
                h->ArcIndex < from || h->ArcIndex >= count || h->FileCount < 0)
                return false;
            found = h;
            return true;
        },
        collect);
    if (!any) return std::nullopt;
    ArcHeaderBytes bytes;
    ReadStream(a, bytes.data(), bytes.size());
    return found;
}

bool SegOperations::PlausibleScanHeader(const TScanHeader& h) {
    // No writer makes other values; a record length of 0 would never advance through a list.
    return h.TemplateLength <= kMaxSegNameLength && h.RecordLength >= 0 &&
           h.RecordLength <= static_cast<int32_t>(kMaxSegNameLength) && h.ListSize >= 0 &&
           (h.ListSize == 0 || h.RecordLength > 0);
}

TSegHeader SegOperations::ReadBeginning(TSegArchiver& a, TSegArcList& list) {
    TSegArchiver::Impl& im = *a.impl_;
    // (What the reading of the header tells, a protected stream's notes on chunks opened ahead,
    // goes to the user's handlers: they are put aside for the scan blocks only.)
    const std::optional<TSegHeader> read = ReadSegmentHeader(a);
    HandlersAside aside(a);
    TSegHeader header;
    if (read) header = *read;
    // Without the header the segment size is not known: the last segment there is taken as the
    // stream's end.
    im.readSegSize = read ? read->SegSize : kMaxInt32Value;
    header.SegSize = im.readSegSize;
    // A protected stream's chunks tell every change themselves: its blocks are read as the
    // header counts them, and a block that cannot be read ends the read.
    if (Protected(a)) {
        if (!read) throw ESegError("Invalid Segment Header ID");
        for (uint32_t i = 0; i < read->ArcCount; ++i) {
            TSegArc arc;
            if (!ReadScanBlock(a, arc)) throw ESegError("Invalid Scan ID Header");
            arc.ArcNumber = static_cast<uint16_t>(i);
            list.push_back(std::move(arc));
        }
        im.arcCount = read->ArcCount;
        return header;
    }
    const auto nextBlock = [&](const uint8_t* p, size_t avail) {
        return IsArchiveBlock(p, false) || IsScanCandidate(p, avail);
    };
    if (!read) {
        // The first scan block is looked for where it should be, then searched for.
        const uint8_t* p = a.SegRemaining >= static_cast<int32_t>(kCandidate) ? PeekStream(a, kCandidate) : nullptr;
        if (!(p && DecodeScanHeader(p)) && !SearchFor(a, nextBlock, nullptr)) throw ESegError("Invalid Segment Header ID");
    }

    // The places (by the number of sound blocks before them) where scan blocks were lost.
    std::vector<size_t> spots;
    bool overrun = false;  // more scan blocks than the header counts: its count is damaged
    bool ended = false;    // the stream ended before the archive blocks
    std::exception_ptr keyError;
    const size_t expected = read ? read->ArcCount : 0;
    for (;;) {
        const size_t listed = list.size() + spots.size();
        if (listed >= 65535) break;
        // (A place of damage may have lost no block: only the blocks read count here.)
        const bool reached = read && !overrun && list.size() >= expected;
        if (a.SegRemaining <= 0) {
            if (reached) break;
            ended = StreamLeft(a) == 0;
            if (ended) break;
            try {
                NextInputSegment(a);
            } catch (const Exception&) {
                if (a.Aborted) throw;
                ended = true;
                break;
            }
        }
        // What comes next: another scan block, or the first archive block (told where its bytes
        // lie in this segment; else the count says).
        const uint8_t* p = a.SegRemaining >= static_cast<int32_t>(kCandidate) ? PeekStream(a, kCandidate) : nullptr;
        if (p && IsArchiveBlock(p, true)) break;
        // A block found by searching past damage that is an archive block ends the scan blocks.
        if (p && !spots.empty() && IsArchiveBlock(p, false)) break;
        if (reached) {
            if (!p || !DecodeScanHeader(p)) break;
            overrun = true;
        }
        TSegArc arc;
        bool sound = false;
        try {
            sound = ReadScanBlock(a, arc);
        } catch (const EInvalidKey& e) {
            // A list the key does not open: a wrong key when no list opens, else damage.
            if (!keyError) keyError = std::current_exception();
            arc.FileList.clear();
            arc.Listing.reset();
            arc.ListDamage = "the archive's list of files is damaged (" + e.Message() + ")";
            sound = true;
        } catch (const Exception&) {
            if (a.Aborted) throw;
        }
        if (sound) {
            list.push_back(std::move(arc));
            continue;
        }
        spots.push_back(list.size());
        bool found = false;
        try {
            found = SearchFor(a, nextBlock, nullptr);
        } catch (const Exception&) {
            if (a.Aborted) throw;
        }
        if (!found) {
            ended = true;
            break;
        }
    }
    if (keyError && std::all_of(list.begin(), list.end(), [](const TSegArc& arc) { return !arc.ListDamage.empty(); }))
        std::rethrow_exception(keyError);
    // A stream whose header is damaged and in which no scan block is found is no archive.
    if (!read && list.empty() && spots.empty()) throw ESegError("Invalid Segment Header ID");
    // Scan blocks the stream ended before are lost there.
    if (ended && read && !overrun && spots.empty() && list.size() < expected) spots.push_back(list.size());
    PlaceLostScanBlocks(list, spots, read && !overrun ? std::optional<size_t>(expected) : std::nullopt);
    for (size_t i = 0; i < list.size(); ++i) list[i].ArcNumber = static_cast<uint16_t>(i);
    im.arcCount = static_cast<uint16_t>(std::min<size_t>(list.size(), 65535));
    header.ArcCount = im.arcCount;
    return header;
}

void SegOperations::PlaceLostScanBlocks(TSegArcList& list, const std::vector<size_t>& spots,
                                        std::optional<size_t> expected) {
    const size_t sound = list.size();
    // Damage where the scan blocks end (the first archive block's header) lost none when the
    // count says so.
    std::vector<size_t> places = spots;
    while (!places.empty() && expected && places.back() == sound && sound + places.size() > *expected) places.pop_back();
    // Every block the count has was read: each place of damage was one the reader found its way
    // past without losing a block (a list size that led it into its own list, say).
    if (expected && sound >= *expected) places.clear();
    if (places.empty()) return;
    // How many were lost at each place: all of them at the one place, or one at each when that
    // is what the count leaves. Otherwise the numbers of the archives after the first place
    // cannot be told, and with them which archive block holds their files.
    const size_t lost = expected && *expected >= sound + places.size() ? *expected - sound : 0;
    const bool sure = lost > 0 && (places.size() == 1 || lost == places.size());
    TSegArcList out;
    out.reserve(sound + std::max(lost, places.size()));
    size_t spot = 0;
    for (size_t i = 0; i <= sound; ++i) {
        for (; spot < places.size() && places[spot] == i; ++spot) {
            const size_t here = sure && places.size() == 1 ? lost : 1;
            for (size_t k = 0; k < here && out.size() < 65535; ++k) {
                TSegArc gone;
                gone.ListDamage = "the scan block of its archive is damaged";
                out.push_back(std::move(gone));
            }
        }
        if (i == sound || out.size() >= 65535) break;
        TSegArc& arc = list[i];
        if (!sure && i >= places.front()) {
            arc.FileList.clear();
            arc.Listing.reset();
            if (arc.ListDamage.empty())
                arc.ListDamage = "a damaged scan block before it leaves its archive's place in the set unknown";
        }
        out.push_back(std::move(arc));
    }
    list = std::move(out);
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
    if (a.OnSegBeforeArchive) {
        TStringList asked;
        asked.reserve(arc.FileList.size());
        for (const auto& f : arc.FileList) asked.push_back(ToStoredName(f));
        a.OnSegBeforeArchive(arc, asked);
    }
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
