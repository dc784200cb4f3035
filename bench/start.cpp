// The start of a scan as a user meets it: twacquire from its exec to the
// source taking the transfer (the card is started and its settle second
// begins), headless, with a fresh Windows directory each time. The moment
// comes from the Source Manager's triplet log (TREVOLUX_DSM_LOG), stamped
// with the monotonic clock this process stamps the exec with. Beside it,
// `twacquire --identify` whole (start, open, identity, close, exit).
// Each run is a repetition; the median is the figure to read.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

double MonotonicSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

fs::path Twacquire() { return fs::read_symlink("/proc/self/exe").parent_path() / "twacquire"; }

struct Run {
    double exec = 0;     // just before the exec
    double exited = 0;   // after the process was reaped
    int status = -1;
};

// Runs twacquire with the arguments in a fresh Windows directory, without
// a display, its output thrown away.
Run RunTwacquire(const std::vector<std::string>& args, const fs::path& folder, const fs::path& log) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("DISPLAY=", 0) == 0 || entry.rfind("WAYLAND_DISPLAY=", 0) == 0 ||
            entry.rfind("TREVOLUX_", 0) == 0 || entry.rfind("TMPDIR=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("TREVOLUX_WINDIR=" + folder.string());
    env.push_back("TMPDIR=" + folder.string());
    env.push_back("TREVOLUX_DSM_LOG=" + log.string());
    std::vector<char*> envp, argv;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string program = Twacquire().string();
    std::vector<std::string> all{program};
    all.insert(all.end(), args.begin(), args.end());
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Run run;
    pid_t pid = 0;
    run.exec = MonotonicSeconds();
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) == 0) {
        waitpid(pid, &run.status, 0);
    }
    run.exited = MonotonicSeconds();
    posix_spawn_file_actions_destroy(&actions);
    return run;
}

// The stamp of the first transfer triplet (DG_IMAGE, a native, memory or
// file transfer) that entered the Source Manager; negative when none did.
double TransferEntered(const fs::path& log) {
    std::ifstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        double stamp = 0;
        std::string dir, dgWord, datWord, dat;
        unsigned dg = 0;
        if (!(fields >> stamp >> dir >> dgWord >> dg >> datWord >> dat)) continue;
        if (dir == ">" && dg == 2 && (dat == "0x0103" || dat == "0x0104" || dat == "0x0105")) return stamp;
    }
    return -1;
}

fs::path Scratch() { return fs::temp_directory_path() / ("trevolux-bench-start-" + std::to_string(getpid())); }

void BM_TwacquireExecToTransfer(benchmark::State& state) {
    const fs::path folder = Scratch() / "windir", log = Scratch() / "dsm.log";
    const std::vector<std::string> args{"--xfer", "native", "--out", (Scratch() / "start.png").string(),
                                        "--length", "0.1", "--speed", "20"};
    for (auto _ : state) {
        fs::remove(log);
        const Run run = RunTwacquire(args, folder, log);
        const double entered = TransferEntered(log);
        if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0 || entered < 0) {
            state.SkipWithError("twacquire did not scan (see it run by hand with the same options)");
            break;
        }
        state.SetIterationTime(entered - run.exec);
    }
    fs::remove_all(Scratch());
}
BENCHMARK(BM_TwacquireExecToTransfer)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_TwacquireIdentify(benchmark::State& state) {
    const fs::path folder = Scratch() / "windir", log = Scratch() / "dsm.log";
    for (auto _ : state) {
        const Run run = RunTwacquire({"--identify"}, folder, log);
        if (!WIFEXITED(run.status) || WEXITSTATUS(run.status) != 0) {
            state.SkipWithError("twacquire --identify failed");
            break;
        }
        state.SetIterationTime(run.exited - run.exec);
    }
    fs::remove_all(Scratch());
}
BENCHMARK(BM_TwacquireIdentify)
    ->Iterations(1)
    ->Repetitions(20)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
