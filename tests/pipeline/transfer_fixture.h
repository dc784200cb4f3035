// The end-to-end transfer tests' fixture: the source opened through DS_Entry
// on the manual clock, the simulated card with the test chart, and the three
// transfers, with every image turned into one plain picture to compare.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/machine.h"
#include "tests/common/fixtures.h"

// A picture top-down, one byte per sample: gray (1 sample) or red, green,
// blue (3 samples); 1-bit images are 0 (black) and 255 (white).
struct Picture {
    int width = 0;
    int height = 0;
    int channels = 1;
    std::vector<uint8_t> samples;

    uint8_t At(int x, int y, int c = 0) const { return samples[(static_cast<size_t>(y) * width + x) * channels + c]; }
    // Mean of channel c over a box of pixels (clipped to the picture).
    double Mean(int x0, int y0, int x1, int y1, int c = 0) const;
};

// A packed bitmap (native transfer: bottom-up, blue-green-red).
Picture PictureFromDib(const void* dib);
// Rows of the memory transfer, top-down, rowBytes each, red-green-blue.
Picture PictureFromRows(const std::vector<uint8_t>& rows, int width, int height, int bitsPerPixel);
// A file read back by libtiff (TIFF) or QImage (BMP, and TIFF for the cross-check).
Picture PictureFromTiff(const std::string& path);
Picture PictureFromQImage(const std::string& path, int channels);

struct ScanSetup {
    int model = 1;      // 0 colour 800, 1 gray 800, 2 colour 400
    int mode = 1;       // ScanMode
    int dpi = 200;
    int width = 413;    // hundredths of an inch
    int height = 200;
};

class TransferTest : public SourceTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Plugs the card with the test chart (hand at `speed` in/s after a pause
    // that outlasts the settling second) and sets the source's settings.
    void Boot(const ScanSetup& setup, double speed = 2.0, double stopAfter = -1.0, double pause = 1.5);
    void Configure(const ScanSetup& setup);
    // MSG_ENABLEDS without the dialog: the transfer is announced (state 600).
    void Enable();
    TW_UINT16 EndXfer(TW_UINT16* count = nullptr);
    // Ends the transfer and announces the next one (state 600 again).
    void Again();
    TW_UINT16 Reset();

    // The three transfers; the picture is filled on TWRC_XFERDONE.
    TW_UINT16 NativeXfer(Picture* picture);
    TW_UINT16 FileXfer(const std::string& path, TW_UINT16 format, Picture* picture);
    // All strips of one image with buffers of `bufferBytes`; strips records
    // every record the source wrote.
    TW_UINT16 MemoryXfer(Picture* picture, uint32_t bufferBytes = 65536,
                         std::vector<TW_IMAGEMEMXFER>* strips = nullptr);

    TempDir files_;
    size_t blocksBefore_ = 0;
    ScanSetup setup_;
};

// The chart at this resolution: image pixel or row of a page position in inches.
inline int PixelAt(double inches, int dpi) { return static_cast<int>(inches * dpi); }
