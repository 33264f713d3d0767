// LZH5 encoder: writes the -lh5- block format (see lh5_common.h).
//
// Matches come from a Patricia tree over the last 8192 positions; a literal is preferred when the
// next position offers a longer match (one step of lazy evaluation). Tokens gather in a block
// buffer of about 16 KB; for each block, length-limited canonical Huffman codes are built and
// written with it. The output is fixed to the byte: every choice below (tree updates, the
// positions kept in inner nodes, heap order, length limiting) shapes it.
//
// The coded stream's output budget stops the encoder with EUnableToCompress as soon as the coded
// form would be larger than the input.
//
// This file holds the single coder and the choice between it and the side-by-side coder
// (lh5_side_by_side.cpp); the match finder both use is in lh5_match_tree.h.
#include <cstdint>
#include <new>

#include "codecs/coded_stream_internal.h"
#include "codecs/lh5_block_writer.h"
#include "codecs/lh5_common.h"
#include "codecs/lh5_encode.h"
#include "codecs/lh5_match_tree.h"
#include "codecs/lh5_side_by_side.h"

namespace ok {

namespace {

using namespace lh5;

// The encoder of one coding operation, on one thread. The number of chain heads does not change
// the tree (see kHashBase), so an input that fits the first fill, whose tree holds at most 16K
// children, is coded with 2^14 heads: as short chains as the full 2^17 give a large input, for an
// eighth of the heads to clear.
template <int HashBits>
struct Lh5Encoder : BlockWriter<CodedStream> {
    MatchTree<HashBits> Tree;

    explicit Lh5Encoder(CodedStream& state) : BlockWriter<CodedStream>(state) {}

    void Run() {
        StreamSource src{s};
        Cursor cur;
        if (!StartCoding(Tree, cur, src)) return;
        CodeToEnd(Tree, cur, src, [this](int c, unsigned p) { OutputToken(c, p); });
        SendBlock();
        FlushBits();
    }
};

// The coder's tables (up to half a megabyte) are made once per thread and used again by every
// coding on it: a backup of many small files would otherwise spend more time having fresh pages
// mapped than coding. Each coding starts from cleared tables, as a new coder would.
template <typename Encoder>
void RunOnThisThread(CodedStream& s) {
    struct Storage {
        void* p = nullptr;
        ~Storage() {
            if (p) ::operator delete(p, std::align_val_t{alignof(Encoder)});
        }
    };
    thread_local Storage storage;
    if (!storage.p) storage.p = ::operator new(sizeof(Encoder), std::align_val_t{alignof(Encoder)});
    Encoder* encoder = new (storage.p) Encoder(s);
    struct Done {
        Encoder* e;
        ~Done() { e->~Encoder(); }
    } done{encoder};
    encoder->Run();
}

}  // namespace

void Lh5Encode(CodedStream& s) {
    const int64_t size = static_cast<int64_t>(s.InRemaining) + (s.InEnd - s.InPos);
    if (EncodeSideBySide(s, size)) return;
    if (size <= kLookaheadEnd - kFirstPos)
        RunOnThisThread<Lh5Encoder<14>>(s);
    else
        RunOnThisThread<Lh5Encoder<17>>(s);
}

}  // namespace ok
