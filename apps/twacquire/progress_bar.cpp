/*
 * Turns each status text and percentage from the platform's progress sink into one redrawn line on
 * a terminal, or into plain log lines elsewhere, and remembers what was said for later questions;
 * it writes to standard error only, which leaves standard output free for image data.
 */
#include "apps/twacquire/progress_bar.h"

#include <unistd.h>

#include <cstdio>

#include "platform/progress_sink.h"

ProgressBar::ProgressBar() : terminal_(isatty(STDERR_FILENO) != 0) {
    previous_ = plat::SetProgressSink([this](const std::string& text, int percent) {
        Show(text, percent);
        if (previous_) previous_(text, percent);
    });
}

ProgressBar::~ProgressBar() {
    plat::SetProgressSink(previous_);
    Clear();
}

void ProgressBar::Clear() {
    if (terminal_ && drawn_) std::fprintf(stderr, "\r\033[K");
    std::fflush(stderr);
    drawn_ = false;
}

void ProgressBar::Show(const std::string& text, int percent) {
    if (text == "Scanning...") linesCame_ = true;
    const bool newText = text != lastText_;
    lastText_ = text;
    if (!text.empty()) said_ = text;
    if (!terminal_) {
        // A log, not a bar: each new text once.
        if (newText && !text.empty()) std::fprintf(stderr, "%s\n", text.c_str());
        return;
    }
    if (text.empty() && percent <= 0) {
        Clear();
        return;
    }
    constexpr int kWidth = 30;
    const int p = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    // Integer division rounds down: 50 percent fills 15 of 30 cells and 99 fills 29, so the bar is
    // full only at 100.
    const int filled = p * kWidth / 100;
    std::string bar(static_cast<size_t>(filled), '#');
    bar.append(static_cast<size_t>(kWidth - filled), '.');
    std::fprintf(stderr, "\r\033[K%-16s [%s] %3d%%", text.c_str(), bar.c_str(), p);
    std::fflush(stderr);
    drawn_ = true;
}
