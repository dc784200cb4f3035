#include "platform/pc/interrupts.h"

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/kernel/clock.h"
#include "platform/kernel/wake.h"

namespace plat {
namespace {

constexpr uint8_t kMasterPowerOnMask = 0xFB;  // only the cascade line open
constexpr uint8_t kSlavePowerOnMask = 0xFF;
constexpr int kCascadeLine = 2;

struct Controller {
    uint8_t mask;
    uint8_t requests = 0;
    uint8_t inService = 0;
    uint8_t vectorBase;
    bool readInService = false;  // OCW3: the command port reads ISR instead of IRR
};

struct Taken {
    int line;
    uint8_t vector;
};

void UnexpectedInterrupt();

struct Machine {
    std::mutex lock;
    std::condition_variable wake;      // the interrupt thread waits here
    std::condition_variable returned;  // a handler has returned
    Controller pic[2] = {{kMasterPowerOnMask, 0, 0, 0x08}, {kSlavePowerOnMask, 0, 0, 0x70}};
    std::array<InterruptProc, 256> vectors;
    int runningLine = -1;
    int runningVector = -1;
    uint64_t delivered = 0;
    std::thread thread;
    bool started = false;
    bool stopping = false;

    Machine() { vectors.fill(&UnexpectedInterrupt); }
};

// Made at load, freed by the stopper below once the interrupt thread has
// ended (the libraries that raise lines, the devices and the source, depend
// on this one and so go away first), so loading and unloading the library
// again and again keeps no memory. Made again only if something comes after.
Machine* g_machine = nullptr;  // constant-initialised: set before any constructor runs

Machine& M() {
    if (!g_machine) g_machine = new Machine;
    return *g_machine;
}

// The line whose handler runs on this thread (-1: none). A handler runs on
// the thread that raised its line or on the interrupt thread.
thread_local int t_currentLine = -1;

// Handlers returned so far, for code that waits for the next interrupts as a
// processor halts until one: the waiter arms a count to be woken at, and the
// handler that reaches it moves the wake-up source; the others cost an
// atomic add and a load.
std::atomic<uint32_t> g_handled{0};
std::atomic<uint32_t> g_wakeAt{0};
std::atomic<bool> g_armed{false};

bool Reached(uint32_t handled, uint32_t target) { return static_cast<int32_t>(handled - target) >= 0; }

void NoteHandlerReturned() {
    const uint32_t handled = g_handled.fetch_add(1, std::memory_order_seq_cst) + 1;
    if (g_armed.load(std::memory_order_seq_cst) && Reached(handled, g_wakeAt.load(std::memory_order_seq_cst)) &&
        g_armed.exchange(false, std::memory_order_seq_cst))
        WakeSleepers();
}

int LowestBit(uint8_t bits) {
    for (int i = 0; i < 8; ++i)
        if (bits & (1u << i)) return i;
    return -1;
}

// Bits of priority equal to or higher than `level` (level 0 is the highest).
uint8_t AtOrAbove(int level) { return static_cast<uint8_t>((2u << level) - 1u); }

// The line a controller would present, or -1.
int Presented(const Controller& c, uint8_t extraRequests = 0) {
    int level = LowestBit(static_cast<uint8_t>((c.requests | extraRequests) & ~c.mask));
    if (level < 0 || (c.inService & AtOrAbove(level))) return -1;
    return level;
}

// The processor's acknowledge cycle: the line to serve, now in service. Locked.
bool Acknowledge(Controller (&pic)[2], Taken* taken) {
    Controller& master = pic[0];
    Controller& slave = pic[1];
    int slaveLevel = Presented(slave);
    uint8_t cascade = slaveLevel >= 0 ? static_cast<uint8_t>(1u << kCascadeLine) : 0;
    int level = Presented(Controller{master.mask, static_cast<uint8_t>(master.requests & ~(1u << kCascadeLine)),
                                     master.inService, master.vectorBase},
                          cascade);
    if (level < 0) return false;
    master.inService |= static_cast<uint8_t>(1u << level);
    if (level == kCascadeLine) {
        slave.inService |= static_cast<uint8_t>(1u << slaveLevel);
        slave.requests &= static_cast<uint8_t>(~(1u << slaveLevel));
        *taken = Taken{8 + slaveLevel, static_cast<uint8_t>(slave.vectorBase + slaveLevel)};
    } else {
        master.requests &= static_cast<uint8_t>(~(1u << level));
        *taken = Taken{level, static_cast<uint8_t>(master.vectorBase + level)};
    }
    return true;
}

// Whether the controllers would present a request now (locked).
bool Deliverable(const Machine& m) {
    Controller copy[2] = {m.pic[0], m.pic[1]};  // Acknowledge changes what it is given
    Taken taken;
    return Acknowledge(copy, &taken);
}

// The processor's interrupt path on the calling thread: while nothing runs
// and a request is presented, its handler runs here to completion; then the
// next. Handlers run one at a time (locked on entry and on return).
void ServeRequests(Machine& m, std::unique_lock<std::mutex>& lk) {
    Taken taken;
    while (!m.stopping && m.runningLine < 0 && Acknowledge(m.pic, &taken)) {
        InterruptProc handler = m.vectors[taken.vector];
        m.runningLine = taken.line;
        m.runningVector = taken.vector;
        ++m.delivered;
        lk.unlock();
        t_currentLine = taken.line;
        handler();
        t_currentLine = -1;
        lk.lock();
        m.runningLine = -1;
        m.runningVector = -1;
        m.returned.notify_all();
        NoteHandlerReturned();
    }
}

// Serves what no raising thread could: a request opened by an unmask or an
// end-of-interrupt written outside a handler. Sleeps otherwise.
void InterruptThread() {
    Machine& m = M();
    std::unique_lock<std::mutex> lk(m.lock);
    while (!m.stopping) {
        ServeRequests(m, lk);
        m.wake.wait(lk, [&] { return m.stopping || (m.runningLine < 0 && Deliverable(m)); });
    }
}

// Stops the thread at exit, so no handler runs while the libraries go away.
struct ThreadStopper {
    ThreadStopper() { M(); }  // made while the library loads, on one thread
    ~ThreadStopper() {
        Machine& m = M();
        std::thread thread;
        {
            std::lock_guard<std::mutex> guard(m.lock);
            m.stopping = true;
            m.wake.notify_all();
            thread.swap(m.thread);
        }
        if (thread.joinable()) thread.join();
        delete g_machine;
        g_machine = nullptr;
    }
};
ThreadStopper g_stopper;

void StartThreadLocked(Machine& m) {
    if (m.started || m.stopping) return;
    m.started = true;
    m.thread = std::thread(InterruptThread);
}

// A handler runs on this thread: it must not wait for itself.
bool InHandlerHere() { return t_currentLine >= 0; }

// Whether masking bits `newlyMasked` of controller `index` would mask the running line.
bool MasksRunning(const Machine& m, int index, uint8_t newlyMasked) {
    if (m.runningLine < 0) return false;
    if (index == 1) return m.runningLine >= 8 && (newlyMasked & (1u << (m.runningLine - 8)));
    if (m.runningLine >= 8) return newlyMasked & (1u << kCascadeLine);
    return newlyMasked & (1u << m.runningLine);
}

void WriteCommand(Machine& m, Controller& c, uint8_t value) {
    if (value == 0x20) {  // non-specific end-of-interrupt: the highest level in service
        int level = LowestBit(c.inService);
        if (level >= 0) c.inService &= static_cast<uint8_t>(~(1u << level));
    } else if ((value & 0xF8) == 0x60) {  // specific end-of-interrupt
        c.inService &= static_cast<uint8_t>(~(1u << (value & 7)));
    } else if (value == 0x0A || value == 0x0B) {  // OCW3: which register the command port reads
        c.readInService = value == 0x0B;
    }
    // Inside a handler its own thread serves what this opened once it returns.
    if (!InHandlerHere()) m.wake.notify_all();
}

void WriteMask(Machine& m, std::unique_lock<std::mutex>& lk, int index, uint8_t value) {
    uint8_t newlyMasked = static_cast<uint8_t>(value & ~m.pic[index].mask);
    m.pic[index].mask = value;
    if (InHandlerHere()) return;
    m.wake.notify_all();
    m.returned.wait(lk, [&] { return !MasksRunning(m, index, newlyMasked); });
}

// As the system's own routine for an interrupt nobody claimed: mask the line
// and end its service, so a stray device cannot hang the machine.
void UnexpectedInterrupt() {
    int line = t_currentLine;
    if (line < 0) return;
    if (line >= 8) {
        outp(0xA1, static_cast<uint8_t>(inp(0xA1) | (1u << (line - 8))));
        outp(0xA0, 0x20);
        outp(0x20, 0x20);
    } else {
        outp(0x21, static_cast<uint8_t>(inp(0x21) | (1u << line)));
        outp(0x20, 0x20);
    }
}

}  // namespace

void RaiseIrq(int line) {
    if (line < 0 || line > 15) return;
    Machine& m = M();
    std::unique_lock<std::mutex> lk(m.lock);
    if (line >= 8)
        m.pic[1].requests |= static_cast<uint8_t>(1u << (line - 8));
    else if (line != kCascadeLine)
        m.pic[0].requests |= static_cast<uint8_t>(1u << line);
    StartThreadLocked(m);
    // A handler that runs (here or on another thread) leaves the request to
    // its thread, which looks again when it returns. Otherwise the raising
    // thread takes the interrupt itself: no second thread to wake per line.
    if (InHandlerHere() || m.runningLine >= 0) return;
    ServeRequests(m, lk);
}

void DosSetVector(uint8_t vector, InterruptProc handler) {
    Machine& m = M();
    std::unique_lock<std::mutex> lk(m.lock);
    if (!InHandlerHere()) m.returned.wait(lk, [&] { return m.runningVector != vector; });
    m.vectors[vector] = handler ? handler : &UnexpectedInterrupt;
}

InterruptProc DosGetVector(uint8_t vector) {
    Machine& m = M();
    std::lock_guard<std::mutex> guard(m.lock);
    return m.vectors[vector];
}

InterruptProc DefaultInterruptHandler() { return &UnexpectedInterrupt; }

bool InInterruptHandler() { return InHandlerHere(); }

uint32_t InterruptsHandled() { return g_handled.load(std::memory_order_seq_cst); }

void WakeAfterInterrupts(uint32_t seen, uint32_t wanted) {
    g_wakeAt.store(seen + wanted, std::memory_order_seq_cst);
    g_armed.store(true, std::memory_order_seq_cst);
    // Reached before the arming was seen: the wake-up is given here.
    if (Reached(g_handled.load(std::memory_order_seq_cst), seen + wanted) &&
        g_armed.exchange(false, std::memory_order_seq_cst))
        WakeSleepers();
}

void WaitForInterrupt(uint32_t seen, unsigned maxMs) {
    const uint32_t serial = WakeSerial();
    WakeAfterInterrupts(seen, 1);
    SleepUntilWoken(serial, maxMs);
}

PicRegisters ReadPic(bool slave) {
    Machine& m = M();
    std::lock_guard<std::mutex> guard(m.lock);
    const Controller& c = m.pic[slave ? 1 : 0];
    return PicRegisters{c.mask, c.requests, c.inService};
}

uint64_t InterruptsDelivered() {
    Machine& m = M();
    std::lock_guard<std::mutex> guard(m.lock);
    return m.delivered;
}

bool WaitForInterruptsIdle(unsigned timeoutMs) {
    Machine& m = M();
    std::unique_lock<std::mutex> lk(m.lock);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    auto idle = [&] { return m.runningLine < 0 && !Deliverable(m); };
    while (!idle()) {
        if (m.returned.wait_until(lk, deadline) == std::cv_status::timeout) return idle();
    }
    return true;
}

void ResetInterruptsForTests() {
    Machine& m = M();
    std::unique_lock<std::mutex> lk(m.lock);
    m.returned.wait(lk, [&] { return m.runningLine < 0; });
    m.pic[0] = Controller{kMasterPowerOnMask, 0, 0, 0x08};
    m.pic[1] = Controller{kSlavePowerOnMask, 0, 0, 0x70};
    m.vectors.fill(&UnexpectedInterrupt);
}

PortHandlers InterruptControllerPorts(bool slave) {
    const int index = slave ? 1 : 0;
    PortHandlers h;
    h.read = [index](uint16_t port) -> uint8_t {
        Machine& m = M();
        std::lock_guard<std::mutex> guard(m.lock);
        const Controller& c = m.pic[index];
        if (port & 1) return c.mask;
        return c.readInService ? c.inService : c.requests;
    };
    h.write = [index](uint16_t port, uint8_t value) {
        Machine& m = M();
        std::unique_lock<std::mutex> lk(m.lock);
        if (port & 1)
            WriteMask(m, lk, index, value);
        else
            WriteCommand(m, m.pic[index], value);
    };
    return h;
}

}  // namespace plat
