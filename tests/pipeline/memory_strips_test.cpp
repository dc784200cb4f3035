// The memory transfer's strips, from an image laid out by hand (a bitmap in
// memory or a TIFF file), without a scan: sizes, offsets, results, the rows,
// the refused buffers and the discarding of an unfinished image.
#include <algorithm>
#include <cstring>

#include "platform/kernel/files.h"
#include "platform/kernel/memory.h"
#include "source/data_segment.h"
#include "source/imaging/dib.h"
#include "source/pipeline/image_files.h"
#include "source/twain/memory_transfer.h"
#include "tests/pipeline/transfer_fixture.h"

namespace {

// Row r, byte i of the hand-made image.
uint8_t Sample(uint32_t r, uint32_t i) { return static_cast<uint8_t>(r * 7 + i * 13 + 1); }

class MemoryStrips : public TransferTest {
protected:
    // A bitmap of the settings' size (top-down, as the memory transfer's
    // scan leaves it) handed to the memory transfer as if just scanned.
    void ImageInMemory(int16_t pixelClass, int16_t widthHundredths, int16_t heightHundredths) {
        ScanSettingsRecord& s = ds().ScanSettings;
        s.PixelClass = pixelClass;
        s.XResolution = s.YResolution = 200;
        s.Width = widthHundredths;
        s.Height = heightHundredths;
        width_ = LengthToPixels(s.Width, 200);
        height_ = LengthToPixels(s.Height, 200);
        const int16_t bits = pixelClass == 3 ? 24 : pixelClass == 1 ? 8 : 1;
        rowBytes_ = pixelClass == 3 ? 3 * width_ : pixelClass == 1 ? width_ : (width_ + 7) / 8;
        plat::HGLOBAL dib = CreatePackedDib(width_, height_, bits);
        ASSERT_NE(dib, nullptr);
        auto* base = static_cast<uint8_t*>(plat::GlobalLock(dib));
        const uint32_t entries = bits == 24 ? 0 : 1u << bits;
        uint8_t* pixels = base + 40 + 4 * entries;
        const uint32_t padded = PaddedRowBytes(width_, bits);
        for (uint32_t r = 0; r < height_; ++r)
            for (uint32_t i = 0; i < rowBytes_; ++i) pixels[r * padded + i] = Sample(r, i);
        plat::GlobalUnlock(dib);
        MemXferStateRecord& m = ds().MemXferState;
        m.InMemory = 1;
        m.Image = dib;
        ds().SourceState = 700;
    }

    // The same as a TIFF file of the file transfer.
    void ImageInFile(const std::string& path, int16_t pixelClass) {
        ScanSettingsRecord& s = ds().ScanSettings;
        s.PixelClass = pixelClass;
        s.XResolution = s.YResolution = 200;
        s.Width = 413;
        s.Height = 200;
        width_ = 826;
        height_ = 400;
        rowBytes_ = pixelClass == 1 ? 826 : 104;
        plat::HFILE f = plat::_lcreat(path.c_str(), 0);
        uint8_t directory[kTiffDirectoryBytes];
        ASSERT_EQ(WriteTiffHeader(f), 0);
        ASSERT_EQ(WriteTiffDirectory(f, directory, s), 0);
        std::vector<uint8_t> row(rowBytes_);
        for (uint32_t r = 0; r < height_; ++r) {
            for (uint32_t i = 0; i < rowBytes_; ++i) row[i] = Sample(r, i);
            plat::_lwrite(f, row.data(), rowBytes_);
        }
        plat::_lclose(f);
        std::snprintf(ds().MemXferState.File, sizeof ds().MemXferState.File, "%s", path.c_str());
        ds().MemXferState.InMemory = 0;
        ds().SourceState = 700;
    }

    TW_UINT16 Strip(std::vector<uint8_t>& buffer, TW_IMAGEMEMXFER* x, TW_UINT32 flags = TWMF_APPOWNS | TWMF_POINTER) {
        *x = TW_IMAGEMEMXFER{};
        x->Memory.Flags = flags;
        x->Memory.Length = static_cast<TW_UINT32>(buffer.size());
        x->Memory.TheMem = buffer.data();
        return Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, x);
    }

    bool RowsMatch(const std::vector<uint8_t>& buffer, const TW_IMAGEMEMXFER& x) {
        for (uint32_t r = 0; r < x.Rows; ++r)
            for (uint32_t i = 0; i < rowBytes_; ++i)
                if (buffer[r * rowBytes_ + i] != Sample(x.YOffset + r, i)) return false;
        return true;
    }

    uint32_t width_ = 0, height_ = 0, rowBytes_ = 0;
};

// The 826 x 400 gray image with a 64 KB buffer: six strips of 79 rows, the last of 5.
TEST_F(MemoryStrips, GrayImageInSixStrips) {
    ImageInMemory(1, 413, 200);
    ASSERT_EQ(BeginStrips(65536), 0);
    EXPECT_EQ(ds().PendingCount, 6);
    std::vector<uint8_t> buffer(65536);
    const uint32_t offsets[] = {0, 79, 158, 237, 316, 395};
    for (int i = 0; i < 6; ++i) {
        TW_IMAGEMEMXFER x;
        TW_UINT16 rc = Strip(buffer, &x);
        EXPECT_EQ(rc, i < 5 ? TWRC_SUCCESS : TWRC_XFERDONE) << "strip " << i;
        EXPECT_EQ(+x.Compression, TWCP_NONE);
        EXPECT_EQ(+x.BytesPerRow, 826u);
        EXPECT_EQ(+x.Columns, 826u);
        EXPECT_EQ(+x.XOffset, 0u);
        EXPECT_EQ(+x.YOffset, offsets[i]);
        EXPECT_EQ(+x.Rows, i < 5 ? 79u : 5u);
        EXPECT_EQ(+x.BytesWritten, x.Rows * 826u);
        EXPECT_TRUE(RowsMatch(buffer, x)) << "strip " << i;
        EXPECT_EQ(ds().PendingCount, 5 - i);
    }
    // Delivered whole: the bitmap is gone and the next call starts a new image.
    EXPECT_EQ(ds().MemXferState.Fresh, 1);
    EXPECT_EQ(ds().MemXferState.Image, nullptr);
    EXPECT_EQ(plat::GlobalBlocksInUse(), blocksBefore_);
    TW_UINT16 count = 99;
    EXPECT_EQ(EndXfer(&count), TWRC_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ds().SourceState, 500);
}

TEST_F(MemoryStrips, StripGeometryCases) {
    struct Case {
        int16_t pixelClass, width, height;
        uint32_t buffer;
        uint32_t rowBytes, rowsPerStrip, strips, lastRows;
    } cases[] = {
        {0, 405, 200, 65536, 102, 642, 1, 400},      // 1-bit, 810 wide: rows 102 bytes apart
        {1, 413, 200, 1 << 20, 826, 79, 6, 5},       // a larger buffer counts as 64 KB
        {1, 413, 200, 826 * 50, 826, 50, 8, 50},     // 400 rows in strips of 50: the last is full
        {3, 100, 100, 65536, 600, 109, 2, 91},       // colour 200 x 200
        {1, 413, 200, 826, 826, 1, 400, 1},          // a buffer of one row
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "class " << c.pixelClass << " buffer " << c.buffer);
        ImageInMemory(c.pixelClass, c.width, c.height);
        ASSERT_EQ(rowBytes_, c.rowBytes);
        ds().MemXferState.Fresh = 1;
        ASSERT_EQ(BeginStrips(c.buffer), 0);
        EXPECT_EQ(+ds().MemXferState.Strip.Rows, c.rowsPerStrip);
        EXPECT_EQ(ds().MemXferState.Strips, c.strips);
        EXPECT_EQ(ds().MemXferState.LastRows, c.lastRows);
        std::vector<uint8_t> buffer(c.buffer);
        TW_IMAGEMEMXFER x;
        uint32_t rows = 0;
        TW_UINT16 rc;
        do {
            rc = Strip(buffer, &x);
            ASSERT_TRUE(rc == TWRC_SUCCESS || rc == TWRC_XFERDONE);
            ASSERT_EQ(+x.BytesPerRow, c.rowBytes);
            ASSERT_TRUE(RowsMatch(buffer, x));
            rows += x.Rows;
        } while (rc == TWRC_SUCCESS);
        EXPECT_EQ(rows, height_);
        EXPECT_EQ(plat::GlobalBlocksInUse(), blocksBefore_);
    }
}

TEST_F(MemoryStrips, HandleBufferIsLockedForTheCopy) {
    ImageInMemory(1, 413, 200);
    ASSERT_EQ(BeginStrips(65536), 0);
    plat::HGLOBAL handle = plat::GlobalAlloc(plat::GHND, 65536);
    TW_IMAGEMEMXFER x{};
    x.Memory.Flags = TWMF_APPOWNS | TWMF_HANDLE;
    x.Memory.Length = 65536;
    x.Memory.TheMem = handle;
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x), TWRC_SUCCESS);
    EXPECT_EQ(plat::GlobalLockCount(handle), 0u);
    auto* rows = static_cast<uint8_t*>(plat::GlobalLock(handle));
    std::vector<uint8_t> copy(rows, rows + 65536);
    plat::GlobalUnlock(handle);
    EXPECT_TRUE(RowsMatch(copy, x));
    plat::GlobalFree(handle);
}

// Buffers the rows cannot go to are refused before anything is copied, and
// the image waits for a proper buffer.
TEST_F(MemoryStrips, UnusableBuffersAreRefused) {
    ImageInMemory(1, 413, 200);
    ASSERT_EQ(BeginStrips(65536), 0);
    std::vector<uint8_t> small(825, 0xEE), big(65536, 0xEE), smaller(826 * 78, 0xEE);
    TW_IMAGEMEMXFER x;
    struct Case {
        std::vector<uint8_t>* buffer;
        TW_UINT32 flags;
    } cases[] = {
        {&big, TWMF_APPOWNS},                   // neither pointer nor handle
        {&small, TWMF_APPOWNS | TWMF_POINTER},  // shorter than one row
        {&smaller, TWMF_APPOWNS | TWMF_POINTER},  // shorter than the strips the first buffer set
    };
    for (const Case& c : cases) {
        boxes_.boxes.clear();
        EXPECT_EQ(Strip(*c.buffer, &x, c.flags), TWRC_FAILURE);
        EXPECT_EQ(Status(), TWCC_BADVALUE);
        EXPECT_EQ(std::count(c.buffer->begin(), c.buffer->end(), 0xEE), static_cast<long>(c.buffer->size()));
        EXPECT_EQ(ds().PendingCount, 6);
        EXPECT_EQ(boxes_.boxes.size(), 1u);  // the failure box names the triplet
    }
    TW_IMAGEMEMXFER none{};
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_BADVALUE);
    none.Memory.Flags = TWMF_POINTER;
    none.Memory.Length = 65536;
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &none), TWRC_FAILURE);  // no memory behind it
    EXPECT_EQ(Strip(big, &x), TWRC_SUCCESS);
    EXPECT_EQ(+x.YOffset, 0u);
    EXPECT_TRUE(RowsMatch(big, x));
}

TEST_F(MemoryStrips, WrongStateAndMessage) {
    std::vector<uint8_t> buffer(65536);
    TW_IMAGEMEMXFER x;
    ds().SourceState = 500;
    EXPECT_EQ(Strip(buffer, &x), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_SEQERROR);
    ds().SourceState = 600;
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_SET, &x), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_BADPROTOCOL);
    EXPECT_EQ(ds().SourceState, 600);
}

TEST_F(MemoryStrips, TiffFileInStripsThenDeleted) {
    const std::string path = files_.File("fallback.tif");
    ImageInFile(path, 1);
    ASSERT_EQ(BeginStrips(65536), 0);
    EXPECT_EQ(ds().MemXferState.DataOffset, 258u);
    std::vector<uint8_t> buffer(65536);
    TW_IMAGEMEMXFER x;
    int strips = 0;
    TW_UINT16 rc;
    do {
        rc = Strip(buffer, &x);
        ASSERT_TRUE(rc == TWRC_SUCCESS || rc == TWRC_XFERDONE);
        EXPECT_TRUE(RowsMatch(buffer, x));
        ++strips;
    } while (rc == TWRC_SUCCESS);
    EXPECT_EQ(strips, 6);
    EXPECT_EQ(plat::OpenFile(path.c_str(), nullptr, plat::OF_EXIST), plat::HFILE_ERROR);
    EXPECT_EQ(plat::OpenFilesInUse(), 0);
}

// A damaged directory gives no strips rather than rows read from the wrong place.
TEST_F(MemoryStrips, UnreadableFileGivesNoStrips) {
    const std::string path = files_.File("fallback.tif");
    ImageInFile(path, 1);
    plat::HFILE f = plat::_lopen(path.c_str(), plat::READ_WRITE);
    const uint8_t badOffset[4] = {0xF0, 0xFF, 0xFF, 0x7F};
    plat::_llseek(f, 4, 0);
    plat::_lwrite(f, badOffset, 4);
    plat::_lclose(f);
    EXPECT_EQ(BeginStrips(65536), -1);
    EXPECT_EQ(ds().MemXferState.Fresh, 1);
}

// A read that fails while strips are handed out ends the image with a
// failure, and the file is gone.
TEST_F(MemoryStrips, ReadFailureDropsTheImage) {
    const std::string path = files_.File("fallback.tif");
    ImageInFile(path, 1);
    ASSERT_EQ(BeginStrips(65536), 0);
    std::vector<uint8_t> buffer(65536);
    TW_IMAGEMEMXFER x;
    ASSERT_EQ(Strip(buffer, &x), TWRC_SUCCESS);
    plat::FailFileReadAt(1);
    EXPECT_EQ(Strip(buffer, &x), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_OPERATIONERROR);
    EXPECT_EQ(ds().PendingCount, 0);
    EXPECT_EQ(ds().MemXferState.Fresh, 1);
    EXPECT_EQ(plat::OpenFile(path.c_str(), nullptr, plat::OF_EXIST), plat::HFILE_ERROR);
}

// An image whose strips are not all fetched is dropped at MSG_RESET, at
// MSG_DISABLEDS from 600 or 700 and at MSG_CLOSEDS.
TEST_F(MemoryStrips, UnfinishedImageIsDiscarded) {
    enum Way { kReset, kDisableFrom700, kDisableFrom600, kClose };
    for (Way way : {kReset, kDisableFrom700, kDisableFrom600, kClose}) {
        for (bool inMemory : {true, false}) {
            SCOPED_TRACE(testing::Message() << "way " << way << (inMemory ? " memory" : " file"));
            if (ds().SourceState == 300) Open();
            const std::string path = files_.File("unfinished.tif");
            if (inMemory) ImageInMemory(1, 413, 200);
            else ImageInFile(path, 1);
            ASSERT_EQ(BeginStrips(65536), 0);
            std::vector<uint8_t> buffer(65536);
            TW_IMAGEMEMXFER x;
            ASSERT_EQ(Strip(buffer, &x), TWRC_SUCCESS);
            if (way == kDisableFrom600) {
                TW_UINT16 count = 0;
                ASSERT_EQ(EndXfer(&count), TWRC_SUCCESS);  // strips left: back to 600
                EXPECT_EQ(count, 5);
                EXPECT_EQ(ds().SourceState, 600);
            }
            TW_USERINTERFACE ui{};
            switch (way) {
                case kReset: EXPECT_EQ(Reset(), TWRC_SUCCESS); break;
                case kDisableFrom700:
                case kDisableFrom600: EXPECT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS); break;
                case kClose: EXPECT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &sourceId_), TWRC_SUCCESS); break;
            }
            EXPECT_EQ(ds().MemXferState.Fresh, 1);
            EXPECT_EQ(ds().MemXferState.Image, nullptr);
            EXPECT_EQ(ds().PendingCount, 0);
            EXPECT_EQ(plat::GlobalBlocksInUse(), blocksBefore_);
            EXPECT_EQ(plat::OpenFile(path.c_str(), nullptr, plat::OF_EXIST), plat::HFILE_ERROR);
        }
    }
}

}  // namespace
