#include "apps/twacquire/signals.h"

#include <csignal>

#include "platform/user/user.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnStopSignal(int sig) {
    if (g_stop != 0) {
        // Asked twice: the user wants out now.
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    g_stop = sig;
}

bool g_quitPosted = false;

void CheckStop(plat::HWND, plat::UINT, plat::UINT, plat::DWORD) {
    if (g_stop == 0 || g_quitPosted) return;
    g_quitPosted = true;
    plat::PostQuitMessage(128 + g_stop);
}

}  // namespace

void InstallSignalHandlers() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM}) sigaction(sig, &action, nullptr);
    // A file over the size limit (ulimit -f) is a failed write with a
    // reason, not the end of the program with a partial file.
    std::signal(SIGXFSZ, SIG_IGN);
    plat::SetTimer(nullptr, 0, 50, CheckStop);
}

int StopSignal() { return g_stop; }

const char* SignalName(int sig) {
    switch (sig) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        default: return "a signal";
    }
}
