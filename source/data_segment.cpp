#include "source/data_segment.h"

namespace {
// Constant-initialised, so it is valid before any constructor of the library runs.
DataSegment* g_segment = nullptr;
}

DataSegment& ds() {
    if (!g_segment) g_segment = new DataSegment();
    return *g_segment;
}

void ResetDataSegment() {
    delete g_segment;
    g_segment = new DataSegment();
}

void ReleaseDataSegment() {
    delete g_segment;
    g_segment = nullptr;
}
