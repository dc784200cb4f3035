/*
 * Passes rows from the code that produces them to one listener at a time; call-backs are copied
 * under the lock and called after its release, so a call-back may itself install or remove a
 * listener.
 */
#include "platform/row_sink.h"

#include <atomic>
#include <mutex>

namespace plat {
namespace {

struct RowChannel {
    std::mutex lock;
    RowSink sink;
    std::atomic<bool> installed{false};
};

RowChannel& Channel() {
    static RowChannel channel;
    return channel;
}

// A copy taken under the lock and called outside it, as the progress line does.
RowSink Current() {
    std::lock_guard<std::mutex> guard(Channel().lock);
    return Channel().sink;
}

}  // namespace

RowSink SetRowSink(RowSink sink) {
    RowChannel& c = Channel();
    std::lock_guard<std::mutex> guard(c.lock);
    RowSink previous = std::move(c.sink);
    c.sink = std::move(sink);
    // The flag follows the row call-back alone: a sink with just begin or end counts as not
    // installed and is not called.
    c.installed.store(static_cast<bool>(c.sink.row));
    return previous;
}

bool RowSinkInstalled() { return Channel().installed.load(); }

void PublishRowsBegin(const RowImage& image) {
    if (!RowSinkInstalled()) return;
    if (RowSink s = Current(); s.begin) s.begin(image);
}

void PublishRow(const uint8_t* row) {
    if (!RowSinkInstalled()) return;
    RowChannel& c = Channel();
    // The listener can be removed between the flag test and this copy, so the copy is tested again
    // before the call.
    std::function<void(const uint8_t*)> call;
    {
        std::lock_guard<std::mutex> guard(c.lock);
        call = c.sink.row;
    }
    if (call) call(row);
}

void PublishRowsEnd(uint32_t rows, RowsEnd how) {
    if (!RowSinkInstalled()) return;
    if (RowSink s = Current(); s.end) s.end(rows, how);
}

}  // namespace plat
