/*
 * Puts threads to sleep on a futex whose word is the serial itself, or in the display's hook when
 * that is set and accepts. A waker moves the serial before it looks for sleepers, and a sleeper
 * counts itself before it compares the serial. So either the waker sees the sleeper or the sleeper
 * sees the new serial, and no wake-up falls between.
 */
#include "platform/kernel/wake.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <climits>

#include "platform/kernel/clock.h"

namespace plat {
namespace {

std::atomic<uint32_t> g_serial{0};
std::atomic<int> g_sleepers{0};
std::atomic<bool (*)(uint32_t, uint32_t)> g_displaySleep{nullptr};
std::atomic<void (*)()> g_displayWake{nullptr};

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t), "the futex word is the serial itself");

uint32_t* Word() { return reinterpret_cast<uint32_t*>(&g_serial); }

}  // namespace

uint32_t WakeSerial() { return g_serial.load(std::memory_order_seq_cst); }

void WakeSleepers() {
    g_serial.fetch_add(1, std::memory_order_seq_cst);
    // Nobody asleep: no system call at all (the common case between lines).
    if (g_sleepers.load(std::memory_order_seq_cst) == 0) return;
    syscall(SYS_futex, Word(), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
    if (void (*wake)() = g_displayWake.load(std::memory_order_seq_cst)) wake();
}

void SleepUntilWoken(uint32_t seen, uint32_t maxMs) {
    if (ClockIsManual() || maxMs == 0) return;
    g_sleepers.fetch_add(1, std::memory_order_seq_cst);
    bool slept = false;
    if (auto sleep = g_displaySleep.load(std::memory_order_seq_cst)) slept = sleep(seen, maxMs);
    if (!slept && g_serial.load(std::memory_order_seq_cst) == seen) {
        // 1500 ms gives 1 s and 500000000 ns: the nanoseconds must stay below one second.
        timespec limit{static_cast<time_t>(maxMs / 1000), static_cast<long>(maxMs % 1000) * 1000000L};
        // Returns early on a wake, a changed serial or a signal; the caller looks again in every case.
        syscall(SYS_futex, Word(), FUTEX_WAIT_PRIVATE, seen, maxMs == kSleepForever ? nullptr : &limit, nullptr, 0);
    }
    g_sleepers.fetch_sub(1, std::memory_order_seq_cst);
}

void SetDisplaySleep(DisplaySleep sleep) {
    // Wake goes in first, so no thread enters a newly set display sleep before wakers can break
    // it.
    g_displayWake.store(sleep.wake, std::memory_order_seq_cst);
    g_displaySleep.store(sleep.sleep, std::memory_order_seq_cst);
}

}  // namespace plat
