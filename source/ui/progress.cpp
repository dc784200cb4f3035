#include "source/ui/progress.h"

#include "platform/progress_sink.h"

void SetStatusText(const char* text) { plat::ReportStatusText(text); }

void SetProgress(int16_t percent) { plat::ReportProgress(percent); }
