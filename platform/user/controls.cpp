#include "platform/user/controls.h"

#include <strings.h>
#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/gdi/gdi.h"
#include "platform/user/dialogs.h"
#include "platform/user/message_box.h"

namespace plat {
namespace {

// The shared brush of a system colour (the one window classes paint their
// backgrounds with): nothing to create or delete per paint.
HBRUSH SysColorBrush(int index) { return BrushOfBackground(static_cast<uintptr_t>(index) + 1); }

void Notify(HWND w, WORD code) {
    if (w->parent) SendMessage(w->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), code), reinterpret_cast<LPARAM>(w));
}

void Changed(HWND w) {
    NotifyWindowObserver(w, OBSERVE_STATE);
    InvalidateRect(w, nullptr, TRUE);
}

HFONT FontOf(HWND w) {
    ControlData* c = ControlOf(w);
    return c && c->font ? static_cast<HFONT>(c->font) : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

void Bevel(HDC dc, RECT r, bool sunken) {
    HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(sunken ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT));
    HPEN dark = CreatePen(PS_SOLID, 1, GetSysColor(sunken ? COLOR_BTNHIGHLIGHT : COLOR_BTNSHADOW));
    HGDIOBJ old = SelectObject(dc, light);
    MoveTo(dc, r.left, r.bottom - 1);
    LineTo(dc, r.left, r.top);
    LineTo(dc, r.right, r.top);
    SelectObject(dc, dark);
    MoveTo(dc, r.right - 1, r.top);
    LineTo(dc, r.right - 1, r.bottom - 1);
    LineTo(dc, r.left - 1, r.bottom - 1);
    SelectObject(dc, old);
    DeleteObject(light);
    DeleteObject(dark);
}

// A press that the control follows until the button is released: the mouse is captured meanwhile.
void BeginTracking(HWND w, ControlData* c) {
    c->tracking = true;
    SetCapture(w);
}

// False when the control was not following a press.
bool EndTracking(ControlData* c) {
    if (!c->tracking) return false;
    c->tracking = false;
    ReleaseCapture();
    return true;
}

// ---- buttons ----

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

// A control paints itself between BeginPaint and EndPaint.
LRESULT PaintWith(HWND w, void (*paint)(HWND, HDC)) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    paint(w, dc);
    EndPaint(w, &ps);
    return 0;
}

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

// ---- edits ----

void EditSetText(HWND w, std::string text) {
    ControlData* c = ControlOf(w);
    if (w->style & ES_UPPERCASE)
        for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    w->text = std::move(text);
    c->selStart = c->selEnd = std::min<int>(c->selEnd, static_cast<int>(w->text.size()));
    NotifyWindowObserver(w, WM_SETTEXT);
    Changed(w);
}

// Replaces the selection; false (and a beep) when the limit does not allow it.
bool EditReplace(HWND w, const std::string& with) {
    ControlData* c = ControlOf(w);
    int a = std::min(c->selStart, c->selEnd), b = std::max(c->selStart, c->selEnd);
    size_t length = w->text.size() - static_cast<size_t>(b - a) + with.size();
    if (!with.empty() && static_cast<int>(length) > c->limit) {
        MessageBeep(0);
        Notify(w, EN_MAXTEXT);
        return false;
    }
    std::string text = w->text.substr(0, a) + with + w->text.substr(b);
    c->selStart = c->selEnd = a + static_cast<int>(with.size());
    EditSetText(w, text);
    Notify(w, EN_UPDATE);
    Notify(w, EN_CHANGE);
    return true;
}

void PaintEdit(HWND w, HDC dc) {
    ControlData* c = ControlOf(w);
    RECT r;
    GetClientRect(w, &r);
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    if (w->style & WS_BORDER) {
        FrameRect(dc, &r, SysColorBrush(COLOR_WINDOWFRAME));
    }
    SelectObject(dc, FontOf(w));
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, GetSysColor(w->enabled ? COLOR_WINDOWTEXT : COLOR_GRAYTEXT));
    RECT t{r.left + 2, r.top, r.right - 2, r.bottom};
    UINT align = (w->style & 3) == ES_CENTER ? DT_CENTER : (w->style & 3) == ES_RIGHT ? DT_RIGHT : DT_LEFT;
    DrawText(dc, w->text.c_str(), -1, &t, align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    if (GetFocus() != w || align != DT_LEFT) return;
    const int size = static_cast<int>(w->text.size());
    const int a = std::clamp(std::min(c->selStart, c->selEnd), 0, size);
    const int b = std::clamp(std::max(c->selStart, c->selEnd), 0, size);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    const int y = r.top + (r.bottom - r.top - tm.tmHeight) / 2;
    SIZE before{0, 0}, through{0, 0};
    GetTextExtentPoint(dc, w->text.c_str(), a, &before);
    if (a == b) {  // the caret
        MoveTo(dc, t.left + before.cx, y);
        LineTo(dc, t.left + before.cx, y + tm.tmHeight);
        return;
    }
    // The selection: highlighted, its text in the highlight text colour.
    GetTextExtentPoint(dc, w->text.c_str(), b, &through);
    RECT sel{t.left + before.cx, y, std::min<LONG>(t.right, t.left + through.cx), y + tm.tmHeight};
    FillRect(dc, &sel, SysColorBrush(COLOR_HIGHLIGHT));
    SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    TextOut(dc, sel.left, y, w->text.c_str() + a, b - a);
}

int EditIndexAt(HWND w, int x) {
    HDC dc = GetDC(w);
    SelectObject(dc, FontOf(w));
    // The character boundary nearest to x.
    int best = static_cast<int>(w->text.size());
    int previous = 2;
    for (int i = 0; i <= static_cast<int>(w->text.size()); ++i) {
        SIZE s{0, 0};
        GetTextExtentPoint(dc, w->text.c_str(), i, &s);
        if (2 + s.cx >= x) {
            best = i > 0 && x - previous < 2 + s.cx - x ? i - 1 : i;
            break;
        }
        previous = 2 + s.cx;
    }
    ReleaseDC(w, dc);
    return best;
}

LRESULT EditProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    ControlData* c = ControlOf(w);
    if (!c) return DefWindowProc(w, msg, wp, lp);
    int size = static_cast<int>(w->text.size());
    bool readOnly = (w->style & ES_READONLY) != 0;
    switch (msg) {
        case WM_PAINT: return PaintWith(w, PaintEdit);
        case WM_ERASEBKGND: return 1;
        case WM_SETTEXT:
            c->selStart = c->selEnd = 0;
            EditSetText(w, lp ? reinterpret_cast<const char*>(lp) : "");
            Notify(w, EN_UPDATE);
            Notify(w, EN_CHANGE);
            return 1;
        case WM_CHAR: {
            if (readOnly) {
                MessageBeep(0);
                return 0;
            }
            if (wp == VK_BACK) {
                if (c->selStart == c->selEnd) {
                    if (c->selEnd == 0) return 0;
                    c->selStart = c->selEnd - 1;
                }
                EditReplace(w, "");
            } else if (wp >= 0x20 && wp < 0x100 && wp != 0x7F) {
                EditReplace(w, std::string(1, static_cast<char>(wp)));
            }
            return 0;
        }
        case WM_KEYDOWN:
            if (GetKeyState(VK_SHIFT) < 0) {
                // Shift with a movement key moves the selection's moving end; selStart stays the anchor.
                switch (wp) {
                    case VK_LEFT: c->selEnd = std::max(0, c->selEnd - 1); break;
                    case VK_RIGHT: c->selEnd = std::min(size, c->selEnd + 1); break;
                    case VK_HOME: c->selEnd = 0; break;
                    case VK_END: c->selEnd = size; break;
                    default: return 0;
                }
                Changed(w);
                return 0;
            }
            switch (wp) {
                case VK_LEFT: c->selStart = c->selEnd = std::max(0, std::min(c->selStart, c->selEnd) - (c->selStart == c->selEnd ? 1 : 0)); break;
                case VK_RIGHT: c->selStart = c->selEnd = std::min(size, std::max(c->selStart, c->selEnd) + (c->selStart == c->selEnd ? 1 : 0)); break;
                case VK_HOME: c->selStart = c->selEnd = 0; break;
                case VK_END: c->selStart = c->selEnd = size; break;
                case VK_DELETE:
                    if (readOnly) return 0;
                    if (c->selStart == c->selEnd) {
                        if (c->selEnd >= size) return 0;
                        c->selEnd = c->selStart + 1;
                    }
                    EditReplace(w, "");
                    return 0;
                default: return 0;
            }
            Changed(w);
            return 0;
        case WM_LBUTTONDOWN: {
            // A press puts the caret there (Shift extends the selection to it); dragging selects.
            SetFocus(w);
            int at = EditIndexAt(w, GET_X_LPARAM(lp));
            if (!(wp & MK_SHIFT)) c->selStart = at;
            c->selEnd = at;
            BeginTracking(w, c);
            Changed(w);
            return 0;
        }
        case WM_MOUSEMOVE:
            if (c->tracking && EditIndexAt(w, GET_X_LPARAM(lp)) != c->selEnd) {
                c->selEnd = EditIndexAt(w, GET_X_LPARAM(lp));
                Changed(w);
            }
            return 0;
        case WM_LBUTTONUP: EndTracking(c); return 0;
        case WM_LBUTTONDBLCLK: {
            // A double click selects the word under the pointer (the run of non-blanks).
            SetFocus(w);
            int at = std::min(EditIndexAt(w, GET_X_LPARAM(lp)), size);
            int a = at, b = at;
            while (a > 0 && w->text[a - 1] != ' ') --a;
            while (b < size && w->text[b] != ' ') ++b;
            c->selStart = a;
            c->selEnd = b;
            Changed(w);
            return 0;
        }
        case WM_SETFOCUS:
            Changed(w);
            Notify(w, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            Changed(w);
            Notify(w, EN_KILLFOCUS);
            return 0;
        case EM_LIMITTEXT: c->limit = wp ? static_cast<int>(wp) : 0x7FFFFFFE; return 0;
        case EM_SETSEL: {
            int a = static_cast<int>(static_cast<intptr_t>(wp)), b = static_cast<int>(lp);
            if (a < 0) a = size;
            if (b < 0 || b > size) b = size;
            c->selStart = std::min(a, size);
            c->selEnd = b;
            Changed(w);
            return 0;
        }
        case EM_GETSEL: return static_cast<LRESULT>(MAKELPARAM(c->selStart, c->selEnd));
        case EM_REPLACESEL: EditReplace(w, lp ? reinterpret_cast<const char*>(lp) : ""); return 0;
        case EM_SETREADONLY:
            w->style = wp ? (w->style | ES_READONLY) : (w->style & ~ES_READONLY);
            Changed(w);
            return 1;
        case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        case WM_SETFONT: c->font = reinterpret_cast<void*>(wp); return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(c->font);
        default: return DefWindowProc(w, msg, wp, lp);
    }
}

// ---- statics ----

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

// ---- scroll bars ----

bool Vertical(HWND w) { return (w->style & SBS_VERT) != 0; }

// Length along the bar and thickness across it.
void BarSize(HWND w, int* length, int* thickness) {
    RECT r;
    GetClientRect(w, &r);
    *length = Vertical(w) ? r.bottom : r.right;
    *thickness = Vertical(w) ? r.right : r.bottom;
}

int ArrowSize(HWND w) {
    int length, thickness;
    BarSize(w, &length, &thickness);
    return std::max(0, std::min(thickness, length / 2));
}

void NotifyScroll(HWND w, WORD code, int pos) {
    if (w->parent)
        SendMessage(w->parent, Vertical(w) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(pos)),
                    reinterpret_cast<LPARAM>(w));
}

int PosAt(HWND w, int along) {
    ControlData* c = ControlOf(w);
    int length, thickness;
    BarSize(w, &length, &thickness);
    int arrow = ArrowSize(w);
    int thumb = arrow;
    int track = length - 2 * arrow - thumb;
    if (track <= 0 || c->max <= c->min) return c->min;
    int offset = std::clamp(along - arrow, 0, track);
    return c->min + static_cast<int>((static_cast<int64_t>(offset) * (c->max - c->min) + track / 2) / track);
}

void PaintScrollBar(HWND w, HDC dc) {
    RECT r;
    GetClientRect(w, &r);
    FillRect(dc, &r, SysColorBrush(COLOR_SCROLLBAR));
    HBRUSH frameBrush = SysColorBrush(COLOR_WINDOWFRAME);
    FrameRect(dc, &r, frameBrush);
    int arrow = ArrowSize(w);
    bool v = Vertical(w);
    auto box = [&](int start, int end) {
        RECT b = v ? RECT{r.left, start, r.right, end} : RECT{start, r.top, end, r.bottom};
        FillRect(dc, &b, SysColorBrush(COLOR_BTNFACE));
        FrameRect(dc, &b, frameBrush);
        Bevel(dc, RECT{b.left + 1, b.top + 1, b.right - 1, b.bottom - 1}, false);
        return b;
    };
    int length = v ? r.bottom : r.right;
    // The arrow boxes, each with its arrow head pointing to its end.
    auto head = [&](RECT b, bool towardStart) {
        int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
        int h = std::max(1, (std::min(b.right - b.left, b.bottom - b.top) - 4) / 3);
        int d = towardStart ? -1 : 1;
        POINT tip[3] = {v ? POINT{cx, cy + d * h} : POINT{cx + d * h, cy},
                        v ? POINT{cx - 2 * h, cy - d * h} : POINT{cx - d * h, cy - 2 * h},
                        v ? POINT{cx + 2 * h, cy - d * h} : POINT{cx - d * h, cy + 2 * h}};
        SelectObject(dc, GetStockObject(w->enabled ? BLACK_BRUSH : GRAY_BRUSH));
        SelectObject(dc, GetStockObject(w->enabled ? BLACK_PEN : NULL_PEN));
        Polygon(dc, tip, 3);
    };
    head(box(0, arrow), true);
    head(box(length - arrow, length), false);
    if (w->enabled) {
        int a, b;
        ScrollThumb(w, &a, &b);
        if (b > a) {
            RECT thumb = box(a, b);
            if (GetFocus() == w) {  // the thumb carries the focus mark
                RECT mark{thumb.left + 3, thumb.top + 3, thumb.right - 3, thumb.bottom - 3};
                DrawFocusRect(dc, &mark);
            }
        }
    }
}

LRESULT ScrollBarProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    ControlData* c = ControlOf(w);
    if (!c) return DefWindowProc(w, msg, wp, lp);
    switch (msg) {
        case WM_PAINT: return PaintWith(w, PaintScrollBar);
        case WM_ERASEBKGND: return 1;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            int along = Vertical(w) ? GET_Y_LPARAM(lp) : GET_X_LPARAM(lp);
            int length, thickness;
            BarSize(w, &length, &thickness);
            int arrow = ArrowSize(w);
            int a, b;
            ScrollThumb(w, &a, &b);
            BeginTracking(w, c);
            if (along < arrow) c->part = SB_LINEUP;
            else if (along >= length - arrow) c->part = SB_LINEDOWN;
            else if (along < a) c->part = SB_PAGEUP;
            else if (along >= b) c->part = SB_PAGEDOWN;
            else {
                c->part = SB_THUMBTRACK;
                c->grab = along - a;
                c->trackPos = c->pos;
                return 0;
            }
            NotifyScroll(w, static_cast<WORD>(c->part), c->pos);
            return 0;
        }
        case WM_MOUSEMOVE:
            if (c->tracking && c->part == SB_THUMBTRACK) {
                int along = Vertical(w) ? GET_Y_LPARAM(lp) : GET_X_LPARAM(lp);
                int pos = PosAt(w, along - c->grab);
                if (pos != c->trackPos) {
                    c->trackPos = pos;
                    NotifyScroll(w, SB_THUMBTRACK, pos);
                }
            }
            return 0;
        case WM_LBUTTONUP:
            if (EndTracking(c)) {
                if (c->part == SB_THUMBTRACK) NotifyScroll(w, SB_THUMBPOSITION, c->trackPos);
                c->part = -1;
                NotifyScroll(w, SB_ENDSCROLL, c->pos);
            }
            return 0;
        case WM_KEYDOWN: {
            WORD code;
            switch (wp) {
                case VK_LEFT: case VK_UP: code = SB_LINEUP; break;
                case VK_RIGHT: case VK_DOWN: code = SB_LINEDOWN; break;
                case VK_PRIOR: code = SB_PAGEUP; break;
                case VK_NEXT: code = SB_PAGEDOWN; break;
                case VK_HOME: code = SB_TOP; break;
                case VK_END: code = SB_BOTTOM; break;
                default: return 0;
            }
            NotifyScroll(w, code, c->pos);
            NotifyScroll(w, SB_ENDSCROLL, c->pos);
            return 0;
        }
        case WM_MOUSEWHEEL: {
            // Each notch is a line step: away from the user toward the top (left) end.
            int notches = static_cast<int16_t>(HIWORD(wp)) / WHEEL_DELTA;
            for (int i = 0; i < std::abs(notches); ++i) NotifyScroll(w, notches > 0 ? SB_LINEUP : SB_LINEDOWN, c->pos);
            if (notches) NotifyScroll(w, SB_ENDSCROLL, c->pos);
            return 0;
        }
        case WM_SETFOCUS:
        case WM_KILLFOCUS: InvalidateRect(w, nullptr, TRUE); return 0;
        case WM_GETDLGCODE: return DLGC_WANTARROWS;
        default: return DefWindowProc(w, msg, wp, lp);
    }
}

// ---- list boxes ----

int ItemHeight(HWND w) {
    HDC dc = GetDC(w);
    SelectObject(dc, FontOf(w));
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    ReleaseDC(w, dc);
    return std::max(1, tm.tmHeight);
}

bool LessNoCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; }

bool PrefixNoCase(const std::string& text, const std::string& prefix) {
    return prefix.size() <= text.size() && strncasecmp(text.c_str(), prefix.c_str(), prefix.size()) == 0;
}

void PaintListBox(HWND w, HDC dc) {
    ControlData* c = ControlOf(w);
    RECT r;
    GetClientRect(w, &r);
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    SelectObject(dc, FontOf(w));
    SetBkMode(dc, TRANSPARENT);
    int h = ItemHeight(w);
    for (int i = c->top, y = 1; i < static_cast<int>(c->items.size()) && y < r.bottom; ++i, y += h) {
        RECT item{1, y, r.right - 1, y + h};
        if (i == c->current) {
            FillRect(dc, &item, SysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        } else {
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        }
        RECT mark = item;
        item.left += 2;
        DrawText(dc, c->items[i].c_str(), -1, &item, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
        if (i == c->current && GetFocus() == w) DrawFocusRect(dc, &mark);
    }
    if (w->style & WS_BORDER) {
        FrameRect(dc, &r, SysColorBrush(COLOR_WINDOWFRAME));
    }
}

void ListSelect(HWND w, int index, bool notify) {
    ControlData* c = ControlOf(w);
    if (index < -1 || index >= static_cast<int>(c->items.size())) return;
    c->current = index;
    if (index >= 0) {
        RECT r;
        GetClientRect(w, &r);
        int visible = std::max(1, static_cast<int>((r.bottom - 2) / ItemHeight(w)));
        if (index < c->top) c->top = index;
        if (index >= c->top + visible) c->top = index - visible + 1;
    }
    Changed(w);
    if (notify && (w->style & LBS_NOTIFY)) Notify(w, LBN_SELCHANGE);
}

LRESULT ListBoxProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    ControlData* c = ControlOf(w);
    if (!c) return DefWindowProc(w, msg, wp, lp);
    int count = static_cast<int>(c->items.size());
    const char* text = reinterpret_cast<const char*>(lp);
    switch (msg) {
        case WM_PAINT: return PaintWith(w, PaintListBox);
        case WM_ERASEBKGND: return 1;
        case LB_ADDSTRING: {
            std::string s = text ? text : "";
            auto at = c->items.end();
            if (w->style & LBS_SORT) at = std::upper_bound(c->items.begin(), c->items.end(), s, LessNoCase);
            int index = static_cast<int>(at - c->items.begin());
            c->items.insert(at, s);
            if (c->current >= index) ++c->current;
            Changed(w);
            return index;
        }
        case LB_INSERTSTRING: {
            int index = static_cast<int>(static_cast<intptr_t>(wp));
            if (index < 0 || index > count) index = count;
            c->items.insert(c->items.begin() + index, text ? text : "");
            if (c->current >= index) ++c->current;
            Changed(w);
            return index;
        }
        case LB_DELETESTRING: {
            int index = static_cast<int>(wp);
            if (index < 0 || index >= count) return LB_ERR;
            c->items.erase(c->items.begin() + index);
            if (c->current == index) c->current = -1;
            else if (c->current > index) --c->current;
            Changed(w);
            return count - 1;
        }
        case LB_RESETCONTENT:
            c->items.clear();
            c->current = -1;
            c->top = 0;
            Changed(w);
            return 0;
        case LB_GETCOUNT: return count;
        case LB_GETCURSEL: return c->current;
        case LB_SETCURSEL: {
            int index = static_cast<int>(static_cast<intptr_t>(wp));
            if (index < -1 || index >= count) {
                ListSelect(w, -1, false);
                return LB_ERR;
            }
            ListSelect(w, index, false);
            return index;
        }
        case LB_GETTEXT: {
            int index = static_cast<int>(wp);
            if (index < 0 || index >= count || !lp) return LB_ERR;
            std::strcpy(reinterpret_cast<char*>(lp), c->items[index].c_str());
            return static_cast<LRESULT>(c->items[index].size());
        }
        case LB_GETTEXTLEN: {
            int index = static_cast<int>(wp);
            return index < 0 || index >= count ? LB_ERR : static_cast<LRESULT>(c->items[index].size());
        }
        case LB_FINDSTRING:
        case LB_SELECTSTRING: {
            int start = static_cast<int>(static_cast<intptr_t>(wp));
            for (int k = 1; k <= count; ++k) {
                int i = (start + k + count) % count;
                if (PrefixNoCase(c->items[i], text ? text : "")) {
                    if (msg == LB_SELECTSTRING) ListSelect(w, i, false);
                    return i;
                }
            }
            return LB_ERR;
        }
        case LB_GETTOPINDEX: return c->top;
        case LB_SETTOPINDEX:
            if (static_cast<int>(wp) >= count) return LB_ERR;
            c->top = static_cast<int>(wp);
            Changed(w);
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            SetFocus(w);
            int index = c->top + (GET_Y_LPARAM(lp) - 1) / ItemHeight(w);
            if (index < 0 || index >= count) return 0;
            if (index != c->current) ListSelect(w, index, true);
            if (msg == WM_LBUTTONDBLCLK && (w->style & LBS_NOTIFY)) Notify(w, LBN_DBLCLK);
            return 0;
        }
        case WM_KEYDOWN: {
            int index = c->current;
            if (wp == VK_UP) index = std::max(0, index - 1);
            else if (wp == VK_DOWN) index = std::min(count - 1, index + 1);
            else if (wp == VK_HOME) index = 0;
            else if (wp == VK_END) index = count - 1;
            else return 0;
            if (index != c->current && index >= 0) ListSelect(w, index, true);
            return 0;
        }
        case WM_MOUSEWHEEL: {
            // Three lines a notch, as far as the list goes.
            RECT r;
            GetClientRect(w, &r);
            int visible = std::max(1, static_cast<int>((r.bottom - 2) / ItemHeight(w)));
            int top = c->top - 3 * (static_cast<int16_t>(HIWORD(wp)) / WHEEL_DELTA);
            top = std::clamp(top, 0, std::max(0, count - visible));
            if (top != c->top) {
                c->top = top;
                Changed(w);
            }
            return 0;
        }
        case WM_SETFOCUS: if (w->style & LBS_NOTIFY) Notify(w, LBN_SETFOCUS); Changed(w); return 0;
        case WM_KILLFOCUS: if (w->style & LBS_NOTIFY) Notify(w, LBN_KILLFOCUS); Changed(w); return 0;
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SETFONT: c->font = reinterpret_cast<void*>(wp); return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(c->font);
        default: return DefWindowProc(w, msg, wp, lp);
    }
}

struct BuiltIn {
    const char* name;
    WNDPROC proc;
    UINT style;
    uintptr_t background;
    ControlData::Type type;
    int extra;
};

const BuiltIn kBuiltIn[] = {
    {"BUTTON", ButtonProc, 0, 0, ControlData::Type::Button, 0},
    {"EDIT", EditProc, CS_DBLCLKS, 0, ControlData::Type::Edit, 0},
    {"STATIC", StaticProc, 0, 0, ControlData::Type::Static, 0},
    {"SCROLLBAR", ScrollBarProc, 0, 0, ControlData::Type::ScrollBar, 0},
    {"LISTBOX", ListBoxProc, CS_DBLCLKS, 0, ControlData::Type::ListBox, 0},
};

const BuiltIn* BuiltInOf(HWND w) {
    for (const BuiltIn& b : kBuiltIn)
        if (w->proc == b.proc) return &b;
    return nullptr;
}

}  // namespace

ControlData* ControlOf(HWND window) {
    if (!IsWindow(window) || !window->parent || !BuiltInOf(window)) return nullptr;
    return static_cast<ControlData*>(window->extra);
}

void ScrollThumb(HWND w, int* start, int* end) {
    *start = *end = 0;
    ControlData* c = ControlOf(w);
    if (!c) return;
    int length, thickness;
    BarSize(w, &length, &thickness);
    int arrow = ArrowSize(w);
    int thumb = arrow;
    int track = length - 2 * arrow - thumb;
    if (track < 0) return;
    int pos = c->tracking && c->part == SB_THUMBTRACK ? c->trackPos : c->pos;
    int offset = c->max > c->min ? static_cast<int>(static_cast<int64_t>(pos - c->min) * track / (c->max - c->min)) : 0;
    *start = arrow + offset;
    *end = *start + thumb;
}

int SetScrollPos(HWND window, int, int pos, BOOL redraw) {
    ControlData* c = ControlOf(window);
    if (!c) return 0;
    int old = c->pos;
    c->pos = std::clamp(pos, std::min(c->min, c->max), std::max(c->min, c->max));
    NotifyWindowObserver(window, OBSERVE_STATE);
    if (redraw) InvalidateRect(window, nullptr, TRUE);
    return old;
}

int GetScrollPos(HWND window, int) {
    ControlData* c = ControlOf(window);
    return c ? c->pos : 0;
}

BOOL SetScrollRange(HWND window, int, int min, int max, BOOL redraw) {
    ControlData* c = ControlOf(window);
    if (!c) return FALSE;
    c->min = min;
    c->max = max;
    c->pos = std::clamp(c->pos, std::min(min, max), std::max(min, max));
    NotifyWindowObserver(window, OBSERVE_STATE);
    if (redraw) InvalidateRect(window, nullptr, TRUE);
    return TRUE;
}

BOOL GetScrollRange(HWND window, int, int* min, int* max) {
    ControlData* c = ControlOf(window);
    if (!c) return FALSE;
    if (min) *min = c->min;
    if (max) *max = c->max;
    return TRUE;
}

void RegisterControlClasses() {
    for (const BuiltIn& b : kBuiltIn) {
        WNDCLASS cls{};
        cls.style = b.style;
        cls.lpfnWndProc = b.proc;
        cls.cbWndExtra = b.extra;
        cls.hCursor = LoadCursor(nullptr, IDC_ARROW);
        cls.hbrBackground = b.background;
        cls.lpszClassName = b.name;
        RegisterClass(&cls);
    }
    WNDCLASS dialog{};
    dialog.lpfnWndProc = DefDlgProc;
    dialog.cbWndExtra = DLGWINDOWEXTRA;
    dialog.hCursor = LoadCursor(nullptr, IDC_ARROW);
    dialog.hbrBackground = COLOR_WINDOW + 1;
    dialog.lpszClassName = "#32770";
    RegisterClass(&dialog);
}

void InitializeControl(HWND window) {
    const BuiltIn* b = BuiltInOf(window);
    if (!b || !window->parent) return;
    auto* c = new ControlData;
    c->type = b->type;
    window->extra = c;
}

void ReleaseControl(HWND window) {
    if (!BuiltInOf(window) || !window->parent) return;
    delete static_cast<ControlData*>(window->extra);
    window->extra = nullptr;
}

}  // namespace plat
