// Inside USER: the menu bar (menu_bar.cpp) and the popup menus
// (popup_menu.cpp) as the display shows them, and the tracking of a
// person's pointer and keys on them (menu_tracking.cpp). Drawn with GDI in
// Windows 3.1's look: black System-font text on the menu colour, the
// selected item in the highlight colour, grayed items in the gray-text
// colour, a 1-pixel black frame around each popup.
#pragma once

#include <string>
#include <vector>

#include "platform/user/menus.h"

namespace plat {

// ---- shared by the bar and the popups ----

// The text as shown: '&' marks removed ("&&" is one '&').
std::string MenuShownText(const std::string& text);
// The mnemonic letter of an item (lower case), or 0.
char MenuMnemonicOf(const std::string& text);
// The item of `menu` whose mnemonic is `letter`, searched from after
// `after`; -1 when none.
int MenuItemByMnemonic(HMENU menu, char letter, int after = -1);
bool MenuItemGrayed(const MenuItem& item);

// ---- the bar ----

// The bar's items in the bar's own coordinates (0, 0 at the strip's
// top-left); an empty rectangle for an item that does not fit.
std::vector<RECT> MenuBarLayout(HWND window);
// The strip in screen coordinates (empty without a menu).
RECT MenuBarOnScreen(HWND window);
// Draws the whole bar, the item `selected` inverted (-1: none).
void PaintMenuBar(HWND window, int selected);
// The bar item under the screen point, or -1.
int MenuBarItemAt(HWND window, POINT screen);

// ---- the popups ----

// A popup menu's window (class "#32768"), shown at the screen point
// without taking the activation; its owner is the window of the bar.
HWND OpenPopupMenu(HWND owner, HMENU menu, POINT topLeft);
HMENU PopupMenuOf(HWND popup);
int PopupSelection(HWND popup);
// Selects the item (-1: none) and draws the change at once.
void SetPopupSelection(HWND popup, int item);
// The popup item under the screen point (separators too), or -1.
int PopupItemAt(HWND popup, POINT screen);
// An item's rectangle in screen coordinates.
RECT PopupItemOnScreen(HWND popup, int item);

// ---- tracking ----

// The window whose menu the person is in, or null.
HWND MenuTrackingWindow();
// A menu is destroyed: an open menu that shows it closes.
void MenuDestroyed(HMENU menu);
// The bar item selected in the window's open menu, or -1.
int MenuBarSelection(HWND window);

}  // namespace plat
