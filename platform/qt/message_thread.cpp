#include "platform/qt/message_thread.h"

#include <dlfcn.h>
#include <link.h>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QMetaObject>
#include <QThread>
#include <QTimer>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/kernel/clock.h"
#include "platform/kernel/files.h"
#include "platform/kernel/wake.h"
#include "platform/qt/backend.h"
#include "platform/user/help.h"
#include "platform/user/message_box.h"
#include "platform/user/user.h"

namespace plat {
namespace {

// The main program is the first object the loader lists; its DT_NEEDED
// entries name the libraries it was linked with.
int ScanMainProgram(dl_phdr_info* info, size_t, void* data) {
    auto* wanted = static_cast<std::pair<std::string, bool>*>(data);
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        if (info->dlpi_phdr[i].p_type != PT_DYNAMIC) continue;
        auto* dyn = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
        const char* strings = nullptr;
        for (const ElfW(Dyn)* d = dyn; d->d_tag != DT_NULL; ++d)
            if (d->d_tag == DT_STRTAB) {
                ElfW(Addr) a = d->d_un.d_ptr;
                // The loader has relocated it in place; an unrelocated one is an offset.
                strings = reinterpret_cast<const char*>(a < info->dlpi_addr ? a + info->dlpi_addr : a);
            }
        if (!strings) break;
        for (const ElfW(Dyn)* d = dyn; d->d_tag != DT_NULL; ++d)
            if (d->d_tag == DT_NEEDED && wanted->first == strings + d->d_un.d_val) wanted->second = true;
    }
    return 1;  // only the main program
}

enum class Mode { None, OwnThread, HostQt };

struct Task {
    const std::function<void()>* work;
    bool done = false;
};

struct MessageThread {
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable finished;
    std::deque<Task*> tasks;
    bool stopping = false;
    Mode mode = Mode::None;
    std::thread thread;
    std::thread::id id;
    MessagePreFilter filter;
    std::function<void()> atEnd;  // what the library does on the thread when it ends
    // HostQt: USER's queue is pumped each time the host's event loop looks
    // at its events or is about to sleep, and `timer` wakes the loop when
    // USER's next timer is due.
    QTimer* timer = nullptr;
    QMetaObject::Connection beforeSleep, onLook;

    // A program that exits with the thread running: this object goes with
    // the program's own statics, before any library is unloaded, so the
    // thread is ended here (with the library's last work) while everything
    // it uses is still there.
    ~MessageThread();
};

MessageThread& T() {
    static MessageThread t;
    return t;
}

// HostQt: calls of ours running on the host's thread (a DS_Entry call, a
// pump). Their own loops read USER's queue; the host loop's pump must not
// take messages from under them when Qt's events are looked at inside.
int g_ourCalls = 0;

struct OurCall {
    OurCall() { ++g_ourCalls; }
    ~OurCall() { --g_ourCalls; }
};

// Every message waiting on USER's queue goes to the library's window or is dispatched.
void PumpQueue() {
    OurCall inside;
    MSG msg{};
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) continue;
        if (T().filter && T().filter(&msg)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

// In a program's own Qt loop. Everything that gives USER work on this thread
// (input, posts, painting, timers set) happens while Qt handles an event, so
// a pump just before the loop sleeps leaves nothing behind. A program that
// never lets the loop sleep (processEvents with a time limit, in a loop of
// its own) is served at each of its looks.
void PumpInHostLoop() {
    MessageThread& t = T();
    if (!t.timer || g_ourCalls > 0) return;
    PumpQueue();
    // The pump looks at Qt's events, where a closing from another thread may have ended it all.
    if (!t.timer) return;
    const DWORD ms = MsUntilNextTimer();
    if (ms == kSleepForever) {
        t.timer->stop();
    } else if (!t.timer->isActive() || t.timer->remainingTime() > static_cast<int>(ms)) {
        t.timer->start(static_cast<int>(std::min<DWORD>(ms, INT32_MAX)));
    }
}

void RunTask(Task* task) {
    (*task->work)();
    std::lock_guard<std::mutex> guard(T().lock);
    task->done = true;
    T().finished.notify_all();
}

void OwnLoop() {
    MessageThread& t = T();
    const bool hadApplication = QCoreApplication::instance() != nullptr;
    // The application is made now, at the opening, not inside a later call
    // (a failure box's): making it takes a while.
    EnsureGuiApplication();
    std::unique_lock<std::mutex> lk(t.lock);
    for (;;) {
        // Read before the look at the tasks and the queue: a task handed over
        // or input that comes after it ends the sleep below at once.
        const uint32_t serial = WakeSerial();
        if (!t.tasks.empty()) {
            Task* task = t.tasks.front();
            t.tasks.pop_front();
            lk.unlock();
            RunTask(task);
            lk.lock();
            continue;
        }
        if (t.stopping) break;
        lk.unlock();
        PumpQueue();
        lk.lock();
        if (!t.tasks.empty() || t.stopping) continue;
        // Asleep until a task, the display's input, a message or the next
        // timer. The manual clock never lets the sleep begin, so there the
        // thread looks every few milliseconds instead.
        if (ClockIsManual()) {
            t.wake.wait_for(lk, std::chrono::milliseconds(5), [&] { return !t.tasks.empty() || t.stopping; });
        } else {
            lk.unlock();
            WaitForMessages(serial, kSleepForever);
            lk.lock();
        }
    }
    lk.unlock();
    // The application made here goes with the thread that made it, its
    // windows (a help viewer, a box still open) first.
    if (!hadApplication && QCoreApplication::instance()) {
        CloseHelpWindow();
        QApplication::closeAllWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        delete QCoreApplication::instance();
    }
}

bool OnThread() {
    MessageThread& t = T();
    if (t.mode == Mode::HostQt) return QCoreApplication::instance() && QThread::currentThread() == qApp->thread();
    return std::this_thread::get_id() == t.id;
}

MessageThread::~MessageThread() {
    if (mode != Mode::None) StopMessageThread(atEnd);
}

// A program that exits with the thread running: the exit handlers run in
// the reverse order of their registration, and Qt registers its global
// objects (fonts, styles) as the thread first uses them. So a handler that
// ends the thread is registered again after the program's calls (a few
// times: the objects are made during the first ones), to run before Qt's
// objects go while the thread may still be painting.
void StopAtExit() {
    if (T().mode != Mode::None) StopMessageThread(T().atEnd);
}

void RegisterStopAtExit() {
    static int registered = 0;
    if (registered < 16 && std::atexit(StopAtExit) == 0) ++registered;
}

}  // namespace

bool ProgramLinksPlatform() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&ProgramLinksPlatform), &info)) return false;
    std::pair<std::string, bool> wanted{BaseName(info.dli_fname ? info.dli_fname : ""), false};
    dl_iterate_phdr(ScanMainProgram, &wanted);
    return wanted.second;
}

bool MessageThreadRunning() { return T().mode != Mode::None; }

bool StartMessageThread(MessagePreFilter filter, std::function<void()> atEnd) {
    MessageThread& t = T();
    if (t.mode != Mode::None) return true;
    t.filter = std::move(filter);
    t.atEnd = std::move(atEnd);
    t.stopping = false;
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        // The program's own Qt application: its thread, pumped by its event loop.
        t.mode = Mode::HostQt;
        RunOnMessageThread([&t] {
            t.timer = new QTimer;
            t.timer->setSingleShot(true);
            t.timer->setTimerType(Qt::PreciseTimer);
            QObject::connect(t.timer, &QTimer::timeout, [] { PumpInHostLoop(); });
            if (QAbstractEventDispatcher* loop = QAbstractEventDispatcher::instance()) {
                t.beforeSleep = QObject::connect(loop, &QAbstractEventDispatcher::aboutToBlock, [] { PumpInHostLoop(); });
                t.onLook = QObject::connect(loop, &QAbstractEventDispatcher::awake, [] { PumpInHostLoop(); });
            }
            PumpInHostLoop();
        });
        return true;
    }
    try {
        t.thread = std::thread(OwnLoop);
    } catch (...) {
        return false;
    }
    t.id = t.thread.get_id();
    t.mode = Mode::OwnThread;
    return true;
}

void RunOnMessageThread(const std::function<void()>& work) {
    MessageThread& t = T();
    if (t.mode == Mode::None) {
        work();
        return;
    }
    if (OnThread()) {
        OurCall inside;
        work();
    } else if (t.mode == Mode::HostQt) {
        // The program's Qt application is gone (it deleted it before it
        // exits): nothing pumps any more, the caller is the only thread left.
        if (!QCoreApplication::instance()) work();
        else QMetaObject::invokeMethod(qApp, [&work] { OurCall inside; work(); }, Qt::BlockingQueuedConnection);
    } else {
        Task task{&work};
        std::unique_lock<std::mutex> lk(t.lock);
        t.tasks.push_back(&task);
        t.wake.notify_all();
        WakeSleepers();
        t.finished.wait(lk, [&] { return task.done; });
    }
    if (t.mode != Mode::None) RegisterStopAtExit();
}

void StopMessageThread(const std::function<void()>& last) {
    MessageThread& t = T();
    if (t.mode == Mode::None) {
        if (last) last();
        return;
    }
    RunOnMessageThread([&] {
        if (last) last();
        // Nothing looks at the queue after this: a box that holds nobody would stay on the screen dead.
        CloseMessageBoxesNoWait();
        QObject::disconnect(t.beforeSleep);
        QObject::disconnect(t.onLook);
        if (t.timer) {
            if (QCoreApplication::instance()) t.timer->stop();
            delete t.timer;
            t.timer = nullptr;
        }
    });
    if (t.mode == Mode::OwnThread) {
        if (std::this_thread::get_id() == t.id) {
            // Asked from inside a call-back on the thread itself: it ends
            // when the call returns to its loop.
            std::lock_guard<std::mutex> guard(t.lock);
            t.stopping = true;
            t.thread.detach();
            t.mode = Mode::None;
            return;
        }
        {
            std::lock_guard<std::mutex> guard(t.lock);
            t.stopping = true;
            t.wake.notify_all();
        }
        WakeSleepers();
        t.thread.join();
    }
    t.filter = nullptr;
    t.atEnd = nullptr;
    t.mode = Mode::None;
}

}  // namespace plat
