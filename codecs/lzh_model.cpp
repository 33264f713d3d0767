#include "codecs/lzh_model.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ok::lzh {

void HuffModel::Start() {
    for (int i = 0; i < kSymbols; ++i) {
        Freq[i] = 1;
        Child[i] = static_cast<uint16_t>(i + kEntries);
        Parent[i + kEntries] = static_cast<uint16_t>(i);
    }
    for (int i = 0, j = kSymbols; j <= kRoot; i += 2, ++j) {
        Freq[j] = static_cast<uint16_t>(Freq[i] + Freq[i + 1]);
        Child[j] = static_cast<uint16_t>(i);
        Parent[i] = Parent[i + 1] = static_cast<uint16_t>(j);
    }
    for (int i = kEntries; i < kEntries + kFreqPad; ++i) Freq[i] = 0xFFFF;
    Parent[kRoot] = 0;
}

void HuffModel::Rebuild() {
    // Gather the leaves in entry order with halved counts (never below 1).
    int j = 0;
    for (int i = 0; i < kEntries; ++i) {
        if (Child[i] >= kEntries) {
            Freq[j] = static_cast<uint16_t>((Freq[i] + 1u) / 2u);
            Child[j] = Child[i];
            ++j;
        }
    }
    // Join pairs in order; each new inner entry goes after every entry of equal count.
    for (int i = 0, n = kSymbols; n <= kRoot; i += 2, ++n) {
        const uint16_t f = static_cast<uint16_t>(Freq[i] + Freq[i + 1]);
        int k = n - 1;
        while (Freq[k] > f) --k;
        ++k;
        std::memmove(&Freq[k + 1], &Freq[k], sizeof(Freq[0]) * static_cast<size_t>(n - k));
        std::memmove(&Child[k + 1], &Child[k], sizeof(Child[0]) * static_cast<size_t>(n - k));
        Freq[k] = f;
        Child[k] = static_cast<uint16_t>(i);
    }
    for (int i = 0; i < kEntries; ++i) {
        const int k = Child[i];
        if (k >= kEntries) {
            Parent[k] = static_cast<uint16_t>(i);
        } else {
            Parent[k] = Parent[k + 1] = static_cast<uint16_t>(i);
        }
    }
}

int HuffModel::Promote(int k, uint16_t f) {
    // The entries after k that still hold f - 1 form a run (the counts are sorted); k changes
    // places with the last of them. The run is measured eight counts at a time; the sentinels
    // after the root are larger than any count and end it.
    int lo = k + 1;  // Freq[lo] < f
#if defined(__SSE2__)
    const __m128i below = _mm_set1_epi16(static_cast<short>(f - 1));
    for (;;) {
        // Lanes holding a count below f, that is a count that f - 1 does not fall short of.
        const __m128i counts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&Freq[lo + 1]));
        const __m128i under = _mm_cmpeq_epi16(_mm_subs_epu16(counts, below), _mm_setzero_si128());
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(under));
        if (mask != 0xFFFF) {
            lo += std::countr_one(mask) / 2;
            break;
        }
        lo += 8;
    }
#else
    while (f > Freq[lo + 1]) ++lo;
#endif
    const int l = lo;
    Freq[k] = Freq[l];
    Freq[l] = f;
    const int i = Child[k];
    Parent[i] = static_cast<uint16_t>(l);
    if (i < kEntries) Parent[i + 1] = static_cast<uint16_t>(l);
    const int j = Child[l];
    Child[l] = static_cast<uint16_t>(i);
    Parent[j] = static_cast<uint16_t>(k);
    if (j < kEntries) Parent[j + 1] = static_cast<uint16_t>(k);
    Child[k] = static_cast<uint16_t>(j);
    return l;
}

void HuffModel::CountFrom(int k) {
    // k itself is always counted (a leaf may stand at entry 0); the walk ends past the root,
    // whose parent is recorded as entry 0, an entry that is never a parent.
    do {
        const uint16_t f = ++Freq[k];
        if (f > Freq[k + 1]) k = Promote(k, f);
        k = Parent[k];
    } while (k != 0);
}

void HuffModel::Update(int c) {
    if (Freq[kRoot] == kRebuildAt) Rebuild();
    CountFrom(Parent[c + kEntries]);
}

}  // namespace ok::lzh
