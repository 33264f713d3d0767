#pragma once
// Internals shared by the files of the segmented-archive component: the per-operation state
// and the steps of the volume layer and of the layout (the records themselves: seg_format.h).
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/handler_scope.h"
#include "platform/file_system.h"
#include "platform/paths.h"
#include "segment/seg_archiver.h"
#include "segment/seg_format.h"

namespace ok {

// Blocks move through the logical stream in pieces of this size; each piece of an archive block
// tells its progress.
constexpr size_t kTransferSize = 8192;
// Templates and scan-list names fit in one piece.
constexpr size_t kMaxSegNameLength = 8190;
// A segment is begun only on a volume with at least this much room.
constexpr int32_t kMinSegmentFree = 1024;
constexpr int32_t kMaxInt32Value = 2147483647;

// Raises the component's error what with the error being handled as its cause, which
// MessageWithCauses shows after it. Only inside a catch block.
[[noreturn]] inline void RaiseWithCause(const std::string& what) { std::throw_with_nested(ESegError(what)); }

// Where a file's name below the prefix begins (0 when it does not begin with the prefix, which
// compares exactly, as TArchiver forms stored names).
inline size_t RelativeStart(const std::string& prefix, const std::string& file) {
    const bool below = !prefix.empty() && file.size() >= prefix.size() && file.compare(0, prefix.size(), prefix) == 0;
    return below ? prefix.size() : 0;
}

// The scan-list record of a file: its name relative to the archive's base folder, or its full
// name, with '\' separators.
inline std::string RecordName(const std::string& prefix, const std::string& file) {
    return ToStoredName(std::string_view(file).substr(RelativeStart(prefix, file)));
}

// While an archive block is compressed or expanded, a set Aborted (the application may set it
// from its progress handler or from another thread) stops the file being coded and lets no
// further file begin: OnCheckFile answers "*" and progress answers -1.
class AbortHooks {
public:
    explicit AbortHooks(TSegArchiver& a) : events_(a.OnCheckFile, a.OnShowProgress) {
        a.OnCheckFile = [&a, &check = events_.Saved(a.OnCheckFile)](std::string& name, TProcessMode mode) {
            if (a.Aborted) {
                // (assigned a character at a time: GCC 12 takes name = "*" here, inlined, for an
                // overlapping copy and warns)
                name.assign(1, '*');
                return;
            }
            if (check) check(name, mode);
        };
        a.OnShowProgress = [&a, &progress = events_.Saved(a.OnShowProgress)](int32_t& percent) {
            if (progress) progress(percent);
            if (a.Aborted && a.SegMode == smCompress) percent = -1;
        };
    }

private:
    HandlerScope<TFilenameCheckEvent, TShowProgressEvent> events_;
};

// The TArchiver handlers (and the skip and damage reports) are put aside while scan blocks are
// written or read, so the user's handlers never see the scan-list files; they are back when this
// ends, however it ends. A damaged scan list costs its own archive (TSegArc::ListDamage).
class HandlersAside {
public:
    explicit HandlersAside(TArchiver& a)
        : events_(a.OnCompress, a.OnExpand, a.OnRecognize, a.OnCheckFile, a.OnShowProgress, a.OnSkipFile,
                  a.OnEntryError) {
        events_.Clear();
    }

private:
    HandlerScope<TCompressEvent, TExpandEvent, TRecognizeEvent, TFilenameCheckEvent, TShowProgressEvent,
                 TSkipFileEvent, TEntryErrorEvent>
        events_;
};

// A scan list that names a file twice names it once: the later records of a name go (the
// archive holds one file of it; a restore and a check then answer for it alike).
void DropRepeatedNames(TStringList& names);

// The file name of segment n of a set without SegExt: baseName + "." + three digits (from 1000
// on, the plain number).
std::string NumberedSegmentName(const std::string& baseName, uint32_t n);

struct TSegArchiver::Impl {
    std::unique_ptr<FileStream> segment;  // the one open segment file, if any
    bool segmentIsOutput = false;
    std::string segmentFile;              // where it was made (a temporary name when replacing)
    // A replacing write: the temporaries made so far, and whether the new set is complete and
    // taking the old one's place (its journal is down: the temporaries are no longer removed).
    std::vector<std::string> partials;
    bool committing = false;
    // A read of a set whose commit journal is beside it and whose commit could not be finished
    // (a folder the reader cannot write): segments 1 to this number are read from their
    // temporaries where those are still there, as the journal describes the set. 0 otherwise.
    uint32_t journalSegments = 0;
    // Reading: the archive count of the segment header, and by segment number the bytes of the
    // logical stream after that segment (found once, from the sizes of the set's segment files,
    // when a block first asks how much of the stream is left; -1: not known). Both serve the
    // search for the next archive block after a damaged one.
    uint16_t arcCount = 0;
    int32_t readSegSize = 0;  // the segment size the segment header gives
    std::vector<int64_t> segmentSizes;
    bool segmentSizesKnown = false;
    std::vector<uint8_t> pending;         // bytes for the output segment not yet written to it
    std::vector<uint8_t> carry;           // bytes a full volume could not take, for the next one
    uint64_t segmentData = 0;             // bytes after its ID header that reached the segment
    // Bytes of the input segment read from its file but not yet taken: [inPos, inEnd) of input.
    // They count in SegRemaining.
    std::vector<uint8_t> input;
    size_t inPos = 0;
    size_t inEnd = 0;
    // The archive block being expanded, for OpenArchiveBlock: in memory, or in a temporary.
    const std::vector<uint8_t>* blockBytes = nullptr;
    std::string blockTemp;
    // A folder of the running operation's own inside SegTmpDir, for its temporary files: two
    // runs that share SegTmpDir and SegBaseName (an unattended backup and the window's) must
    // not write into each other's temporaries.
    std::string workDir;
    // The file "lock" in workDir, held for the whole operation: a folder whose lock nobody holds
    // was left by a process that was killed, and the next operation removes it.
    std::unique_ptr<FileStream> workLock;
    // The encryption of a protected archive's logical stream while one is written or read
    // (seg_protect.cpp); null for an archive without strong protection.
    std::shared_ptr<struct ProtectedStream> cipher;
    // The key the last protected reader made, with the header and passphrase it is for.
    std::shared_ptr<struct ProtectKey> protectKey;
};

class SpillStream;  // segment/seg_pipeline.h

// The steps of one operation. Static members with access to the component's private state.
struct SegOperations {
    // ---- volume layer (seg_volumes.cpp)

    // Begins an operation: clears Aborted, sets SegMode, makes SegTmpDir and the operation's
    // working folder in it. The destructor closes whatever segment is still open (without
    // reporting, as an exception is then on its way) and removes the working folder.
    class Operation {
    public:
        Operation(TSegArchiver& a, TSegMode mode);
        ~Operation();
        Operation(const Operation&) = delete;
        Operation& operator=(const Operation&) = delete;

    private:
        TSegArchiver& a_;
    };

    [[noreturn]] static void RaiseAborted(TSegArchiver& a);
    static void CheckAborted(TSegArchiver& a);
    static void BuildNames(TSegArchiver& a);
    // The before-segment step: the volume prompt when SegPopUp is on, then OnSegBefore.
    static void BeforeSegment(TSegArchiver& a);
    // A volume message with OK and Cancel through the prompter; true for OK (none: Cancel).
    static bool Ask(TSegArchiver& a, const std::string& message, bool error);
    // The existing file of the current segment: SegPath, or else a file in SegDir whose name is
    // SegName in another letter case; "" when there is none.
    static std::string LocateSegment(TSegArchiver& a);
    // A replacing write (SegReplaceWhenComplete) is under way.
    static bool Replacing(const TSegArchiver& a);
    // Free space of the file system holding path, capped at 2147483647; -1 when unknown.
    static int32_t FreeSpaceOf(const std::string& path);

    static void OpenOutputSegment(TSegArchiver& a, uint16_t n);
    static void WriteIdHeader(TSegArchiver& a);
    static void OpenInputSegment(TSegArchiver& a, uint16_t n);
    static void ReadIdHeader(TSegArchiver& a);
    // Closes the current segment on the normal path: a written segment is flushed to its device
    // and must still be where it was written.
    static void CloseSegment(TSegArchiver& a);
    // The end of a write: the last segment closed and, when replacing, the new set put in place.
    static void FinishOutput(TSegArchiver& a);
    // Closes the current segment without reporting (failure paths).
    static void DropSegment(TSegArchiver& a);

    // The logical stream as the layout sees it: through the encryption of a protected archive
    // (seg_protect.cpp), else straight to the segments, which the Raw functions read and write.
    static void WriteStream(TSegArchiver& a, const void* data, size_t count);
    static void RawWriteStream(TSegArchiver& a, const void* data, size_t count);
    // The current segment is used up: close it, tell OnSegAfter, and stop when Aborted is set.
    static void EndSegment(TSegArchiver& a);
    // The current output segment is full: close it, tell OnSegAfter, open the next one and
    // write its ID header and what the last volume could not take.
    static void NextOutputSegment(TSegArchiver& a);
    // The output segment's bytes go to its file in large writes: they are gathered here and
    // written when enough have come, and always before the segment is closed.
    static void WriteSegment(TSegArchiver& a, const uint8_t* data, size_t count);
    static void FlushSegment(TSegArchiver& a);
    // The current input segment is used up: close it, tell OnSegAfter, open the next one.
    static void NextInputSegment(TSegArchiver& a);
    static void ReadStream(TSegArchiver& a, void* data, size_t count);
    static void RawReadStream(TSegArchiver& a, void* data, size_t count);
    // The same for count bytes that lie whole in the segment being read: what is buffered is
    // taken first, the rest is read from the file straight into data (seg_protect.cpp: a run of
    // sealed chunks is not copied twice).
    static void RawReadWithinSegment(TSegArchiver& a, uint8_t* data, size_t count);
    // The next count bytes of the current input segment without taking them; null when fewer
    // than count are left in it (nothing is read from a later segment).
    static const uint8_t* PeekStream(TSegArchiver& a, size_t count);
    static const uint8_t* RawPeekStream(TSegArchiver& a, size_t count);
    static void DropInput(TSegArchiver& a) { a.impl_->inPos = a.impl_->inEnd = 0; }
    // Passes over count bytes of the logical stream.
    static void SkipStream(TSegArchiver& a, int64_t count);
    static void RawSkipStream(TSegArchiver& a, int64_t count);
    // Bytes of the logical stream that can be read without opening another segment (at least).
    static int64_t StreamLeftInSegment(TSegArchiver& a);
    // Those bytes are used up: makes more readable (the next segment, when the set has one; of a
    // protected stream, the next chunk). False at the stream's end.
    static bool MoreStream(TSegArchiver& a);
    // The logical stream is a protected one, read or written through its chunks.
    static bool Protected(const TSegArchiver& a) { return a.impl_->cipher != nullptr; }

    // ---- strong protection (seg_protect.cpp)

    // After the first segment's ID header: a writer with Protection.Protect writes the clear
    // protection header and encrypts the rest; a reader reads the protection header when the
    // archive has one (raising EProtectedArchive without a passphrase, EWrongPassword when it does
    // not open the archive).
    static void BeginProtectedOutput(TSegArchiver& a);
    static void BeginProtectedInput(TSegArchiver& a);
    // The last, short chunk of a protected writer is sealed and written (before the last flush).
    static void FinishProtectedOutput(TSegArchiver& a);
    // The scan blocks were read: damage met outside an entry's data from here on reads as zeros
    // (the search for the next archive block goes on past it) and is told with the archive whose
    // block is not found (WithDamagePassedOver: the reason with that damage before it).
    static void BeginProtectedBlocks(TSegArchiver& a);
    static std::string WithDamagePassedOver(TSegArchiver& a, const std::string& reason);
    // A reader that took the last archive block: the protected stream must end here, with its
    // final chunk (else it was cut short).
    static void CheckProtectedEnd(TSegArchiver& a);
    static void EndProtection(TSegArchiver& a) { a.impl_->cipher.reset(); }
    // A protected stream is encrypted whole: the format's key would only add a pass over every
    // coded byte, so while one is written its entries carry no key (lock 0, which a reader with a
    // key takes as it is). The key is back when the write ends.
    class KeyAsideWhileProtected {
    public:
        explicit KeyAsideWhileProtected(TSegArchiver& a) : a_(a), key_(a.Key) {
            if (a.Protection.Protect) a.Key = 0;
        }
        ~KeyAsideWhileProtected() { a_.Key = key_; }
        KeyAsideWhileProtected(const KeyAsideWhileProtected&) = delete;
        KeyAsideWhileProtected& operator=(const KeyAsideWhileProtected&) = delete;

    private:
        TSegArchiver& a_;
        int32_t key_;
    };
    // A chunk that fails its check costs only the files it touches: its bytes read while an
    // archive block's data is taken through ReadDamageable are zeros, and their places in the
    // block are returned (empty when none, and always for an archive without protection); read
    // anywhere else, they raise EDamagedChunk.
    struct DamagePlace {
        int64_t from, to;  // [from, to) in the block
        std::string what;
    };
    using DamageList = std::vector<DamagePlace>;
    static DamageList ReadDamageable(TSegArchiver& a, const std::function<void()>& read);
    // The archive of a block with damage as ExpandStream is to read it: a read of a damaged place
    // raises a bad checksum (EBadChecksum) that names the chunk and its segment, so that the
    // entry costs itself;
    // the archive ends before the first entry whose header or name is damaged (that damage is
    // told to OnEntryError with an empty target, or raised). Null for a block without damage.
    static std::unique_ptr<Stream> GuardDamage(TSegArchiver& a, Stream& block, const DamageList& damage);
    // The next segment to use; raises when the 16-bit segment number would run over.
    static uint16_t NextSegmentNumber(TSegArchiver& a);

    // ---- layout (seg_layout.cpp)

    static void WriteArchives(TSegArchiver& a, const std::vector<TSegArc*>& arcs, TCompressionMethod method);
    // Writes a block made ready (seg_pipeline.h) to the logical stream.
    static void WriteScanBlock(TSegArchiver& a, TSegArc& arc, struct ReadyBlock block);
    static void WriteArchiveBlock(TSegArchiver& a, TSegArc& arc, uint16_t index, struct ReadyBlock block);
    // The segment header; nullopt when its signature is not there.
    static std::optional<TSegHeader> ReadSegmentHeader(TSegArchiver& a);
    // One scan block into arc. False when its header is damaged (a bad signature, fields no
    // writer makes, sizes the stream cannot hold, a list that is no archive): the stream then
    // stands somewhere inside the block. A list that cannot be read leaves arc.ListDamage set
    // and the stream at the next block.
    static bool ReadScanBlock(TSegArchiver& a, TSegArc& arc);
    static void ReadScanList(TSegArchiver& a, TSegArc& arc, SpillStream& block, size_t recordLength);
    static bool PlausibleScanHeader(const TScanHeader& h);
    // Decodes an archive block header; raises as the layout says (a bad signature, a negative size).
    static TSegArcHeader CheckedArcHeader(const uint8_t* h);

    // ---- damage: finding the next archive block (seg_resync.cpp)

    // The beginning of the logical stream: the segment header and every scan block, into list
    // (one TSegArc per contained archive, numbered). Damage costs only what it touches: a
    // segment header without its signature still lets the scan blocks after it be read (their
    // count is then what is found), a scan block whose list is damaged costs its own archive's
    // list (TSegArc::ListDamage), and one whose header is damaged is searched past (the next
    // sound scan header, or the first archive block). An archive whose scan block is lost is
    // in the list with ListDamage set, where its number can be told for sure; past a place
    // where it cannot, every later archive is. Returns the header as read (ArcCount: the
    // archives listed); raises only when no scan block can be found at all.
    static TSegHeader ReadBeginning(TSegArchiver& a, TSegArcList& list);

    // Bytes of the logical stream left from here to its end; -1 when that cannot be told: a set
    // read volume by volume or with one extension for all segments, one with a segment missing
    // before others, or whose last segment is full (more may follow, on a volume not there).
    static int64_t StreamLeft(TSegArchiver& a);
    // The header of the next archive block, of an index from `from` on, consumed from the
    // stream: the one the sizes put here when it is sound (its signature, an index below the
    // archive count, a size the stream still holds), else the first sound one found by
    // searching on (its signature, index and size, and an archive's signature after it).
    // nullopt when none is left before the stream's end. searched tells whether it was searched
    // for; bytes passed over go to collect when given. A header sound but for a size larger
    // than the stream holds is returned with oversized set (the caller takes its block to the
    // next block found, or to the end).
    struct FoundHeader {
        TSegArcHeader header;
        bool searched = false;
        bool oversized = false;
    };
    static std::optional<FoundHeader> NextArcHeader(TSegArchiver& a, uint16_t from);
    // Searches the stream from here for the first place where test (given the bytes from there
    // to the end of what is looked at, at least 21) holds, and stops there (nothing of it
    // consumed); false when the stream ends first. Bytes passed over go to collect when given.
    using CandidateTest = std::function<bool(const uint8_t* p, size_t avail)>;
    static bool SearchFor(TSegArchiver& a, const CandidateTest& test, Stream* collect);
    // Puts an archive with ListDamage set at each place (by the number of sound scan blocks
    // before it) where scan blocks were lost: as many as the header's count leaves when that
    // says how many; past a place where the count cannot, the later archives lose their lists.
    static void PlaceLostScanBlocks(TSegArcList& list, const std::vector<size_t>& spots,
                                    std::optional<size_t> expected);
    static std::optional<TSegArcHeader> SearchArcHeader(TSegArchiver& a, uint16_t from, Stream* collect);
    // The body of an oversized block: every byte up to the next sound header of an index from
    // `from` on (returned, consumed), or to the stream's end; held in bytes, or past the memory
    // block's size in the archive temporary temp.
    static std::optional<TSegArcHeader> ReadUnsizedBlock(TSegArchiver& a, uint16_t from,
                                                         std::shared_ptr<std::vector<uint8_t>>& bytes, std::string& temp);
    // An archive whose block cannot be found: its files are not restored, each is reported with
    // the reason through OnEntryError (target "") and OnSegAfterArchive, and the expansion goes
    // on with the next archive. Without OnEntryError it is the expansion's error.
    static void ReportLostArchive(TSegArchiver& a, TSegArc& arc, const std::string& reason);
    static void SetCurrentBlock(TSegArchiver& a, const std::vector<uint8_t>* bytes, const std::string& temp) {
        a.impl_->blockBytes = bytes;
        a.impl_->blockTemp = temp;
    }

    // A block (a scan list or an archive) moves between the logical stream and where it is held
    // (memory, or a temporary) in pieces of kTransferSize bytes; after(done) is told the
    // bytes moved so far after each piece. Toward::Stream writes size bytes from held's position;
    // Toward::Held reads size bytes of the stream into held.
    enum class Toward { Stream, Held };
    using PieceDone = std::function<void(int64_t done)>;
    static void CopyBlock(TSegArchiver& a, Stream& held, int64_t size, Toward toward, const PieceDone& after = nullptr);
    // OnSegShowProgress for an archive block of size bytes of which done have been moved.
    static void TellBlockProgress(TSegArchiver& a, int64_t done, int32_t size);
    // The progress of an archive block moved while nobody was told: each piece's, in order.
    static void TellMovedBlock(TSegArchiver& a, int32_t size);

    static std::string ArchiveTemp(const TSegArchiver& a);
    // Opens the temporary path fresh for writing (what was left under its name goes first);
    // raises "Stream open failed", with the cause, when it cannot.
    static std::unique_ptr<FileStream> OpenTemp(const std::string& path);
    static const std::string& WorkDir(const TSegArchiver& a) { return a.impl_->workDir; }
};

}  // namespace ok
