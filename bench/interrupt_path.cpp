// The interrupt path for 3,304-byte lines (800 dpi gray, full width): the
// card latches a line and raises IRQ 5, the controllers pass it to the
// interrupt thread, the capture handler takes the line with one string input
// into the ring and acknowledges the card, and the reader takes it out with
// one copy, as FetchLines does. Beside it, memcpy of the same bytes.
//
// RoundTrip: one line at a time, latched when the last is out of the ring:
// the rate is one over the time from latch to the reader's copy, with no
// line ever waiting. Paced: the card at a fixed rate (the hand at rate / 800
// inches a second), the reader sleeping as the pipelines do (until a few
// lines have been served); "lost" counts lines missing between the first line
// read and the last (the hand more than its give ahead, or a full ring), and
// must stay 0 for the rate to count; "offered_again" lines met a full ring
// and came again; "max_lag_ms" is the latest a line came after it was due;
// "cpu_per_s" the process's processor seconds per second of the run and
// "wakeups_per_line" its threads' sleeps per line; the second argument is
// the number of busy loops (processes of their own) running beside it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

#include "bench/process_usage.h"
#include "devices/scanner_card.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/wake.h"
#include "platform/pc/interrupts.h"
#include "platform/pc/ports.h"
#include "source/data_segment.h"
#include "source/pipeline/scan_session.h"
#include "source/scanner/card_ports.h"
#include "source/scanner/irq_handlers.h"
#include "source/scanner/line_ring.h"
#include "source/scanner/scan_control.h"

namespace {

constexpr uint16_t kLineBytes = 3304;

struct Rig {
    std::unique_ptr<dev::ScannerCard> card;
    std::vector<uint8_t> row = std::vector<uint8_t>(kLineBytes);
    uint32_t releasedAtStart = 0;

    explicit Rig(bool paced, double inchesPerSecond) {
        ResetDataSegment();
        ScanSettingsRecord& s = ds().ScanSettings;
        s.Type = dev::kGray800;
        s.Mode[1] = ModeGray;
        s.Irq = 5;
        s.Port = 0x100;
        s.XResolution = s.YResolution = 800;
        s.Right = 413;
        s.Height = 4000;  // 32,000 lines a scan
        card = std::make_unique<dev::ScannerCard>(dev::CardJumpers{0x100, 5, dev::kGray800});
        card->SetHand(dev::HandMotion{inchesPerSecond, paced ? 1.05 : 0.0, -1});  // a white page without end
        card->Attach();
    }
    ~Rig() {
        StopScan();
        card->Detach();
    }
    void Start(bool manualClock) {
        if (manualClock) plat::UseManualClock(0, 1);  // the settling second costs nothing
        StartScan();
        if (manualClock) plat::SetManualClockStep(0);
        releasedAtStart = card->Status().linesReleased;  // the settling second's lines
    }
    // Takes one line out of the ring, waiting for it: yielding (round trip)
    // or sleeping as the pipelines do (paced).
    void TakeLine(bool sleep = false) {
        for (;;) {
            const uint32_t serial = plat::WakeSerial();
            const uint32_t seen = plat::InterruptsHandled();
            if (sleep) PumpScanMessages();  // the scan's timer, as the pipelines' loop
            if (RingReadable(1) != 0) break;
            if (sleep)
                SleepUntilScanLines(serial, seen);
            else
                std::this_thread::yield();
        }
        std::memcpy(row.data(), RingReadLine(), kLineBytes);
        RingAdvanceRead();
        if (sleep) {
            NoteScanLineTaken(false);
            ds().TimeOutLeft = static_cast<int16_t>(ds().ScanSettings.TimeOut + 1);
        }
    }
    uint32_t Dropped() const { return card->Status().linesReleased - releasedAtStart - ds().LinesReceived; }
};

void BM_InterruptPathRoundTrip(benchmark::State& state) {
    Rig rig(false, 0.0);  // the hand rests; the benchmark moves it a line at a time
    rig.Start(true);
    uint64_t lines = 0;
    for (auto _ : state) {
        if (ds().LinesTaken == static_cast<uint16_t>(ds().LinesWanted)) {
            state.PauseTiming();
            StopScan();
            rig.Start(true);
            state.ResumeTiming();
        }
        // The line before is stored before the handler releases it: wait for
        // the release, or the new line would overwrite an unreleased one.
        while (rig.card->Status().linesReleased != rig.card->Status().linesLatched) std::this_thread::yield();
        rig.card->LatchNextLine();
        rig.TakeLine();
        ++lines;
    }
    plat::UseRealClock();
    state.SetItemsProcessed(static_cast<int64_t>(lines));
    state.SetBytesProcessed(static_cast<int64_t>(lines) * kLineBytes);
    state.counters["dropped"] = rig.Dropped();
    state.counters["overruns"] = rig.card->Status().overruns;
}
BENCHMARK(BM_InterruptPathRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_InterruptPathPaced(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    BusyLoops load(static_cast<int>(state.range(1)));
    Rig rig(true, rate / 800.0);
    plat::UseRealClock();
    rig.Start(false);
    rig.TakeLine(true);  // from the hand's first line on
    uint64_t lines = 0;
    const double cpu0 = ProcessCpuSeconds();
    const long wakeUps0 = ProcessWakeUps();
    const auto wall0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        rig.TakeLine(true);
        ++lines;
    }
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    state.counters["cpu_per_s"] = (ProcessCpuSeconds() - cpu0) / wall;
    state.counters["wakeups_per_line"] = static_cast<double>(ProcessWakeUps() - wakeUps0) / static_cast<double>(lines);
    dev::CardStatus st = rig.card->Status();
    state.SetItemsProcessed(static_cast<int64_t>(lines));
    state.SetBytesProcessed(static_cast<int64_t>(lines) * kLineBytes);
    state.counters["lost"] = st.lostByHand + st.lostUnread;
    state.counters["offered_again"] = st.linesRefused;
    state.counters["max_lag_ms"] = st.maxLag * 1000;
}
BENCHMARK(BM_InterruptPathPaced)
    ->ArgsProduct({{1600, 16000}, {0, 2}})
    ->ArgNames({"lines_per_s", "busy_loops"})
    ->Iterations(30000)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The handler's own work on one thread, without the hand-over between
// threads: status read, string input of the line from a device that copies
// it, ring bookkeeping, acknowledge, end-of-interrupt; then the reader's copy.
void BM_CaptureHandlerCost(benchmark::State& state) {
    ResetDataSegment();
    std::vector<uint8_t> line(kLineBytes, 0x80);
    plat::PortHandlers h;
    h.read = [](uint16_t) -> uint8_t { return 0; };
    h.write = [](uint16_t, uint8_t) {};
    h.readString = [&line](uint16_t, uint8_t* dst, uint16_t n) { std::memcpy(dst, line.data(), n); };
    int id = plat::AttachPorts(0x100, 4, std::move(h));
    DataSegment& d = ds();
    d.ScanSettings.Irq = 5;
    LookupIrqRoute(5);
    SetCardPorts(0x100);
    d.ControlByte = 0x92;
    d.BytesPerLine = kLineBytes;
    d.LinesWanted = 32767;
    RingAllocate(RingCapacityFor(kLineBytes, d.LinesWanted));
    std::vector<uint8_t> row(kLineBytes);
    for (auto _ : state) {
        if (d.LinesReceived == 32767) d.LinesReceived = 0;
        CaptureHandler();
        std::memcpy(row.data(), RingReadLine(), kLineBytes);
        RingAdvanceRead();
    }
    RingRelease();
    plat::DetachPorts(id);
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * kLineBytes);
}
BENCHMARK(BM_CaptureHandlerCost);

void BM_Memcpy3304(benchmark::State& state) {
    std::vector<uint8_t> a(kLineBytes, 0x5A), b(kLineBytes);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), kLineBytes);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * kLineBytes);
}
BENCHMARK(BM_Memcpy3304);

}  // namespace

BENCHMARK_MAIN();
