// What the native and the file pipeline share around one scan: the image
// geometry, the row buffers and the preview palette, the message pump that
// keeps the dialog alive, and the busy cursor with its message window.
#pragma once

#include <cstdint>

#include "platform/types.h"
#include "source/settings/scan_settings.h"

struct ColorTreeNode;
struct LineGeometry;

// A transfer request moves the source from 600 to 700 (or repeats in 700) and
// makes sure a scan is requested, then puts the settings in inches. False,
// with TWCC_SEQERROR, in any other state.
bool EnterTransfer();
// Every transfer request ends here, done or not: one pending transfer fewer,
// the settings back in their units, no scan running.
void LeaveTransfer();

// The image of the current settings (lengths in inches).
struct PipelineImage {
    int16_t width;
    int16_t height;
    int16_t bitCount;       // 1, 8 or 24
    int16_t colours;        // colour-table entries of the bitmap: 2, 256 or 0
    uint16_t rowBytes;      // one row without padding
    uint16_t dibRowBytes;   // one row padded to 4 bytes
    uint16_t bytesPerPixel; // 3 for colour, else 1 (for the widening)
};
PipelineImage ComputePipelineImage(const ScanSettingsRecord& s);
// Bytes of one row without padding, by pixel class.
uint16_t RowBytesOf(int16_t pixelClass, uint32_t columns);

// The objects of one scan's preview: the row buffer every line lands in, the
// colour work buffer of the colour reduction and the preview palette.
struct ScanBuffers {
    int16_t displayBits = 0;
    plat::HPALETTE palette = nullptr;
    plat::HGLOBAL rowDib = nullptr;     // one-row bitmap, locked while the scan runs
    uint8_t* rowInfo = nullptr;         // its header
    uint8_t* rowPixels = nullptr;       // its pixels: 40 + 4 x colours bytes in
    uint32_t rowPixelBytes = 0;         // bytes of its pixel area
    bool paletteColours = false;        // drawn with palette indices
    plat::HGLOBAL workBlock = nullptr;  // error row of the colour reduction
    int16_t* errors = nullptr;
};

// The preview palette of the pixel class (with the colour tree for a colour
// palette), published for the scan dialog. No palette for colour on a display
// above 8 bits.
void MakePreviewPalette(ScanBuffers& b, int16_t pixelClass);
// The row buffer and, for colour on a display of at most 8 bits, the colour
// work buffer. 0, or -1 when memory fails (nothing is left allocated).
int16_t MakeRowBuffers(ScanBuffers& b, const PipelineImage& image, int16_t pixelClass);
void FreeRowBuffers(ScanBuffers& b);
// Deletes the preview palette (and unpublishes it) and frees the colour tree.
void FreePreviewPalette(ScanBuffers& b);

// Bytes FetchLines leaves in the row buffer for one line: a halftone line is
// packed to one bit a pixel.
uint16_t StoredLineBytes(int16_t mode, uint16_t lineBytes);

// The wanted part of every captured line lies inside the line the card
// delivers (BytesPerLine, known once the scan has started), the byte that
// the line-art realignment may read past the crop included. A frame that
// does not hold the width (a settings file can say so) would read past it.
bool CropFitsLine(const ScanSettingsRecord& s, uint16_t lineBytes, uint16_t leftOffset, int16_t captureX);

// Takes every waiting message off the queue; those the scan dialog does not
// take are translated and dispatched (timer ticks and the dialog's buttons
// run here).
void PumpScanMessages();
// The user stopped or aborted, or the time-out ran out.
bool ScanInterrupted();

// Waits for the next captured line, keeping the dialog alive, and extracts it
// into `into`; the first line of a scan clears the waiting state and shows
// "Scanning...". Every line restarts the time-out. False when the scan has
// all its lines or was interrupted before another came.
bool NextScanLine(const ScanSettingsRecord& s, uint8_t* into, const LineGeometry& line, int16_t captureX,
                  bool first);
// The sleep of a scan whose ring is empty: until a few lines have come (as
// many as a few milliseconds bring at the rate they have been coming), a
// message or input comes, or the next timer is due. `serial` and
// `interrupts` are the wake-up serial and the interrupt count read before the
// ring and the queue were looked at. NoteScanLineTaken counts each line
// taken for that rate (`first`: a new scan).
void SleepUntilScanLines(uint32_t serial, uint32_t interrupts);
void NoteScanLineTaken(bool first);
// Stops the card and clears the progress line. True when the scan ended as
// a cancel: aborted, timed out, or stopped before the first row.
bool EndScanLines(uint32_t rows);

// Hourglass and the "Allocating memory, please wait !" window while the
// scan is prepared; EndBusy restores the cursor and is harmless twice.
struct BusyState {
    plat::HCURSOR previousCursor = nullptr;
    plat::HWND messageWindow = nullptr;
    bool active = false;
};
void BeginBusy(BusyState& busy, bool withMessageWindow);
void EndBusy(BusyState& busy);
