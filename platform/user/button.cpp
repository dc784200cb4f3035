#include "platform/user/controls.h"

#include <algorithm>

#include "platform/user/control_parts.h"

namespace plat::controls {
namespace {

DWORD ButtonType(HWND w) { return w->style & 0x0F; }

void ButtonClick(HWND w) {
    ControlData* c = ControlOf(w);
    DWORD type = ButtonType(w);
    if (type == BS_AUTOCHECKBOX) c->check = c->check ? 0 : 1;
    if (type == BS_AUTO3STATE) c->check = (c->check + 1) % 3;
    if (type == BS_AUTORADIOBUTTON && w->parent) {
        for (HWND kid : w->parent->children) {
            ControlData* k = ControlOf(kid);
            if (k && k->type == ControlData::Type::Button && ButtonType(kid) == BS_AUTORADIOBUTTON) {
                k->check = kid == w ? 1 : 0;
                Changed(kid);
            }
        }
    }
    Changed(w);
    Notify(w, BN_CLICKED);
}

void PaintButton(HWND w, HDC dc) {
    ControlData* c = ControlOf(w);
    RECT r;
    GetClientRect(w, &r);
    DWORD type = ButtonType(w);
    SelectObject(dc, FontOf(w));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(w->enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT));
    if (type == BS_GROUPBOX) {
        TEXTMETRIC tm;
        GetTextMetrics(dc, &tm);
        // The caption band is cleared first, so a shorter caption leaves nothing of a longer one.
        RECT band{r.left, r.top, r.right, r.top + tm.tmHeight};
        FillRect(dc, &band, SysColorBrush(COLOR_WINDOW));
        RECT frame{r.left, r.top + tm.tmHeight / 2, r.right, r.bottom};
        FrameRect(dc, &frame, SysColorBrush(COLOR_WINDOWFRAME));
        if (!w->text.empty()) {
            SetBkMode(dc, OPAQUE);
            SetBkColor(dc, GetSysColor(COLOR_WINDOW));
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
            RECT t{r.left + 8, r.top, r.right - 8, r.top + tm.tmHeight};
            RECT calc = t;
            DrawText(dc, w->text.c_str(), -1, &calc, DT_SINGLELINE | DT_CALCRECT);
            t.right = std::min(t.right, calc.right);
            DrawText(dc, w->text.c_str(), -1, &t, DT_SINGLELINE);
        }
        return;
    }
    if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) {
        FillRect(dc, &r, SysColorBrush(COLOR_BTNFACE));
        HBRUSH frame = SysColorBrush(COLOR_WINDOWFRAME);
        FrameRect(dc, &r, frame);
        if (type == BS_DEFPUSHBUTTON) {
            RECT in{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
            FrameRect(dc, &in, frame);
        }
        int inset = type == BS_DEFPUSHBUTTON ? 2 : 1;
        Bevel(dc, RECT{r.left + inset, r.top + inset, r.right - inset, r.bottom - inset}, c->pressed);
        RECT t = r;
        if (c->pressed) OffsetRect(&t, 1, 1);
        DrawText(dc, w->text.c_str(), -1, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (GetFocus() == w) {
            RECT mark{t.left + inset + 2, t.top + inset + 2, t.right - inset - 2, t.bottom - inset - 2};
            DrawFocusRect(dc, &mark);
        }
        return;
    }
    // Check boxes and radio buttons: a box at the left, the text beside it.
    FillRect(dc, &r, SysColorBrush(COLOR_WINDOW));
    int size = 12;
    int y = r.top + (r.bottom - r.top - size) / 2;
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    Rectangle(dc, r.left, y, r.left + size, y + size);
    if (c->check) {
        if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
            RECT dot{r.left + 3, y + 3, r.left + size - 3, y + size - 3};
            FillRect(dc, &dot, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        } else {
            MoveTo(dc, r.left, y);
            LineTo(dc, r.left + size, y + size);
            MoveTo(dc, r.left + size - 1, y);
            LineTo(dc, r.left - 1, y + size);
        }
    }
    RECT t{r.left + size + 4, r.top, r.right, r.bottom};
    DrawText(dc, w->text.c_str(), -1, &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    if (GetFocus() == w) {  // the mark goes round the text
        RECT calc = t;
        DrawText(dc, w->text.c_str(), -1, &calc, DT_LEFT | DT_SINGLELINE | DT_CALCRECT);
        int h = calc.bottom - calc.top;
        RECT mark{t.left - 1, t.top + (t.bottom - t.top - h) / 2 - 1, std::min(t.right, calc.right + 1),
                  t.top + (t.bottom - t.top - h) / 2 + h + 1};
        DrawFocusRect(dc, &mark);
    }
}

}  // namespace

LRESULT ButtonProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    ControlData* c = ControlOf(w);
    if (!c) return DefWindowProc(w, msg, wp, lp);
    DWORD type = ButtonType(w);
    switch (msg) {
        case WM_PAINT: return PaintWith(w, PaintButton);
        case WM_ERASEBKGND: return 1;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (type == BS_GROUPBOX) return 0;
            BeginTracking(w, c);
            c->pressed = true;
            SetFocus(w);
            Changed(w);
            return 0;
        case WM_MOUSEMOVE:
            if (c->tracking) {
                RECT r;
                GetClientRect(w, &r);
                bool inside = PtInRect(&r, POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}) != FALSE;
                if (inside != c->pressed) {
                    c->pressed = inside;
                    Changed(w);
                }
            }
            return 0;
        case WM_LBUTTONUP:
            if (EndTracking(c)) {
                bool click = c->pressed;
                c->pressed = false;
                Changed(w);
                if (click) ButtonClick(w);
            }
            return 0;
        case WM_CHAR:
            if (wp == ' ' && type != BS_GROUPBOX) ButtonClick(w);
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS: InvalidateRect(w, nullptr, TRUE); return 0;
        case BM_GETCHECK: return c->check;
        case BM_SETCHECK:
            if (c->check != static_cast<int>(wp)) {
                c->check = static_cast<int>(wp);
                Changed(w);
            }
            return 0;
        case BM_CLICK:
            if (type != BS_GROUPBOX) ButtonClick(w);
            return 0;
        case BM_GETSTATE: return c->check | (c->pressed ? 4 : 0) | (GetFocus() == w ? 8 : 0);
        case BM_SETSTATE:
            c->pressed = wp != 0;
            Changed(w);
            return 0;
        case BM_SETSTYLE:
            w->style = (w->style & ~0xFFFFu) | (wp & 0xFFFF);
            Changed(w);
            return 0;
        case WM_GETDLGCODE:
            if (type == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
            if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
            if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) return DLGC_BUTTON | DLGC_RADIOBUTTON;
            if (type == BS_GROUPBOX) return DLGC_STATIC;
            return DLGC_BUTTON;
        case WM_SETFONT: c->font = reinterpret_cast<void*>(wp); return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(c->font);
        default: return DefWindowProc(w, msg, wp, lp);
    }
}

}  // namespace plat::controls
