// The ring of captured lines: the interrupt handler writes, the pipeline reads.
// Count is the only field both sides change, each change one atomic update:
// the slot is written before Count is raised (release) and read after Count
// is seen (acquire).
#pragma once

#include <cstdint>

// Lines that one read may take now: the smallest of `wanted`, Count and
// ReadLeft, so that a read never crosses the wrap. 0 when the ring is empty.
uint16_t RingReadable(uint16_t wanted);
// The line at the read position.
const uint8_t* RingReadLine();
uint8_t* RingReadLineForUpdate();
// Takes one line: LinesTaken + 1, Count - 1, ReadLeft - 1, wrap to Base.
void RingAdvanceRead();
// Capacity for a scan: all its lines when they fit below 65,535 bytes, else
// 65,535 / BytesPerLine.
uint16_t RingCapacityFor(uint16_t bytesPerLine, int16_t linesWanted);

// Allocates the ring block (fixed, zero-initialised) for `capacity` lines of
// BytesPerLine bytes and sets both sides at its start, nothing stored.
// 0, or -1 when the block cannot be had (the ring is then empty, no block).
int16_t RingAllocate(uint16_t capacity);
// Unlocks and frees the block; the ring holds nothing afterwards.
void RingRelease();
