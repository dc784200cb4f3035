/*
 * Sends one native transfer to standard output while it is still being scanned. The row sink's
 * callbacks queue the header and each finished row, a writer thread drains the queue, and the
 * image the transfer hands over at the end is hashed and compared with the rows sent. StreamRows
 * installs the callbacks before it enables the source, so that no row is missed, and closes the
 * stream with a line telling how the scan ended.
 */
#include "apps/twacquire/row_stream.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "platform/kernel/memory.h"
#include "platform/gdi/display.h"
#include "platform/row_sink.h"
#include "platform/user/message_box.h"

namespace {

enum Exit { kDone = 0, kFailed = 1, kCancelled = 2, kNoRoom = 3 };

// Writes to standard output on a thread of its own, so that a reader that
// is slow for a moment never holds up the source (its line ring would fill).
class Writer {
public:
    Writer() : thread_([this] { Run(); }) {}
    ~Writer() { Close(); }

    void Put(std::string chunk) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            queue_.push_back(std::move(chunk));
        }
        wake_.notify_one();
    }

    // Everything queued written; false when standard output failed.
    bool Close() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            closing_ = true;
        }
        wake_.notify_one();
        // The destructor calls Close again after StreamRows has done so; joinable() is then false
        // and only the result is returned.
        if (thread_.joinable()) thread_.join();
        return !failed_;
    }

private:
    void Run() {
        for (;;) {
            std::string chunk;
            {
                std::unique_lock<std::mutex> guard(lock_);
                wake_.wait(guard, [this] { return closing_ || !queue_.empty(); });
                // The wait ends with an empty queue only once closing_ is set, so chunks queued
                // before Close are still written.
                if (queue_.empty()) return;
                chunk = std::move(queue_.front());
                queue_.pop_front();
            }
            for (size_t done = 0; !failed_ && done < chunk.size();) {
                // A pipe may take only part of a chunk: done moves on by what was written and the
                // loop sends the rest.
                const ssize_t n = write(STDOUT_FILENO, chunk.data() + done, chunk.size() - done);
                if (n > 0) done += static_cast<size_t>(n);
                else if (n < 0 && errno == EINTR) continue;
                else failed_ = true;
            }
            // The reader has gone: nobody wants the rest of the scan.
            if (failed_) _exit(kCancelled);
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::string> queue_;
    bool closing_ = false;
    bool failed_ = false;
    // Declared last because members are built in this order: Run must not start before the lock,
    // the queue and the flags exist.
    std::thread thread_;
};

// FNV-1a over rows as they are sent: the native image is checked against it.
struct RowHash {
    uint64_t value = 1469598103934665603ull;
    void Add(const uint8_t* bytes, size_t n) {
        for (size_t i = 0; i < n; ++i) value = (value ^ bytes[i]) * 1099511628211ull;
    }
};

struct Stream {
    Writer writer;
    plat::RowImage image{};
    bool begun = false;
    uint32_t rows = 0;
    RowHash hash;
};

// The row as SANE has it: 1 = black in the bit modes.
std::string SaneRow(const plat::RowImage& image, const uint8_t* row) {
    // The whole string is filled with 'R' and the row is copied from index 1, so byte 0 stays as
    // the row's mark. The inversion below starts at 1 for the same reason.
    std::string out(1 + image.rowBytes, 'R');
    std::memcpy(&out[1], row, image.rowBytes);
    if (image.bits == 1)
        for (size_t i = 1; i < out.size(); ++i) out[i] = static_cast<char>(~static_cast<uint8_t>(out[i]));
    return out;
}

// The native image's rows hashed as the published ones were: top-down,
// red first, unpadded.
uint64_t NativeHash(TW_HANDLE handle, uint32_t* height) {
    auto* base = static_cast<const uint8_t*>(plat::GlobalLock(handle));
    plat::BITMAPINFOHEADER h;
    std::memcpy(&h, base, sizeof h);
    const uint32_t entries = h.biBitCount == 24 ? 0 : 1u << h.biBitCount;
    // Bitmap rows are padded to four bytes while the rows sent are not. Ten pixels at 24 bits take
    // 30 bytes, but the stride is (240 + 31) / 32 * 4 = 32, so only the first 30 are hashed.
    const size_t stride = ((static_cast<size_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
    const size_t bytes = h.biBitCount == 24 ? 3u * h.biWidth : h.biBitCount == 8 ? h.biWidth : (h.biWidth + 7u) / 8u;
    const uint8_t* pixels = base + h.biSize + 4 * entries;
    RowHash hash;
    std::string row(bytes, '\0');
    *height = static_cast<uint32_t>(h.biHeight);
    for (uint32_t y = 0; y < *height; ++y) {
        // The bitmap is stored bottom-up: y = 0 reads the last row in memory, which is the top of
        // the page.
        std::memcpy(&row[0], pixels + stride * (*height - 1 - y), bytes);
        if (h.biBitCount == 24)
            for (size_t x = 0; x + 2 < bytes; x += 3) std::swap(row[x], row[x + 2]);
        hash.Add(reinterpret_cast<const uint8_t*>(row.data()), bytes);
    }
    plat::GlobalUnlock(handle);
    return hash.value;
}

// With standard input a pipe from the reader, its end means the reader's
// process has gone (however it went): the scan has nobody to go to.
void WatchReader() {
    struct stat st {};
    // Only a pipe is watched; with a terminal or a file as standard input the scan runs on
    // regardless of its end.
    if (fstat(STDIN_FILENO, &st) != 0 || !S_ISFIFO(st.st_mode)) return;
    std::thread([] {
        pollfd p{STDIN_FILENO, POLLIN, 0};
        char byte;
        for (;;) {
            if (poll(&p, 1, -1) < 0 && errno == EINTR) continue;
            // Bytes that arrive are thrown away. Only end of file or a lasting error ends the
            // process, and _exit does so from this thread without waiting for the scan or running
            // destructors.
            const ssize_t n = read(STDIN_FILENO, &byte, 1);
            if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) _exit(kCancelled);
        }
    }).detach();
}

void End(Stream& st, const char* how) {
    char line[64];
    std::snprintf(line, sizeof line, "E %s %u\n", how, st.rows);
    st.writer.Put(line);
}

}  // namespace

int StreamRows(Session& s, const ScanOptions&) {
    // With the signal ignored, a write to a closed pipe returns an error, which lets Writer end
    // the process with kCancelled instead of the signal killing it.
    signal(SIGPIPE, SIG_IGN);
    WatchReader();
    // Nobody is there to press a button: the text goes to standard error and the box's default
    // button is taken, so the scan is not held up.
    plat::SetMessageBoxAnswerer([](const plat::MessageBoxCall& call) {
        std::fprintf(stderr, "[%s] %s\n", call.caption.c_str(), call.text.c_str());
        return plat::DefaultButton(call.type);
    });
    Stream st;
    plat::RowSink sink;
    sink.begin = [&st](const plat::RowImage& image) {
        st.image = image;
        st.begun = true;
        char line[128];
        std::snprintf(line, sizeof line, "TREVOLUX-ROWS 1 %d %d %d %u %d %d\n", image.width, image.height, image.bits,
                      image.rowBytes, image.xdpi, image.ydpi);
        st.writer.Put(line);
    };
    sink.row = [&st](const uint8_t* row) {
        // Until begin has come, the row's length is unknown.
        if (!st.begun) return;
        // Hashed as the sink gives it, before SaneRow inverts the bit modes, because NativeHash
        // does not invert either.
        st.hash.Add(row, st.image.rowBytes);
        st.writer.Put(SaneRow(st.image, row));
        ++st.rows;
    };
    plat::SetRowSink(sink);

    int status = kDone;
    if (!WaitForTransferReady(s)) {
        std::fprintf(stderr, "twacquire: %s\n", s.error.c_str());
        status = kFailed;
    } else {
        TW_HANDLE handle = nullptr;
        const TW_UINT16 rc = CallSource(s, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
        // Asked before any further call to the source, since the status describes its latest
        // operation.
        const TW_UINT16 condition = SourceCondition(s);
        TW_PENDINGXFERS pending{};
        if (rc == TWRC_XFERDONE && handle) {
            uint32_t height = 0;
            const uint64_t native = NativeHash(handle, &height);
            // The image belongs to the application after the transfer; only its hash and height
            // are needed from here on.
            plat::GlobalFree(handle);
            if (height != st.rows || native != st.hash.value) {
                std::fprintf(stderr, "twacquire: the rows sent (%u) differ from the native image (%u rows)\n",
                             st.rows, height);
                status = kFailed;
            }
            CallSource(s, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
        } else {
            if (rc == TWRC_CANCEL && condition == TWCC_SUCCESS) {
                // Timed out: the hand stopped (or left the page) before the length.
                if (st.rows == 0) {
                    std::fprintf(stderr, "twacquire: no line came from the scanner within the time-out\n");
                    status = kCancelled;
                }
            } else {
                std::fprintf(stderr, "twacquire: the transfer failed (condition code %u)\n", condition);
                status = condition == TWCC_LOWMEMORY || condition == TWCC_OPERATIONERROR ? kNoRoom : kFailed;
            }
            CallSource(s, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
        }
        // A status of kDone without TWRC_XFERDONE is left only by a scan that timed out after at
        // least one row, hence "ended".
        if (status == kDone) End(st, rc == TWRC_XFERDONE ? "done" : "ended");
        else End(st, "failed");
    }
    TW_USERINTERFACE ui{0, 0, nullptr};
    CallSource(s, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    // The sink's callbacks hold a reference to st, so they are taken out before it goes out of
    // scope.
    plat::SetRowSink({});
    plat::SetMessageBoxAnswerer(nullptr);
    // Waits until everything queued, the end line included, has been written; a failed write
    // outweighs the scan's own status.
    if (!st.writer.Close()) return kCancelled;
    return status;
}
