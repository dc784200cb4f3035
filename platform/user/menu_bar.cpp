// The menu bar: the strip between a window's caption and its client area,
// its items laid out from the left in the System font.
#include <cctype>

#include "platform/gdi/gdi.h"
#include "platform/user/menu_parts.h"

namespace plat {
namespace {

constexpr int kBarPad = 3;  // beside each bar item's text (the scan dialog's eight items fit its width)

// The strip less its bottom line.
int ItemsHeight() { return GetSystemMetrics(SM_CYMENU) - 1; }

}  // namespace

// Gives "File" for "&File" and "R&D" for "R&&D". A lone '&' at the end is dropped.
std::string MenuShownText(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') out += '&', ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

char MenuMnemonicOf(const std::string& text) {
    // Stops one short of the end, so a trailing '&' names no letter. A "&&" pair is skipped whole:
    // "R&&D &X" gives 'x'.
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != '&') continue;
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        // The unsigned char cast is needed because tolower is undefined for negative values other
        // than EOF.
        return static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
    }
    return 0;
}

int MenuItemByMnemonic(HMENU menu, char letter, int after) {
    letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    const int n = GetMenuItemCount(menu);
    // A zero letter must be refused, since items without a mnemonic report 0 and would match it.
    // The count is -1 for an invalid menu.
    if (!letter || n <= 0) return -1;
    for (int k = 1; k <= n; ++k) {
        // Goes once round the menu and tries `after` itself last: with 4 items and after 1 the
        // order is 2, 3, 0, 1. Grayed items can match, so callers test for them.
        const int i = ((after < 0 ? -1 : after) + k) % n;
        const MenuItem& it = menu->items[static_cast<size_t>(i)];
        if (!(it.flags & MF_SEPARATOR) && MenuMnemonicOf(it.text) == letter) return i;
    }
    return -1;
}

bool MenuItemGrayed(const MenuItem& item) { return (item.flags & (MF_GRAYED | MF_DISABLED)) != 0; }

// The result has one rectangle per bar item in the same order, so an index into it is also an item
// index. It is empty when there is no menu or no DC.
std::vector<RECT> MenuBarLayout(HWND window) {
    std::vector<RECT> rects;
    HMENU bar = GetMenu(window);
    HDC dc = bar ? GetMenuBarDC(window) : nullptr;
    if (!dc) return rects;
    RECT client;
    GetClientRect(window, &client);
    int x = 0;
    for (const MenuItem& it : bar->items) {
        SIZE size{0, 0};
        const std::string shown = MenuShownText(it.text);
        GetTextExtentPoint(dc, shown.c_str(), static_cast<int>(shown.size()), &size);
        // Measured without the '&' marks: text 30 pixels wide takes 36 with the padding on both
        // sides.
        const int w = size.cx + 2 * kBarPad;
        // An item past the window's width is not shown (3.1 wrapped the bar).
        if (x + w > client.right) rects.push_back(RECT{0, 0, 0, 0});
        else rects.push_back(RECT{x, 0, x + w, ItemsHeight()});
        // Advances past a hidden item too, so every item after it is hidden as well.
        x += w;
    }
    ReleaseDC(window, dc);
    return rects;
}

RECT MenuBarOnScreen(HWND window) {
    if (!GetMenu(window)) return RECT{0, 0, 0, 0};
    POINT origin{0, 0};
    ClientToScreen(window, &origin);
    RECT client;
    GetClientRect(window, &client);
    // The strip sits directly above the client area, so its bottom is the client's top edge.
    return RECT{origin.x, origin.y - GetSystemMetrics(SM_CYMENU), origin.x + client.right, origin.y};
}

int MenuBarItemAt(HWND window, POINT screen) {
    const RECT strip = MenuBarOnScreen(window);
    if (!PtInRect(&strip, screen)) return -1;
    POINT p{screen.x - strip.left, screen.y - strip.top};
    const std::vector<RECT> rects = MenuBarLayout(window);
    // Empty rectangles contain no point, so hidden items cannot be hit; nor can the strip's bottom
    // line, which lies below the item rectangles.
    for (size_t i = 0; i < rects.size(); ++i)
        if (PtInRect(&rects[i], p)) return static_cast<int>(i);
    return -1;
}

void PaintMenuBar(HWND window, int selected) {
    HMENU bar = GetMenu(window);
    const std::vector<RECT> rects = MenuBarLayout(window);
    HDC dc = bar ? GetMenuBarDC(window) : nullptr;
    if (!dc) return;
    RECT client;
    GetClientRect(window, &client);
    const int h = GetSystemMetrics(SM_CYMENU);
    HBRUSH menu = CreateSolidBrush(GetSysColor(COLOR_MENU));
    HBRUSH highlight = CreateSolidBrush(GetSysColor(COLOR_HIGHLIGHT));
    HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_WINDOWFRAME));
    RECT all{0, 0, client.right, h - 1};
    FillRect(dc, &all, menu);
    RECT line{0, h - 1, client.right, h};
    FillRect(dc, &line, frame);
    SelectObject(dc, GetStockObject(SYSTEM_FONT));
    SetBkMode(dc, TRANSPARENT);
    for (size_t i = 0; i < rects.size() && i < bar->items.size(); ++i) {
        RECT r = rects[i];
        if (IsRectEmpty(&r)) continue;
        const MenuItem& it = bar->items[i];
        const bool on = static_cast<int>(i) == selected;
        if (on) FillRect(dc, &r, highlight);
        // Gray wins over the selection: a grayed item that is selected keeps gray text on the
        // highlight colour.
        SetTextColor(dc, MenuItemGrayed(it) ? GetSysColor(COLOR_GRAYTEXT)
                         : on               ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                            : GetSysColor(COLOR_MENUTEXT));
        RECT text{r.left + kBarPad, r.top, r.right, r.bottom};
        // Takes the raw text, not MenuShownText, because DrawText itself turns the '&' marks into
        // underlines.
        DrawText(dc, it.text.c_str(), -1, &text, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    }
    ReleaseDC(window, dc);
    DeleteObject(menu);
    DeleteObject(highlight);
    DeleteObject(frame);
}

}  // namespace plat
