// The message thread: the one thread that owns USER's windows, queue and
// timers and the display (Qt) while a library of ours runs in a program
// that runs no message loop of ours (every TWAIN application but
// twacquire). Windows had one queue per task and the application pumped
// it; such a program pumps nothing, so the library's windows get a thread
// that does. Every call into the library is carried out on that thread,
// so USER and Qt are only ever used from one thread.
//
// Where the program has a Qt application of its own, that application's
// thread is the message thread (widgets can live nowhere else) and a timer
// of its event loop pumps USER's queue; otherwise a thread of ours makes a
// QApplication, pumps, and deletes the application before it ends.
#pragma once

#include <functional>

#include "platform/types.h"

namespace plat {

struct MSG;

// True when the program itself links the platform (twacquire, the tests):
// it can run USER's message loop and hand the library its messages.
bool ProgramLinksPlatform();

// A message the library's modeless window takes before it is dispatched
// (IsDialogMessage of its dialog); true when it was taken.
using MessagePreFilter = std::function<bool(MSG* msg)>;

// Starts the thread (nothing when it runs already); false when no thread
// can be had. `atEnd` runs on the thread if the program exits while it runs.
bool StartMessageThread(MessagePreFilter filter, std::function<void()> atEnd);
// Runs `last` on the thread (its windows are destroyed there), then ends
// the thread; the application it made is deleted on it first.
void StopMessageThread(const std::function<void()>& last);
bool MessageThreadRunning();
// Runs the work on the message thread and waits for it; directly when the
// caller is that thread (a call made from inside a call-back).
void RunOnMessageThread(const std::function<void()>& work);

}  // namespace plat
