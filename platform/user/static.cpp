#include "platform/user/controls.h"

#include "platform/user/control_parts.h"

namespace plat::controls {
namespace {

// The message box icons of 3.1, by the static's text: "STOP" a red stop
// sign with white letters; "?", "!" and "i" a white speech balloon with a
// black outline and the sign in it (blue for the question and the
// information, black for the exclamation). 32 by 32 pixels, top left.
void PaintIcon(HWND w, HDC dc, const RECT& r) {
    FillRect(dc, &r, SysColorBrush(COLOR_WINDOW));
    const int x = r.left, y = r.top;
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    const bool stop = w->text == "STOP";
    HBRUSH fill = CreateSolidBrush(stop ? RGB(255, 0, 0) : RGB(255, 255, 255));
    HGDIOBJ oldBrush = SelectObject(dc, fill);
    if (stop) {
        const POINT octagon[8] = {{x + 9, y + 1},   {x + 22, y + 1},  {x + 30, y + 9},  {x + 30, y + 22},
                                  {x + 22, y + 30}, {x + 9, y + 30},  {x + 1, y + 22},  {x + 1, y + 9}};
        Polygon(dc, octagon, 8);
    } else {
        // The balloon: a rounded body (an octagon with short diagonals) and its tail down to the left.
        const POINT body[12] = {{x + 8, y + 1},   {x + 23, y + 1},  {x + 28, y + 3},  {x + 30, y + 7},
                                {x + 30, y + 16}, {x + 28, y + 20}, {x + 23, y + 22}, {x + 13, y + 22},
                                {x + 5, y + 30},  {x + 7, y + 22},  {x + 3, y + 20},  {x + 1, y + 12}};
        Polygon(dc, body, 12);
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(fill);
    HFONT font = stop ? DialogFont("MS Sans Serif", 8) : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, stop ? RGB(255, 255, 255) : w->text == "!" ? RGB(0, 0, 0) : RGB(0, 0, 128));
    RECT sign = stop ? RECT{x + 1, y + 1, x + 31, y + 31} : RECT{x + 1, y + 1, x + 31, y + 22};
    DrawText(dc, w->text.c_str(), -1, &sign, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
}

void PaintStatic(HWND w, HDC dc) {
    RECT r;
    GetClientRect(w, &r);
    DWORD type = w->style & 0x1F & ~SS_NOPREFIX;
    auto fill = [&](int color) {
        FillRect(dc, &r, SysColorBrush(color));
    };
    auto frame = [&](int color) {
        FrameRect(dc, &r, SysColorBrush(color));
    };
    switch (type) {
        case SS_BLACKRECT: fill(COLOR_WINDOWFRAME); return;
        case SS_GRAYRECT: fill(COLOR_BTNSHADOW); return;
        case SS_WHITERECT: fill(COLOR_WINDOW); return;
        case SS_BLACKFRAME: frame(COLOR_WINDOWFRAME); return;
        case SS_GRAYFRAME: frame(COLOR_BTNSHADOW); return;
        case SS_WHITEFRAME: frame(COLOR_WINDOW); return;
        case SS_ICON: PaintIcon(w, dc, r); return;
        default: break;
    }
    fill(COLOR_WINDOW);
    SelectObject(dc, FontOf(w));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(w->enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    UINT format = (w->style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
    switch (type) {
        case SS_CENTER: format |= DT_CENTER | DT_WORDBREAK; break;
        case SS_RIGHT: format |= DT_RIGHT | DT_WORDBREAK; break;
        case SS_SIMPLE:
        case SS_LEFTNOWORDWRAP: format |= DT_LEFT | DT_SINGLELINE; break;
        default: format |= DT_LEFT | DT_WORDBREAK; break;
    }
    DrawText(dc, w->text.c_str(), -1, &r, format);
}

}  // namespace

LRESULT StaticProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    ControlData* c = ControlOf(w);
    switch (msg) {
        case WM_PAINT: return PaintWith(w, PaintStatic);
        case WM_ERASEBKGND: return 1;  // a frame's inside keeps what is drawn there
        case WM_GETDLGCODE: return DLGC_STATIC;
        case WM_SETFONT: if (c) c->font = reinterpret_cast<void*>(wp); return 0;
        case WM_GETFONT: return c ? reinterpret_cast<LRESULT>(c->font) : 0;
        default: return DefWindowProc(w, msg, wp, lp);
    }
}

}  // namespace plat::controls
