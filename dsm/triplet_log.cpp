#include "dsm/triplet_log.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

std::FILE* LogFile() {
    // Opened once, on the first call; without the variable nothing is written.
    static std::FILE* file = [] {
        const char* path = std::getenv("TREVOLUX_DSM_LOG");
        std::FILE* f = path && *path ? std::fopen(path, "a") : nullptr;
        if (f) std::setvbuf(f, nullptr, _IOLBF, 0);  // a line at a time: a killed application keeps its log
        return f;
    }();
    return file;
}

double MonotonicSeconds() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

std::mutex g_lock;  // the dialog's thread calls back while the application's thread may call in

}  // namespace

void LogTripletEntered(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg) {
    std::FILE* f = LogFile();
    if (!f) return;
    std::lock_guard<std::mutex> guard(g_lock);
    std::fprintf(f, "%.6f > DG %u DAT 0x%04x MSG 0x%04x\n", MonotonicSeconds(), dg, dat, msg);
}

void LogTripletReturned(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_UINT16 rc) {
    std::FILE* f = LogFile();
    if (!f) return;
    std::lock_guard<std::mutex> guard(g_lock);
    std::fprintf(f, "%.6f < DG %u DAT 0x%04x MSG 0x%04x RC %u\n", MonotonicSeconds(), dg, dat, msg, rc);
}
