/*
 * Gives a millisecond tick count from one of two sources: the steady clock measured from g_start,
 * or a manual counter that moves by a set step on reading or by AdvanceClock. Listeners are told
 * of those manual moves; reads of the real clock notify nobody.
 */
#include "platform/clock.h"

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>

namespace plat {
namespace {

std::atomic<bool> g_manual{false};
std::atomic<DWORD> g_manualNow{0};
std::atomic<DWORD> g_step{0};
const auto g_start = std::chrono::steady_clock::now();

std::mutex g_listenerLock;
std::map<int, std::function<void(DWORD)>> g_listeners;
int g_nextListener = 1;

// Calls a copy of the map with the lock released, so a listener may add or remove listeners
// without deadlocking.
void Notify(DWORD now) {
    std::map<int, std::function<void(DWORD)>> copy;
    {
        std::lock_guard<std::mutex> guard(g_listenerLock);
        copy = g_listeners;
    }
    for (auto& [id, fn] : copy) fn(now);
}

}  // namespace

DWORD GetTickCount() {
    if (g_manual.load()) {
        DWORD step = g_step.load();
        if (step == 0) return g_manualNow.load();
        // fetch_add returns the old value, so the step is added again: from 100 with step 5, this
        // read returns 105.
        DWORD now = g_manualNow.fetch_add(step) + step;
        Notify(now);
        return now;
    }
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_start);
    return static_cast<DWORD>(ms.count());
}

DWORD PeekTickCount() {
    if (g_manual.load()) return g_manualNow.load();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - g_start);
    return static_cast<DWORD>(ms.count());
}

void UseManualClock(DWORD start, DWORD stepPerRead) {
    g_manualNow = start;
    g_step = stepPerRead;
    // Set last, so a reader that sees manual mode switched on also finds the new start and step.
    g_manual = true;
}

void SetManualClockStep(DWORD stepPerRead) { g_step = stepPerRead; }

void AdvanceClock(DWORD ms) {
    DWORD now = g_manualNow.fetch_add(ms) + ms;
    Notify(now);
}

void UseRealClock() { g_manual = false; }
bool ClockIsManual() { return g_manual.load(); }

int AddClockListener(std::function<void(DWORD)> listener) {
    std::lock_guard<std::mutex> guard(g_listenerLock);
    int id = g_nextListener++;
    g_listeners[id] = std::move(listener);
    return id;
}

void RemoveClockListener(int id) {
    std::lock_guard<std::mutex> guard(g_listenerLock);
    g_listeners.erase(id);
}

}  // namespace plat
