// Run-length code with one escape byte (0x94): runs of 3 to 255 equal bytes become the byte, the
// escape and the run length; the escape byte itself is written as 0x94 0x00.
#include "codecs/coded_stream.h"

namespace ok {

namespace {

constexpr uint8_t kRleEscape = 0x94;

inline void RleEmitRun(TCodingState& s, int32_t n, uint8_t c) {
    if (n == 1 || n == 2) {
        for (int32_t i = 1; i < n; ++i) s.WriteCodedByte(c);
    } else {
        s.WriteCodedByte(kRleEscape);
        s.WriteCodedByte(static_cast<uint8_t>(n));
    }
}

}  // namespace

void RleEncode(TCodingState& s) {
    for (;;) {
        const uint8_t b = s.ReadCodedByte();
        if (s.EndOfInput) break;
        if (s.RleRun) {
            if (b == s.RleLast && s.RleCount < 255) {
                ++s.RleCount;
            } else {
                RleEmitRun(s, s.RleCount, s.RleLast);
                s.RleLast = b;
                if (b == kRleEscape)
                    RleEmitRun(s, 0, kRleEscape);
                else
                    s.WriteCodedByte(b);
                s.RleRun = false;
            }
        } else {
            if (b == kRleEscape) {
                RleEmitRun(s, 0, kRleEscape);
            } else if (b == s.RleLast && !s.RleFirst) {
                s.RleCount = 2;
                s.RleRun = true;
            } else {
                s.WriteCodedByte(b);
            }
            s.RleLast = b;
        }
        s.RleFirst = false;
    }
    if (s.RleRun) RleEmitRun(s, s.RleCount, s.RleLast);
}

void RleDecode(TCodingState& s) {
    for (;;) {
        const uint8_t a = s.ReadCodedByte();
        if (s.EndOfInput) break;
        if (a != kRleEscape) {
            s.WriteCodedByte(a);
        } else {
            const uint8_t n = s.ReadCodedByte();  // 0 when the input has ended
            if (n == 0) {
                s.WriteCodedByte(kRleEscape);
            } else {
                for (int i = 1; i < n; ++i) s.WriteCodedByte(s.RleLast);
            }
        }
        s.RleLast = a;
    }
}

}  // namespace ok
