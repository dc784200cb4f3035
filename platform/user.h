// USER: windows, the one message queue and timers. This core knows no
// toolkit; a display backend (Qt) attaches to windows through `backend` and
// feeds its input into the queue through the event pump.
#pragma once

#include <functional>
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
constexpr UINT WM_USER = 0x0400;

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
};

HWND CreateWindowCore(const char* className, const char* text, DWORD style, HWND parent, int id, WNDPROC proc);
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
constexpr int SW_SHOW = 5;

BOOL PeekMessage(MSG* msg, HWND window, UINT first, UINT last, UINT remove);
BOOL GetMessage(MSG* msg, HWND window, UINT first, UINT last);  // FALSE on WM_QUIT
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
BOOL PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);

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
using WindowObserver = std::function<void(HWND window, UINT what)>;
void SetWindowObserver(WindowObserver observer);

// Forget every window, message and timer (tests).
void ResetUserForTests();

}  // namespace plat
