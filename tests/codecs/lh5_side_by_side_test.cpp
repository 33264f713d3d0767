// The LZH5 encoder's side-by-side coding of large inputs against the same encoder on one thread,
// byte for byte: with warm-ups short enough that many fresh finders fall short of the true state
// and their chunks are coded again (to the end, or until the true tree catches up with the finder
// at one of its checkpoints), and with chunks where they reach it and the chains are joined; at
// the ends of the input around the chunk edges; with a key, a veto, and an input that does not
// shrink; with the cores a lender grants. The inputs are generated from fixed seeds; one that
// fails is kept beside the test program and run again first.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>

#include "codecs/lh5_encode.h"
#include "tests/codecs/codec_helpers.h"
#include "tests/support/test_support.h"

using namespace ok;

namespace {

Lh5ParallelParams OneThread() {
    Lh5ParallelParams p;
    p.Workers = 0;
    return p;
}

Lh5ParallelParams Side(int workers, int64_t chunk, int64_t warmup, int64_t firstCheck = 16384, int checks = 8) {
    Lh5ParallelParams p;
    p.Workers = workers;
    p.Chunk = chunk;
    p.Warmup = warmup;
    p.FirstCheck = firstCheck;
    p.Checks = checks;
    p.MinInput = 0;
    return p;
}

oktest::CodeResult Code(const Lh5ParallelParams& p, const std::vector<uint8_t>& in, int32_t key = 0,
                        const TShowProgressEvent& progress = {}) {
    TCodingState state;
    state.Lh5Parallel = p;
    return oktest::Compress(state, coLZH5, in, key, progress);
}

uint64_t Next(uint64_t& x) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
}

// Text-like data: words from a vocabulary with near and far repeats.
std::vector<uint8_t> Words(size_t n, uint32_t seed) {
    uint64_t x = 1000 + seed;
    std::vector<std::string> vocab;
    for (int i = 0; i < 400; ++i) {
        std::string w;
        for (int k = static_cast<int>(Next(x) % 9) + 1; k > 0; --k) w += static_cast<char>('a' + Next(x) % 26);
        vocab.push_back(w);
    }
    std::vector<uint8_t> out;
    while (out.size() < n) {
        const auto& w = vocab[Next(x) % (Next(x) % 4 == 0 ? vocab.size() : 40)];
        out.insert(out.end(), w.begin(), w.end());
        out.push_back(Next(x) % 12 == 0 ? '\n' : ' ');
    }
    out.resize(n);
    return out;
}

// Runs of every length and long repeats: full-length matches across chunk edges.
std::vector<uint8_t> Runs(size_t n) {
    uint64_t x = 9;
    std::vector<uint8_t> out;
    while (out.size() < n) {
        const uint8_t c = static_cast<uint8_t>(Next(x) % 6);
        out.insert(out.end(), Next(x) % 700 + 1, c);
        if (out.size() > 5000 && Next(x) % 3 == 0) {
            const size_t from = out.size() - 5000;
            for (size_t i = 0; i < 3000; ++i) out.push_back(out[from + i]);
        }
    }
    out.resize(n);
    return out;
}

struct Input {
    std::string name;
    std::vector<uint8_t> data;
};

// The inputs kept by earlier failing runs of the running test, then the given ones.
std::vector<Input> KeptAnd(std::vector<Input> inputs) {
    std::vector<Input> out;
    for (auto& [name, bytes] : oktest::KeptInputs()) out.push_back({name, std::move(bytes)});
    for (auto& in : inputs) out.push_back(std::move(in));
    return out;
}

std::vector<Input> Inputs() {
    return KeptAnd({{"words", Words(900000, 1)}, {"program", oktest::ProgramBytes(700000, 2)}, {"runs", Runs(600000)}});
}

}  // namespace

TEST(Lh5SideBySide, GivesTheOneThreadBytesWhetherChunksAreRedoneOrJoined) {
    struct Params {
        const char* name;
        Lh5ParallelParams p;
    };
    const Params params[] = {
        {"short warm-ups, no checkpoints", Side(2, 32768, 9000, 16384, 1)},  // coded again to the end
        {"short warm-ups, close checkpoints", Side(3, 65536, 6000, 1024, 7)},  // caught up on the way
        {"long warm-ups", Side(3, 65536, 60000)},  // most reach the true state
        {"odd chunk", Side(4, 40000 + 17, 30011, 3001, 5)},
    };
    int64_t agreed = 0, redone = 0, caughtUp = 0;
    for (const auto& in : Inputs()) {
        SCOPED_TRACE(in.name);
        const auto want = Code(OneThread(), in.data);
        ASSERT_FALSE(want.bytes.empty());
        for (const auto& pr : params) {
            SCOPED_TRACE(pr.name);
            const auto got = Code(pr.p, in.data);
            const auto stats = Lh5LastParallelStats();
            agreed += stats.Agreed;
            redone += stats.Redone;
            caughtUp += stats.CaughtUp;
            ASSERT_EQ(got.bytes.size(), want.bytes.size()) << oktest::KeepFailingInput(in.name, in.data);
            ASSERT_TRUE(got.bytes == want.bytes) << oktest::KeepFailingInput(in.name, in.data);
            EXPECT_EQ(got.checksum, want.checksum);
        }
        const auto back = oktest::Expand(coLZH5, want.bytes, static_cast<int32_t>(in.data.size()));
        ASSERT_TRUE(back.bytes == in.data) << oktest::KeepFailingInput(in.name, in.data);
    }
    // Every way of finishing a chunk was taken: joined at its start, coded again to its end, and
    // coded again until the true tree caught up.
    EXPECT_GT(agreed, 10);
    EXPECT_GT(redone - caughtUp, 0);
    EXPECT_GT(caughtUp, 0);
}

TEST(Lh5SideBySide, EndsOfTheInputAroundTheChunkEdges) {
    const auto p = Side(3, 32768, 20000);
    const auto text = Words(32768 * 6 + 20000, 7);
    // The input ends just before, at and after a chunk's end, and where a chunk would need the
    // lookahead beyond it.
    std::vector<Input> cuts;
    for (size_t n : {size_t{0}, size_t{5000}, size_t{32768 + 16639}, size_t{32768 + 16640},
                     size_t{32768 * 2 + 16640 + 1}, size_t{32768 * 4 - 1}, size_t{32768 * 4},
                     size_t{32768 * 4 + 1}, size_t{32768 * 5 + 255}, text.size()})
        cuts.push_back({"words_" + std::to_string(n), {text.begin(), text.begin() + static_cast<ptrdiff_t>(n)}});
    for (const auto& in : KeptAnd(std::move(cuts))) {
        SCOPED_TRACE(in.name);
        const auto want = Code(OneThread(), in.data);
        const auto got = Code(p, in.data);
        ASSERT_TRUE(got.bytes == want.bytes) << oktest::KeepFailingInput(in.name, in.data);
    }
}

TEST(Lh5SideBySide, KeyAndVetoGiveTheOneThreadBytes) {
    const auto p = Side(3, 32768, 20000);
    for (const auto& [name, in] : KeptAnd({{"words", Words(400000, 3)}})) {
        SCOPED_TRACE(name);
        {
            SCOPED_TRACE("key");
            const auto want = Code(OneThread(), in, 0x5A17C3E1);
            const auto got = Code(p, in, 0x5A17C3E1);
            ASSERT_TRUE(got.bytes == want.bytes) << oktest::KeepFailingInput(name, in);
            EXPECT_EQ(got.checksum, want.checksum);
        }
        for (int stopAt : {2, 9, 30}) {
            SCOPED_TRACE(stopAt);
            auto veto = [stopAt](int& calls) {
                return [stopAt, &calls](int32_t& pct) {
                    if (++calls == stopAt) pct = -1;
                };
            };
            int a = 0, b = 0;
            const auto want = Code(OneThread(), in, 0, veto(a));
            const auto got = Code(p, in, 0, veto(b));
            ASSERT_TRUE(got.bytes == want.bytes) << oktest::KeepFailingInput(name, in);
            EXPECT_EQ(got.checksum, want.checksum);
            EXPECT_EQ(a, b);  // the same calls of the progress event
        }
    }
}

TEST(Lh5SideBySide, InputThatDoesNotShrinkStopsEveryFinder) {
    const auto noise = oktest::RandomBytes(3 << 20, 11);
    TCodingState state;
    state.Lh5Parallel = Side(3, 65536, 30000);
    EXPECT_THROW(oktest::Compress(state, coLZH5, noise), EUnableToCompress);
    // The coder is usable again at once.
    const auto text = Words(300000, 5);
    const auto r = oktest::Compress(state, coLZH5, text);
    const auto back = oktest::Expand(coLZH5, r.bytes, static_cast<int32_t>(text.size()));
    EXPECT_TRUE(back.bytes == text);
}

TEST(Lh5SideBySide, DefaultsGiveTheOneThreadBytesOnALargeInput) {
    const auto in = Words(9 << 20, 21);
    const auto want = Code(OneThread(), in);
    const auto got = oktest::Compress(coLZH5, in);
    ASSERT_TRUE(got.bytes == want.bytes);
    if (Lh5ParallelParams::DefaultWorkers() >= 2) {
        const auto stats = Lh5LastParallelStats();
        EXPECT_GE(stats.Finders, 2);
        EXPECT_GT(stats.Agreed + stats.Redone, 0);
    }
}

// The parameters belong to the coding state: states with different ones code in turn on one
// thread, and at once on two, each with its own finders and the same bytes.
TEST(Lh5SideBySide, EachCodingStateCodesWithItsOwnParameters) {
    const auto in = Words(600000, 13);
    TCodingState one, side;
    one.Lh5Parallel = OneThread();
    side.Lh5Parallel = Side(3, 65536, 30000);
    const auto want = oktest::Compress(one, coLZH5, in);
    EXPECT_EQ(Lh5LastParallelStats().Finders, 0);
    for (TCodingState* state : {&side, &one, &side}) {
        ASSERT_TRUE(oktest::Compress(*state, coLZH5, in).bytes == want.bytes);
        EXPECT_EQ(Lh5LastParallelStats().Finders, state == &side ? 3 : 0);
    }
    struct Run {
        TCodingState* state;
        bool same = false;
        int finders = -1;
    } runs[] = {{&one}, {&side}};
    std::vector<std::thread> threads;
    for (auto& r : runs)
        threads.emplace_back([&r, &in, &want] {
            r.same = oktest::Compress(*r.state, coLZH5, in).bytes == want.bytes;
            r.finders = Lh5LastParallelStats().Finders;
        });
    for (auto& t : threads) t.join();
    EXPECT_TRUE(runs[0].same);
    EXPECT_TRUE(runs[1].same);
    EXPECT_EQ(runs[0].finders, 0);
    EXPECT_EQ(runs[1].finders, 3);
}

// A lender that grants at most `grant` of the cores asked for, and records the calls.
struct RecordingLender {
    int grant = 0;
    std::vector<int> asked, givenBack;
    Lh5CoreLender Lender() {
        return {[this](int most) {
                    asked.push_back(most);
                    return std::min(most, grant);
                },
                [this](int count) { givenBack.push_back(count); }};
    }
};

TEST(Lh5SideBySide, RunsTheFindersALenderGrantsAndHandsThemBack) {
    const auto in = Words(600000, 9);
    const auto want = Code(OneThread(), in);
    for (int grant : {0, 1, 3}) {
        SCOPED_TRACE(grant);
        RecordingLender lender;
        lender.grant = grant;
        Lh5SetCoreLender(lender.Lender());
        const auto got = Code(Side(4, 65536, 30000), in);
        const auto stats = Lh5LastParallelStats();
        Lh5SetCoreLender({});
        ASSERT_TRUE(got.bytes == want.bytes);
        EXPECT_EQ(lender.asked, std::vector<int>{3});  // besides the coding thread's own core
        // This thread's core and the lent ones; one core alone codes on this thread.
        EXPECT_EQ(stats.Finders, grant == 0 ? 0 : grant + 1);
        EXPECT_EQ(lender.givenBack, grant == 0 ? std::vector<int>{} : std::vector<int>{grant});
    }
    // Cores lent to a coding that gives up are handed back too.
    RecordingLender lender;
    lender.grant = 2;
    Lh5SetCoreLender(lender.Lender());
    EXPECT_THROW(Code(Side(4, 65536, 30000), oktest::RandomBytes(1 << 20, 4)), EUnableToCompress);
    Lh5SetCoreLender({});
    EXPECT_EQ(lender.givenBack, std::vector<int>{2});
}
