#include "apps/twacquire/signals.h"

#include <csignal>

#include "platform/user/user.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

// The first signal asks the queue's thread to quit (and wakes it if it
// sleeps); a second one ends the program at once.
void OnStopSignal(int sig) {
    if (g_stop != 0) {
        // Asked twice: the user wants out now.
        std::signal(sig, SIG_DFL);
        std::raise(sig);
        return;
    }
    g_stop = sig;
    plat::PostQuitMessageFromSignal(128 + sig);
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
}

int StopSignal() { return g_stop; }

const char* SignalName(int sig) {
    switch (sig) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        default: return "a signal";
    }
}
