#include "platform/user/controls.h"

#include "platform/user/control_parts.h"

namespace plat::controls {
namespace {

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
        case SS_ICON: return;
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
