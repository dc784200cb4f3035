#include "platform/dos/console.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace plat {
namespace {

// Code page 437, characters 0 to 31 (as DOS draws them) and 127 to 255.
constexpr char16_t kLow[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC};
constexpr char16_t kHigh[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

struct Console {
    bool opened = false;
    bool isTerminal = false;
    termios saved{};
    termios raw{};
    int lookahead = -2;      // a byte read but not yet taken; -2: none, -1: end of input
    bool lastWasCr = false;  // an LF right after a CR is the same Enter
    bool ended = false;
};
Console g_console;
std::mutex g_pushedLock;
std::deque<int> g_pushed;

void OnSignal(int sig) {
    // Only async-signal-safe calls here: put the terminal back and die of the signal.
    if (g_console.isTerminal) tcsetattr(STDIN_FILENO, TCSANOW, &g_console.saved);
    std::signal(sig, SIG_DFL);
    std::raise(sig);
}

// Key-at-a-time input again, once this program has the terminal: a program
// continued in the background would only be stopped by touching it, and
// gets it back (with SIGCONT again) when it is brought to the foreground.
bool OwnsTerminal() { return g_console.isTerminal && tcgetpgrp(STDIN_FILENO) == getpgrp(); }

void RetakeTerminal() {
    if (OwnsTerminal()) tcsetattr(STDIN_FILENO, TCSANOW, &g_console.raw);
}

void OnContinue(int) {
    int saved = errno;
    RetakeTerminal();
    errno = saved;
}

// Ctrl+Z: the shell gets the terminal as it gave it, then the program stops
// here; when it goes on (fg, or at once when no shell can stop it) it takes
// the terminal again.
void OnStop(int sig) {
    int saved = errno;
    if (OwnsTerminal()) tcsetattr(STDIN_FILENO, TCSANOW, &g_console.saved);
    std::signal(sig, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, sig);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);  // blocked while this handler runs
    std::raise(sig);
    std::signal(sig, OnStop);
    RetakeTerminal();
    errno = saved;
}

// One byte from standard input within `timeoutMs` (-1: wait). -1 at the end
// of the input, -2 when nothing came in time.
int ReadByte(int timeoutMs) {
    for (;;) {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        int n = poll(&p, 1, timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) return -2;
        unsigned char c;
        ssize_t got = read(STDIN_FILENO, &c, 1);
        if (got == 1) return c;
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return -1;
    }
}

// Fills the lookahead without waiting longer than `timeoutMs`; false when
// nothing is there. Drops the LF of a CR LF pair.
bool Fill(int timeoutMs) {
    for (;;) {
        if (g_console.ended) {
            g_console.lookahead = -1;
            return true;
        }
        if (g_console.lookahead == -2) {
            int b = ReadByte(timeoutMs);
            if (b == -2) return false;
            if (b == -1) g_console.ended = true;
            g_console.lookahead = b;
        }
        if (g_console.lookahead == '\n' && g_console.lastWasCr) {
            g_console.lastWasCr = false;
            g_console.lookahead = -2;
            continue;
        }
        return true;
    }
}

int Take() {
    int b = g_console.lookahead;
    if (b != -1) g_console.lookahead = -2;
    g_console.lastWasCr = (b == '\r');
    return b;
}

// The rest of a terminal's escape sequence for a cursor or function key.
void DropEscapeSequence(int introducer) {
    if (introducer == 'O') {
        if (Fill(25)) Take();
        return;
    }
    while (Fill(25)) {
        int b = Take();
        if (b < 0 || (b >= 0x40 && b <= 0x7E)) return;
    }
}

}  // namespace

void OpenConsole() {
    if (g_console.opened) return;
    g_console.opened = true;
    if (!isatty(STDIN_FILENO) || tcgetattr(STDIN_FILENO, &g_console.saved) != 0) return;
    g_console.isTerminal = true;
    termios& raw = g_console.raw;
    raw = g_console.saved;
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    raw.c_iflag &= ~static_cast<tcflag_t>(ICRNL | INLCR | IGNCR | IXON);  // Enter is CR (13), as on DOS
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSANOW: keys typed before now stay in the queue.
    tcsetattr(STDIN_FILENO, TCSANOW, &raw);
    std::atexit(RestoreConsole);
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(sig, OnSignal);
    std::signal(SIGTSTP, OnStop);
    std::signal(SIGCONT, OnContinue);
}

void RestoreConsole() {
    if (!g_console.isTerminal) return;
    for (int sig : {SIGTSTP, SIGCONT}) std::signal(sig, SIG_DFL);
    tcsetattr(STDIN_FILENO, TCSANOW, &g_console.saved);
    g_console.isTerminal = false;
    g_console.opened = false;
}

int ReadKey() {
    {
        std::lock_guard<std::mutex> guard(g_pushedLock);
        if (!g_pushed.empty()) {
            int key = g_pushed.front();
            g_pushed.pop_front();
            return key;
        }
    }
    OpenConsole();
    Fill(-1);
    int b = Take();
    if (b < 0) return KEY_END_OF_INPUT;
    if (b == '\r' || b == '\n') return KEY_ENTER;
    if (b == 0x1B && g_console.isTerminal && Fill(25)) {
        // A lone Esc is the Esc key; Esc [ or Esc O begins a cursor or function key.
        if (g_console.lookahead == '[' || g_console.lookahead == 'O') {
            DropEscapeSequence(Take());
            return KEY_EXTENDED;
        }
    }
    return b;
}

bool KeyWaiting() {
    {
        std::lock_guard<std::mutex> guard(g_pushedLock);
        if (!g_pushed.empty()) return true;
    }
    OpenConsole();
    return Fill(0);
}

void PushKey(int key) {
    std::lock_guard<std::mutex> guard(g_pushedLock);
    g_pushed.push_back(key);
}

std::string Cp437ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size() * 3);
    for (char ch : text) {
        auto c = static_cast<unsigned char>(ch);
        if (c == 0x07 || c == 0x08 || c == 0x09 || c == 0x0A || c == 0x0D)
            out += static_cast<char>(c);
        else if (c < 0x20)
            AppendUtf8(out, kLow[c]);
        else if (c == 0x7F)
            AppendUtf8(out, 0x2302);
        else if (c >= 0x80)
            AppendUtf8(out, kHigh[c - 0x80]);
        else
            out += static_cast<char>(c);
    }
    return out;
}

void ConsoleWrite(std::string_view text) {
    std::string utf8 = Cp437ToUtf8(text);
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
    std::fflush(stdout);
}

void ClearTextScreen() {
    if (!isatty(STDOUT_FILENO)) return;
    std::fputs("\x1b[H\x1b[2J", stdout);
    std::fflush(stdout);
}

}  // namespace plat
