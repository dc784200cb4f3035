/*
 * Checks the 8 x 8 threshold matrices, the choice of matrix by scan mode, and the dithering of
 * sample rows against results worked out by hand. A sample gives a 1 bit (white) when it is at
 * least its threshold, and the first sample goes to bit 7. The matrix row is the row phase modulo
 * 8 and the columns repeat every 8 samples. Output buffers are filled beforehand so that writes
 * outside the row can be seen.
 */
#include "source/imaging/halftone.h"

#include <algorithm>
#include <vector>

#include "tests/imaging/imaging_fixture.h"

namespace {

const uint8_t* Row(const PatternRecord& m, int r) { return m.Values + 8 * r; }

TEST(Halftone, BuiltInMatricesHoldEachEvenValueBelow128Once) {
    for (const PatternRecord* m : {&MeshMatrix, &SpiralMatrix, &BayerMatrix}) {
        EXPECT_EQ(m->Width, 8);
        EXPECT_EQ(m->Height, 8);
        std::vector<int> values(m->Values, m->Values + 64);
        std::sort(values.begin(), values.end());
        // With thresholds 0, 2, ... 126 a flat area of value s below 128 turns on s / 2 + 1 of 64
        // pixels, for example 33 for 64, and from 126 up it is all white.
        for (int i = 0; i < 64; ++i) EXPECT_EQ(values[i], 2 * i);
    }
    // Sorting hides the positions, so the place of the 0 entry is checked as well; a shifted or
    // mirrored matrix would mostly fail here.
    EXPECT_EQ(Row(SpiralMatrix, 3)[3], 0);
    EXPECT_EQ(Row(MeshMatrix, 3)[3], 0);
    EXPECT_EQ(Row(BayerMatrix, 0)[0], 0);
    // One constant threshold makes this pattern a plain cut between 127 and 128.
    for (uint8_t v : BuiltinPattern.Values) EXPECT_EQ(v, 128);
}

// Pointers are compared, not contents. For the user-defined mode the result points into the
// settings record itself, so it is valid only as long as that record.
TEST(Halftone, MatrixForModeFollowsTheCurrentModelsMode) {
    ScanSettingsRecord s;
    s.Type = 2;
    struct Case {
        int16_t mode;
        const uint8_t* matrix;
    } cases[] = {
        {ModeColor, nullptr},          {ModeGray, nullptr},           {ModeMesh, MeshMatrix.Values},
        {ModeSpiral, SpiralMatrix.Values}, {ModeBayer, BayerMatrix.Values}, {ModeUserDefine, s.Pattern},
        {ModeLineart, nullptr},        {ModeOcrGray, nullptr},        {ModeOcrLineart, nullptr},
    };
    for (const Case& c : cases) {
        s.Mode[2] = c.mode;
        s.Mode[1] = ModeBayer;  // another model's mode does not count
        EXPECT_EQ(MatrixForMode(s), c.matrix) << "mode " << c.mode;
    }
}

// One row of count equal samples; expected holds its (count + 7) / 8 packed bytes.
struct DitherCase {
    const char* name;
    const uint8_t* matrix;
    uint8_t sample;
    uint16_t count;
    uint16_t row;
    std::vector<uint8_t> expected;
};

TEST(Halftone, DitherRowCases) {
    // For 13 samples of 64 on Bayer row 0 the first byte is 11101010 (0xEA). The second restarts
    // at column 0 and stops after five pixels, 11101 followed by three zero bits, which is 0xE8.
    const DitherCase cases[] = {
        // Bayer row 0 holds 64 or less in columns 0, 1, 2, 4 and 6.
        {"bayer 64", BayerMatrix.Values, 64, 8, 0, {0xEA}},
        {"bayer 64 row 1", BayerMatrix.Values, 64, 8, 1, {0x55}},
        // Row phase 9 is matrix row 1.
        {"row phase 9", BayerMatrix.Values, 64, 8, 9, {0x55}},
        {"mesh 127", MeshMatrix.Values, 127, 16, 5, {0xFF, 0xFF}},
        {"spiral 255", SpiralMatrix.Values, 255, 8, 7, {0xFF}},
        {"bayer 127", BayerMatrix.Values, 127, 8, 3, {0xFF}},
        // Zero samples: only the entry 0 sets its bit.
        {"mesh 0 row 3", MeshMatrix.Values, 0, 8, 3, {0x10}},
        {"mesh 0 row 2", MeshMatrix.Values, 0, 8, 2, {0x00}},
        {"spiral 0 row 3", SpiralMatrix.Values, 0, 8, 3, {0x10}},
        {"bayer 0 row 0", BayerMatrix.Values, 0, 8, 0, {0x80}},
        {"bayer 0 row 4", BayerMatrix.Values, 0, 8, 4, {0x00}},
        {"builtin 128", BuiltinPattern.Values, 128, 8, 0, {0xFF}},
        {"builtin 127", BuiltinPattern.Values, 127, 8, 6, {0x00}},
        // 13 samples: the second byte holds pixels 8 to 12 in bits 7 to 3.
        {"13 white", BuiltinPattern.Values, 200, 13, 0, {0xFF, 0xF8}},
        {"13 bayer 64", BayerMatrix.Values, 64, 13, 0, {0xEA, 0xE8}},
        {"1 white", BuiltinPattern.Values, 255, 1, 0, {0x80}},
    };
    for (const DitherCase& c : cases) {
        std::vector<uint8_t> samples(c.count, c.sample);
        std::vector<uint8_t> out(c.expected.size() + 1, 0xA5);
        DitherRow(samples.data(), c.count, c.matrix, c.row, out.data());
        EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 1), c.expected) << c.name;
        EXPECT_EQ(out.back(), 0xA5) << c.name << ": wrote past (count + 7) / 8 bytes";
    }
}

TEST(Halftone, ColumnZeroFallsOnTheFirstSample) {
    // Samples equal to their own Bayer row 2 thresholds are white; one less is black.
    uint8_t samples[16];
    for (int k = 0; k < 16; ++k) samples[k] = Row(BayerMatrix, 2)[k % 8];
    // The matrix has its only 0 in row 0, so taking 1 from a row 2 entry cannot wrap to 255.
    // Sample 3 clears bit 4 of the first byte (0xEF), and sample 12, column 4 again, clears bit 3
    // of the second (0xF7).
    samples[3] -= 1;
    samples[12] -= 1;
    uint8_t out[2];
    DitherRow(samples, 16, BayerMatrix.Values, 2, out);
    EXPECT_EQ(out[0], 0xEF);
    EXPECT_EQ(out[1], 0xF7);
}

TEST(Halftone, ZeroSamplesWriteNothing) {
    uint8_t out[2] = {0x5A, 0x5A};
    uint8_t sample = 255;
    DitherRow(&sample, 0, BayerMatrix.Values, 0, out);
    DitherRowPlain(&sample, 0, BayerMatrix.Values, 0, out);
    EXPECT_EQ(out[0], 0x5A);
    EXPECT_EQ(out[1], 0x5A);
}

}  // namespace
