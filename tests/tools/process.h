// Running the tools as a user would: a program with its own output, input,
// folder and environment, or on a pseudo-terminal, typed at key by key.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The build folder: $TREVOLUX_BUILD, else the one this test program was built in.
std::string ToolsBuildDir();

struct RunResult {
    int exitCode = -1;  // -1 when it did not end by itself
    std::string out, err;
};

// Runs `program` with `args` in `folder`, standard input from `input`,
// `env` ("NAME=value") added to this process's environment.
RunResult RunProgram(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
                     const std::vector<std::string>& env = {}, const std::string& input = {},
                     int timeoutMs = 20000);

// A program on a pseudo-terminal of 80 x 25.
class PtyProgram {
public:
    PtyProgram(const std::string& program, const std::vector<std::string>& args, const std::string& folder,
               const std::vector<std::string>& env = {});
    ~PtyProgram();  // kills it if it still runs

    // Reads until the screen output holds `text` after `from` (a position in
    // output()); false when it did not come within `timeoutMs`.
    bool WaitFor(const std::string& text, size_t from = 0, int timeoutMs = 10000);
    void Type(const std::string& keys);
    // Reads what comes for `ms` milliseconds.
    void Drain(int ms);
    // Waits for the end; the exit code, or -1 (and it is killed) after `timeoutMs`.
    int Wait(int timeoutMs = 10000);
    // Whether the terminal echoes typed keys (as a shell leaves it).
    bool Echoes() const;
    // Waits until the terminal echoes or not, as `echoes` says.
    bool WaitForEcho(bool echoes, int timeoutMs = 10000);
    // The terminal back in line mode with echo, as a shell puts it.
    void SetLineMode();
    void Signal(int sig);
    // What the terminal received so far, carriage returns removed.
    std::string output() const;

private:
    bool ReadSome(int timeoutMs);
    pid_t pid_ = -1;
    int master_ = -1;
    std::string raw_;
};

// An X server of the test's own (Xvfb on the first free display number).
class XvfbServer {
public:
    XvfbServer();
    ~XvfbServer();  // stops it
    // ":N", or empty when it did not start.
    const std::string& display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

// A display number that no X server serves (no socket, no lock file).
std::string UnservedDisplay();
