/*
 * Keeps menus as trees of Menu objects, whose items carry either a command id or a popup, and
 * records the live ones in a set so that a stale handle can be recognised. Trees grow from
 * templates registered per instance or item by item through AppendMenu and InsertMenu. Calls that
 * change or query an item locate it through Find, by position or by command. Menu tracking is told
 * before a menu is destroyed or a tracked window's bar is replaced, so open popups close first. A
 * chosen command is posted to the window as WM_COMMAND.
 */
#include "platform/user/menus.h"

#include <strings.h>
#include <cctype>
#include <cstring>
#include <map>
#include <set>

#include "platform/text_buffer.h"
#include "platform/user/menu_parts.h"

namespace plat {
namespace {

// CreateMenu adds to this set and DestroyMenu takes away.
std::set<HMENU>& Menus() {
    static std::set<HMENU> menus;
    return menus;
}

std::map<HINSTANCE, const MenuTemplate*>& Templates() {
    static std::map<HINSTANCE, const MenuTemplate*> templates;
    return templates;
}

// Compares the handle's value without following it, so a destroyed menu can be tested.
bool Valid(HMENU m) { return m && Menus().count(m); }

// The item named by command (searched through the popups) or by position.
struct Found {
    // Null means nothing matched, and index then has no meaning.
    HMENU menu = nullptr;
    size_t index = 0;
};

// By position, only the given menu is looked at. By command, the search goes depth first into
// popups and the first match wins, so the menu returned may be a nested one. An item with a popup
// never matches by command.
Found Find(HMENU menu, UINT item, UINT flags) {
    if (!Valid(menu)) return {};
    if (flags & MF_BYPOSITION) {
        if (item < menu->items.size()) return {menu, item};
        return {};
    }
    for (size_t i = 0; i < menu->items.size(); ++i) {
        const MenuItem& it = menu->items[i];
        if (it.popup) {
            Found inner = Find(it.popup, item, flags);
            if (inner.menu) return inner;
        } else if (!(it.flags & MF_SEPARATOR) && it.id == item) {
            return {menu, i};
        }
    }
    return {};
}

MenuItem Make(UINT flags, uintptr_t idOrPopup, const char* text) {
    MenuItem m;
    // Keeps state and type bits only, so a lookup flag such as MF_BYPOSITION passed to InsertMenu
    // is not stored with the item.
    m.flags = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR);
    if (flags & MF_POPUP) {
        m.popup = reinterpret_cast<HMENU>(idOrPopup);
        // Marks the menu as a popup even if it was made with CreateMenu.
        if (m.popup) m.popup->popup = true;
    } else {
        m.id = static_cast<UINT>(idOrPopup);
    }
    if (!(flags & MF_SEPARATOR) && text) m.text = text;
    return m;
}

// Reads a flat table in which a popup's items follow it directly and MF_END marks the last item of
// a level. Returns the entry after the level it read, where the parent goes on. For File (popup),
// Open, Exit (end), Help (end), the inner call reads Open and Exit and returns Help, which then
// closes the bar.
const MenuTemplateItem* Build(HMENU menu, const MenuTemplateItem* item) {
    for (;;) {
        UINT flags = item->flags;
        if (flags & MF_POPUP) {
            HMENU popup = CreatePopupMenu();
            const MenuTemplateItem* next = Build(popup, item + 1);
            AppendMenu(menu, (flags & ~MF_END) | MF_POPUP, reinterpret_cast<uintptr_t>(popup), item->text);
            // MF_END on a popup entry closes the popup's own level, but its children still come
            // first in the table, so the level ends at next and not at item + 1.
            if (flags & MF_END) return next;
            item = next;
        } else {
            AppendMenu(menu, flags & ~MF_END, item->id, item->text);
            if (flags & MF_END) return item + 1;
            ++item;
        }
    }
}

bool SameName(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// The chain of menus from the bar down to the item with this command.
bool PathTo(HMENU menu, UINT id, std::vector<const MenuItem*>& path) {
    for (const MenuItem& it : menu->items) {
        if (it.popup) {
            // Pushed before the descent and popped if it fails, so on success the path holds just
            // the enclosing popup items and the command itself. The pointers go into the item
            // vectors and last only while the menus stay unchanged.
            path.push_back(&it);
            if (PathTo(it.popup, id, path)) return true;
            path.pop_back();
        } else if (!(it.flags & MF_SEPARATOR) && it.id == id) {
            path.push_back(&it);
            return true;
        }
    }
    return false;
}

}  // namespace

// Only the pointer is stored, so the table must outlive its use by LoadMenu, and it must end with
// an entry whose name is null. Registering again for an instance replaces its table.
void RegisterMenuTemplates(HINSTANCE instance, const MenuTemplate* table) { Templates()[instance] = table; }

HMENU LoadMenu(HINSTANCE instance, const char* name) {
    auto it = Templates().find(instance);
    if (it == Templates().end() || !name) return nullptr;
    for (const MenuTemplate* t = it->second; t->name; ++t)
        if (SameName(t->name, name)) return LoadMenuIndirect(t->items);
    return nullptr;
}

HMENU LoadMenuIndirect(const MenuTemplateItem* items) {
    if (!items) return nullptr;
    HMENU menu = CreateMenu();
    Build(menu, items);
    return menu;
}

HMENU CreateMenu() {
    auto* m = new Menu;
    Menus().insert(m);
    return m;
}

HMENU CreatePopupMenu() {
    HMENU m = CreateMenu();
    m->popup = true;
    return m;
}

// Destroys the popups below as well, so a popup that is to survive must first be detached with
// RemoveMenu.
BOOL DestroyMenu(HMENU menu) {
    if (!Valid(menu)) return FALSE;
    // Must come while the menu is still valid, since closing an open menu may repaint the bar from
    // it.
    MenuDestroyed(menu);
    for (MenuItem& it : menu->items)
        if (it.popup) DestroyMenu(it.popup);
    Menus().erase(menu);
    delete menu;
    return TRUE;
}

BOOL AppendMenu(HMENU menu, UINT flags, uintptr_t idOrPopup, const char* text) {
    if (!Valid(menu)) return FALSE;
    menu->items.push_back(Make(flags, idOrPopup, text));
    return TRUE;
}

BOOL InsertMenu(HMENU menu, UINT position, UINT flags, uintptr_t idOrPopup, const char* text) {
    if (!Valid(menu)) return FALSE;
    // A position at or past the end appends. Without MF_BYPOSITION the new item goes before the
    // one with that command, in whichever popup holds it, and an unknown command fails.
    if ((flags & MF_BYPOSITION) && position >= menu->items.size()) return AppendMenu(menu, flags, idOrPopup, text);
    Found f = Find(menu, position, flags);
    if (!f.menu) return FALSE;
    f.menu->items.insert(f.menu->items.begin() + static_cast<long>(f.index), Make(flags, idOrPopup, text));
    return TRUE;
}

// Detaches the item but leaves its popup alive, so the caller has to destroy or reuse it;
// DeleteMenu destroys it too.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
    Found f = Find(menu, position, flags);
    if (!f.menu) return FALSE;
    f.menu->items.erase(f.menu->items.begin() + static_cast<long>(f.index));
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    Found f = Find(menu, position, flags);
    if (!f.menu) return FALSE;
    // Read before the erase, which destroys the item holding it.
    HMENU popup = f.menu->items[f.index].popup;
    f.menu->items.erase(f.menu->items.begin() + static_cast<long>(f.index));
    if (popup) DestroyMenu(popup);
    return TRUE;
}

UINT CheckMenuItem(HMENU menu, UINT item, UINT flags) {
    Found f = Find(menu, item, flags);
    if (!f.menu) return kMenuError;
    MenuItem& it = f.menu->items[f.index];
    UINT old = it.flags & MF_CHECKED;
    // Flags without MF_CHECKED clear the mark. The return value is the earlier state, or
    // kMenuError if the item is not found.
    it.flags = (it.flags & ~MF_CHECKED) | (flags & MF_CHECKED);
    return old;
}

UINT EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    Found f = Find(menu, item, flags);
    if (!f.menu) return kMenuError;
    MenuItem& it = f.menu->items[f.index];
    UINT old = it.flags & (MF_GRAYED | MF_DISABLED);
    // Both bits are replaced together, so flags with neither of them enable the item.
    it.flags = (it.flags & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return old;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    Found f = Find(menu, item, flags);
    if (!f.menu) return kMenuError;
    const MenuItem& it = f.menu->items[f.index];
    // A popup item reports its item count above the low byte: three items give 0x300 plus the
    // item's own low flag bits.
    if (it.popup) return (static_cast<UINT>(it.popup->items.size()) << 8) | (it.flags & 0xFF);
    return it.flags;
}

HMENU GetSubMenu(HMENU menu, int position) {
    if (!Valid(menu) || position < 0 || static_cast<size_t>(position) >= menu->items.size()) return nullptr;
    return menu->items[position].popup;
}

// An invalid menu gives -1, which tells it apart from an empty one.
int GetMenuItemCount(HMENU menu) { return Valid(menu) ? static_cast<int>(menu->items.size()) : -1; }

UINT GetMenuItemID(HMENU menu, int position) {
    if (!Valid(menu) || position < 0 || static_cast<size_t>(position) >= menu->items.size()) return kMenuError;
    const MenuItem& it = menu->items[position];
    return it.popup ? kMenuError : it.id;
}

int GetMenuString(HMENU menu, UINT item, char* buffer, int size, UINT flags) {
    Found f = Find(menu, item, flags);
    if (!buffer || size <= 0) return 0;
    // Terminated before the lookup result is tested, so a missing item leaves an empty string in
    // the buffer.
    buffer[0] = '\0';
    if (!f.menu) return 0;
    return CopyTruncated(f.menu->items[f.index].text, buffer, static_cast<size_t>(size));
}

// Checks the stored handle each time, so a window whose menu was destroyed counts as having none.
HMENU GetMenu(HWND window) { return IsWindow(window) && Valid(window->menu) ? window->menu : nullptr; }

BOOL SetMenu(HWND window, HMENU menu) {
    // A window with a parent cannot have a menu bar.
    if (!IsWindow(window) || window->parent) return FALSE;
    // Tracking ends while the old bar is still in place, because its popups and selected index
    // belong to that bar. The old menu is not destroyed here.
    if (window == MenuTrackingWindow()) EndMenu();
    window->menu = menu;
    NotifyWindowObserver(window, OBSERVE_MENU);
    if (GetMenu(window)) PaintMenuBar(window, -1);
    return TRUE;
}

void DrawMenuBar(HWND window) {
    if (!IsWindow(window)) return;
    NotifyWindowObserver(window, OBSERVE_MENU);
    // Keeps the selected item highlighted if this window's menu is open.
    if (GetMenu(window)) PaintMenuBar(window, MenuBarSelection(window));
}

BOOL ChooseMenuCommand(HWND window, UINT id) {
    HMENU bar = GetMenu(window);
    if (!bar || !IsWindowEnabled(window)) return FALSE;
    std::vector<const MenuItem*> path;
    if (!PathTo(bar, id, path)) return FALSE;
    // Each popup on the way counts too, so a command under a grayed popup is refused even if its
    // own item is enabled.
    for (const MenuItem* it : path)
        if (it->flags & (MF_GRAYED | MF_DISABLED)) return FALSE;
    return PostMessage(window, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
}

// Counts popups as well as bars.
size_t MenusInUse() { return Menus().size(); }

}  // namespace plat
