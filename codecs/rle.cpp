// Run-length code with one escape byte (0x94): runs of 3 to 255 equal bytes become the byte, the
// escape and the run length; the escape byte itself is written as 0x94 0x00.
//
// Both directions work on whole buffers with the state in locals: stretches of plain bytes (no
// escape, no repeat) go from the input buffer to the output buffer in bulk, and only near the end
// of the output room do bytes go one at a time through WriteCodedByte, so that the output budget
// is met exactly where a byte-by-byte coder would meet it.
#include <algorithm>
#include <bit>
#include <cstring>

#include "codecs/coded_stream_internal.h"

namespace ok {

namespace {

constexpr uint8_t kRleEscape = 0x94;

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Non-zero when some byte of v is zero.
inline uint64_t HasZeroByte(uint64_t v) { return (v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull; }

// How far from p (p[-1] readable) the encoder may copy bytes unchanged: up to the first escape
// byte or the third byte of a run of equal bytes (a run of two comes out as the two bytes, so it
// needs no care here). Returns the stop position, or end.
inline const uint8_t* PlainStretchEnd(const uint8_t* p, const uint8_t* end) {
    constexpr uint64_t kEsc = 0x9494949494949494ull;
    if (p < end && *p == kRleEscape) return p;
    const uint8_t* q = p + 1;
    // A run's third byte at q needs q[-2] >= p - 1, so the word loop starts at p + 1.
    while (end - q >= 8) {
        const uint64_t w = Load64(q);
        const uint64_t eq1 = w ^ Load64(q - 1);
        const uint64_t eq2 = Load64(q - 1) ^ Load64(q - 2);
        // The lowest flagged byte of the zero-byte test is always a true one (little-endian
        // loads: the lowest byte is the first).
        const uint64_t bad = HasZeroByte(w ^ kEsc) | HasZeroByte(eq1 | eq2);
        if (bad) {
            if constexpr (std::endian::native == std::endian::little) return q + (__builtin_ctzll(bad) >> 3);
            break;  // the byte loop below finds it
        }
        q += 8;
    }
    for (; q < end; ++q) {
        if (*q == kRleEscape || (q[0] == q[-1] && q[-1] == q[-2])) return q;
    }
    return end;
}

// Encoder state between bytes: last is the previous byte (-1 before the first), run the length
// of the run being counted (0 outside a run).
struct RleEncoderState {
    int last;
    int run;
};

// One input byte through the encoder; Put writes one output byte.
template <typename Put>
inline void EncodeByte(RleEncoderState& e, uint8_t b, Put put) {
    if (e.run) {
        if (b == e.last && e.run < 255) {
            ++e.run;
            return;
        }
        if (e.run == 2) {
            put(static_cast<uint8_t>(e.last));
        } else {
            put(kRleEscape);
            put(static_cast<uint8_t>(e.run));
        }
        e.run = 0;
        e.last = b;
        if (b == kRleEscape) {
            put(kRleEscape);
            put(0);
        } else {
            put(b);
        }
        return;
    }
    if (b == kRleEscape) {
        put(kRleEscape);
        put(0);
    } else if (b == e.last) {
        e.run = 2;
    } else {
        put(b);
    }
    e.last = b;
}

}  // namespace

void RleEncode(CodedStream& s) {
    RleEncoderState e{s.RleFirst ? -1 : s.RleLast, s.RleRun ? s.RleCount : 0};
    auto put = [&s](uint8_t c) { s.WriteCodedByte(c); };
    for (;;) {
        if (s.InPos == s.InEnd && !s.Refill()) break;
        const uint8_t* p = s.InPos;
        const size_t room = static_cast<size_t>(s.OutLimit_ - s.OutPos);
        if (e.run != 0 && e.run < 255 && *p == e.last) {
            // Inside a run: take every further equal byte at once, up to the longest run.
            const uint8_t* end = p + std::min<size_t>(static_cast<size_t>(s.InEnd - p), 255u - e.run);
            const uint8_t* q = p;
            const uint64_t pattern = 0x0101010101010101ull * static_cast<uint8_t>(e.last);
            while (end - q >= 8) {
                const uint64_t differ = Load64(q) ^ pattern;
                if (differ) {
                    if constexpr (std::endian::native == std::endian::little) q += __builtin_ctzll(differ) >> 3;
                    break;
                }
                q += 8;
            }
            while (q < end && *q == e.last) ++q;
            e.run += static_cast<int>(q - p);
            s.InPos = const_cast<uint8_t*>(q);
            continue;
        }
        if (e.run != 0 || e.last < 0 || p == s.InBuffer || p[-1] != e.last || room < 2) {
            // Inside a run, at the first byte, or close to a flush or the budget: one byte.
            EncodeByte(e, *s.InPos++, put);
            continue;
        }
        // Outside a run, with the previous byte just before p: copy the plain stretch across.
        // Plain bytes come out one for one, so the room bounds the stretch.
        const uint8_t* end = p + std::min<size_t>(static_cast<size_t>(s.InEnd - p), room);
        const uint8_t* q = PlainStretchEnd(p, end);
        if (q == p) {
            EncodeByte(e, *s.InPos++, put);
            continue;
        }
        // Where the stretch stops at a run's third byte, or ends on a pair, the last byte copied
        // would be the second of a run: it stays pending as a run of two, as the encoder keeps it.
        const uint8_t* copyEnd = q;
        const bool pairAtEnd = q[-1] == (q - 1 > p ? q[-2] : static_cast<uint8_t>(e.last));
        if (pairAtEnd && (q == end ? true : *q != kRleEscape)) --copyEnd;
        std::memcpy(s.OutPos, p, static_cast<size_t>(copyEnd - p));
        s.OutPos += copyEnd - p;
        s.InPos = const_cast<uint8_t*>(q);
        e.last = q[-1];
        e.run = copyEnd != q ? 2 : 0;
    }
    if (e.run) {
        if (e.run == 2) {
            s.WriteCodedByte(static_cast<uint8_t>(e.last));
        } else {
            s.WriteCodedByte(kRleEscape);
            s.WriteCodedByte(static_cast<uint8_t>(e.run));
        }
    }
    s.RleFirst = e.last < 0;
    s.RleLast = static_cast<uint8_t>(e.last < 0 ? 0 : e.last);
    s.RleRun = false;
    s.RleCount = e.run;
}

void RleDecode(CodedStream& s) {
    for (;;) {
        // Copy everything up to the next escape byte straight across.
        if (!s.EndOfInput && s.InPos < s.InEnd) {
            const void* esc = std::memchr(s.InPos, kRleEscape, static_cast<size_t>(s.InEnd - s.InPos));
            size_t n = esc ? static_cast<size_t>(static_cast<const uint8_t*>(esc) - s.InPos)
                           : static_cast<size_t>(s.InEnd - s.InPos);
            n = std::min(n, static_cast<size_t>(s.OutLimit_ - s.OutPos));
            if (n > 0) {
                std::memcpy(s.OutPos, s.InPos, n);
                s.OutPos += n;
                s.InPos += n;
                s.RleLast = s.InPos[-1];
            }
        }
        const uint8_t a = s.ReadCodedByte();
        if (s.EndOfInput) break;
        if (a != kRleEscape) {
            s.WriteCodedByte(a);
        } else {
            const uint8_t n = s.ReadCodedByte();  // 0 when the input has ended
            if (n == 0) {
                s.WriteCodedByte(kRleEscape);
            } else {
                size_t copies = n - 1u;
                const size_t room = static_cast<size_t>(s.OutLimit_ - s.OutPos);
                if (copies <= room) {
                    std::memset(s.OutPos, s.RleLast, copies);
                    s.OutPos += copies;
                } else {
                    for (; copies > 0; --copies) s.WriteCodedByte(s.RleLast);
                }
            }
        }
        s.RleLast = a;
    }
}

}  // namespace ok
