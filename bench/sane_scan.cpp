// Whole scans through the SANE backend as a front end makes them (the
// library loaded as the dll backend loads it, its helper twacquire run per
// scan), on the real clock: the gray800 model in Gray at 800 dpi with the
// hand at 2 in/s, 1,600 lines a second, over 4 inches of the test chart
// (the scan ends at its length, not by a time-out).
//
// "hand_s" is the hand's own time (length / speed), "overhead_s" the rest of
// the time from sane_start to SANE_STATUS_EOF; of that, 1.5 s is the card's
// (its settle second, then the simulated user's half second before moving),
// and "software_s" the rest: the helper's start, the rows' way and the end. "cpu_per_s" is the
// processor seconds of this process and the helper together per second of
// scanning (sane_start to EOF); "first_row_s" when the first row reached
// sane_read.
#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <sane/sane.h>
#include <sane/saneopts.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The hand moves 1.5 s after the card starts (the machine's default pause).
constexpr double kInches = 4.0, kSpeed = 2.0, kBeforeTheHand = 1.5;

struct Backend {
    SANE_Status (*init)(SANE_Int*, SANE_Auth_Callback);
    void (*exit)();
    SANE_Status (*open)(SANE_String_Const, SANE_Handle*);
    void (*close)(SANE_Handle);
    const SANE_Option_Descriptor* (*descriptor)(SANE_Handle, SANE_Int);
    SANE_Status (*control)(SANE_Handle, SANE_Int, SANE_Action, void*, SANE_Int*);
    SANE_Status (*parameters)(SANE_Handle, SANE_Parameters*);
    SANE_Status (*start)(SANE_Handle);
    SANE_Status (*read)(SANE_Handle, SANE_Byte*, SANE_Int, SANE_Int*);
    void (*cancel)(SANE_Handle);
};

template <typename F>
void Bind(void* lib, const char* name, F* f) {
    *f = reinterpret_cast<F>(dlsym(lib, name));
}

double CpuSeconds() {
    double total = 0;
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        rusage u{};
        getrusage(who, &u);
        total += u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
    }
    return total;
}

// The build's lib folder beside this program's bin folder.
std::string BuildLib() {
    return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path().string() + "/lib";
}

void SetWord(const Backend& b, SANE_Handle h, const char* name, SANE_Word value) {
    for (int i = 1; const SANE_Option_Descriptor* d = b.descriptor(h, i); ++i)
        if (d->name && std::strcmp(d->name, name) == 0) b.control(h, i, SANE_ACTION_SET_VALUE, &value, nullptr);
}

void BM_SaneScanAt1600LinesPerSecond(benchmark::State& state) {
    char folder[] = "/tmp/trevolux-bench-sane-XXXXXX";
    if (!mkdtemp(folder)) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string dir = folder;
    std::ofstream(dir + "/trevolux.conf") << "100 5 gray800 speed=2\n";
    mkdir((dir + "/run").c_str(), 0700);
    setenv("SANE_CONFIG_DIR", dir.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (dir + "/run").c_str(), 1);
    void* lib = dlopen((BuildLib() + "/libsane-trevolux.so.1").c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        state.SkipWithError(dlerror());
        return;
    }
    Backend b{};
    Bind(lib, "sane_trevolux_init", &b.init);
    Bind(lib, "sane_trevolux_exit", &b.exit);
    Bind(lib, "sane_trevolux_open", &b.open);
    Bind(lib, "sane_trevolux_close", &b.close);
    Bind(lib, "sane_trevolux_get_option_descriptor", &b.descriptor);
    Bind(lib, "sane_trevolux_control_option", &b.control);
    Bind(lib, "sane_trevolux_get_parameters", &b.parameters);
    Bind(lib, "sane_trevolux_start", &b.start);
    Bind(lib, "sane_trevolux_read", &b.read);
    Bind(lib, "sane_trevolux_cancel", &b.cancel);
    SANE_Int version = 0;
    SANE_Handle h = nullptr;
    if (b.init(&version, nullptr) != SANE_STATUS_GOOD || b.open("100", &h) != SANE_STATUS_GOOD) {
        state.SkipWithError("the backend would not open the card");
        return;
    }
    SetWord(b, h, SANE_NAME_SCAN_RESOLUTION, 800);
    SetWord(b, h, SANE_NAME_SCAN_BR_Y, SANE_FIX(kInches * 25.4));
    std::vector<SANE_Byte> buffer(65536);
    double wall = 0, cpu = 0, first = 0;
    long rows = 0;
    for (auto _ : state) {
        const double cpu0 = CpuSeconds();
        const auto t0 = std::chrono::steady_clock::now();
        if (b.start(h) != SANE_STATUS_GOOD) {
            state.SkipWithError("sane_start failed");
            break;
        }
        SANE_Parameters p{};
        b.parameters(h, &p);
        long bytes = 0;
        SANE_Int got = 0;
        SANE_Status status;
        while ((status = b.read(h, buffer.data(), static_cast<SANE_Int>(buffer.size()), &got)) == SANE_STATUS_GOOD) {
            if (bytes == 0 && got > 0) first += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            bytes += got;
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        b.cancel(h);
        if (status != SANE_STATUS_EOF) {
            state.SkipWithError(("the scan ended with SANE status " + std::to_string(status)).c_str());
            break;
        }
        state.SetIterationTime(seconds);
        wall += seconds;
        cpu += CpuSeconds() - cpu0;
        rows = bytes / p.bytes_per_line;
    }
    const double n = static_cast<double>(state.iterations());
    const double hand = kInches / kSpeed;
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["hand_s"] = hand;
    state.counters["first_row_s"] = first / n;
    state.counters["overhead_s"] = wall / n - hand;
    state.counters["software_s"] = wall / n - hand - kBeforeTheHand;
    state.counters["cpu_per_s"] = cpu / wall;
    b.close(h);
    b.exit();
    dlclose(lib);
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SaneScanAt1600LinesPerSecond)->Iterations(3)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
