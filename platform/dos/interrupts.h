// MS-DOS as the two DOS programs and the resident driver use it: software
// interrupts and their vector table (here), the BIOS video services of the
// ET4000 card (video.h), the console (console.h), the command interpreter's
// steps (command.h) and drive letters mapped to folders (drives.h).
//
// Software interrupts of the DOS side: a vector table of handlers that take
// the processor's registers (int 10h is the video BIOS, int 7Fh belongs to a
// resident driver when one is loaded), real-mode far addresses for buffers
// handed over in registers, and a trace of the calls for tests and tools.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "platform/types.h"

namespace plat {

// The registers a software interrupt takes and returns. A handler changes
// only what it returns; the rest keep what the caller left in them.
struct Registers {
    WORD ax = 0, bx = 0, cx = 0, dx = 0;
    WORD si = 0, di = 0, es = 0, ds = 0;

    BYTE ah() const { return static_cast<BYTE>(ax >> 8); }
    BYTE al() const { return static_cast<BYTE>(ax & 0xFF); }
    void SetAh(BYTE v) { ax = static_cast<WORD>((ax & 0x00FF) | (v << 8)); }
    void SetAl(BYTE v) { ax = static_cast<WORD>((ax & 0xFF00) | v); }
};

using SoftInterruptHandler = void (*)(Registers& regs, void* context);

struct SoftVector {
    SoftInterruptHandler handler = nullptr;
    void* context = nullptr;
};

// The vector table. Vector 10h holds the video BIOS from the start; the
// others are free until a program takes them. A null handler frees the vector.
void SetSoftVector(BYTE number, SoftInterruptHandler handler, void* context);
SoftVector GetSoftVector(BYTE number);

// Raises software interrupt `number`. False (registers untouched) when no
// handler owns the vector.
bool Int86(BYTE number, Registers& regs);

// A real-mode address for a buffer of ours, so that it can travel in two
// 16-bit registers. Blocks are at most 64 KB; each gets its own segment.
struct FarAddress {
    WORD segment = 0;
    WORD offset = 0;
};
FarAddress MakeFarAddress(void* block, size_t size);
void ReleaseFarAddress(void* block);
// The host address of `bytes` bytes at segment:offset; null unless they lie
// wholly inside one block handed out by MakeFarAddress.
void* FarToHost(WORD segment, WORD offset, size_t bytes);

// ---- the call trace ----
// One line per call: the registers going in, AX coming back, and what the
// handler added with TraceNote. A call that repeats the line before it only
// raises that line's count, so a polling loop does not flood the trace.
struct TraceLine {
    std::string text;
    unsigned count = 1;
};
void TraceSoftInterrupts(bool on);  // clears the trace
std::vector<TraceLine> SoftInterruptTrace();
// Also writes every finished line to `file` (flushed), "text (xN)" when repeated; null: off.
void SetSoftInterruptTraceFile(FILE* file);
void FlushSoftInterruptTrace();  // writes the last line out (at exit)
// Adds a note to the line of the call under way (a handler's own detail).
void TraceNote(const std::string& note);

}  // namespace plat
