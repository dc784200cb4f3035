// A popup menu: a window of its own (class "#32768") over everything, a
// 1-pixel black frame and no shadow, one row per item in the System font;
// a check mark left of the text, a triangle right of an item that opens a
// further popup, a separator as a 1-pixel line across.
#include <algorithm>

#include "platform/gdi/gdi.h"
#include "platform/user/menu_parts.h"

namespace plat {
namespace {

constexpr int kLeft = 14;        // the check mark's column before the text
constexpr int kRight = 16;       // after the text: the cascade triangle's column
constexpr int kSeparator = 8;    // a separator's row
constexpr int kRowExtra = 2;     // a row is the font's height and this

struct Popup {
    HMENU menu = nullptr;
    int selected = -1;
    std::vector<RECT> rows;  // client coordinates, inside the frame
};

Popup* PopupOf(HWND w) {
    return IsWindow(w) && w->className == "#32768" ? static_cast<Popup*>(w->extra) : nullptr;
}

// 3.1's check mark, 7 by 7.
const char* const kCheck[] = {
    "......#", ".....##", "#...##.", "##.##..", "#####..", ".###...", "..#....",
};
// The triangle of an item that opens a popup, 4 by 7.
const char* const kCascade[] = {"#...", "##..", "###.", "####", "###.", "##..", "#..."};

template <size_t N>
void Glyph(HDC dc, const char* const (&rows)[N], int x, int y, COLORREF colour) {
    for (size_t r = 0; r < N; ++r)
        for (int c = 0; rows[r][c]; ++c)
            if (rows[r][c] == '#') SetPixel(dc, x + c, y + static_cast<int>(r), colour);
}

void PaintRow(HDC dc, const Popup& p, int i) {
    const MenuItem& it = p.menu->items[static_cast<size_t>(i)];
    RECT r = p.rows[static_cast<size_t>(i)];
    const bool on = i == p.selected;
    HBRUSH ground = CreateSolidBrush(GetSysColor(on && !(it.flags & MF_SEPARATOR) ? COLOR_HIGHLIGHT : COLOR_MENU));
    FillRect(dc, &r, ground);
    DeleteObject(ground);
    if (it.flags & MF_SEPARATOR) {
        HBRUSH line = CreateSolidBrush(GetSysColor(COLOR_MENUTEXT));
        RECT l{r.left, r.top + (r.bottom - r.top) / 2, r.right, r.top + (r.bottom - r.top) / 2 + 1};
        FillRect(dc, &l, line);
        DeleteObject(line);
        return;
    }
    const COLORREF ink = MenuItemGrayed(it) ? GetSysColor(COLOR_GRAYTEXT)
                         : on               ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                            : GetSysColor(COLOR_MENUTEXT);
    const int middle = (r.top + r.bottom) / 2;
    if (it.flags & MF_CHECKED) Glyph(dc, kCheck, r.left + 4, middle - 3, ink);
    if (it.popup) Glyph(dc, kCascade, r.right - 9, middle - 3, ink);
    SetTextColor(dc, ink);
    SetBkMode(dc, TRANSPARENT);
    RECT text{r.left + kLeft, r.top, r.right - kRight, r.bottom};
    DrawText(dc, it.text.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}

// Rows that still have their item (the menu may have changed, or gone, since it opened).
size_t Rows(const Popup& p) {
    const int items = GetMenuItemCount(p.menu);
    return items < 0 ? 0 : std::min(p.rows.size(), static_cast<size_t>(items));
}

void PaintAll(HWND w, HDC dc) {
    Popup* p = PopupOf(w);
    if (!p) return;
    RECT client;
    GetClientRect(w, &client);
    HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_WINDOWFRAME));
    FrameRect(dc, &client, frame);
    DeleteObject(frame);
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    for (size_t i = 0; i < Rows(*p); ++i) PaintRow(dc, *p, static_cast<int>(i));
}

LRESULT PopupProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(w, &ps);
            PaintAll(w, dc);
            EndPaint(w, &ps);
            return 0;
        }
        case WM_DESTROY:
            delete PopupOf(w);
            w->extra = nullptr;
            return 0;
        default: return DefWindowProc(w, message, wParam, lParam);
    }
}

}  // namespace

HWND OpenPopupMenu(HWND owner, HMENU menu, POINT topLeft) {
    if (!IsWindow(owner) || GetMenuItemCount(menu) <= 0) return nullptr;
    auto* p = new Popup;
    p->menu = menu;
    // Rows measured in the System font.
    HDC probe = GetDC(owner);
    SelectObject(probe, GetStockObject(SYSTEM_FONT));
    TEXTMETRIC tm{};
    GetTextMetrics(probe, &tm);
    int widest = 0;
    for (const MenuItem& it : menu->items) {
        const std::string shown = MenuShownText(it.text);
        SIZE s{0, 0};
        GetTextExtentPoint(probe, shown.c_str(), static_cast<int>(shown.size()), &s);
        widest = std::max<int>(widest, s.cx);
    }
    ReleaseDC(owner, probe);
    const int width = 1 + kLeft + widest + kRight + 1;
    int y = 1;
    for (const MenuItem& it : menu->items) {
        const int h = (it.flags & MF_SEPARATOR) ? kSeparator : tm.tmHeight + kRowExtra;
        p->rows.push_back(RECT{1, y, width - 1, y + h});
        y += h;
    }
    const int height = y + 1;
    // Kept on the screen: moved left or up where it would leave it.
    POINT at = topLeft;
    at.x = std::max(0, std::min<int>(at.x, GetSystemMetrics(SM_CXSCREEN) - width));
    at.y = std::max(0, std::min<int>(at.y, GetSystemMetrics(SM_CYSCREEN) - height));
    HWND w = CreateWindowCore("#32768", "", WS_POPUP, nullptr, 0, PopupProc);
    w->owner = owner;
    w->extra = p;
    w->instance = owner->instance;
    MoveWindow(w, at.x, at.y, width, height, FALSE);
    ShowWindow(w, SW_SHOWNOACTIVATE);
    UpdateWindow(w);
    return w;
}

HMENU PopupMenuOf(HWND popup) {
    Popup* p = PopupOf(popup);
    return p ? p->menu : nullptr;
}

int PopupSelection(HWND popup) {
    Popup* p = PopupOf(popup);
    return p ? p->selected : -1;
}

void SetPopupSelection(HWND popup, int item) {
    Popup* p = PopupOf(popup);
    if (!p || p->selected == item) return;
    const int old = p->selected;
    p->selected = item;
    HDC dc = GetDC(popup);
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    for (int i : {old, item})
        if (i >= 0 && static_cast<size_t>(i) < Rows(*p)) PaintRow(dc, *p, i);
    ReleaseDC(popup, dc);
}

int PopupItemAt(HWND popup, POINT screen) {
    Popup* p = PopupOf(popup);
    if (!p) return -1;
    ScreenToClient(popup, &screen);
    for (size_t i = 0; i < p->rows.size(); ++i)
        if (PtInRect(&p->rows[i], screen)) return static_cast<int>(i);
    return -1;
}

RECT PopupItemOnScreen(HWND popup, int item) {
    Popup* p = PopupOf(popup);
    if (!p || item < 0 || static_cast<size_t>(item) >= p->rows.size()) return RECT{0, 0, 0, 0};
    RECT r = p->rows[static_cast<size_t>(item)];
    POINT origin{0, 0};
    ClientToScreen(popup, &origin);
    OffsetRect(&r, origin.x, origin.y);
    return r;
}

}  // namespace plat
