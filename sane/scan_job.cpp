#include "sane/scan_job.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sane/debug.h"

extern char** environ;

#ifndef TREVOLUX_SANE_TO_BIN
#define TREVOLUX_SANE_TO_BIN "../bin"
#endif

namespace trevolux_sane {

namespace {

// The helper's exit status (see twacquire --help).
enum HelperExit { kHelperDone = 0, kHelperFailed = 1, kHelperCancelled = 2, kHelperNoRoom = 3 };

// The source's mode numbers as twacquire names them.
const char* const kModeKeys[] = {"color", "gray", "mesh", "spiral", "bayer", "user", "lineart", "ocr-gray", "ocr-lineart"};

bool MakeFolders(const std::string& path) {
    for (size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        const std::string part = path.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
    }
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// twacquire beside the backend: the build tree keeps it in ../bin, an
// installation in the prefix's bin folder.
std::string HelperPath() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&HelperPath), &info) || !info.dli_fname) return "";
    std::string dir = info.dli_fname;
    dir = dir.find('/') == std::string::npos ? "." : dir.substr(0, dir.rfind('/'));
    for (const char* relative : {"../bin", TREVOLUX_SANE_TO_BIN}) {
        const std::string path = dir + "/" + relative + "/twacquire";
        if (access(path.c_str(), X_OK) == 0) return path;
    }
    return "";
}

std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

std::vector<std::string> HelperArguments(const std::string& helper, const Card& card, const ScanRequest& r) {
    char port[16];
    std::snprintf(port, sizeof port, "%x", card.port);
    std::vector<std::string> args = {helper,    "--xfer",          "native",           "--out",
                                     "-",       "--model",         ModelKey(r.model), "--port",
                                     port,      "--irq",           std::to_string(card.irq), "--speed",
                                     Number(r.speed), "--mode",    kModeKeys[r.mode], "--length",
                                     Number(r.height / 100.0)};
    // twacquire writes every setting into the settings file before it opens
    // the source: the frame (already snapped in the bit modes), the tone, and
    // inches as the unit. Brightness 0 and gamma 1.00 are off, as the dialog has them.
    // One word each, so that a negative brightness is not taken for an option.
    args.insert(args.end(), {"--inch", "--frame=" + Number(r.left / 100.0) + ":" + Number(r.right / 100.0),
                             "--brightness=" + (r.brightness ? std::to_string(r.brightness) : std::string("off")),
                             "--gamma=" + (r.gamma != 100 ? Number(r.gamma / 100.0) : std::string("off"))});
    // Both resolutions, so that the file's link between them (Synchronizom) follows too.
    args.insert(args.end(), {"--xdpi", std::to_string(r.xdpi), "--ydpi", std::to_string(r.ydpi)});
    if (!r.page.empty()) args.insert(args.end(), {"--page", r.page});
    return args;
}

// The front end's environment for the helper, with its Windows directory and
// no display of its own. Without a runtime folder Qt would make one in the
// temporary folder and leave it there: the helper gets one inside its own.
std::vector<std::string> HelperEnvironment(const std::string& windir) {
    std::vector<std::string> env;
    bool runtime = false;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("TREVOLUX_WINDIR=", 0) == 0 || entry.rfind("QT_QPA_PLATFORM=", 0) == 0 ||
            entry.rfind("TREVOLUX_MACHINE=", 0) == 0)
            continue;
        runtime |= entry.rfind("XDG_RUNTIME_DIR=", 0) == 0 && entry.size() > 16;
        env.push_back(entry);
    }
    env.push_back("TREVOLUX_WINDIR=" + windir);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    if (!runtime && MakeFolders(windir + "/runtime")) env.push_back("XDG_RUNTIME_DIR=" + windir + "/runtime");
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

void CloseFd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Logs what the helper said so far, a line at a time; keeps its complaint.
void DrainMessages(ScanJob& job, bool all) {
    if (job.err >= 0) {
        char buffer[1024];
        for (;;) {
            const ssize_t n = read(job.err, buffer, sizeof buffer);
            if (n > 0) {
                job.messages.append(buffer, static_cast<size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            break;
        }
    }
    for (size_t end; (end = job.messages.find('\n')) != std::string::npos || (all && !job.messages.empty());) {
        if (end == std::string::npos) end = job.messages.size();
        const std::string line = job.messages.substr(0, end);
        job.messages.erase(0, std::min(end + 1, job.messages.size()));
        if (line.empty()) continue;
        Debug(kTrace, "helper: %s", line.c_str());
        if (line.rfind("twacquire: ", 0) == 0) job.reason = line.substr(11);
    }
}

// Reaps the helper (after stopping it when asked) and says how it ended.
SANE_Status ReapHelper(ScanJob& job, bool stop) {
    const pid_t pid = job.pid.exchange(0);
    if (pid <= 0) return SANE_STATUS_CANCELLED;  // sane_cancel took it
    if (stop) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        switch (WEXITSTATUS(status)) {
            case kHelperDone: return SANE_STATUS_GOOD;
            case kHelperNoRoom: return SANE_STATUS_NO_MEM;
            default: return SANE_STATUS_IO_ERROR;
        }
    }
    return stop ? SANE_STATUS_CANCELLED : SANE_STATUS_IO_ERROR;
}

// Ends the job and says once how: `whenDone` when the helper finished well or
// was stopped here, else what its exit status says; cancelled when cancelled.
SANE_Status End(ScanJob& job, SANE_Status whenDone, bool stop) {
    const SANE_Status helper = ReapHelper(job, stop);
    DrainMessages(job, true);
    SANE_Status status = stop || helper == SANE_STATUS_GOOD ? whenDone : helper;
    if (job.cancelled.load()) status = SANE_STATUS_CANCELLED;
    if (job.running) {
        if (status == SANE_STATUS_EOF) Debug(kInfo, "scan done");
        else if (status == SANE_STATUS_CANCELLED) Debug(kInfo, "scan cancelled");
        else Debug(kError, "scan failed (status %d): %s", static_cast<int>(status),
                   job.reason.empty() ? "the helper gave no reason" : job.reason.c_str());
        job.ending = status;
    }
    job.running = false;
    CloseFd(job.out);
    CloseFd(job.err);
    return job.ending;
}

// Parses a complete raw PNM header at the start of `text`; the count of its
// bytes, 0 while incomplete, -1 when it is no raw PNM.
long ParseHeader(const std::string& text, int* kind, long* width, long* height) {
    if (text.size() < 2) return 0;
    if (text[0] != 'P' || text[1] < '4' || text[1] > '6') return -1;
    *kind = text[1] - '0';
    long values[3] = {0, 0, 255};
    const int wanted = *kind == 4 ? 2 : 3;
    size_t i = 2;
    for (int v = 0; v < wanted; ++v) {
        for (;;) {  // blanks and comments
            if (i >= text.size()) return 0;
            if (text[i] == '#') {
                const size_t nl = text.find('\n', i);
                if (nl == std::string::npos) return 0;
                i = nl + 1;
            } else if (std::isspace(static_cast<unsigned char>(text[i]))) {
                ++i;
            } else {
                break;
            }
        }
        if (!std::isdigit(static_cast<unsigned char>(text[i]))) return -1;
        long n = 0;
        for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
            n = n * 10 + (text[i] - '0');
            if (n > 1000000) return -1;
        }
        if (i >= text.size()) return 0;
        values[v] = n;
    }
    if (!std::isspace(static_cast<unsigned char>(text[i]))) return -1;
    if (values[2] != 255) return -1;
    *width = values[0];
    *height = values[1];
    return static_cast<long>(i + 1);
}

bool HeaderMatches(const SANE_Parameters& p, int kind, long width, long height) {
    const int expected = p.format == SANE_FRAME_RGB ? 6 : p.depth == 1 ? 4 : 5;
    return kind == expected && width == p.pixels_per_line && height == p.lines;
}

// Reads the PNM header; SANE_STATUS_GOOD when it is complete (or, without
// blocking, when more must come first), another status when the job ended.
SANE_Status ReadHeader(ScanJob& job) {
    char buffer[256];
    while (!job.headerRead) {
        const ssize_t n = read(job.out, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            if (job.cancelled.load()) return End(job, SANE_STATUS_CANCELLED, true);
            continue;
        }
        if (n < 0 && errno == EAGAIN) return SANE_STATUS_GOOD;
        if (n <= 0) return End(job, SANE_STATUS_IO_ERROR, n < 0);
        job.header.append(buffer, static_cast<size_t>(n));
        int kind = 0;
        long width = 0, height = 0;
        const long size = ParseHeader(job.header, &kind, &width, &height);
        if (size == 0 && job.header.size() < 4096) continue;
        if (size <= 0) {
            job.reason = "the helper wrote no PNM image";
            return End(job, SANE_STATUS_IO_ERROR, true);
        }
        if (!HeaderMatches(job.params, kind, width, height)) {
            job.reason = "the helper's image is " + std::to_string(width) + " x " + std::to_string(height) +
                         " (P" + std::to_string(kind) + "), not the " + std::to_string(job.params.pixels_per_line) +
                         " x " + std::to_string(job.params.lines) + " announced";
            return End(job, SANE_STATUS_IO_ERROR, true);
        }
        job.ahead.assign(job.header.begin() + size, job.header.end());
        job.header.clear();
        job.headerRead = true;
    }
    return SANE_STATUS_GOOD;
}

}  // namespace

std::string CardWindowsDirectory(const Card& card) {
    std::string base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/') base = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home == '/') base = std::string(home) + "/.config";
    else return "";
    char leaf[32];
    std::snprintf(leaf, sizeof leaf, "/trevolux/sane-%x", card.port);
    const std::string dir = base + leaf;
    return MakeFolders(dir) ? dir : "";
}

SANE_Status StartScan(ScanJob& job, const Card& card, const ScanRequest& r) {
    FinishScan(job);
    job.cancelled.store(false);
    job.headerRead = false;
    job.header.clear();
    job.ahead.clear();
    job.messages.clear();
    job.reason.clear();
    job.ending = SANE_STATUS_GOOD;
    job.params = ParametersOf(r);
    job.remaining = static_cast<size_t>(job.params.bytes_per_line) * static_cast<size_t>(job.params.lines);

    const std::string windir = CardWindowsDirectory(card);
    if (windir.empty()) {
        Debug(kError, "cannot make the backend's Windows directory (is HOME set?)");
        return SANE_STATUS_ACCESS_DENIED;
    }
    const std::string helper = HelperPath();
    if (helper.empty()) {
        Debug(kError, "the helper twacquire was not found beside the backend");
        return SANE_STATUS_IO_ERROR;
    }
    std::vector<std::string> args = HelperArguments(helper, card, r), env = HelperEnvironment(windir);
    std::vector<char*> argv = Pointers(args), envp = Pointers(env);
    for (const std::string& a : args) Debug(kTrace, "helper argument: %s", a.c_str());

    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0) return SANE_STATUS_NO_MEM;
    if (pipe2(err, O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return SANE_STATUS_NO_MEM;
    }
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // The child: only async-signal-safe calls until exec. Its own process
        // group keeps a terminal's Ctrl+C for the front end, which cancels;
        // it dies with the thread that started it.
        setpgid(0, 0);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        const int null = open("/dev/null", O_RDONLY);
        if (null < 0 || dup2(null, 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) _exit(127);
        close_range(3, ~0U, 0);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    if (pid < 0) {
        close(out[0]);
        close(err[0]);
        Debug(kError, "cannot start the helper: %s", std::strerror(errno));
        return SANE_STATUS_NO_MEM;
    }
    setpgid(pid, pid);
    job.out = out[0];
    job.err = err[0];
    fcntl(job.err, F_SETFL, fcntl(job.err, F_GETFL) | O_NONBLOCK);
    SetNonBlocking(job, job.nonBlocking);
    job.running = true;
    job.pid.store(pid);
    Debug(kInfo, "scan started: helper %d, %d x %d pixels", static_cast<int>(pid), job.params.pixels_per_line,
          job.params.lines);
    return SANE_STATUS_GOOD;
}

SANE_Status ReadScan(ScanJob& job, SANE_Byte* data, SANE_Int max, SANE_Int* length) {
    *length = 0;
    if (!job.running) return job.ending;
    if (job.cancelled.load()) return End(job, SANE_STATUS_CANCELLED, true);
    DrainMessages(job, false);
    if (SANE_Status status = ReadHeader(job); status != SANE_STATUS_GOOD || !job.headerRead) return status;
    if (job.remaining == 0) return End(job, SANE_STATUS_EOF, false);
    const size_t want = std::min(static_cast<size_t>(max), job.remaining);
    if (!job.ahead.empty()) {
        const size_t n = std::min(want, job.ahead.size());
        std::memcpy(data, job.ahead.data(), n);
        job.ahead.erase(job.ahead.begin(), job.ahead.begin() + static_cast<long>(n));
        job.remaining -= n;
        *length = static_cast<SANE_Int>(n);
        return SANE_STATUS_GOOD;
    }
    for (;;) {
        const ssize_t n = read(job.out, data, want);
        if (n > 0) {
            job.remaining -= static_cast<size_t>(n);
            *length = static_cast<SANE_Int>(n);
            return SANE_STATUS_GOOD;
        }
        if (n < 0 && errno == EINTR && !job.cancelled.load()) continue;
        if (n < 0 && errno == EAGAIN) return SANE_STATUS_GOOD;
        // The pipe ended before the image did.
        if (job.reason.empty()) job.reason = "the helper's image ended early";
        return End(job, SANE_STATUS_IO_ERROR, n < 0);
    }
}

void CancelScan(ScanJob& job) {
    const int saved = errno;
    job.cancelled.store(true);
    const pid_t pid = job.pid.exchange(0);
    if (pid > 0) {
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        int status;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    errno = saved;
}

SANE_Status FinishScan(ScanJob& job) {
    if (job.out < 0 && job.err < 0 && job.pid.load() == 0) return job.ending;
    return End(job, SANE_STATUS_CANCELLED, true);
}

SANE_Status SetNonBlocking(ScanJob& job, bool nonBlocking) {
    job.nonBlocking = nonBlocking;
    if (job.out < 0) return SANE_STATUS_GOOD;
    const int flags = fcntl(job.out, F_GETFL);
    if (flags < 0 || fcntl(job.out, F_SETFL, nonBlocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) < 0)
        return SANE_STATUS_IO_ERROR;
    return SANE_STATUS_GOOD;
}

}  // namespace trevolux_sane
