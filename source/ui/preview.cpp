/*
 * Keeps the crop frame as two edges, counted in pixels from the preview's left side, and draws,
 * drags and labels them and derives the image's size figures. Left, Right and Width sit together
 * in the shared scan settings: the edges are in hundredths of an inch, Width is in the current
 * unit, so code that moves an edge must afterwards rewrite Width from the edges. A press goes from
 * the hit test to the drag, which runs its own message loop and then widens an empty frame or
 * snaps the moved edge. Edges are stored before a strip is repainted, because the dialog's paint
 * handler draws both markers from the settings.
 */
#include "source/ui/preview.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/user/dialogs.h"
#include "source/data_segment.h"
#include "source/resources/dialog_ids.h"
#include "source/ui/dialog_common.h"

namespace {

// The frame's width in hundredths of an inch, from Width in the current unit.
int16_t WidthInInches(const ScanSettingsRecord& s) {
    return s.UseInch ? s.Width : ConvertLength(s.Width, kCentimetresToInches);
}

// Width in the current unit from the frame's edges (centimetres truncated).
int16_t WidthOfFrame(const ScanSettingsRecord& s) {
    int16_t d = static_cast<int16_t>(s.Right - s.Left);
    // A full frame of 413 gives 413 x 2.54 = 1049.02, floored to 1049, which is the dialog's width
    // limit in centimetres.
    return s.UseInch ? d : static_cast<int16_t>(std::floor(d * kInchesToCentimetres));
}

// Edges are named by the control ids of their labels; an id other than IDC_LEFT_LABEL means the
// right edge. The value is stored unchecked.
void SetEdge(uint16_t edge, int16_t value) {
    ScanSettingsRecord& s = ds().ScanSettings;
    (edge == IDC_LEFT_LABEL ? s.Left : s.Right) = value;
}

int16_t EdgeValue(uint16_t edge) {
    const ScanSettingsRecord& s = ds().ScanSettings;
    return edge == IDC_LEFT_LABEL ? s.Left : s.Right;
}

void DrawMarkerWithOwnContext(plat::HWND dialog, int16_t position, const plat::RECT& r) {
    plat::HDC dc = plat::GetDC(dialog);
    DrawEdgeMarker(dc, position, r);
    plat::ReleaseDC(dialog, dc);
}

}  // namespace

void DeriveFrameRight() {
    ScanSettingsRecord& s = ds().ScanSettings;
    // A hand-edited settings file can put the frame past the preview; it is kept on it.
    if (s.Left < 0) s.Left = 0;
    if (s.Left > kPreviewWidth) s.Left = kPreviewWidth;
    // The sum is compared in 32 bits before it is narrowed. In inches, Left 100 and Width 400 give
    // 500, so Right becomes 413 and Width is cut to 313.
    int32_t right = s.Left + WidthInInches(s);
    if (right > kPreviewWidth) {
        s.Right = kPreviewWidth;
        s.Width = WidthOfFrame(s);
    } else {
        s.Right = static_cast<int16_t>(right);
    }
}

// Takes the status line's height in `h`, so that line must be laid out first. The preview is
// centred, and the frame and the labels are placed around it.
void LayoutPreview(plat::HWND dialog, int h) {
    plat::RECT window;
    plat::GetWindowRect(dialog, &window);
    int x0 = (window.right - window.left - kPreviewWidth) >> 1;
    plat::HWND frame = plat::GetDlgItem(dialog, IDC_PREVIEW_FRAME);
    plat::RECT fr;
    plat::GetWindowRect(frame, &fr);
    plat::POINT f{fr.left, fr.top};
    // MoveWindow places a child in its parent's client coordinates, while GetWindowRect answers in
    // screen coordinates.
    plat::ScreenToClient(dialog, &f);
    // Both operands are screen coordinates, so their difference is the room below the frame's top,
    // less the status line and a margin of 16.
    int height = window.bottom - h - fr.top - 16;
    plat::MoveWindow(frame, x0 - 1, f.y, 416, height, plat::FALSE);
    plat::HWND preview = plat::GetDlgItem(dialog, IDC_PREVIEW);
    plat::MoveWindow(preview, x0, f.y + 1, kPreviewWidth, height - 2, plat::FALSE);
    // The preview stays hidden until a scan is started; OnScan shows it.
    plat::ShowWindow(preview, plat::SW_HIDE);
    plat::RECT lc, rc;
    plat::HWND left = plat::GetDlgItem(dialog, IDC_LEFT_LABEL), right = plat::GetDlgItem(dialog, IDC_RIGHT_LABEL);
    plat::GetClientRect(left, &lc);
    plat::GetClientRect(right, &rc);
    // The labels end 12 pixels above the frame. The preview starts one pixel inside it, so markers
    // 12 pixels high stay just below the labels.
    int y = f.y - lc.bottom - 12;
    plat::MoveWindow(left, x0 - 1, y, lc.right, lc.bottom, plat::FALSE);
    plat::MoveWindow(right, x0 - rc.right + 415, y, rc.right, rc.bottom, plat::FALSE);
}

// Tests the downward triangle, 13 pixels wide at the top with its tip at r.top. The two slope
// tests also accept points above the triangle, where k is negative, so the caller must have
// limited y first.
bool PointInMarker(int16_t p, plat::POINT pt, const plat::RECT& r) {
    const int a = r.left + p;
    const int k = pt.y - (r.top - 12);
    const int x = pt.x, y = pt.y;
    if (k == 0 && x >= a - 6 && x <= a + 6) return true;
    if (x == a && y >= r.top - 12 && y <= r.top) return true;
    // A column m pixels in from the corner is inside down to row 2m: three pixels in, rows 1 to 6
    // count. The corners and the middle column are left to the two tests above.
    if (x > a - 6 && x < a && 2 * (x - (a - 6)) >= k) return true;
    if (x > a && x < a + 6 && 2 * ((a + 6) - x) >= k) return true;
    return false;
}

// Returns the label id of the marker hit, or 0. The edge dragged last is tried first, so where
// markers overlap the same one is picked up again; before any left drag the right edge has
// precedence.
uint16_t HitTestEdgeMarker(plat::POINT pt, const plat::RECT& r) {
    if (pt.y < r.top - 12 || pt.y > r.top || pt.x < r.left - 6 || pt.x > r.right + 6) return 0;
    const uint16_t first = ds().LastDraggedEdge == IDC_LEFT_LABEL ? IDC_LEFT_LABEL : IDC_RIGHT_LABEL;
    const uint16_t second = first == IDC_LEFT_LABEL ? IDC_RIGHT_LABEL : IDC_LEFT_LABEL;
    if (PointInMarker(EdgeValue(first), pt, r)) return first;
    if (PointInMarker(EdgeValue(second), pt, r)) return second;
    return 0;
}

void DrawEdgeMarker(plat::HDC dc, int16_t p, const plat::RECT& r) {
    const int x = r.left + p;
    plat::HBRUSH face = plat::CreateSolidBrush(plat::GetSysColor(plat::COLOR_BTNFACE));
    plat::HPEN outline = plat::CreatePen(plat::PS_SOLID, 1, plat::GetSysColor(plat::COLOR_WINDOWFRAME));
    plat::HGDIOBJ oldBrush = plat::SelectObject(dc, face);
    plat::HGDIOBJ oldPen = plat::SelectObject(dc, outline);
    const plat::POINT triangle[3] = {{x, r.top}, {x + 6, r.top - 12}, {x - 6, r.top - 12}};
    plat::Polygon(dc, triangle, 3);
    // The old objects go back into the context before the deletions, as a GDI object must not be
    // deleted while it is selected.
    plat::SelectObject(dc, oldBrush);
    plat::SelectObject(dc, oldPen);
    plat::DeleteObject(face);
    plat::DeleteObject(outline);

    plat::HPEN shadow = plat::CreatePen(plat::PS_SOLID, 1, plat::GetSysColor(plat::COLOR_BTNSHADOW));
    oldPen = plat::SelectObject(dc, shadow);
    plat::MoveTo(dc, x, r.top - 2);
    plat::LineTo(dc, x + 4, r.top - 11);
    plat::SelectObject(dc, oldPen);
    plat::DeleteObject(shadow);

    plat::HPEN highlight = plat::CreatePen(plat::PS_SOLID, 1, plat::GetSysColor(plat::COLOR_BTNHIGHLIGHT));
    oldPen = plat::SelectObject(dc, highlight);
    // There is no MoveTo here: the line continues from the end of the shadow line, so the
    // highlight runs along the top and down the left side to the tip.
    plat::LineTo(dc, x - 4, r.top - 11);
    plat::LineTo(dc, x, r.top - 2);
    plat::SelectObject(dc, oldPen);
    plat::DeleteObject(highlight);

    plat::HPEN red = plat::CreatePen(plat::PS_SOLID, 1, plat::RGB(255, 0, 0));
    oldPen = plat::SelectObject(dc, red);
    plat::MoveTo(dc, x, r.top);
    plat::LineTo(dc, x, r.bottom);
    plat::SelectObject(dc, oldPen);
    plat::DeleteObject(red);
}

// Erases a marker at its old position. A rectangle's right side is exclusive, so p - 7 to p + 7
// covers the triangle's columns p - 6 to p + 6.
void RepaintMarkerStrip(plat::HWND dialog, int16_t p, const plat::RECT& r) {
    plat::RECT strip{r.left + p - 7, r.top - 13, r.left + p + 7, r.bottom + 1};
    plat::InvalidateRect(dialog, &strip, plat::TRUE);
    // This sends WM_PAINT at once, which is needed during a drag because the drag's loop fetches
    // mouse messages only.
    plat::UpdateWindow(dialog);
}

// Returns 1 when the edge moved, else 0. It does not return until the button is released or the
// capture is lost.
int16_t DragFrameEdge(plat::HWND dialog, uint16_t edge, plat::POINT click, const plat::RECT& r) {
    ScanSettingsRecord& s = ds().ScanSettings;
    plat::HDC dc = plat::GetDC(dialog);
    int16_t changed = 0;
    int pos = r.left + (edge == IDC_LEFT_LABEL ? s.Left : s.Right);
    int lastX = click.x;

    plat::SetCapture(dialog);
    // The pointer is held to a band one pixel high that reaches 6 pixels past each end, so a
    // marker gripped off its middle can still be brought to the very end.
    plat::POINT a{r.left - 6, click.y}, b{r.right + 6, click.y};
    plat::ClientToScreen(dialog, &a);
    plat::ClientToScreen(dialog, &b);
    plat::RECT band{a.x, a.y, b.x + 1, a.y + 1};
    plat::ClipCursor(&band);

    bool done = false;
    while (!done) {
        plat::WaitMessage();
        plat::MSG msg;
        if (!plat::PeekMessage(&msg, nullptr, plat::WM_MOUSEFIRST, plat::WM_MBUTTONDBLCLK, plat::PM_REMOVE)) {
            // The drag ends if something took the capture away; nothing else could end it.
            if (plat::GetCapture() != dialog) break;
            continue;
        }
        const int mx = plat::GET_X_LPARAM(msg.lParam);
        // Movement is relative to the last pointer position, so the marker does not jump to the
        // pointer when gripped off centre.
        int d = mx - lastX;
        // The step is cut so that the edge stays on the preview: from 410, a move of 10 becomes 3
        // and ends at 413.
        if (pos + d > r.right) d = r.right - pos;
        else if (pos + d < r.left) d = r.left - pos;
        if (d != 0) {
            const int16_t old = static_cast<int16_t>(pos - r.left);
            pos += d;
            const int16_t p = static_cast<int16_t>(pos - r.left);
            if (edge == IDC_LEFT_LABEL) {
                if (p <= s.Right) {
                    s.Left = p;
                    ShowFrameLabels(dialog, IDC_LEFT_LABEL);
                } else {
                    // The dragged edge has passed the other, so the two change roles to keep Left
                    // <= Right. With Left 100 and Right 150, dragging Left to 160 gives 150 and
                    // 160, and the drag goes on as the right edge.
                    s.Left = s.Right;
                    s.Right = p;
                    edge = IDC_RIGHT_LABEL;
                    ShowFrameLabels(dialog, IDC_WIDTH_LABEL);
                }
            } else {
                if (p >= s.Left) {
                    s.Right = p;
                    ShowFrameLabels(dialog, IDC_RIGHT_LABEL);
                } else {
                    s.Right = s.Left;
                    s.Left = p;
                    edge = IDC_LEFT_LABEL;
                    ShowFrameLabels(dialog, IDC_WIDTH_LABEL);
                }
            }
            RepaintMarkerStrip(dialog, old, r);
            DrawEdgeMarker(dc, p, r);
            lastX = mx;
            changed = 1;
        }
        // Checked after the move is applied, so the position at release counts too.
        if (msg.message == plat::WM_LBUTTONUP) done = true;
    }

    if (changed) {
        if (s.Left == s.Right) {
            // A frame of no width is widened by 32 pixels, to the right when there is room.
            if (s.Right + 32 < kPreviewWidth) {
                s.Right = static_cast<int16_t>(s.Right + 32);
                ShowFrameLabels(dialog, IDC_RIGHT_LABEL);
                DrawEdgeMarker(dc, s.Right, r);
            } else {
                // With both edges at 390, 422 would be off the preview, so Left goes back to 358.
                // A step of 32 also keeps edges that are multiples of 32 on that grid.
                s.Left = static_cast<int16_t>(s.Left - 32);
                ShowFrameLabels(dialog, IDC_LEFT_LABEL);
                DrawEdgeMarker(dc, s.Left, r);
            }
        } else if (IsBitMode(CurrentMode(s))) {
            SnapEdge(dialog, edge, r);
        }
        // Width is taken only now, after widening or snapping has settled both edges.
        s.Width = WidthOfFrame(s);
        ds().LastDraggedEdge = edge;
    }
    // Reached on both ways out of the loop; the clip is system-wide and would otherwise go on
    // confining the pointer after the drag.
    plat::ClipCursor(nullptr);
    plat::ReleaseCapture();
    plat::ReleaseDC(dialog, dc);
    return changed;
}

// Rounds an edge down to a multiple of 32, so 413 becomes 384 and 100 becomes 96. Width is left to
// the caller.
void SnapEdge(plat::HWND dialog, uint16_t edge, const plat::RECT& r) {
    const int16_t v = EdgeValue(edge);
    const int16_t snapped = static_cast<int16_t>(v & ~31);
    if (snapped == v) return;
    SetEdge(edge, snapped);
    RepaintMarkerStrip(dialog, v, r);
    DrawMarkerWithOwnContext(dialog, snapped, r);
    ShowFrameLabels(dialog, edge);
}

void SnapFrameForBitModes(plat::HWND dialog) {
    const plat::RECT r = GetControlRect(dialog, IDC_PREVIEW);
    // Right must be current before it is rounded. In inches, Left 10 and Width 400 give Right 410,
    // then edges 0 and 384 and Width 384.
    DeriveFrameRight();
    SnapEdge(dialog, IDC_LEFT_LABEL, r);
    SnapEdge(dialog, IDC_RIGHT_LABEL, r);
    ScanSettingsRecord& s = ds().ScanSettings;
    s.Width = WidthOfFrame(s);
}

void RestoreFullWidth(plat::HWND dialog) {
    ScanSettingsRecord& s = ds().ScanSettings;
    // 384 is what snapping makes of 413, so a right edge there is taken for a full-width one and
    // put back; other positions stay.
    if (s.Right != 384) return;
    s.Right = kPreviewWidth;
    s.Width = WidthOfFrame(s);
    RepaintMarkerStrip(dialog, 384, ds().PreviewRect);
    ShowFrameLabels(dialog, IDC_WIDTH_LABEL);
}

// An id that is neither edge label refreshes both edges. The width text is refreshed in each case
// and comes from the edges, not from the stored Width.
void ShowFrameLabels(plat::HWND dialog, uint16_t which) {
    const ScanSettingsRecord& s = ds().ScanSettings;
    const double unit = s.UseInch ? 0.01 : 0.0254;
    const double a = s.Left * unit, b = s.Right * unit;
    if (which == IDC_LEFT_LABEL) ShowFixed(dialog, IDC_LEFT_LABEL, a, 2);
    else if (which == IDC_RIGHT_LABEL) ShowFixed(dialog, IDC_RIGHT_LABEL, b, 2);
    else {
        ShowFixed(dialog, IDC_LEFT_LABEL, a, 2);
        ShowFixed(dialog, IDC_RIGHT_LABEL, b, 2);
    }
    char text[32];
    FormatFixed(b - a, 2, text, 16);
    std::snprintf(text + std::strlen(text), sizeof text - std::strlen(text), "%s", s.UseInch ? " inches" : " cms");
    plat::SetDlgItemText(dialog, IDC_WIDTH_LABEL, text);
}

void SizeInInchHundredths(int16_t* w, int16_t* h) {
    const ScanSettingsRecord& s = ds().ScanSettings;
    if (s.UseInch) {
        *w = s.Width;
        *h = s.Height;
    } else {
        *w = ConvertLength(s.Width, kCentimetresToInches);
        *h = ConvertLength(s.Height, kCentimetresToInches);
    }
}

ImageFigures CurrentImageFigures() {
    const ScanSettingsRecord& s = ds().ScanSettings;
    int16_t w, h;
    SizeInInchHundredths(&w, &h);
    ImageFigures f{};
    f.xPixels = static_cast<uint16_t>(LengthToPixels(w, s.XResolution));
    f.yPixels = static_cast<uint16_t>(LengthToPixels(h, s.YResolution));
    const uint16_t rowBytes = static_cast<uint16_t>(LengthToBytes(w, s.XResolution, CurrentMode(s)));
    // Two 16-bit factors cannot overflow the unsigned 32-bit product. The shift drops the
    // fraction: 1000 bytes by 1100 rows gives 1074.
    f.kbytes = static_cast<int32_t>((static_cast<uint32_t>(rowBytes) * f.yPixels) >> 10);
    return f;
}

void ShowImageSize(plat::HWND dialog) {
    char text[32];
    std::snprintf(text, sizeof text, "%ld Kbytes", static_cast<long>(CurrentImageFigures().kbytes));
    plat::SetDlgItemText(dialog, IDC_IMAGE_SIZE, text);
}

void ShowImageCounts(plat::HWND dialog) {
    const ImageFigures f = CurrentImageFigures();
    plat::SetDlgItemInt(dialog, IDC_X_PIXELS, f.xPixels, plat::FALSE);
    plat::SetDlgItemInt(dialog, IDC_Y_PIXELS, f.yPixels, plat::FALSE);
    ShowImageSize(dialog);
}

void ShowImageType(plat::HWND dialog, int16_t mode) {
    const char* type = mode == ModeColor ? "Color" : (mode == ModeGray || mode == ModeOcrGray) ? "Gray" : "LineArt";
    plat::SetDlgItemText(dialog, IDC_IMAGE_TYPE, type);
}

PreviewSurface OpenPreviewSurface() {
    PreviewSurface p;
    p.control = plat::GetDlgItem(ds().ScanDialog, IDC_PREVIEW);
    if (!p.control) return p;
    // The blank repaint is forced before the context is handed out, so that a pending erase does
    // not wipe rows drawn later.
    plat::InvalidateRect(p.control, nullptr, plat::TRUE);
    plat::UpdateWindow(p.control);
    p.dc = plat::GetDC(p.control);
    plat::GetClientRect(p.control, &p.client);
    return p;
}

void ClosePreviewSurface(PreviewSurface& p) {
    if (p.dc) plat::ReleaseDC(p.control, p.dc);
    // The reset clears the context, so closing the same surface again releases nothing.
    p = PreviewSurface{};
}
