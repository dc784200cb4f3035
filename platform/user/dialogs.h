// Dialogs from templates: positions and sizes in dialog units, turned into
// pixels from the dialog font (a horizontal unit is a quarter of the font's
// average character width, a vertical one an eighth of its height). Modeless
// (CreateDialog) and modal (DialogBox, with its own message loop) dialogs,
// the default dialog procedure and the dialog manager's keys
// (IsDialogMessage: Tab, Enter, Escape).
#pragma once

#include <functional>

#include "platform/user/message_box.h"
#include "platform/user/user.h"

namespace plat {

using DLGPROC = BOOL (*)(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

constexpr int DLGWINDOWEXTRA = 30;
constexpr UINT DM_GETDEFID = WM_USER + 0;
constexpr UINT DM_SETDEFID = WM_USER + 1;
constexpr WORD DC_HASDEFID = 0x534B;

struct DialogItemTemplate {
    const char* className;  // "BUTTON", "EDIT", "STATIC", "SCROLLBAR", "LISTBOX"
    const char* text;
    int id;                 // -1: no number
    DWORD style;            // WS_CHILD and WS_VISIBLE are added
    short x, y, cx, cy;     // dialog units
};

struct DialogTemplate {
    const char* name;       // looked up without regard to case
    DWORD style;
    short x, y, cx, cy;     // dialog units; the size is the client area
    const char* menu;       // a menu template's name, or null
    const char* className;  // a private window class, or null for the dialog class
    const char* caption;
    int pointSize;
    const char* faceName;
    const DialogItemTemplate* items;
    int itemCount;
};

// The table is ended by an entry whose name is null; it must outlive its use.
void RegisterDialogTemplates(HINSTANCE instance, const DialogTemplate* table);
const DialogTemplate* FindDialogTemplate(HINSTANCE instance, const char* name);

// A modeless dialog. WM_INITDIALOG (wParam: the first control with a tab
// stop, lParam: `param`) goes to the dialog procedure; a dialog without one
// gets none. It is shown when its template has WS_VISIBLE.
HWND CreateDialog(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc);
HWND CreateDialogParam(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc, LPARAM param);
HWND CreateDialogIndirectParam(HINSTANCE instance, const DialogTemplate* t, HWND owner, DLGPROC proc, LPARAM param);
// A modal dialog: the owner is disabled while its loop runs; returns the
// EndDialog result, or -1 when the dialog could not be made.
int DialogBox(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc);
int DialogBoxParam(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc, LPARAM param);
int DialogBoxIndirectParam(HINSTANCE instance, const DialogTemplate* t, HWND owner, DLGPROC proc, LPARAM param);
BOOL EndDialog(HWND dialog, int result);
LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Dialog units of the standard dialog font: horizontal in the low word, vertical in the high word.
DWORD GetDialogBaseUnits();
// Dialog units of this dialog's font to pixels.
BOOL MapDialogRect(HWND dialog, RECT* rect);

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SetDlgItemText(HWND dialog, int id, const char* text);
int GetDlgItemText(HWND dialog, int id, char* buffer, int size);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);

// Tests: called with every modal dialog once it is made and shown, before
// its loop runs (post the messages the dialog is to get there).
void SetModalDialogHook(std::function<void(HWND dialog)> hook);

}  // namespace plat
