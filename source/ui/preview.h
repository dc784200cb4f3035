// The scan dialog's preview (413 pixels, one per hundredth of an inch), the
// crop frame's two edge markers and labels, and the pixel and size figures.
#pragma once

#include <cstdint>

#include "platform/gdi/gdi.h"
#include "platform/user/user.h"

constexpr int16_t kPreviewWidth = 413;

// Layout (once, at the dialog's initialisation).
void LayoutPreview(plat::HWND dialog, int h);

// Crop frame.
uint16_t HitTestEdgeMarker(plat::POINT point, const plat::RECT& r);
bool PointInMarker(int16_t position, plat::POINT point, const plat::RECT& r);
int16_t DragFrameEdge(plat::HWND dialog, uint16_t edge, plat::POINT click, const plat::RECT& r);
void DrawEdgeMarker(plat::HDC dc, int16_t position, const plat::RECT& r);
void RepaintMarkerStrip(plat::HWND dialog, int16_t position, const plat::RECT& r);
void SnapEdge(plat::HWND dialog, uint16_t edge, const plat::RECT& r);
void SnapFrameForBitModes(plat::HWND dialog);
void RestoreFullWidth(plat::HWND dialog);
void ShowFrameLabels(plat::HWND dialog, uint16_t which);
// Right = Left + the width in hundredths of an inch, kept on the preview.
void DeriveFrameRight();

// Figures.
void SizeInInchHundredths(int16_t* w, int16_t* h);
// The image the settings give: pixels across and down, and its size in
// kilobytes, as the scan dialog and the About dialog show them.
struct ImageFigures {
    uint16_t xPixels;
    uint16_t yPixels;
    int32_t kbytes;
};
ImageFigures CurrentImageFigures();
void ShowImageCounts(plat::HWND dialog);
void ShowImageSize(plat::HWND dialog);
void ShowImageType(plat::HWND dialog, int16_t mode);

// What a transfer needs to draw its rows into the preview: control 1112 of
// the scan dialog, a device context of it and its client rectangle. With no
// scan dialog, control is null and nothing is to be drawn.
struct PreviewSurface {
    plat::HWND control = nullptr;
    plat::HDC dc = nullptr;
    plat::RECT client{};
};
// Opens the preview and repaints it blank (white).
PreviewSurface OpenPreviewSurface();
void ClosePreviewSurface(PreviewSurface& surface);
