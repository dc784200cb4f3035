// The BMP and TIFF headers byte by byte, and whole small files read back by
// libtiff and QImage.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <QImage>
#include <cstring>
#include <fstream>
#include <vector>

#include "platform/kernel/files.h"
#include "source/pipeline/image_files.h"
#include "tests/common/fixtures.h"

namespace {

// A file that cannot be opened yields an empty vector, so the size assertions made before any
// indexing also catch a missing file.
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
// Little-endian read with no bounds check: the caller must know that at + 3 lies inside b. The top
// byte is cast before its shift because a promoted int of 0x80 or more shifted by 24 would run
// into the sign bit.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t(b[at + 3]) << 24);
}
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

// Width and height are in hundredths of an inch, so pixels depend on the dpi: 413 x 200 at 200 dpi
// gives 826 x 400.
ScanSettingsRecord Settings(int16_t pixelClass, int16_t dpi, int16_t width = 413, int16_t height = 200) {
    ScanSettingsRecord s;
    s.PixelClass = pixelClass;
    s.XResolution = s.YResolution = dpi;
    s.Width = width;
    s.Height = height;
    return s;
}

TEST(BmpHeaders, OffsetsTablesAndResolution) {
    struct {
        int16_t pixelClass;
        uint32_t offBits;
        uint16_t bitCount;
    } cases[] = {{0, 62, 1}, {1, 1078, 8}, {3, 58, 24}};
    // Pixel data offset is 14 + 40 header bytes plus what follows them: 2 table entries of 4 bytes
    // give 62, 256 entries give 1078, and the 24-bit case has 4 further bytes, giving 58.
    TempDir dir;
    for (auto& c : cases) {
        std::string path = dir.File("h.bmp");
        plat::HFILE f = plat::_lcreat(path.c_str(), 0);
        plat::BITMAPINFOHEADER info;
        ASSERT_EQ(WriteBmpHeaders(f, &info, Settings(c.pixelClass, 200)), 0);
        plat::_lclose(f);
        auto b = ReadAll(path);
        // Nothing but headers has been written, so the file must end exactly where the pixels
        // would start. Being fatal, this check also keeps the fixed offsets below inside the
        // buffer.
        ASSERT_EQ(b.size(), c.offBits);
        EXPECT_EQ(b[0], 'B');
        EXPECT_EQ(b[1], 'M');
        EXPECT_EQ(U32(b, 2), 0u);  // bfSize is fixed up after the scan
        EXPECT_EQ(U32(b, 10), c.offBits);
        EXPECT_EQ(U32(b, 14), 40u);
        EXPECT_EQ(U32(b, 18), 826u);
        EXPECT_EQ(U32(b, 22), 400u);
        EXPECT_EQ(U16(b, 28), c.bitCount);
        // biSizeImage, which may stay 0 for an uncompressed bitmap.
        EXPECT_EQ(U32(b, 34), 0u);
        EXPECT_EQ(U32(b, 38), 7874u);  // 200 dpi in pixels per metre, rounded half up
        // A positive height marks the bitmap as bottom-up.
        EXPECT_EQ(info.biHeight, 400);
        if (c.pixelClass == 0) {
            EXPECT_EQ(U32(b, 54), 0u);
            EXPECT_EQ(U32(b, 58), 0x00FFFFFFu);
        } else if (c.pixelClass == 1) {
            // Gray entry 77 has blue, green and red all equal to 77, which is 0x4D, and a zero
            // reserved byte.
            EXPECT_EQ(U32(b, 54 + 4 * 77), 0x004D4D4Du);
        } else {
            EXPECT_EQ(U32(b, 54), 0u);
        }
    }
}

TEST(TiffDirectory, LayoutPerClass) {
    struct {
        int16_t pixelClass;
        int16_t dpi;
        int16_t width;
        uint32_t stripOffset;
        uint32_t xRationalAt;
        // The directory starts at 8 and takes 2 + 19 * 12 + 4 bytes, ending at 242. Two 8-byte
        // resolution rationals follow, so pixels start at 258. Class 3 first stores three 2-byte
        // sample depths at 242, moving the rationals to 248 and the pixels to 264.
        uint32_t stripBytes;
    } cases[] = {
        {1, 200, 413, 258, 242, 826u * 400u},
        {3, 200, 413, 264, 248, 3u * 826u * 400u},
        {0, 300, 413, 258, 242, 155u * 600u},  // 3 x 413 pixels wide: 155 bytes a row
    };
    TempDir dir;
    for (auto& c : cases) {
        std::string path = dir.File("h.tif");
        plat::HFILE f = plat::_lcreat(path.c_str(), 0);
        uint8_t directory[kTiffDirectoryBytes];
        ASSERT_EQ(WriteTiffHeader(f), 0);
        ASSERT_EQ(WriteTiffDirectory(f, directory, Settings(c.pixelClass, c.dpi, c.width)), 0);
        plat::_lclose(f);
        auto b = ReadAll(path);
        ASSERT_EQ(b.size(), c.stripOffset);
        EXPECT_EQ(U16(b, 8), 19);
        // The strip fields are read from the caller's copy of the directory, while the U16 and U32
        // checks look at the bytes in the file. Both have to be right, since a later fix-up
        // patches the copy and writes it back.
        EXPECT_EQ(TiffEntryValue(directory, kTiffStripOffsets), c.stripOffset);
        EXPECT_EQ(TiffEntryValue(directory, kTiffStripByteCounts), c.stripBytes);
        EXPECT_EQ(U32(b, c.xRationalAt), static_cast<uint32_t>(c.dpi));
        EXPECT_EQ(U32(b, c.xRationalAt + 4), 1u);
        EXPECT_EQ(U32(b, c.xRationalAt + 8), static_cast<uint32_t>(c.dpi));
        // The 4 bytes after the last entry, at 238.
        EXPECT_EQ(U32(b, 8 + 2 + 19 * 12), 0u);  // no next directory
        if (c.pixelClass == 3) {
            // BitsPerSample: SHORT, count 3, at 242, holding 8, 8, 8.
            size_t e = 8 + 2 + 3 * 12;
            // Entry index 3 must be tag 258, as TIFF wants entries in ascending tag order.
            EXPECT_EQ(U16(b, e), 258);
            EXPECT_EQ(U32(b, e + 4), 3u);
            EXPECT_EQ(U32(b, e + 8), 242u);
            EXPECT_EQ(U16(b, 242), 8);
            EXPECT_EQ(U16(b, 246), 8);
        }
        // The last entry is the empty colour map.
        size_t last = 8 + 2 + 18 * 12;
        EXPECT_EQ(U16(b, last), 320);
        EXPECT_EQ(U32(b, last + 4), 0u);
    }
}

// A whole file with rows written after the headers, as the file transfer does.
std::string WriteTiff(const TempDir& dir, int16_t pixelClass, int rows, bool shorten) {
    ScanSettingsRecord s = Settings(pixelClass, 100, 50, 10);  // 50 x 10 pixels
    std::string path = dir.File("img.tif");
    plat::HFILE f = plat::_lcreat(path.c_str(), 0);
    uint8_t directory[kTiffDirectoryBytes];
    WriteTiffHeader(f);
    WriteTiffDirectory(f, directory, s);
    // One-bit rows are padded to whole bytes: 50 pixels need 7.
    int rowBytes = pixelClass == 3 ? 150 : pixelClass == 1 ? 50 : 7;
    std::vector<uint8_t> row(rowBytes);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < rowBytes; ++x) row[x] = static_cast<uint8_t>(x * 3 + y);
        plat::_lwrite(f, row.data(), rowBytes);
    }
    // The directory was written for 10 rows before any pixels existed. After an early stop the
    // length and the strip's byte count must change together, or a reader would expect rows that
    // are not there.
    if (shorten) {
        SetTiffEntryValue(directory, kTiffImageLength, rows);
        SetTiffEntryValue(directory, kTiffStripByteCounts, rows * rowBytes);
        // Back to just past the 8-byte header, where the directory begins; the rewrite has the
        // same size and so leaves the rationals' and pixels' places unchanged.
        plat::_llseek(f, 8, 0);
        plat::_lwrite(f, directory, kTiffDirectoryBytes);
    }
    plat::_lclose(f);
    return path;
}

TEST(TiffFile, LibtiffReadsWhatWeWrite) {
    TempDir dir;
    struct {
        int16_t pixelClass;
        uint16_t bits, samples, photometric;
    } cases[] = {{0, 1, 1, PHOTOMETRIC_MINISBLACK}, {1, 8, 1, PHOTOMETRIC_MINISBLACK}, {3, 8, 3, PHOTOMETRIC_RGB}};
    for (auto& c : cases) {
        std::string path = WriteTiff(dir, c.pixelClass, 10, false);
        TIFF* tif = TIFFOpen(path.c_str(), "r");
        ASSERT_NE(tif, nullptr);
        uint32_t w = 0, h = 0;
        uint16_t bits = 0, samples = 0, photometric = 0, unit = 0;
        float xres = 0;
        TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
        TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
        TIFFGetField(tif, TIFFTAG_BITSPERSAMPLE, &bits);
        TIFFGetField(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
        TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
        TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres);
        TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
        EXPECT_EQ(w, 50u);
        EXPECT_EQ(h, 10u);
        EXPECT_EQ(bits, c.bits);
        EXPECT_EQ(samples, c.samples);
        EXPECT_EQ(photometric, c.photometric);
        EXPECT_FLOAT_EQ(xres, 100.0f);
        EXPECT_EQ(unit, RESUNIT_INCH);
        std::vector<uint8_t> line(TIFFScanlineSize(tif));
        ASSERT_EQ(TIFFReadScanline(tif, line.data(), 3), 1);
        // Row 3, byte 4 holds 4 * 3 + 3 = 15. Byte 4 exists even in the 7-byte one-bit row, so one
        // check serves all three classes.
        EXPECT_EQ(line[4], 4 * 3 + 3);
        TIFFClose(tif);

        int fd = plat::_lopen(path.c_str(), plat::READ);
        TiffLayout layout{};
        ASSERT_EQ(ReadTiffLayout(fd, &layout), 0);
        EXPECT_EQ(layout.width, 50);
        EXPECT_EQ(layout.length, 10);
        EXPECT_EQ(layout.stripOffset, c.pixelClass == 3 ? 264u : 258u);
        plat::_lclose(fd);
    }
}

TEST(TiffFile, EarlyStopFixUpIsWhatReadersSee) {
    TempDir dir;
    // Four rows of a declared ten, then the fix-up.
    std::string path = WriteTiff(dir, 1, 4, true);
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    ASSERT_NE(tif, nullptr);
    uint32_t h = 0;
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    EXPECT_EQ(h, 4u);
    TIFFClose(tif);
    QImage image(QString::fromStdString(path));
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.height(), 4);
    // Column 5 of row 2 was written as 17; a wrong strip offset or row order would give another
    // gray.
    EXPECT_EQ(qGray(image.pixel(5, 2)), 5 * 3 + 2);
}

TEST(TiffFile, ReadTiffLayoutRefusesWhatIsNoSuchTiff) {
    TempDir dir;
    struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"short header", {'I', 'I', 42}},
        {"big-endian", {'M', 'M', 0, 42, 0, 0, 0, 8}},
        {"directory past the end", {'I', 'I', 42, 0, 0xFF, 0xFF, 0, 0}},
        {"entries missing", {'I', 'I', 42, 0, 8, 0, 0, 0, 5, 0}},
        {"BMP", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (auto& c : cases) {
        std::string path = dir.File("bad.tif");
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(c.bytes.data()), c.bytes.size());
        int fd = plat::_lopen(path.c_str(), plat::READ);
        // Non-zero starting values show that a refused file leaves the caller's layout width
        // untouched.
        TiffLayout layout{1, 2, 3};
        EXPECT_EQ(ReadTiffLayout(fd, &layout), -1) << c.name;
        EXPECT_EQ(layout.width, 1) << c.name;
        plat::_lclose(fd);
    }
}

TEST(ImageFiles, AFailedWriteIsReported) {
    TempDir dir;
    plat::HFILE f = plat::_lcreat(dir.File("x.tif").c_str(), 0);
    uint8_t directory[kTiffDirectoryBytes];
    // Armed after the file is created, so the header's write still succeeds and the failure falls
    // in the directory call.
    plat::FailFileWriteAt(2);
    EXPECT_EQ(WriteTiffHeader(f), 0);
    EXPECT_EQ(WriteTiffDirectory(f, directory, Settings(1, 200)), -1);
    plat::_lclose(f);
}

}  // namespace
