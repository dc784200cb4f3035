/*
 * Turns rows of 8-bit samples into one bit a pixel by comparing each sample with an 8 by 8 table
 * of thresholds that repeats across and down the image. MatrixForMode picks the table, and
 * DitherRow applies the table line that belongs to the row number. DitherRow passes the row from
 * the widest vector form to the narrower one and then to plain code. Each vector form consumes
 * whole groups of eight samples, so the next starts at column 0 and on a byte boundary.
 */
#include "source/imaging/halftone.h"

#include <cstring>

#include "source/imaging/cpu_features.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The thresholds run from 0 to 126, so samples from 126 up set every bit, and a sample of 0 sets
// one bit in 64.
const PatternRecord MeshMatrix = {8, 8, {
     34,  62,  72,  96, 100,  70,  58,  26,
     82,  64,  52,  28,  36,  48,  78,  86,
    114, 110,  16,  12,   8,  44,  90, 118,
    126, 106,  20,   0,   4,  40,  94, 122,
    102,  74,  56,  24,  32,  60,  68,  98,
     38,  50,  66,  84,  80,  76,  54,  30,
     10,  46,  88, 116, 112, 108,  18,  14,
      6,  42,  92, 120, 124, 104,  22,   2,
}};

// The thresholds rise by 2 along a spiral that starts at row 3, column 3, so brighter samples set
// a block of bits that grows from there.
const PatternRecord SpiralMatrix = {8, 8, {
     84,  86,  88,  90,  92,  94,  96,  98,
     82,  40,  42,  44,  46,  48,  50, 100,
     80,  38,  12,  14,  16,  18,  52, 102,
     78,  36,  10,   0,   2,  20,  54, 104,
     76,  34,   8,   6,   4,  22,  56, 106,
     74,  32,  30,  28,  26,  24,  58, 108,
     72,  70,  68,  66,  64,  62,  60, 110,
    126, 124, 122, 120, 118, 116, 114, 112,
}};

const PatternRecord BayerMatrix = {8, 8, {
      0,  64,  16,  80,   4,  68,  20,  84,
     96,  32, 112,  48, 100,  36, 116,  52,
     24,  88,   8,  72,  28,  92,  12,  76,
    120,  56, 104,  40, 124,  60, 108,  44,
      6,  70,  22,  86,   2,  66,  18,  82,
    102,  38, 118,  54,  98,  34, 114,  50,
     30,  94,  14,  78,  26,  90,  10,  74,
    126,  62, 110,  46, 122,  58, 106,  42,
}};

// One threshold everywhere makes a plain cut: 127 leaves the bit clear and 128 sets it.
const PatternRecord BuiltinPattern = {8, 8, {
    128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128,
    128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128,
    128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128,
    128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128, 128,
}};

// The result points into a constant table or into `settings` itself, so a user pattern is valid
// only as long as the record. It is null for the other modes, and the dither functions read the
// matrix without a check.
const uint8_t* MatrixForMode(const ScanSettingsRecord& settings) {
    switch (CurrentMode(settings)) {
        case ModeMesh: return MeshMatrix.Values;
        case ModeSpiral: return SpiralMatrix.Values;
        case ModeBayer: return BayerMatrix.Values;
        case ModeUserDefine: return settings.Pattern;
        default: return nullptr;
    }
}

void DitherRowPlain(const uint8_t* samples, uint16_t count, const uint8_t* matrix, uint16_t row,
                    uint8_t* destination) {
    const uint8_t* thresholds = matrix + 8 * (row & 7);
    uint8_t byte = 0;
    for (uint16_t k = 0; k < count; ++k) {
        unsigned c = k & 7;
        if (c == 0) byte = 0;
        // Samples of 50 against row 0 of BayerMatrix (0, 64, 16, 80, 4, 68, 20, 84) set every
        // other bit and give AAh.
        if (samples[k] >= thresholds[c]) byte |= static_cast<uint8_t>(0x80u >> c);
        if (c == 7) *destination++ = byte;
    }
    // Ten samples make two bytes; the second holds two pixels in its top bits and zeros below.
    if (count & 7) *destination = byte;
}

#if TREVOLUX_X86
namespace {
// Sixty-four samples at a time: each group of eight is reversed, so that the
// comparison mask has the first sample of a group in the top bit of its byte.
TREVOLUX_AVX512BW uint16_t DitherAvx512(const uint8_t* samples, uint16_t count, const uint8_t* thresholds,
                                        uint8_t* destination) {
    // Within each 16-byte lane the shuffle picks bytes 7..0, then 15..8.
    const __m512i order = _mm512_set4_epi64(0x08090A0B0C0D0E0FLL, 0x0001020304050607LL, 0x08090A0B0C0D0E0FLL,
                                            0x0001020304050607LL);
    uint64_t t8;
    std::memcpy(&t8, thresholds, 8);
    // The thresholds are reversed like the samples, so each sample still meets the threshold of
    // its own column.
    const __m512i t = _mm512_set1_epi64(static_cast<int64_t>(__builtin_bswap64(t8)));
    uint16_t done = 0;
    for (; count - done >= 64; done += 64) {
        __m512i s = _mm512_shuffle_epi8(_mm512_loadu_si512(samples + done), order);
        uint64_t white = _mm512_cmpge_epu8_mask(s, t);
        // The lowest byte of the mask belongs to the first eight samples and is stored first on
        // this little-endian processor.
        std::memcpy(destination + done / 8, &white, 8);
    }
    return done;
}
}  // namespace
#endif

void DitherRow(const uint8_t* samples, uint16_t count, const uint8_t* matrix, uint16_t row,
               uint8_t* destination) {
    const uint8_t* thresholds = matrix + 8 * (row & 7);
    uint16_t done = 0;
#if TREVOLUX_X86
    if (CpuHasAvx512Bw()) done = DitherAvx512(samples, count, thresholds, destination);
#endif
#if defined(__SSE2__)
    // Sixteen samples at a time: s >= t is max(s, t) == s; each true byte keeps
    // its own bit weight (80h for column 0 down to 01h for column 7), and the
    // sum of absolute differences adds the eight weights of each half into one byte.
    uint64_t t8;
    std::memcpy(&t8, thresholds, 8);
    // Eight columns are repeated to cover sixteen samples. They keep their order here, because the
    // weights below put column 0 in the top bit.
    const __m128i t = _mm_set_epi64x(static_cast<int64_t>(t8), static_cast<int64_t>(t8));
    const __m128i weights = _mm_set_epi8(1, 2, 4, 8, 16, 32, 64, -128, 1, 2, 4, 8, 16, 32, 64, -128);
    const __m128i zero = _mm_setzero_si128();
    for (; count - done >= 16; done += 16) {  // resumes where the wider form stopped
        __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + done));
        __m128i white = _mm_cmpeq_epi8(_mm_max_epu8(s, t), s);
        __m128i sums = _mm_sad_epu8(_mm_and_si128(white, weights), zero);
        // The sum for the first eight samples is in the low word and the one for the next eight in
        // word 4.
        destination[done / 8] = static_cast<uint8_t>(_mm_cvtsi128_si32(sums));
        destination[done / 8 + 1] = static_cast<uint8_t>(_mm_extract_epi16(sums, 4));
    }
#endif
    // Of 100 samples the vector forms take 96, and the last four go to byte 12. Without vector
    // forms `done` is zero and the whole row is handled here.
    if (done < count)
        DitherRowPlain(samples + done, static_cast<uint16_t>(count - done), matrix, row, destination + done / 8);
}
