/*
 * Reorders the bytes of 3-byte pixels, writing one or two copies. PermutePixels chooses between a
 * plain loop and an AVX-512 VBMI path that looks up its byte indices in kTables, built at compile
 * time for all 27 orders. Both paths read a whole pixel or block before storing any of it, which
 * is what lets `first` be the source itself.
 */
#include "source/imaging/pixel_permute.h"

#include <array>
#include <cstdint>

#include "source/imaging/cpu_features.h"

namespace {

void PermutePlain(const uint8_t* s, uint8_t* first, uint8_t* second, uint32_t pixels, const PixelOrder& order) {
    for (uint32_t i = 0; i < pixels; ++i, s += 3, first += 3) {
        // The pixel is copied out first because writing first[0] may overwrite s[0], which a later
        // output byte can still need.
        uint8_t in[3] = {s[0], s[1], s[2]};
        for (int c = 0; c < 3; ++c) first[c] = in[order.Order[c]];
        if (second) {
            for (int c = 0; c < 3; ++c) second[c] = in[order.Order[c]];
            second += 3;
        }
    }
}

#if TREVOLUX_X86
// Byte permutes for 64 pixels (three 64-byte registers) and for 16 pixels.
// Output register m of a 192-byte block is permuted from the 128 bytes that
// start at kWideBase[m].
constexpr int kWideBase[3] = {0, 62, 64};
// `wide` indexes 128 bytes held in two registers, `narrow` the 64 bytes of one. The last 16
// entries of `narrow` stay 0 and are never stored, as NarrowStep writes at most 48 bytes.
struct PermuteTables {
    uint8_t wide[3][64];
    uint8_t narrow[64];
};

// `code` is the order read as a base-3 number: {1, 2, 0} is 9 + 6 + 0 = 15.
constexpr PermuteTables MakeTables(int code) {
    const int order[3] = {code / 9, (code / 3) % 3, code % 3};
    PermuteTables t{};
    for (int m = 0; m < 3; ++m)
        for (int j = 0; j < 64; ++j) {
            int out = 64 * m + j;
            // The bases keep each index within 0 to 127. Register 1 holds output bytes 64 to 127,
            // from pixels 21 to 42 and so source bytes 63 to 128; less 62, that is 1 to 66.
            t.wide[m][j] = static_cast<uint8_t>(3 * (out / 3) + order[out % 3] - kWideBase[m]);
        }
    for (int j = 0; j < 48; ++j) t.narrow[j] = static_cast<uint8_t>(3 * (j / 3) + order[j % 3]);
    return t;
}

constexpr std::array<PermuteTables, 27> MakeAllTables() {
    std::array<PermuteTables, 27> all{};
    for (int code = 0; code < 27; ++code) all[code] = MakeTables(code);
    return all;
}
alignas(64) constexpr std::array<PermuteTables, 27> kTables = MakeAllTables();

// Up to 16 pixels through one register, every byte masked.
TREVOLUX_AVX512VBMI inline void NarrowStep(const uint8_t* s, uint8_t* first, uint8_t* second, uint32_t i, uint32_t n,
                                           __m512i narrow) {
    // Three mask bits per pixel: n = 5 sets the low 15. Masked-out bytes are neither read nor
    // written, so a step stays inside the row. With n at most 16 the shift stays at 48 or less.
    __mmask64 mask = (1ull << (3 * n)) - 1;
    __m512i v = _mm512_maskz_loadu_epi8(mask, s + 3 * i);
    __m512i o = _mm512_maskz_permutexvar_epi8(~0ull, narrow, v);
    _mm512_mask_storeu_epi8(first + 3 * i, mask, o);
    if (second) _mm512_mask_storeu_epi8(second + 3 * i, mask, o);
}

TREVOLUX_AVX512VBMI void PermuteVbmi(const uint8_t* s, uint8_t* first, uint8_t* second, uint32_t pixels,
                                     const PermuteTables& t) {
    const __m512i narrow = _mm512_loadu_si512(t.narrow);
    // First the pixels before `first` reaches a 64-byte boundary (3 x 43 is
    // 1 mod 64), so that the wide stores do not straddle cache lines.
    uint32_t head = static_cast<uint32_t>((0u - reinterpret_cast<uintptr_t>(first)) * 43u) & 63u;
    // If `first` lies 10 bytes past a boundary, head is 18, whose 54 bytes reach the next one. A
    // shorter row is finished by the narrow steps alone.
    if (head > pixels) head = pixels;
    uint32_t i = 0;
    for (; i < head; i += 16) NarrowStep(s, first, second, i, head - i < 16 ? head - i : 16, narrow);
    // The loop counts in sixteens and may overshoot: a head of 18 leaves i at 32.
    i = head;
    const __m512i w0 = _mm512_loadu_si512(t.wide[0]);
    const __m512i w1 = _mm512_loadu_si512(t.wide[1]);
    const __m512i w2 = _mm512_loadu_si512(t.wide[2]);
    // All five registers are loaded before any store, so that an in-place
    // call never reads bytes it has already written.
    for (; i + 64 <= pixels; i += 64) {
        const uint8_t* p = s + 3 * i;
        __m512i v0 = _mm512_loadu_si512(p);
        __m512i v1 = _mm512_loadu_si512(p + 64);
        __m512i v2 = _mm512_loadu_si512(p + 128);
        // Output register 1 needs source bytes from both sides of v1, so it gets its own pair of
        // loads, covering bytes 62 to 189.
        __m512i u1 = _mm512_loadu_si512(p + 62);
        __m512i u2 = _mm512_loadu_si512(p + 126);
        __m512i o0 = _mm512_permutex2var_epi8(v0, w0, v1);
        __m512i o1 = _mm512_permutex2var_epi8(u1, w1, u2);
        __m512i o2 = _mm512_permutex2var_epi8(v1, w2, v2);
        uint8_t* d = first + 3 * i;
        _mm512_storeu_si512(d, o0);
        _mm512_storeu_si512(d + 64, o1);
        _mm512_storeu_si512(d + 128, o2);
        if (second) {
            uint8_t* e = second + 3 * i;
            _mm512_storeu_si512(e, o0);
            _mm512_storeu_si512(e + 64, o1);
            _mm512_storeu_si512(e + 128, o2);
        }
    }
    // At most 63 pixels remain, done in up to four steps.
    for (; i < pixels; i += 16) NarrowStep(s, first, second, i, pixels - i < 16 ? pixels - i : 16, narrow);
}
#endif

}  // namespace

void PermutePixels(const uint8_t* source, uint8_t* first, uint8_t* second, uint32_t pixels, const PixelOrder& order) {
#if TREVOLUX_X86
    // Values below 3 keep the table index at 26 or less.
    if (CpuHasAvx512Vbmi() && order.Order[0] < 3 && order.Order[1] < 3 && order.Order[2] < 3) {
        PermuteVbmi(source, first, second, pixels, kTables[order.Order[0] * 9 + order.Order[1] * 3 + order.Order[2]]);
        return;
    }
#endif
    PermutePlain(source, first, second, pixels, order);
}
