#include "platform/progress_sink.h"

#include <mutex>

namespace plat {
namespace {

struct ProgressLine {
    std::mutex lock;
    ProgressSink sink;
    std::string text;
    int percent = 0;
};

ProgressLine& Line() {
    static ProgressLine line;
    return line;
}

// Calls the sink outside the lock, so that it may publish or install in turn.
void Notify() {
    ProgressLine& line = Line();
    ProgressSink sink;
    std::string text;
    int percent;
    {
        std::lock_guard<std::mutex> guard(line.lock);
        sink = line.sink;
        text = line.text;
        percent = line.percent;
    }
    if (sink) sink(text, percent);
}

}  // namespace

ProgressSink SetProgressSink(ProgressSink sink) {
    ProgressLine& line = Line();
    std::lock_guard<std::mutex> guard(line.lock);
    ProgressSink previous = std::move(line.sink);
    line.sink = std::move(sink);
    return previous;
}

// The source reports on every line; the listener hears only changes.
void ReportStatusText(const char* text) {
    {
        std::lock_guard<std::mutex> guard(Line().lock);
        const char* now = text ? text : "";
        if (Line().text == now) return;
        Line().text = now;
    }
    Notify();
}

void ReportProgress(int percent) {
    {
        std::lock_guard<std::mutex> guard(Line().lock);
        if (Line().percent == percent) return;
        Line().percent = percent;
    }
    Notify();
}

}  // namespace plat
