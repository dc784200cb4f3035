/*
 * Checks row enlargement by a whole factor F and the thinning out of pixels, with small rows
 * worked out by hand. For 1-bit rows each bit is repeated F times, while gray and colour rows are
 * interpolated towards the next source pixel. Most tables run through both EnlargeRow and
 * EnlargeRowPlain, so the expected values hold for the fast form and the plain one alike. No data
 * segment is needed, so these are plain tests without the fixture.
 */
#include "source/imaging/scaling.h"

#include <vector>

#include "tests/imaging/imaging_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct BitCase {
    uint16_t factor;  // XScaleFactor, F - 1
    Bytes source;
    // Length of the enlarged row, which may cut the expansion of the last source byte short.
    uint32_t rowBytes;
    Bytes expected;
};

// With F = 3 the bits of 0xA5, 10100101, become 111 000 111 000 000 111 000 111, which regroups
// into 0xE3, 0x81, 0xC7. Factors that do not divide 8 let one source bit straddle two output
// bytes.
TEST(Scaling, OneBitExpansionForEachFactor) {
    const BitCase cases[] = {
        {1, {0x80}, 2, {0xC0, 0x00}},
        {1, {0x01}, 2, {0x00, 0x03}},
        // rowBytes odd: the last source byte gives only the first byte of its expansion.
        {1, {0x12, 0x80}, 3, {0x03, 0x0C, 0xC0}},
        {2, {0xA5}, 3, {0xE3, 0x81, 0xC7}},
        {3, {0x55}, 4, {0x0F, 0x0F, 0x0F, 0x0F}},
        {4, {0xF0}, 5, {0xFF, 0xFF, 0xF0, 0x00, 0x00}},
        {5, {0x80}, 6, {0xFC, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {5, {0x41}, 6, {0x03, 0xF0, 0x00, 0x00, 0x00, 0x3F}},
        {6, {0x80}, 7, {0xFE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}},
        {7, {0x81}, 8, {0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF}},
        {7, {0x81, 0x40}, 10, {0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0x00, 0xFF}},
    };
    for (const BitCase& c : cases) {
        for (auto enlarge : {EnlargeRow, EnlargeRowPlain}) {
            Bytes row(c.rowBytes + 1, 0x5A);
            enlarge(c.source.data(), row.data(), 0, c.factor, 8 * c.rowBytes, 1, c.rowBytes);
            EXPECT_EQ(Bytes(row.begin(), row.end() - 1), c.expected) << "F " << c.factor + 1;
            EXPECT_EQ(row.back(), 0x5A) << "F " << c.factor + 1 << ": wrote past rowBytes";
        }
    }
}

struct WeightCase {
    uint16_t factor;
    uint8_t p, q;
    Bytes expected;  // output pixels k = 0 .. F - 1 of the first source pixel
};

// Output pixel k is (p x (F - k) + q x k) / F, rounded down. For p = 255, q = 0 and F = 6, k = 1
// gives 1275 / 6 = 212.5, stored as 212. Pixel 0 is always p itself, and q is first reached at the
// start of the next group.
TEST(Scaling, GrayWeights) {
    const WeightCase cases[] = {
        {1, 0, 255, {0, 127}},
        {2, 10, 11, {10, 10, 10}},
        {2, 0, 255, {0, 85, 170}},
        {3, 0, 100, {0, 25, 50, 75}},
        {4, 0, 255, {0, 51, 102, 153, 204}},
        {5, 255, 0, {255, 212, 170, 127, 85, 42}},
        {6, 0, 255, {0, 36, 72, 109, 145, 182, 218}},
        {7, 200, 0, {200, 175, 150, 125, 100, 75, 50, 25}},
        {7, 1, 8, {1, 1, 2, 3, 4, 5, 6, 7}},
    };
    for (const WeightCase& c : cases) {
        unsigned f = c.factor + 1u;
        for (auto enlarge : {EnlargeRow, EnlargeRowPlain}) {
            const uint8_t source[2] = {c.p, c.q};
            // Room for both source pixels enlarged, as the second one shows what happens without a
            // right neighbour.
            Bytes row(2 * f, 0x5A);
            enlarge(source, row.data(), 1, c.factor, 2 * f, 1, 2 * f);
            EXPECT_EQ(Bytes(row.begin(), row.begin() + f), c.expected) << "F " << f;
            // The last source pixel is repeated F times.
            EXPECT_EQ(Bytes(row.begin() + f, row.end()), Bytes(f, c.q)) << "F " << f;
        }
    }
}

// Each byte is blended with the one 3 bytes further on. The second pixel is the mean of both
// source pixels: 50, 50 and 251 / 2 = 125. The last source pixel is simply doubled.
TEST(Scaling, ColorBytesAreInterpolatedEachOnItsOwn) {
    const uint8_t source[6] = {0, 100, 200, 100, 0, 51};
    for (auto enlarge : {EnlargeRow, EnlargeRowPlain}) {
        Bytes row(12, 0);
        enlarge(source, row.data(), 3, 1, 4, 3, 12);
        EXPECT_EQ(row, (Bytes{0, 100, 200, 50, 50, 125, 100, 0, 51, 100, 0, 51}));
    }
}

TEST(Scaling, PixelsPastWholeSourcePixelsKeepWhatTheRowHeld) {
    // 1000 image pixels and F = 3: 333 source pixels give 999; pixel 999 is left alone.
    std::mt19937 rng(7);
    Bytes source = RandomBytes(rng, 3 * 333);
    for (auto enlarge : {EnlargeRow, EnlargeRowPlain}) {
        Bytes row(3 * 1000, 0xEE);
        enlarge(source.data(), row.data(), 3, 2, 1000, 3, 3000);
        EXPECT_EQ(row[3 * 999], 0xEE);
        EXPECT_EQ(row[3 * 999 + 2], 0xEE);
        // Pixel 998 is the third copy of source pixel 332, the last one, which has no neighbour to
        // blend with.
        EXPECT_EQ(row[3 * 998], source[3 * 332]);
    }
    // Model 2 at 300 dpi: 3 x 413 image pixels from 413 source pixels, every one written.
    Bytes gray = RandomBytes(rng, 413);
    Bytes row(3 * 413, 0xEE);
    EnlargeRow(gray.data(), row.data(), 1, 2, 3 * 413, 1, 3 * 413);
    EXPECT_EQ(row[3 * 413 - 1], gray[412]);
    EXPECT_EQ(row[0], gray[0]);
}

// Factors 1 to 7 are the working range. Factor 0 does not even copy the row, so a caller that
// wants the size unchanged cannot rely on this call to fill it.
TEST(Scaling, FactorZeroOrAboveSevenDoesNothing) {
    const uint8_t source[4] = {1, 2, 3, 4};
    for (uint16_t factor : {0, 8, 200}) {
        for (int16_t cls : {0, 1, 3}) {
            Bytes row(32, 0x77);
            EnlargeRow(source, row.data(), cls, factor, 8, cls == 3 ? 3 : 1, 4);
            EXPECT_EQ(row, Bytes(32, 0x77));
        }
    }
}

TEST(Scaling, SubsampleKeepsEveryStepthPixel) {
    // The number kept is pixels / step rounded up: 10 by 3 keeps 4, and 9 by 3 keeps 3. Pixel 0 is
    // kept even when the step is longer than the line, as in the last case.
    struct Case {
        uint32_t pixels;
        uint16_t bpp, step;
        Bytes kept;  // source pixel numbers
    } cases[] = {
        {10, 1, 3, {0, 3, 6, 9}},
        {9, 1, 3, {0, 3, 6}},
        {10, 3, 3, {0, 3, 6, 9}},
        {5, 3, 2, {0, 2, 4}},
        {1, 3, 255, {0}},
    };
    for (const Case& c : cases) {
        Bytes line(c.pixels * c.bpp);
        for (size_t i = 0; i < line.size(); ++i) line[i] = static_cast<uint8_t>(i);
        // The call overwrites its own source, so the expected bytes have to come from a copy.
        // Working in place is possible because kept pixel j moves from j x step to j and never
        // lands ahead of a pixel still to be read.
        const Bytes original = line;
        // In place, as the preview calls it.
        SubsamplePixels(line.data(), line.data(), c.pixels, c.bpp, c.step);
        for (size_t j = 0; j < c.kept.size(); ++j)
            for (unsigned b = 0; b < c.bpp; ++b)
                EXPECT_EQ(line[j * c.bpp + b], original[c.kept[j] * c.bpp + b]) << c.pixels << "/" << c.step;
        // Nothing past the kept pixels is written.
        for (size_t k = c.kept.size() * c.bpp; k < line.size(); ++k) EXPECT_EQ(line[k], original[k]);
    }
}

}  // namespace
