/*
 * Reads the time from the steady clock or from a manual counter, as one flag decides at each
 * reading. The counter moves by AdvanceClock or by a stepped read, and both then hand the new time
 * to the listeners on the calling thread. Readings of the real clock call no listener.
 */
#include "platform/kernel/clock.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace plat {
namespace {

std::atomic<bool> g_manual{false};
std::atomic<DWORD> g_manualNow{0};
std::atomic<DWORD> g_step{0};
const auto g_start = std::chrono::steady_clock::now();

// The listeners as an immutable list, replaced whole on a change: a reading
// takes the current list without copying it, and a listener may add or
// remove listeners while it runs.
using Listeners = std::vector<std::pair<int, std::function<void(DWORD)>>>;
std::mutex g_listenerLock;
std::shared_ptr<const Listeners> g_listeners = std::make_shared<Listeners>();
int g_nextListener = 1;

void Notify(DWORD now) {
    std::shared_ptr<const Listeners> current;
    {
        // Held only while the pointer is taken: a listener that adds or removes listeners needs
        // this same lock and would otherwise deadlock.
        std::lock_guard<std::mutex> guard(g_listenerLock);
        current = g_listeners;
    }
    for (const auto& [id, fn] : *current) fn(now);
}

}  // namespace

DWORD GetTickCount() {
    if (g_manual.load()) {
        DWORD step = g_step.load();
        if (step == 0) return g_manualNow.load();
        // fetch_add returns the old value, hence the second addition: from 100 with step 5, the
        // counter and the result are both 105.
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
    // Set last, so a reader switching over from the real clock finds the new start and step in
    // place.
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
    auto next = std::make_shared<Listeners>(*g_listeners);
    const int id = g_nextListener++;
    next->emplace_back(id, std::move(listener));
    g_listeners = std::move(next);
    return id;
}

void RemoveClockListener(int id) {
    std::lock_guard<std::mutex> guard(g_listenerLock);
    auto next = std::make_shared<Listeners>(*g_listeners);
    // An unknown id removes nothing. A round of calls already under way keeps its old list, so the
    // removed listener may still run in it.
    std::erase_if(*next, [id](const auto& entry) { return entry.first == id; });
    g_listeners = std::move(next);
}

}  // namespace plat
