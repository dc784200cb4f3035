/*
 * Draws a scroll bar and turns mouse, wheel and key input into WM_VSCROLL or WM_HSCROLL messages
 * to the parent. The window procedure never changes the stored position itself; that happens in
 * SetScrollPos and SetScrollRange, so a bar whose parent ignores the messages stays where it was.
 * Painting and hit testing both take the thumb from ScrollThumb, and PosAt is its inverse for
 * dragging. During a drag the thumb follows trackPos instead of pos, until the button is released.
 */
#include "platform/user/controls.h"

#include <algorithm>
#include <cstdlib>

#include "platform/user/control_parts.h"

namespace plat::controls {
namespace {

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
    // Half the length is the limit, so the two arrow boxes never overlap. A bar 100 long and 17
    // thick gets arrows of 17; one 20 long gets 10 and 10, which leaves no room for a thumb.
    return std::max(0, std::min(thickness, length / 2));
}

// The parent is called directly and may move the bar before this returns, so callers read c->pos
// again for a following message. The position travels as 16 bits: -1 arrives as 65535.
void NotifyScroll(HWND w, WORD code, int pos) {
    if (w->parent)
        SendMessage(w->parent, Vertical(w) ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, static_cast<WORD>(pos)),
                    reinterpret_cast<LPARAM>(w));
}

// Turns the place of the thumb's start into a position, rounded to the nearest by adding half the
// track. With length 117, thickness 17 and range 0 to 100, the track is 117 - 34 - 17 = 66; a
// start at 50 is offset 33, and (3300 + 33) / 66 gives 50. The caller must have checked that the
// control data exists.
int PosAt(HWND w, int along) {
    ControlData* c = ControlOf(w);
    int length, thickness;
    BarSize(w, &length, &thickness);
    int arrow = ArrowSize(w);
    int thumb = arrow;
    int track = length - 2 * arrow - thumb;
    if (track <= 0 || c->max <= c->min) return c->min;
    // A pointer dragged past either end gives exactly min or max.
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
    // The arrow boxes, each with 3.1's arrow: a solid head (rows 1, 3, 5, 7
    // pixels wide, or fewer in a small box) on a shaft three pixels wide,
    // pointing to the box's end; gray when the bar is disabled.
    auto head = [&](RECT b, bool towardStart) {
        // A box of 17 by 17 leaves room 11, so 4 rows and a shaft of 3; a box of 10 leaves 4, so 2
        // rows and a shaft of 1.
        const int room = std::min(b.right - b.left, b.bottom - b.top) - 6;
        const int rows = std::clamp((room + 2) / 3, 1, 4), shaft = std::max(1, rows - 1);
        const int along = rows + shaft;
        HBRUSH ink = SysColorBrush(w->enabled ? COLOR_BTNTEXT : COLOR_GRAYTEXT);
        const int cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
        auto put = [&](int alongAt, int half) {  // one row of the glyph, across the bar's length
            // Row 0 is the tip; for the far arrow the rows are counted from the other end, which
            // mirrors the glyph.
            const int a = towardStart ? alongAt : along - 1 - alongAt;
            RECT px = v ? RECT{cx - half, cy - along / 2 + a, cx + half + 1, cy - along / 2 + a + 1}
                        : RECT{cx - along / 2 + a, cy - half, cx - along / 2 + a + 1, cy + half + 1};
            FillRect(dc, &px, ink);
        };
        for (int i = 0; i < rows; ++i) put(i, i);
        for (int i = 0; i < shaft; ++i) put(rows + i, 1);
    };
    head(box(0, arrow), true);
    head(box(length - arrow, length), false);
    if (w->enabled) {
        int a, b;
        ScrollThumb(w, &a, &b);
        // An empty span means that ScrollThumb found no room for a thumb.
        if (b > a) {
            RECT thumb = box(a, b);
            if (GetFocus() == w) {  // the thumb carries the focus mark
                RECT mark{thumb.left + 3, thumb.top + 3, thumb.right - 3, thumb.bottom - 3};
                DrawFocusRect(dc, &mark);
            }
        }
    }
}

}  // namespace

LRESULT ScrollBarProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    ControlData* c = ControlOf(w);
    if (!c) return DefWindowProc(w, msg, wp, lp);
    switch (msg) {
        case WM_PAINT: return PaintWith(w, PaintScrollBar);
        // PaintScrollBar fills the whole client area, so erasing first would only add flicker.
        case WM_ERASEBKGND: return 1;
        case WM_LBUTTONDOWN:
        // A double click counts as another press, so fast clicking on an arrow loses no steps.
        case WM_LBUTTONDBLCLK: {
            int along = Vertical(w) ? GET_Y_LPARAM(lp) : GET_X_LPARAM(lp);
            int length, thickness;
            BarSize(w, &length, &thickness);
            int arrow = ArrowSize(w);
            int a, b;
            ScrollThumb(w, &a, &b);
            BeginTracking(w, c);
            // The arrows are tested before the thumb. Without a thumb a and b are both 0, so a
            // press between the arrows falls through to SB_PAGEDOWN.
            if (along < arrow) c->part = SB_LINEUP;
            else if (along >= length - arrow) c->part = SB_LINEDOWN;
            else if (along < a) c->part = SB_PAGEUP;
            else if (along >= b) c->part = SB_PAGEDOWN;
            else {
                c->part = SB_THUMBTRACK;
                // Remembers where in the thumb the press fell. With the thumb at 50 and a press at
                // 55 the grab is 5, and moving to 65 puts the start at 60; without it the thumb
                // would jump to the pointer.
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
                // Several pixels can map to one position, so the parent hears only of real
                // changes.
                if (pos != c->trackPos) {
                    c->trackPos = pos;
                    NotifyScroll(w, SB_THUMBTRACK, pos);
                }
            }
            return 0;
        case WM_LBUTTONUP:
            if (EndTracking(c)) {
                // The final position goes out before SB_ENDSCROLL, and part is cleared in between,
                // so the closing message carries whatever position the parent has set by then.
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
            // The sign of the high word gives the direction and the division drops a part notch: a
            // delta of 240 sends two steps, 60 sends nothing.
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

}  // namespace plat::controls

namespace plat {

using namespace controls;

// Gives the thumb's span along the bar, or 0 and 0 when there is no room or no control data. With
// a track of 66, range 0 to 100 and position 50 the offset is 33, so behind an arrow of 17 the
// thumb covers 50 to 67. The product is taken in 64 bits because a wide range times the track can
// exceed an int.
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

// Sends the parent nothing, so a parent can call it while handling a scroll message without
// starting another. Returns the previous position.
int SetScrollPos(HWND window, int, int pos, BOOL redraw) {
    ControlData* c = ControlOf(window);
    if (!c) return 0;
    int old = c->pos;
    // The bounds are sorted first because std::clamp needs low before high, and a range may be set
    // with min above max.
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
    // Keeps the position inside the new range: 80 becomes 50 when the range shrinks to 0 to 50.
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

}  // namespace plat
