// LZH5 side by side: a large input coded by several match finders at once.
//
// A large input is coded by several match finders at once, with output equal to the byte to that of
// the single coder (lh5_encode.cpp). The finder's results at a position depend on the whole history
// of the tree (the positions kept in inner nodes are carried up lazily), so a finder cannot simply
// start in the middle of the input. But a finder started afresh some way before a chunk, over the
// same window, ends up in exactly the state of the one that ran from the start: the shape of the
// tree depends only on the window, and the stale positions are overwritten as the input goes on. So
// each chunk after the first is coded by a finder that starts `warmup` bytes before it; when the
// chunk before is done, the state that finder reached at the boundary is compared, node for node,
// with the true state (that of the finder of the chunk before). When they are equal its results are
// exact. When they are not (an input that keeps a few stale positions alive, mostly only whether a
// position is still to be carried up), the main thread codes the chunk again by continuing the true
// tree, but only until the two agree: the finder keeps its state at a few checkpoints of the chunk
// (16K positions in, then ever twice as far), and the true tree, which mostly catches up within a
// few thousand positions, is compared with it at each. From the first checkpoint where they agree,
// the finder's results are exact again; a chunk where none does is coded again to its end, and
// nothing is lost but time.
//
// The lazy matching is a chain of loop heads (a literal moves one position, a match its length).
// A chunk's finder follows its own chain from the chunk's start; the true chain enters the chunk
// wherever the last token of the chunk before ends (or, caught up, wherever the coding again
// stood). The main thread walks the true chain with the finder's results from the checkpoint
// until it meets the finder's chain, and from there takes its tokens. Blocks, Huffman codes and
// all output are made on the main thread, which also reads the input; it has little else to do,
// so the finders are as many as the cores lent, and one more for its own.
//
// Chunks in flight are more than the finders (three times as many, at most 8 more), so that they
// go on with later chunks while one is coded again or waits for the main thread.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>
#include <cstring>

#include "codecs/coded_stream_internal.h"
#include "codecs/lh5_block_writer.h"
#include "codecs/lh5_common.h"
#include "codecs/lh5_encode.h"
#include "codecs/lh5_match_tree.h"
#include "codecs/lh5_side_by_side.h"
#include "platform/process_info.h"

namespace ok {

namespace {

using namespace lh5;

constexpr int kSideHashBits = 17;
using SideTree = MatchTree<kSideHashBits>;

thread_local Lh5ParallelStats gLastStats;

// The input, held in a ring.
struct InputRing {
    std::unique_ptr<uint8_t[]> data;
    int64_t capacity = 0;
    int64_t avail = 0;  // bytes read so far
    bool eof = false;

    explicit InputRing(int64_t size) : data(new uint8_t[size]), capacity(size) {}

    // Copies n bytes from input offset from (bytes before the input are zeros).
    void CopyOut(int64_t from, uint8_t* dst, int64_t n) const {
        while (n > 0 && from < 0) {
            *dst++ = 0;
            ++from;
            --n;
        }
        while (n > 0) {
            const int64_t at = from % capacity;
            const int64_t k = std::min(n, capacity - at);
            std::memcpy(dst, data.get() + at, static_cast<size_t>(k));
            dst += k;
            from += k;
            n -= k;
        }
    }
};

// Refills a tree's window from the ring: input offsets below `end` are there.
struct RingSource {
    const InputRing& ring;
    int64_t end;

    template <typename Tree>
    int Refill(Tree& tree) {
        const int64_t from = tree.FrameBase + kFirstPos;
        const int64_t n = std::clamp<int64_t>(end - from, 0, kLookaheadEnd - kFirstPos);
        ring.CopyOut(from, tree.Window + kFirstPos, n);
        return EndRefill(tree, static_cast<int>(n));
    }

    template <typename Tree>
    int FirstFill(Tree& tree) {
        const int64_t n = std::min<int64_t>(end, kLookaheadEnd - kFirstPos);
        ring.CopyOut(0, tree.Window + kFirstPos, n);
        return EndFirstFill(tree, static_cast<int>(n));
    }
};

// Starts a fresh tree at input offset start, over the window the single coder would have there,
// and inserts that position.
void StartAt(SideTree& tree, Cursor& cur, const InputRing& ring, int64_t start) {
    tree.Clear();
    tree.InitSlide(cur, kDictSize);
    tree.LeavesPending = false;  // all cleared
    cur.CurPos = kDictSize + static_cast<int>((start + kMaxMatch) % kDictSize);
    tree.FrameBase = start - cur.CurPos;
    ring.CopyOut(tree.FrameBase, tree.Window, kLookaheadEnd);
    cur.Remainder = kLookaheadEnd - cur.CurPos;
    cur.MatchLen = 0;
    cur.MatchPos = 0;
    tree.InsertNode(cur);
}

// What decides a tree's future results, in a form two trees can be compared in: node numbers and
// chains differ between trees that are the same.
struct TreeState {
    SideTree::Info Nodes[kNodeSlots];
    uint16_t Parents[kLeafSlots];
    uint16_t LeafNext[kDictSize];
    int CurPos = 0, MatchLen = 0, MatchPos = 0;

    void Take(const SideTree& t, const Cursor& c) {
        std::memcpy(Nodes, t.Nodes, sizeof Nodes);
        std::memcpy(Parents, t.Parents, sizeof Parents);
        std::memcpy(LeafNext, t.Nexts + kDictSize, sizeof LeafNext);
        CurPos = c.CurPos;
        MatchLen = c.MatchLen;
        MatchPos = c.MatchPos;
    }
};

// Whether tree t with cursor c is in state s: the same leaves in the tree, the same replaced
// leaves, and along every leaf's way to its root the same inner nodes (one to one) with the same
// level, position and child count.
struct StateComparer {
    std::vector<uint16_t> Map = std::vector<uint16_t>(kNodeSlots);
    std::vector<uint16_t> Back = std::vector<uint16_t>(kNodeSlots);
    std::vector<uint32_t> Seen = std::vector<uint32_t>(kNodeSlots);
    std::vector<uint32_t> SeenBack = std::vector<uint32_t>(kNodeSlots);
    uint32_t Gen = 0;

    bool Same(const SideTree& t, const Cursor& c, const TreeState& s) {
        if (c.CurPos != s.CurPos || c.MatchLen != s.MatchLen || c.MatchPos != s.MatchPos) return false;
        ++Gen;
        for (int x = kDictSize; x < 2 * kDictSize; ++x) {
            int a = t.ParentOf(x);
            int b = s.Parents[x];
            if ((a == 0) != (b == 0)) return false;
            if (a == 0) {
                if (t.NextOf(x) != s.LeafNext[x - kDictSize]) return false;
                continue;
            }
            for (;;) {
                if (a >= kRootBase || b >= kRootBase) {
                    if (a != b) return false;
                    break;
                }
                if (Seen[a] == Gen || SeenBack[b] == Gen) {
                    if (Seen[a] != Gen || SeenBack[b] != Gen || Map[a] != b || Back[b] != a)
                        return false;
                    break;
                }
                Seen[a] = SeenBack[b] = Gen;
                Map[a] = static_cast<uint16_t>(b);
                Back[b] = static_cast<uint16_t>(a);
                const auto& na = t.NodeInfo(a);
                const auto& nb = s.Nodes[b];
                if (na.Level != nb.Level || na.Position != nb.Position || na.Count != nb.Count) return false;
                a = t.ParentOf(a);
                b = s.Parents[b];
            }
        }
        return true;
    }
};

// Tokens of a chunk: one flag bit per token (set: a match), a byte per literal, three per match
// (low byte of the symbol, the distance value high byte first).
struct TokenList {
    // Room for a token per position, taken from the heap uncleared: memory that a compressible
    // chunk never reaches is never touched.
    std::unique_ptr<uint8_t[]> Bytes;
    std::unique_ptr<uint8_t[]> Flags;
    size_t Count = 0;
    size_t Used = 0;

    void Reserve(size_t positions) {
        Bytes.reset(new uint8_t[positions + 16]);
        Flags.reset(new uint8_t[positions / 8 + 16]);
    }
    void Reset() {
        Count = 0;
        Used = 0;
    }
    void Literal(uint8_t b) {
        if ((Count & 7) == 0) Flags[Count >> 3] = 0;
        Bytes[Used++] = b;
        ++Count;
    }
    void Match(int c, unsigned p) {
        if ((Count & 7) == 0) Flags[Count >> 3] = 0;
        Flags[Count >> 3] |= static_cast<uint8_t>(1u << (Count & 7));
        Bytes[Used++] = static_cast<uint8_t>(c);
        Bytes[Used++] = static_cast<uint8_t>(p >> 8);
        Bytes[Used++] = static_cast<uint8_t>(p);
        ++Count;
    }
    template <typename Sink>
    void Replay(size_t token, size_t byte, Sink&& sink) const {
        for (; token < Count; ++token) {
            if (Flags[token >> 3] & (1u << (token & 7))) {
                sink(Bytes[byte] + 256, (static_cast<unsigned>(Bytes[byte + 1]) << 8) | Bytes[byte + 2]);
                byte += 3;
            } else {
                sink(Bytes[byte], 0u);
                byte += 1;
            }
        }
    }
};

enum class JobKind { First, Fresh };

// A point of a fresh finder's chunk where the main thread may find it in the true state: the
// state there, the results from there on, and where the finder's own chain passes just after
// (token and byte index, or -1). The first is the chunk's start (Start - 1); the others follow
// every CheckEvery positions, so that a chunk whose fresh start fell short is coded again only
// up to where the true coder catches up with it.
struct Checkpoint {
    TreeState State;
    std::vector<uint32_t> Head;
    std::vector<int64_t> ChainAt;
};

struct Job {
    JobKind Kind = JobKind::First;
    int64_t Start = 0, End = 0;  // the chunk's positions
    int64_t Next = 0;            // the loop head after its tokens
    int64_t DataEnd = 0;         // input in the ring when it was given out
    TokenList Tokens;
    std::vector<std::unique_ptr<Checkpoint>> Checks;  // kept by a fresh start only
};

// A result packed for the walk of the true chain: length, distance value, the byte.
inline uint32_t PackResult(const SideTree& t, const Cursor& c) {
    const int64_t pos = t.Offset(c);
    const unsigned dist = static_cast<unsigned>(pos - (t.FrameBase + c.MatchPos) - 1) & (kDictSize - 1);
    return static_cast<uint32_t>(c.MatchLen) | (dist << 9) | (static_cast<uint32_t>(t.Window[c.CurPos]) << 22);
}
inline int ResultLen(uint32_t r) { return static_cast<int>(r & 0x1FF); }
inline unsigned ResultDist(uint32_t r) { return (r >> 9) & (kDictSize - 1); }
inline uint8_t ResultByte(uint32_t r) { return static_cast<uint8_t>(r >> 22); }

// A chunk's coding: the tree it works on, its job and its results. There are more slots than
// threads, so that the finders go on with later chunks while a chunk is coded again.
struct Slot {
    std::unique_ptr<SideTree> Tree = std::make_unique<SideTree>();
    Cursor Cur;
    Job J;
    bool Done = false;  // the job has run (under the mutex)
};

// Codes the lazy-matching chain from loop head `head` (the tree stands at that position) up to
// the end of the chunk (`end`, exclusive); the tokens go to `tokens`. onStep(at) is called after
// every step with the position reached, onHead(at) at every loop head, which returns false to stop
// there. Returns the loop head reached: the one after the chunk's last token, or where onHead
// stopped, or -1 when stopped() (asked after every token) says so.
template <typename Stopped, typename Step, typename Head>
int64_t CodeChain(SideTree& t, Cursor& cur, RingSource& src, int64_t head, int64_t end, TokenList& tokens,
                  Stopped&& stopped, Step&& onStep, Head&& onHead) {
    auto step = [&]() __attribute__((always_inline)) {
        t.GetNextMatch(cur, src);
        onStep(t.Offset(cur));
    };
    const int64_t last = end - 1;
    while (head < last) {
        if (!onHead(head)) return head;
        const int lastLen = cur.MatchLen;
        const int64_t lastAt = t.FrameBase + cur.MatchPos;
        const uint8_t byte = t.Window[cur.CurPos];
        step();
        if (cur.MatchLen > lastLen || lastLen < kThreshold) {
            tokens.Literal(byte);
            head += 1;
        } else {
            tokens.Match(lastLen + (256 - kThreshold), static_cast<unsigned>(head - lastAt - 1) & (kDictSize - 1));
            const int64_t to = std::min<int64_t>(head + lastLen, last);
            while (t.Offset(cur) < to) step();
            head += lastLen;
        }
        if (stopped()) return -1;
    }
    return head;
}

// ---- blocks coded on threads of their own
//
// A full block's Huffman codes and coded bits depend on its tokens alone, and the blocks' bits
// follow each other without padding: so a block is coded on a block coder's thread, from the
// bit where it starts in its own byte vector, and the main thread appends those bits to the
// stream in block order, shifted to wherever the stream's pending bits end. The bits are those
// SendBlock would have written there; the main thread is left the tokens and the appending.

// The bytes of a block, as a block writer sends them.
struct ByteSink {
    std::vector<uint8_t> bytes;
    void WriteCodedByte(uint8_t b) { bytes.push_back(b); }
};

using BlockCoder = BlockWriter<ByteSink>;

// A full block of tokens and its counts (in), its coded bits (out): the whole bytes, then
// tailBits (0..7) bits more, right-aligned in tail.
struct PendingBlock {
    std::vector<uint8_t> tokens;
    uint16_t charFreq[kNC];
    uint64_t charSeen[BlockCoder::kSeenWords];
    uint16_t posFreq[kNP];
    std::vector<uint8_t> bytes;
    int tailBits = 0;
    uint32_t tail = 0;
    bool done = false;
    std::exception_ptr error;
};

// Codes block b with coder w, whose sink is sink.
void CodeBlock(BlockCoder& w, ByteSink& sink, PendingBlock& b) {
    std::memcpy(w.BlockBuf, b.tokens.data(), b.tokens.size());
    w.OutputPos = static_cast<int>(b.tokens.size());
    std::memcpy(w.CharFreq, b.charFreq, sizeof b.charFreq);
    std::memcpy(w.CharSeen, b.charSeen, sizeof b.charSeen);
    std::memcpy(w.PosFreq, b.posFreq, sizeof b.posFreq);
    w.bitAcc = 0;
    w.nbits = 0;
    sink.bytes.swap(b.bytes);
    sink.bytes.clear();
    w.SendBlock();
    b.tailBits = w.nbits;
    b.tail = static_cast<uint32_t>(w.bitAcc & ((uint64_t{1} << w.nbits) - 1));
    sink.bytes.swap(b.bytes);
}

class SideBySideEncoder : public BlockWriter<CodedStream, SideBySideEncoder> {
public:
    // size: the input's size as announced (it may end sooner).
    SideBySideEncoder(CodedStream& state, const Lh5ParallelParams& params, int64_t size)
        : BlockWriter<CodedStream, SideBySideEncoder>(state),
          P(params),
          Checks(CheckCount(params)),
          SlotsInFlight(SlotCount(params, size)),
          Ring(RingCapacity(params, SlotsInFlight, size)) {
        for (int i = 0; i < SlotsInFlight; ++i) {
            auto slot = std::make_unique<Slot>();
            slot->J.Tokens.Reserve(static_cast<size_t>(P.Chunk + 2 * kMaxMatch));
            for (int k = 0; k < Checks; ++k) {
                std::unique_ptr<Checkpoint> c(new Checkpoint);  // its state uncleared: taken before it is read
                c->Head.resize(static_cast<size_t>(P.Head));
                c->ChainAt.resize(static_cast<size_t>(P.Head));
                slot->J.Checks.push_back(std::move(c));
            }
            Free.push_back(slot.get());
            Slots.push_back(std::move(slot));
        }
        Stitched.Reserve(static_cast<size_t>(P.Head));
        Redo.Reserve(static_cast<size_t>(P.Chunk + 2 * kMaxMatch));
        for (auto& b : Blocks) {
            b = std::make_unique<PendingBlock>();
            b->tokens.reserve(kBlockBufBytes);
            b->bytes.reserve(kBlockBufBytes * 2);
        }
        try {
            for (int i = 0; i < P.Workers; ++i) Threads.emplace_back([this] { Serve(); });
            for (int i = 0; i < kBlockCoders; ++i) Threads.emplace_back([this] { ServeBlocks(); });
        } catch (...) {
            StopAll();
            throw;
        }
    }

    ~SideBySideEncoder() { StopAll(); }

    void Run() {
        int64_t consume = 0, given = 0;  // TrueTree holds the state at consume * Chunk - 1
        std::deque<Slot*> inFlight;      // the slots of chunks consume.., in order
        int64_t entry = 0;
        for (;;) {
            Fill(consume);
            while (!Free.empty() && ChunkReady(given)) {
                Slot* slot = Free.back();
                Free.pop_back();
                Give(*slot, given == 0 ? JobKind::First : JobKind::Fresh, given);
                inFlight.push_back(slot);
                ++given;
            }
            if (inFlight.empty()) break;  // the input ends within this chunk
            Slot& w = *inFlight.front();
            inFlight.pop_front();
            WaitFor(w);
            if (w.J.Kind == JobKind::First) {
                Emit(w.J.Tokens, 0, 0);
                TakeEndState(w);
            } else if (Compare.Same(*TrueTree, TrueCur, w.J.Checks[0]->State) && Join(entry, w, 0, 0)) {
                ++Agreed;
            } else {
                // The fresh start did not reach the true state: the chunk is coded again here,
                // continuing the true tree, while the finders go on with later chunks, until
                // the true tree is caught up with the fresh finder at one of its checkpoints.
                ++Redone;
                CatchUp(entry, w);
            }
            entry = w.J.Next;
            Free.push_back(&w);
            ++consume;
        }
        // The rest of the input, to its end, on this thread.
        RingSource src{Ring, Ring.avail};
        auto sink = [this](int c, unsigned p) { OutputToken(c, p); };
        Cursor cur = TrueCur;
        if (consume == 0) {
            if (!StartCoding(*TrueTree, cur, src)) return;
        } else {
            while (TrueTree->Offset(cur) < entry) TrueTree->GetNextMatch(cur, src);
            if (cur.MatchLen > cur.Remainder) cur.MatchLen = cur.Remainder;
        }
        CodeToEnd(*TrueTree, cur, src, sink);
        WriteBlocks(true);
        SendBlock();
        FlushBits();
    }

    // A full block (from OutputToken): handed to the block coders with its counts, which start
    // again from zero here; the blocks coded by then are appended.
    void BlockFull() {
        if (BlockCount == kBlocksInFlight) WriteOldest();
        PendingBlock& b = *Blocks[(BlockHead + BlockCount) % kBlocksInFlight];
        b.tokens.assign(BlockBuf, BlockBuf + OutputPos);
        std::memcpy(b.charFreq, CharFreq, sizeof b.charFreq);
        std::memcpy(b.charSeen, CharSeen, sizeof b.charSeen);
        std::memcpy(b.posFreq, PosFreq, sizeof b.posFreq);
        std::fill_n(CharFreq, kNC, uint16_t{0});
        std::fill_n(CharSeen, kSeenWords, uint64_t{0});
        std::fill_n(PosFreq, kNP, uint16_t{0});
        {
            std::lock_guard<std::mutex> lock(BlockMutex);
            b.done = false;
            b.error = nullptr;
            BlockQueue.push_back(&b);
        }
        ++BlockCount;
        BlockReady.notify_one();
        WriteBlocks(false);
    }

    int64_t Agreed = 0, Redone = 0, CaughtUp = 0;

private:
    // Chunks in flight: those the finders work on, and twice as many again (at most 8 more), to
    // keep them busy while a chunk is coded again here or waits for this thread; no more than the
    // input has.
    static int SlotCount(const Lh5ParallelParams& p, int64_t size) {
        const int64_t chunks = std::max<int64_t>(1, size / std::max<int64_t>(1, p.Chunk));
        return static_cast<int>(std::min<int64_t>(p.Workers + std::min(2 * p.Workers, 8), chunks));
    }
    // Checkpoints of a chunk: the first at its start, the others ever further apart (FirstCheck,
    // then twice, four times... that), as the true tree mostly catches up soon but now and then
    // only after a long way; all inside the chunk, and with room for the results kept at each.
    static int64_t CheckOffset(const Lh5ParallelParams& p, int i) { return p.FirstCheck * ((int64_t{1} << i) - 1); }
    static int CheckCount(const Lh5ParallelParams& p) {
        int n = 1;
        if (p.FirstCheck >= p.Head)
            while (n < p.Checks && n < 40 && CheckOffset(p, n) + p.Head < p.Chunk) ++n;
        return n;
    }
    int64_t CheckBase(const Job& j, int i) const { return j.Start - 1 + CheckOffset(P, i); }

    static int64_t RingCapacity(const Lh5ParallelParams& p, int slots, int64_t size) {
        // From the lowest input a finder may still read to the end of the last chunk given out;
        // or, for a smaller input, all of it from there (and one byte to see that it ends).
        const int64_t margin = p.Warmup + 3 * kLookaheadEnd;
        return std::min(slots * p.Chunk, size + 1) + margin;
    }

    // The input a chunk's finder reads: its start minus the warm-up and a window, up to its end
    // plus a frame of lookahead.
    int64_t LowestNeeded(int64_t consume) const { return consume * P.Chunk - P.Warmup - 2 * kLookaheadEnd; }
    bool ChunkReady(int64_t k) const { return (k + 1) * P.Chunk + kLookaheadEnd <= Ring.avail; }

    // Reads input into the ring as far as it has room.
    void Fill(int64_t consume) {
        const int64_t limit = LowestNeeded(consume) + Ring.capacity;
        StreamSource in{s};
        while (!Ring.eof && Ring.avail < limit) {
            const int64_t at = Ring.avail % Ring.capacity;
            const int room = static_cast<int>(std::min({limit - Ring.avail, Ring.capacity - at, int64_t{1} << 30}));
            const int k = in.Take(Ring.data.get() + at, room);
            Ring.avail += k;
            if (k < room) Ring.eof = true;
        }
    }

    // Queues the coding of a chunk for the finders.
    void Give(Slot& w, JobKind kind, int64_t chunk) {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            w.J.Kind = kind;
            w.J.Start = chunk * P.Chunk;
            w.J.End = w.J.Start + P.Chunk;
            w.J.DataEnd = Ring.avail;
            w.Done = false;
            Queue.push_back(&w);
        }
        WorkReady.notify_one();
    }

    void WaitFor(Slot& w) {
        std::unique_lock<std::mutex> lock(Mutex);
        JobDone.wait(lock, [&] { return w.Done; });
    }

    // The chunk's end state becomes the true one; its tree changes hands with the true tree.
    void TakeEndState(Slot& w) {
        std::swap(w.Tree, TrueTree);
        TrueCur = w.Cur;
    }

    void Emit(const TokenList& tokens, size_t token, size_t byte) {
        tokens.Replay(token, byte, [this](int c, unsigned p) { OutputToken(c, p); });
    }

    // The true tree agrees with the fresh finder of w at its checkpoint i, and the true chain
    // stands at loop head t (after `redone` tokens coded again): emits those tokens, the true
    // chain up to where it meets the finder's and the finder's tokens from there, and takes its
    // end state. False when the chains do not meet within the results kept.
    bool Join(int64_t t, Slot& w, int i, size_t redone) {
        const Checkpoint& c = *w.J.Checks[static_cast<size_t>(i)];
        size_t token = 0, byte = 0;
        if (!Stitch(t, CheckBase(w.J, i), w.J.End, c, Stitched, token, byte)) return false;
        if (redone > 0) Emit(Redo, 0, 0);
        Emit(Stitched, 0, 0);
        Emit(w.J.Tokens, token, byte);
        TakeEndState(w);
        return true;
    }

    // Codes chunk w again from the true state, up to the first checkpoint of its fresh finder at
    // which the two agree, or to its end.
    void CatchUp(int64_t entry, Slot& w) {
        RingSource src{Ring, w.J.DataEnd};
        SideTree& t = *TrueTree;
        Cursor cur = TrueCur;
        Redo.Reset();
        // The positions inside the last token of the chunk before.
        while (t.Offset(cur) < entry) t.GetNextMatch(cur, src);
        int64_t head = entry;
        for (int i = 1;; ++i) {
            const int64_t base = i < Checks ? CheckBase(w.J, i) : INT64_MAX;
            bool agree = false, passed = false;
            head = CodeChain(
                t, cur, src, head, w.J.End, Redo, [] { return false; },
                [&](int64_t at) {
                    if (at == base) [[unlikely]] {
                        passed = true;
                        agree = Compare.Same(t, cur, w.J.Checks[static_cast<size_t>(i)]->State);
                    }
                },
                [&](int64_t) { return !passed; });
            if (!passed) break;  // the chunk's end
            if (agree) {
                TrueCur = cur;
                if (Join(head, w, i, Redo.Count)) {
                    ++CaughtUp;
                    return;
                }
            }
        }
        TrueCur = cur;
        Emit(Redo, 0, 0);
        w.J.Next = head;
    }

    // Walks the true chain from loop head t with the results of checkpoint c (from position
    // base on, to the chunk's last position before end) until it meets the finder's own chain;
    // the tokens on the way go to out. False when they do not meet within the results kept.
    bool Stitch(int64_t t, int64_t base, int64_t end, const Checkpoint& c, TokenList& out, size_t& token,
                size_t& byte) const {
        out.Reset();
        for (;;) {
            if (t > base && t - base - 1 < P.Head && c.ChainAt[static_cast<size_t>(t - base - 1)] >= 0) {
                const int64_t at = c.ChainAt[static_cast<size_t>(t - base - 1)];
                token = static_cast<size_t>(at & 0xFFFFFFFF);
                byte = static_cast<size_t>(at >> 32);
                return true;
            }
            if (t < base || t + 1 - base >= P.Head || t + 1 > end - 1) return false;
            const uint32_t r0 = c.Head[static_cast<size_t>(t - base)];
            const uint32_t r1 = c.Head[static_cast<size_t>(t + 1 - base)];
            const int len = ResultLen(r0);
            if (ResultLen(r1) > len || len < kThreshold) {
                out.Literal(ResultByte(r0));
                t += 1;
            } else {
                out.Match(len + (256 - kThreshold), ResultDist(r0));
                t += len;
            }
        }
    }

    // A finder: runs the queued chunks in their order.
    void Serve() {
        for (;;) {
            Slot* w = nullptr;
            {
                std::unique_lock<std::mutex> lock(Mutex);
                WorkReady.wait(lock, [&] { return Stopping || !Queue.empty(); });
                if (Stopping) return;
                w = Queue.front();
                Queue.pop_front();
            }
            // The cursor is copied to a local for the run: kept in memory, every tree store
            // would force its fields to be reloaded.
            Cursor cur = w->Cur;
            RunJob(*w, cur);
            w->Cur = cur;
            {
                std::lock_guard<std::mutex> lock(Mutex);
                w->Done = true;
            }
            JobDone.notify_all();
        }
    }

    void RunJob(Slot& w, Cursor& cur) {
        Job& j = w.J;
        SideTree& t = *w.Tree;
        RingSource src{Ring, j.DataEnd};
        j.Tokens.Reset();
        auto stopped = [this] { return StopRequested(); };
        if (j.Kind == JobKind::First) {
            StartAt(t, cur, Ring, 0);
            j.Next = CodeChain(t, cur, src, 0, j.End, j.Tokens, stopped, [](int64_t) {}, [](int64_t) { return true; });
            return;
        }
        StartAt(t, cur, Ring, j.Start - P.Warmup);
        const int64_t base0 = CheckBase(j, 0);
        while (t.Offset(cur) < base0) {
            t.GetNextMatch(cur, src);
            if ((cur.CurPos & 4095) == 0 && StopRequested()) return;
        }
        // At each checkpoint: the state, then the results of the next Head positions, and the
        // finder's loop heads among the positions after it.
        const int64_t head = P.Head;
        int rec = 0;  // checkpoint whose results are being kept
        int64_t recBase = base0;
        auto record = [&](int64_t at) {
            if (at == recBase) j.Checks[static_cast<size_t>(rec)]->State.Take(t, cur);
            j.Checks[static_cast<size_t>(rec)]->Head[static_cast<size_t>(at - recBase)] = PackResult(t, cur);
            if (at - recBase == head - 1) {
                ++rec;
                recBase = rec < Checks ? CheckBase(j, rec) : INT64_MAX;
            }
        };
        for (auto& c : j.Checks) std::fill(c->ChainAt.begin(), c->ChainAt.end(), -1);
        record(base0);
        t.GetNextMatch(cur, src);  // to the chunk's start, the first loop head
        record(t.Offset(cur));
        int chain = 0;  // checkpoint whose window of loop heads comes next
        int64_t chainFrom = base0 + 1;
        j.Next = CodeChain(
            t, cur, src, j.Start, j.End, j.Tokens, stopped,
            [&](int64_t at) {
                if (static_cast<uint64_t>(at - recBase) < static_cast<uint64_t>(head)) [[unlikely]]
                    record(at);
            },
            [&](int64_t at) {
                if (at >= chainFrom) [[unlikely]] {
                    while (at - chainFrom >= head) {
                        ++chain;
                        chainFrom = chain < Checks ? CheckBase(j, chain) + 1 : INT64_MAX;
                        if (chainFrom == INT64_MAX) return true;
                    }
                    if (at >= chainFrom)
                        j.Checks[static_cast<size_t>(chain)]->ChainAt[static_cast<size_t>(at - chainFrom)] =
                            static_cast<int64_t>(j.Tokens.Count) | (static_cast<int64_t>(j.Tokens.Used) << 32);
                }
                return true;
            });
    }

    // A block coder: codes the queued blocks in their order.
    void ServeBlocks() {
        ByteSink sink;
        sink.bytes.reserve(kBlockBufBytes * 2);
        auto coder = std::make_unique<BlockCoder>(sink);
        for (;;) {
            PendingBlock* b = nullptr;
            {
                std::unique_lock<std::mutex> lock(BlockMutex);
                BlockReady.wait(lock, [&] { return Stopping || !BlockQueue.empty(); });
                if (Stopping) return;
                b = BlockQueue.front();
                BlockQueue.pop_front();
            }
            std::exception_ptr error;
            try {
                CodeBlock(*coder, sink, *b);
            } catch (...) {
                error = std::current_exception();
            }
            {
                std::lock_guard<std::mutex> lock(BlockMutex);
                b->error = error;
                b->done = true;
            }
            BlockWritten.notify_all();
        }
    }

    // Appends the oldest block's bits to the stream, waiting for it to be coded.
    void WriteOldest() {
        PendingBlock& b = *Blocks[BlockHead];
        {
            std::unique_lock<std::mutex> lock(BlockMutex);
            BlockWritten.wait(lock, [&] { return b.done; });
        }
        BlockHead = (BlockHead + 1) % kBlocksInFlight;
        --BlockCount;
        if (b.error) std::rethrow_exception(b.error);
        AppendBits(b);
    }

    // Appends the bits of the blocks coded so far, in order (all of them when all is set).
    void WriteBlocks(bool all) {
        while (BlockCount > 0) {
            if (!all) {
                std::lock_guard<std::mutex> lock(BlockMutex);
                if (!Blocks[BlockHead]->done) return;
            }
            WriteOldest();
        }
    }

    // The block's bits after the pending ones, as SendBlock would have put them.
    void AppendBits(const PendingBlock& b) {
        const uint8_t* p = b.bytes.data();
        const size_t n = b.bytes.size();
        size_t i = 0;
        if (nbits == 0) {
            WriteCodedBytes(s, p, n);
            i = n;
        }
        for (; i + 4 <= n; i += 4)
            PutBits(32, (uint32_t{p[i]} << 24) | (uint32_t{p[i + 1]} << 16) | (uint32_t{p[i + 2]} << 8) | p[i + 3]);
        for (; i < n; ++i) PutBits(8, p[i]);
        if (b.tailBits > 0) PutBits(b.tailBits, b.tail);
        DrainBits();
    }

    bool StopRequested() const { return Stopping.load(std::memory_order_relaxed); }

    // Stops the finders (also in the middle of a chunk) and waits for their threads.
    void StopAll() {
        {
            std::lock_guard<std::mutex> lock(Mutex);
            Stopping = true;
        }
        {
            std::lock_guard<std::mutex> lock(BlockMutex);  // (the block coders wait under it)
        }
        WorkReady.notify_all();
        BlockReady.notify_all();
        for (auto& t : Threads)
            if (t.joinable()) t.join();
    }

    Lh5ParallelParams P;
    int Checks;         // checkpoints per chunk
    int SlotsInFlight;  // chunks in flight at most
    InputRing Ring;
    std::vector<std::unique_ptr<Slot>> Slots;
    std::vector<Slot*> Free;  // slots not in flight (main thread only)
    std::deque<Slot*> Queue;  // chunks given out and not yet taken by a finder (under the mutex)
    std::vector<std::thread> Threads;
    StateComparer Compare;
    TokenList Stitched;  // the tokens of the true chain up to where it joins a fresh finder's
    TokenList Redo;      // the tokens of a chunk coded again
    // The true state at the end of the chunks coded so far; trees change hands with the slots'
    // so that no finder waits while its state is kept.
    std::unique_ptr<SideTree> TrueTree = std::make_unique<SideTree>();
    Cursor TrueCur;
    std::mutex Mutex;
    std::condition_variable WorkReady, JobDone;
    std::atomic<bool> Stopping{false};

    // Blocks handed to the block coders and not yet appended: BlockCount of them from BlockHead
    // on, in the ring Blocks.
    static constexpr int kBlockCoders = 2;
    static constexpr int kBlocksInFlight = 8;
    std::unique_ptr<PendingBlock> Blocks[kBlocksInFlight];
    int BlockHead = 0;
    int BlockCount = 0;
    std::mutex BlockMutex;
    std::condition_variable BlockReady, BlockWritten;
    std::deque<PendingBlock*> BlockQueue;  // blocks given out and not yet taken (under BlockMutex)
};

thread_local Lh5CoreLender tLender;

}  // namespace

int Lh5ParallelParams::DefaultWorkers() {
    // Counted once: every coding state starts with these parameters.
    static const int workers = [] {
        const int n = UsableCores();
        return n >= 2 ? std::min(n, 16) : 0;
    }();
    return workers;
}

void Lh5SetCoreLender(Lh5CoreLender lender) { tLender = std::move(lender); }

Lh5ParallelStats Lh5LastParallelStats() { return gLastStats; }

namespace lh5 {

bool EncodeSideBySide(CodedStream& s, int64_t size) {
    Lh5ParallelParams p = *s.Lh5Parallel;
    gLastStats = {};
    if (p.Workers < 2 || size < p.MinInput) return false;
    // Cores borrowed from the lender, handed back however the coding ends.
    struct Loan {
        int count = 0;
        ~Loan() {
            if (count > 0 && tLender.GiveBack) tLender.GiveBack(count);
        }
    } loan;
    if (tLender.Borrow) {
        loan.count = std::max(0, tLender.Borrow(p.Workers - 1));
        p.Workers = loan.count + 1;
    }
    if (p.Workers < 2) return false;
    p.Chunk = std::min(p.Chunk, std::max(p.MinChunk, size / (4 * p.Workers)));
    std::unique_ptr<SideBySideEncoder> encoder;
    try {
        encoder = std::make_unique<SideBySideEncoder>(s, p, size);
    } catch (const std::system_error&) {
        return false;  // no threads to be had: code on this thread
    }
    gLastStats.Finders = p.Workers;
    encoder->Run();
    gLastStats = {encoder->Agreed, encoder->Redone, encoder->CaughtUp, p.Workers};
    return true;
}

}  // namespace lh5

}  // namespace ok
