/*
 * Runs push buttons, check boxes, radio buttons and group boxes, told apart by the low four bits
 * of the window style. ButtonProc takes the messages, keeps the pressed and check state in the
 * window's ControlData and reports changes through Changed; PaintButton reads that state back when
 * WM_PAINT comes. A mouse click, the space key and BM_CLICK all end in ButtonClick, which updates
 * the check state before it sends BN_CLICKED. Group boxes take none of these and are just drawn.
 */
#include "platform/user/controls.h"

#include <algorithm>

#include "platform/user/control_parts.h"

namespace plat::controls {
namespace {

DWORD ButtonType(HWND w) { return w->style & 0x0F; }

void ButtonClick(HWND w) {
    ControlData* c = ControlOf(w);
    DWORD type = ButtonType(w);
    // The automatic types change their own state here, the three-state one in the cycle 0, 1, 2,
    // 0. For the other types a click only notifies, and the state waits for BM_SETCHECK.
    if (type == BS_AUTOCHECKBOX) c->check = c->check ? 0 : 1;
    if (type == BS_AUTO3STATE) c->check = (c->check + 1) % 3;
    if (type == BS_AUTORADIOBUTTON && w->parent) {
        // The group is all automatic radio buttons under the same parent: the clicked one gets 1,
        // the others 0. Children without control data are passed over.
        for (HWND kid : w->parent->children) {
            ControlData* k = ControlOf(kid);
            if (k && k->type == ControlData::Type::Button && ButtonType(kid) == BS_AUTORADIOBUTTON) {
                k->check = kid == w ? 1 : 0;
                Changed(kid);
            }
        }
    }
    Changed(w);
    // Comes last, so a handler that asks for BM_GETCHECK gets the new state.
    Notify(w, BN_CLICKED);
}

bool IsPushButton(HWND w) { return ButtonType(w) == BS_PUSHBUTTON || ButtonType(w) == BS_DEFPUSHBUTTON; }

// The push button that shows the thick border: the one with the focus, else
// the dialog's default button (as Return presses the one with the focus).
bool ShowsDefaultBorder(HWND w) {
    HWND focus = GetFocus();
    if (focus == w) return true;
    if (ButtonType(w) != BS_DEFPUSHBUTTON) return false;
    // Another push button of the same parent takes the border away while it has the focus; a
    // focused check box or a control of another kind leaves it on the default button.
    return !(focus && focus->parent == w->parent && ControlOf(focus) && ControlOf(focus)->type == ControlData::Type::Button &&
             IsPushButton(focus));
}

// Right and bottom are exclusive. Empty or reversed rectangles, which the bevel sums give on a
// very small button, are skipped.
void Pixels(HDC dc, int left, int top, int right, int bottom, int color) {
    RECT r{left, top, right, bottom};
    if (right > left && bottom > top) FillRect(dc, &r, SysColorBrush(color));
}

// A push button as Windows 3.1 drew it: a black border whose corner pixels
// are left out (round corners), two pixels thick on the default button; a
// two-pixel bevel, white above and left, dark gray below and right, each
// inner line a pixel shorter at its ends; pressed, a one-pixel shadow above
// and left and the caption a pixel down and right; the focus a dotted
// rectangle round the caption.
void PaintPushButton(HWND w, HDC dc, RECT r, bool pressed) {
    FillRect(dc, &r, SysColorBrush(COLOR_BTNFACE));
    const bool thick = ShowsDefaultBorder(w);
    FrameRect(dc, &r, SysColorBrush(COLOR_WINDOWFRAME));
    if (thick) {
        RECT in{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
        FrameRect(dc, &in, SysColorBrush(COLOR_WINDOWFRAME));
    }
    const uintptr_t bg = w->parent ? w->parent->background : 0;
    // The parent's background 16 means colour index 15; a value outside 1 to 21 is no colour
    // index, and COLOR_WINDOW is used.
    const int background = bg >= 1 && bg <= 21 ? static_cast<int>(bg) - 1 : COLOR_WINDOW;  // a colour index + 1
    // Must follow the frames, which would otherwise paint the corners black again.
    for (POINT p : {POINT{r.left, r.top}, POINT{r.right - 1, r.top}, POINT{r.left, r.bottom - 1}, POINT{r.right - 1, r.bottom - 1}})
        Pixels(dc, p.x, p.y, p.x + 1, p.y + 1, background);
    const int inset = thick ? 2 : 1;
    const RECT b{r.left + inset, r.top + inset, r.right - inset, r.bottom - inset};
    if (pressed) {
        Pixels(dc, b.left, b.top, b.right, b.top + 1, COLOR_BTNSHADOW);
        Pixels(dc, b.left, b.top, b.left + 1, b.bottom, COLOR_BTNSHADOW);
    } else {
        // With b from (1,1) to (39,19), the first pass draws the white top line over x 1 to 37 and
        // the gray bottom line over x 2 to 38; the second, a pixel further in, draws them over x 1
        // to 36 and 3 to 38. The pixels where white and gray meet at the corners keep the face
        // colour.
        for (int i = 0; i < 2; ++i) {
            Pixels(dc, b.left, b.top + i, b.right - 1 - i, b.top + i + 1, COLOR_BTNHIGHLIGHT);
            Pixels(dc, b.left + i, b.top, b.left + i + 1, b.bottom - 1 - i, COLOR_BTNHIGHLIGHT);
            Pixels(dc, b.left + 1 + i, b.bottom - 1 - i, b.right, b.bottom - i, COLOR_BTNSHADOW);
            Pixels(dc, b.right - 1 - i, b.top + 1 + i, b.right - i, b.bottom, COLOR_BTNSHADOW);
        }
    }
    RECT t = r;
    if (pressed) OffsetRect(&t, 1, 1);
    DrawText(dc, w->text.c_str(), -1, &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    if (GetFocus() == w) {
        // DT_CALCRECT measures the caption without drawing it; the sums below then centre that
        // size in t as DT_CENTER and DT_VCENTER do, so the mark also moves with a pressed caption.
        RECT calc{0, 0, 0, 0};
        DrawText(dc, w->text.c_str(), -1, &calc, DT_SINGLELINE | DT_CALCRECT);
        const int cw = calc.right - calc.left, ch = calc.bottom - calc.top;
        const int x = t.left + (t.right - t.left - cw) / 2, y = t.top + (t.bottom - t.top - ch) / 2;
        // A caption 30 wide in a button 80 wide starts at x = 25, so the mark runs from 23 to 57.
        // The limits keep a long caption's mark two pixels inside b, off the bevel.
        RECT mark{std::max(b.left + 2, x - 2), std::max(b.top + 2, y - 1), std::min(b.right - 2, x + cw + 2),
                  std::min(b.bottom - 2, y + ch + 1)};
        DrawFocusRect(dc, &mark);
    }
}

// The thick border moves with the focus: every push button beside this one
// is painted again when the focus comes or goes.
void RepaintPushButtons(HWND w) {
    if (!w->parent) return;
    for (HWND kid : w->parent->children)
        if (kid != w && ControlOf(kid) && ControlOf(kid)->type == ControlData::Type::Button && IsPushButton(kid))
            InvalidateRect(kid, nullptr, TRUE);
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
        // The top line of the frame runs through the middle of the caption: with a text height of
        // 16 it lies 8 pixels down.
        RECT frame{r.left, r.top + tm.tmHeight / 2, r.right, r.bottom};
        FrameRect(dc, &frame, SysColorBrush(COLOR_WINDOWFRAME));
        if (!w->text.empty()) {
            // Drawn opaque, the caption blots out the frame line behind it; t is cut to the
            // measured width so that the line goes on right after the text.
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
    if (IsPushButton(w)) {
        PaintPushButton(w, dc, r, c->pressed);
        return;
    }
    // Check boxes and radio buttons: a box at the left, the text beside it.
    FillRect(dc, &r, SysColorBrush(COLOR_WINDOW));
    int size = 12;
    // Centres the box: a control 20 high puts it 4 pixels down.
    int y = r.top + (r.bottom - r.top - size) / 2;
    SelectObject(dc, GetStockObject(BLACK_PEN));
    SelectObject(dc, GetStockObject(WHITE_BRUSH));
    Rectangle(dc, r.left, y, r.left + size, y + size);
    if (c->check) {
        // Radio buttons get a square dot of 6 by 6 pixels (12 less 3 on each side), the other
        // types a cross, for check state 2 as for 1.
        if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) {
            RECT dot{r.left + 3, y + 3, r.left + size - 3, y + size - 3};
            FillRect(dc, &dot, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
        } else {
            MoveTo(dc, r.left, y);
            LineTo(dc, r.left + size, y + size);
            // LineTo leaves out its end point, so both diagonals aim one pixel past the box to
            // reach its last pixel.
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
        // One pixel is left round the measured text, but the mark stops at the control's right
        // edge when the text is too long.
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
        // Claims the background as erased, since PaintButton fills the areas it needs itself.
        case WM_ERASEBKGND: return 1;
        // The second press of a double click counts as a plain press, so fast clicking loses no
        // clicks.
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            if (type == BS_GROUPBOX) return 0;
            BeginTracking(w, c);
            c->pressed = true;
            SetFocus(w);
            Changed(w);
            return 0;
        case WM_MOUSEMOVE:
            // While the button is tracked, pressed follows the pointer in and out of the client
            // area; Changed is called only when the edge is crossed.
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
                // A release outside finds pressed false and gives no click. The button is shown
                // released before ButtonClick, because the handler of BN_CLICKED may run for long.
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
        case WM_KILLFOCUS:
            InvalidateRect(w, nullptr, TRUE);
            if (IsPushButton(w)) RepaintPushButtons(w);
            return 0;
        case BM_GETCHECK: return c->check;
        case BM_SETCHECK:
            // Setting the state by message sends no BN_CLICKED, so a parent that sets a check box
            // is not called back for it.
            if (c->check != static_cast<int>(wp)) {
                c->check = static_cast<int>(wp);
                Changed(w);
            }
            return 0;
        case BM_CLICK:
            if (type != BS_GROUPBOX) ButtonClick(w);
            return 0;
        // The check state is in the low bits, 4 is added for pressed and 8 for the focus: a
        // checked box with the focus gives 1 + 8 = 9.
        case BM_GETSTATE: return c->check | (c->pressed ? 4 : 0) | (GetFocus() == w ? 8 : 0);
        case BM_SETSTATE:
            c->pressed = wp != 0;
            Changed(w);
            return 0;
        case BM_SETSTYLE:
            // Replaces the low 16 bits, button type included, and keeps the upper window style
            // bits; a push button can so become the default one and back.
            w->style = (w->style & ~0xFFFFu) | (wp & 0xFFFF);
            Changed(w);
            return 0;
        case WM_GETDLGCODE:
            // The answer follows the current style, so it changes after BM_SETSTYLE.
            if (type == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
            if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
            if (type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON) return DLGC_BUTTON | DLGC_RADIOBUTTON;
            if (type == BS_GROUPBOX) return DLGC_STATIC;
            return DLGC_BUTTON;
        // Just the handle is kept, so the font must last as long as the control uses it.
        case WM_SETFONT: c->font = reinterpret_cast<void*>(wp); return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(c->font);
        default: return DefWindowProc(w, msg, wp, lp);
    }
}

}  // namespace plat::controls
