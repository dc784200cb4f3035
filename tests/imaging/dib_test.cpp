/*
 * Checks the creation of packed bitmaps in global memory, the reversal of their rows in place, and
 * the exchange of red and blue bytes. A handle is cast straight to the address of its block, so
 * the tests read headers, colour tables and pixels without locking, and a lock count of 0 shows
 * that the tested function released its own locks. Blocks passed through Keep are freed at
 * teardown. For the flip tests, MarkedRows gives each row its own byte value and RowMarks reads
 * the order back.
 */
#include "source/imaging/dib.h"

#include <cstring>
#include <vector>

#include "platform/gdi/display.h"
#include "tests/imaging/imaging_fixture.h"

namespace {

class Dib : public ImagingTest {
protected:
    void TearDown() override {
        for (plat::HGLOBAL h : blocks_) plat::GlobalFree(h);
        ImagingTest::TearDown();
    }
    // A null handle is passed on but not recorded, so the caller can assert on it and teardown
    // frees real blocks only.
    plat::HGLOBAL Keep(plat::HGLOBAL h) {
        if (h) blocks_.push_back(h);
        return h;
    }
    static plat::BITMAPINFOHEADER Header(plat::HGLOBAL h) {
        plat::BITMAPINFOHEADER bi;
        // Copying the header out leaves the block's lock count untouched.
        std::memcpy(&bi, h, sizeof bi);
        return bi;
    }
    std::vector<plat::HGLOBAL> blocks_;
};

// Rows are padded to whole 32-bit units: 413 pixels of 1 bit round up to 416 bits, or 52 bytes.
// Two rows make 104, and with the 40-byte header and two 4-byte colours the block is 152. A height
// of 0 is accepted and leaves just the header and table.
TEST_F(Dib, PackedDibSizesAndHeader) {
    struct Case {
        int32_t width, height;
        int16_t bits;
        uint32_t sizeImage, block;
    } cases[] = {
        {413, 2, 1, 104, 152},         // padded row 52
        {10, 1, 24, 32, 72},           // padded row 32, no colour table
        {1, 1, 8, 4, 40 + 1024 + 4},
        {3304, 3, 24, 3 * 9912, 40 + 3 * 9912},
        {7, 0, 8, 0, 40 + 1024},
    };
    for (const Case& c : cases) {
        plat::HGLOBAL h = Keep(CreatePackedDib(c.width, c.height, c.bits));
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(plat::GlobalSize(h), c.block) << c.width << "x" << c.height;
        EXPECT_EQ(plat::GlobalLockCount(h), 0u);
        plat::BITMAPINFOHEADER bi = Header(h);
        EXPECT_EQ(bi.biSize, 40u);
        EXPECT_EQ(bi.biWidth, c.width);
        EXPECT_EQ(bi.biHeight, c.height);
        EXPECT_EQ(bi.biPlanes, 1);
        EXPECT_EQ(bi.biBitCount, c.bits);
        EXPECT_EQ(bi.biCompression, 0u);
        EXPECT_EQ(bi.biSizeImage, c.sizeImage);
        // The OR is 0 only if all four fields are 0. For biClrUsed, 0 means the full table for the
        // bit depth.
        EXPECT_EQ(bi.biXPelsPerMeter | bi.biYPelsPerMeter | bi.biClrUsed | bi.biClrImportant, 0u);
        // All pixel bytes start as 0.
        const uint8_t* p = static_cast<const uint8_t*>(h);
        // The pixels are the last sizeImage bytes of the block, so this start works with and
        // without a colour table.
        for (uint32_t k = c.block - c.sizeImage; k < c.block; ++k) ASSERT_EQ(p[k], 0);
    }
}

TEST_F(Dib, PackedDibColourTablesAreGrayRamps) {
    plat::HGLOBAL one = Keep(CreatePackedDib(413, 2, 1));
    const auto* t1 = reinterpret_cast<const plat::RGBQUAD*>(static_cast<uint8_t*>(one) + 40);
    // The eight bytes are two RGBQUADs in the order blue, green, red, reserved: bit value 0 is
    // black and 1 is white.
    EXPECT_EQ(std::vector<uint8_t>(&t1[0].rgbBlue, &t1[0].rgbBlue + 8), (std::vector<uint8_t>{0, 0, 0, 0, 255, 255, 255, 0}));
    plat::HGLOBAL eight = Keep(CreatePackedDib(1, 1, 8));
    const auto* t8 = reinterpret_cast<const plat::RGBQUAD*>(static_cast<uint8_t*>(eight) + 40);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(t8[i].rgbBlue, i);
        EXPECT_EQ(t8[i].rgbGreen, i);
        EXPECT_EQ(t8[i].rgbRed, i);
        EXPECT_EQ(t8[i].rgbReserved, 0);
    }
}

// The table holds 16-bit palette indices instead of colours, yet the block reserves 4 bytes per
// entry, so the indices fill only its first half. For 413 pixels of 1 bit the size is 40 + 8 + 52
// = 100. Unlike a packed DIB, the 24-bit form has a table here too.
TEST_F(Dib, IndexRowDibHoldsPaletteIndices) {
    struct Case {
        int32_t width;
        int16_t bits;
        uint32_t entries, row;
    } cases[] = {{3 * 100, 8, 256, 300}, {10, 24, 256, 32}, {413, 1, 2, 52}};
    for (const Case& c : cases) {
        plat::HGLOBAL h = Keep(CreateIndexRowDib(c.width, 1, c.bits));
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(plat::GlobalSize(h), 40 + 4 * c.entries + c.row);
        EXPECT_EQ(Header(h).biSizeImage, 0u);
        EXPECT_EQ(Header(h).biBitCount, c.bits);
        const uint8_t* table = static_cast<uint8_t*>(h) + 40;
        for (uint32_t i = 0; i < c.entries; ++i) {
            uint16_t index;
            std::memcpy(&index, table + 2 * i, 2);
            EXPECT_EQ(index, i);
        }
    }
}

TEST_F(Dib, CreationFailures) {
    size_t before = plat::GlobalBlocksInUse();
    plat::FailGlobalAllocAt(1);
    EXPECT_EQ(CreatePackedDib(413, 2, 1), nullptr);
    // The failure is armed again for each creation call, as the call above has already met its
    // own.
    plat::FailGlobalAllocAt(1);
    EXPECT_EQ(CreateIndexRowDib(413, 1, 8), nullptr);
    // Sizes that do not fit the 32-bit block size, negative sizes and unknown depths.
    EXPECT_EQ(CreatePackedDib(0x7FFFFFFF, 0x7FFFFFFF, 24), nullptr);
    EXPECT_EQ(CreatePackedDib(-5, 2, 8), nullptr);
    EXPECT_EQ(CreatePackedDib(5, -2, 8), nullptr);
    EXPECT_EQ(CreatePackedDib(5, 2, 7), nullptr);
    EXPECT_EQ(plat::GlobalBlocksInUse(), before);
}

// A bitmap whose row r holds the byte r + 1 throughout.
plat::HGLOBAL MarkedRows(int32_t width, int32_t height, int16_t bits, uint32_t* rowBytes) {
    // Marks start at 1, so a marked row differs from the zeros of a new bitmap. Height must stay
    // at 255 or below for the marks to be distinct. The caller owns the returned block.
    plat::HGLOBAL h = CreatePackedDib(width, height, bits);
    *rowBytes = PaddedRowBytes(width, bits);
    // The colour table takes 4 << bits bytes, 8 for 1 bit and 1024 for 8 bits; 24-bit bitmaps have
    // none.
    uint8_t* pixels = static_cast<uint8_t*>(h) + 40 + (bits == 24 ? 0 : 4 << bits);
    for (int32_t r = 0; r < height; ++r) std::memset(pixels + r * *rowBytes, r + 1, *rowBytes);
    return h;
}

// Returns one mark per row, or -1 for a row whose bytes differ, so a partly moved row or lost
// padding shows up.
std::vector<int> RowMarks(plat::HGLOBAL h, int32_t height, int16_t bits, uint32_t rowBytes) {
    const uint8_t* pixels = static_cast<uint8_t*>(h) + 40 + (bits == 24 ? 0 : 4 << bits);
    std::vector<int> marks;
    for (int32_t r = 0; r < height; ++r) {
        int mark = pixels[r * rowBytes];
        for (uint32_t k = 0; k < rowBytes; ++k)
            if (pixels[r * rowBytes + k] != mark) mark = -1;
        marks.push_back(mark);
    }
    return marks;
}

TEST_F(Dib, FlipDibRowsReversesTheRows) {
    struct Case {
        int32_t width, height;
        int16_t bits;
        std::vector<int> marks;
    } cases[] = {
        {10, 5, 24, {5, 4, 3, 2, 1}},  // rows 0 and 4, 1 and 3 exchanged; row 2 stays
        {413, 4, 1, {4, 3, 2, 1}},
        {33, 2, 8, {2, 1}},
        {33, 1, 8, {1}},
        {33, 0, 8, {}},
    };
    for (const Case& c : cases) {
        uint32_t rowBytes;
        plat::HGLOBAL h = Keep(MarkedRows(c.width, c.height, c.bits, &rowBytes));
        // Counted after the bitmap exists, so that only blocks left over from the flip could
        // change the number.
        size_t before = plat::GlobalBlocksInUse();
        EXPECT_EQ(FlipDibRows(h), 0);
        EXPECT_EQ(RowMarks(h, c.height, c.bits, rowBytes), c.marks) << c.height << " rows";
        EXPECT_EQ(plat::GlobalLockCount(h), 0u);
        EXPECT_EQ(plat::GlobalBlocksInUse(), before);  // the row buffer is released
    }
}

TEST_F(Dib, FlipDibRowsWithoutARowBufferLeavesTheBitmapAsItWas) {
    uint32_t rowBytes;
    plat::HGLOBAL h = Keep(MarkedRows(10, 5, 24, &rowBytes));
    // Armed after MarkedRows, which allocates a block itself and would otherwise take the failure.
    plat::FailGlobalAllocAt(1);
    EXPECT_EQ(FlipDibRows(h), -1);
    // The unchanged order requires the row buffer to be obtained before the first row is moved.
    EXPECT_EQ(RowMarks(h, 5, 24, rowBytes), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(plat::GlobalLockCount(h), 0u);
}

TEST_F(Dib, FlipDibRowsRefusesAHeaderNamingMoreRowsThanTheBlockHolds) {
    uint32_t rowBytes;
    plat::HGLOBAL h = Keep(MarkedRows(10, 5, 24, &rowBytes));
    auto* bi = static_cast<plat::BITMAPINFOHEADER*>(h);
    // Six rows of 32 bytes need 40 + 192 = 232 bytes, but the block has 200. The size has to be
    // compared before any exchange, because row 0 would be swapped with a row outside the block.
    bi->biHeight = 6;
    EXPECT_EQ(FlipDibRows(h), -1);
    EXPECT_EQ(RowMarks(h, 5, 24, rowBytes), (std::vector<int>{1, 2, 3, 4, 5}));
    EXPECT_EQ(FlipDibRows(nullptr), -1);
}

TEST(SwapRedBlue, ExchangesBytesZeroAndTwo) {
    for (auto swap : {SwapRedBlue, SwapRedBluePlain}) {
        uint8_t src[6] = {1, 2, 3, 4, 5, 6};
        // The seventh byte is a guard: the count is in pixels, so 2 covers exactly six bytes.
        uint8_t dst[7] = {0, 0, 0, 0, 0, 0, 0xEE};
        swap(src, dst, 2);
        EXPECT_EQ(std::vector<uint8_t>(dst, dst + 7), (std::vector<uint8_t>{3, 2, 1, 6, 5, 4, 0xEE}));
        // In place, byte 0 has to be saved before byte 2 is written over it. A count of 1 leaves
        // the second pixel at 4, 5, 6.
        swap(src, src, 1);  // in place
        EXPECT_EQ(std::vector<uint8_t>(src, src + 6), (std::vector<uint8_t>{3, 2, 1, 4, 5, 6}));
    }
}

}  // namespace
