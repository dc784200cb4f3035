// Whole transfers through DS_Entry with the simulated card, 800 dpi gray on
// the gray model (3,304-byte lines, a white page without end), the native
// and the file pipeline:
//
// Paced: the hand at rate / 800 inches a second on the real clock, a 4-inch
// scan (3,200 lines). "dropped" counts lines that met a full ring (the card
// went on, so the image took more of the page); lines/s counts the wanted
// lines over the transfer's time less the settling second and the hand's
// pause; lines/cpu_s over the processor time of the transfer's own thread.
//
// FreeRunning: the card latches the next line as soon as the last was
// released (manual clock, so the settling second costs nothing): the rate the
// pipeline takes lines at when nothing waits on the hand.
//
// FilePeakMemory: the most bytes of global memory held at once during a
// file transfer of 4 and of 20 inches (free-running card), beside the
// process's peak resident size.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "devices/machine.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/memory.h"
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
    uint32_t releasedBeforeCapture = 0;
    int settleCounted = 0;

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
        s.TimeOut = 60;
        // At the first line ("Scanning...") nothing can have met a full ring
        // yet: what the card released beyond the lines stored was the settling second's.
        plat::SetProgressSink([this](const std::string& text, int) {
            if (card && text == "Scanning..." && settleCounted == 0) {
                settleCounted = 1;
                releasedBeforeCapture = card->Status().linesReleased - ds().LinesReceived;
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
        settleCounted = 0;
        TW_USERINTERFACE ui{0, 0, nullptr};
        DS_Entry(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
        DS_Entry(&app, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui);
    }
    void End() {
        TW_PENDINGXFERS pending{};
        DS_Entry(&app, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    }
    uint32_t Dropped() const {
        return card->Status().linesReleased - releasedBeforeCapture - ds().LinesReceived;
    }
};

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec * 1e-9;
}

// One transfer; returns its wall time from the start of capture and checks the rows.
double Transfer(Rig& rig, bool native, double* cpu = nullptr) {
    rig.Announce();
    const double cpuStart = ThreadCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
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
    if (cpu) *cpu = ThreadCpuSeconds() - cpuStart;
    if (rc != TWRC_XFERDONE) std::fprintf(stderr, "transfer ended with %u\n", rc);
    if (handle) plat::GlobalFree(handle);
    rig.End();
    return Seconds(start, end);
}

void Paced(benchmark::State& state, bool native) {
    const double rate = static_cast<double>(state.range(0));
    plat::UseRealClock();
    Rig rig(rate / 800.0, false, 400);  // 4 inches: 3,200 lines
    uint32_t dropped = 0;
    double scanning = 0, cpu = 0;
    for (auto _ : state) {
        double c = 0;
        const double t = Transfer(rig, native, &c);
        state.SetIterationTime(t);
        scanning += t - kPause;  // less the settling second and the hand's pause
        cpu += c;
        dropped = std::max(dropped, rig.Dropped());
    }
    state.counters["lines/s"] = 3200.0 * state.iterations() / scanning;
    state.counters["lines/cpu_s"] = 3200.0 * state.iterations() / cpu;
    state.counters["dropped"] = dropped;
}

void BM_NativePaced(benchmark::State& state) { Paced(state, true); }
void BM_FilePaced(benchmark::State& state) { Paced(state, false); }
BENCHMARK(BM_NativePaced)->Arg(1600)->Arg(16000)->Arg(32000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FilePaced)->Arg(1600)->Arg(16000)->Arg(32000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void FreeRunning(benchmark::State& state, bool native) {
    plat::UseManualClock(0, 1);
    Rig rig(2.0, true, 400);
    uint32_t dropped = 0;
    double seconds = 0, cpu = 0;
    for (auto _ : state) {
        double c = 0;
        const double t = Transfer(rig, native, &c);
        state.SetIterationTime(t);
        seconds += t;
        cpu += c;
        dropped = std::max(dropped, rig.Dropped());
    }
    plat::UseRealClock();
    state.counters["lines/s"] = 3200.0 * state.iterations() / seconds;
    state.counters["lines/cpu_s"] = 3200.0 * state.iterations() / cpu;
    state.counters["dropped"] = dropped;
}

void BM_NativeFreeRunning(benchmark::State& state) { FreeRunning(state, true); }
void BM_FileFreeRunning(benchmark::State& state) { FreeRunning(state, false); }
BENCHMARK(BM_NativeFreeRunning)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FileFreeRunning)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

long PeakResidentKilobytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void BM_FilePeakMemory(benchmark::State& state) {
    plat::UseManualClock(0, 1);
    const int16_t inches = static_cast<int16_t>(state.range(0));
    Rig rig(2.0, true, static_cast<int16_t>(inches * 100));
    size_t peak = 0;
    for (auto _ : state) {
        plat::ResetGlobalBytesPeak();
        const size_t before = plat::GlobalBytesPeak();
        state.SetIterationTime(Transfer(rig, false));
        peak = std::max(peak, plat::GlobalBytesPeak() - before);
    }
    plat::UseRealClock();
    state.counters["global_peak_KB"] = static_cast<double>(peak) / 1024.0;
    state.counters["process_peak_rss_KB"] = static_cast<double>(PeakResidentKilobytes());
}
BENCHMARK(BM_FilePeakMemory)->Arg(4)->Arg(20)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
