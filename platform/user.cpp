/*
 * Keeps windows, the message queue, timers and the quit flag in one static state and works them by
 * polling. PeekMessage runs the backend's pump, then looks at the queue, the quit flag and the due
 * timers, in that order; GetMessage repeats this until something turns up, and DispatchMessage
 * hands it to a timer call-back or the window's procedure. A handle is valid while it is in the
 * set of windows, which IsWindow searches without reading the window itself. Nothing here takes a
 * lock, so the calls belong on one thread.
 */
#include "platform/user.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <set>
#include <thread>

#include "platform/clock.h"

namespace plat {
namespace {

struct Timer {
    HWND window;
    UINT id;
    UINT period;
    TIMERPROC proc;
    // The tick count at which the timer next fires; it may wrap past zero, so it is compared by
    // signed difference.
    DWORD due;
};

struct UserState {
    std::deque<MSG> queue;
    std::vector<Timer> timers;
    std::set<HWND> windows;
    HWND active = nullptr;
    // Quit is a flag and not a queued message, so messages still in the queue are read before
    // WM_QUIT.
    bool quitPosted = false;
    int quitCode = 0;
    // Timers without a window take their ids from this counter, and the id the caller passed is
    // ignored.
    UINT nextTimerId = 0x7F00;
    std::function<void()> pump;
    DialogMessageFilter dialogFilter;
    WindowObserver observer;
};

UserState& U() {
    static UserState state;
    return state;
}

void Observe(HWND window, UINT what) {
    if (U().observer) U().observer(window, what);
}

bool InRange(UINT message, UINT first, UINT last) {
    return (first == 0 && last == 0) || (message >= first && message <= last);
}

// Climbs from the target through its parents, so a filter window also matches messages for its
// descendants. A null filter matches everything; a message without a window matches the null
// filter alone.
bool ForWindow(HWND target, HWND window) {
    if (!window) return true;
    for (HWND w = target; w; w = w->parent)
        if (w == window) return true;
    return false;
}

// A due timer gives one WM_TIMER; its next due time is set from now, so a
// late reader gets one message, not a burst.
bool TakeTimer(MSG* msg, HWND window, UINT first, UINT last, bool remove) {
    if (!InRange(WM_TIMER, first, last)) return false;
    DWORD now = GetTickCount();
    for (Timer& t : U().timers) {
        if (!ForWindow(t.window, window)) continue;
        // The signed difference holds across the wrap of the 32-bit clock: with due = 5 and now =
        // 0xFFFFFFF0 it is -21, so the timer still waits.
        if (static_cast<int32_t>(now - t.due) < 0) continue;
        *msg = MSG{t.window, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), now};
        // A look without removal leaves the timer due, so the next call finds it again.
        if (remove) t.due = now + t.period;
        return true;
    }
    return false;
}

}  // namespace

// The parent must be null or a live window, as it is used without a look-up. WM_CREATE goes to the
// observer and not to the window's procedure, and by then the window is already in the set and in
// its parent's list.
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
    Observe(w, WM_CREATE);
    return w;
}

BOOL IsWindow(HWND window) { return window && U().windows.count(window) ? TRUE : FALSE; }

BOOL DestroyWindow(HWND window) {
    if (!IsWindow(window)) return FALSE;
    // Each child takes itself out of window->children as it is destroyed, which would upset a loop
    // over that list, so a copy is walked.
    std::vector<HWND> kids = window->children;
    for (HWND kid : kids) DestroyWindow(kid);
    // The procedure and then the observer hear of the end when the children are gone but the
    // window is still in the set, so both can still read it.
    if (window->proc) window->proc(window, WM_DESTROY, 0, 0);
    Observe(window, WM_DESTROY);
    // Timers and queued messages hold the bare pointer, which ForWindow would follow, so they go
    // before the window is deleted.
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
    if (U().active == window) U().active = nullptr;
    U().windows.erase(window);
    delete window;
    return TRUE;
}

BOOL ShowWindow(HWND window, int show) {
    if (!IsWindow(window)) return FALSE;
    bool was = window->visible;
    // Any value but SW_HIDE shows the window. The result tells whether it was visible before, so
    // FALSE does not mean failure.
    window->visible = show != SW_HIDE;
    if (window->visible && !window->parent) U().active = window;
    Observe(window, WM_SHOWWINDOW);
    return was ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) { return IsWindow(window) && window->visible ? TRUE : FALSE; }

BOOL EnableWindow(HWND window, BOOL enable) {
    if (!IsWindow(window)) return FALSE;
    // The result is the former state: TRUE when the window was disabled before the call.
    bool wasDisabled = !window->enabled;
    window->enabled = enable != FALSE;
    Observe(window, WM_ENABLE);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) { return IsWindow(window) && window->enabled ? TRUE : FALSE; }
HWND GetParent(HWND window) { return IsWindow(window) ? window->parent : nullptr; }

HWND GetDlgItem(HWND dialog, int id) {
    if (!IsWindow(dialog)) return nullptr;
    // Direct children are searched in the order they were created; with duplicate ids the oldest
    // is found.
    for (HWND kid : dialog->children)
        if (kid->id == id) return kid;
    return nullptr;
}

BOOL SetWindowText(HWND window, const char* text) {
    if (!IsWindow(window)) return FALSE;
    window->text = text ? text : "";
    Observe(window, WM_SETTEXT);
    return TRUE;
}

int GetWindowText(HWND window, char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    buffer[0] = '\0';
    if (!IsWindow(window)) return 0;
    size_t n = std::min<size_t>(window->text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, window->text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

// SetActiveWindow stores its handle unchecked, so the check is made here, on reading.
HWND GetActiveWindow() { return IsWindow(U().active) ? U().active : nullptr; }

HWND SetActiveWindow(HWND window) {
    HWND previous = GetActiveWindow();
    U().active = window;
    return previous;
}

BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove) {
    // The pump runs before the search, so input it delivers can be returned by this same call.
    if (U().pump) U().pump();
    auto& q = U().queue;
    for (auto it = q.begin(); it != q.end(); ++it) {
        if (!ForWindow(it->hwnd, window) || !InRange(it->message, first, last)) continue;
        *msg = *it;
        // Erasing ends the use of the iterator, hence the copy before it and the return right
        // after.
        if (remove & PM_REMOVE) q.erase(it);
        return TRUE;
    }
    if (U().quitPosted && InRange(WM_QUIT, first, last)) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(U().quitCode), 0, GetTickCount()};
        // Taking WM_QUIT clears the flag, so it is given once; without PM_REMOVE it stays to be
        // found again.
        if (remove & PM_REMOVE) U().quitPosted = false;
        return TRUE;
    }
    return TakeTimer(msg, window, first, last, remove & PM_REMOVE) ? TRUE : FALSE;
}

BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last) {
    while (!PeekMessage(msg, window, first, last, PM_REMOVE)) {
        // The short sleep keeps the polling loop from using up a processor while nothing arrives.
        if (!ClockIsManual()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return msg->message == WM_QUIT ? FALSE : TRUE;
}

BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg) return 0;
    // TakeTimer put the TIMERPROC into lParam. It is called in place of the window's procedure,
    // which also serves timers that have no window.
    if (msg->message == WM_TIMER && msg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, static_cast<UINT>(msg->wParam), msg->time);
        return 0;
    }
    if (IsWindow(msg->hwnd) && msg->hwnd->proc)
        return msg->hwnd->proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
    return 0;
}

BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // A null window is accepted: the message is queued for the thread, and DispatchMessage passes
    // it to nobody.
    if (window && !IsWindow(window)) return FALSE;
    U().queue.push_back(MSG{window, message, wParam, lParam, GetTickCount()});
    return TRUE;
}

// Calls the procedure at once, past the queue, and returns its answer; 0 also stands for no window
// or no procedure.
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!IsWindow(window) || !window->proc) return 0;
    return window->proc(window, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
    U().quitPosted = true;
    U().quitCode = exitCode;
}

UINT SetTimer(HWND window, UINT id, UINT milliseconds, TIMERPROC proc) {
    if (window && !IsWindow(window)) return 0;
    if (!window) id = U().nextTimerId++;
    DWORD due = GetTickCount() + milliseconds;
    // The same window and id again restart the one timer with the new period and procedure instead
    // of adding a second.
    for (Timer& t : U().timers) {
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

BOOL IsDialogMessage(HWND dialog, MSG* msg) {
    // With no filter installed the answer is FALSE, so the caller dispatches the message itself.
    if (!IsWindow(dialog) || !msg || !U().dialogFilter) return FALSE;
    return U().dialogFilter(dialog, msg);
}

void SetDialogMessageFilter(DialogMessageFilter filter) { U().dialogFilter = std::move(filter); }
void SetEventPump(std::function<void()> pump) { U().pump = std::move(pump); }
void SetWindowObserver(WindowObserver observer) { U().observer = std::move(observer); }

void ResetUserForTests() {
    std::vector<HWND> tops;
    // Destroying windows changes the set, so the top-level ones are gathered first; their children
    // go with them.
    for (HWND w : U().windows)
        if (!w->parent) tops.push_back(w);
    for (HWND w : tops) DestroyWindow(w);
    // Cleared after the windows are gone, since a WM_DESTROY handler may have posted messages or
    // set timers.
    U().queue.clear();
    U().timers.clear();
    U().quitPosted = false;
    U().active = nullptr;
}

}  // namespace plat
