// Every fast kernel against the plain rule on random rows of each length
// from 1 to 64 and on full 800 dpi lines (3,304 pixels), with the vector
// forms and with the scalar forms that serve processors without them.
#include <vector>

#include "source/imaging/color_tree.h"
#include "source/imaging/cpu_features.h"
#include "source/imaging/dib.h"
#include "source/imaging/halftone.h"
#include "source/imaging/line_extraction.h"
#include "source/imaging/palettes.h"
#include "source/imaging/scaling.h"
#include "tests/imaging/imaging_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr uint32_t kFullLine = 3304;

// Gives 66 lengths. Those from 1 to 64 cover rows shorter than a vector block and the leftovers
// after one. 3304 is 8 x 413, so a 1-bit row of it ends on a whole byte, while 3303 ends in a byte
// with 7 pixels.
std::vector<uint32_t> Lengths() {
    std::vector<uint32_t> v;
    for (uint32_t n = 1; n <= 64; ++n) v.push_back(n);
    v.push_back(kFullLine);
    v.push_back(kFullLine - 1);
    return v;
}

// Runs each test twice, with the parameter deciding whether the vector forms are on. The switch is
// set through a free function and so outlives the fixture object, which is why both SetUp and
// TearDown set it.
class FastForms : public ImagingTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        ImagingTest::SetUp();
        SetImagingVectorsEnabled(GetParam());
    }
    void TearDown() override {
        // Without this the Scalar run would leave the vector forms off for tests that follow in
        // the same process.
        SetImagingVectorsEnabled(true);
        ImagingTest::TearDown();
    }
    // The fixed seed makes a failure repeatable. googletest builds a new fixture for each test, so
    // every test starts the sequence from its beginning, whichever tests ran before.
    std::mt19937 rng_{12345};
};
INSTANTIATE_TEST_SUITE_P(Forms, FastForms, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "Vector" : "Scalar"; });

TEST_P(FastForms, DitherRow) {
    // 37 is odd, so the 64 values stay distinct after the cut to 8 bits (i = 7 gives 270, stored
    // as 14). They also reach above 127, for example 233 at i = 6, which the built-in matrices do
    // not.
    const PatternRecord user = [] {
        PatternRecord p{8, 8, {}};
        for (int i = 0; i < 64; ++i) p.Values[i] = static_cast<uint8_t>(i * 37 + 11);
        return p;
    }();
    for (uint32_t n : Lengths())
        for (const uint8_t* m : {MeshMatrix.Values, SpiralMatrix.Values, BayerMatrix.Values, user.Values})
            for (uint16_t row : {0, 3, 7, 9}) {
                Bytes samples = RandomBytes(rng_, n);
                // The byte past (n + 7) / 8 is a guard. Both buffers start with the same fill, so
                // a stray write by one form shows up as a difference.
                Bytes fast((n + 7) / 8 + 1, 0xA5), plain((n + 7) / 8 + 1, 0xA5);
                // Row 9 lies past the 8 matrix rows and has to wrap to row 1 in both forms.
                DitherRow(samples.data(), static_cast<uint16_t>(n), m, row, fast.data());
                DitherRowPlain(samples.data(), static_cast<uint16_t>(n), m, row, plain.data());
                ASSERT_EQ(fast, plain) << "n " << n << " row " << row;
            }
}

TEST_P(FastForms, EnlargeRow) {
    for (uint32_t n : Lengths())
        for (uint16_t factor = 1; factor <= 7; ++factor) {
            // The kernels take the enlargement less one, so factor 1 doubles and factor 7 enlarges
            // eight times.
            unsigned f = factor + 1u;
            // 1 bit: n output bytes from (n + f - 1) / f source bytes.
            Bytes bits = RandomBytes(rng_, (n + f - 1) / f);
            // Eight guard bytes catch a wide store that runs past the row. With n = 10 and F = 3
            // there are 4 source bytes, which would expand to 12, so the last expansion has to be
            // cut short.
            Bytes fast(n + 8, 0x5A), plain(n + 8, 0x5A);
            EnlargeRow(bits.data(), fast.data(), 0, factor, 8 * n, 1, n);
            EnlargeRowPlain(bits.data(), plain.data(), 0, factor, 8 * n, 1, n);
            ASSERT_EQ(fast, plain) << "1-bit n " << n << " F " << f;
            // Gray and colour: n image pixels, n / f source pixels.
            for (uint16_t bpp : {1, 3}) {
                // The + 1 keeps the source from being empty when n is below F. With n = 5 and F =
                // 8 no whole source pixel fits the row, and the fill must then survive alike in
                // both forms.
                Bytes source = RandomBytes(rng_, bpp * (n / f + 1));
                Bytes fastRow(bpp * n + 8, 0x5A), plainRow(bpp * n + 8, 0x5A);
                // The third argument selects the pixel class: 0 for 1-bit rows as above, 1 for
                // gray and 3 for colour.
                EnlargeRow(source.data(), fastRow.data(), bpp == 3 ? 3 : 1, factor, n, bpp, bpp * n);
                EnlargeRowPlain(source.data(), plainRow.data(), bpp == 3 ? 3 : 1, factor, n, bpp, bpp * n);
                ASSERT_EQ(fastRow, plainRow) << "bpp " << bpp << " n " << n << " F " << f;
            }
        }
}

TEST_P(FastForms, EnlargeRowExtremeSamples) {
    // Only 0 and 255 in the source: the largest sums every weight meets.
    for (uint16_t factor = 1; factor <= 7; ++factor)
        for (uint16_t bpp : {1, 3}) {
            Bytes source(bpp * kFullLine);
            // Two neighbours of 255 give a weighted sum of F x 255, which is 2040 at F = 8 and no
            // longer fits 8 bits. A 0 beside a 255 gives the steepest rise or fall.
            for (auto& b : source) b = (rng_() & 1) ? 255 : 0;
            Bytes fast(bpp * kFullLine, 0), plain(bpp * kFullLine, 0);
            EnlargeRow(source.data(), fast.data(), bpp == 3 ? 3 : 1, factor, kFullLine, bpp, bpp * kFullLine);
            EnlargeRowPlain(source.data(), plain.data(), bpp == 3 ? 3 : 1, factor, kFullLine, bpp, bpp * kFullLine);
            ASSERT_EQ(fast, plain) << "bpp " << bpp << " F " << factor + 1;
        }
}

TEST_P(FastForms, LineArtShift) {
    for (uint32_t n : Lengths())
        for (unsigned s = 0; s < 8; ++s)
            for (unsigned w = 0; w < 8; ++w) {
                // One byte more than the output, because a shifted last byte can take its low bits
                // from the byte after it.
                Bytes src = RandomBytes(rng_, n + 1);
                Bytes fast(n + 1, 0xA5), plain(n + 1, 0xA5);
                ShiftLineBits(src.data(), fast.data(), static_cast<uint16_t>(n), s, w);
                ShiftLineBitsPlain(src.data(), plain.data(), static_cast<uint16_t>(n), s, w);
                // All 64 pairs of shift s and last-byte width w run for each length, since
                // together they decide whether that following byte is used.
                ASSERT_EQ(fast, plain) << "n " << n << " s " << s << " w " << w;
            }
}

TEST_P(FastForms, ColorRotation) {
    for (uint32_t n : Lengths()) {
        uint32_t count = 3 * n;
        Bytes line = RandomBytes(rng_, count + 4);
        // The rotation also writes to its source line, so each form needs its own copy of the same
        // bytes.
        Bytes line2 = line;
        Bytes fast(count + 1, 0xA5), plain(count + 1, 0xA5);
        RotateColorBytes(line.data(), fast.data(), static_cast<uint16_t>(count));
        RotateColorBytesPlain(line2.data(), plain.data(), static_cast<uint16_t>(count));
        ASSERT_EQ(fast, plain) << "n " << n;
        // The changed source must agree too, including the 4 bytes past count, which neither form
        // may alter on its own.
        ASSERT_EQ(line, line2) << "n " << n;
    }
}

TEST_P(FastForms, SwapRedBlue) {
    for (uint32_t n : Lengths()) {
        Bytes src = RandomBytes(rng_, 3 * n + 2);
        Bytes fast(3 * n + 2, 0xA5), plain(3 * n + 2, 0xA5);
        SwapRedBlue(src.data(), fast.data(), n);
        SwapRedBluePlain(src.data(), plain.data(), n);
        ASSERT_EQ(fast, plain) << "n " << n;
        Bytes inPlace = src;
        // Source and destination are the same buffer here, so a block must be read in full before
        // any of it is stored.
        SwapRedBlue(inPlace.data(), inPlace.data(), n);
        // Only the pixels are compared: past them plain holds the 0xA5 fill, while inPlace still
        // holds source bytes.
        ASSERT_EQ(Bytes(inPlace.begin(), inPlace.begin() + 3 * n), Bytes(plain.begin(), plain.begin() + 3 * n));
        ASSERT_EQ(inPlace[3 * n], src[3 * n]);
    }
}

TEST_P(FastForms, MapRowToPalette) {
    for (auto create : {CreateScanColorPalette, CreateStandard16Palette}) {
        plat::HPALETTE p = create();
        // The mapper gets no tree argument, so the tree built here in the data segment decides
        // which palette it maps to.
        ASSERT_EQ(BuildColorTree(&ds().ColorTree, p), 0);
        for (uint32_t n : Lengths()) {
            Bytes row = RandomBytes(rng_, 3 * n);
            std::vector<int16_t> err(3 * n);
            // Starting errors lie between -50 and 50, so both signs are met from the first pixel.
            for (auto& e : err) e = static_cast<int16_t>(static_cast<int>(rng_() % 101) - 50);
            // Row and errors are duplicated because both are compared after the call, and the
            // second pass goes on from what the first one left in them.
            Bytes row2 = row;
            std::vector<int16_t> err2 = err;
            Bytes out(n + 1, 0xA5), out2(n + 1, 0xA5);
            // Two rows in a row, so that the carried errors are compared as well.
            for (int pass = 0; pass < 2; ++pass) {
                ASSERT_EQ(MapRowToPalette(out.data(), row.data(), err.data(), static_cast<uint16_t>(n)), 0);
                ASSERT_EQ(MapRowToPalettePlain(out2.data(), row2.data(), err2.data(), static_cast<uint16_t>(n)), 0);
                ASSERT_EQ(out, out2) << "n " << n;
                ASSERT_EQ(row, row2) << "n " << n;
                ASSERT_EQ(err, err2) << "n " << n;
            }
        }
        // The tree is released before the next palette is built into the same place.
        FreeColorTree(&ds().ColorTree);
        plat::DeletePalette(p);
    }
}

TEST_P(FastForms, TreeLookupOnEveryColourOfACoarseGrid) {
    plat::HPALETTE p = CreateScanColorPalette();
    ASSERT_EQ(BuildColorTree(&ds().ColorTree, p), 0);
    // One pixel at a time through the fast mapper against the plain lookup.
    for (int r = 0; r < 256; r += 3)
        for (int g = 0; g < 256; g += 5)
            for (int b = 0; b < 256; b += 7) {
                // Pixels are stored blue first, while FindTreeColor takes red first.
                uint8_t px[3] = {static_cast<uint8_t>(b), static_cast<uint8_t>(g), static_cast<uint8_t>(r)};
                // Errors start at zero for every colour, so nothing carried over can shift the
                // colour before the lookup.
                int16_t err[3] = {};
                uint8_t out;
                MapRowToPalette(&out, px, err, 1);
                ASSERT_EQ(out, FindTreeColor(ds().ColorTree, r, g, b).index) << r << "," << g << "," << b;
            }
    FreeColorTree(&ds().ColorTree);
    plat::DeletePalette(p);
}

}  // namespace
