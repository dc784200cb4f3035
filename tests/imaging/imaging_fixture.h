// Shared pieces of the imaging tests: a fresh data segment per test, a line
// ring filled by hand, and seeded random bytes.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/kernel/memory.h"
#include "source/data_segment.h"

class ImagingTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetDataSegment();
        plat::FailGlobalAllocAt(0);
        plat::FailLocalAllocAt(0);
    }
    void TearDown() override {
        plat::FailGlobalAllocAt(0);
        plat::FailLocalAllocAt(0);
    }

    // A ring of `capacity` slots of `bytesPerLine` bytes holding `lines`
    // captured lines from the base on, as the capture handler leaves it.
    void FillRing(std::vector<uint8_t>& slots, uint16_t capacity, uint16_t bytesPerLine, uint16_t lines) {
        slots.resize(static_cast<size_t>(capacity) * bytesPerLine);
        DataSegment& d = ds();
        d.BytesPerLine = bytesPerLine;
        d.LinesTaken = 0;
        d.LineRing.Base = slots.data();
        d.LineRing.ReadPos = slots.data();
        d.LineRing.WritePos = slots.data() + static_cast<size_t>(lines % capacity) * bytesPerLine;
        d.LineRing.Capacity = capacity;
        d.LineRing.ReadLeft = capacity;
        d.LineRing.WriteLeft = static_cast<uint16_t>(capacity - lines % capacity);
        d.LineRing.Count.store(lines);
    }
};

inline std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}
