// USER, the Windows 3.x window manager as this system uses it: windows and
// the message queue (here), controls (controls.h), dialogs from templates
// (dialogs.h), menus (menus.h), message boxes (message_box.h), file list
// boxes (dir_list.h) and the help viewer (help.h). The source's scan dialog,
// pattern editor and setting dialogs are built on it; Qt shows it (qt/).
//
// USER: windows, the one message queue and timers. This core knows no
// toolkit; a display backend (Qt) attaches to windows through `backend` and
// feeds its input into the queue through the event pump.
//
// Message parameters follow the 32-bit layout, since a window handle does not
// fit beside a code in one parameter here: WM_COMMAND carries the id in
// LOWORD(wParam), the notification in HIWORD(wParam) and the control in
// lParam; WM_HSCROLL and WM_VSCROLL carry the code in LOWORD(wParam), the
// thumb position in HIWORD(wParam) and the scroll bar in lParam; mouse
// messages carry the client point as two signed 16-bit halves of lParam.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/types.h"

namespace plat {

constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_ACTIVATE = 0x0006;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_ACTIVATEAPP = 0x001C;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_QUERYNEWPALETTE = 0x030F;
constexpr UINT WM_PALETTECHANGED = 0x0311;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_HSCROLL = 0x0114;
constexpr UINT WM_VSCROLL = 0x0115;
constexpr UINT WM_INITMENU = 0x0116;
constexpr UINT WM_INITMENUPOPUP = 0x0117;
constexpr UINT WM_CTLCOLOR = 0x0019;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
constexpr UINT WM_MBUTTONDOWN = 0x0207;
constexpr UINT WM_MBUTTONUP = 0x0208;
constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
constexpr UINT WM_MOUSEFIRST = WM_MOUSEMOVE;
constexpr UINT WM_MOUSELAST = WM_MBUTTONDBLCLK;
// The wheel (a later Windows' message): the distance in HIWORD(wParam) as a
// signed multiple of WHEEL_DELTA per notch, away from the user positive; the
// keys in LOWORD(wParam); the client point in lParam. It goes to the window
// under the pointer; DefWindowProc hands it to the parent.
constexpr UINT WM_MOUSEWHEEL = 0x020A;
constexpr int WHEEL_DELTA = 120;
constexpr UINT WM_KEYFIRST = WM_KEYDOWN;
constexpr UINT WM_KEYLAST = 0x0108;
constexpr UINT WM_SYSKEYDOWN = 0x0104;
constexpr UINT WM_SYSCHAR = 0x0106;
constexpr UINT WM_GETDLGCODE = 0x0087;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_NEXTDLGCTL = 0x0028;
constexpr UINT WM_CANCELMODE = 0x001F;
constexpr UINT WM_USER = 0x0400;

constexpr UINT SC_CLOSE = 0xF060;

// Window styles.
constexpr DWORD WS_OVERLAPPED = 0x00000000;
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;
constexpr DWORD WS_OVERLAPPEDWINDOW = WS_CAPTION | WS_SYSMENU | WS_THICKFRAME;
constexpr DWORD DS_MODALFRAME = 0x00000080;
constexpr DWORD DS_SETFONT = 0x00000040;

// Class styles.
constexpr UINT CS_VREDRAW = 0x0001;
constexpr UINT CS_HREDRAW = 0x0002;
constexpr UINT CS_DBLCLKS = 0x0008;

// Keys (virtual key codes) the dialog manager and the controls know.
constexpr UINT VK_BACK = 0x08;
constexpr UINT VK_TAB = 0x09;
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_SHIFT = 0x10;
constexpr UINT VK_CONTROL = 0x11;
constexpr UINT VK_MENU = 0x12;  // Alt
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_SPACE = 0x20;
constexpr UINT VK_PRIOR = 0x21;
constexpr UINT VK_NEXT = 0x22;
constexpr UINT VK_END = 0x23;
constexpr UINT VK_HOME = 0x24;
constexpr UINT VK_LEFT = 0x25;
constexpr UINT VK_UP = 0x26;
constexpr UINT VK_RIGHT = 0x27;
constexpr UINT VK_DOWN = 0x28;
constexpr UINT VK_DELETE = 0x2E;
constexpr UINT VK_F10 = 0x79;

constexpr WPARAM MK_LBUTTON = 0x0001;
constexpr WPARAM MK_SHIFT = 0x0004;
constexpr WPARAM MK_CONTROL = 0x0008;

constexpr WORD LOWORD(uintptr_t v) { return static_cast<WORD>(v & 0xFFFF); }
constexpr WORD HIWORD(uintptr_t v) { return static_cast<WORD>((v >> 16) & 0xFFFF); }
constexpr WPARAM MAKEWPARAM(WORD low, WORD high) { return static_cast<WPARAM>(low) | (static_cast<WPARAM>(high) << 16); }
constexpr LPARAM MAKELPARAM(int x, int y) {
    return static_cast<LPARAM>(static_cast<uint32_t>(static_cast<uint16_t>(x)) |
                               (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16));
}
constexpr int GET_X_LPARAM(LPARAM l) { return static_cast<int16_t>(l & 0xFFFF); }
constexpr int GET_Y_LPARAM(LPARAM l) { return static_cast<int16_t>((l >> 16) & 0xFFFF); }

struct POINT {
    LONG x;
    LONG y;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

BOOL SetRect(RECT* rect, int left, int top, int right, int bottom);
BOOL PtInRect(const RECT* rect, POINT point);
BOOL IntersectRect(RECT* out, const RECT* a, const RECT* b);
BOOL UnionRect(RECT* out, const RECT* a, const RECT* b);
BOOL OffsetRect(RECT* rect, int dx, int dy);
BOOL IsRectEmpty(const RECT* rect);

constexpr UINT PM_NOREMOVE = 0x0000;
constexpr UINT PM_REMOVE = 0x0001;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT message, UINT id, DWORD time);

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
};

struct WNDCLASS {
    UINT style;
    WNDPROC lpfnWndProc;
    int cbClsExtra;
    int cbWndExtra;
    HINSTANCE hInstance;
    void* hIcon;
    HCURSOR hCursor;
    uintptr_t hbrBackground;  // a system colour index + 1, or a brush handle
    const char* lpszMenuName;
    const char* lpszClassName;
};

// A window of this layer. Backends and the dialog code keep their own data
// behind `backend` and `extra`.
struct Window {
    WNDPROC proc = nullptr;
    HWND parent = nullptr;
    int id = 0;
    std::string className;
    std::string text;
    DWORD style = 0;
    bool visible = false;
    bool enabled = true;
    std::vector<HWND> children;
    void* backend = nullptr;
    void* extra = nullptr;

    HWND owner = nullptr;        // a popup's owner (GetParent answers it)
    RECT rect{};                 // window rectangle: screen for popups, parent client for children
    UINT classStyle = 0;
    uintptr_t background = 0;    // class background (colour index + 1 or brush)
    HCURSOR cursor = nullptr;
    std::vector<BYTE> windowBytes;  // the class's window extra bytes
    HMENU menu = nullptr;        // a popup's menu bar
    HINSTANCE instance = nullptr;
    RECT update{};               // bounding rectangle of the update region (client)
    bool invalid = false;
    bool erase = false;
    std::shared_ptr<void> surface;  // the drawing layer's retained image (top-level windows)
};

HWND CreateWindowCore(const char* className, const char* text, DWORD style, HWND parent, int id, WNDPROC proc);

// Window classes: a registration of a name that exists fails (returns 0).
// The controls' classes "BUTTON", "EDIT", "STATIC", "SCROLLBAR" and
// "LISTBOX" and the dialog class "#32770" are always there.
WORD RegisterClass(const WNDCLASS* cls);
BOOL UnregisterClass(const char* className, HINSTANCE instance);
BOOL GetClassInfo(HINSTANCE instance, const char* className, WNDCLASS* out);
// A window of a registered class. For WS_CHILD windows `parent` is the parent
// and `menuOrId` the control number; for popups `parent` is the owner and
// `menuOrId` a menu bar (HMENU) or 0. Positions are in pixels.
HWND CreateWindow(const char* className, const char* text, DWORD style, int x, int y, int width, int height,
                  HWND parent, uintptr_t menuOrId, HINSTANCE instance, void* param);
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
int GetDlgCtrlID(HWND window);
HWND GetWindowOwner(HWND window);
BOOL IsChild(HWND parent, HWND window);
int GetWindowTextLength(HWND window);
DWORD GetWindowStyle(HWND window);
void SetWindowStyle(HWND window, DWORD style);
WORD GetWindowWord(HWND window, int offset);
WORD SetWindowWord(HWND window, int offset, WORD value);

// Geometry and the screen.
BOOL GetWindowRect(HWND window, RECT* rect);   // screen coordinates
BOOL GetClientRect(HWND window, RECT* rect);   // (0, 0, width, height)
BOOL ClientToScreen(HWND window, POINT* point);
BOOL ScreenToClient(HWND window, POINT* point);
void MapWindowPoints(HWND from, HWND to, POINT* points, int count);
HWND TopLevelOf(HWND window);  // the window itself, or the top-level window it lies in
BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint);
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOREDRAW = 0x0008;
constexpr UINT SWP_NOACTIVATE = 0x0010;
BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int width, int height, UINT flags);
// The client area's offset inside the window rectangle (frame, caption, menu bar).
RECT NonClientInsets(HWND window);
HWND WindowFromPoint(POINT screen);
// The first top-level window of the class (and caption, unless null); null when none.
HWND FindWindow(const char* className, const char* caption);
HWND ChildWindowFromPoint(HWND parent, POINT client);

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXVSCROLL = 2;
constexpr int SM_CYHSCROLL = 3;
constexpr int SM_CYCAPTION = 4;
constexpr int SM_CXBORDER = 5;
constexpr int SM_CYBORDER = 6;
constexpr int SM_CXDLGFRAME = 7;
constexpr int SM_CYDLGFRAME = 8;
constexpr int SM_CXHTHUMB = 10;
constexpr int SM_CYMENU = 15;
constexpr int SM_CXHSCROLL = 21;
constexpr int SM_CXFRAME = 32;
constexpr int SM_CYFRAME = 33;
int GetSystemMetrics(int index);
// The display's size in pixels (default 1024 x 768); a backend sets the real one.
void SetScreenSize(int width, int height);

// Painting: the update region is kept as one bounding rectangle. WM_PAINT is
// generated for an invalid window when no posted message is waiting.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND window, const RECT* rect);
BOOL GetUpdateRect(HWND window, RECT* rect, BOOL erase);
// Sends WM_PAINT to the window when it is invalid, then to its invalid children.
BOOL UpdateWindow(HWND window);

// Focus, capture and the cursor.
HWND SetFocus(HWND window);
HWND GetFocus();
HWND SetCapture(HWND window);
BOOL ReleaseCapture();
HWND GetCapture();

constexpr int IDC_ARROW = 32512;
constexpr int IDC_IBEAM = 32513;
constexpr int IDC_WAIT = 32514;
constexpr int IDC_CROSS = 32515;
struct Cursor {
    int shape;  // the IDC_ number
};
// The system cursors (instance 0); a module's own cursors are not kept.
HCURSOR LoadCursor(HINSTANCE instance, int name);
HCURSOR SetCursor(HCURSOR cursor);  // the previous cursor
HCURSOR GetCursor();
BOOL GetCursorPos(POINT* point);
BOOL SetCursorPos(int x, int y);
// Confines the cursor to a screen rectangle (null frees it). Pointer input
// is held inside it.
BOOL ClipCursor(const RECT* rect);
BOOL GetClipCursor(RECT* rect);

// Pointer input as the display delivers it: a screen point and a mouse
// message, queued. When it is read, the point is held inside the ClipCursor
// rectangle and the message goes to the capture window, else to the enabled
// window under the point (static controls let it through to their parent),
// with client coordinates; input to a disabled window is dropped.
void PostMouseInput(UINT message, int screenX, int screenY, WPARAM keys);
// Keyboard input: WM_KEYDOWN, and WM_CHAR with `character` when it is
// nonzero, for the window that has the focus when they are read (else the
// active window). With Alt held they are WM_SYSKEYDOWN and WM_SYSCHAR.
// `modifiers` are the KEYMOD_ keys held with it; GetKeyState answers them
// for the input last read.
constexpr UINT KEYMOD_SHIFT = 0x1;
constexpr UINT KEYMOD_CONTROL = 0x2;
constexpr UINT KEYMOD_ALT = 0x4;
void PostKeyInput(UINT virtualKey, unsigned character, UINT modifiers = 0);
// Negative (the high bit set) while the key was down at the input last read:
// VK_SHIFT, VK_CONTROL and VK_MENU.
SHORT GetKeyState(int virtualKey);
// Blocks until a message is in the queue. On the manual clock it returns
// after one look, since nothing can arrive while the caller waits.
void WaitMessage();
// The sleep behind the two: until the kernel's wake-up source moves past
// `serial` (read before the queue was looked at: input, a post, a quit, an
// interrupt the caller armed), the next timer is due, or `maxMs` pass.
void WaitForMessages(uint32_t serial, DWORD maxMs);
// Milliseconds until the first timer is due (0: one is), or kSleepForever.
DWORD MsUntilNextTimer();
BOOL DestroyWindow(HWND window);
BOOL IsWindow(HWND window);
BOOL ShowWindow(HWND window, int show);
BOOL IsWindowVisible(HWND window);
BOOL EnableWindow(HWND window, BOOL enable);
BOOL IsWindowEnabled(HWND window);
HWND GetParent(HWND window);
HWND GetDlgItem(HWND dialog, int id);
BOOL SetWindowText(HWND window, const char* text);
int GetWindowText(HWND window, char* buffer, int size);
HWND GetActiveWindow();
HWND SetActiveWindow(HWND window);

constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
constexpr int SW_SHOWNOACTIVATE = 4;  // shown, the active window stays active (a popup menu)
constexpr int SW_SHOW = 5;

BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last);  // FALSE on WM_QUIT
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// The same from a signal handler or another thread: the quit is taken by the
// queue's thread at its next look, and a sleeping one is woken.
void PostQuitMessageFromSignal(int exitCode);

// Timers fire as WM_TIMER when the clock has passed their period; with a
// TIMERPROC, DispatchMessage calls it. A null window's timer gets its own id.
UINT SetTimer(HWND window, UINT id, UINT milliseconds, TIMERPROC proc);
BOOL KillTimer(HWND window, UINT id);

// Dialog message filter: true when the message was for `dialog` or one of
// its controls and has been handled. A dialog layer installs the handler.
BOOL IsDialogMessage(HWND dialog, MSG* msg);
using DialogMessageFilter = std::function<BOOL(HWND dialog, MSG* msg)>;
void SetDialogMessageFilter(DialogMessageFilter filter);

// A display backend delivers its pending input into the queue here; called
// by PeekMessage and GetMessage before they look at the queue.
void SetEventPump(std::function<void()> pump);
// A backend hears of window changes (create, destroy, show, enable, text).
// Besides those messages' numbers, `what` is one of the OBSERVE_ codes.
using WindowObserver = std::function<void(HWND window, UINT what)>;
constexpr UINT OBSERVE_GEOMETRY = 0x7F01;  // moved or resized
constexpr UINT OBSERVE_FOCUS = 0x7F02;     // took the input focus
constexpr UINT OBSERVE_STATE = 0x7F03;     // a control's state (check, position, selection, items)
constexpr UINT OBSERVE_SURFACE = 0x7F04;   // the drawing surface of this top-level window changed
constexpr UINT OBSERVE_MENU = 0x7F05;      // the menu bar was set or redrawn
constexpr UINT OBSERVE_ACTIVE = 0x7F06;    // this top-level window became the active window
constexpr UINT OBSERVE_PAINTED = 0x7F07;   // UpdateWindow is done: what was drawn goes on the screen now
// Tells the backend (used by the drawing and menu layers).
void NotifyWindowObserver(HWND window, UINT what);
void SetWindowObserver(WindowObserver observer);

// A display backend hears of cursor changes and of the clip rectangle here.
void SetCursorObserver(std::function<void(HCURSOR cursor)> observer);
// The display's frame draws a top-level window's caption itself, in its own
// font beside its own buttons: the client width at which it shows `caption`
// whole, as the backend measures it (0 where there is no backend).
int CaptionClientWidth(const char* caption);
void SetCaptionMeasure(std::function<int(const char* caption)> measure);
// The next free message of the queue without taking it (tests).
size_t QueuedMessageCount();

// Forget every window, message and timer (tests).
void ResetUserForTests();
// Tests: while set, CreateWindow makes no window (as when USER runs out of memory).
void FailWindowCreationForTests(bool fail);

}  // namespace plat
