#include "source/imaging/scaling.h"

#include <array>
#include <cstring>

namespace {

// Every bit of `byte` repeated f times, most significant first, as the top
// 8 f bits... placed so that its f bytes come out in order from the low
// address of a little-endian store.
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
    if (pixelClass == 0) EnlargeBitsFast(source, row, f, rowBytes);
    else if (bytesPerPixel == 1) kEnlargeBytes<1>[f - 2](source, row, widthPx);
    else if (bytesPerPixel == 3) kEnlargeBytes<3>[f - 2](source, row, widthPx);
    else EnlargeBytesPlain(source, row, f, widthPx, bytesPerPixel);
}

void SubsamplePixels(const uint8_t* source, uint8_t* destination, uint32_t pixels, uint16_t bytesPerPixel,
                     uint16_t step) {
    if (step == 0) return;
    // Forward order: pixel j comes from pixel j x step >= j, so an in-place
    // call never overwrites a pixel it has still to read.
    for (uint32_t i = 0; i < pixels; i += step, destination += bytesPerPixel)
        std::memmove(destination, source + static_cast<size_t>(i) * bytesPerPixel, bytesPerPixel);
}
