// The progress line of a source as the application's process sees it. The
// source's status text and percentage are drawn in its dialog when there is
// one; every change is also published here, so that an application without
// the dialog (a terminal program) can show the same figures.
#pragma once

#include <functional>
#include <string>

namespace plat {

// Called on the thread that publishes, with the current text and percentage
// (0: none) after each change of either.
using ProgressSink = std::function<void(const std::string& text, int percent)>;

// Installs the one listener (null removes it); returns the previous one.
ProgressSink SetProgressSink(ProgressSink sink);
// The source's side: a new status text, a new percentage.
void ReportStatusText(const char* text);
void ReportProgress(int percent);

}  // namespace plat
