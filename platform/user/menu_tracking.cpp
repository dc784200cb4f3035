// A person on the menu bar and its popups: the pointer and keys go to the
// menu while it is open, as 3.1's menu loop took them, and a choice posts
// WM_COMMAND to the window of the bar.
#include "platform/user/message_box.h"
#include "platform/user/menu_parts.h"

namespace plat {
namespace {

struct Tracking {
    HWND window = nullptr;      // the top-level window whose bar is in use
    int barItem = -1;           // the selected bar item
    std::vector<HWND> popups;   // open popups, the bar item's first
    bool buttonDown = false;
    bool closeOnRelease = false;  // the press was on the bar item whose popup was open
    bool swallowRelease = false;  // a press outside closed the menu: its release goes nowhere
};

Tracking& T() {
    static Tracking t;
    return t;
}

bool Active() { return T().window != nullptr; }

void ClosePopupsFrom(size_t level) {
    while (T().popups.size() > level) {
        HWND p = T().popups.back();
        T().popups.pop_back();
        DestroyWindow(p);
    }
}

void End() {
    HWND w = T().window;
    ClosePopupsFrom(0);
    const bool swallow = T().swallowRelease;
    T() = Tracking{};
    T().swallowRelease = swallow;
    if (IsWindow(w)) PaintMenuBar(w, -1);
}

void Choose(UINT id) {
    HWND w = T().window;
    End();
    ChooseMenuCommand(w, id);
}

const MenuItem* ItemOf(HMENU menu, int i) {
    if (i < 0 || i >= GetMenuItemCount(menu)) return nullptr;
    return &menu->items[static_cast<size_t>(i)];
}

// The next item that can be selected from `from` in direction `step` (a
// separator cannot; a grayed item can), or -1.
int NextSelectable(HMENU menu, int from, int step) {
    const int n = GetMenuItemCount(menu);
    for (int k = 1; k <= n; ++k) {
        const int start = from >= 0 ? from : step > 0 ? -1 : 0;
        const int i = ((start + step * k) % n + n) % n;
        if (!(menu->items[static_cast<size_t>(i)].flags & MF_SEPARATOR)) return i;
    }
    return -1;
}

// The window hears of the popup first (WM_INITMENUPOPUP), so that it can
// check or gray its items before they are shown.
void OpenPopupAt(HMENU menu, int index, POINT at, bool selectFirst) {
    HWND window = T().window;
    SendMessage(window, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(index, 0));
    if (T().window != window || !IsWindow(window) || GetMenuItemCount(menu) < 0) return;
    HWND p = OpenPopupMenu(window, menu, at);
    if (!p) return;
    T().popups.push_back(p);
    if (selectFirst) SetPopupSelection(p, NextSelectable(menu, -1, 1));
}

// Opens the selected bar item's popup; false for a command or a grayed item.
bool OpenBarPopup(bool selectFirst) {
    const MenuItem* it = ItemOf(GetMenu(T().window), T().barItem);
    if (!it || !it->popup || MenuItemGrayed(*it)) return false;
    const std::vector<RECT> rects = MenuBarLayout(T().window);
    const RECT strip = MenuBarOnScreen(T().window);
    const RECT r = rects[static_cast<size_t>(T().barItem)];
    // Its top frame line lies on the bar's bottom line.
    OpenPopupAt(it->popup, T().barItem, POINT{strip.left + r.left, strip.bottom - 1}, selectFirst);
    return true;
}

void SelectBar(int item, bool open, bool selectFirst) {
    ClosePopupsFrom(0);
    T().barItem = item;
    PaintMenuBar(T().window, item);
    if (open) OpenBarPopup(selectFirst);
}

// The cascade of item `i` of the popup at `level`, beside that item.
bool OpenCascade(size_t level, int i, bool selectFirst) {
    ClosePopupsFrom(level + 1);
    HWND parent = T().popups[level];
    const MenuItem* it = ItemOf(PopupMenuOf(parent), i);
    if (!it || !it->popup || MenuItemGrayed(*it)) return false;
    RECT frame, row = PopupItemOnScreen(parent, i);
    GetWindowRect(parent, &frame);
    OpenPopupAt(it->popup, i, POINT{frame.right - 1, row.top - 1}, selectFirst);
    return true;
}

// Return or a click on an item: a command is chosen, a popup opened; a
// grayed item or a separator does nothing.
void ActivateBarItem(bool keyboard) {
    const MenuItem* it = ItemOf(GetMenu(T().window), T().barItem);
    if (!it || MenuItemGrayed(*it)) return;
    if (it->popup) {
        if (T().popups.empty()) OpenBarPopup(keyboard);
        return;
    }
    Choose(it->id);
}

void ActivatePopupItem(size_t level, int i, bool keyboard) {
    const MenuItem* it = ItemOf(PopupMenuOf(T().popups[level]), i);
    if (!it || (it->flags & MF_SEPARATOR) || MenuItemGrayed(*it)) return;
    if (it->popup) {
        if (T().popups.size() <= level + 1) OpenCascade(level, i, keyboard);
        return;
    }
    Choose(it->id);
}

// The deepest open popup under the point, or -1.
int LevelAt(POINT p) {
    for (size_t k = T().popups.size(); k-- > 0;) {
        RECT r;
        if (GetWindowRect(T().popups[k], &r) && PtInRect(&r, p)) return static_cast<int>(k);
    }
    return -1;
}

// The pointer over item `i` of the popup at `level`: selected, its cascade opened.
void PointAtPopupItem(size_t level, int i) {
    HWND popup = T().popups[level];
    const MenuItem* it = ItemOf(PopupMenuOf(popup), i);
    if (it && (it->flags & MF_SEPARATOR)) i = -1;
    if (PopupSelection(popup) == i) return;
    ClosePopupsFrom(level + 1);
    SetPopupSelection(popup, i);
    if (i >= 0) OpenCascade(level, i, false);
}

bool StartOn(HWND top) {
    if (!IsWindow(top) || !GetMenu(top) || !IsWindowEnabled(top)) return false;
    if (Active()) End();
    if (GetActiveWindow() != top) SetActiveWindow(top);
    T().window = top;
    SendMessage(top, WM_INITMENU, reinterpret_cast<WPARAM>(GetMenu(top)), 0);
    return T().window == top && IsWindow(top);
}

bool Mouse(UINT message, POINT p) {
    const bool down = message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK;
    if (!Active()) {
        if (message == WM_LBUTTONUP && T().swallowRelease) {
            T().swallowRelease = false;
            return true;
        }
        if (!down || GetCapture()) return false;
        HWND under = WindowFromPoint(p);
        HWND top = under ? TopLevelOf(under) : nullptr;
        const RECT strip = MenuBarOnScreen(top);
        if (!top || !PtInRect(&strip, p)) return false;
        // Input to a disabled window (the owner of a modal dialog) goes nowhere, as ever.
        if (!IsWindowEnabled(top)) return false;
        const int item = MenuBarItemAt(top, p);
        if (item < 0 || !StartOn(top)) return true;
        T().buttonDown = true;
        SelectBar(item, true, false);
        return true;
    }
    const int level = LevelAt(p);
    const int bar = MenuBarItemAt(T().window, p);
    switch (message) {
        case WM_MOUSEMOVE:
            if (level >= 0) PointAtPopupItem(static_cast<size_t>(level), PopupItemAt(T().popups[level], p));
            else if (bar >= 0 && bar != T().barItem && (!T().popups.empty() || T().buttonDown)) SelectBar(bar, true, false);
            return true;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            T().buttonDown = true;
            T().closeOnRelease = false;
            if (level >= 0) {
                PointAtPopupItem(static_cast<size_t>(level), PopupItemAt(T().popups[level], p));
            } else if (bar >= 0) {
                if (bar == T().barItem && !T().popups.empty()) T().closeOnRelease = true;
                else SelectBar(bar, true, false);
            } else {
                T().swallowRelease = true;
                End();
            }
            return true;
        case WM_LBUTTONUP:
            T().buttonDown = false;
            if (level >= 0) {
                const int i = PopupItemAt(T().popups[level], p);
                if (i >= 0) ActivatePopupItem(static_cast<size_t>(level), i, false);
            } else if (bar >= 0 && bar == T().barItem) {
                if (T().closeOnRelease) End();
                else if (T().popups.empty()) ActivateBarItem(false);
            } else if (bar < 0) {
                End();  // dragged off the menus
            }
            return true;
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            if (level < 0 && bar < 0) End();
            return true;
        default: return true;
    }
}

void MoveAlongBar(int step) {
    const int n = GetMenuItemCount(GetMenu(T().window));
    if (n <= 0) return;
    const bool open = !T().popups.empty();
    SelectBar(((T().barItem < 0 ? 0 : T().barItem) + step + n) % n, open, true);
}

bool Key(UINT message, WPARAM key, UINT modifiers) {
    if (!Active()) {
        if (message != WM_KEYDOWN || (key != VK_F10 && key != VK_MENU) || (modifiers & (KEYMOD_SHIFT | KEYMOD_CONTROL)))
            return false;
        HWND focus = GetFocus();
        HWND top = focus ? TopLevelOf(focus) : GetActiveWindow();
        // Alt alone in a window without a menu bar means nothing to its controls either.
        if (GetCapture() || GetMenuItemCount(GetMenu(top)) <= 0 || !StartOn(top)) return key == VK_MENU;
        SelectBar(0, false, false);
        return true;
    }
    HMENU deepest = T().popups.empty() ? GetMenu(T().window) : PopupMenuOf(T().popups.back());
    if (message == WM_CHAR) {
        const char c = static_cast<char>(key);
        if (key < 0x20 || key >= 0x7F) return true;  // Return and Esc act as keys
        const int i = MenuItemByMnemonic(deepest, c, -1);
        if (i < 0) {
            MessageBeep(0);
        } else if (T().popups.empty()) {
            SelectBar(i, false, false);
            ActivateBarItem(true);
        } else {
            const size_t level = T().popups.size() - 1;
            PointAtPopupItem(level, i);
            ActivatePopupItem(level, i, true);
        }
        return true;
    }
    if (message != WM_KEYDOWN) return true;
    const size_t open = T().popups.size();
    switch (key) {
        case VK_MENU:
        case VK_F10: End(); break;
        case VK_ESCAPE:
            if (open > 0) ClosePopupsFrom(open - 1);
            else End();
            break;
        case VK_LEFT:
            if (open > 1) ClosePopupsFrom(open - 1);
            else MoveAlongBar(-1);
            break;
        case VK_RIGHT: {
            const int sel = open ? PopupSelection(T().popups.back()) : -1;
            const MenuItem* it = open ? ItemOf(deepest, sel) : nullptr;
            if (!(it && it->popup && !MenuItemGrayed(*it) && OpenCascade(open - 1, sel, true))) MoveAlongBar(1);
            break;
        }
        case VK_UP:
        case VK_DOWN:
            if (open == 0) {
                OpenBarPopup(true);
            } else {
                HWND p = T().popups.back();
                ClosePopupsFrom(open);
                SetPopupSelection(p, NextSelectable(deepest, PopupSelection(p), key == VK_DOWN ? 1 : -1));
            }
            break;
        case VK_RETURN:
            if (open == 0) ActivateBarItem(true);
            else if (PopupSelection(T().popups.back()) >= 0)
                ActivatePopupItem(open - 1, PopupSelection(T().popups.back()), true);
            break;
        default: break;
    }
    return true;
}

}  // namespace

bool MenuTakesInput(UINT message, POINT screen, WPARAM wParam, UINT modifiers) {
    // The window of an open menu went away or was disabled (a modal box came): the menu closes.
    if (Active() && (!IsWindow(T().window) || !IsWindowEnabled(T().window))) End();
    if (message == WM_KEYDOWN || message == WM_CHAR) return Key(message, wParam, modifiers);
    if (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) return Mouse(message, screen);
    return Active() && message == WM_MOUSEWHEEL;
}

BOOL OpenMenuByMnemonic(HWND window, char letter) {
    HWND top = TopLevelOf(window);
    const int i = MenuItemByMnemonic(GetMenu(top), letter, -1);
    if (i < 0 || !StartOn(top)) return FALSE;
    SelectBar(i, false, false);
    ActivateBarItem(true);
    return TRUE;
}

BOOL IsMenuActive() { return Active() ? TRUE : FALSE; }

void EndMenu() {
    if (Active()) End();
}

HWND MenuTrackingWindow() { return T().window; }

void MenuDestroyed(HMENU menu) {
    if (!Active()) return;
    bool shown = GetMenu(T().window) == menu;
    for (HWND p : T().popups) shown = shown || PopupMenuOf(p) == menu;
    if (shown) End();
}

int MenuBarSelection(HWND window) { return Active() && T().window == window ? T().barItem : -1; }

BOOL GetMenuItemRect(HWND window, HMENU menu, UINT position, RECT* rect) {
    if (!rect || !IsWindow(window)) return FALSE;
    if (menu && menu == GetMenu(window)) {
        const std::vector<RECT> rects = MenuBarLayout(window);
        if (position >= rects.size()) return FALSE;
        const RECT strip = MenuBarOnScreen(window);
        *rect = rects[position];
        OffsetRect(rect, strip.left, strip.top);
        return TRUE;
    }
    for (HWND p : T().popups) {
        if (PopupMenuOf(p) != menu) continue;
        *rect = PopupItemOnScreen(p, static_cast<int>(position));
        return !IsRectEmpty(rect);
    }
    return FALSE;
}

}  // namespace plat
