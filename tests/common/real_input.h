// A person's input, delivered as Qt events to the widget that shows a
// window (QTest's mouse and key functions), so that it takes the whole way
// the display's input takes: the widget, USER's queue, the window under the
// pointer or with the focus. Points are in the client coordinates of the
// window given.
#pragma once

#include <QImage>
#include <Qt>

#include "platform/user/user.h"

namespace real_input {

// The widget a window's input arrives at (its top level's client widget).
QWidget* WidgetOf(plat::HWND window);
// The window's client point in that widget.
QPoint PointIn(plat::HWND window, plat::POINT client);
plat::POINT Centre(plat::HWND window);

void Click(plat::HWND window, plat::POINT client, Qt::KeyboardModifiers keys = Qt::NoModifier);
void Click(plat::HWND window);  // at its centre
void DoubleClick(plat::HWND window, plat::POINT client);
void Press(plat::HWND window, plat::POINT client);
void MoveTo(plat::HWND window, plat::POINT client);  // with the left button held
void Release(plat::HWND window, plat::POINT client);
// One notch of the wheel (up: positive) over the point.
void Wheel(plat::HWND window, plat::POINT client, int notches);
// A key pressed and released, with its text (Alt+letter has none in Qt's sense, but a key).
void Key(plat::HWND window, Qt::Key key, Qt::KeyboardModifiers keys = Qt::NoModifier);
void Type(plat::HWND window, const char* text);

// A click on the item at `position` of the window's menu bar, and one on
// the item of an open popup menu (the bar's popup or a cascade from it).
void ClickMenuBarItem(plat::HWND window, int position);
bool ClickPopupMenuItem(plat::HWND window, plat::HMENU popup, int position);
// Where the bar item lies in the image Grab gives.
QRect MenuBarItemInGrab(plat::HWND window, int position);

// The window's top level as the screen shows it (menu bar and client area).
QImage Grab(plat::HWND window);
// The rectangle of a window inside the image Grab gives for its top level.
QRect RectInGrab(plat::HWND window);

}  // namespace real_input
