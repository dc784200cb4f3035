/*
 * Holds the window tree, classes, posted messages, raw input, timers, focus and activation in one
 * shared state, and runs the message loop over them. PeekMessage calls the pump, then looks at
 * posted messages, input, quit, painting and timers in that order; DispatchMessage passes the
 * result to a window procedure or timer callback. Procedures are called directly and may destroy
 * windows, so code that calls out checks handles again with IsWindow before it goes on. The
 * observer hook is told of changes to windows. The state has no lock; only the quit code from a
 * signal is atomic.
 */
#include "platform/user/user.h"

#include <strings.h>
#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <thread>

#include "platform/gdi/gdi.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/wake.h"
#include "platform/text_buffer.h"
#include "platform/user/controls.h"
#include "platform/user/menu_parts.h"
#include "platform/user/menus.h"
#include "platform/user/message_box.h"

namespace plat {
namespace {

// A null window marks a timer whose id came from nextTimerId. The due time is a tick count that
// wraps, so it is compared by signed difference, not with less-than.
struct Timer {
    HWND window;
    UINT id;
    UINT period;
    TIMERPROC proc;
    DWORD due;
};

// Owns the strings that cls points to. A map node stays at its address, so those pointers hold
// until the class is unregistered; a copied entry would still point into the first one.
struct ClassEntry {
    WNDCLASS cls{};
    std::string name;
    std::string menuName;
};

// Pointer and key input waits here until it is read; its window is found
// then (capture, focus and enabling as they are at that moment), as the
// system queue of Windows does.
struct RawInput {
    UINT message;
    POINT point;      // mouse: screen point
    WPARAM wParam;    // mouse: keys; keyboard: key or character
    DWORD time;
    UINT modifiers = 0;  // KEYMOD_ keys held
};

struct UserState {
    std::deque<MSG> queue;
    std::deque<RawInput> input;
    std::vector<Timer> timers;
    // The live handles: IsWindow looks here and does not touch the pointer, so it can be asked
    // about a window already deleted.
    std::set<HWND> windows;
    std::vector<HWND> tops;  // top-level windows in creation order
    HWND active = nullptr;
    HWND focus = nullptr;
    HWND capture = nullptr;
    bool quitPosted = false;
    int quitCode = 0;
    UINT nextTimerId = 0x7F00;
    std::function<void()> pump;
    DialogMessageFilter dialogFilter;
    WindowObserver observer;
    std::function<void(HCURSOR)> cursorObserver;
    std::function<int(const char*)> captionMeasure;
    std::map<std::string, ClassEntry> classes;
    bool builtinClasses = false;
    HCURSOR cursor = nullptr;
    POINT cursorPos{0, 0};
    bool clipped = false;
    RECT clip{};
    bool failCreation = false;
    // GetKeyState answers from this, so it agrees with the message being handled and not with the
    // keyboard at this instant.
    UINT keyModifiers = 0;  // at the input last read
    int screenW = 1024;
    int screenH = 768;
};

// Built at the first call, so code that runs during static initialization elsewhere can already
// use it.
UserState& U() {
    static UserState state;
    return state;
}

void Observe(HWND window, UINT what) {
    if (U().observer) U().observer(window, what);
}

// A first and last of 0 mean no filter; otherwise both ends are included.
bool InRange(UINT message, UINT first, UINT last) {
    return (first == 0 && last == 0) || (message >= first && message <= last);
}

// A null filter takes everything. Otherwise the target must be that window or lie below it, so a
// message posted to no window passes only the null filter.
bool ForWindow(HWND target, HWND window) {
    if (!window) return true;
    for (HWND w = target; w; w = w->parent)
        if (w == window) return true;
    return false;
}

// A quit asked from a signal handler: its code plus one, 0 when none.
std::atomic<int> g_quitFromSignal{0};

// A due timer gives one WM_TIMER; its next due time is set from now, so a
// late reader gets one message, not a burst.
bool TakeTimer(MSG* msg, HWND window, UINT first, UINT last, bool remove) {
    if (!InRange(WM_TIMER, first, last)) return false;
    DWORD now = GetTickCount();
    // The first due timer in list order wins, even when a later one has waited longer.
    for (Timer& t : U().timers) {
        if (!ForWindow(t.window, window)) continue;
        // The signed difference survives the wrap of the tick count: with now at 0xFFFFFFF0 and
        // due at 5 the result is -21, so the timer is not yet due.
        if (static_cast<int32_t>(now - t.due) < 0) continue;
        *msg = MSG{t.window, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), now};
        // A look without removal leaves the timer due, and the next read finds it again.
        if (remove) t.due = now + t.period;
        return true;
    }
    return false;
}

std::string Lower(const char* text) {
    std::string s = text ? text : "";
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const ClassEntry* FindClass(const char* name) {
    if (!U().builtinClasses) {
        // The flag is set before the call because RegisterClass itself comes back here with
        // FindClass; the other order would recurse without end.
        U().builtinClasses = true;
        RegisterControlClasses();
    }
    auto it = U().classes.find(Lower(name));
    return it == U().classes.end() ? nullptr : &it->second;
}

bool ShownOnScreen(HWND w) {
    for (; w; w = w->parent)
        if (!w->visible) return false;
    return true;
}

// The first visible invalid window, a parent before its children.
HWND FindInvalid(HWND w, HWND filter) {
    // A hidden window hides its whole subtree, so its children are not searched even when they are
    // invalid.
    if (!w->visible) return nullptr;
    if (w->invalid && ForWindow(w, filter)) return w;
    for (HWND kid : w->children)
        if (HWND found = FindInvalid(kid, filter)) return found;
    return nullptr;
}

bool ResolveInput(const RawInput& in, MSG* msg);

// Points over a static or a group box pass on to what lies with or behind it; otherwise a group
// box would swallow clicks meant for the buttons inside it.
bool IsTransparentToMouse(HWND w) {
    if (strcasecmp(w->className.c_str(), "static") == 0) return true;
    return strcasecmp(w->className.c_str(), "button") == 0 && (w->style & 0x0F) == BS_GROUPBOX;
}

void SendActivate(HWND window, bool active, HWND other) {
    // The handler of an earlier message may have destroyed this window, hence the check before
    // each call.
    if (IsWindow(window) && window->proc)
        window->proc(window, WM_ACTIVATE, active ? 1 : 0, reinterpret_cast<LPARAM>(other));
}

}  // namespace

// Used as the limit of a sleep: an overdue timer gives 0, and no timers at all give kSleepForever.
DWORD MsUntilNextTimer() {
    const DWORD now = GetTickCount();
    DWORD least = kSleepForever;
    for (const Timer& t : U().timers) {
        const int32_t left = static_cast<int32_t>(t.due - now);
        least = std::min<DWORD>(least, left > 0 ? static_cast<DWORD>(left) : 0);
    }
    return least;
}

// Climbs parents and not owners, so an owned popup is its own top level.
HWND TopLevelOf(HWND w) {
    while (w && w->parent) w = w->parent;
    return w;
}

BOOL SetRect(RECT* r, int left, int top, int right, int bottom) {
    if (!r) return FALSE;
    *r = RECT{left, top, right, bottom};
    return TRUE;
}

// Right and bottom lie outside: a rectangle from 0 to 10 holds 9 but not 10, so of two that share
// an edge just one contains a point on it.
BOOL PtInRect(const RECT* r, POINT p) {
    return r && p.x >= r->left && p.x < r->right && p.y >= r->top && p.y < r->bottom ? TRUE : FALSE;
}

BOOL IsRectEmpty(const RECT* r) { return !r || r->right <= r->left || r->bottom <= r->top ? TRUE : FALSE; }

// The result is built in a local first, so out may be a or b. Rectangles that merely touch, such
// as 0 to 10 and 10 to 20, give all zeros and FALSE.
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b) {
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right),
           std::min(a->bottom, b->bottom)};
    if (IsRectEmpty(&r)) r = RECT{0, 0, 0, 0};
    *out = r;
    return IsRectEmpty(&r) ? FALSE : TRUE;
}

BOOL UnionRect(RECT* out, const RECT* a, const RECT* b) {
    // An empty rectangle adds nothing; taking its corners into account would stretch the result
    // toward wherever it happens to lie.
    if (IsRectEmpty(a)) { *out = *b; return !IsRectEmpty(b); }
    if (IsRectEmpty(b)) { *out = *a; return TRUE; }
    *out = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
                std::max(a->bottom, b->bottom)};
    return TRUE;
}

BOOL OffsetRect(RECT* r, int dx, int dy) {
    if (!r) return FALSE;
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
    return TRUE;
}

// Builds a window without a class: the procedure is given directly, and neither a rectangle nor
// control data is set up. The parent is taken unchecked, so it must be null or a live window.
HWND CreateWindowCore(const char* className, const char* text, DWORD style, HWND parent, int id, WNDPROC proc) {
    auto* w = new Window;
    w->className = className ? className : "";
    w->text = text ? text : "";
    w->style = style;
    w->parent = parent;
    w->id = id;
    w->proc = proc;
    U().windows.insert(w);
    if (parent) parent->children.push_back(w);
    else U().tops.push_back(w);
    Observe(w, WM_CREATE);
    return w;
}

WORD RegisterClass(const WNDCLASS* cls) {
    if (!cls || !cls->lpszClassName) return 0;
    // Has the built-in names in place before the duplicate check, so a program's class cannot take
    // one of them first.
    FindClass("");  // the built-in classes first
    std::string key = Lower(cls->lpszClassName);
    if (U().classes.count(key)) return 0;
    ClassEntry& e = U().classes[key];
    e.cls = *cls;
    e.name = cls->lpszClassName;
    e.menuName = cls->lpszMenuName ? cls->lpszMenuName : "";
    // The caller's strings may be gone after this call, so the stored class is pointed at the
    // entry's own copies.
    e.cls.lpszClassName = e.name.c_str();
    e.cls.lpszMenuName = cls->lpszMenuName ? e.menuName.c_str() : nullptr;
    return static_cast<WORD>(0xC000 + U().classes.size());
}

// Windows already created keep working, since CreateWindow copied the procedure, style, background
// and cursor into them.
BOOL UnregisterClass(const char* className, HINSTANCE) {
    return U().classes.erase(Lower(className)) ? TRUE : FALSE;
}

BOOL GetClassInfo(HINSTANCE, const char* className, WNDCLASS* out) {
    const ClassEntry* e = FindClass(className);
    if (!e) return FALSE;
    // The name pointers in the copy belong to the entry and end with the class.
    if (out) *out = e->cls;
    return TRUE;
}

HWND CreateWindow(const char* className, const char* text, DWORD style, int x, int y, int width, int height,
                  HWND parent, uintptr_t menuOrId, HINSTANCE instance, void*) {
    const ClassEntry* e = FindClass(className);
    if (!e || U().failCreation) return nullptr;
    bool child = (style & WS_CHILD) != 0;
    // A child needs a live parent, because its rectangle is relative to the parent's client area.
    // For other windows a dead or null parent is accepted and means no owner.
    if (child && !IsWindow(parent)) return nullptr;
    auto* w = new Window;
    w->className = e->name;
    w->text = text ? text : "";
    w->style = style;
    w->proc = e->cls.lpfnWndProc;
    w->classStyle = e->cls.style;
    w->background = e->cls.hbrBackground;
    w->cursor = e->cls.hCursor;
    w->instance = instance;
    // The extra bytes start at zero, and a negative count is taken as none.
    w->windowBytes.assign(static_cast<size_t>(std::max(0, e->cls.cbWndExtra)), 0);
    w->visible = (style & WS_VISIBLE) != 0;
    w->enabled = (style & WS_DISABLED) == 0;
    w->rect = RECT{x, y, x + width, y + height};
    if (child) {
        w->parent = parent;
        w->id = static_cast<int>(menuOrId);
        parent->children.push_back(w);
    } else {
        // A window that is not a child keeps the given parent as owner only: it stays a top-level
        // window in screen coordinates, but is destroyed with its owner. The same argument that
        // holds a child's id is its menu here.
        w->owner = IsWindow(parent) ? parent : nullptr;
        w->menu = reinterpret_cast<HMENU>(menuOrId);
        U().tops.push_back(w);
    }
    w->invalid = w->visible;
    w->erase = w->visible;
    if (w->invalid) GetClientRect(w, &w->update);
    U().windows.insert(w);
    InitializeControl(w);
    Observe(w, WM_CREATE);
    return w;
}

BOOL IsWindow(HWND window) { return window && U().windows.count(window) ? TRUE : FALSE; }

// Tears down from the outside in: owned popups, WM_DESTROY to the window while its children still
// exist, then the children, then each reference held in the shared state, and last the memory.
// Calls into procedures happen on the way, so a nested call can finish the job early; the IsWindow
// checks catch that.
BOOL DestroyWindow(HWND window) {
    if (!IsWindow(window)) return FALSE;
    if (window == MenuTrackingWindow()) EndMenu();
    // Owned popups go first, as their owner's destruction takes them along.
    std::vector<HWND> owned;
    // Gathered into a list first, because each DestroyWindow changes tops.
    for (HWND t : U().tops)
        if (t->owner == window) owned.push_back(t);
    for (HWND o : owned) DestroyWindow(o);
    if (!IsWindow(window)) return TRUE;
    // The active window's activation goes back to its owner when it goes, as
    // a message window or a dialog hands the activation back to the window
    // it belongs to.
    HWND successor = nullptr;
    if (U().active == window) {
        // Cleared before the message goes out, so a handler that asks for the active window no
        // longer gets the dying one.
        U().active = nullptr;
        SendActivate(window, false, nullptr);
        HWND owner = window->owner;
        // A hidden or disabled owner does not get the activation; a disabled one could not take
        // input with it.
        if (IsWindow(owner) && owner->visible && owner->enabled) successor = owner;
    }
    if (window->visible && !window->parent) {
        window->visible = false;
        Observe(window, WM_SHOWWINDOW);
    }
    if (window->proc) window->proc(window, WM_DESTROY, 0, 0);
    // A copy, since each child removes itself from the parent's list as it goes.
    std::vector<HWND> kids = window->children;
    for (HWND kid : kids) DestroyWindow(kid);
    if (!IsWindow(window)) return TRUE;
    Observe(window, WM_DESTROY);
    ReleaseControl(window);
    ReleaseDialogData(window);
    if (!window->parent && window->menu) DestroyMenu(window->menu);
    // Timers and posted messages for this window must go before the memory does, or a later read
    // would hand out a dangling handle.
    U().timers.erase(std::remove_if(U().timers.begin(), U().timers.end(),
                                    [&](const Timer& t) { return t.window == window; }),
                     U().timers.end());
    U().queue.erase(std::remove_if(U().queue.begin(), U().queue.end(),
                                   [&](const MSG& m) { return m.hwnd == window; }),
                    U().queue.end());
    if (window->parent && IsWindow(window->parent)) {
        auto& siblings = window->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
    }
    U().tops.erase(std::remove(U().tops.begin(), U().tops.end(), window), U().tops.end());
    if (U().active == window) U().active = nullptr;
    if (U().focus == window) U().focus = nullptr;
    if (U().capture == window) U().capture = nullptr;
    // Out of the live set before the delete, so IsWindow never accepts a freed window.
    U().windows.erase(window);
    delete window;
    // Waits until the window is gone, and yields when a handler has activated something else in
    // the meantime.
    if (successor && IsWindow(successor) && !GetActiveWindow()) SetActiveWindow(successor);
    return TRUE;
}

// Returns whether the window was visible before, not whether the call worked; an invalid handle
// gives FALSE too.
BOOL ShowWindow(HWND window, int show) {
    if (!IsWindow(window)) return FALSE;
    bool was = window->visible;
    window->visible = show != SW_HIDE;
    if (window->visible != was) {
        if (window->visible) {
            InvalidateRect(window, nullptr, TRUE);
        } else if (window->parent) {
            // What the child covered shows the parent again.
            RECT r = window->rect;
            // A child's rectangle is already in the parent's client coordinates, so it can be
            // passed on as it stands.
            InvalidateRect(window->parent, &r, TRUE);
        }
    }
    Observe(window, WM_SHOWWINDOW);
    if (!window->parent && window->visible && !was && GetMenu(window)) DrawMenuBar(window);
    if (!window->parent) {
        if (window->visible) {
            // Showing a top-level window activates it even if it was visible already, except with
            // SW_SHOWNOACTIVATE.
            if (U().active != window && show != SW_SHOWNOACTIVATE) SetActiveWindow(window);
        } else if (U().active == window) {
            // Hiding the active window hands the activation to its visible owner, or to nobody.
            SetActiveWindow(IsWindow(window->owner) && window->owner->visible ? window->owner : nullptr);
        }
    }
    return was ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) { return IsWindow(window) && ShownOnScreen(window) ? TRUE : FALSE; }

namespace {
// A disabled control gives the focus to the next one after it that can take
// it (visible, enabled, a tab stop), so that keys keep working (Return after
// Stop went grey); with none, its parent keeps the keys.
void MoveFocusOnFrom(HWND control) {
    const std::vector<HWND>& kids = control->parent->children;
    const auto at = std::find(kids.begin(), kids.end(), control);
    const size_t n = kids.size(), i = static_cast<size_t>(at - kids.begin());
    for (size_t k = 1; at != kids.end() && k < n; ++k) {
        // Wraps past the last sibling: with four children and the control at index 2 the order is
        // 3, 0, 1. The control itself is never tried.
        HWND next = kids[(i + k) % n];
        if (next->visible && next->enabled && (next->style & WS_TABSTOP)) {
            SetFocus(next);
            return;
        }
    }
    SetFocus(control->parent);
}
}  // namespace

BOOL EnableWindow(HWND window, BOOL enable) {
    if (!IsWindow(window)) return FALSE;
    bool wasDisabled = !window->enabled;
    window->enabled = enable != FALSE;
    if (!window->enabled && window == MenuTrackingWindow()) EndMenu();
    // WM_ENABLE and the repaint follow a real change only, while the observer is told on every
    // call with a valid window.
    if (wasDisabled != !window->enabled) {
        if (window->proc) window->proc(window, WM_ENABLE, enable ? 1 : 0, 0);
        if (window->parent) InvalidateRect(window, nullptr, TRUE);
        if (!window->enabled && window->parent) {
            HWND focus = GetFocus();
            // The focus may sit deeper inside the disabled control, so its descendants count as
            // well.
            if (focus == window || IsChild(window, focus)) MoveFocusOnFrom(window);
        }
    }
    Observe(window, WM_ENABLE);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) { return IsWindow(window) && window->enabled ? TRUE : FALSE; }

// For a top-level window the answer is its owner, if that is still alive; GetWindowOwner gives the
// stored owner unchecked.
HWND GetParent(HWND window) {
    if (!IsWindow(window)) return nullptr;
    return window->parent ? window->parent : (IsWindow(window->owner) ? window->owner : nullptr);
}

HWND GetWindowOwner(HWND window) { return IsWindow(window) ? window->owner : nullptr; }

// True at any depth, but a window is not its own child.
BOOL IsChild(HWND parent, HWND window) {
    if (!IsWindow(window)) return FALSE;
    for (HWND w = window->parent; w; w = w->parent)
        if (w == parent) return TRUE;
    return FALSE;
}

// Looks at direct children only; when two share an id the one created first is found.
HWND GetDlgItem(HWND dialog, int id) {
    if (!IsWindow(dialog)) return nullptr;
    for (HWND kid : dialog->children)
        if (kid->id == id) return kid;
    return nullptr;
}

int GetDlgCtrlID(HWND window) { return IsWindow(window) ? window->id : 0; }

BOOL SetWindowText(HWND window, const char* text) {
    if (!IsWindow(window)) return FALSE;
    // With a procedure the text travels as WM_SETTEXT, so a control can react to it; DefWindowProc
    // does the storing for one that passes it on. Null becomes an empty string either way.
    if (window->proc) return SendMessage(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : "")) ? TRUE : FALSE;
    window->text = text ? text : "";
    Observe(window, WM_SETTEXT);
    return TRUE;
}

int GetWindowText(HWND window, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    if (!IsWindow(window)) return 0;
    return CopyTruncated(window->text, buffer, static_cast<size_t>(size));
}

int GetWindowTextLength(HWND window) { return IsWindow(window) ? static_cast<int>(window->text.size()) : 0; }
DWORD GetWindowStyle(HWND window) { return IsWindow(window) ? window->style : 0; }

void SetWindowStyle(HWND window, DWORD style) {
    if (!IsWindow(window)) return;
    window->style = style;
    Observe(window, OBSERVE_STATE);
}

WORD GetWindowWord(HWND window, int offset) {
    // Both bytes must lie inside the extra bytes: with four of them offset 2 is the last that
    // works.
    if (!IsWindow(window) || offset < 0 || static_cast<size_t>(offset) + 2 > window->windowBytes.size()) return 0;
    // The low byte comes first, so bytes 0x34 and 0x12 read as 0x1234.
    return static_cast<WORD>(window->windowBytes[offset] | (window->windowBytes[offset + 1] << 8));
}

WORD SetWindowWord(HWND window, int offset, WORD value) {
    WORD old = GetWindowWord(window, offset);
    if (!IsWindow(window) || offset < 0 || static_cast<size_t>(offset) + 2 > window->windowBytes.size()) return 0;
    window->windowBytes[offset] = static_cast<BYTE>(value & 0xFF);
    window->windowBytes[offset + 1] = static_cast<BYTE>(value >> 8);
    return old;
}

HWND GetActiveWindow() { return IsWindow(U().active) ? U().active : nullptr; }

HWND SetActiveWindow(HWND window) {
    HWND previous = GetActiveWindow();
    if (window && !IsWindow(window)) return previous;
    // Only top-level windows are active, so a child stands for the window that holds it.
    if (window) window = TopLevelOf(window);
    if (previous == window) return previous;
    // Stored before the messages, so both handlers already see the new state.
    U().active = window;
    if (previous) SendActivate(previous, false, window);
    if (window) SendActivate(window, true, previous);
    // A handler may have activated another window meanwhile; the observer then hears only of that
    // one.
    if (window && GetActiveWindow() == window) Observe(window, OBSERVE_ACTIVE);
    return previous;
}

// ---- geometry ----

RECT NonClientInsets(HWND w) {
    RECT r{0, 0, 0, 0};
    if (!IsWindow(w)) return r;
    int frame = 0;
    if (w->parent) {
        return r;  // controls draw their own borders inside their rectangle
    } else if ((w->style & DS_MODALFRAME) || ((w->style & WS_DLGFRAME) && !(w->style & WS_BORDER))) {
        frame = GetSystemMetrics(SM_CXDLGFRAME);
    } else if (w->style & WS_THICKFRAME) {
        frame = GetSystemMetrics(SM_CXFRAME);
    } else if (w->style & WS_BORDER) {
        frame = 1;
    }
    r = RECT{frame, frame, frame, frame};
    // Compared with the full mask, as one of its two bits alone is just a border. With a border, a
    // caption and a menu the top inset is 1 + 20 + 18 = 39, while the other sides stay 1.
    if (!w->parent && (w->style & WS_CAPTION) == WS_CAPTION) r.top += GetSystemMetrics(SM_CYCAPTION);
    if (!w->parent && w->menu) r.top += GetSystemMetrics(SM_CYMENU);
    return r;
}

BOOL GetClientRect(HWND window, RECT* rect) {
    if (!IsWindow(window) || !rect) return FALSE;
    RECT in = NonClientInsets(window);
    int w = (window->rect.right - window->rect.left) - in.left - in.right;
    // Starts at 0, 0 and never goes negative. A window of 200 by 100 with border and caption has a
    // client area of 198 by 78.
    int h = (window->rect.bottom - window->rect.top) - in.top - in.bottom;
    *rect = RECT{0, 0, std::max(0, w), std::max(0, h)};
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* p) {
    if (!IsWindow(window) || !p) return FALSE;
    // Each rectangle is relative to the client area of the parent, so the offsets and insets add
    // up along the chain to the screen.
    for (HWND w = window; w; w = w->parent) {
        RECT in = NonClientInsets(w);
        p->x += w->rect.left + in.left;
        p->y += w->rect.top + in.top;
    }
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* p) {
    if (!IsWindow(window) || !p) return FALSE;
    POINT origin{0, 0};
    // Maps the client origin to the screen and subtracts it, so the two conversions cannot drift
    // apart.
    ClientToScreen(window, &origin);
    p->x -= origin.x;
    p->y -= origin.y;
    return TRUE;
}

// A null window stands for the screen on either side.
void MapWindowPoints(HWND from, HWND to, POINT* points, int count) {
    for (int i = 0; i < count; ++i) {
        if (from) ClientToScreen(from, &points[i]);
        if (to) ScreenToClient(to, &points[i]);
    }
}

BOOL GetWindowRect(HWND window, RECT* rect) {
    if (!IsWindow(window) || !rect) return FALSE;
    *rect = window->rect;
    // A top-level rectangle is in screen coordinates already; a child's has to be moved by its
    // parent's client origin.
    if (window->parent) {
        POINT origin{0, 0};
        ClientToScreen(window->parent, &origin);
        OffsetRect(rect, origin.x, origin.y);
    }
    return TRUE;
}

BOOL SetWindowPos(HWND window, HWND, int x, int y, int width, int height, UINT flags) {
    if (!IsWindow(window)) return FALSE;
    // Must be a copy: r refers to the same rectangle and is about to be overwritten, and the
    // parent needs the old area to repaint what the child uncovers.
    RECT old = window->rect;
    RECT& r = window->rect;
    if (flags & SWP_NOMOVE) { x = r.left; y = r.top; }
    if (flags & SWP_NOSIZE) { width = r.right - r.left; height = r.bottom - r.top; }
    r = RECT{x, y, x + width, y + height};
    Observe(window, OBSERVE_GEOMETRY);
    if (!window->parent && GetMenu(window)) DrawMenuBar(window);
    if (!(flags & SWP_NOREDRAW)) {
        InvalidateRect(window, nullptr, TRUE);
        if (window->parent) InvalidateRect(window->parent, &old, TRUE);
    }
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(window, nullptr, x, y, width, height, SWP_NOZORDER | (repaint ? 0 : SWP_NOREDRAW));
}

// Takes p in the parent's client coordinates. The earliest created child wins where children
// overlap, disabled ones are found too, and the parent itself is the answer when none is hit.
HWND ChildWindowFromPoint(HWND parent, POINT p) {
    if (!IsWindow(parent)) return nullptr;
    for (HWND kid : parent->children) {
        if (!kid->visible || IsTransparentToMouse(kid)) continue;
        if (PtInRect(&kid->rect, p)) return kid;
    }
    return parent;
}

HWND WindowFromPoint(POINT screen) {
    // Popup menus lie over every window; then the active window, then the others from the newest.
    std::vector<HWND> order;
    for (HWND top : U().tops)
        if (top->className == "#32768") order.push_back(top);
    if (GetActiveWindow()) order.push_back(GetActiveWindow());
    for (auto it = U().tops.rbegin(); it != U().tops.rend(); ++it)
        if (*it != GetActiveWindow() && (*it)->className != "#32768") order.push_back(*it);
    for (HWND top : order) {
        if (!top->visible || !PtInRect(&top->rect, screen)) continue;
        HWND w = top;
        for (;;) {
            // Each level converts the original screen point afresh, and the walk down ends at the
            // window that has no child there.
            POINT p = screen;
            ScreenToClient(w, &p);
            HWND kid = ChildWindowFromPoint(w, p);
            if (!kid || kid == w) return w;
            w = kid;
        }
    }
    return nullptr;
}

HWND FindWindow(const char* className, const char* caption) {
    for (HWND top : U().tops) {
        // Class names match without regard to case, captions only exactly; a null argument matches
        // anything.
        if (className && Lower(className) != Lower(top->className.c_str())) continue;
        if (caption && top->text != caption) continue;
        return top;
    }
    return nullptr;
}

// NonClientInsets takes the frame, caption and menu sizes from here, so changing one moves client
// areas and mouse coordinates with it. Unknown indexes give 0.
int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXSCREEN: return U().screenW;
        case SM_CYSCREEN: return U().screenH;
        case SM_CXVSCROLL: return 17;
        case SM_CYHSCROLL: return 17;
        case SM_CXHSCROLL: return 17;
        case SM_CXHTHUMB: return 17;
        case SM_CYCAPTION: return 20;
        case SM_CXBORDER:
        case SM_CYBORDER: return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME: return 4;
        case SM_CXFRAME:
        case SM_CYFRAME: return 4;
        case SM_CYMENU: return 18;
        default: return 0;
    }
}

void SetScreenSize(int width, int height) {
    if (width > 0 && height > 0) {
        U().screenW = width;
        U().screenH = height;
    }
}

// ---- painting ----

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    if (!IsWindow(window)) return FALSE;
    RECT client;
    GetClientRect(window, &client);
    RECT r = client;
    // Clipped to the client area, so the update rectangle never reaches outside it; a part that is
    // wholly outside invalidates nothing.
    if (rect) IntersectRect(&r, rect, &client);
    if (IsRectEmpty(&r)) return TRUE;
    // One bounding rectangle is kept, so two distant corners mark all that lies between them as
    // well.
    if (window->invalid) UnionRect(&window->update, &window->update, &r);
    else window->update = r;
    window->invalid = true;
    // Only ever set here, so a later call without erase does not cancel an erase already asked
    // for.
    if (erase) window->erase = true;
    // Children share the parent's pixels, so what is repainted under them is theirs to repaint too.
    if (!(window->style & WS_CLIPCHILDREN)) {
        for (HWND kid : window->children) {
            RECT overlap;
            if (!IntersectRect(&overlap, &kid->rect, &r)) continue;
            RECT in = NonClientInsets(kid);
            // Moves the overlap from the parent's client coordinates to the child's: with a child
            // at 20, 30 and no insets, the overlap 20, 30, 40, 40 becomes 0, 0, 20, 10.
            OffsetRect(&overlap, -(kid->rect.left + in.left), -(kid->rect.top + in.top));
            InvalidateRect(kid, &overlap, erase);
        }
    }
    return TRUE;
}

BOOL ValidateRect(HWND window, const RECT* rect) {
    if (!IsWindow(window)) return FALSE;
    if (!rect) {
        window->invalid = false;
        window->erase = false;
        return TRUE;
    }
    // A bounding rectangle cannot be cut; it is validated when covered whole.
    if (rect->left <= window->update.left && rect->top <= window->update.top &&
        rect->right >= window->update.right && rect->bottom >= window->update.bottom) {
        window->invalid = false;
        window->erase = false;
    }
    return TRUE;
}

BOOL GetUpdateRect(HWND window, RECT* rect, BOOL) {
    if (!IsWindow(window) || !window->invalid) {
        if (rect) *rect = RECT{0, 0, 0, 0};
        return FALSE;
    }
    if (rect) *rect = window->update;
    return TRUE;
}

// Paints at once by calling the procedure, without the queue, and then does the same for each
// child. A window hidden by itself or by an ancestor stays invalid until it is shown.
BOOL UpdateWindow(HWND window) {
    if (!IsWindow(window)) return FALSE;
    if (!ShownOnScreen(window)) return TRUE;
    if (window->invalid && window->proc) {
        window->proc(window, WM_PAINT, 0, 0);
        // A procedure that did not validate gets the default painting.
        if (IsWindow(window) && window->invalid) DefWindowProc(window, WM_PAINT, 0, 0);
    }
    if (!IsWindow(window)) return TRUE;
    // Painting may create or destroy children, so the walk uses a copy and checks each handle.
    std::vector<HWND> kids = window->children;
    for (HWND kid : kids)
        if (IsWindow(kid)) UpdateWindow(kid);
    if (IsWindow(window)) Observe(TopLevelOf(window), OBSERVE_PAINTED);
    return TRUE;
}

// ---- the queue ----

BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
    if (U().pump) U().pump();
    // A signal handler leaves only a number behind, and here in normal code it becomes a real
    // quit. Subtracting 1 undoes the shift that tells exit code 0 from no request.
    if (g_quitFromSignal.load(std::memory_order_relaxed) != 0)
        PostQuitMessage(g_quitFromSignal.exchange(0) - 1);
    auto& q = U().queue;
    for (auto it = q.begin(); it != q.end(); ++it) {
        // A message the filter rejects stays in its place, and later ones may overtake it.
        if (!ForWindow(it->hwnd, window) || !InRange(it->message, first, last)) continue;
        *msg = *it;
        if (remove & PM_REMOVE) q.erase(it);
        return TRUE;
    }
    while (!U().input.empty()) {
        MSG m;
        // The size is noted so that a message posted while the input is resolved can be told apart
        // from an input that simply went nowhere.
        const size_t posted = q.size();
        if (!ResolveInput(U().input.front(), &m)) {
            U().input.pop_front();
            // The input posted a message (a menu's choice): it comes before later input.
            if (q.size() != posted) return PeekMessage(msg, window, first, last, remove);
            continue;
        }
        // Unlike posted messages, input is not searched past a mismatch: keys and clicks keep
        // their order, and the one in front is resolved anew at the next read.
        if (!ForWindow(m.hwnd, window) || !InRange(m.message, first, last)) break;
        *msg = m;
        if (remove & PM_REMOVE) U().input.pop_front();
        return TRUE;
    }
    // Quit is a flag and not a queue entry, so posted messages and waiting input are served first.
    if (U().quitPosted && InRange(WM_QUIT, first, last)) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(U().quitCode), 0, GetTickCount()};
        if (remove & PM_REMOVE) U().quitPosted = false;
        return TRUE;
    }
    if (InRange(WM_PAINT, first, last)) {
        for (HWND top : U().tops) {
            if (HWND w = FindInvalid(top, window)) {
                *msg = MSG{w, WM_PAINT, 0, 0, GetTickCount()};
                return TRUE;  // WM_PAINT stays until the window is validated
            }
        }
    }
    return TakeTimer(msg, window, first, last, remove & PM_REMOVE) ? TRUE : FALSE;
}

// The serial must be read before the queue was examined. A wake that comes between that look and
// the sleep then changes the serial, and the sleep does not miss it.
void WaitForMessages(uint32_t serial, DWORD maxMs) {
    // Messages already here need no new wake, so sleeping on them could last until something
    // unrelated happens.
    if (!U().queue.empty() || !U().input.empty() || U().quitPosted) return;
    SleepUntilWoken(serial, std::min(maxMs, MsUntilNextTimer()));
}

BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last) {
    for (;;) {
        const uint32_t serial = WakeSerial();
        if (PeekMessage(msg, window, first, last, PM_REMOVE)) break;
        // A filtered look can leave other messages waiting: those do not end the sleep.
        if (!window && first == 0 && last == 0)
            WaitForMessages(serial, kSleepForever);
        else
            SleepUntilWoken(serial, MsUntilNextTimer());
    }
    // FALSE for WM_QUIT ends the usual while loop around this call.
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

void WaitMessage() {
    MSG msg;
    for (;;) {
        const uint32_t serial = WakeSerial();
        if (PeekMessage(&msg, nullptr, 0, 0, PM_NOREMOVE)) return;
        if (ClockIsManual() || !U().input.empty()) return;
        WaitForMessages(serial, kSleepForever);
    }
}

// Characters come from the display with the key (PostKeyInput), so there is
// nothing to translate.
BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg) return 0;
    // The timer's callback travels in lParam; when there is one it is called instead of the window
    // procedure, and it works without a window too.
    if (msg->message == WM_TIMER && msg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, static_cast<UINT>(msg->wParam), msg->time);
        return 0;
    }
    if (IsWindow(msg->hwnd) && msg->hwnd->proc) {
        LRESULT r = msg->hwnd->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
        // WM_PAINT is never taken off a queue, so a window left invalid would get it again at each
        // read and starve the timers.
        if (msg->message == WM_PAINT && IsWindow(msg->hwnd) && msg->hwnd->invalid)
            DefWindowProc(msg->hwnd, WM_PAINT, 0, 0);
        return r;
    }
    // A window without a procedure cannot paint, so it is simply marked as done for the same
    // reason.
    if (IsWindow(msg->hwnd) && msg->message == WM_PAINT) ValidateRect(msg->hwnd, nullptr);
    return 0;
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A null window is allowed: the message reaches the loop, but DispatchMessage has nobody to
    // give it to unless it is a timer callback.
    if (window && !IsWindow(window)) return FALSE;
    U().queue.push_back(MSG{window, message, wParam, lParam, GetTickCount()});
    return TRUE;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Calls the procedure directly, so it overtakes everything posted. A result of 0 may also mean
    // that the window or its procedure is missing.
    if (!IsWindow(window) || !window->proc) return 0;
    return window->proc(window, message, wParam, lParam);
}

LRESULT CallWindowProc(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(window, message, wParam, lParam) : 0;
}

void PostQuitMessage(int exitCode) {
    // A second call before the quit is read replaces the exit code and does not add another quit.
    U().quitPosted = true;
    U().quitCode = exitCode;
}

void PostQuitMessageFromSignal(int exitCode) {
    // Leaves the shared state alone, because the signal may arrive while that is being changed;
    // the loop picks the code up in PeekMessage. Adding 1 keeps exit code 0 apart from none.
    g_quitFromSignal.store(exitCode + 1, std::memory_order_relaxed);
    WakeSleepers();
}

// Raw input counts even though some of it may resolve to no message.
size_t QueuedMessageCount() { return U().queue.size() + U().input.size(); }

LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!IsWindow(window)) return 0;
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(window, &ps);
            EndPaint(window, &ps);
            return 0;
        }
        case WM_ERASEBKGND: {
            // Returning 0 tells the sender that nothing was erased.
            if (!window->background) return 0;
            RECT r;
            GetClientRect(window, &r);
            FillRect(reinterpret_cast<HDC>(wParam), &r, BrushOfBackground(window->background));
            return 1;
        }
        case WM_CLOSE: DestroyWindow(window); return 0;
        case WM_SYSCOMMAND:
            // Windows uses the low four bits of the command itself, so they are masked off before
            // comparing.
            if ((wParam & 0xFFF0) == SC_CLOSE) SendMessage(window, WM_CLOSE, 0, 0);
            return 0;
        case WM_SETTEXT:
            window->text = lParam ? reinterpret_cast<const char*>(lParam) : "";
            Observe(window, WM_SETTEXT);
            // A child draws its text inside its client area and needs a repaint; for a top-level
            // window only the observer is told.
            if (window->parent) InvalidateRect(window, nullptr, TRUE);
            return 1;
        case WM_GETTEXT:
            return GetWindowText(window, reinterpret_cast<char*>(lParam), static_cast<int>(wParam));
        case WM_ACTIVATE:
            // Takes the focus on activation unless it already lies inside this window, so a
            // control that was given the focus earlier keeps it.
            if (LOWORD(wParam) && !(U().focus && TopLevelOf(U().focus) == window)) SetFocus(window);
            return 0;
        case WM_MOUSEWHEEL:
            // An unhandled wheel message climbs from parent to parent and ends at the top level.
            return window->parent ? SendMessage(window->parent, message, wParam, lParam) : 0;
        case WM_SYSCHAR:
            // Alt+letter nobody took: the menu bar item with that mnemonic.
            if (!OpenMenuByMnemonic(window, static_cast<char>(wParam))) MessageBeep(0);
            return 0;
        default: return 0;
    }
}

// ---- timers ----

UINT SetTimer(HWND window, UINT id, UINT milliseconds, TIMERPROC proc) {
    if (window && !IsWindow(window)) return 0;
    // Without a window the caller's id is ignored and a fresh one is handed out, which the caller
    // needs for KillTimer.
    if (!window) id = U().nextTimerId++;
    DWORD due = GetTickCount() + milliseconds;
    for (Timer& t : U().timers) {
        // Setting a timer again with the same window and id restarts it with the new period and
        // callback, so there is never a second one.
        if (t.window == window && t.id == id) {
            t = Timer{window, id, milliseconds, proc, due};
            return id;
        }
    }
    U().timers.push_back(Timer{window, id, milliseconds, proc, due});
    return window ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND window, UINT id) {
    auto& timers = U().timers;
    auto it = std::find_if(timers.begin(), timers.end(),
                           [&](const Timer& t) { return t.window == window && t.id == id; });
    if (it == timers.end()) return FALSE;
    timers.erase(it);
    // A WM_TIMER already taken but not dispatched is not recalled, as in Windows.
    return TRUE;
}

// ---- focus, capture, cursor, input ----

HWND SetFocus(HWND window) {
    HWND old = IsWindow(U().focus) ? U().focus : nullptr;
    if (window && !IsWindow(window)) return old;
    if (old == window) return old;
    // Stored before the messages, so a WM_KILLFOCUS handler that calls GetFocus sees the new
    // window.
    U().focus = window;
    if (old) SendMessage(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    // The WM_KILLFOCUS handler may have moved the focus on or destroyed the window; then it gets
    // no WM_SETFOCUS.
    if (window && U().focus == window) {
        Observe(window, OBSERVE_FOCUS);
        SendMessage(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    }
    return old;
}

HWND GetFocus() { return IsWindow(U().focus) ? U().focus : nullptr; }

HWND SetCapture(HWND window) {
    HWND old = GetCapture();
    // A null or dead handle ends the capture.
    U().capture = IsWindow(window) ? window : nullptr;
    return old;
}

BOOL ReleaseCapture() {
    U().capture = nullptr;
    return TRUE;
}

HWND GetCapture() { return IsWindow(U().capture) ? U().capture : nullptr; }

HCURSOR LoadCursor(HINSTANCE instance, int name) {
    // Shared objects that live as long as the program, so callers must not delete them.
    static Cursor cursors[] = {{IDC_ARROW}, {IDC_IBEAM}, {IDC_WAIT}, {IDC_CROSS}};
    if (instance) return nullptr;
    for (Cursor& c : cursors)
        if (c.shape == name) return &c;
    return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR old = U().cursor;
    U().cursor = cursor;
    if (old != cursor && U().cursorObserver) U().cursorObserver(cursor);
    return old;
}

HCURSOR GetCursor() { return U().cursor; }

void SetCursorObserver(std::function<void(HCURSOR)> observer) { U().cursorObserver = std::move(observer); }

int CaptionClientWidth(const char* caption) {
    return caption && *caption && U().captionMeasure ? std::max(0, U().captionMeasure(caption)) : 0;
}

void SetCaptionMeasure(std::function<int(const char*)> measure) { U().captionMeasure = std::move(measure); }

namespace {
POINT Clamp(POINT p) {
    if (!U().clipped) return p;
    const RECT& c = U().clip;
    // The right edge lies outside the clip, so the last allowed x is right - 1. The inner max
    // keeps the upper bound from falling below the lower one when the clip is empty: 10 to 10 pins
    // x to 10.
    p.x = std::clamp<LONG>(p.x, c.left, std::max(c.left, c.right - 1));
    p.y = std::clamp<LONG>(p.y, c.top, std::max(c.top, c.bottom - 1));
    return p;
}
}  // namespace

BOOL GetCursorPos(POINT* p) {
    if (!p) return FALSE;
    *p = U().cursorPos;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    U().cursorPos = Clamp(POINT{x, y});
    return TRUE;
}

BOOL ClipCursor(const RECT* rect) {
    U().clipped = rect != nullptr;
    if (rect) {
        U().clip = *rect;
        // The pointer is pulled inside at once, without waiting for the next move.
        U().cursorPos = Clamp(U().cursorPos);
    }
    return TRUE;
}

BOOL GetClipCursor(RECT* rect) {
    // Without a clip the answer is the whole screen.
    if (!rect) return FALSE;
    *rect = U().clipped ? U().clip : RECT{0, 0, U().screenW, U().screenH};
    return TRUE;
}

void PostMouseInput(UINT message, int screenX, int screenY, WPARAM keys) {
    // Mouse keys carry Shift and Control but not Alt, so Alt never shows in the modifiers of mouse
    // input.
    UINT modifiers = (keys & MK_SHIFT) ? KEYMOD_SHIFT : 0;
    if (keys & MK_CONTROL) modifiers |= KEYMOD_CONTROL;
    U().input.push_back(RawInput{message, POINT{screenX, screenY}, keys, GetTickCount(), modifiers});
}

void PostKeyInput(UINT virtualKey, unsigned character, UINT modifiers) {
    // One key press can become two inputs, the key before its character; a zero leaves that half
    // out, as for a function key that types nothing.
    if (virtualKey) U().input.push_back(RawInput{WM_KEYDOWN, POINT{0, 0}, virtualKey, GetTickCount(), modifiers});
    if (character) U().input.push_back(RawInput{WM_CHAR, POINT{0, 0}, character, GetTickCount(), modifiers});
}

SHORT GetKeyState(int virtualKey) {
    UINT bit = virtualKey == static_cast<int>(VK_SHIFT) ? KEYMOD_SHIFT
               : virtualKey == static_cast<int>(VK_CONTROL) ? KEYMOD_CONTROL
               : virtualKey == static_cast<int>(VK_MENU) ? KEYMOD_ALT : 0;
    // -32768 sets just the top bit, so the result is negative while the key is down. Keys other
    // than Shift, Control and Alt always read as up.
    return (U().keyModifiers & bit) ? static_cast<SHORT>(-32768) : 0;
}

namespace {

// The message an input becomes now; false when it goes nowhere.
bool ResolveInput(const RawInput& in, MSG* msg) {
    // Recorded before anything is called, so menu and window code sees the keys of this very
    // input.
    U().keyModifiers = in.modifiers;
    // An open menu takes the pointer and the keys first; a press on a bar opens one.
    if (in.message == WM_KEYDOWN || in.message == WM_CHAR) {
        if (MenuTakesInput(in.message, POINT{0, 0}, in.wParam, in.modifiers)) return false;
    } else {
        const POINT at = Clamp(in.point);
        if (MenuTakesInput(in.message, at, in.wParam, in.modifiers)) {
            U().cursorPos = at;
            return false;
        }
    }
    if (in.message == WM_KEYDOWN || in.message == WM_CHAR) {
        HWND target = GetFocus();
        // With no focus the active window gets the keys, and with neither the input is dropped.
        if (!target) target = GetActiveWindow();
        if (!target) return false;
        // Alt with a key is a system key; bit 29 of lParam says Alt was down.
        const bool alt = (in.modifiers & KEYMOD_ALT) != 0;
        UINT message = !alt ? in.message : in.message == WM_KEYDOWN ? WM_SYSKEYDOWN : WM_SYSCHAR;
        *msg = MSG{target, message, in.wParam, alt ? 0x20000001 : 1, in.time};
        return true;
    }
    POINT p = Clamp(in.point);
    U().cursorPos = p;
    UINT message = in.message;
    // A captured pointer belongs to its window even outside it, which lets a drag go on beyond the
    // edge. The wheel ignores the capture and goes to the window under the pointer.
    HWND target = message == WM_MOUSEWHEEL ? nullptr : GetCapture();
    if (!target) {
        target = WindowFromPoint(p);
        if (!target) return false;
        // Input to a disabled window, or into a window whose top level is disabled, is dropped.
        for (HWND w = target; w; w = w->parent)
            if (!w->enabled) return false;
    }
    // Only classes with CS_DBLCLKS get double clicks; for the others the second press is an
    // ordinary one and is not lost.
    if (message == WM_LBUTTONDBLCLK && !(target->classStyle & CS_DBLCLKS)) message = WM_LBUTTONDOWN;
    if (message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN) {
        HWND top = TopLevelOf(target);
        // Activation happens while the press is being read, so its messages reach the windows
        // before the press itself does.
        if (GetActiveWindow() != top) SetActiveWindow(top);
    }
    POINT c = p;
    // Under capture the client point can be negative; readers must take it from lParam as signed
    // 16-bit values.
    ScreenToClient(target, &c);
    *msg = MSG{target, message, in.wParam, MAKELPARAM(c.x, c.y), in.time};
    return true;
}

}  // namespace

// ---- hooks ----

BOOL IsDialogMessage(HWND dialog, MSG* msg) {
    // Without an installed filter no message counts as handled, and the caller's loop dispatches
    // it as usual.
    if (!IsWindow(dialog) || !msg || !U().dialogFilter) return FALSE;
    return U().dialogFilter(dialog, msg);
}

void SetDialogMessageFilter(DialogMessageFilter filter) { U().dialogFilter = std::move(filter); }
void SetEventPump(std::function<void()> pump) { U().pump = std::move(pump); }
void SetWindowObserver(WindowObserver observer) { U().observer = std::move(observer); }
void NotifyWindowObserver(HWND window, UINT what) { Observe(window, what); }
void FailWindowCreationForTests(bool fail) { U().failCreation = fail; }

void ResetUserForTests() {
    // Works on a copy, and a window that already went with its owner is skipped by DestroyWindow's
    // own check. The hooks, the registered classes and the screen size are kept.
    std::vector<HWND> tops = U().tops;
    for (HWND w : tops) DestroyWindow(w);
    U().queue.clear();
    U().input.clear();
    U().timers.clear();
    U().quitPosted = false;
    U().active = nullptr;
    U().focus = nullptr;
    U().capture = nullptr;
    U().clipped = false;
    U().cursor = nullptr;
    U().failCreation = false;
    U().keyModifiers = 0;
}

}  // namespace plat
