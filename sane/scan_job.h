// One scan: the TWAIN session run by the helper (twacquire --rows) in a
// process of its own, with the scan's settings in a private Windows
// directory, and the rows read from its pipe as the hand passes them.
// One scan at a time per card across processes: a lock per card.
#pragma once

#include <sane/sane.h>
#include <sys/types.h>

#include <atomic>
#include <string>

#include "sane/cards.h"
#include "sane/options.h"

namespace trevolux_sane {

struct ScanJob {
    std::atomic<pid_t> pid{0};          // the helper while it runs; taken by whoever reaps it
    std::atomic<bool> cancelled{false};
    int out = -1;                       // the row stream from the helper
    int err = -1;                       // the helper's messages
    int alive = -1;                     // the helper's standard input: its end tells it we are gone
    std::atomic<int> lock{-1};          // the card's lock file, held while the scan runs
    std::string windir;                 // the scan's private Windows directory
    bool nonBlocking = false;
    // The stream (see apps/twacquire/row_stream.h).
    std::string in;                     // bytes read and not yet passed on
    size_t at = 0;                      // where the next one is in `in`
    bool headerRead = false;
    size_t rowLeft = 0;                 // bytes of the current row still to pass on (or skip)
    int skip = 0;                       // rows above tl-y still to drop
    long rowsPassed = 0;
    double started = 0, lastRow = 0;    // seconds on the monotonic clock: sane_start, the last row passed on
    SANE_Parameters params{};
    std::string messages;               // the helper's standard error, not yet logged
    std::string reason;                 // its last complaint
    SANE_Status ending = SANE_STATUS_GOOD;  // set once the job has ended
    bool running = false;
};
static_assert(std::atomic<pid_t>::is_always_lock_free && std::atomic<bool>::is_always_lock_free &&
                  std::atomic<int>::is_always_lock_free,
              "sane_cancel touches these from a signal handler");

// Settings and locks go to the first writable of $XDG_RUNTIME_DIR/trevolux-sane,
// ~/.cache/trevolux-sane (the home the password file gives) and a private
// folder (0700, ours) under the system temporary folder.
//
// Takes the card's lock and starts the helper. SANE_STATUS_DEVICE_BUSY when
// another process scans with the card; SANE_STATUS_IO_ERROR with "no
// writable folder for the backend's settings" when there is no place.
SANE_Status StartScan(ScanJob& job, const Card& card, const ScanRequest& r);

// sane_read: up to `max` image bytes; EOF after the last row.
SANE_Status ReadScan(ScanJob& job, SANE_Byte* data, SANE_Int max, SANE_Int* length);

// Ends the helper at once (SIGKILL, reaped). Async-signal-safe: only atomics,
// kill, waitpid and close; a read waiting in another thread returns; the card's
// lock is let go at once, the pipes by the next call of ReadScan or FinishScan.
void CancelScan(ScanJob& job);

// Ends the job from ordinary code: the helper stopped and reaped, the pipes
// closed, the lock let go, the private folder removed. Returns how it ended.
SANE_Status FinishScan(ScanJob& job);

// sane_set_io_mode.
SANE_Status SetNonBlocking(ScanJob& job, bool nonBlocking);

}  // namespace trevolux_sane
