/*
 * Turns points in a window's client coordinates into Qt mouse and wheel events, and keys into key
 * events. Under maps a point into the client widget of the window's top level and then to the
 * child widget lying there, which receives the event; keys go to the client widget itself. Menu
 * items are located by GetMenuItemRect in screen coordinates and converted back before the click.
 * WidgetOf pumps the display first, so pending events are handled before a widget is looked up.
 */
#include "tests/common/real_input.h"

#include <QTest>
#include <QWheelEvent>

#include "platform/qt/backend.h"
#include "platform/qt/surface.h"
#include "platform/user/menus.h"

namespace real_input {

QWidget* WidgetOf(plat::HWND window) {
    plat::PumpDisplayEvents();
    return plat::ClientWidgetOf(window);
}

QPoint PointIn(plat::HWND window, plat::POINT client) {
    // The widget belongs to the top level, so a child's point needs the child's offset: (5, 5) in
    // a child at (30, 40) becomes (35, 45).
    plat::MapWindowPoints(window, plat::TopLevelOf(window), &client, 1);
    return QPoint(client.x, client.y);
}

plat::POINT Centre(plat::HWND window) {
    plat::RECT r;
    plat::GetClientRect(window, &r);
    return plat::POINT{r.right / 2, r.bottom / 2};
}

namespace {
// The widget under the point, as the window system picks it, and the point in it.
struct Target {
    QWidget* widget;
    QPoint at;
};
Target Under(plat::HWND window, plat::POINT client) {
    QWidget* w = WidgetOf(window);
    QPoint at = PointIn(window, client);
    // childAt gives null where no child lies; the client widget then keeps the event, with the
    // point unchanged.
    if (QWidget* child = w->childAt(at)) {
        at = child->mapFrom(w, at);
        w = child;
    }
    return Target{w, at};
}
}  // namespace

void Click(plat::HWND window, plat::POINT client, Qt::KeyboardModifiers keys) {
    Target t = Under(window, client);
    QTest::mouseClick(t.widget, Qt::LeftButton, keys, t.at);
}

void Click(plat::HWND window) { Click(window, Centre(window)); }

void DoubleClick(plat::HWND window, plat::POINT client) {
    Target t = Under(window, client);
    QTest::mouseClick(t.widget, Qt::LeftButton, Qt::NoModifier, t.at);
    QTest::mouseDClick(t.widget, Qt::LeftButton, Qt::NoModifier, t.at);
}

void Press(plat::HWND window, plat::POINT client) {
    Target t = Under(window, client);
    QTest::mousePress(t.widget, Qt::LeftButton, Qt::NoModifier, t.at);
}

// Moves and the release go to the widget that took the press, as Qt's implicit grab does.
void MoveTo(plat::HWND window, plat::POINT client) {
    Target t = Under(window, client);
    // QTest::mouseMove takes no button, so the event is built by hand: no button changes, while
    // the left one is held.
    QMouseEvent move(QEvent::MouseMove, t.at, t.widget->mapToGlobal(t.at), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(t.widget, &move);
}

void Release(plat::HWND window, plat::POINT client) {
    Target t = Under(window, client);
    QTest::mouseRelease(t.widget, Qt::LeftButton, Qt::NoModifier, t.at);
}

void Wheel(plat::HWND window, plat::POINT client, int notches) {
    Target t = Under(window, client);
    QPointF at = t.at;
    // Qt counts 120 for one notch of an ordinary wheel, so two notches up give 240 and one down
    // gives -120.
    QWheelEvent wheel(at, t.widget->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(t.widget, &wheel);
}

void Key(plat::HWND window, Qt::Key key, Qt::KeyboardModifiers keys) {
    QTest::keyClick(WidgetOf(window), key, keys);
}

void Type(plat::HWND window, const char* text) { QTest::keyClicks(WidgetOf(window), QString::fromLatin1(text)); }

namespace {
// The widget of a top-level window (bar and client) and the screen point of USER in it.
void ClickAtScreen(plat::HWND top, plat::POINT screen) {
    QWidget* client = WidgetOf(top);
    if (!client) return;
    plat::POINT origin{0, 0};
    plat::ClientToScreen(top, &origin);
    QWidget* shown = client->window();
    // The menu bar lies above the client area, so y may be negative here. With the client origin
    // at screen (100, 120), screen point (130, 110) is (30, -10) in the client; if the client sits
    // 20 below the top of the shown widget, mapTo makes that (30, 10).
    QPoint at = client->mapTo(shown, QPoint(screen.x - origin.x, screen.y - origin.y));
    QWidget* target = shown->childAt(at);
    if (!target) target = shown;
    QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, target->mapFrom(shown, at));
}
}  // namespace

void ClickMenuBarItem(plat::HWND window, int position) {
    plat::HWND top = plat::TopLevelOf(window);
    plat::RECT r;
    // A position without an item sends no click and reports nothing.
    if (!plat::GetMenuItemRect(top, plat::GetMenu(top), static_cast<plat::UINT>(position), &r)) return;
    ClickAtScreen(top, plat::POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
}

bool ClickPopupMenuItem(plat::HWND window, plat::HMENU popup, int position) {
    plat::HWND top = plat::TopLevelOf(window);
    plat::RECT r;
    if (!plat::GetMenuItemRect(top, popup, static_cast<plat::UINT>(position), &r)) return false;
    const plat::POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    // The popup's own window is under the point, over the window of the bar.
    plat::HWND under = plat::WindowFromPoint(at);
    QWidget* client = under ? plat::ClientWidgetOf(under) : nullptr;
    // A point with no window, or one still in the bar's own top level, means that the popup is not
    // showing there; a click would land on something else.
    if (!client || plat::TopLevelOf(under) == top) return false;
    plat::POINT local = at;
    plat::ScreenToClient(under, &local);
    QTest::mouseClick(client, Qt::LeftButton, Qt::NoModifier, QPoint(local.x, local.y));
    return true;
}

QRect MenuBarItemInGrab(plat::HWND window, int position) {
    plat::HWND top = plat::TopLevelOf(window);
    plat::RECT r;
    if (!plat::GetMenuItemRect(top, plat::GetMenu(top), static_cast<plat::UINT>(position), &r)) return QRect();
    plat::POINT origin{0, 0};
    plat::ClientToScreen(top, &origin);
    QWidget* client = WidgetOf(top);
    QPoint at = client->mapTo(client->window(), QPoint(r.left - origin.x, r.top - origin.y));
    return QRect(at.x(), at.y(), r.right - r.left, r.bottom - r.top);
}

QImage Grab(plat::HWND window) {
    // Pending painting is done first, so that the image is up to date.
    plat::UpdateWindow(plat::TopLevelOf(window));
    QWidget* client = WidgetOf(window);
    return client ? client->window()->grab().toImage() : QImage();
}

QRect RectInGrab(plat::HWND window) {
    QWidget* client = WidgetOf(window);
    plat::RECT r;
    plat::GetClientRect(window, &r);
    QPoint at = PointIn(window, plat::POINT{0, 0});
    // Adds the client's own offset in the shown window: a child at (10, 30) in a client 20 below
    // the top is at (10, 50) in the image.
    if (client) at = client->mapTo(client->window(), at);
    return QRect(at.x(), at.y(), r.right, r.bottom);
}

}  // namespace real_input
