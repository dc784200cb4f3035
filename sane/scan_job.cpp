#include "sane/scan_job.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <dirent.h>
#include <ftw.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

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

// Writable by the effective user (saned may have changed only that one).
bool Writable(const std::string& dir) { return faccessat(AT_FDCWD, dir.c_str(), W_OK | X_OK, AT_EACCESS) == 0; }

// A folder of ours alone: made 0700 when missing, and refused when it is a
// link, someone else's, or open to others (the system temporary folder is shared).
bool OwnPrivateFolder(const std::string& dir) {
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    return lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid() &&
           (st.st_mode & 077) == 0 && Writable(dir);
}

std::string EnvFolder(const char* name) {
    const char* value = std::getenv(name);
    return value && *value == '/' ? value : "";
}

// The candidates for the settings folder, in the order they are tried.
std::vector<std::string> SettingsFolders() {
    std::vector<std::string> folders;
    if (std::string runtime = EnvFolder("XDG_RUNTIME_DIR"); !runtime.empty()) folders.push_back(runtime + "/trevolux-sane");
    // The home the password file gives: saned's HOME may be root's, or unset.
    std::vector<char> buffer(16384);
    passwd entry{}, *found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found && found->pw_dir &&
        found->pw_dir[0] == '/')
        folders.push_back(std::string(found->pw_dir) + "/.cache/trevolux-sane");
    std::string temp = EnvFolder("TMPDIR");
    if (temp.empty()) temp = "/tmp";
    folders.push_back(temp + "/trevolux-sane-" + std::to_string(geteuid()));
    return folders;
}

bool UsableFolder(const std::string& dir, bool shared) {
    if (shared) return OwnPrivateFolder(dir);
    return MakeFolders(dir) && Writable(dir);
}

// Goes on past an entry it cannot remove: the rest still goes.
int RemoveEntry(const char* path, const struct stat*, int, FTW*) {
    remove(path);
    return 0;
}

void RemoveTree(const std::string& dir) {
    if (!dir.empty()) nftw(dir.c_str(), RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string CardTag(const Card& card) {
    char tag[16];
    std::snprintf(tag, sizeof tag, "card-%x", card.port);
    return tag;
}

// The private folders of earlier scans of the card whose process died
// before it removed them (the card's lock is ours, so none is in use).
void RemoveStaleFolders(const std::string& folder, const Card& card) {
    const std::string prefix = CardTag(card) + "-scan-";
    if (DIR* dir = opendir(folder.c_str())) {
        while (const dirent* e = readdir(dir))
            if (std::strncmp(e->d_name, prefix.c_str(), prefix.size()) == 0) RemoveTree(folder + "/" + e->d_name);
        closedir(dir);
    }
}

// twacquire beside the backend: the build tree keeps it in ../bin, an
// installation in the prefix's bin folder.
std::string HelperPath() {
    // Where the library really lies: the dll backend may load it through a link.
    Dl_info info{};
    char real[PATH_MAX];
    if (!dladdr(reinterpret_cast<void*>(&HelperPath), &info) || !info.dli_fname || !realpath(info.dli_fname, real))
        return "";
    std::string dir = real;
    dir.erase(dir.rfind('/'));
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
    std::vector<std::string> args = {helper,    "--rows",          "--model",         ModelKey(r.model),
                                     "--port",  port,              "--irq",           std::to_string(card.irq),
                                     "--speed", Number(r.speed),   "--mode",          kModeKeys[r.mode],
                                     "--length", Number(r.height / 100.0), "--timeout", std::to_string(r.timeOut)};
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
// no display of its own. Qt wants a runtime folder of the user's own (0700),
// else it makes one in the temporary folder and leaves it there; saned may
// pass root's, or none: the helper then gets one inside its private folder,
// and that folder as its home when it has none to write to.
std::vector<std::string> HelperEnvironment(const std::string& windir) {
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("TREVOLUX_WINDIR=", 0) == 0 || entry.rfind("QT_QPA_PLATFORM=", 0) == 0 ||
            entry.rfind("TREVOLUX_MACHINE=", 0) == 0 || entry.rfind("XDG_RUNTIME_DIR=", 0) == 0 ||
            entry.rfind("HOME=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back("TREVOLUX_WINDIR=" + windir);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    const std::string runtime = EnvFolder("XDG_RUNTIME_DIR");
    struct stat st {};
    if (!runtime.empty() && stat(runtime.c_str(), &st) == 0 && st.st_uid == geteuid() && (st.st_mode & 077) == 0)
        env.push_back("XDG_RUNTIME_DIR=" + runtime);
    else if (MakeFolders(windir + "/runtime"))
        env.push_back("XDG_RUNTIME_DIR=" + windir + "/runtime");
    const std::string home = EnvFolder("HOME");
    env.push_back("HOME=" + (!home.empty() && Writable(home) ? home : windir));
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

// Async-signal-safe: the card is free again.
void ReleaseCard(ScanJob& job) {
    const int fd = job.lock.exchange(-1);
    if (fd >= 0) close(fd);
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
    CloseFd(job.alive);
    RemoveTree(job.windir);
    job.windir.clear();
    ReleaseCard(job);
    return job.ending;
}

double Seconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

// The stream's first line, checked against the image announced; false with
// the reason when it is no row stream or another image.
bool TakeHeader(ScanJob& job, const std::string& line) {
    int version = 0, width = 0, height = 0, bits = 0, xdpi = 0, ydpi = 0;
    unsigned rowBytes = 0;
    if (std::sscanf(line.c_str(), "TREVOLUX-ROWS %d %d %d %d %u %d %d", &version, &width, &height, &bits, &rowBytes,
                    &xdpi, &ydpi) != 7 ||
        version != 1) {
        job.reason = "the helper wrote no row stream";
        return false;
    }
    const SANE_Parameters& p = job.params;
    const int depth = bits == 24 ? 8 : bits;
    if (width != p.pixels_per_line || depth != p.depth || static_cast<int>(rowBytes) != p.bytes_per_line ||
        (bits == 24) != (p.format == SANE_FRAME_RGB)) {
        job.reason = "the helper's image is " + std::to_string(width) + " pixels of " + std::to_string(bits) +
                     " bits, not the " + std::to_string(p.pixels_per_line) + " of " +
                     std::to_string(p.format == SANE_FRAME_RGB ? 24 : p.depth) + " announced";
        return false;
    }
    return true;
}

// What the stream's last line says: EOF after rows, else an error.
SANE_Status TakeEnd(ScanJob& job, const std::string& line) {
    char how[16] = "";
    unsigned rows = 0;
    if (std::sscanf(line.c_str(), "E %15s %u", how, &rows) != 2) {
        job.reason = "the helper's row stream ended oddly";
        return SANE_STATUS_IO_ERROR;
    }
    const std::string h = how;
    if ((h == "done" || h == "ended") && job.rowsPassed > 0) {
        Debug(kInfo, "%ld rows (%s); last row at %.3f s, end at %.3f s", job.rowsPassed,
              h == "done" ? "the length asked" : "the hand stopped before the length", job.lastRow - job.started,
              Seconds() - job.started);
        return SANE_STATUS_EOF;
    }
    if (h == "done" || h == "ended") {
        job.reason = "no row came before tl-y or the end";
        return SANE_STATUS_IO_ERROR;
    }
    return SANE_STATUS_IO_ERROR;  // the helper's message says why
}

// Passes on the image bytes the buffer holds, up to `max`; SANE_STATUS_GOOD
// while the stream goes on, another status when it has ended.
SANE_Status Parse(ScanJob& job, SANE_Byte* data, SANE_Int max, SANE_Int* length) {
    std::string& in = job.in;
    while (job.at < in.size()) {
        if (!job.headerRead) {
            const size_t nl = in.find('\n', job.at);
            if (nl == std::string::npos) {
                if (in.size() - job.at > 256) return job.reason = "the helper wrote no row stream", SANE_STATUS_IO_ERROR;
                break;
            }
            if (!TakeHeader(job, in.substr(job.at, nl - job.at))) return SANE_STATUS_IO_ERROR;
            // The source is about to start the card: its settle second begins.
            Debug(kInfo, "helper ready at %.3f s: the card starts", Seconds() - job.started);
            job.at = nl + 1;
            job.headerRead = true;
            continue;
        }
        if (job.rowLeft == 0) {
            if (*length > 0) break;  // the end is reported on the next call
            if (in[job.at] == 'R') {
                ++job.at;
                job.rowLeft = static_cast<size_t>(job.params.bytes_per_line);
                continue;
            }
            if (in[job.at] != 'E') return job.reason = "the helper's row stream is broken", SANE_STATUS_IO_ERROR;
            const size_t nl = in.find('\n', job.at);
            if (nl == std::string::npos) break;
            return TakeEnd(job, in.substr(job.at, nl - job.at));
        }
        const bool dropping = job.skip > 0;
        size_t n = std::min(job.rowLeft, in.size() - job.at);
        if (!dropping) n = std::min(n, static_cast<size_t>(max - *length));
        if (n == 0) break;
        if (!dropping) std::memcpy(data + *length, in.data() + job.at, n);
        if (!dropping) *length += static_cast<SANE_Int>(n);
        job.at += n;
        job.rowLeft -= n;
        if (job.rowLeft == 0) {
            if (dropping) {
                --job.skip;
            } else {
                job.lastRow = Seconds();
                if (++job.rowsPassed == 1) Debug(kInfo, "first row at %.3f s", job.lastRow - job.started);
            }
        }
    }
    if (job.at == in.size()) {
        in.clear();
        job.at = 0;
    } else if (job.at > 65536) {
        in.erase(0, job.at);
        job.at = 0;
    }
    return SANE_STATUS_GOOD;
}

void ResetStream(ScanJob& job) {
    job.in.clear();
    job.at = 0;
    job.headerRead = false;
    job.rowLeft = 0;
    job.rowsPassed = 0;
    job.messages.clear();
    job.reason.clear();
    job.ending = SANE_STATUS_GOOD;
}

// Takes the card's lock in `folder`: SANE_STATUS_DEVICE_BUSY when another
// scan holds it, SANE_STATUS_IO_ERROR when the file cannot be made there.
SANE_Status LockCard(ScanJob& job, const std::string& folder, const Card& card) {
    const std::string path = folder + "/" + CardTag(card) + ".lock";
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return SANE_STATUS_IO_ERROR;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        return errno == EWOULDBLOCK ? SANE_STATUS_DEVICE_BUSY : SANE_STATUS_IO_ERROR;
    }
    job.lock.store(fd);
    return SANE_STATUS_GOOD;
}

// The card's lock and a private Windows directory for the scan, in the first
// settings folder where both can be made.
SANE_Status Prepare(ScanJob& job, const Card& card) {
    const std::vector<std::string> folders = SettingsFolders();
    for (size_t i = 0; i < folders.size(); ++i) {
        const std::string& folder = folders[i];
        if (!UsableFolder(folder, i + 1 == folders.size())) {
            Debug(kTrace, "settings folder %s is not usable", folder.c_str());
            continue;
        }
        const SANE_Status locked = LockCard(job, folder, card);
        if (locked == SANE_STATUS_DEVICE_BUSY) {
            Debug(kError, "card %x is scanning for another program", card.port);
            return locked;
        }
        if (locked != SANE_STATUS_GOOD) continue;
        RemoveStaleFolders(folder, card);
        std::string windir = folder + "/" + CardTag(card) + "-scan-XXXXXX";
        if (mkdtemp(windir.data())) {
            job.windir = windir;
            return SANE_STATUS_GOOD;
        }
        ReleaseCard(job);
    }
    Debug(kError, "no writable folder for the backend's settings (tried $XDG_RUNTIME_DIR, the home folder and the "
                  "temporary folder)");
    return SANE_STATUS_IO_ERROR;
}

}  // namespace

SANE_Status StartScan(ScanJob& job, const Card& card, const ScanRequest& r) {
    FinishScan(job);
    job.cancelled.store(false);
    ResetStream(job);
    job.params = ParametersOf(r);
    job.skip = SkippedRows(r);
    job.started = Seconds();

    const std::string helper = HelperPath();
    if (helper.empty()) {
        Debug(kError, "the helper twacquire was not found beside the backend");
        return SANE_STATUS_IO_ERROR;
    }
    if (SANE_Status status = Prepare(job, card); status != SANE_STATUS_GOOD) return status;
    std::vector<std::string> args = HelperArguments(helper, card, r), env = HelperEnvironment(job.windir);
    std::vector<char*> argv = Pointers(args), envp = Pointers(env);
    for (const std::string& a : args) Debug(kTrace, "helper argument: %s", a.c_str());

    // out: the rows; err: its messages; alive: its standard input, whose
    // write end only this process holds, so that its end tells the helper
    // this process is gone (whichever thread started the scan).
    int out[2] = {-1, -1}, err[2] = {-1, -1}, alive[2] = {-1, -1};
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0 || pipe2(alive, O_CLOEXEC) != 0) {
        for (int fd : {out[0], out[1], err[0], err[1], alive[0], alive[1]})
            if (fd >= 0) close(fd);
        FinishScan(job);
        return SANE_STATUS_NO_MEM;
    }
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    const pid_t pid = fork();
    if (pid == 0) {
        // The child: only async-signal-safe calls until exec. Its own process
        // group keeps a terminal's Ctrl+C for the front end, which cancels.
        // Real ids equal to the effective ones (saned may have changed only
        // those): no secure-execution mode, so the helper's loader takes
        // $ORIGIN, and no way back to the parent's privileges.
        setpgid(0, 0);
        if (setresgid(gid, gid, gid) != 0 || setresuid(uid, uid, uid) != 0) _exit(127);
        if (dup2(alive[0], 0) < 0 || dup2(out[1], 1) < 0 || dup2(err[1], 2) < 0) _exit(127);
        close_range(3, ~0U, 0);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    close(alive[0]);
    if (pid < 0) {
        close(out[0]);
        close(err[0]);
        close(alive[1]);
        Debug(kError, "cannot start the helper: %s", std::strerror(errno));
        FinishScan(job);
        return SANE_STATUS_NO_MEM;
    }
    setpgid(pid, pid);
    job.out = out[0];
    job.err = err[0];
    job.alive = alive[1];
    fcntl(job.err, F_SETFL, fcntl(job.err, F_GETFL) | O_NONBLOCK);
    SetNonBlocking(job, job.nonBlocking);
    job.running = true;
    job.pid.store(pid);
    Debug(kInfo, "scan started: helper %d, %d pixels a row, up to %d rows", static_cast<int>(pid),
          job.params.pixels_per_line, r.height * r.ydpi / 100 - job.skip);
    return SANE_STATUS_GOOD;
}

SANE_Status ReadScan(ScanJob& job, SANE_Byte* data, SANE_Int max, SANE_Int* length) {
    *length = 0;
    if (!job.running) return job.ending;
    for (;;) {
        if (job.cancelled.load()) return End(job, SANE_STATUS_CANCELLED, true);
        const SANE_Status parsed = Parse(job, data, max, length);
        if (parsed != SANE_STATUS_GOOD) return End(job, parsed, parsed != SANE_STATUS_EOF);
        if (*length > 0) return SANE_STATUS_GOOD;
        // Only when the rows read are used up: a front end may read a byte at a time.
        DrainMessages(job, false);
        char buffer[65536];
        const ssize_t n = read(job.out, buffer, sizeof buffer);
        if (n > 0) {
            job.in.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return SANE_STATUS_GOOD;
        // The pipe ended before the stream did: cancelled, or the helper died.
        if (job.reason.empty() && !job.cancelled.load()) job.reason = "the helper ended before the image did";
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
    ReleaseCard(job);
    errno = saved;
}

SANE_Status FinishScan(ScanJob& job) {
    if (job.out < 0 && job.err < 0 && job.alive < 0 && job.lock.load() < 0 && job.pid.load() == 0 && job.windir.empty())
        return job.ending;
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
