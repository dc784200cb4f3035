// Menus: a menu bar of popups and items with command numbers, check marks
// and graying, changed by command or by position. The display shows the bar
// of a window when it is set and when DrawMenuBar redraws it.
#pragma once

#include <string>
#include <vector>

#include "platform/user/user.h"

namespace plat {

constexpr UINT MF_BYCOMMAND = 0x0000;
constexpr UINT MF_BYPOSITION = 0x0400;
constexpr UINT MF_STRING = 0x0000;
constexpr UINT MF_ENABLED = 0x0000;
constexpr UINT MF_GRAYED = 0x0001;
constexpr UINT MF_DISABLED = 0x0002;
constexpr UINT MF_UNCHECKED = 0x0000;
constexpr UINT MF_CHECKED = 0x0008;
constexpr UINT MF_POPUP = 0x0010;
constexpr UINT MF_END = 0x0080;  // templates: the last item of a level
constexpr UINT MF_SEPARATOR = 0x0800;
constexpr UINT kMenuError = 0xFFFFFFFF;

struct MenuItem {
    std::string text;
    UINT id = 0;
    UINT flags = 0;  // MF_GRAYED, MF_DISABLED, MF_CHECKED, MF_POPUP, MF_SEPARATOR
    HMENU popup = nullptr;
};

struct Menu {
    std::vector<MenuItem> items;
    bool popup = false;
};

// A menu template as resource data: items in order, a popup's items right
// after it, MF_END on the last item of every level.
struct MenuTemplateItem {
    UINT flags;
    UINT id;
    const char* text;
};
struct MenuTemplate {
    const char* name;
    const MenuTemplateItem* items;
};
// The table is ended by an entry whose name is null; it must outlive its use.
void RegisterMenuTemplates(HINSTANCE instance, const MenuTemplate* table);
HMENU LoadMenu(HINSTANCE instance, const char* name);
HMENU LoadMenuIndirect(const MenuTemplateItem* items);

HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);  // with its popups
// `idOrPopup` is the command number, or the popup (HMENU) with MF_POPUP.
BOOL AppendMenu(HMENU menu, UINT flags, uintptr_t idOrPopup, const char* text);
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, uintptr_t idOrPopup, const char* text);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);  // a popup is destroyed
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);  // a popup is kept
// Previous state (MF_CHECKED or MF_UNCHECKED; MF_GRAYED / MF_DISABLED / MF_ENABLED), or kMenuError.
UINT CheckMenuItem(HMENU menu, UINT item, UINT flags);
UINT EnableMenuItem(HMENU menu, UINT item, UINT flags);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);  // kMenuError for a popup
int GetMenuString(HMENU menu, UINT item, char* buffer, int size, UINT flags);
HMENU GetMenu(HWND window);
BOOL SetMenu(HWND window, HMENU menu);
void DrawMenuBar(HWND window);

// The user chose an item of the window's menu bar: WM_COMMAND with the
// command number is posted, as the menu does, when the item and every
// popup above it are enabled. FALSE when nothing was chosen.
BOOL ChooseMenuCommand(HWND window, UINT id);
size_t MenusInUse();

// A person on the menus, as 3.1's menu bar took them: a click on a bar item
// opens its popup (or chooses a command of the bar), the pointer moving
// along the bar while a popup is open switches popups, F10 or Alt alone
// selects the bar, Alt+letter opens the item with that mnemonic, the arrows
// move, Return chooses and Esc or a click elsewhere closes. Grayed items
// can be selected, not chosen; a disabled window's bar takes nothing.
// The display's pointer and key input reaches the menu before any window:
// true when it was the menu's (it goes nowhere else). `screen` is the
// pointer's point, `wParam` the key or character.
bool MenuTakesInput(UINT message, POINT screen, WPARAM wParam, UINT modifiers);
// Alt+letter that no control of a dialog took: the bar item of the
// window's top level with that mnemonic. FALSE when there is none.
BOOL OpenMenuByMnemonic(HWND window, char letter);
BOOL IsMenuActive();
void EndMenu();  // closes whatever menu is open, choosing nothing
// An item of the window's bar (menu: GetMenu(window)) or of an open popup
// menu, in screen coordinates.
BOOL GetMenuItemRect(HWND window, HMENU menu, UINT position, RECT* rect);

}  // namespace plat
