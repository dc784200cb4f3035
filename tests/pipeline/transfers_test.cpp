// Whole transfers through DS_Entry on the manual clock, the simulated card
// scanning the test chart: every model and its modes, the three transfer
// mechanisms against each other, and the ways a scan ends early or fails.
#include <tiffio.h>

#include <QImage>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>

#include "devices/test_chart.h"
#include "platform/gdi/display.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/files.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/profile.h"
#include "platform/progress_sink.h"
#include "source/data_segment.h"
#include "tests/pipeline/transfer_fixture.h"

namespace {

namespace chart = dev::chart;

// Mean over all channels of the box of half-size r inches around (x, y) inches.
double GrayAt(const Picture& p, double x, double y, double r, int dpi) {
    double sum = 0;
    for (int c = 0; c < p.channels; ++c)
        sum += p.Mean(PixelAt(x - r, dpi), PixelAt(y - r, dpi), PixelAt(x + r, dpi) + 1, PixelAt(y + r, dpi) + 1, c);
    return sum / p.channels;
}

// Dark runs along a row (across) or a column (down) between two positions in inches.
int DarkRuns(const Picture& p, double from, double to, double at, int dpi, bool across) {
    int runs = 0;
    bool dark = false;
    for (int i = PixelAt(from, dpi); i < PixelAt(to, dpi); ++i) {
        const int x = across ? i : PixelAt(at, dpi), y = across ? PixelAt(at, dpi) : i;
        double v = 0;
        for (int c = 0; c < p.channels; ++c) v += p.At(x, y, c);
        const bool now = v / p.channels < 128;
        if (now && !dark) ++runs;
        dark = now;
    }
    return runs;
}

void CheckChart(const Picture& p, const ScanSetup& setup) {
    const int dpi = setup.dpi;
    ASSERT_EQ(p.width, LengthToPixels(static_cast<int16_t>(setup.width), static_cast<int16_t>(dpi)));
    ASSERT_EQ(p.height, LengthToPixels(static_cast<int16_t>(setup.height), static_cast<int16_t>(dpi)));
    const int16_t pixelClass = PixelClassOfMode(setup.mode);
    const bool halftone = setup.mode >= ModeMesh && setup.mode <= ModeUserDefine;

    // Edge marks: the ticks every inch from the left edge, white between them.
    for (int k = 0; k < chart::kTickCount; ++k) {
        const double x = chart::kTickX[k];
        EXPECT_LT(GrayAt(p, x + chart::kTickWidth / 2, 0.25, 0.01, dpi), 80) << "tick " << k;
        if (x + 0.5 < setup.width / 100.0) {
            EXPECT_GT(GrayAt(p, x + 0.5, 0.25, 0.01, dpi), 180) << "between ticks " << k;
        }
    }
    EXPECT_LT(GrayAt(p, 2.6, chart::kTopRule.y + 0.025, 0.01, dpi), 80) << "top rule";

    // The gray ramp, step by step.
    const double stepWidth = chart::kRamp.w / chart::kRampSteps;
    const double rampY = chart::kRamp.y + chart::kRamp.h / 2;
    for (int i = 0; i < chart::kRampSteps; ++i) {
        const double v = GrayAt(p, chart::kRamp.x + (i + 0.5) * stepWidth, rampY, 0.06, dpi);
        const int expected = chart::RampValue(i);
        // The built-in matrices hold the thresholds 0, 2, ..., 126 once each.
        const double dithered = 255.0 * std::min(64, expected / 2 + 1) / 64;
        if (pixelClass != 0) {
            EXPECT_NEAR(v, expected, 20) << "ramp step " << i;
        } else if (halftone) {
            EXPECT_NEAR(v, dithered, 30) << "ramp step " << i;
        } else if (i <= 5) {
            EXPECT_LT(v, 40) << "ramp step " << i;
        } else if (i >= 10) {
            EXPECT_GT(v, 215) << "ramp step " << i;
        }
    }
    if (halftone) {
        EXPECT_GT(GrayAt(p, 1.6, rampY, 0.06, dpi) - GrayAt(p, 0.4, rampY, 0.06, dpi), 100);
        return;  // line pairs are not kept by a dither
    }

    if (setup.height < 340) return;  // the line pairs lie further down the page

    // Line pairs of 25 per inch: across (horizontal resolution) and down (vertical).
    const double left = chart::kPairBlockLeft[0];
    const int across = DarkRuns(p, left + 0.05, left + 1.15, chart::kVerticalBarsTop + 0.3, dpi, true);
    EXPECT_GE(across, 26);
    EXPECT_LE(across, 29);
    const int down = DarkRuns(p, chart::kHorizontalBarsTop + 0.05, chart::kHorizontalBarsTop + 0.55, left + 0.6, dpi, false);
    EXPECT_GE(down, 11);
    EXPECT_LE(down, 14);

    // Colour patches: each in its own channels.
    if (pixelClass == 3) {
        for (int i = 0; i < chart::kPatchCount; ++i) {
            const double x = chart::kPatchLeft + i * chart::kPatchPitch + chart::kPatchWidth / 2;
            const double y = chart::kPatchTop + chart::kPatchHeight / 2;
            const uint8_t want[3] = {chart::kPatches[i].r, chart::kPatches[i].g, chart::kPatches[i].b};
            for (int c = 0; c < 3; ++c) {
                const double v = p.Mean(PixelAt(x - 0.1, dpi), PixelAt(y - 0.1, dpi), PixelAt(x + 0.1, dpi),
                                        PixelAt(y + 0.1, dpi), c);
                if (want[c]) EXPECT_GT(v, 200) << "patch " << i << " channel " << c;
                else EXPECT_LT(v, 55) << "patch " << i << " channel " << c;
            }
        }
    }
}

std::string Describe(const ScanSetup& s) {
    char text[64];
    std::snprintf(text, sizeof text, "model %d mode %d at %d dpi", s.model, s.mode, s.dpi);
    return text;
}

// Files left in a folder whose names start with `prefix` (any case).
int FilesStartingWith(const std::string& folder, const char* prefix) {
    int n = 0;
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* e = readdir(dir))
            if (strncasecmp(e->d_name, prefix, std::strlen(prefix)) == 0) ++n;
        closedir(dir);
    }
    return n;
}

bool Exists(const std::string& path) { return plat::OpenFile(path.c_str(), nullptr, plat::OF_EXIST) != plat::HFILE_ERROR; }

long FileSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? static_cast<long>(in.tellg()) : -1;
}

class Transfers : public TransferTest {
protected:
    void SetUp() override {
        TransferTest::SetUp();
        setenv("TMPDIR", temp_.path.c_str(), 1);
    }
    void TearDown() override {
        for (int id : listeners_) plat::RemoveClockListener(id);
        plat::SetProgressSink(nullptr);
        TransferTest::TearDown();
        unsetenv("TMPDIR");
    }

    // The user presses Stop (or confirms an abort) once `lines` lines have been taken.
    void InterruptAfter(uint16_t lines, bool abort) {
        listeners_.push_back(plat::AddClockListener([lines, abort](plat::DWORD) {
            DataSegment& d = ds();
            if (d.Scanning && d.LinesTaken >= lines) (abort ? d.AbortRequested : d.StopRequested) = 1;
        }));
    }

    void ExpectNothingLeft() {
        EXPECT_EQ(plat::GlobalBlocksInUse(), blocksBefore_);
        EXPECT_EQ(plat::OpenFilesInUse(), 0);
        EXPECT_EQ(FilesStartingWith(temp_.path, "qz"), 0);
        EXPECT_EQ(ds().PreviewPalette, nullptr);
        EXPECT_EQ(ds().ColorTree, nullptr);
        EXPECT_EQ(ds().Scanning, 0);
    }

    void ExpectNoOverrun() {
        if (dev::ScannerCard* card = dev::BootedCard()) {
            EXPECT_EQ(card->Status().overruns, 0u);
        }
    }

    TempDir temp_;
    std::vector<int> listeners_;
};

// Every model in its modes, at resolutions that take the doubling and
// widening paths, through the native transfer.
TEST_F(Transfers, EveryModelAndModeShowsTheChart) {
    const ScanSetup cases[] = {
        {1, ModeGray, 200, 413, 350},      {1, ModeBayer, 200, 413, 350},     {1, ModeLineart, 300, 413, 350},
        {0, ModeColor, 600, 413, 350},     {0, ModeGray, 600, 413, 350},      {0, ModeMesh, 600, 413, 350},
        {0, ModeLineart, 600, 413, 350},   {0, ModeColor, 300, 413, 350},
        {2, ModeColor, 300, 413, 350},     {2, ModeGray, 300, 413, 350},      {2, ModeSpiral, 300, 413, 350},
        {2, ModeLineart, 300, 413, 350},   {2, ModeOcrGray, 300, 413, 350},   {2, ModeOcrLineart, 300, 413, 350},
    };
    for (const ScanSetup& c : cases) {
        SCOPED_TRACE(Describe(c));
        Boot(c);
        Enable();
        Picture p;
        ASSERT_EQ(NativeXfer(&p), TWRC_XFERDONE);
        ExpectNoOverrun();
        CheckChart(p, c);
        EXPECT_EQ(ds().ScanSettings.ImageRows, p.height);
        ExpectNothingLeft();
        Again();
    }
}

TEST_F(Transfers, NativeBitmapHeaderAndProgress) {
    std::vector<std::pair<std::string, int>> seen;
    plat::SetProgressSink([&](const std::string& text, int percent) { seen.emplace_back(text, percent); });
    Boot({1, ModeGray, 200, 413, 200});
    Enable();
    TW_HANDLE handle = nullptr;
    ASSERT_EQ(Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_XFERDONE);
    EXPECT_EQ(ds().SourceState, 700);
    EXPECT_EQ(Status(), TWCC_SUCCESS);
    auto* base = static_cast<uint8_t*>(plat::GlobalLock(handle));
    plat::BITMAPINFOHEADER h;
    std::memcpy(&h, base, sizeof h);
    EXPECT_EQ(+h.biSize, 40u);
    EXPECT_EQ(+h.biWidth, 826);
    EXPECT_EQ(+h.biHeight, 400);
    EXPECT_EQ(+h.biPlanes, 1);
    EXPECT_EQ(+h.biBitCount, 8);
    EXPECT_EQ(+h.biCompression, 0u);
    EXPECT_EQ(+h.biSizeImage, 828u * 400u);
    EXPECT_EQ(+h.biXPelsPerMeter, 0);
    EXPECT_EQ(+h.biClrUsed, 0u);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(base[40 + 4 * i], i);
        EXPECT_EQ(base[40 + 4 * i + 2], i);
    }
    // Bottom-up: the top rule (scanned first) lies near the end of the block.
    const uint8_t* pixels = base + 40 + 1024;
    EXPECT_LT(pixels[(399 - PixelAt(0.12, 200)) * 828 + 300], 60);
    EXPECT_GT(pixels[(PixelAt(0.12, 200)) * 828 + 300], 200);
    EXPECT_EQ(pixels[5 * 828 + 826], 0);  // padding
    plat::GlobalUnlock(handle);
    plat::GlobalFree(handle);

    // The progress line reached the application: "Scanning..." and rising figures, then cleared.
    bool scanning = false;
    int highest = 0;
    for (auto& [text, percent] : seen) {
        scanning |= text == "Scanning...";
        if (text == "Scanning...") highest = std::max(highest, percent);
    }
    EXPECT_TRUE(scanning);
    EXPECT_GE(highest, 90);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.back().first, "");
    EXPECT_EQ(seen.back().second, 0);

    TW_IMAGEINFO info{};
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(+info.ImageLength, 400);
    TW_UINT16 count = 9;
    EXPECT_EQ(EndXfer(&count), TWRC_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ds().SourceState, 500);
}

// The same scan by native, memory and file transfer (TIFF and BMP, each read
// back by libtiff and QImage) gives the same pixels.
TEST_F(Transfers, SameScanByEveryMechanism) {
    const ScanSetup cases[] = {
        {0, ModeColor, 600, 413, 120},
        {2, ModeColor, 300, 413, 120},
        {1, ModeGray, 200, 413, 150},
        {0, ModeMesh, 600, 413, 100},
        {2, ModeLineart, 300, 413, 120},
        {1, ModeLineart, 300, 401, 151},  // odd row count and row bytes
    };
    for (const ScanSetup& c : cases) {
        SCOPED_TRACE(Describe(c));
        Boot(c);
        Enable();
        Picture native, memory, tiff, bmp, tiffByQt;
        ASSERT_EQ(NativeXfer(&native), TWRC_XFERDONE);
        ExpectNoOverrun();
        Again();
        ASSERT_EQ(MemoryXfer(&memory), TWRC_XFERDONE);
        Again();
        const std::string tiffPath = files_.File("scan.tif"), bmpPath = files_.File("scan.bmp");
        ASSERT_EQ(FileXfer(tiffPath, TWFF_TIFF, &tiff), TWRC_XFERDONE);
        tiffByQt = PictureFromQImage(tiffPath, native.channels);
        Again();
        ASSERT_EQ(FileXfer(bmpPath, TWFF_BMP, &bmp), TWRC_XFERDONE);
        EXPECT_EQ(FileSize(bmpPath), static_cast<long>((14 + 40 + (native.channels == 3 ? 4 : c.mode == ModeGray ? 1024 : 8)) +
                                                       static_cast<long>(((native.width * (native.channels == 3 ? 24 : c.mode == ModeGray ? 8 : 1) + 31) / 32) * 4) * native.height));
        ASSERT_GT(native.height, 0);
        EXPECT_TRUE(memory.samples == native.samples) << "memory";
        EXPECT_TRUE(tiff.samples == native.samples) << "tiff by libtiff";
        EXPECT_TRUE(tiffByQt.samples == native.samples) << "tiff by QImage";
        EXPECT_TRUE(bmp.samples == native.samples) << "bmp by QImage";
        EXPECT_EQ(bmp.width, native.width);
        EXPECT_EQ(bmp.height, native.height);
        ExpectNothingLeft();
        Again();
    }
}

// Above 400 dpi the colour scanners double each line; at 500 and 700 dpi a
// length can ask an odd number of rows. Every mechanism gives that many
// rows, all scanned: the last is the one a longer scan has there, not a row
// left black.
TEST_F(Transfers, DoubledScansOfAnOddRowCountEndWithAScannedRow) {
    const ScanSetup cases[] = {{0, ModeColor, 500, 413, 67}, {2, ModeGray, 700, 413, 67}};
    for (const ScanSetup& c : cases) {
        SCOPED_TRACE(Describe(c));
        const int rows = c.dpi * c.height / 100;
        ASSERT_EQ(rows % 2, 1);
        Boot(c);
        Enable();
        Picture native, memory, tiff, longer;
        ASSERT_EQ(NativeXfer(&native), TWRC_XFERDONE);
        Again();
        ASSERT_EQ(MemoryXfer(&memory), TWRC_XFERDONE);
        Again();
        ASSERT_EQ(FileXfer(files_.File("odd.tif"), TWFF_TIFF, &tiff), TWRC_XFERDONE);
        EXPECT_EQ(ds().ScanSettings.ImageRows, rows);
        Again();
        ScanSetup taller = c;
        taller.height = c.height + 1;
        Configure(taller);
        ASSERT_EQ(NativeXfer(&longer), TWRC_XFERDONE);
        EXPECT_EQ(native.height, rows);
        EXPECT_TRUE(memory.samples == native.samples) << "memory";
        EXPECT_TRUE(tiff.samples == native.samples) << "tiff";
        ASSERT_GT(longer.height, rows);
        const size_t rowSamples = static_cast<size_t>(native.width) * native.channels;
        EXPECT_TRUE(std::equal(native.samples.begin(), native.samples.end(), longer.samples.begin()))
            << "the rows are those of the longer scan";
        const auto last = native.samples.end() - static_cast<std::ptrdiff_t>(rowSamples);
        EXPECT_FALSE(std::all_of(last, native.samples.end(), [](uint8_t v) { return v == 0; })) << "a black last row";
        Again();
    }
}

// Stopped after some rows: what was scanned is kept, and the headers say so.
TEST_F(Transfers, StopKeepsTheRowsScanned) {
    const ScanSetup setup{1, ModeGray, 200, 413, 200};
    Boot(setup);
    Enable();
    Picture full;
    ASSERT_EQ(NativeXfer(&full), TWRC_XFERDONE);
    Again();
    InterruptAfter(120, false);

    Picture native;
    ASSERT_EQ(NativeXfer(&native), TWRC_XFERDONE);
    const int rows = native.height;
    EXPECT_GE(rows, 120);
    EXPECT_LE(rows, 124);
    EXPECT_EQ(ds().ScanSettings.ImageRows, rows);
    TW_IMAGEINFO info{};
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info), TWRC_SUCCESS);
    EXPECT_EQ(+info.ImageLength, rows);
    auto firstRows = [&](const Picture& p) {
        return std::vector<uint8_t>(full.samples.begin(), full.samples.begin() + static_cast<long>(p.width) * p.height);
    };
    EXPECT_TRUE(native.samples == firstRows(native));

    for (TW_UINT16 format : {TWFF_TIFF, TWFF_BMP}) {
        SCOPED_TRACE(format == TWFF_TIFF ? "tiff" : "bmp");
        Again();
        const std::string path = files_.File(format == TWFF_TIFF ? "stop.tif" : "stop.bmp");
        Picture p;
        ASSERT_EQ(FileXfer(path, format, &p), TWRC_XFERDONE);
        EXPECT_GE(p.height, 120);
        EXPECT_LE(p.height, 124);
        EXPECT_TRUE(p.samples == firstRows(p));
        if (format == TWFF_TIFF) {
            TIFFSetWarningHandler(nullptr);
            TIFF* tif = TIFFOpen(path.c_str(), "r");
            ASSERT_NE(tif, nullptr);
            uint32_t length = 0;
            uint64_t* counts = nullptr;
            TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &length);
            TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
            EXPECT_EQ(length, static_cast<uint32_t>(p.height));
            uint64_t total = 0;  // libtiff hands a large single strip out in pieces
            for (uint32_t i = 0; i < TIFFNumberOfStrips(tif); ++i) total += counts[i];
            EXPECT_EQ(total, 826u * p.height);
            TIFFClose(tif);
            EXPECT_EQ(FileSize(path), 258 + 826L * p.height);
        } else {
            std::ifstream in(path, std::ios::binary);
            uint8_t header[26];
            in.read(reinterpret_cast<char*>(header), sizeof header);
            const uint32_t bfSize = header[2] | header[3] << 8 | header[4] << 16 | uint32_t(header[5]) << 24;
            EXPECT_EQ(static_cast<long>(bfSize), FileSize(path));
            EXPECT_EQ(header[22] | header[23] << 8, p.height);
        }
    }
    ExpectNothingLeft();
}

// Stop before the first line, abort and time-out give nothing, leave nothing.
TEST_F(Transfers, CancelledScansLeaveNothing) {
    enum End { kStopAtOnce, kAbort, kTimeOut };
    for (End end : {kStopAtOnce, kAbort, kTimeOut}) {
        for (int mechanism = 0; mechanism < 3; ++mechanism) {
            SCOPED_TRACE(testing::Message() << "end " << end << " mechanism " << mechanism);
            for (int id : listeners_) plat::RemoveClockListener(id);
            listeners_.clear();
            // Colour 800 at 600 dpi: the file transfer goes through the temporary file.
            const ScanSetup setup{0, ModeLineart, 600, 413, 200};
            Boot(setup, 2.0, end == kTimeOut ? 0.5 : -1.0);
            Enable();
            if (end == kStopAtOnce) InterruptAfter(0, false);
            if (end == kAbort) InterruptAfter(100, true);
            const std::string path = files_.File("cancel.bmp");
            TW_UINT16 rc = mechanism == 0   ? NativeXfer(nullptr)
                           : mechanism == 1 ? FileXfer(path, TWFF_BMP, nullptr)
                                            : MemoryXfer(nullptr);
            EXPECT_EQ(rc, TWRC_CANCEL);
            EXPECT_EQ(Status(), TWCC_SUCCESS);
            EXPECT_EQ(ds().TimedOut, end == kTimeOut ? 1 : 0);
            EXPECT_FALSE(Exists(path));
            EXPECT_EQ(ds().MemXferState.Fresh, 1);
            EXPECT_EQ(ds().SourceState, 700);
            EXPECT_TRUE(boxes_.boxes.empty());
            ExpectNothingLeft();
            Again();
        }
    }
}

TEST_F(Transfers, LowMemoryAndDiskSpace) {
    const ScanSetup setup{1, ModeGray, 200, 413, 150};
    Boot(setup);
    Enable();
    Picture reference;
    ASSERT_EQ(NativeXfer(&reference), TWRC_XFERDONE);
    Again();

    // Not enough memory: the native transfer tells the user before it scans.
    plat::SetFreeSpaceForTests(826 * 300);
    EXPECT_EQ(NativeXfer(nullptr), TWRC_CANCEL);
    EXPECT_EQ(Status(), TWCC_OPERATIONERROR);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text, "Memory space not enough.");
    EXPECT_EQ(boxes_.boxes[0].caption, "Scanner TWAIN Source Error");
    ExpectNothingLeft();
    Again();

    // The memory transfer says nothing and scans into a file of its own instead.
    boxes_.boxes.clear();
    Picture memory;
    ASSERT_EQ(MemoryXfer(&memory), TWRC_XFERDONE);
    EXPECT_TRUE(boxes_.boxes.empty());
    EXPECT_TRUE(memory.samples == reference.samples);
    EXPECT_FALSE(Exists(ds().FileSetup.FileName));
    ExpectNothingLeft();
    Again();
    plat::SetFreeSpaceForTests(UINT32_MAX);

    // Not enough disk: box, cancel, no file.
    plat::SetDiskFreeForTests(826 * (300 + 150));  // the image and half again is just not below it
    const std::string path = files_.File("full.tif");
    EXPECT_EQ(FileXfer(path, TWFF_TIFF, nullptr), TWRC_CANCEL);
    EXPECT_EQ(Status(), TWCC_OPERATIONERROR);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text, "Hard disk space not enough.");
    EXPECT_FALSE(Exists(path));
    ExpectNothingLeft();
    Again();
    plat::SetDiskFreeForTests(UINT64_MAX);

    // The fallback writes a TIFF of its own whatever format the application
    // set for file transfers: a BMP setting no longer stops it.
    plat::SetFreeSpaceForTests(826 * 300);
    ds().FileSetup.Format = TWFF_BMP;
    boxes_.boxes.clear();
    EXPECT_EQ(MemoryXfer(&memory), TWRC_XFERDONE);
    EXPECT_TRUE(memory.samples == reference.samples);
    ExpectNothingLeft();
}

// The memory transfer's fallback scans into a temporary file of its own: the
// file the application named for file transfers is neither written nor
// deleted, whether the fallback gives the image, is cancelled or fails.
TEST_F(Transfers, MemoryFallbackLeavesTheApplicationsFileAlone) {
    enum End { kDone, kTimedOut, kDiskFull };
    for (End end : {kDone, kTimedOut, kDiskFull}) {
        SCOPED_TRACE(testing::Message() << "end " << end);
        Boot(ScanSetup{1, ModeGray, 200, 413, 150}, 2.0, end == kTimedOut ? 0.5 : -1.0);
        Enable();
        const std::string named = files_.File("mine.tif");
        { std::ofstream(named) << "the application's own data"; }
        TW_SETUPFILEXFER setup{};
        std::snprintf(setup.FileName, sizeof setup.FileName, "%s", named.c_str());
        setup.Format = TWFF_TIFF;
        ASSERT_EQ(Call(DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup), TWRC_SUCCESS);
        plat::SetFreeSpaceForTests(826 * 100);  // no room in memory: the file pipeline takes over
        if (end == kDiskFull) plat::SetDiskFreeForTests(1000);
        Picture picture;
        const TW_UINT16 rc = MemoryXfer(&picture);
        plat::SetFreeSpaceForTests(UINT32_MAX);
        plat::SetDiskFreeForTests(UINT64_MAX);
        EXPECT_EQ(rc, end == kDone ? TWRC_XFERDONE : TWRC_CANCEL);
        if (end == kDone) {
            EXPECT_EQ(picture.height, 300);
        }
        std::ifstream in(named);
        std::string kept((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(kept, "the application's own data");
        EXPECT_EQ(FilesStartingWith(temp_.path, "twa"), 0);  // the fallback's own file is gone too
        EXPECT_EQ(ds().MemXferState.File[0], '\0');
        ExpectNothingLeft();
        if (ds().SourceState == 700) EndXfer();
        if (ds().SourceState == 600) Reset();
        TW_USERINTERFACE ui{};
        ASSERT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
        boxes_.boxes.clear();
    }
}

// The source reads the user's saved settings when it is opened: a scan
// without the dialog drives the card at the saved port (140H here, where
// the card is jumpered) and scans the saved frame, resolution and length.
TEST_F(Transfers, SavedSettingsScanWithoutTheDialog) {
    ASSERT_EQ(Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &sourceId_), TWRC_SUCCESS);
    dev::MachineOptions card;
    card.card = 0x140;
    card.irq = 5;
    card.model = 1;
    card.page = dev::DefaultPagePath();
    card.speed = 2.0;
    card.pause = 1.5;
    std::string error;
    ASSERT_TRUE(dev::BootMachine(card, &error)) << error;
    const std::pair<const char*, const char*> saved[] = {
        {"Port", "320"},  {"IRQ", "5"},        {"Type", "1"},    {"X-Resolution", "100"}, {"Y-Resolution", "100"},
        {"Width", "200"}, {"Height", "100"},   {"Left", "100"},  {"UseInch", "1"},        {"TimeOut", "3"},
        {"Enable Brightness", "1"}, {"Enable Gamma", "1"}, {"Gamma", "150"},
    };
    for (const auto& [key, value] : saved) plat::WritePrivateProfileString("Trevolux.Ds", key, value, "Trevolux.Set");
    plat::WritePrivateProfileString("Gray800Scanner", "Mode", "1", "Trevolux.Set");
    plat::WritePrivateProfileString("Gray800Scanner", "GrayBrightness", "40", "Trevolux.Set");

    Open();
    const ScanSettingsRecord& s = ds().ScanSettings;
    EXPECT_EQ(s.Port, 0x140);
    EXPECT_EQ(s.Right, 300);  // the frame follows its left edge and the saved width
    EXPECT_EQ(ds().BrightnessByte, 40);  // the saved tone reaches the card and the capture
    EXPECT_EQ(ds().GammaInCapture, 1);
    Enable();
    Picture picture;
    ASSERT_EQ(NativeXfer(&picture), TWRC_XFERDONE) << "condition " << Status();
    EXPECT_EQ(picture.width, 200);  // 2 in at 100 dpi
    EXPECT_EQ(picture.height, 100);
    EXPECT_TRUE(boxes_.boxes.empty());
}

// Every allocation of a native transfer failing in turn: a clean failure
// with nothing leaked, or (past the allocations that matter) the right image.
TEST_F(Transfers, AllocationFailuresLeaveNothing) {
    const ScanSetup setup{0, ModeColor, 600, 413, 40};
    Boot(setup);
    Enable();
    Picture reference;
    ASSERT_EQ(NativeXfer(&reference), TWRC_XFERDONE);
    Again();
    int failures = 0;
    for (unsigned n = 1; n <= 12; ++n) {
        SCOPED_TRACE(testing::Message() << "allocation " << n);
        plat::FailGlobalAllocAt(n);
        Picture p;
        TW_UINT16 rc = NativeXfer(&p);
        plat::FailGlobalAllocAt(0);
        if (rc == TWRC_XFERDONE) {
            // Also when the flip found no memory of its own: never upside down.
            EXPECT_TRUE(p.samples == reference.samples);
        } else {
            ++failures;
            EXPECT_EQ(rc, TWRC_FAILURE);
            EXPECT_EQ(Status(), TWCC_LOWMEMORY);
        }
        ExpectNothingLeft();
        Again();
    }
    EXPECT_GE(failures, 2);  // the bitmap and the row buffer at least
}

// A write, seek or read that fails anywhere in the file transfer ends it with
// a failure and no file, never with a short file reported as done.
TEST_F(Transfers, FileErrorsEndTheTransfer) {
    // 0.3 in at 600 dpi on the colour 800: 90 lines, each stored twice in the
    // temporary file, widened into 180 rows, then the BMP rows reversed. Rows
    // go to the disk in blocks; the reversal's seeks write each block out:
    // 186 writes in all.
    const ScanSetup setup{0, ModeLineart, 600, 413, 30};
    Boot(setup);
    Enable();
    const std::string path = files_.File("errors.bmp");
    struct Case {
        void (*inject)(unsigned);
        unsigned n;
    } cases[] = {
        {plat::FailFileWriteAt, 1},   {plat::FailFileWriteAt, 3},   {plat::FailFileWriteAt, 4},
        {plat::FailFileWriteAt, 5},   {plat::FailFileWriteAt, 6},   {plat::FailFileWriteAt, 10},
        {plat::FailFileWriteAt, 50},  {plat::FailFileWriteAt, 100}, {plat::FailFileWriteAt, 150},
        {plat::FailFileWriteAt, 185}, {plat::FailFileWriteAt, 186},
        {plat::FailFileSeekAt, 1},    {plat::FailFileSeekAt, 2},    {plat::FailFileSeekAt, 4},
        {plat::FailFileSeekAt, 50},   {plat::FailFileReadAt, 1},    {plat::FailFileReadAt, 90},
        {plat::FailFileReadAt, 181},  {plat::FailFileReadAt, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.inject == plat::FailFileWriteAt ? "write " : c.inject == plat::FailFileSeekAt ? "seek " : "read ") << c.n);
        c.inject(c.n);
        EXPECT_EQ(FileXfer(path, TWFF_BMP, nullptr), TWRC_FAILURE);
        c.inject(0);
        EXPECT_EQ(Status(), TWCC_OPERATIONERROR);
        EXPECT_FALSE(Exists(path));
        EXPECT_EQ(ds().ScanSettings.ImageRows, 0);
        ExpectNothingLeft();
        Again();
    }
    // Past the last write the file is whole.
    plat::FailFileWriteAt(187);
    Picture p;
    EXPECT_EQ(FileXfer(path, TWFF_BMP, &p), TWRC_XFERDONE);
    plat::FailFileWriteAt(0);
    EXPECT_EQ(p.height, 180);
}

// A scan that widens goes through a temporary file: its disk is tested before
// the scan too (with the output's when both lie on one disk), and a failure
// names the temporary file, not the file the application asked for.
TEST_F(Transfers, TemporaryFileDiskIsTestedAndNamed) {
    // 1 in at 600 dpi on the colour 800: captured at 300 dpi, widened after.
    const ScanSetup setup{0, ModeLineart, 600, 413, 100};
    Boot(setup);
    Enable();
    const std::string path = files_.File("big600.tif");
    const std::string prefix = "Hard disk space not enough for the temporary file " + temp_.path + "/QZ";

    // The temporary folder full, the output's disk free.
    plat::SetFolderDiskFreeForTests(temp_.path, 1000);
    EXPECT_EQ(FileXfer(path, TWFF_TIFF, nullptr), TWRC_CANCEL);
    EXPECT_EQ(Status(), TWCC_OPERATIONERROR);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text.rfind(prefix, 0), 0u) << boxes_.boxes[0].text;
    EXPECT_FALSE(Exists(path));
    ExpectNothingLeft();
    Again();

    // One disk for both: the image and half again (900 rows of 310 bytes)
    // fits, but not with the 600 captured lines of 155 bytes beside it.
    plat::SetFolderDiskFreeForTests(temp_.path, UINT64_MAX);
    // The folder that holds both the test's files and its temporary folder.
    const std::string shared = std::filesystem::path(temp_.path).parent_path().string();
    ASSERT_EQ(files_.path.rfind(shared + "/", 0), 0u);
    plat::SetFolderDiskFreeForTests(shared, 900 * 310 + 600 * 155 - 1);
    boxes_.boxes.clear();
    EXPECT_EQ(FileXfer(path, TWFF_TIFF, nullptr), TWRC_CANCEL);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text, "Hard disk space not enough.");
    ExpectNothingLeft();
    Again();
    plat::SetFolderDiskFreeForTests(shared, 900 * 310 + 600 * 155 + 1);
    EXPECT_EQ(FileXfer(path, TWFF_TIFF, nullptr), TWRC_XFERDONE);
    plat::SetFolderDiskFreeForTests("", UINT64_MAX);
    Again();

    // A write of the temporary file that fails during the scan is named too.
    boxes_.boxes.clear();
    plat::FailFileWriteAt(5);  // past the output's header: the second block of captured lines
    EXPECT_EQ(FileXfer(path, TWFF_TIFF, nullptr), TWRC_FAILURE);
    plat::FailFileWriteAt(0);
    EXPECT_EQ(Status(), TWCC_OPERATIONERROR);
    ASSERT_FALSE(boxes_.boxes.empty());
    EXPECT_EQ(boxes_.boxes[0].text.rfind("Could not write the temporary file " + temp_.path + "/QZ", 0), 0u)
        << boxes_.boxes[0].text;
    EXPECT_FALSE(Exists(path));
    ExpectNothingLeft();
}

// CAP_XFERCOUNT 2: two transfers, counted down, with the states between.
TEST_F(Transfers, TwoTransfersCountedDown) {
    Boot({1, ModeGray, 200, 413, 100});
    TW_CAPABILITY cap{CAP_XFERCOUNT, TWON_ONEVALUE, plat::GlobalAlloc(plat::GHND, sizeof(TW_ONEVALUE))};
    auto* one = static_cast<TW_ONEVALUE*>(plat::GlobalLock(cap.hContainer));
    one->ItemType = TWTY_INT16;
    one->Item = 2;
    plat::GlobalUnlock(cap.hContainer);
    ASSERT_EQ(Call(DG_CONTROL, DAT_CAPABILITY, MSG_SET, &cap), TWRC_SUCCESS);
    plat::GlobalFree(cap.hContainer);
    EXPECT_EQ(ds().PendingCount, 2);
    Enable();
    EXPECT_EQ(ds().PendingCount, 2);  // announcing does not count

    ASSERT_EQ(NativeXfer(nullptr), TWRC_XFERDONE);
    EXPECT_EQ(ds().SourceState, 700);
    TW_PENDINGXFERS pending{};
    EXPECT_EQ(Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_GET, &pending), TWRC_SUCCESS);
    EXPECT_EQ(pending.Count, 1);
    TW_UINT16 count = 0;
    EXPECT_EQ(EndXfer(&count), TWRC_SUCCESS);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(ds().SourceState, 600);

    ASSERT_EQ(FileXfer(files_.File("second.tif"), TWFF_TIFF, nullptr), TWRC_XFERDONE);
    EXPECT_EQ(ds().SourceState, 700);
    EXPECT_EQ(EndXfer(&count), TWRC_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ds().SourceState, 500);
}

// The memory transfer of the 826 x 400 gray scan: six strips, then done.
TEST_F(Transfers, MemoryStripsOfTheGrayScan) {
    Boot({1, ModeGray, 200, 413, 200});
    Enable();
    std::vector<TW_IMAGEMEMXFER> strips;
    Picture p;
    ASSERT_EQ(MemoryXfer(&p, 65536, &strips), TWRC_XFERDONE);
    ASSERT_EQ(strips.size(), 6u);
    const uint32_t offsets[] = {0, 79, 158, 237, 316, 395};
    for (size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(+strips[i].YOffset, offsets[i]);
        EXPECT_EQ(+strips[i].Rows, i < 5 ? 79u : 5u);
        EXPECT_EQ(+strips[i].BytesWritten, strips[i].Rows * 826u);
        EXPECT_EQ(+strips[i].Columns, 826u);
    }
    CheckChart(p, {1, ModeGray, 200, 413, 200});
    TW_UINT16 count = 9;
    EXPECT_EQ(EndXfer(&count), TWRC_SUCCESS);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(ds().SourceState, 500);
    ExpectNothingLeft();
}

// Frames that do not fit: no width at all (no division by it), and a width
// wider than the frame's right edge (no read past the captured line).
TEST_F(Transfers, DegenerateFrames) {
    Boot({1, ModeLineart, 200, 0, 100});
    ds().ScanSettings.Left = ds().ScanSettings.Right = 192;
    Enable();
    Picture p;
    EXPECT_EQ(NativeXfer(&p), TWRC_XFERDONE);
    EXPECT_EQ(p.width, 0);
    Again();
    EXPECT_EQ(MemoryXfer(nullptr), TWRC_FAILURE);  // rows of no bytes cannot be handed out
    EXPECT_EQ(Status(), TWCC_BADVALUE);
    ds().SourceState = 600;

    Configure({1, ModeGray, 200, 413, 100});
    ds().ScanSettings.Right = 100;
    boxes_.boxes.clear();
    EXPECT_EQ(NativeXfer(nullptr), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_BADVALUE);
    Again();
    EXPECT_EQ(FileXfer(files_.File("frame.tif"), TWFF_TIFF, nullptr), TWRC_FAILURE);
    EXPECT_FALSE(Exists(files_.File("frame.tif")));
    ExpectNothingLeft();
}

TEST_F(Transfers, HandlersRefuseOtherMessagesAndStates) {
    TW_HANDLE handle = nullptr;
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle), TWRC_FAILURE);  // state 400
    EXPECT_EQ(Status(), TWCC_SEQERROR);
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr), TWRC_FAILURE);
    EXPECT_EQ(Status(), TWCC_SEQERROR);
    EXPECT_EQ(ds().SourceState, 400);
    Boot({1, ModeGray, 200, 413, 100});
    Enable();
    for (TW_UINT16 dat : {DAT_IMAGENATIVEXFER, DAT_IMAGEFILEXFER, DAT_IMAGEMEMXFER}) {
        EXPECT_EQ(Call(DG_IMAGE, dat, MSG_SET, &handle), TWRC_FAILURE);
        EXPECT_EQ(Status(), TWCC_BADPROTOCOL);
    }
    EXPECT_EQ(Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, nullptr), TWRC_FAILURE);  // nowhere for the handle
    EXPECT_EQ(Status(), TWCC_BADVALUE);
    EXPECT_EQ(ds().SourceState, 600);
}

}  // namespace

// Asked again in state 700 after a transfer that succeeded (no flag left
// set), with the hand gone from the page: a new scan whose time-out runs.
TEST_F(Transfers, RepeatedRequestAfterAnImageTimesOut) {
    Boot({1, ModeGray, 100, 413, 25});
    Enable();
    ASSERT_EQ(NativeXfer(nullptr), TWRC_XFERDONE);
    ASSERT_EQ(ds().SourceState, 700);
    dev::BootedCard()->SetHand(dev::HandMotion{2.0, 1.5, 0.0});  // from now on no line comes
    EXPECT_EQ(NativeXfer(nullptr), TWRC_CANCEL);
    EXPECT_EQ(ds().TimedOut, 1);
    ExpectNothingLeft();
}

// A transfer asked again in state 700, after the last one ended its scan,
// is a new scan: it times out like the first one instead of waiting forever
// for lines from a card that sends none.
TEST_F(Transfers, RepeatedRequestWithoutLinesStillTimesOut) {
    const ScanSetup setup{1, ModeGray, 100, 413, 50};
    Boot(setup, 2.0, 0.0);  // the hand never moves: no line ever arrives
    Enable();
    EXPECT_EQ(NativeXfer(nullptr), TWRC_CANCEL);
    ASSERT_EQ(ds().SourceState, 700);
    ASSERT_EQ(ds().Scanning, 0);
    for (int mechanism = 0; mechanism < 2; ++mechanism) {
        SCOPED_TRACE(mechanism);
        const std::string path = files_.File("again.tif");
        TW_UINT16 rc = mechanism == 0 ? NativeXfer(nullptr) : FileXfer(path, TWFF_TIFF, nullptr);
        EXPECT_EQ(rc, TWRC_CANCEL);
        EXPECT_EQ(ds().TimedOut, 1);
        EXPECT_EQ(ds().Scanning, 0);
        EXPECT_FALSE(Exists(path));
    }
    ExpectNothingLeft();
}


