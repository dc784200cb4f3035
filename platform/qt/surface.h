// Inside the platform: the retained image of a top-level window and the Qt
// font behind a font object, shared by the drawing layer and the backend.
#pragma once

#include <QFont>
#include <QImage>
#include <QWidget>

#include "platform/gdi/gdi.h"

namespace plat {

// The image of the window's top level, sized to its client area (made or
// resized on demand, new parts white). Null for no window.
QImage* SurfaceOf(HWND window);
// The image of the menu bar of the window's top level: the client area's
// width, SM_CYMENU high. Null for no window or no menu.
QImage* MenuBarSurfaceOf(HWND window);
// The Qt font of a font object (the system font for null).
QFont QtFontOf(HFONT font);
// The widget that shows the client area of the window's top level, where a
// person's input to the window and its controls arrives (null when none).
QWidget* ClientWidgetOf(HWND window);
// Puts the part `r` (image coordinates) of the window's top level on the
// screen now, as UpdateWindow painted at once: from the thread that owns
// the widgets, synchronously; from another thread, by a call queued to it.
// `force` (UpdateWindow): everything drawn and not yet shown goes now;
// otherwise the screen is brought up to date at most every few milliseconds.
void ShowSurfaceNow(HWND window, const RECT& r, bool force = false);
// Puts the menu bar of the window's top level on the screen now.
void ShowMenuBarNow(HWND window);

}  // namespace plat
