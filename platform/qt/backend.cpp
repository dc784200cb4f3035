#include "platform/qt/backend.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QPointer>
#include <QRegion>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kernel/wake.h"
#include "platform/qt/message_thread.h"
#include "platform/qt/surface.h"
#include "platform/user/menus.h"
#include "platform/user/message_box.h"
#include "platform/user/user.h"

namespace plat {
namespace {

bool EnvSays(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v && std::strcmp(v, value) == 0;
}

bool DisplayInEnvironment() {
    if (EnvSays("QT_QPA_PLATFORM", "offscreen") || EnvSays("QT_QPA_PLATFORM", "minimal")) return false;
    const char* x = std::getenv("DISPLAY");
    const char* wl = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wl && *wl);
}

bool WidgetsAvailable() {
    return EnsureGuiApplication() && qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
}

// A point of a top-level window's client area, in screen coordinates of user.h.
POINT ScreenOf(HWND top, QPoint local) {
    POINT p{local.x(), local.y()};
    ClientToScreen(top, &p);
    return p;
}

UINT MouseMessage(QEvent::Type type, Qt::MouseButton button) {
    bool left = button == Qt::LeftButton, right = button == Qt::RightButton;
    switch (type) {
        case QEvent::MouseButtonPress: return left ? WM_LBUTTONDOWN : right ? WM_RBUTTONDOWN : WM_MBUTTONDOWN;
        case QEvent::MouseButtonRelease: return left ? WM_LBUTTONUP : right ? WM_RBUTTONUP : WM_MBUTTONUP;
        case QEvent::MouseButtonDblClick: return left ? WM_LBUTTONDBLCLK : right ? WM_RBUTTONDBLCLK : WM_MBUTTONDBLCLK;
        case QEvent::MouseMove: return WM_MOUSEMOVE;
        default: return 0;
    }
}

UINT VirtualKey(int key) {
    switch (key) {
        case Qt::Key_Tab: case Qt::Key_Backtab: return VK_TAB;
        case Qt::Key_Return: case Qt::Key_Enter: return VK_RETURN;
        case Qt::Key_Escape: return VK_ESCAPE;
        case Qt::Key_Backspace: return VK_BACK;
        case Qt::Key_Delete: return VK_DELETE;
        case Qt::Key_Left: return VK_LEFT;
        case Qt::Key_Right: return VK_RIGHT;
        case Qt::Key_Up: return VK_UP;
        case Qt::Key_Down: return VK_DOWN;
        case Qt::Key_Home: return VK_HOME;
        case Qt::Key_End: return VK_END;
        case Qt::Key_F10: return VK_F10;
        case Qt::Key_PageUp: return VK_PRIOR;
        case Qt::Key_PageDown: return VK_NEXT;
        case Qt::Key_Space: return VK_SPACE;
        default:
            if ((key >= Qt::Key_0 && key <= Qt::Key_9) || (key >= Qt::Key_A && key <= Qt::Key_Z)) return static_cast<UINT>(key);
            return 0;
    }
}

UINT KeyModifiers(Qt::KeyboardModifiers m) {
    UINT keys = 0;
    if (m & Qt::ShiftModifier) keys |= KEYMOD_SHIFT;
    if (m & Qt::ControlModifier) keys |= KEYMOD_CONTROL;
    if (m & Qt::AltModifier) keys |= KEYMOD_ALT;
    return keys;
}

// A widget's point in the client area of its top-level window (the client
// widget sits below the menu bar of the top-level widget).
QPoint ClientPoint(QWidget* widget, QPoint at) {
    QPoint local = widget->mapTo(widget->window(), at);
    if (auto* client = widget->window()->findChild<QWidget*>(QStringLiteral("client"))) local -= client->pos();
    return local;
}

// Alt went down and no key or button came after it yet.
bool g_altAlone = false;

// Mouse, wheel and keys of every widget become messages of user.h.
bool Forward(HWND window, QWidget* widget, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(event);
            // A move with no button matters to a capture and to an open menu (its items follow the pointer).
            if (event->type() == QEvent::MouseMove && !(me->buttons() & Qt::LeftButton) && !GetCapture() &&
                !IsMenuActive())
                return true;
            if (event->type() == QEvent::MouseButtonPress) g_altAlone = false;
            HWND top = TopLevelOf(window);
            // A click activates the window it is made in, as Windows' did: it goes to that
            // window, not to another one that USER's stacking has over the same point.
            if (event->type() == QEvent::MouseButtonPress && !GetCapture() && GetActiveWindow() != top &&
                IsWindowVisible(top) && IsWindowEnabled(top))
                SetActiveWindow(top);
            POINT s = ScreenOf(top, ClientPoint(widget, me->position().toPoint()));
            WPARAM keys = (me->buttons() & Qt::LeftButton) ? MK_LBUTTON : 0;
            if (me->modifiers() & Qt::ShiftModifier) keys |= MK_SHIFT;
            if (me->modifiers() & Qt::ControlModifier) keys |= MK_CONTROL;
            PostMouseInput(MouseMessage(event->type(), me->button()), s.x, s.y, keys);
            return true;
        }
        case QEvent::KeyPress: {
            auto* ke = static_cast<QKeyEvent*>(event);
            // Alt pressed and released with nothing between selects the menu bar.
            g_altAlone = ke->key() == Qt::Key_Alt && !ke->isAutoRepeat();
            if (ke->key() == Qt::Key_Alt) return true;
            QByteArray text = ke->text().toLatin1();
            unsigned ch = text.size() == 1 ? static_cast<unsigned char>(text[0]) : 0;
            UINT vk = VirtualKey(ke->key());
            UINT modifiers = KeyModifiers(ke->modifiers());
            // Alt+letter: the letter is the character, whatever text the key map gave.
            if ((modifiers & KEYMOD_ALT) && vk >= 'A' && vk <= 'Z' && !(ch >= 0x20 && ch < 0x7F))
                ch = vk - 'A' + 'a';
            if (ch < 0x20 && ch != '\b' && ch != '\t' && ch != '\r' && ch != 0x1B) ch = 0;
            if (vk || ch) PostKeyInput(vk, ch, modifiers);
            return true;
        }
        case QEvent::Wheel: {
            auto* we = static_cast<QWheelEvent*>(event);
            int delta = we->angleDelta().y() ? we->angleDelta().y() : we->angleDelta().x();
            if (!delta) return true;
            POINT s = ScreenOf(TopLevelOf(window), ClientPoint(widget, we->position().toPoint()));
            PostMouseInput(WM_MOUSEWHEEL, s.x, s.y, MAKEWPARAM(0, static_cast<WORD>(static_cast<int16_t>(delta))));
            return true;
        }
        case QEvent::KeyRelease: {
            auto* ke = static_cast<QKeyEvent*>(event);
            if (ke->key() == Qt::Key_Alt && g_altAlone && !ke->isAutoRepeat()) PostKeyInput(VK_MENU, 0, 0);
            if (ke->key() == Qt::Key_Alt) g_altAlone = false;
            return true;
        }
        case QEvent::ContextMenu: return true;
        default: return false;
    }
}

class ClientWidget : public QWidget {
public:
    ClientWidget(HWND window, QWidget* parent) : QWidget(parent), window_(window) {
        setObjectName(QStringLiteral("client"));
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::StrongFocus);
        setMouseTracking(false);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (QImage* img = SurfaceOf(window_)) p.drawImage(0, 0, *img);
    }
    bool event(QEvent* e) override {
        if (Forward(window_, this, e)) return true;
        return QWidget::event(e);
    }

private:
    HWND window_;
};

// The menu bar strip above the client area: USER draws it into its own
// image (menu_bar.cpp); a person's input on it goes to USER like the client's.
class BarWidget : public QWidget {
public:
    BarWidget(HWND window, QWidget* parent) : QWidget(parent), window_(window) {
        setObjectName(QStringLiteral("menubar"));
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFixedHeight(GetSystemMetrics(SM_CYMENU));
        setMouseTracking(true);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        if (QImage* img = MenuBarSurfaceOf(window_)) p.drawImage(0, 0, *img);
        else p.fillRect(rect(), Qt::white);
    }
    bool event(QEvent* e) override {
        if (Forward(window_, this, e)) return true;
        return QWidget::event(e);
    }

private:
    HWND window_;
};

class TopWidget : public QWidget {
public:
    explicit TopWidget(HWND window) : window_(window) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
        bar = new BarWidget(window, this);
        layout->addWidget(bar);
        client = new ClientWidget(window, this);
        layout->addWidget(client);
        layout->setSizeConstraint(QLayout::SetFixedSize);
    }
    BarWidget* bar;
    ClientWidget* client;

protected:
    void closeEvent(QCloseEvent* e) override {
        e->ignore();
        PostMessage(window_, WM_SYSCOMMAND, SC_CLOSE, 0);
    }
    void changeEvent(QEvent* e) override {
        // Another program took the keyboard: an open menu of ours closes, as 3.1's did.
        if (e->type() == QEvent::ActivationChange && !isActiveWindow() && !QApplication::activeWindow() &&
            IsWindow(window_) && IsMenuActive())
            EndMenu();
        if (e->type() == QEvent::ActivationChange && isActiveWindow() && IsWindow(window_) &&
            GetActiveWindow() != window_ && IsWindowEnabled(window_))
            SetActiveWindow(window_);
        QWidget::changeEvent(e);
    }

private:
    HWND window_;
};

// Only top-level windows have widgets: USER draws every control into its
// top level's retained image, once, with the control's own font, and the
// client widget hands all input to USER, which finds the control under the
// pointer or with the focus.
struct Backend {
    TopWidget* top = nullptr;
    QRegion pending;  // drawn, not yet put on the screen at once
    std::chrono::steady_clock::time_point shown{};
};

Backend* BackendOf(HWND w) { return IsWindow(w) ? static_cast<Backend*>(w->backend) : nullptr; }

// The frame the window manager gives a top-level window, from its styles:
// a caption and a system menu (a close button) where the style asks for
// them; minimise and maximise buttons only with their own styles, which no
// dialog has. Owned windows and dialog frames are dialogs to the manager.
Qt::WindowFlags FrameFlags(HWND w) {
    const bool dialog = w->owner || (w->style & (DS_MODALFRAME | WS_DLGFRAME));
    Qt::WindowFlags flags = (dialog ? Qt::Dialog : Qt::Window) | Qt::CustomizeWindowHint;
    if ((w->style & WS_CAPTION) == WS_CAPTION) flags |= Qt::WindowTitleHint;
    else flags |= Qt::FramelessWindowHint;
    if (w->style & WS_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (w->style & WS_MINIMIZEBOX) flags |= Qt::WindowMinimizeButtonHint;
    if (w->style & WS_MAXIMIZEBOX) flags |= Qt::WindowMaximizeButtonHint;
    return flags;
}

QString Text(const std::string& s) { return QString::fromLatin1(s.c_str()); }

bool IsPopupMenu(HWND w) { return w->className == "#32768"; }

void SyncMenu(HWND w) {
    Backend* b = BackendOf(w);
    if (!b || !b->top) return;
    b->top->bar->setVisible(GetMenu(w) != nullptr);
    b->top->bar->update();
}

void SyncGeometry(HWND w) {
    Backend* b = BackendOf(w);
    if (!b) return;
    if (b->top) {
        RECT client;
        GetClientRect(w, &client);
        b->top->client->setFixedSize(std::max<int>(1, client.right), std::max<int>(1, client.bottom));
        POINT origin{0, 0};
        ClientToScreen(w, &origin);
        // A popup menu lies where USER put it beside its owner's bar, on the
        // screen as the owner is shown (the window manager's frame moved that).
        Backend* owner = IsPopupMenu(w) ? BackendOf(w->owner) : nullptr;
        if (owner && owner->top) {
            POINT ownerOrigin{0, 0};
            ClientToScreen(w->owner, &ownerOrigin);
            const QPoint shown = owner->top->client->mapToGlobal(QPoint(0, 0));
            b->top->move(shown.x() + origin.x - ownerOrigin.x, shown.y() + origin.y - ownerOrigin.y);
            return;
        }
        b->top->move(origin.x, origin.y);
    }
}

void Observer(HWND w, UINT what) {
    if (!IsWindow(w)) return;
    if (what == WM_CREATE) {
        if (w->parent || !WidgetsAvailable()) return;
        auto* b = new Backend;
        w->backend = b;
        b->top = new TopWidget(w);
        if (IsPopupMenu(w)) {
            // Over every window, no frame of the window manager's, never active.
            b->top->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
            b->top->setAttribute(Qt::WA_ShowWithoutActivating);
            b->top->client->setMouseTracking(true);
        } else {
            b->top->setWindowFlags(FrameFlags(w));
        }
        b->top->setWindowTitle(Text(w->text));
        // An owned window stays in front of its owner, as the window manager keeps a dialog.
        if (Backend* owner = BackendOf(w->owner); owner && owner->top) {
            b->top->winId();
            owner->top->winId();
            if (b->top->windowHandle() && owner->top->windowHandle())
                b->top->windowHandle()->setTransientParent(owner->top->windowHandle());
        }
        SyncMenu(w);
        SyncGeometry(w);
        return;
    }
    // A control's focus is its top level's client widget's focus.
    Backend* b = BackendOf(what == OBSERVE_FOCUS ? TopLevelOf(w) : w);
    if (!b) return;
    // The program deleted its Qt application (it is exiting) while a window
    // of ours was still there: its widgets can no longer be used or deleted.
    if (!QCoreApplication::instance()) {
        if (what == WM_DESTROY) {
            delete b;
            w->backend = nullptr;
        }
        return;
    }
    switch (what) {
        case WM_DESTROY:
            delete b->top;
            delete b;
            w->backend = nullptr;
            return;
        case WM_SHOWWINDOW:
            if (b->top) {
                b->top->setVisible(w->visible);
                // The display maps and paints it now, not when the program next looks at its
                // queue (a busy program shows a message window and goes on working).
                if (w->visible) {
                    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
                    // Until the window manager has mapped it (briefly): what USER paints
                    // next goes to the screen at once, not into a window not yet there.
                    QWindow* shown = b->top->windowHandle();
                    QElapsedTimer waited;
                    waited.start();
                    while (DisplayPresent() && shown && !shown->isExposed() && waited.elapsed() < 500)
                        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10), QThread::msleep(1);
                }
            }
            return;
        case WM_SETTEXT:
            if (b->top) b->top->setWindowTitle(Text(w->text));
            return;
        case WM_ENABLE:
            // USER drops the input of a disabled window itself (its menu bar's
            // too); the widget stays enabled so that its look does not change.
            return;
        case OBSERVE_GEOMETRY: SyncGeometry(w); return;
        case OBSERVE_MENU: SyncMenu(w); return;
        case OBSERVE_SURFACE:
            if (b->top) b->top->client->update();
            return;
        case OBSERVE_PAINTED: ShowSurfaceNow(w, RECT{0, 0, 0, 0}, true); return;
        case OBSERVE_ACTIVE:
            // The display's active window follows USER's (a window that goes hands it to its owner).
            if (b->top && b->top->isVisible() && !b->top->isActiveWindow()) b->top->activateWindow();
            return;
        case OBSERVE_FOCUS:
            if (b->top) b->top->client->setFocus();
            return;
        default: return;
    }
}

// Qt's events belong to the thread of its application: a call from any
// other thread (a host's worker) leaves them alone, so Qt's timers are
// never touched from a thread they do not belong to.
bool OnApplicationThread() {
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void Pump() {
    if (!OnApplicationThread()) return;
    // Qt's events are looked at every few milliseconds, not at every look at the queue.
    static auto last = std::chrono::steady_clock::time_point{};
    auto now = std::chrono::steady_clock::now();
    if (now - last < std::chrono::milliseconds(4)) return;
    last = now;
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// The thread of Qt's application sleeps in Qt's event loop, where the
// display's input wakes it; the kernel's wake-up source breaks that sleep
// through the loop's own wake-up.
std::atomic<QAbstractEventDispatcher*> g_sleepingIn{nullptr};

bool SleepInEventLoop(uint32_t seen, uint32_t maxMs) {
    if (!OnApplicationThread()) return false;
    QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance();
    if (!loop) return false;
    QTimer limit;  // the time-out wakes the loop as one of its timers
    if (maxMs != kSleepForever) {
        limit.setSingleShot(true);
        limit.setTimerType(Qt::PreciseTimer);
        limit.start(static_cast<int>(std::min<uint32_t>(maxMs, INT32_MAX)));
    }
    // A sleep inside another (a handler of the outer one's events) hands the loop back as it found it.
    QAbstractEventDispatcher* outer = g_sleepingIn.exchange(loop, std::memory_order_seq_cst);
    // A wake-up given before the store is seen here, one after it reaches the loop.
    if (WakeSerial() == seen) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    g_sleepingIn.store(outer, std::memory_order_seq_cst);
    return true;
}

void WakeEventLoop() {
    if (QAbstractEventDispatcher* loop = g_sleepingIn.load(std::memory_order_seq_cst)) loop->wakeUp();
}

// A box nobody waits for is USER's own box, made on the thread that owns
// the windows: the program's, or the message thread in a program that runs
// no loop of ours. A call from any other thread, or from a program whose
// message thread is not running (nothing would look at the queue), is said
// on standard error.
void ModelessBox(const MessageBoxCall& call) {
    const bool looked = ProgramLinksPlatform() || MessageThreadRunning();
    if (!looked || !WidgetsAvailable() || !OnApplicationThread()) {
        std::fprintf(stderr, "[%s] %s\n", call.caption.c_str(), call.text.c_str());
        return;
    }
    ShowMessageBoxDialogNoWait(call);
}

// The window manager draws the caption in the desktop's font or a smaller
// one, bold, between its own buttons (a menu or icon at one side; minimise,
// maximise and close at the other) and margins, centred on the whole bar: it
// needs twice the room of the fuller side, about ten line heights in the
// common managers (openbox cuts "Time Out ( Seconds )" below 250 pixels).
int CaptionWidth(const char* caption) {
    if (!EnsureGuiApplication()) return 0;
    QFont font = QGuiApplication::font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(Text(caption)) + 10 * metrics.height();
}

void CursorChanged(HCURSOR cursor) {
    if (!QCoreApplication::instance() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
    static bool waiting = false;
    bool wait = cursor && cursor->shape == IDC_WAIT;
    if (wait && !waiting) QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    if (!wait && waiting) QGuiApplication::restoreOverrideCursor();
    waiting = wait;
}

struct Installer {
    Installer() {
        SetWindowObserver(Observer);
        SetEventPump(Pump);
        SetDisplaySleep(DisplaySleep{SleepInEventLoop, WakeEventLoop});
        SetCursorObserver(CursorChanged);
        SetCaptionMeasure(CaptionWidth);
        // Boxes are USER's own dialogs, shown where there is a display; a
        // box that holds nobody is shown without waiting for it.
        if (DisplayInEnvironment()) {
            SetMessageBoxShower(ShowMessageBoxDialog);
            SetModelessBoxShower(ModelessBox);
        }
    }
} g_install;

}  // namespace

namespace {
QtMessageHandler g_previousHandler = nullptr;

// Without a display Qt says so about things nobody can act on: the offscreen
// plugin's missing size hints and an unset runtime folder. Everything else
// goes on to the usual handler.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    // The source's message thread makes the application of a program that has
    // none, on purpose not in main().
    if (type == QtWarningMsg && (text.contains(QStringLiteral("does not support propagateSizeHints")) ||
                                 text.contains(QStringLiteral("was not created in the main() thread")) ||
                                 text.startsWith(QStringLiteral("QStandardPaths: XDG_RUNTIME_DIR not set"))))
        return;
    if (g_previousHandler) g_previousHandler(type, context, text);
}
}  // namespace

bool EnsureGuiApplication() {
    if (QCoreApplication::instance()) return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
    if (!DisplayInEnvironment() && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    g_previousHandler = qInstallMessageHandler(QuietHandler);
    static int argc = 1;
    static char name[] = "trevolux";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
    if (DisplayPresent()) {
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect g = screen->geometry();
            SetScreenSize(g.width(), g.height());
        }
    }
    return true;
}

bool DisplayPresent() {
    if (!QCoreApplication::instance()) return DisplayInEnvironment();
    QString name = QGuiApplication::platformName();
    return name != QStringLiteral("offscreen") && name != QStringLiteral("minimal");
}

void PumpDisplayEvents() {
    if (OnApplicationThread()) QCoreApplication::processEvents(QEventLoop::AllEvents);
}

QWidget* ClientWidgetOf(HWND window) {
    Backend* b = BackendOf(TopLevelOf(window));
    return b && b->top ? b->top->client : nullptr;
}

void ShowMenuBarNow(HWND window) {
    Backend* b = BackendOf(TopLevelOf(window));
    if (!b || !b->top || !b->top->isVisible()) return;
    QPointer<QWidget> bar = b->top->bar;
    if (QThread::currentThread() != bar->thread()) {
        QMetaObject::invokeMethod(bar, [bar] { if (bar) bar->repaint(); }, Qt::QueuedConnection);
        return;
    }
    bar->repaint();
}

void ShowSurfaceNow(HWND window, const RECT& r, bool force) {
    Backend* b = BackendOf(TopLevelOf(window));
    if (!b || !b->top || !b->top->isVisible()) return;
    QPointer<QWidget> client = b->top->client;
    if (QThread::currentThread() != client->thread()) {
        // Another thread drew: the thread that owns the widget shows it.
        const QRect rect(r.left, r.top, r.right - r.left, r.bottom - r.top);
        QMetaObject::invokeMethod(client, [client, rect] {
            if (client) client->repaint(rect.isEmpty() ? client->rect() : rect);
        }, Qt::QueuedConnection);
        return;
    }
    // Drawing goes to the screen at most every few milliseconds (a preview
    // drawn line by line would otherwise send its whole area each line);
    // what waits is shown by the next one, by UpdateWindow, or by the loop.
    b->pending |= QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    const auto now = std::chrono::steady_clock::now();
    if (b->pending.isEmpty() || (!force && now - b->shown < std::chrono::milliseconds(15))) {
        if (!b->pending.isEmpty()) client->update(b->pending.boundingRect());
        return;
    }
    const QRegion region = b->pending;
    b->pending = QRegion();
    b->shown = now;
    client->repaint(region);
}

bool ClickWithPointer(HWND window) {
    RECT r;
    if (!GetWindowRect(window, &r)) return false;
    POINT centre{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    HWND top = TopLevelOf(window);
    Backend* b = BackendOf(top);
    if (!b || !b->top) {
        PostMouseInput(WM_LBUTTONDOWN, centre.x, centre.y, MK_LBUTTON);
        PostMouseInput(WM_LBUTTONUP, centre.x, centre.y, 0);
        return true;
    }
    ScreenToClient(top, &centre);
    QWidget* client = b->top->client;
    QPoint at(centre.x, centre.y);
    QWidget* target = client->childAt(at);
    if (!target) target = client;
    QPointF local = target->mapFrom(client, at);
    QPointF global = target->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &press);
    QCoreApplication::sendEvent(target, &release);
    return true;
}

bool GrabWindowToPng(HWND window, const char* path) {
    HWND top = TopLevelOf(window);
    if (!IsWindow(top) || !path) return false;
    UpdateWindow(top);
    Backend* b = BackendOf(top);
    if (b && b->top) {
        QPixmap shot = b->top->grab();
        return shot.save(QString::fromLocal8Bit(path), "PNG");
    }
    QImage* img = SurfaceOf(top);
    return img && img->save(QString::fromLocal8Bit(path), "PNG");
}

}  // namespace plat
