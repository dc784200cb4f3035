// Whole transfers through DS_Entry with the simulated card, 800 dpi gray on
// the gray model (3,304-byte lines, a white page without end), the native
// and the file pipeline, on the real clock:
//
// Paced: the hand at rate / 800 inches a second over exactly a 4-inch scan
// (3,200 lines, then the hand stops). "lost" counts wanted lines that never
// reached the ring (the hand beyond its give, or a full ring); with one lost
// the scan times out (2 s). lines/s counts the wanted lines over the time
// from the first line to the last (the most lost of the runs are shown);
// "cpu_per_s" is the process's processor seconds per second over that time,
// "wakeups_per_line" its threads' sleeps per line over the same time,
// "scan_thread_cpu_per_s" the part of the thread the transfer runs on (the
// rest is the simulated card's thread with the capture handler),
// "page_faults" those of a scan over the same time, and "max_lag_ms" the
// latest a line came after it was due. The second argument
// is the number of busy loops (processes of their own) running beside it.
//
// LockStep: see below; the pipelines' own rate with the interrupt path,
// free of the host's scheduling.
//
// FilePeakMemory: the most bytes of global memory held at once during a
// file transfer of 4 and of 20 inches (in lock step), beside the process's
// peak resident size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/process_usage.h"
#include "devices/machine.h"
#include "platform/gdi/display.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/memory.h"
#include "platform/pc/interrupts.h"
#include "platform/progress_sink.h"
#include "source/data_segment.h"
#include "source/twain/dsm_link.h"
#include "source/twain/entry.h"

namespace {

constexpr double kPause = 1.5;

TW_UINT16 Accepting(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF) { return TWRC_SUCCESS; }

struct Rig {
    TW_IDENTITY app{};
    TW_IDENTITY source{};
    std::string folder;
    dev::ScannerCard* card = nullptr;
    int phase = 0;
    std::chrono::steady_clock::time_point firstLine, lastLine;
    double firstCpu = 0, lastCpu = 0;
    long firstWakeUps = 0, lastWakeUps = 0;
    double firstThreadCpu = 0, lastThreadCpu = 0;
    long firstFaults = 0, lastFaults = 0;

    Rig(double inchesPerSecond, bool freeRunning, int16_t heightHundredths) {
        static const std::string base = std::filesystem::temp_directory_path().string();
        folder = base + "/trevolux-bench";
        std::filesystem::create_directories(folder);
        setenv("TREVOLUX_WINDIR", folder.c_str(), 1);
        setenv("TMPDIR", folder.c_str(), 1);
        ResetDataSegment();
        LibMain(reinterpret_cast<plat::HINSTANCE>(&ds));
        SetDsmEntryForTests(Accepting);
        app.Id = 7;
        source = ds().SourceIdentity;
        source.Id = 42;
        DS_Entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &source);

        dev::MachineOptions m;
        m.model = dev::kGray800;
        m.page = dev::DefaultPagePath();
        m.speed = inchesPerSecond;
        m.pause = kPause;  // the hand moves once the settling second is over
        m.stopAfter = heightHundredths / 100.0;  // exactly the wanted lines: one lost and the scan times out
        std::string error;
        if (!dev::BootMachine(m, &error)) std::fprintf(stderr, "machine: %s\n", error.c_str());
        card = dev::BootedCard();
        if (card) {
            card->SetFreeRunning(freeRunning);
            card->SetPage(nullptr);  // a white page without end: the hand never runs out of it
        }

        ScanSettingsRecord& s = ds().ScanSettings;
        s.Type = 1;
        s.Mode[1] = ModeGray;
        s.PixelClass = 1;
        s.XResolution = s.YResolution = 800;
        s.Width = s.Right = 413;
        s.Left = 0;
        s.Height = heightHundredths;
        s.TimeOut = 2;
        // At the first line ("Scanning...") nothing can have met a full ring
        // yet: what the card released beyond the lines stored was the settling second's.
        // The first line shows "Scanning...", the end of the scan clears it.
        plat::SetProgressSink([this](const std::string& text, int) {
            if (text == "Scanning..." && phase == 0) {
                phase = 1;
                firstLine = std::chrono::steady_clock::now();
                firstCpu = ProcessCpuSeconds();
                firstWakeUps = ProcessWakeUps();
                firstThreadCpu = ThreadCpuSeconds();
                firstFaults = ProcessPageFaults();
            } else if (text.empty() && phase == 1) {
                phase = 2;
                lastLine = std::chrono::steady_clock::now();
                lastCpu = ProcessCpuSeconds();
                lastWakeUps = ProcessWakeUps();
                lastThreadCpu = ThreadCpuSeconds();
                lastFaults = ProcessPageFaults();
            }
        });
    }
    ~Rig() {
        plat::SetProgressSink(nullptr);
        DS_Entry(&app, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &source);
        dev::ShutDownMachine();
        SetDsmEntryForTests(nullptr);
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
    void Announce() {
        phase = 0;
        TW_USERINTERFACE ui{0, 0, nullptr};
        DS_Entry(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
        DS_Entry(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    }
    void End() {
        TW_PENDINGXFERS pending{};
        DS_Entry(&app, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    }
    // Wanted lines that never reached the ring: met a full ring, or were
    // overwritten on the card before the handler took them.
    uint32_t Lost() const { return static_cast<uint16_t>(ds().LinesWanted) - ds().LinesReceived; }
};

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// One transfer; returns its wall time from the start of capture and checks the rows.
// One transfer; returns the seconds from its first line to its last.
double Transfer(Rig& rig, bool native) {
    rig.Announce();
    const std::string path = rig.folder + "/bench.tif";
    TW_UINT16 rc;
    TW_HANDLE handle = nullptr;
    if (native) {
        rc = DS_Entry(&rig.app, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
    } else {
        TW_SETUPFILEXFER setup{};
        std::snprintf(setup.FileName, sizeof setup.FileName, "%s", path.c_str());
        setup.Format = TWFF_TIFF;
        DS_Entry(&rig.app, DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup);
        rc = DS_Entry(&rig.app, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
    }
    const auto end = std::chrono::steady_clock::now();
    if (rc != TWRC_XFERDONE) std::fprintf(stderr, "transfer ended with %u\n", rc);
    if (handle) plat::GlobalFree(handle);
    rig.End();
    return rig.phase == 2 ? Seconds(rig.firstLine, rig.lastLine) : Seconds(rig.firstLine, end);
}

void Paced(benchmark::State& state, bool native) {
    const double rate = static_cast<double>(state.range(0));
    BusyLoops load(static_cast<int>(state.range(1)));
    plat::UseRealClock();
    Rig rig(rate / 800.0, false, 400);  // 4 inches: 3,200 lines
    uint32_t lost = 0;
    double seconds = 0, cpu = 0, threadCpu = 0, lag = 0, wakeUps = 0, faults = 0;
    for (auto _ : state) {
        const double t = Transfer(rig, native);
        state.SetIterationTime(t);
        seconds += t;
        cpu += rig.lastCpu - rig.firstCpu;
        threadCpu += rig.lastThreadCpu - rig.firstThreadCpu;
        faults += static_cast<double>(rig.lastFaults - rig.firstFaults);
        wakeUps += static_cast<double>(rig.lastWakeUps - rig.firstWakeUps);
        lost = std::max(lost, rig.Lost());
        lag = std::max(lag, rig.card->Status().maxLag);
    }
    state.counters["lines/s"] = 3200.0 * state.iterations() / seconds;
    state.counters["lost"] = lost;
    state.counters["cpu_per_s"] = cpu / seconds;
    state.counters["scan_thread_cpu_per_s"] = threadCpu / seconds;
    state.counters["page_faults"] = faults / static_cast<double>(state.iterations());
    state.counters["wakeups_per_line"] = wakeUps / (3200.0 * static_cast<double>(state.iterations()));
    state.counters["max_lag_ms"] = lag * 1000;
}

// Lock step on the manual clock (1 ms a reading): after each reading the
// card latches the line that is due (the hand at 1,000 lines a clock second)
// and serves its interrupt before the pipeline goes on, so no line can be
// late; the wall time is then what the pipeline and the interrupt path take
// for a line when the next is always ready.
void LockStep(benchmark::State& state, bool native) {
    plat::UseManualClock(0, 1);
    Rig rig(1000.0 / 800.0, false, 400);
    uint32_t lost = 0, overruns = 0;
    double seconds = 0;
    for (auto _ : state) {
        const double t = Transfer(rig, native);
        state.SetIterationTime(t);
        seconds += t;
        lost = std::max(lost, rig.Lost());
        overruns = std::max(overruns, rig.card->Status().overruns);
    }
    plat::UseRealClock();
    state.counters["lines/s"] = 3200.0 * state.iterations() / seconds;
    state.counters["lost"] = lost;
    state.counters["overruns"] = overruns;
}

void BM_NativeLockStep(benchmark::State& state) { LockStep(state, true); }
void BM_FileLockStep(benchmark::State& state) { LockStep(state, false); }
BENCHMARK(BM_NativeLockStep)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileLockStep)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_NativePaced(benchmark::State& state) { Paced(state, true); }
void BM_FilePaced(benchmark::State& state) { Paced(state, false); }
BENCHMARK(BM_NativePaced)
    ->ArgsProduct({{1600, 16000}, {0, 2}})
    ->ArgNames({"lines_per_s", "busy_loops"})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilePaced)
    ->ArgsProduct({{1600, 16000}, {0, 2}})
    ->ArgNames({"lines_per_s", "busy_loops"})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

long PeakResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_FilePeakMemory(benchmark::State& state) {
    plat::UseManualClock(0, 1);  // in lock step, as above: the whole scan arrives
    const int16_t inches = static_cast<int16_t>(state.range(0));
    Rig rig(1000.0 / 800.0, false, static_cast<int16_t>(inches * 100));
    size_t peak = 0;
    for (auto _ : state) {
        plat::ResetGlobalBytesPeak();
        const size_t before = plat::GlobalBytesPeak();
        state.SetIterationTime(Transfer(rig, false));
        peak = std::max(peak, plat::GlobalBytesPeak() - before);
    }
    plat::UseRealClock();
    state.counters["lines"] = ds().ScanSettings.ImageRows;
    state.counters["global_peak_KB"] = static_cast<double>(peak) / 1024.0;
    state.counters["process_peak_rss_KB"] = static_cast<double>(PeakResidentKilobytes());
}
BENCHMARK(BM_FilePeakMemory)->Arg(4)->Arg(20)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
