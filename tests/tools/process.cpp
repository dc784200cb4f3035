/*
 * Starts child programs for tests and collects what they print and how they end. Two routes share
 * the same exec and exit-status helpers: pipes, which run a program to its end in one call, and a
 * pseudo-terminal, whose object stays alive so a test can alternate typing and reading. Waits on
 * either route are bounded by a steady-clock deadline worked out once at the start. A child must
 * be reaped exactly once, so a pid of -1 marks one already collected. The rest finds the build
 * folder and X display numbers, and runs an Xvfb server.
 */
#include "tests/tools/process.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <cstdlib>
#include <cstring>

namespace {

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point end) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    return left < 0 ? 0 : static_cast<int>(left);
}

// Runs in the forked child and must not return into the test's code. _exit skips the exit handlers
// and stdio buffers copied from the parent. Code 126 means the folder could not be entered, 127
// that the program did not start.
[[noreturn]] void Exec(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                       const std::vector<std::string>& env) {
    if (!folder.empty() && chdir(folder.c_str()) != 0) _exit(126);
    // putenv keeps the pointer it is given, hence a copy that is never freed; exec replaces the
    // memory anyway.
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
}

// Death by a signal becomes 128 plus its number, as shells report it: SIGKILL (9) gives 137.
int ExitCode(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }

// Waits for the child until `end`; kills it then.
int Reap(pid_t pid, Clock::time_point end) {
    int status = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
        if (MsLeft(end) == 0) {
            kill(pid, SIGKILL);
            // Blocks only briefly after SIGKILL, and keeps the child from staying a zombie.
            waitpid(pid, &status, 0);
            return -1;
        }
        usleep(5000);
    }
    return ExitCode(status);
}

}  // namespace

std::string ToolsBuildDir() {
    if (const char* dir = std::getenv("TREVOLUX_BUILD")) return dir;
    char self[4096];
    // readlink adds no terminating zero, so the length comes from its result.
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path(self, n > 0 ? static_cast<size_t>(n) : 0);
    // For example /b/bin/tests becomes /b/bin here and /b on the next line.
    path = path.substr(0, path.rfind('/'));  // bin
    return path.substr(0, path.rfind('/'));
}

RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                     const std::vector<std::string>& env, const std::string& input, int timeoutMs) {
    int in[2], out[2], err[2];
    if (pipe(in) || pipe(out) || pipe(err)) return {};
    pid_t pid = fork();
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        // A child still holding in[1] would never see the end of its own input.
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
        Exec(program, args, folder, env);
    }
    // With the parent's copies of the write ends open, reading out and err would never reach end
    // of file.
    close(in[0]);
    close(out[1]);
    close(err[1]);
    // A program that ends without reading its input would otherwise kill the test process with
    // SIGPIPE; now the write just fails.
    signal(SIGPIPE, SIG_IGN);
    if (!input.empty() && write(in[1], input.data(), input.size()) < 0) {
    }
    close(in[1]);
    RunResult r;
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Both pipes are watched together, so a child that fills one is not stuck while the other is
    // read. Setting fd to -1 makes poll skip a finished pipe.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0 && MsLeft(end) > 0) {
        if (poll(fds, 2, MsLeft(end)) <= 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
            if (got <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? r.out : r.err).append(buffer, static_cast<size_t>(got));
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0) close(f.fd);
    // Uses the same deadline as the reading. After a timeout the output gathered so far is kept,
    // with exit code -1.
    r.exitCode = Reap(pid, end);
    return r;
}

PtyProgram::PtyProgram(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                       const std::vector<std::string>& env) {
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) Exec(program, args, folder, env);
    if (master_ >= 0) fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyProgram::~PtyProgram() {
    if (pid_ > 0) {
        int status;
        if (waitpid(pid_, &status, WNOHANG) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
        }
    }
    if (master_ >= 0) close(master_);
}

// False means silence for the whole timeout or a failed read, which is also how Linux reports that
// the program's side of the terminal has closed.
bool PtyProgram::ReadSome(int timeoutMs) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, timeoutMs) <= 0) return false;
    char buffer[4096];
    ssize_t got = read(master_, buffer, sizeof buffer);
    if (got <= 0) return false;
    raw_.append(buffer, static_cast<size_t>(got));
    return true;
}

// Searches before looking at the clock, so text that has already arrived is found even with a
// timeout of 0.
bool PtyProgram::WaitFor(const std::string& text, size_t from, int timeoutMs) {
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::string now = output();
        if (now.size() >= from && now.find(text, from) != std::string::npos) return true;
        if (MsLeft(end) == 0) return false;
        ReadSome(std::min(MsLeft(end), 50));
    }
}

void PtyProgram::Type(const std::string& keys) {
    if (write(master_, keys.data(), keys.size()) < 0) {
    }
}

void PtyProgram::Drain(int ms) {
    auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (MsLeft(end) > 0) ReadSome(MsLeft(end));
}

int PtyProgram::Wait(int timeoutMs) {
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    int code = -1;
    int status = 0;
    for (;;) {
        // Reading while waiting matters: a program blocked on a full terminal buffer would never
        // exit.
        ReadSome(10);
        pid_t done = waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            code = ExitCode(status);
            // Output written just before the exit may still be queued, so it is read until 20 ms
            // pass without any.
            while (ReadSome(20)) {
            }
            // Keeps the destructor and Signal from touching a pid the system may have given to
            // another process.
            pid_ = -1;
            return code;
        }
        if (MsLeft(end) == 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &status, 0);
            pid_ = -1;
            return -1;
        }
    }
}

bool PtyProgram::WaitForEcho(bool echoes, int timeoutMs) {
    auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Echoes() != echoes) {
        if (MsLeft(end) == 0) return false;
        ReadSome(std::min(MsLeft(end), 20));
    }
    return true;
}

void PtyProgram::SetLineMode() {
    termios t{};
    if (tcgetattr(master_, &t) != 0) return;
    t.c_lflag |= ECHO | ICANON;
    // Turns the carriage return sent by the Enter key into the newline that ends a line.
    t.c_iflag |= ICRNL;
    tcsetattr(master_, TCSANOW, &t);
}

void PtyProgram::Signal(int sig) {
    if (pid_ > 0) kill(pid_, sig);
}

bool PtyProgram::Echoes() const {
    termios t{};
    return tcgetattr(master_, &t) == 0 && (t.c_lflag & ECHO) && (t.c_lflag & ICANON);
}

// Positions count without carriage returns: in "a\r\nb" the b is at 2, not 3. WaitFor's `from`
// must be taken from this string.
std::string PtyProgram::output() const {
    std::string s;
    s.reserve(raw_.size());
    for (char c : raw_)
        if (c != '\r') s += c;
    return s;
}

XvfbServer::XvfbServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
        close(fds[0]);
        int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        // Xvfb picks a free display itself and writes its number and a newline to this inherited
        // descriptor.
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // If Xvfb fails to start, the read then ends at once instead of lasting the full 20 seconds.
    close(fds[1]);
    // The server writes its number once it takes connections.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    auto end = Clock::now() + std::chrono::seconds(20);
    char c;
    while (MsLeft(end) > 0 && poll(&p, 1, MsLeft(end)) > 0 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (!number.empty()) display_ = ":" + number;
}

XvfbServer::~XvfbServer() {
    if (pid_ <= 0) return;
    // SIGTERM rather than SIGKILL lets the server remove its socket and lock file.
    kill(pid_, SIGTERM);
    int status;
    waitpid(pid_, &status, 0);
}

std::string UnservedDisplay() {
    // Either file alone marks a number as taken: with only /tmp/.X150-lock present, the result is
    // ":151". Nothing reserves the number returned.
    for (int n = 150; n < 1000; ++n) {
        std::string socket = "/tmp/.X11-unix/X" + std::to_string(n), lock = "/tmp/.X" + std::to_string(n) + "-lock";
        if (access(socket.c_str(), F_OK) != 0 && access(lock.c_str(), F_OK) != 0) return ":" + std::to_string(n);
    }
    return ":999";
}
