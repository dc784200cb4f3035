// The source's status text and percentage as a bar on the terminal.
#pragma once

#include <string>

#include "platform/progress_sink.h"

class ProgressBar {
public:
    // Listens to the platform's progress sink until destroyed; a listener
    // that was there before hears every change too and is put back after.
    ProgressBar();
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Clears the bar's line so that a message can be printed.
    void Clear();
    // Whether a scan line came since the last Forget (the source said "Scanning...").
    bool LinesCame() const { return linesCame_; }
    void Forget() { linesCame_ = false; }
    // The last text the source said that was not empty (its last scan's failure line, say).
    const std::string& Said() const { return said_; }

private:
    void Show(const std::string& text, int percent);

    bool terminal_;
    bool drawn_ = false;
    bool linesCame_ = false;
    std::string lastText_;
    std::string said_;
    plat::ProgressSink previous_;
};
