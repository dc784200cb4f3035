#include "source/imaging/scaling.h"

#include <array>
#include <bit>
#include <cstring>
#include <memory>
#include <numeric>

#include "source/imaging/cpu_features.h"

static_assert(std::endian::native == std::endian::little, "the expansion tables are stored little-endian");

namespace {

// Every bit of `byte` repeated f times, most significant first: 8 f bits,
// stored so that a little-endian store writes its f bytes in order.
constexpr uint64_t ExpandBits(unsigned byte, unsigned f) {
    uint64_t bits = 0;
    for (int b = 7; b >= 0; --b) bits = (bits << f) | (((byte >> b) & 1u) ? ((1ull << f) - 1) : 0);
    uint64_t stored = 0;  // byte j of the expansion at byte j of the word
    for (unsigned j = 0; j < f; ++j) stored |= ((bits >> (8 * (f - 1 - j))) & 0xFF) << (8 * j);
    return stored;
}

using ExpansionTable = std::array<uint64_t, 256>;
constexpr ExpansionTable MakeExpansion(unsigned f) {
    ExpansionTable t{};
    for (unsigned v = 0; v < 256; ++v) t[v] = ExpandBits(v, f);
    return t;
}
// Expansion tables for F = 2 to 8.
constexpr std::array<ExpansionTable, 7> kExpansion = {MakeExpansion(2), MakeExpansion(3), MakeExpansion(4),
                                                      MakeExpansion(5), MakeExpansion(6), MakeExpansion(7),
                                                      MakeExpansion(8)};

inline void StoreLe(uint8_t* out, uint64_t word, unsigned bytes) {
    for (unsigned j = 0; j < bytes; ++j) out[j] = static_cast<uint8_t>(word >> (8 * j));
}

void EnlargeBitsPlain(const uint8_t* source, uint8_t* row, unsigned f, uint32_t rowBytes) {
    for (uint32_t left = rowBytes; left > 0; ++source) {
        unsigned n = left < f ? left : f;
        StoreLe(row, ExpandBits(*source, f), n);
        row += n;
        left -= n;
    }
}

void EnlargeBitsFast(const uint8_t* source, uint8_t* row, unsigned f, uint32_t rowBytes) {
    const ExpansionTable& table = kExpansion[f - 2];
    uint32_t left = rowBytes;
    // Whole 8-byte stores while they stay inside the row; the bytes past the
    // expansion are written again by the next one.
    for (; left >= 8; left -= f, row += f, ++source) {
        uint64_t word = table[*source];
        std::memcpy(row, &word, 8);  // little-endian host: byte j of the word lands at row[j]
    }
    for (; left > 0; ++source) {
        unsigned n = left < f ? left : f;
        StoreLe(row, table[*source], n);
        row += n;
        left -= n;
    }
}

void EnlargeBytesPlain(const uint8_t* source, uint8_t* row, unsigned f, uint32_t widthPx, unsigned bpp) {
    uint32_t n = widthPx / f;
    for (uint32_t i = 0; i < n; ++i)
        for (unsigned j = 0; j < bpp; ++j) {
            unsigned p = source[i * bpp + j];
            unsigned q = i + 1 < n ? source[(i + 1) * bpp + j] : p;
            for (unsigned k = 0; k < f; ++k)
                row[(f * i + k) * bpp + j] = static_cast<uint8_t>(((f - k) * p + k * q) / f);
        }
}

template <unsigned F, unsigned BPP>
void EnlargeBytesFixed(const uint8_t* source, uint8_t* row, uint32_t widthPx) {
    uint32_t n = widthPx / F;
    if (n == 0) return;
    for (uint32_t i = 0; i + 1 < n; ++i, source += BPP, row += F * BPP)
        for (unsigned k = 0; k < F; ++k)
            for (unsigned j = 0; j < BPP; ++j)
                row[k * BPP + j] = static_cast<uint8_t>(((F - k) * source[j] + k * source[BPP + j]) / F);
    // The last source pixel has no neighbour: it is repeated.
    for (unsigned k = 0; k < F; ++k)
        for (unsigned j = 0; j < BPP; ++j) row[k * BPP + j] = source[j];
}

using EnlargeBytesFn = void (*)(const uint8_t*, uint8_t*, uint32_t);
template <unsigned BPP>
constexpr std::array<EnlargeBytesFn, 7> kEnlargeBytes = {
    EnlargeBytesFixed<2, BPP>, EnlargeBytesFixed<3, BPP>, EnlargeBytesFixed<4, BPP>, EnlargeBytesFixed<5, BPP>,
    EnlargeBytesFixed<6, BPP>, EnlargeBytesFixed<7, BPP>, EnlargeBytesFixed<8, BPP>};

#if TREVOLUX_X86
// Vector widening of 1-bit rows: 64 output bytes per step. A byte permute
// puts under output byte o the source byte o / F; output byte k of a source
// byte's expansion is a fixed bit matrix applied to it (the Galois-field
// affine transform), one transform per k, each on the bytes with o mod F = k.
struct ExpandStep {
    alignas(64) uint8_t index[64];
    uint64_t kMask[8] = {};  // output bytes of the step with o mod F = k
    uint32_t window;     // first source byte of the step from the start of the pattern
};
struct ExpandPlan {
    unsigned steps = 0;
    uint32_t sourceAdvance = 0;
    uint64_t matrix[8] = {};  // per k; byte 7 - i selects the source bit of result bit i
    ExpandStep step[7];
};

ExpandPlan MakeExpandPlan(unsigned f) {
    ExpandPlan plan;
    plan.steps = f / std::gcd(64u, f);
    plan.sourceAdvance = 64 * plan.steps / f;
    for (unsigned k = 0; k < f; ++k)
        for (unsigned i = 0; i < 8; ++i) {
            unsigned pixel = (8 * k + 7 - i) / f;  // source pixel, first = 0
            plan.matrix[k] |= (uint64_t{1} << (7 - pixel)) << (8 * (7 - i));
        }
    for (unsigned t = 0; t < plan.steps; ++t) {
        ExpandStep& st = plan.step[t];
        uint32_t o0 = 64 * t;
        st.window = o0 / f;
        for (unsigned j = 0; j < 64; ++j) {
            st.index[j] = static_cast<uint8_t>((o0 + j) / f - st.window);
            st.kMask[(o0 + j) % f] |= uint64_t{1} << j;
        }
    }
    return plan;
}

const ExpandPlan& ExpandPlanFor(unsigned f) {
    static const auto plans = [] {
        auto all = std::make_unique<std::array<ExpandPlan, 7>>();
        for (unsigned ff = 2; ff <= 8; ++ff) (*all)[ff - 2] = MakeExpandPlan(ff);
        return all;
    }();
    return (*plans)[f - 2];
}

TREVOLUX_AVX512VBMI_GFNI void EnlargeBitsGfni(const uint8_t* source, uint8_t* row, unsigned f, uint32_t rowBytes) {
    const ExpandPlan& plan = ExpandPlanFor(f);
    const uint32_t sourceBytes = (rowBytes + f - 1) / f;
    __m512i matrix[8];
    for (unsigned k = 0; k < f; ++k) matrix[k] = _mm512_set1_epi64(static_cast<int64_t>(plan.matrix[k]));
    for (uint32_t patternStart = 0, base = 0; patternStart < rowBytes;
         patternStart += 64 * plan.steps, base += plan.sourceAdvance) {
        for (unsigned t = 0; t < plan.steps; ++t) {
            uint32_t o0 = patternStart + 64 * t;
            if (o0 >= rowBytes) break;
            const ExpandStep& st = plan.step[t];
            uint32_t window = base + st.window;
            uint32_t avail = sourceBytes - window;
            __mmask64 loadMask = avail >= 64 ? ~0ull : ((1ull << avail) - 1);
            __m512i v = _mm512_maskz_loadu_epi8(loadMask, source + window);
            __m512i x = _mm512_maskz_permutexvar_epi8(~0ull, _mm512_load_si512(st.index), v);
            __m512i out = _mm512_gf2p8affine_epi64_epi8(x, matrix[0], 0);
            for (unsigned k = 1; k < f; ++k)
                out = _mm512_mask_gf2p8affine_epi64_epi8(out, st.kMask[k], x, matrix[k], 0);
            uint32_t left = rowBytes - o0;
            if (left >= 64) _mm512_storeu_si512(row + o0, out);
            else _mm512_mask_storeu_epi8(row + o0, (1ull << left) - 1, out);
        }
    }
}
#endif

#if TREVOLUX_X86
// Vector widening of gray and colour rows: 64 output bytes per step. For each
// output byte a byte permute gathers p and q from a 64-byte window of the
// source, a multiply-add forms (F - k) p + k q, and a high multiply by
// ceil(65536 / F) divides by F (exact for sums below 2048).
struct WidenStep {
    alignas(64) uint8_t pairs[2][64];    // (p, q) window indices for the two halves
    alignas(64) int8_t weights[2][64];   // (F - k, k)
    uint32_t window;                     // window start from the start of the pattern, in source bytes
};
struct WidenPlan {
    unsigned steps = 0;                  // the pattern repeats after this many steps
    uint32_t sourceAdvance = 0;          // source bytes one pattern uses
    WidenStep step[21];
};

WidenPlan MakeWidenPlan(unsigned f, unsigned bpp) {
    WidenPlan plan;
    unsigned period = f * bpp;  // output bytes per source pixel
    unsigned steps = period / std::gcd(64u, period);
    plan.steps = steps;
    for (unsigned t = 0; t < steps; ++t) {
        uint32_t o0 = 64 * t;
        uint32_t window = o0 / period * bpp;
        WidenStep& st = plan.step[t];
        // After the pack, byte 16 l + m of a step comes from word 8 l + m of
        // half 0 (m < 8) or of half 1 (m >= 8).
        for (unsigned half = 0; half < 2; ++half)
            for (unsigned w = 0; w < 32; ++w) {
                uint32_t o = o0 + 16 * (w / 8) + 8 * half + w % 8;
                uint32_t pixel = o / bpp, j = o % bpp, i = pixel / f, k = pixel % f;
                uint32_t p = i * bpp + j - window;
                st.pairs[half][2 * w] = static_cast<uint8_t>(p);
                st.pairs[half][2 * w + 1] = static_cast<uint8_t>(p + bpp);
                st.weights[half][2 * w] = static_cast<int8_t>(f - k);
                st.weights[half][2 * w + 1] = static_cast<int8_t>(k);
            }
        st.window = window;
    }
    plan.sourceAdvance = 64 * steps / period * bpp;
    return plan;
}

const WidenPlan& PlanFor(unsigned f, unsigned bpp) {
    static const auto plans = [] {
        auto all = std::make_unique<std::array<WidenPlan, 14>>();
        for (unsigned ff = 2; ff <= 8; ++ff) {
            (*all)[ff - 2] = MakeWidenPlan(ff, 1);
            (*all)[ff - 2 + 7] = MakeWidenPlan(ff, 3);
        }
        return all;
    }();
    return (*plans)[f - 2 + (bpp == 3 ? 7 : 0)];
}

// One step: 64 output bytes from the 64-byte source window v.
TREVOLUX_AVX512VBMI inline __m512i WidenBytes(const WidenStep& st, __m512i divisor, __m512i v) {
    __m512i a = _mm512_maskz_permutexvar_epi8(~0ull, _mm512_load_si512(st.pairs[0]), v);
    __m512i b = _mm512_maskz_permutexvar_epi8(~0ull, _mm512_load_si512(st.pairs[1]), v);
    a = _mm512_mulhi_epu16(_mm512_maddubs_epi16(a, _mm512_load_si512(st.weights[0])), divisor);
    b = _mm512_mulhi_epu16(_mm512_maddubs_epi16(b, _mm512_load_si512(st.weights[1])), divisor);
    return _mm512_packus_epi16(a, b);
}

// Writes output bytes [0, end) (end = (N - 1) F bpp: every pixel there has a
// right neighbour) and returns end.
TREVOLUX_AVX512VBMI uint32_t EnlargeBytesVbmi(const uint8_t* source, uint8_t* row, unsigned f, unsigned bpp,
                                              uint32_t n) {
    if (n < 2) return 0;
    const WidenPlan& plan = PlanFor(f, bpp);
    const uint32_t end = (n - 1) * f * bpp;
    const uint32_t sourceBytes = n * bpp;
    const __m512i divisor = _mm512_set1_epi16(static_cast<int16_t>((65536u + f - 1) / f));
    // The window of each step is the pattern's base plus a fixed offset, so
    // that no step waits for the one before it. Whole steps first, then the
    // last ones with masked loads and stores.
    uint32_t o0 = 0, base = 0;
    unsigned t = 0;
    auto next = [&] {
        o0 += 64;
        if (++t == plan.steps) {
            t = 0;
            base += plan.sourceAdvance;
        }
    };
    while (o0 + 64 <= end && base + plan.step[t].window + 64 <= sourceBytes) {
        const WidenStep& st = plan.step[t];
        _mm512_storeu_si512(row + o0, WidenBytes(st, divisor, _mm512_loadu_si512(source + base + st.window)));
        next();
    }
    for (; o0 < end; next()) {
        const WidenStep& st = plan.step[t];
        uint32_t window = base + st.window;
        uint32_t avail = sourceBytes - window;
        __mmask64 loadMask = avail >= 64 ? ~0ull : ((1ull << avail) - 1);
        __m512i out = WidenBytes(st, divisor, _mm512_maskz_loadu_epi8(loadMask, source + window));
        uint32_t left = end - o0;
        _mm512_mask_storeu_epi8(row + o0, left >= 64 ? ~0ull : ((1ull << left) - 1), out);
    }
    return end;
}
#endif

}  // namespace

void EnlargeRowPlain(const uint8_t* source, uint8_t* row, int16_t pixelClass, uint16_t xScaleFactor,
                     uint32_t widthPx, uint16_t bytesPerPixel, uint32_t rowBytes) {
    if (xScaleFactor == 0 || xScaleFactor > 7) return;
    unsigned f = xScaleFactor + 1u;
    if (pixelClass == 0) EnlargeBitsPlain(source, row, f, rowBytes);
    else EnlargeBytesPlain(source, row, f, widthPx, bytesPerPixel);
}

void EnlargeRow(const uint8_t* source, uint8_t* row, int16_t pixelClass, uint16_t xScaleFactor,
                uint32_t widthPx, uint16_t bytesPerPixel, uint32_t rowBytes) {
    if (xScaleFactor == 0 || xScaleFactor > 7) return;
    unsigned f = xScaleFactor + 1u;
    if (pixelClass == 0) {
#if TREVOLUX_X86
        // From F = 4 on the table's 8-byte stores are as fast.
        if (f <= 3 && CpuHasAvx512VbmiGfni()) {
            EnlargeBitsGfni(source, row, f, rowBytes);
            return;
        }
#endif
        EnlargeBitsFast(source, row, f, rowBytes);
        return;
    }
    if (bytesPerPixel != 1 && bytesPerPixel != 3) {
        EnlargeBytesPlain(source, row, f, widthPx, bytesPerPixel);
        return;
    }
#if TREVOLUX_X86
    if (CpuHasAvx512Vbmi()) {
        uint32_t n = widthPx / f;
        uint32_t done = EnlargeBytesVbmi(source, row, f, bytesPerPixel, n);
        // The last source pixel, repeated (or every pixel of a one-pixel row).
        for (uint32_t o = done; o < n * f * bytesPerPixel; ++o)
            row[o] = source[(n - 1) * bytesPerPixel + o % bytesPerPixel];
        return;
    }
#endif
    if (bytesPerPixel == 1) kEnlargeBytes<1>[f - 2](source, row, widthPx);
    else kEnlargeBytes<3>[f - 2](source, row, widthPx);
}

void SubsamplePixels(const uint8_t* source, uint8_t* destination, uint32_t pixels, uint16_t bytesPerPixel,
                     uint16_t step) {
    if (step == 0) return;
    // Forward order: pixel j comes from pixel j x step >= j, so an in-place
    // call never overwrites a pixel it has still to read.
    for (uint32_t i = 0; i < pixels; i += step, destination += bytesPerPixel)
        std::memmove(destination, source + static_cast<size_t>(i) * bytesPerPixel, bytesPerPixel);
}
