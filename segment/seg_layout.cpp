// The logical stream of a segmented archive: the segment header, one scan block per contained
// archive (its template and compressed file list), then one archive block per contained archive
// (the whole TArchiver archive), and the public operations that write, list and expand it.
//
// Names in the stream use '\' as separator, like the names inside archives: templates and
// scan-list records are converted from native paths when written and back when read, so an
// archive made here reads on Windows and the other way round.
#include <algorithm>
#include <memory>
#include <limits>
#include <optional>

#include "codecs/coded_stream.h"
#include "platform/paths.h"
#include "segment/seg_extension.h"
#include "segment/seg_internal.h"
#include "segment/seg_pipeline.h"

namespace ok {

std::string SegOperations::ArchiveTemp(const TSegArchiver& a) {
    return IncludeTrailingPathDelimiter(a.impl_->workDir) + a.segBaseName_ + ".$A$";
}

std::unique_ptr<FileStream> SegOperations::OpenTemp(const std::string& path) {
    FileSystem& fs = Fs();
    if (fs.Exists(path)) {
        fs.Delete(path);
        if (fs.Exists(path)) throw ESegError("Stream open failed");
    }
    try {
        return fs.Create(path);
    } catch (const Exception&) {
        RaiseWithCause("Stream open failed");
    }
}

// ---------------------------------------------------------------------------------------------
// Moving blocks

namespace {

// Blocks are staged in parts of up to this size between the stream and where they are held, so
// that a block held in a temporary is read and written in large calls. A whole number of pieces:
// the pieces, and so the progress told, are those of a block moved piece by piece.
constexpr size_t kStageSize = 1 << 20;
static_assert(kStageSize % kTransferSize == 0);

}  // namespace

void SegOperations::CopyBlock(TSegArchiver& a, Stream& held, int64_t size, Toward toward, const PieceDone& after) {
    std::vector<uint8_t> stage(static_cast<size_t>(std::min<int64_t>(size, kStageSize)));
    for (int64_t done = 0; done < size;) {
        const size_t part = static_cast<size_t>(std::min<int64_t>(size - done, static_cast<int64_t>(stage.size())));
        if (toward == Toward::Stream && held.ReadUpTo(stage.data(), part) < part) throw ESegError("Stream read failed");
        for (size_t at = 0; at < part;) {
            const size_t piece = std::min(kTransferSize, part - at);
            if (toward == Toward::Stream) {
                WriteStream(a, stage.data() + at, piece);
            } else {
                ReadStream(a, stage.data() + at, piece);
            }
            at += piece;
            done += static_cast<int64_t>(piece);
            if (after) after(done);
        }
        if (toward == Toward::Held) held.Write(stage.data(), part);
    }
}

void SegOperations::TellBlockProgress(TSegArchiver& a, int64_t done, int32_t size) {
    if (a.OnSegShowProgress) a.OnSegShowProgress(PercentOf(static_cast<int32_t>(done), size));
}

void SegOperations::TellMovedBlock(TSegArchiver& a, int32_t size) {
    if (!a.OnSegShowProgress) return;
    for (int32_t done = 0; done < size;) {
        done += std::min<int32_t>(size - done, static_cast<int32_t>(kTransferSize));
        TellBlockProgress(a, done, size);
    }
}

// ---------------------------------------------------------------------------------------------
// Writing

void TSegArchiver::SegCompressFiles(const TStringList& files, TCompressionMethod method) {
    if (files.empty()) throw ESegError("Invalid argument passed to method");
    TSegArc arc;
    arc.Template = TargetPath() + "*.*";
    arc.BaseDir = TargetPath();
    arc.BuildMode = bmRecursive;
    arc.FileList = files;
    SegCompressArc(arc, method);
}

void TSegArchiver::SegCompressArc(TSegArc& arc, TCompressionMethod method) {
    if (arc.FileList.empty()) throw ESegError("Invalid argument passed to method");
    SegOperations::WriteArchives(*this, {&arc}, method);
}

void TSegArchiver::SegCompressArcList(TSegArcList& list, TCompressionMethod method) {
    if (list.empty()) throw ESegError("Invalid argument passed to method");
    std::vector<TSegArc*> arcs;
    arcs.reserve(list.size());
    for (auto& arc : list) arcs.push_back(&arc);
    SegOperations::WriteArchives(*this, arcs, method);
}

void SegOperations::WriteArchives(TSegArchiver& a, const std::vector<TSegArc*>& arcs, TCompressionMethod method) {
    if (arcs.empty()) throw ESegError("Invalid argument passed to method");
    if (arcs.size() > 65535)
        throw ESegError("Too many archives for one segmented archive: " + std::to_string(arcs.size()) +
                        " (at most 65535)");
    // Names keep their letter case: they are opened and compared as the file system has them.
    if (a.segBaseName_.empty() || a.segDir_.empty()) return;

    // Every name must fit the scan list before anything is written. A file the archive could
    // not hold as it is named (a '\' in its name, or in its archive's folder, would read back as
    // a separator; a name ending in a space would come back without it) is reported and left out
    // of the scan list as well as the archive, as TArchiver does with names it cannot store; an
    // archive that had files and keeps none is not written at all, so nothing lists a file that
    // the archive does not hold.
    std::vector<TSegArc*> kept;
    kept.reserve(arcs.size());
    for (TSegArc* arc : arcs) {
        if (ToStoredName(arc->Template).size() > kMaxSegNameLength)
            throw ESegError("Name too long for a segmented archive (at most 8190 characters): " + arc->Template);
        const std::string prefix = IncludeTrailingPathDelimiter(arc->BaseDir);
        const bool folderUnstorable = prefix.find(kStoredDelimiter) != std::string::npos ||
                                      ExtractFilePath(arc->Template).find(kStoredDelimiter) != std::string::npos;
        const bool hadFiles = !arc->FileList.empty();
        size_t keep = 0;
        for (size_t i = 0; i < arc->FileList.size(); ++i) {
            const std::string& file = arc->FileList[i];
            const std::string record = RecordName(prefix, file);
            if (record.size() > kMaxSegNameLength)
                throw ESegError("Name too long for a segmented archive (at most 8190 characters): " + file);
            std::string why;
            if (folderUnstorable)
                why = "Cannot store \"" + file + "\": the name of its folder contains a backslash, which archives " +
                      "use as separator";
            else
                why = UnstorableNameReason(file, std::string_view(file).substr(RelativeStart(prefix, file)));
            if (why.empty() && !record.empty() && record.back() == ' ')
                why = "Cannot store \"" + file + "\": a name that ends in a space cannot be listed in a segmented archive";
            if (!why.empty()) {
                const EUnstorableName error(why);
                if (a.ExceptionOnFileError) throw error;
                if (a.OnSkipFile) a.OnSkipFile(file, error.Message());
                continue;
            }
            if (keep != i) arc->FileList[keep] = std::move(arc->FileList[i]);
            ++keep;
        }
        arc->FileList.resize(keep);
        if (hadFiles && keep == 0) continue;
        kept.push_back(arc);
    }
    const std::vector<TSegArc*>& written = kept;

    Operation op(a, smCompress);
    const KeyAsideWhileProtected unkeyed(a);
    a.SegNumber = 0;
    a.SegRemaining = 0;

    TSegHeader header;
    header.Version = kSegVersion;
    header.ArcCount = static_cast<uint16_t>(written.size());
    header.Method = method;
    header.Created = Now();
    header.SegSize = a.segSize_;
    const SegHeaderBytes h = EncodeSegHeader(header);

    OpenOutputSegment(a, 1);
    WriteIdHeader(a);
    BeginProtectedOutput(a);
    WriteStream(a, h.data(), h.size());
    // The blocks are made ahead of the writing (on workers when there are cores for it) and
    // written in order.
    BlockPipeline blocks(a, written, method, a.BuildWorkers);
    {
        HandlersAside aside(a);
        for (size_t i = 0; i < written.size(); ++i) WriteScanBlock(a, *written[i], blocks.TakeScan(i));
    }
    for (size_t i = 0; i < written.size(); ++i) {
        // An abort ends the build before the next archive is begun.
        CheckAborted(a);
        written[i]->ArcNumber = static_cast<uint16_t>(i);
        ReadyBlock block = blocks.TakeArchive(i);
        // An archive whose compression an abort cut short is not written.
        CheckAborted(a);
        WriteArchiveBlock(a, *written[i], static_cast<uint16_t>(i), std::move(block));
    }
    FinishOutput(a);
}

namespace {

int32_t BlockSize(const SpillStream& data, const char* what) {
    if (data.Length() > kMaxInt32Value) throw ESegError(std::string(what) + " is larger than 2147483647 bytes");
    return static_cast<int32_t>(data.Length());
}

}  // namespace

void SegOperations::WriteScanBlock(TSegArchiver& a, TSegArc& arc, ReadyBlock block) {
    const std::string tmpl = ToStoredName(arc.Template);
    TScanHeader header;
    header.Version = kSegVersion;
    header.TemplateLength = static_cast<uint16_t>(tmpl.size());
    header.BuildMode = arc.BuildMode;
    if (block.data) {
        header.RecordLength = block.recordLength;
        header.ListSize = BlockSize(*block.data, "A scan list");
    }
    const ScanHeaderBytes h = EncodeScanHeader(header);
    WriteStream(a, h.data(), h.size());
    WriteStream(a, tmpl.data(), tmpl.size());
    if (!block.data) return;
    block.data->Seek(0, SeekOrigin::Begin);
    CopyBlock(a, *block.data, header.ListSize, Toward::Stream);
}

void SegOperations::WriteArchiveBlock(TSegArchiver& a, TSegArc& arc, uint16_t index, ReadyBlock block) {
    TSegArcHeader header;
    header.Version = kSegVersion;
    header.ArcIndex = index;
    header.FileCount = static_cast<int32_t>(std::min<size_t>(arc.FileList.size(), kMaxInt32Value));
    header.ArcSize = BlockSize(*block.data, "An archive");
    const ArcHeaderBytes h = EncodeArcHeader(header);
    WriteStream(a, h.data(), h.size());
    block.data->Seek(0, SeekOrigin::Begin);
    CopyBlock(a, *block.data, header.ArcSize, Toward::Stream,
              [&](int64_t done) { TellBlockProgress(a, done, header.ArcSize); });
    block.data.reset();

    if (a.OnSegAfterArchive) a.OnSegAfterArchive(header, arc.Template);
    CheckAborted(a);
}

// ---------------------------------------------------------------------------------------------
// Reading

std::optional<TSegHeader> SegOperations::ReadSegmentHeader(TSegArchiver& a) {
    SegHeaderBytes h;
    ReadStream(a, h.data(), h.size());
    return DecodeSegHeader(h.data());
}

bool SegOperations::ReadScanBlock(TSegArchiver& a, TSegArc& arc) {
    ScanHeaderBytes h;
    ReadStream(a, h.data(), h.size());
    const std::optional<TScanHeader> header = DecodeScanHeader(h.data());
    if (!header || !PlausibleScanHeader(*header)) return false;
    const int32_t recordLength = header->RecordLength;
    const int32_t listSize = header->ListSize;
    // A list that runs past the stream's end, or that is no archive, means the header's sizes
    // are damaged: nothing of the block can be placed.
    const int64_t left = StreamLeft(a);
    const int64_t body = static_cast<int64_t>(header->TemplateLength) + listSize;
    if (left >= 0 && body > left) return false;
    // (A protected stream's chunks tell damage themselves: nothing is looked at ahead there.)
    if (listSize > 0 && !Protected(a)) {
        const size_t look = header->TemplateLength + kArchiveSignature.size();
        const uint8_t* p = a.SegRemaining >= static_cast<int32_t>(look) ? PeekStream(a, look) : nullptr;
        if (p && !HasArchiveSignature(p + header->TemplateLength)) return false;
    }

    std::string tmpl(header->TemplateLength, '\0');
    ReadStream(a, tmpl.data(), tmpl.size());
    arc.Template = FromStoredName(tmpl);
    arc.BaseDir = ExtractFilePath(arc.Template);
    arc.BuildMode = header->BuildMode;
    arc.FileList.clear();
    if (listSize == 0) return true;

    // The compressed list is read into memory (past a few MiB into a temporary) and its
    // archive's first entry (whatever name it carries) expanded the same way: nothing is written
    // in SegTmpDir for the list of a usual archive, and a list that declares more than it holds
    // takes no more memory than it holds.
    SpillStream block(ArchiveTemp(a), nullptr);
    CopyBlock(a, block, listSize, Toward::Held);
    // From here on the stream stands at the next block: a list that cannot be read costs its
    // own archive only.
    try {
        ReadScanList(a, arc, block, static_cast<size_t>(recordLength));
    } catch (const EInvalidKey&) {
        throw;  // the caller tells a wrong key from damage
    } catch (const Exception& e) {
        if (a.Aborted) throw;
        arc.FileList.clear();
        arc.Listing.reset();
        arc.ListDamage = "the archive's list of files is damaged (" + MessageWithCauses(e) + ")";
    }
    return true;
}

void SegOperations::ReadScanList(TSegArchiver& a, TSegArc& arc, SpillStream& block, size_t length) {
    block.Seek(0, SeekOrigin::Begin);
    SpillStream list(IncludeTrailingPathDelimiter(WorkDir(a)) + a.segBaseName_ + ".$S$", nullptr);
    if (!a.ExpandFirstEntry(block, list)) throw ESegError("Stream open failed");
    list.Seek(0, SeekOrigin::Begin);

    auto emit = [&](const char* p, size_t n) {
        while (n > 0 && p[n - 1] == ' ') --n;
        if (n > 0) arc.FileList.push_back(FromStoredName(std::string_view(p, n)));
    };
    // One name per record (a list's size bounds the records, not what a damaged list declares).
    arc.FileList.reserve(static_cast<size_t>(std::min<int64_t>(list.Length() / static_cast<int64_t>(length) + 1, 1 << 24)));
    // Read in pieces of at most 64 KiB, no larger than the list (most lists are a few records:
    // neither a large buffer nor one cleared first for each).
    const size_t chunkSize = static_cast<size_t>(std::clamp<int64_t>(list.Length(), 1, 64 * 1024));
    const std::unique_ptr<char[]> chunk(new char[chunkSize]);
    std::string pending;
    for (;;) {
        size_t got;
        try {
            got = list.Read(chunk.get(), chunkSize);
        } catch (const Exception&) {
            RaiseWithCause("Stream read failed");
        }
        if (got == 0) break;
        const char* p = chunk.get();
        const char* end = p + got;
        if (!pending.empty()) {
            const size_t take = std::min(length - pending.size(), got);
            pending.append(p, take);
            p += take;
            if (pending.size() == length) {
                emit(pending.data(), length);
                pending.clear();
            }
        }
        while (static_cast<size_t>(end - p) >= length) {
            emit(p, length);
            p += length;
        }
        pending.append(p, end);
    }
    if (!pending.empty()) emit(pending.data(), pending.size());
    // The archive extension's listing, when the list's archive carries one (a base reader stops
    // at the first entry).
    if (std::shared_ptr<ArcListing> listing = ReadListingEntry(a, block, arc.FileList.size())) {
        listing->IndexNames(arc.FileList);
        arc.Listing = std::move(listing);
    }
    // After the listing (which is found by name, by each name's first record).
    DropRepeatedNames(arc.FileList);
}

void TSegArchiver::SegReadArcList(TSegArcList& list, TSegHeader& header) {
    SegOperations::Operation op(*this, smList);
    list.clear();
    SegRemaining = 0;
    SegNumber = 0;
    SegOperations::OpenInputSegment(*this, 1);
    SegOperations::ReadIdHeader(*this);
    SegOperations::BeginProtectedInput(*this);
    try {
        header = SegOperations::ReadBeginning(*this, list);
    } catch (...) {
        list.clear();
        throw;
    }
    SetSegSize(header.SegSize);
    SegOperations::CloseSegment(*this);
}

void TSegArchiver::SegExpandArcList(TSegArcList& list) {
    SegOperations::Operation op(*this, smExpand);
    list.clear();
    SegRemaining = 0;
    SegNumber = 0;
    SegOperations::OpenInputSegment(*this, 1);
    SegOperations::ReadIdHeader(*this);
    SegOperations::BeginProtectedInput(*this);
    const TSegHeader h = SegOperations::ReadBeginning(*this, list);
    SegOperations::BeginProtectedBlocks(*this);

    if (OnSegBeforeExpand) OnSegBeforeExpand(list);
    SegOperations::CheckAborted(*this);
    // The blocks are read in order (ahead of the one being expanded where they can be) and their
    // entries decoded on workers when there are cores for it; every handler is told in the order
    // of an expansion on one thread.
    ExpandPipeline blocks(*this, list, ExpandWorkers);
    for (size_t i = 0; i < list.size(); ++i) {
        SegOperations::CheckAborted(*this);
        blocks.Expand(i);
    }
    // A protected archive read to its last block must end there, with its final chunk.
    if (!list.empty() && list.back().ArcNumber + 1 == h.ArcCount) SegOperations::CheckProtectedEnd(*this);
    SegOperations::CloseSegment(*this);
}

TSegArcHeader SegOperations::CheckedArcHeader(const uint8_t* h) {
    const std::optional<TSegArcHeader> header = DecodeArcHeader(h);
    if (!header || header->ArcSize < 0) throw ESegError("Invalid Archive ID Header");
    return *header;
}

std::unique_ptr<Stream> TSegArchiver::OpenArchiveBlock() const {
    if (impl_->blockBytes) return std::make_unique<ByteViewStream>(*impl_->blockBytes);
    if (impl_->blockTemp.empty()) return nullptr;
    // A walk of the entries reads a few bytes at a time: through a buffer, not a system call
    // (or three) per entry.
    class Buffered final : public Stream {
    public:
        explicit Buffered(std::unique_ptr<FileStream> file) : file_(std::move(file)), in_(*file_) {}
        size_t Read(void* buffer, size_t count) override { return in_.Read(buffer, count); }
        void Write(const void* buffer, size_t count) override { in_.Write(buffer, count); }
        int64_t Seek(int64_t offset, SeekOrigin origin) override { return in_.Seek(offset, origin); }

    private:
        std::unique_ptr<FileStream> file_;
        BlockReadStream in_;
    };
    return std::make_unique<Buffered>(Fs().OpenRead(impl_->blockTemp, ShareMode::Shared));
}

}  // namespace ok
