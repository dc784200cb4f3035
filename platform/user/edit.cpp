/*
 * Implements a single-line edit control: EditProc turns keys, mouse and EM_ messages into changes
 * of the window's text and of a selection kept in its ControlData. The selection runs from
 * selStart, the anchor, to selEnd, the moving end; either may be the larger, and equal values mean
 * a plain caret. Typing, deleting and EM_REPLACESEL go through EditReplace, which applies the
 * length limit and hands the new text to EditSetText, while WM_SETTEXT calls EditSetText directly.
 * PaintEdit and EditIndexAt measure text prefixes in the same font, so that clicks land where
 * characters are drawn.
 */
#include "platform/user/controls.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/user/control_parts.h"
#include "platform/user/message_box.h"

namespace plat::controls {
namespace {

// Stores the text and collapses the selection to a caret at selEnd, cut back to the new length.
// Callers therefore place selEnd first: WM_SETTEXT at 0, EditReplace behind the inserted text.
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
    // Sorted here because a selection made leftwards has selEnd below selStart. Both ends must lie
    // within the text, as substr throws for a start past the end.
    int a = std::min(c->selStart, c->selEnd), b = std::max(c->selStart, c->selEnd);
    size_t length = w->text.size() - static_cast<size_t>(b - a) + with.size();
    // An empty replacement skips the limit, so text that WM_SETTEXT made longer than the limit can
    // still be deleted.
    if (!with.empty() && static_cast<int>(length) > c->limit) {
        MessageBeep(0);
        Notify(w, EN_MAXTEXT);
        return false;
    }
    std::string text = w->text.substr(0, a) + with + w->text.substr(b);
    // In "hello" with 1 to 3 selected, inserting "X" gives length 5 - 2 + 1 = 4, the text "hXlo"
    // and the caret at 1 + 1 = 2.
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
    // The margin of 2 pixels is repeated as a plain 2 in EditIndexAt; the two must change
    // together, or clicks miss the drawn characters.
    RECT t{r.left + 2, r.top, r.right - 2, r.bottom};
    UINT align = (w->style & 3) == ES_CENTER ? DT_CENTER : (w->style & 3) == ES_RIGHT ? DT_RIGHT : DT_LEFT;
    DrawText(dc, w->text.c_str(), -1, &t, align | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    // Only a focused, left-aligned control goes on to draw its caret or selection, since the
    // positions below are measured from the left margin.
    if (GetFocus() != w || align != DT_LEFT) return;
    const int size = static_cast<int>(w->text.size());
    const int a = std::clamp(std::min(c->selStart, c->selEnd), 0, size);
    const int b = std::clamp(std::max(c->selStart, c->selEnd), 0, size);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    const int y = r.top + (r.bottom - r.top - tm.tmHeight) / 2;
    // `before` is the width of the text up to the selection, `through` the width up to its end, so
    // added to the left margin they give its two edges.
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
    // Takes the first boundary at or right of x, then compares it with the one before. With
    // boundaries at 2, 10 and 18, x = 5 gives index 0 (3 pixels against 5) and x = 7 gives index 1
    // (5 against 3); a tie goes right. An x beyond the last boundary keeps the text's length.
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

}  // namespace

LRESULT EditProc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
    ControlData* c = ControlOf(w);
    if (!c) return DefWindowProc(w, msg, wp, lp);
    // Taken before the message is handled, so it is the old length once a case has changed the
    // text.
    int size = static_cast<int>(w->text.size());
    bool readOnly = (w->style & ES_READONLY) != 0;
    switch (msg) {
        case WM_PAINT: return PaintWith(w, PaintEdit);
        // PaintEdit fills the whole client area itself, so the background needs no separate
        // erasing.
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
            // Without a selection, Backspace first selects the character left of the caret, then
            // deletes like any selection: "abc" with the caret at 3 selects 2 to 3 and leaves
            // "ab". At the start of the text there is nothing to do.
            if (wp == VK_BACK) {
                if (c->selStart == c->selEnd) {
                    if (c->selEnd == 0) return 0;
                    c->selStart = c->selEnd - 1;
                }
                EditReplace(w, "");
            } else if (wp >= 0x20 && wp < 0x100 && wp != 0x7F) {
                // Control codes such as Tab and Enter fall outside the range and are dropped
                // without a beep.
                EditReplace(w, std::string(1, static_cast<char>(wp)));
            }
            return 0;
        }
        case WM_KEYDOWN:
            // GetKeyState sets the top bit while a key is held, which makes the result negative.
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
                // With a selection, Left and Right only collapse it to its left or right edge;
                // without one they move a step. So 2 to 5 becomes 2 on Left, and a caret at 2
                // becomes 1.
                case VK_LEFT: c->selStart = c->selEnd = std::max(0, std::min(c->selStart, c->selEnd) - (c->selStart == c->selEnd ? 1 : 0)); break;
                case VK_RIGHT: c->selStart = c->selEnd = std::min(size, std::max(c->selStart, c->selEnd) + (c->selStart == c->selEnd ? 1 : 0)); break;
                case VK_HOME: c->selStart = c->selEnd = 0; break;
                case VK_END: c->selStart = c->selEnd = size; break;
                case VK_DELETE:
                    if (readOnly) return 0;
                    // The mirror of Backspace: the character right of the caret is selected and
                    // removed, and at the end of the text nothing happens.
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
            // Movement within the same character boundary is ignored, so Changed runs only when
            // the selection really differs.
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
            // In "ab cd", boundary 2 selects "ab" and boundary 3 selects "cd"; between two blanks
            // both loops stop at once and a bare caret remains.
            int a = at, b = at;
            while (a > 0 && w->text[a - 1] != ' ') --a;
            while (b < size && w->text[b] != ' ') ++b;
            c->selStart = a;
            c->selEnd = b;
            Changed(w);
            return 0;
        }
        // The caret and the highlight are drawn only with the focus, so gaining or losing it
        // alters the picture.
        case WM_SETFOCUS:
            Changed(w);
            Notify(w, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            Changed(w);
            Notify(w, EN_KILLFOCUS);
            return 0;
        // 0 stands for practically no limit. Text already in the control is not shortened.
        case EM_LIMITTEXT: c->limit = wp ? static_cast<int>(wp) : 0x7FFFFFFE; return 0;
        case EM_SETSEL: {
            int a = static_cast<int>(static_cast<intptr_t>(wp)), b = static_cast<int>(lp);
            // A negative start or end means the end of the text: with 5 characters, 0 and -1
            // select 0 to 5.
            if (a < 0) a = size;
            if (b < 0 || b > size) b = size;
            c->selStart = std::min(a, size);
            c->selEnd = b;
            Changed(w);
            return 0;
        }
        case EM_GETSEL: return static_cast<LRESULT>(MAKELPARAM(c->selStart, c->selEnd));
        // ES_READONLY holds back typing and the Delete key only; the program can still replace
        // text through this message.
        case EM_REPLACESEL: EditReplace(w, lp ? reinterpret_cast<const char*>(lp) : ""); return 0;
        case EM_SETREADONLY:
            w->style = wp ? (w->style | ES_READONLY) : (w->style & ~ES_READONLY);
            Changed(w);
            return 1;
        // Claims characters and arrow keys from the dialog manager, but not Tab or Enter, which
        // stay with it.
        case WM_GETDLGCODE: return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
        case WM_SETFONT: c->font = reinterpret_cast<void*>(wp); return 0;
        case WM_GETFONT: return reinterpret_cast<LRESULT>(c->font);
        default: return DefWindowProc(w, msg, wp, lp);
    }
}

}  // namespace plat::controls
