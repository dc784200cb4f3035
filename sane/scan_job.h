// One scan: the source's settings written into the backend's own Windows
// directory, the TWAIN session run by the helper (twacquire --out -) in a
// process of its own, and the rows read from its pipe.
#pragma once

#include <sane/sane.h>
#include <sys/types.h>

#include <atomic>
#include <string>
#include <vector>

#include "sane/cards.h"
#include "sane/options.h"

namespace trevolux_sane {

struct ScanJob {
    std::atomic<pid_t> pid{0};          // the helper while it runs; taken by whoever reaps it
    std::atomic<bool> cancelled{false};
    int out = -1;                       // the image (PNM) from the helper
    int err = -1;                       // the helper's messages
    bool nonBlocking = false;
    bool headerRead = false;
    std::string header;                 // PNM header bytes while it is incomplete
    std::vector<SANE_Byte> ahead;       // image bytes read with the header
    size_t remaining = 0;               // image bytes still to come
    SANE_Parameters params{};
    std::string messages;               // the helper's standard error, not yet logged
    std::string reason;                 // its last complaint
    SANE_Status ending = SANE_STATUS_GOOD;  // set once the job has ended
    bool running = false;
};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free,
              "sane_cancel touches these from a signal handler");

// The backend's own Windows directory for a card, made when missing
// ($XDG_CONFIG_HOME/trevolux/sane-PORT, else ~/.config/...); empty when it cannot be made.
std::string CardWindowsDirectory(const Card& card);

// Starts the helper, which writes the scan's settings there and scans.
SANE_Status StartScan(ScanJob& job, const Card& card, const ScanRequest& r);

// sane_read: up to `max` image bytes.
SANE_Status ReadScan(ScanJob& job, SANE_Byte* data, SANE_Int max, SANE_Int* length);

// Ends the helper at once (SIGKILL, reaped). Async-signal-safe: only atomics,
// kill and waitpid; the pipes are closed by the next call of FinishScan.
void CancelScan(ScanJob& job);

// Ends the job from ordinary code: the helper stopped and reaped, the pipes
// closed. Returns how the job ended.
SANE_Status FinishScan(ScanJob& job);

// sane_set_io_mode.
SANE_Status SetNonBlocking(ScanJob& job, bool nonBlocking);

}  // namespace trevolux_sane
