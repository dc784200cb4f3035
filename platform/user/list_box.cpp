/*
 * Runs the list box control from one window procedure over a per-window ControlData record, which
 * holds the strings, the selected index (-1 for none) and the first row shown. Messages that alter
 * the list edit that record and then call Changed, while painting only reads it. A new selection,
 * whether it comes from a message, a click or a key, goes through ListSelect, which scrolls the
 * row into view. The owner hears LBN_SELCHANGE only for clicks and keys, and only with LBS_NOTIFY.
 */
#include "platform/user/controls.h"

#include <strings.h>
#include <algorithm>
#include <cstring>

#include "platform/user/control_parts.h"

namespace plat::controls {
namespace {

// The result is at least 1 because callers divide by it. It is measured anew on each call, so no
// stored height has to be refreshed when the font changes.
int ItemHeight(HWND w) {
    HDC dc = GetDC(w);
    SelectObject(dc, FontOf(w));
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    ReleaseDC(w, dc);
    return std::max(1, tm.tmHeight);
}

bool LessNoCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) < 0; }

// An empty prefix matches any text. The size test comes first, so a text shorter than the prefix
// never matches.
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
    // Rows start at y 1, below the top border line, and a row that only partly fits is still
    // drawn: with h 16 and a bottom of 40, rows go at 1, 17 and 33.
    for (int i = c->top, y = 1; i < static_cast<int>(c->items.size()) && y < r.bottom; ++i, y += h) {
        RECT item{1, y, r.right - 1, y + h};
        if (i == c->current) {
            FillRect(dc, &item, SysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
        } else {
            SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        }
        // Keeps the full row before the text is indented, so the focus rectangle surrounds the row
        // and not just the text.
        RECT mark = item;
        item.left += 2;
        DrawText(dc, c->items[i].c_str(), -1, &item, DT_LEFT | DT_SINGLELINE | DT_NOPREFIX);
        if (i == c->current && GetFocus() == w) DrawFocusRect(dc, &mark);
    }
    // The frame comes last because a partly shown bottom row may have painted over its lower line.
    if (w->style & WS_BORDER) {
        FrameRect(dc, &r, SysColorBrush(COLOR_WINDOWFRAME));
    }
}

// Index -1 clears the selection without scrolling; any other index outside the list is ignored.
void ListSelect(HWND w, int index, bool notify) {
    ControlData* c = ControlOf(w);
    if (index < -1 || index >= static_cast<int>(c->items.size())) return;
    c->current = index;
    if (index >= 0) {
        RECT r;
        GetClientRect(w, &r);
        // Two pixels go to the border lines, and the division counts whole rows only. With 5
        // visible and top 0, selecting row 7 sets top to 3, so the row becomes the last one shown.
        int visible = std::max(1, static_cast<int>((r.bottom - 2) / ItemHeight(w)));
        if (index < c->top) c->top = index;
        if (index >= c->top + visible) c->top = index - visible + 1;
    }
    Changed(w);
    if (notify && (w->style & LBS_NOTIFY)) Notify(w, LBN_SELCHANGE);
}

}  // namespace

LRESULT ListBoxProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    ControlData* c = ControlOf(w);
    if (!c) return DefWindowProc(w, msg, wp, lp);
    // Counted before the message acts, which is why LB_DELETESTRING returns count - 1 as the new
    // length.
    int count = static_cast<int>(c->items.size());
    const char* text = reinterpret_cast<const char*>(lp);
    switch (msg) {
        case WM_PAINT: return PaintWith(w, PaintListBox);
        // Reports the background as erased, since PaintListBox fills the whole client area itself.
        case WM_ERASEBKGND: return 1;
        case LB_ADDSTRING: {
            std::string s = text ? text : "";
            auto at = c->items.end();
            // The search relies on the items being in LessNoCase order already, and places a new
            // string after those equal to it.
            if (w->style & LBS_SORT) at = std::upper_bound(c->items.begin(), c->items.end(), s, LessNoCase);
            // Taken before the insert, which may invalidate the iterator.
            int index = static_cast<int>(at - c->items.begin());
            c->items.insert(at, s);
            // Keeps the selection on the same string: with row 2 selected, an insert at 2 moves it
            // to 3. No selection (-1) stays as it is.
            if (c->current >= index) ++c->current;
            Changed(w);
            return index;
        }
        case LB_INSERTSTRING: {
            int index = static_cast<int>(static_cast<intptr_t>(wp));
            // Both -1 and an index past the end append.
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
            // Deleting the selected string leaves no selection; deleting one before it shifts the
            // index down to follow its string.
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
            // An index out of range clears the selection as well as returning an error; -1 is the
            // regular way to clear it.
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
            // The caller's buffer must hold the length LB_GETTEXTLEN reports plus the closing
            // zero.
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
                // Starts after the given index, wraps, and tries that index last: with 5 items and
                // start 3 the order is 4, 0, 1, 2, 3. Start -1 begins at item 0. An empty list
                // never enters the loop, so there is no division by zero.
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
            // The 1 taken off is the top border line. With rows 16 high and top 3, a click at y 40
            // gives 3 + 39 / 16 = 5.
            int index = c->top + (GET_Y_LPARAM(lp) - 1) / ItemHeight(w);
            if (index < 0 || index >= count) return 0;
            if (index != c->current) ListSelect(w, index, true);
            if (msg == WM_LBUTTONDBLCLK && (w->style & LBS_NOTIFY)) Notify(w, LBN_DBLCLK);
            return 0;
        }
        case WM_KEYDOWN: {
            int index = c->current;
            // From no selection, Up and Down both land on row 0. In an empty list Down and End
            // yield -1, which the test below stops, while Up and Home yield 0, which ListSelect
            // refuses.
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
            // The int16_t cast keeps the sign of the wheel delta; a positive one scrolls towards
            // the start, so one notch takes top from 5 to 2.
            int top = c->top - 3 * (static_cast<int16_t>(HIWORD(wp)) / WHEEL_DELTA);
            // Stops with the last item on the bottom row: 10 items with 4 visible allow a top of
            // at most 6.
            top = std::clamp(top, 0, std::max(0, count - visible));
            if (top != c->top) {
                c->top = top;
                Changed(w);
            }
            return 0;
        }
        // A focus change needs a repaint because PaintListBox draws the focus rectangle only while
        // the list has the focus.
        case WM_SETFOCUS: if (w->style & LBS_NOTIFY) Notify(w, LBN_SETFOCUS); Changed(w); return 0;
        case WM_KILLFOCUS: if (w->style & LBS_NOTIFY) Notify(w, LBN_KILLFOCUS); Changed(w); return 0;
        // Asks a dialog to leave the arrow keys to the list instead of using them to move between
        // controls.
        case WM_GETDLGCODE: return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SETFONT: c->font = reinterpret_cast<void*>(wp); return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(c->font);
        default: return DefWindowProc(w, msg, wp, lp);
    }
}

}  // namespace plat::controls
