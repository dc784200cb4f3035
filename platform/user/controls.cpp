/*
 * Keeps the drawing, notification and mouse-tracking helpers that the control procedures share,
 * and ties each control class to its procedure and its data. One table drives both the
 * registration and the later question of which class a window belongs to. InitializeControl hangs
 * a ControlData on a new child window, ControlOf hands it out while messages are handled, and
 * ReleaseControl frees it. All three ask for a parent, so a top-level window of a control class
 * has no such data.
 */
#include "platform/user/controls.h"

#include <strings.h>

#include "platform/user/control_parts.h"
#include "platform/user/dialogs.h"

namespace plat {
namespace controls {

HBRUSH SysColorBrush(int index) { return BrushOfBackground(static_cast<uintptr_t>(index) + 1); }

// The parent's handler runs before this returns and may destroy the control, so callers must check
// `w` before touching it again.
void Notify(HWND w, WORD code) {
    if (w->parent) SendMessage(w->parent, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(w->id), code), reinterpret_cast<LPARAM>(w));
}

void Changed(HWND w) {
    NotifyWindowObserver(w, OBSERVE_STATE);
    InvalidateRect(w, nullptr, TRUE);
}

HFONT FontOf(HWND w) {
    ControlData* c = ControlOf(w);
    return c && c->font ? static_cast<HFONT>(c->font) : static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
}

void Bevel(HDC dc, RECT r, bool sunken) {
    HPEN light = CreatePen(PS_SOLID, 1, GetSysColor(sunken ? COLOR_BTNSHADOW : COLOR_BTNHIGHLIGHT));
    HPEN dark = CreatePen(PS_SOLID, 1, GetSysColor(sunken ? COLOR_BTNHIGHLIGHT : COLOR_BTNSHADOW));
    HGDIOBJ old = SelectObject(dc, light);
    MoveTo(dc, r.left, r.bottom - 1);
    LineTo(dc, r.left, r.top);
    LineTo(dc, r.right, r.top);
    SelectObject(dc, dark);
    MoveTo(dc, r.right - 1, r.top);
    LineTo(dc, r.right - 1, r.bottom - 1);
    // LineTo leaves out its end point, so the line runs to r.left - 1 to colour the corner pixel
    // at r.left.
    LineTo(dc, r.left - 1, r.bottom - 1);
    SelectObject(dc, old);
    DeleteObject(light);
    DeleteObject(dark);
}

void BeginTracking(HWND w, ControlData* c) {
    c->tracking = true;
    SetCapture(w);
}

bool EndTracking(ControlData* c) {
    if (!c->tracking) return false;
    // Cleared before the release, so code that ReleaseCapture may call back into finds the press
    // already over.
    c->tracking = false;
    ReleaseCapture();
    return true;
}

LRESULT PaintWith(HWND w, void (*paint)(HWND, HDC)) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    paint(w, dc);
    EndPaint(w, &ps);
    return 0;
}

}  // namespace controls

namespace {

using namespace controls;

struct BuiltIn {
    const char* name;
    WNDPROC proc;
    UINT style;
    uintptr_t background;
    ControlData::Type type;
    int extra;
};

const BuiltIn kBuiltIn[] = {
    {"BUTTON", ButtonProc, 0, 0, ControlData::Type::Button, 0},
    {"EDIT", EditProc, CS_DBLCLKS, 0, ControlData::Type::Edit, 0},
    {"STATIC", StaticProc, 0, 0, ControlData::Type::Static, 0},
    {"SCROLLBAR", ScrollBarProc, 0, 0, ControlData::Type::ScrollBar, 0},
    {"LISTBOX", ListBoxProc, CS_DBLCLKS, 0, ControlData::Type::ListBox, 0},
};

const BuiltIn* BuiltInOf(HWND w) {
    for (const BuiltIn& b : kBuiltIn)
        if (w->proc == b.proc) return &b;
    // A subclassed control (its procedure replaced by one that hands the
    // class's procedure what it does not take) keeps its class's data.
    for (const BuiltIn& b : kBuiltIn)
        if (strcasecmp(w->className.c_str(), b.name) == 0) return &b;
    return nullptr;
}

}  // namespace

ControlData* ControlOf(HWND window) {
    // Null for a parentless window also keeps a dialog's `extra`, which holds another type, from
    // being read as ControlData.
    if (!IsWindow(window) || !window->parent || !BuiltInOf(window)) return nullptr;
    return static_cast<ControlData*>(window->extra);
}

void RegisterControlClasses() {
    for (const BuiltIn& b : kBuiltIn) {
        WNDCLASS cls{};
        cls.style = b.style;
        cls.lpfnWndProc = b.proc;
        cls.cbWndExtra = b.extra;
        cls.hCursor = LoadCursor(nullptr, IDC_ARROW);
        cls.hbrBackground = b.background;
        cls.lpszClassName = b.name;
        RegisterClass(&cls);
    }
    WNDCLASS dialog{};
    dialog.lpfnWndProc = DefDlgProc;
    dialog.cbWndExtra = DLGWINDOWEXTRA;
    dialog.hCursor = LoadCursor(nullptr, IDC_ARROW);
    dialog.hbrBackground = COLOR_WINDOW + 1;
    dialog.lpszClassName = "#32770";
    RegisterClass(&dialog);
}

void InitializeControl(HWND window) {
    const BuiltIn* b = BuiltInOf(window);
    if (!b || !window->parent) return;
    auto* c = new ControlData;
    c->type = b->type;
    window->extra = c;
}

void ReleaseControl(HWND window) {
    // The test must match InitializeControl's, so this has to run while the window still has its
    // parent; otherwise the data is not deleted.
    if (!BuiltInOf(window) || !window->parent) return;
    delete static_cast<ControlData*>(window->extra);
    window->extra = nullptr;
}

}  // namespace plat
