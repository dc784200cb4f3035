/*
 * Checks how captured lines are taken from the line ring in the data segment, cropped, and turned
 * into output rows. A test picks model and mode, sets the crop, fills the ring and then calls
 * FetchLines; where the crop comes from Left and Width, ComputeLineGeometry has to run first, as
 * its results are arguments of the fetch. Each fetched line leaves the ring and raises LinesTaken.
 * That counter also selects the matrix row for halftones, so it links one fetch to the next.
 */
#include "source/imaging/line_extraction.h"

#include <vector>

#include "source/imaging/halftone.h"
#include "tests/imaging/imaging_fixture.h"

namespace {

class LineExtraction : public ImagingTest {
protected:
    // The settings live in the data segment, which the base SetUp resets, so no test inherits a
    // mode or crop from another.
    ScanSettingsRecord& S() { return ds().ScanSettings; }
    // Modes are kept per model, so Type and the entry of Mode it selects have to be set together.
    void UseMode(int16_t type, int16_t mode) {
        S().Type = type;
        S().Mode[type] = mode;
    }
};

// Model 0 halves what lies above 400 (500 gives 250) and keeps the rest, and model 1 keeps its
// value. Model 2 captures at 100 whatever is asked, except in the two OCR modes, which keep the
// requested resolution.
TEST_F(LineExtraction, CaptureXResolutionCases) {
    struct Case {
        int16_t type, mode, x, expected;
    } cases[] = {
        {0, ModeColor, 800, 400}, {0, ModeGray, 400, 400},   {0, ModeLineart, 500, 250},
        {0, ModeColor, 100, 100}, {1, ModeGray, 800, 800},   {1, ModeBayer, 300, 300},
        {2, ModeGray, 300, 100},  {2, ModeColor, 800, 100},  {2, ModeLineart, 200, 100},
        {2, ModeGray, 100, 100},  {2, ModeOcrGray, 300, 300}, {2, ModeOcrLineart, 700, 700},
    };
    for (const Case& c : cases) {
        UseMode(c.type, c.mode);
        S().XResolution = c.x;
        EXPECT_EQ(CaptureXResolution(S()), c.expected) << "model " << c.type << " mode " << c.mode << " x " << c.x;
    }
}

// Width and Left are hundredths of an inch, so pixels are value x dpi / 100. Width 413 at 400 dpi
// is 1652 pixels: 1652 samples for a halftone, but 207 bytes for line art, rounded up from 206.5.
// Left 3 is pixel 12, which is byte 1 for line art and byte 36 for colour at three bytes a pixel.
TEST_F(LineExtraction, ComputeLineGeometryCases) {
    struct Case {
        int16_t mode, width, left, dpi;
        uint16_t lineBytes, leftOffset;
    } cases[] = {
        // Line art: whole bytes, offset of the byte holding the first pixel.
        {ModeLineart, 413, 3, 400, 207, 1},
        {ModeOcrLineart, 100, 0, 400, 50, 0},
        {ModeLineart, 11, 3, 100, 2, 0},
        // Halftones: samples.
        {ModeBayer, 413, 3, 400, 1652, 12},
        {ModeUserDefine, 100, 50, 300, 300, 150},
        // Bytes.
        {ModeColor, 100, 3, 400, 1200, 36},
        {ModeGray, 413, 10, 800, 3304, 80},
        {ModeOcrGray, 200, 1, 300, 600, 3},
    };
    for (const Case& c : cases) {
        UseMode(1, c.mode);
        S().Width = c.width;
        S().Left = c.left;
        LineGeometry g = ComputeLineGeometry(S(), c.dpi);
        EXPECT_EQ(g.lineBytes, c.lineBytes) << "mode " << c.mode;
        EXPECT_EQ(g.leftOffset, c.leftOffset) << "mode " << c.mode;
    }
}

TEST_F(LineExtraction, EmptyRingGivesNothing) {
    std::vector<uint8_t> slots;
    FillRing(slots, 4, 16, 0);
    // Set after FillRing, which clears the counter. A value other than 0 shows that a fetch
    // without lines leaves it alone.
    ds().LinesTaken = 5;
    uint8_t out[16] = {};
    EXPECT_EQ(FetchLines(S(), out, 1, 16, 0, 100), 0);
    EXPECT_EQ(ds().LinesTaken, 5);
}

TEST_F(LineExtraction, ByteModesCopyTheCropAndAdvanceTheRing) {
    UseMode(1, ModeGray);
    std::vector<uint8_t> slots;
    // As many lines as slots, so reading them all takes the read side exactly once round the ring.
    FillRing(slots, 3, 10, 3);
    for (size_t i = 0; i < slots.size(); ++i) slots[i] = static_cast<uint8_t>(i);
    uint8_t out[4];
    for (int line = 0; line < 3; ++line) {
        ASSERT_EQ(FetchLines(S(), out, 1, 4, 2, 100), 1);
        for (int k = 0; k < 4; ++k) EXPECT_EQ(out[k], 10 * line + 2 + k);
    }
    EXPECT_EQ(ds().LinesTaken, 3);
    EXPECT_EQ(ds().LineRing.Count.load(), 0);
    // The read side wrapped to the base.
    EXPECT_EQ(ds().LineRing.ReadPos, slots.data());
    // ReadLeft counts the slots up to the end of the ring and is reloaded with the capacity when
    // ReadPos returns to the base.
    EXPECT_EQ(ds().LineRing.ReadLeft, 3);
    EXPECT_EQ(FetchLines(S(), out, 1, 4, 2, 100), 0);
}

TEST_F(LineExtraction, OneCallNeverReadsAcrossTheWrap) {
    UseMode(1, ModeGray);
    std::vector<uint8_t> slots;
    FillRing(slots, 4, 8, 4);
    // ReadPos and ReadLeft must describe the same place: at slot 3 of 4 just one slot is left
    // before the end.
    ds().LineRing.ReadPos = slots.data() + 3 * 8;  // last slot; the ring holds 4 lines past the wrap
    ds().LineRing.ReadLeft = 1;
    for (size_t i = 0; i < slots.size(); ++i) slots[i] = static_cast<uint8_t>(i);
    uint8_t out[4 * 8];
    // Four lines are asked for and four are waiting, yet one comes back. A caller has to go by the
    // returned count and call again for the rest.
    EXPECT_EQ(FetchLines(S(), out, 4, 8, 0, 100), 1);
    EXPECT_EQ(out[0], 24);
    EXPECT_EQ(FetchLines(S(), out, 4, 8, 0, 100), 3);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[8], 8);
    EXPECT_EQ(out[16], 16);
    EXPECT_EQ(ds().LinesTaken, 4);
}

TEST_F(LineExtraction, ColorByteOrderByModel) {
    struct Case {
        int16_t type;
        uint8_t expected[6];
    } cases[] = {
        {2, {20, 30, 10, 50, 60, 40}},  // model 2: (b0, b1, b2) -> (b1, b2, b0)
        {0, {10, 20, 30, 40, 50, 60}},  // model 0: unchanged
    };
    for (const Case& c : cases) {
        UseMode(c.type, ModeColor);
        std::vector<uint8_t> slots;
        // One slot of three pixels; the fetch below crops at byte 3 and so takes the second and
        // third pixel.
        FillRing(slots, 2, 9, 1);
        const uint8_t captured[9] = {1, 2, 3, 10, 20, 30, 40, 50, 60};
        std::copy(captured, captured + 9, slots.begin());
        uint8_t out[6];
        ASSERT_EQ(FetchLines(S(), out, 1, 6, 3, 100), 1);
        for (int k = 0; k < 6; ++k) {
            EXPECT_EQ(out[k], c.expected[k]) << "model " << c.type << " byte " << k;
            // The rotation is done in the ring slot itself; the bytes outside the crop stay.
            EXPECT_EQ(slots[3 + k], c.expected[k]);
        }
        EXPECT_EQ(slots[0], 1);
    }
}

// The first pixel p = Left x dpi / 100 splits into byte offset p / 8 and shift s = p % 8, and w is
// the pixel count modulo 8. For s = 3, 0xA5 shifted left by 3 is 0x28, and the top three bits of
// 0x3C add 1, giving 0x29. Bits past the width are not cleared: with 14 pixels the last byte is
// 0xE7, whose two lowest bits lie outside the crop.
TEST_F(LineExtraction, LineArtRealignmentCases) {
    struct Case {
        const char* name;
        int16_t left, width, dpi;
        std::vector<uint8_t> captured;
        std::vector<uint8_t> expected;
    } cases[] = {
        // Left 3 at 400 dpi: p = 12, offset 1, s = 4: low nibble of a byte, high nibble of the next.
        {"s4", 3, 4, 400, {0xFF, 0x12, 0x34, 0x56, 0x78}, {0x23, 0x45}},
        // Left 0: copied unchanged.
        {"s0", 0, 4, 400, {0x12, 0x34, 0x56}, {0x12, 0x34}},
        // s = 3 (t = 5), w = 3: the last byte is its own source byte shifted left by 3.
        {"s3 w3", 3, 11, 100, {0xA5, 0x3C, 0xFF}, {0x29, 0xE0}},
        // s = 3, w = 6: the last byte takes the top 3 bits of the following one too.
        {"s3 w6", 3, 14, 100, {0xA5, 0x3C, 0xFF}, {0x29, 0xE7}},
        // w = 0 (a whole last byte) always reads the following byte.
        {"s3 w8", 3, 16, 100, {0xA5, 0x3C, 0xFF}, {0x29, 0xE7}},
    };
    for (const Case& c : cases) {
        for (int16_t mode : {ModeLineart, ModeOcrLineart}) {
            UseMode(2, mode);
            S().Left = c.left;
            S().Width = c.width;
            LineGeometry g = ComputeLineGeometry(S(), c.dpi);
            // Checked first, since the output buffer is sized from expected while the fetch writes
            // by lineBytes.
            ASSERT_EQ(g.lineBytes, c.expected.size()) << c.name;
            std::vector<uint8_t> slots;
            FillRing(slots, 1, static_cast<uint16_t>(c.captured.size()), 1);
            std::copy(c.captured.begin(), c.captured.end(), slots.begin());
            std::vector<uint8_t> out(c.expected.size() + 1, 0xA5);
            ASSERT_EQ(FetchLines(S(), out.data(), 1, g.lineBytes, g.leftOffset, c.dpi), 1);
            EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.end() - 1), c.expected) << c.name;
            EXPECT_EQ(out.back(), 0xA5) << c.name;
        }
    }
}

TEST_F(LineExtraction, HalftoneDithersTheCropWithRowPhaseLinesTaken) {
    UseMode(1, ModeBayer);
    S().Left = 3;
    S().Width = 13;
    LineGeometry g = ComputeLineGeometry(S(), 100);
    ASSERT_EQ(g.lineBytes, 13);
    ASSERT_EQ(g.leftOffset, 3);
    std::vector<uint8_t> slots;
    // Eleven lines are more than the 8 matrix rows, so the row phase has to wrap within the test.
    FillRing(slots, 16, 20, 11);
    std::fill(slots.begin(), slots.end(), 64);
    for (int line = 0; line < 11; ++line) slots[line * 20 + 0] = 0;  // outside the crop
    // For halftones lineBytes counts samples, so 13 of them pack into 2 bytes and the third is a
    // guard.
    uint8_t out[3];
    // Lines 0 and 9 use matrix row 0 and row 1.
    const uint8_t expected[2][2] = {{0xEA, 0xE8}, {0x55, 0x50}};
    for (int line = 0; line < 11; ++line) {
        out[2] = 0xA5;
        ASSERT_EQ(FetchLines(S(), out, 1, g.lineBytes, g.leftOffset, 100), 1);
        EXPECT_EQ(out[2], 0xA5);
        uint8_t want[2];
        const uint8_t samples[13] = {64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64};
        // FillRing set LinesTaken to 0 and each fetch adds one, so before fetch number line the
        // counter equals line.
        DitherRowPlain(samples, 13, BayerMatrix.Values, static_cast<uint16_t>(line % 8), want);
        EXPECT_EQ(out[0], want[0]) << "line " << line;
        EXPECT_EQ(out[1], want[1]) << "line " << line;
        // These fixed bytes do not depend on DitherRowPlain, so an error shared by both dithering
        // paths would still be noticed.
        if (line == 0 || line == 8) {
            EXPECT_EQ(out[0], expected[0][0]);
            EXPECT_EQ(out[1], expected[0][1]);
        }
        if (line == 1 || line == 9) {
            EXPECT_EQ(out[0], expected[1][0]);
            EXPECT_EQ(out[1], expected[1][1]);
        }
    }
}

TEST_F(LineExtraction, UserDefineUsesThePatternOfTheSettings) {
    UseMode(1, ModeUserDefine);
    // Samples of 150 stay black under thresholds of 200. Only the first pixel, with threshold 10,
    // turns white, which gives 0x80.
    std::fill(std::begin(S().Pattern), std::end(S().Pattern), 200);
    S().Pattern[0] = 10;
    std::vector<uint8_t> slots;
    FillRing(slots, 1, 8, 1);
    std::fill(slots.begin(), slots.end(), 150);
    uint8_t out;
    ASSERT_EQ(FetchLines(S(), &out, 1, 8, 0, 100), 1);
    EXPECT_EQ(out, 0x80);
}

}  // namespace
