/*
 * Keeps captured lines in one block used as a ring, with a separate position and lines-left count
 * for writer and reader. A reader asks RingReadable, uses the line at RingReadLine and then calls
 * RingAdvanceRead once per line. RingAllocate and RingRelease reset both sides, so the handler
 * must not be storing lines meanwhile.
 */
#include "source/scanner/line_ring.h"

#include <algorithm>

#include "platform/kernel/memory.h"
#include "source/data_segment.h"

uint16_t RingReadable(uint16_t wanted) {
    LineRingRecord& ring = ds().LineRing;
    uint16_t count = ring.Count.load(std::memory_order_acquire);
    if (count == 0) return 0;
    // With wanted 8, Count 5 and ReadLeft 3 the result is 3; the other 2 come after the wrap.
    return std::min({wanted, count, ring.ReadLeft});
}

const uint8_t* RingReadLine() { return ds().LineRing.ReadPos; }
uint8_t* RingReadLineForUpdate() { return ds().LineRing.ReadPos; }

void RingAdvanceRead() {
    DataSegment& d = ds();
    LineRingRecord& ring = d.LineRing;
    ++d.LinesTaken;
    // Gives the slot back to the handler, so the line must be finished with before this call.
    ring.Count.fetch_sub(1, std::memory_order_acq_rel);
    if (--ring.ReadLeft == 0) {
        ring.ReadPos = ring.Base;
        ring.ReadLeft = ring.Capacity;
    } else {
        ring.ReadPos += d.BytesPerLine;
    }
}

uint16_t RingCapacityFor(uint16_t bytesPerLine, int16_t linesWanted) {
    uint32_t total = static_cast<uint32_t>(bytesPerLine) * static_cast<uint16_t>(linesWanted);
    if (total < 65535u) return static_cast<uint16_t>(linesWanted);
    // 100 lines of 1000 bytes exceed the limit and give 65; 40 such lines all fit.
    return bytesPerLine ? static_cast<uint16_t>(65535u / bytesPerLine) : 0;
}

int16_t RingAllocate(uint16_t capacity) {
    DataSegment& d = ds();
    LineRingRecord& ring = d.LineRing;
    // Frees an earlier block, and leaves the ring empty if the allocation fails.
    RingRelease();
    // A scan of no lines still gets a block, so the pointers are never null.
    uint32_t bytes = static_cast<uint32_t>(d.BytesPerLine) * capacity;
    ring.Handle = plat::GlobalAlloc(plat::GPTR, bytes ? bytes : 1);
    if (!ring.Handle) return -1;
    ring.Base = static_cast<uint8_t*>(plat::GlobalLock(ring.Handle));
    ring.WritePos = ring.ReadPos = ring.Base;
    ring.Capacity = capacity;
    ring.Count.store(0, std::memory_order_relaxed);
    ring.WriteLeft = ring.ReadLeft = capacity;
    return 0;
}

void RingRelease() {
    LineRingRecord& ring = ds().LineRing;
    if (ring.Handle) {
        plat::GlobalUnlock(ring.Handle);
        plat::GlobalFree(ring.Handle);
    }
    ring.Handle = nullptr;
    ring.Base = ring.WritePos = ring.ReadPos = nullptr;
    ring.Capacity = 0;
    ring.Count.store(0, std::memory_order_relaxed);
    ring.WriteLeft = ring.ReadLeft = 0;
}
