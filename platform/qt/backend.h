// Qt: the only part of the platform that sees Qt. It shows USER's windows
// as widgets and feeds Qt's input into USER's queue (here), draws GDI with
// QPainter into each window's retained image (gdi.cpp, surface.h).
//
// The display backend on Qt 6 Widgets: the application object, the widgets
// that show the windows of user.h, the event pump that turns Qt's input into
// messages, and window grabs. No Qt type appears here.
#pragma once

#include <string>

#include "platform/types.h"

namespace plat {

// Makes a QApplication when none exists (offscreen when there is no
// display). Returns false when a Qt application object of another kind is
// already there, so no widgets can be made.
bool EnsureGuiApplication();
// A real display (not offscreen): message boxes are shown there.
bool DisplayPresent();
// Hands Qt's pending events over (input becomes messages on the queue) and
// repaints the widgets whose images changed.
void PumpDisplayEvents();
// Presses and releases the left button at the centre of the window, given
// to the widget under that point as the display gives a person's click
// (through USER alone when there are no widgets).
bool ClickWithPointer(HWND window);
// Writes the window as the screen shows it (menu bar, controls and the
// retained image) to a PNG file. Pending painting is done first.
bool GrabWindowToPng(HWND window, const char* path);

}  // namespace plat
