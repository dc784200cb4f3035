// The native transfer: one scan into a packed bitmap in global memory.
#include <cstring>

#include "platform/gdi/display.h"
#include "platform/kernel/memory.h"
#include "platform/kernel/resources.h"
#include "platform/user/message_box.h"
#include "source/data_segment.h"
#include "source/imaging/dib.h"
#include "source/imaging/line_extraction.h"
#include "source/imaging/scaling.h"
#include "source/pipeline/pipelines.h"
#include "source/pipeline/preview_line.h"
#include "source/pipeline/row_publish.h"
#include "source/pipeline/scan_session.h"
#include "source/resources/strings.h"
#include "source/scanner/scan_control.h"
#include "source/ui/progress.h"

void ShowPipelineBox(const char* text) {
    DataSegment& d = ds();
    char caption[64];
    plat::LoadString(d.Instance, IDS_ERROR_CAPTION, caption, sizeof caption);
    plat::MessageBox(d.ScanDialog, text, caption, plat::MB_OK | plat::MB_ICONSTOP);
}

// Lines are captured into b.rowPixels, copied top-down into the bitmap, widened in place if the
// scan was narrower, and finally turned bottom-up. With forMemory the image keeps its top-down
// rows and unswapped colours, and no message box appears. Once EnterTransfer has succeeded, every
// path must reach the clean-up at the end so that LeaveTransfer runs.
TW_UINT16 NativePipeline(TW_HANDLE* image, bool forMemory) {
    DataSegment& d = ds();
    ScanSettingsRecord& s = d.ScanSettings;
    if (image) *image = nullptr;
    if (!EnterTransfer()) return TWRC_FAILURE;
    BusyState busy;
    BeginBusy(busy, true);
    const PipelineImage g = ComputePipelineImage(s);
    const int16_t mode = CurrentMode(s);
    ScanBuffers b;
    MakePreviewPalette(b, s.PixelClass);
    TW_UINT16 result = TWRC_FAILURE;
    plat::HGLOBAL dib = nullptr;

    // Height is widened to 32 bits before the multiplication, so the product is not cut to 16
    // bits.
    const uint32_t need = static_cast<uint32_t>(static_cast<uint16_t>(g.height)) * g.rowBytes;
    if (need >= plat::GetFreeSpace(0)) {
        // Not enough memory: the user is told at once, before the scan.
        EndBusy(busy);
        if (!forMemory) ShowPipelineBox("Memory space not enough.");
        d.ConditionCode = TWCC_OPERATIONERROR;
        result = TWRC_CANCEL;
    } else if (!(dib = CreatePackedDib(g.width, g.height, g.bitCount)) || MakeRowBuffers(b, g, s.PixelClass) != 0) {
        // The bitmap may exist already when the row buffers fail, so it is released here.
        if (dib) plat::GlobalFree(dib);
        dib = nullptr;
        d.ConditionCode = TWCC_LOWMEMORY;
        result = TWRC_FAILURE;
    } else {
        auto* base = static_cast<uint8_t*>(plat::GlobalLock(dib));
        auto* header = reinterpret_cast<plat::BITMAPINFOHEADER*>(base);
        // Pixels follow the 40-byte header and 4 bytes per colour: offset 1064 with 256 colours,
        // 40 with none.
        uint8_t* pixels = base + 40 + 4 * g.colours;

        PreviewLine preview;
        BeginPreview(preview, s, g, b);
        s.ImageRows = 0;
        RowPublisher published;
        BeginRowPublish(published, s, g, !forMemory);
        if (StartScan() != 0) {
            // No ring for the lines: nothing was captured.
            EndRowPublish(published, 0, false);
            EndBusy(busy);
            EndPreview(preview);
            plat::GlobalUnlock(dib);
            plat::GlobalFree(dib);
            dib = nullptr;
            d.ConditionCode = TWCC_LOWMEMORY;
            result = TWRC_FAILURE;
        } else {
            EndBusy(busy);
            const int16_t captureX = CaptureXResolution(s);
            const LineGeometry line = ComputeLineGeometry(s, captureX);
            // A crop that does not fit skips the loop below, but the scan has started by now, so
            // EndScanLines still has to run before the failure is reported.
            const bool fits = CropFitsLine(s, line.lineBytes, line.leftOffset, captureX);
            uint16_t store = StoredLineBytes(mode, line.lineBytes);
            // Keeps the copy of a line inside its own row of the bitmap. For a scan that is
            // widened later, the captured line fills only the start of the row.
            if (store > g.dibRowBytes) store = g.dibRowBytes;
            const uint32_t height = static_cast<uint16_t>(g.height);
            uint32_t rows = 0, lineCounter = 0;
            uint8_t* row = pixels;

            // The row limit is tested before a line is fetched: the block has room for `height`
            // rows and no more.
            while (fits && rows < height && NextScanLine(s, b.rowPixels, line, captureX, rows == 0)) {
                // A bitmap stores blue first. DrawPreviewLine is given forMemory, so it can tell
                // whether the swap took place.
                if (!forMemory && mode == ModeColor) SwapRedBlue(b.rowPixels, b.rowPixels, preview.srcW);
                std::memcpy(row, b.rowPixels, store);
                PublishStoredRow(published, row, d.XScaleFactor);
                row += g.dibRowBytes;
                ++rows;
                // One captured line fills two rows. With an odd height the last line is used once:
                // height 5 takes three lines, for rows 1-2, 3-4 and 5.
                if (d.YDoubling && rows < height) {
                    std::memcpy(row, b.rowPixels, store);
                    PublishStoredRow(published, row, d.XScaleFactor);
                    row += g.dibRowBytes;
                    ++rows;
                }
                if (PreviewDue(preview, lineCounter, d.YDoubling)) DrawPreviewLine(preview, s, b, forMemory, rows, height);
                // Counts in output rows, so doubling advances it by 2 even when the second copy
                // was left out.
                lineCounter += d.YDoubling ? 2 : 1;
            }

            const bool cancelled = EndScanLines(rows);
            EndRowPublish(published, rows, fits && !cancelled);
            if (!fits || cancelled) {
                plat::GlobalUnlock(dib);
                plat::GlobalFree(dib);
                dib = nullptr;
                // A cancelled scan is no error, hence the success condition beside TWRC_CANCEL; a
                // crop that does not fit is a bad value and a failure.
                d.ConditionCode = fits ? TWCC_SUCCESS : TWCC_BADVALUE;
                result = fits ? TWRC_CANCEL : TWRC_FAILURE;
            } else {
                s.ImageRows = static_cast<int16_t>(rows);
                if (d.StopRequested) {
                    // A scan stopped early keeps its rows as a shorter image. A biSizeImage of 0
                    // is valid for an uncompressed bitmap.
                    header->biHeight = static_cast<plat::LONG>(rows);
                    header->biSizeImage = 0;
                }
                if (d.XScaleFactor != 0) {
                    BusyState widening;
                    BeginBusy(widening, false);
                    SetStatusText("Processing...");
                    // With no rows the loop does not run, so the division by `rows` is never by
                    // zero.
                    for (uint32_t r = 0; r < rows; ++r) {
                        SetProgress(static_cast<int16_t>(r * 100u / rows));
                        uint8_t* target = pixels + r * g.dibRowBytes;
                        // EnlargeRow needs a source that does not overlap its output, so the row
                        // is copied out before it is widened over itself.
                        std::memcpy(b.rowPixels, target, g.rowBytes);
                        EnlargeRow(b.rowPixels, target, s.PixelClass, d.XScaleFactor, static_cast<uint16_t>(g.width),
                                   g.bytesPerPixel, g.rowBytes);
                    }
                    SetStatusText("");
                    SetProgress(0);
                    EndBusy(widening);
                }
                int16_t flipped = 0;
                if (!forMemory) {
                    // FlipDibRows takes the handle rather than the pointer, so this function's
                    // lock is given up first.
                    plat::GlobalUnlock(dib);
                    flipped = FlipDibRows(dib);
                    // No memory for its row buffer: bottom-up order through the
                    // pipeline's own, so the image is never handed over in scan order.
                    if (flipped != 0 && b.rowPixelBytes >= g.dibRowBytes) {
                        ReverseRows(pixels, static_cast<uint32_t>(header->biHeight), g.dibRowBytes, b.rowPixels);
                        flipped = 0;
                    }
                } else {
                    plat::GlobalUnlock(dib);
                }
                if (flipped != 0) {
                    plat::GlobalFree(dib);
                    dib = nullptr;
                    d.ConditionCode = TWCC_LOWMEMORY;
                    result = TWRC_FAILURE;
                } else {
                    // Both branches above have unlocked the block; the caller receives it that way
                    // and owns it from here.
                    if (image) *image = dib;
                    dib = nullptr;
                    d.ConditionCode = TWCC_SUCCESS;
                    result = TWRC_XFERDONE;
                }
            }
            EndPreview(preview);
        }
    }

    // Shared by all outcomes. The path that refuses for lack of space never made row buffers, and
    // most paths have ended `busy` already, so FreeRowBuffers must accept an unused ScanBuffers
    // and EndBusy a second call. The failed allocation path relies on this EndBusy as its only
    // one.
    FreeRowBuffers(b);
    FreePreviewPalette(b);
    EndBusy(busy);
    LeaveTransfer();
    return result;
}
