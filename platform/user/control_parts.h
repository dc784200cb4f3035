// What the control classes share, for their files (button.cpp, edit.cpp,
// static.cpp, scroll_bar.cpp, list_box.cpp) and controls.cpp, which keeps
// the shared parts and registers the classes.
#pragma once

#include "platform/gdi/gdi.h"
#include "platform/user/controls.h"

namespace plat::controls {

// The shared brush of a system colour (the one window classes paint their
// backgrounds with): nothing to create or delete per paint.
HBRUSH SysColorBrush(int index);
// WM_COMMAND with `code` to the control's parent.
void Notify(HWND w, WORD code);
// The control's state changed: observers are told and it is painted again.
void Changed(HWND w);
// The font of WM_SETFONT, else the system font.
HFONT FontOf(HWND w);
void Bevel(HDC dc, RECT r, bool sunken);
// A press that the control follows until the button is released: the mouse is captured meanwhile.
void BeginTracking(HWND w, ControlData* c);
// False when the control was not following a press.
bool EndTracking(ControlData* c);
// A control paints itself between BeginPaint and EndPaint.
LRESULT PaintWith(HWND w, void (*paint)(HWND, HDC));

// The window procedures of the classes.
LRESULT ButtonProc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
LRESULT EditProc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
LRESULT StaticProc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
LRESULT ScrollBarProc(HWND w, UINT msg, WPARAM wp, LPARAM lp);
LRESULT ListBoxProc(HWND w, UINT msg, WPARAM wp, LPARAM lp);

}  // namespace plat::controls
