/*
 * Shows captured lines as thin rows in the scan dialog while the scan runs. BeginPreview works out
 * the geometry and prepares the device context, PreviewDue picks the lines, DrawPreviewLine
 * reduces and paints one, and EndPreview undoes the changes to the context. The state between
 * calls is in the caller's PreviewLine, whose drawing flag stays false without a window to paint
 * on, so the same calls work without a dialog.
 */
#include "source/pipeline/preview_line.h"

#include "platform/gdi/gdi.h"
#include "source/data_segment.h"
#include "source/imaging/color_tree.h"
#include "source/imaging/dib.h"
#include "source/imaging/scaling.h"
#include "source/ui/preview.h"
#include "source/ui/progress.h"

namespace {

constexpr int kPreviewControl = 1112;

// Pixels of a line as the card captured it, before any widening.
int16_t CapturedWidth(const ScanSettingsRecord& s, int16_t width) {
    const int16_t mode = CurrentMode(s);
    if (s.Type == 0 && s.XResolution > 400) return static_cast<int16_t>(width >> 1);
    // A 2400-pixel line at 300 gives 800 here; a resolution the switch does not list keeps the
    // full width.
    if (s.Type == 2 && mode != ModeOcrGray && mode != ModeOcrLineart && s.XResolution > 100) {
        switch (s.XResolution) {
            case 200: return static_cast<int16_t>(width >> 1);
            case 400: return static_cast<int16_t>(width >> 2);
            case 800: return static_cast<int16_t>(width >> 3);
            case 300: case 500: case 600: case 700: return static_cast<int16_t>(width / (s.XResolution / 100));
            default: break;
        }
    }
    return width;
}

}  // namespace

void BeginPreview(PreviewLine& p, const ScanSettingsRecord& s, const PipelineImage& image, const ScanBuffers& b) {
    // Reset before the early returns below: dc stays null and drawing false, so later calls paint
    // nothing.
    p = PreviewLine{};
    p.srcW = CapturedWidth(s, image.width);
    p.frameW = static_cast<int16_t>(s.Right - s.Left);
    // A frame of no width (a settings file can hold one) gets no preview row.
    p.xStep = p.frameW > 0 ? static_cast<int16_t>(p.srcW / p.frameW) : 0;
    p.yStep = static_cast<int16_t>(s.YResolution / 100);
    // Below 100 the division gives 0, and PreviewDue would divide by it.
    if (p.yStep < 1) p.yStep = 1;
    // With 800 captured pixels and a frame of 250, xStep is 3, which leaves about 266 pixels, and
    // 250 of them are drawn.
    p.drawW = p.frameW < p.srcW ? p.frameW : p.srcW;

    const plat::HWND dialog = ds().ScanDialog;
    p.control = dialog ? plat::GetDlgItem(dialog, kPreviewControl) : nullptr;
    if (!p.control) return;  // no dialog: nothing is drawn
    p.dc = plat::GetDC(p.control);
    if (!p.dc) return;
    plat::GetClientRect(p.control, &p.client);
    plat::InvalidateRect(p.control, nullptr, plat::TRUE);
    // Painting the blank at once keeps a later paint message from wiping out rows already drawn.
    plat::UpdateWindow(p.control);
    p.y = p.client.top;
    if (b.palette) {
        plat::UnrealizeObject(b.palette);
        p.previousPalette = plat::SelectPalette(p.dc, b.palette, plat::FALSE);
        plat::RealizePalette(p.dc);
    }
    p.previousStretchMode = plat::SetStretchBltMode(p.dc, plat::COLORONCOLOR);
    p.drawing = true;
}

bool PreviewDue(const PreviewLine& p, uint32_t lineCounter, bool yDoubling) {
    const uint32_t step = static_cast<uint32_t>(p.yStep);
    // With doubling a line also stands for the counter after it: at step 3, counter 2 is due
    // because 3 is a multiple.
    return lineCounter % step == 0 || (yDoubling && (lineCounter + 1) % step == 0);
}

void DrawPreviewLine(PreviewLine& p, const ScanSettingsRecord& s, ScanBuffers& b, bool swapForDisplay,
                     uint32_t rows, uint32_t height) {
    if (height) SetProgress(static_cast<int16_t>(rows * 100u / height));
    if (p.drawing && ds().DialogActive && p.drawW > 0) {
        const int16_t mode = CurrentMode(s);
        const auto* info = reinterpret_cast<const plat::BITMAPINFO*>(b.rowInfo);
        const plat::UINT usage = b.paletteColours ? plat::DIB_PAL_COLORS : plat::DIB_RGB_COLORS;
        if (IsBitMode(mode)) {
            plat::StretchDIBits(p.dc, s.Left, p.y, p.drawW, 1, 0, 0, p.srcW, 1, b.rowPixels, info, usage, plat::SRCCOPY);
        } else {
            const uint16_t bytesPerPixel = mode == ModeColor ? 3 : 1;
            // These steps work in place and overwrite the row buffer, so the caller must be done
            // with the full line by now. Thinning comes first, which leaves only drawW pixels to
            // swap and map.
            if (p.xStep > 1)
                SubsamplePixels(b.rowPixels, b.rowPixels, static_cast<uint16_t>(p.srcW), bytesPerPixel,
                                static_cast<uint16_t>(p.xStep));
            if (mode == ModeColor) {
                if (swapForDisplay) SwapRedBlue(b.rowPixels, b.rowPixels, static_cast<uint16_t>(p.drawW));
                if (b.displayBits <= 8) MapRowToPalette(b.rowPixels, b.rowPixels, b.errors, static_cast<uint16_t>(p.drawW));
            }
            plat::SetDIBitsToDevice(p.dc, s.Left, p.y, p.drawW, 1, 0, 0, 0, 1, b.rowPixels, info, usage);
        }
    }
    ++p.y;
    if (p.y >= p.client.bottom) p.y = p.client.top;
}

void EndPreview(PreviewLine& p) {
    if (p.dc) {
        plat::SetStretchBltMode(p.dc, p.previousStretchMode);
        // The preview palette has to leave the device context before FreePreviewPalette deletes
        // it.
        if (p.previousPalette) plat::SelectPalette(p.dc, p.previousPalette, plat::FALSE);
        plat::ReleaseDC(p.control, p.dc);
        // The picture covered the frame's edge lines; they go back over it (the preview
        // was repainted white under them when the scan began).
        const DataSegment& d = ds();
        if (plat::IsWindow(d.ScanDialog)) {
            plat::HDC dialog = plat::GetDC(d.ScanDialog);
            DrawEdgeMarker(dialog, d.ScanSettings.Left, d.PreviewRect);
            DrawEdgeMarker(dialog, d.ScanSettings.Right, d.PreviewRect);
            plat::ReleaseDC(d.ScanDialog, dialog);
        }
    }
    p.dc = nullptr;
    p.drawing = false;
}
