/*
 * Holds one process-wide switch, on at start; relaxed access suffices because it orders no other
 * data.
 */
#include "source/imaging/cpu_features.h"

#include <atomic>

namespace {
std::atomic<bool> g_vectorsEnabled{true};
}

void SetImagingVectorsEnabled(bool enabled) { g_vectorsEnabled.store(enabled, std::memory_order_relaxed); }
bool ImagingVectorsEnabled() { return g_vectorsEnabled.load(std::memory_order_relaxed); }
