/*
 * Drives the source through DS_Entry for the end-to-end tests and turns whatever a transfer
 * returns into one common picture form: top-down, tightly packed, one byte per sample. A test
 * boots the simulated card, which also writes the scan settings, then enables the source, runs a
 * transfer and ends it, and the source's state number decides which of these steps is due next.
 * The native, memory and file paths end in separate converters that undo row order, padding,
 * channel order and bit packing, so results can be compared sample by sample. Settings and state
 * live in the shared data segment, which the helpers read and write directly.
 */
#include "tests/pipeline/transfer_fixture.h"

#include <tiffio.h>

#include <QImage>
#include <cstring>

#include "platform/gdi/display.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/files.h"
#include "platform/kernel/memory.h"
#include "source/data_segment.h"
#include "source/twain/dsm_link.h"

namespace {

// Answers success to whatever the source sends its manager, so the tests need no real source
// manager. SetUp installs it before the source is opened and TearDown removes it after the source
// is closed.
TW_UINT16 AcceptingSourceManager(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF) {
    return TWRC_SUCCESS;
}

}  // namespace

// The box is half-open: x1 and y1 are not included. A box with no pixels left after clipping gives
// -1, a value no mean of byte samples can have.
double Picture::Mean(int x0, int y0, int x1, int y1, int c) const {
    x0 = std::max(x0, 0), y0 = std::max(y0, 0);
    x1 = std::min(x1, width), y1 = std::min(y1, height);
    double sum = 0;
    int n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x, ++n) sum += At(x, y, c);
    return n ? sum / n : -1;
}

Picture PictureFromDib(const void* dib) {
    plat::BITMAPINFOHEADER h;
    std::memcpy(&h, dib, sizeof h);
    Picture p;
    p.width = h.biWidth;
    p.height = h.biHeight;
    p.channels = h.biBitCount == 24 ? 3 : 1;
    const auto* base = static_cast<const uint8_t*>(dib);
    const uint8_t* table = base + h.biSize;
    // The colour table has 256 entries at 8 bits, 2 at 1 bit and none at 24 bits. At 4 bytes an
    // entry, the pixels of an 8-bit image start 1024 bytes after the header.
    const uint32_t entries = h.biBitCount == 24 ? 0 : 1u << h.biBitCount;
    const uint8_t* pixels = table + 4 * entries;
    // Rows are padded to a multiple of 4 bytes: 826 pixels at 8 bits give (6608 + 31) / 32 = 207
    // words, so 828 bytes.
    const uint32_t stride = ((h.biWidth * h.biBitCount + 31u) / 32u) * 4u;
    p.samples.resize(static_cast<size_t>(p.width) * p.height * p.channels);
    for (int y = 0; y < p.height; ++y) {
        // The last stored row is the top of the image, so picture row 0 is read from stored row
        // height - 1.
        const uint8_t* row = pixels + static_cast<size_t>(p.height - 1 - y) * stride;
        for (int x = 0; x < p.width; ++x) {
            uint8_t* out = &p.samples[(static_cast<size_t>(y) * p.width + x) * p.channels];
            if (h.biBitCount == 24) {
                out[0] = row[3 * x + 2], out[1] = row[3 * x + 1], out[2] = row[3 * x];
            } else if (h.biBitCount == 8) {
                out[0] = table[4 * row[x] + 2];  // through the gray table
            } else {
                // The leftmost pixel is the high bit: pixel 10 is bit 5 of byte 1. The bit selects
                // a table entry, so black and white come from the table and not from the bit
                // itself.
                out[0] = table[4 * ((row[x / 8] >> (7 - x % 8)) & 1) + 2];
            }
        }
    }
    return p;
}

Picture PictureFromRows(const std::vector<uint8_t>& rows, int width, int height, int bitsPerPixel) {
    Picture p;
    p.width = width;
    p.height = height;
    p.channels = bitsPerPixel == 24 ? 3 : 1;
    // These rows carry no padding to 4 bytes, unlike a DIB's; 1203 pixels at 1 bit take (1203 + 7)
    // / 8 = 151 bytes.
    const size_t rowBytes = bitsPerPixel == 24 ? 3u * width : bitsPerPixel == 8 ? width : (width + 7u) / 8u;
    p.samples.resize(static_cast<size_t>(width) * height * p.channels);
    for (int y = 0; y < height; ++y) {
        const uint8_t* row = rows.data() + y * rowBytes;
        for (int x = 0; x < width; ++x) {
            uint8_t* out = &p.samples[(static_cast<size_t>(y) * width + x) * p.channels];
            if (bitsPerPixel == 24) std::memcpy(out, row + 3 * x, 3);
            else if (bitsPerPixel == 8) out[0] = row[x];
            else out[0] = (row[x / 8] >> (7 - x % 8)) & 1 ? 255 : 0;
        }
    }
    return p;
}

Picture PictureFromTiff(const std::string& path) {
    Picture p;
    TIFFSetWarningHandler(nullptr);  // the directory's T4, T6, Predictor and empty ColorMap entries are named as unknown
    TIFF* tif = TIFFOpen(path.c_str(), "r");
    if (!tif) return p;
    uint32_t w = 0, h = 0;
    uint16_t bits = 0, spp = 1, photometric = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);
    // A libtiff scanline is packed without padding, so the joined lines have the layout
    // PictureFromRows expects.
    std::vector<uint8_t> line(TIFFScanlineSize(tif));
    std::vector<uint8_t> rows;
    for (uint32_t y = 0; y < h; ++y) {
        // An unreadable row gives an empty picture instead of a partial one.
        if (TIFFReadScanline(tif, line.data(), y) < 0) {
            TIFFClose(tif);
            return Picture{};
        }
        rows.insert(rows.end(), line.begin(), line.end());
    }
    TIFFClose(tif);
    const int bpp = spp == 3 ? 24 : bits;
    p = PictureFromRows(rows, static_cast<int>(w), static_cast<int>(h), bpp);
    // Here 0 stands for white, so samples are inverted to keep 0 as black in the finished picture.
    if (photometric == PHOTOMETRIC_MINISWHITE)
        for (uint8_t& v : p.samples) v = static_cast<uint8_t>(255 - v);
    return p;
}

Picture PictureFromQImage(const std::string& path, int channels) {
    Picture p;
    QImage image(QString::fromStdString(path));
    if (image.isNull()) return p;
    image = image.convertToFormat(channels == 3 ? QImage::Format_RGB888 : QImage::Format_Grayscale8);
    p.width = image.width();
    p.height = image.height();
    p.channels = channels;
    for (int y = 0; y < p.height; ++y) {
        const uint8_t* row = image.constScanLine(y);
        // QImage aligns its scan lines to 4 bytes; copying only width * channels bytes leaves that
        // padding out.
        p.samples.insert(p.samples.end(), row, row + static_cast<size_t>(p.width) * channels);
    }
    return p;
}

void TransferTest::SetUp() {
    SourceTest::SetUp();
    plat::SetManualClockStep(1);  // every reading of the clock moves it on: the settling second ends
    SetDsmEntryForTests(AcceptingSourceManager);
    Open();
    // Counted after Open, so blocks the open source holds belong to the baseline and only what a
    // transfer leaves behind shows as a difference.
    blocksBefore_ = plat::GlobalBlocksInUse();
}

// Injected failures and space limits are lifted first so that they cannot disturb the closing. The
// source is closed while the card and the manager entry are still in place.
void TransferTest::TearDown() {
    plat::FailGlobalAllocAt(0);
    plat::FailFileWriteAt(0);
    plat::FailFileReadAt(0);
    plat::FailFileSeekAt(0);
    plat::SetDiskFreeForTests(UINT64_MAX);
    plat::SetFolderDiskFreeForTests("", UINT64_MAX);
    plat::SetFreeSpaceForTests(UINT32_MAX);
    Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &sourceId_);
    dev::ShutDownMachine();
    SetDsmEntryForTests(nullptr);
    SourceTest::TearDown();
}

// The card's address and interrupt must match the Port and Irq that Configure writes. A failed
// assertion leaves only this function, before the settings are written.
void TransferTest::Boot(const ScanSetup& setup, double speed, double stopAfter, double pause) {
    dev::MachineOptions options;
    options.card = 0x100;
    options.irq = 5;
    options.model = setup.model;
    options.page = dev::DefaultPagePath();
    ASSERT_FALSE(options.page.empty()) << "no test chart";
    options.speed = speed;
    options.pause = pause;
    options.stopAfter = stopAfter;
    std::string error;
    // On the manual clock the card serves each line's interrupt before the
    // clock moves on: the scan runs in lock step with the card.
    ASSERT_TRUE(dev::BootMachine(options, &error)) << error;
    Configure(setup);
}

// Can also be called alone between transfers to change the frame without booting the card again.
void TransferTest::Configure(const ScanSetup& setup) {
    setup_ = setup;
    ScanSettingsRecord& s = ds().ScanSettings;
    s.Type = static_cast<int16_t>(setup.model);
    // The mode is stored per model, so the entries of the other models keep their values.
    s.Mode[setup.model] = static_cast<int16_t>(setup.mode);
    s.PixelClass = PixelClassOfMode(setup.mode);
    s.XResolution = s.YResolution = static_cast<int16_t>(setup.dpi);
    s.Width = static_cast<int16_t>(setup.width);
    s.Height = static_cast<int16_t>(setup.height);
    s.Left = 0;
    s.Right = static_cast<int16_t>(setup.width);
    s.UseInch = 1;
    s.Port = 0x100;
    s.Irq = 5;
    s.WarmUp = 2;
    s.TimeOut = 3;
    // Gamma and brightness stay off so that gray values can be compared with the chart's own.
    s.EnableGamma = 0;
    s.EnableBrightness = 0;
}

void TransferTest::Enable() {
    if (ds().SourceState == 600) return;  // announced already
    TW_USERINTERFACE ui{};
    ui.ShowUI = 0;
    ASSERT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
    ASSERT_EQ(ds().SourceState, 600);
}

TW_UINT16 TransferTest::EndXfer(TW_UINT16* count) {
    TW_PENDINGXFERS pending{};
    TW_UINT16 rc = Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    if (count) *count = pending.Count;
    return rc;
}

// With transfers still pending the source is already back in state 600 and nothing more is needed.
// After the last one it is in state 500 and has to be disabled before it can be enabled again.
void TransferTest::Again() {
    EXPECT_EQ(EndXfer(), TWRC_SUCCESS);
    if (ds().SourceState == 500) {
        TW_USERINTERFACE ui{};
        ASSERT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
        Enable();
    }
}

TW_UINT16 TransferTest::Reset() {
    TW_PENDINGXFERS pending{};
    return Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
}

// The caller of the source owns the returned block, so it is freed here even when no picture is
// wanted; otherwise the block count would not return to its baseline. Any result but done must
// leave the handle null.
TW_UINT16 TransferTest::NativeXfer(Picture* picture) {
    TW_HANDLE handle = nullptr;
    TW_UINT16 rc = Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
    if (rc == TWRC_XFERDONE) {
        EXPECT_NE(handle, nullptr);
        if (handle && picture) {
            *picture = PictureFromDib(plat::GlobalLock(handle));
            plat::GlobalUnlock(handle);
        }
        if (handle) plat::GlobalFree(handle);
    } else {
        EXPECT_EQ(handle, nullptr);
    }
    return rc;
}

TW_UINT16 TransferTest::FileXfer(const std::string& path, TW_UINT16 format, Picture* picture) {
    TW_SETUPFILEXFER setup{};
    std::snprintf(setup.FileName, sizeof setup.FileName, "%s", path.c_str());
    setup.Format = format;
    setup.VRefNum = -1;
    // The file can be named in states 400 to 600; a transfer asked again in
    // state 700 writes to the name set before.
    if (ds().SourceState <= 600) {
        EXPECT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
    }
    // Passes no data: the source takes name and format from the earlier setup. In state 700 the
    // path must therefore be the one set before, or the wrong file is read back.
    TW_UINT16 rc = Call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
    if (rc == TWRC_XFERDONE && picture) {
        const int channels = ds().ScanSettings.PixelClass == 3 ? 3 : 1;
        *picture = format == TWFF_TIFF ? PictureFromTiff(path) : PictureFromQImage(path, channels);
    }
    return rc;
}

TW_UINT16 TransferTest::MemoryXfer(Picture* picture, uint32_t bufferBytes, std::vector<TW_IMAGEMEMXFER>* strips) {
    std::vector<uint8_t> buffer(bufferBytes);
    std::vector<uint8_t> rows;
    TW_UINT16 rc;
    uint32_t columns = 0, height = 0;
    // The bound ends the test if the source never reports the last strip.
    for (int call = 0; call < 100000; ++call) {
        TW_IMAGEMEMXFER x{};
        x.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
        x.Memory.Length = bufferBytes;
        x.Memory.TheMem = buffer.data();
        rc = Call(DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x);
        if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) break;
        if (strips) strips->push_back(x);
        // Strips must follow one another without gap or overlap: after a first strip of 79 rows of
        // 826 bytes, offset 79 has to match 65254 collected bytes.
        EXPECT_EQ(x.YOffset * x.BytesPerRow, rows.size());
        rows.insert(rows.end(), buffer.begin(), buffer.begin() + x.BytesWritten);
        columns = x.Columns;
        // The height is summed from the strips received, for example 5 * 79 + 5 = 400, and not
        // taken from the requested frame.
        height += x.Rows;
        if (rc == TWRC_XFERDONE) break;
    }
    if (rc == TWRC_XFERDONE && picture) {
        const int16_t pixelClass = ds().ScanSettings.PixelClass;
        *picture = PictureFromRows(rows, static_cast<int>(columns), static_cast<int>(height),
                                   pixelClass == 3 ? 24 : pixelClass == 1 ? 8 : 1);
    }
    return rc;
}
