/*
 * Emulates software interrupts with a table of 256 handlers that Int86 calls on a set of
 * registers. Host memory blocks can be given invented segment addresses, which FarToHost turns
 * back into pointers after a bounds check. While tracing is on, Int86 passes each handled call to
 * Record, which folds immediate repeats into a count, and WriteUpTo moves finished lines to the
 * file.
 */
#include "platform/dos/interrupts.h"

#include <array>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/dos/video.h"

namespace plat {
namespace {

std::array<SoftVector, 256> MakeTable() {
    std::array<SoftVector, 256> table{};
    table[0x10].handler = VideoBiosInterrupt;
    return table;
}

// Built on first use, so a static initializer elsewhere can set a vector without depending on
// initialization order.
std::array<SoftVector, 256>& Vectors() {
    static std::array<SoftVector, 256> table = MakeTable();
    return table;
}

// Far blocks by their first paragraph (segment * 16).
struct FarBlock {
    char* host;
    size_t size;
    WORD segment;
};
std::map<uint32_t, FarBlock> g_farBlocks;
WORD g_nextSegment = 0x2000;  // above where DOS and the program itself would sit

struct Trace {
    bool on = false;
    std::vector<TraceLine> lines;
    FILE* file = nullptr;
    size_t written = 0;  // lines already in the file; only final lines go there
    bool callUnderWay = false;
    std::string note;
};
Trace g_trace;

void WriteUpTo(size_t end) {
    for (; g_trace.written < end; ++g_trace.written) {
        const TraceLine& line = g_trace.lines[g_trace.written];
        // Lines still count as written when no file is set, so a file set later does not receive
        // them.
        if (!g_trace.file) continue;
        if (line.count > 1)
            std::fprintf(g_trace.file, "%s (x%u)\n", line.text.c_str(), line.count);
        else
            std::fprintf(g_trace.file, "%s\n", line.text.c_str());
    }
    if (g_trace.file) std::fflush(g_trace.file);
}

void Record(BYTE number, const Registers& in, const Registers& out) {
    char text[128];
    std::snprintf(text, sizeof text, "int %02Xh ax=%04X bx=%04X cx=%04X dx=%04X es=%04X -> ax=%04X", number, in.ax,
                  in.bx, in.cx, in.dx, in.es, out.ax);
    std::string line = text;
    if (!g_trace.note.empty()) line += " " + g_trace.note;
    // Only a last line that is not yet written may gain a count. The first test also keeps back()
    // off an empty list.
    if (g_trace.written < g_trace.lines.size() && g_trace.lines.back().text == line) {
        ++g_trace.lines.back().count;
        return;
    }
    // A repeated line goes to the file only once its count is final.
    WriteUpTo(g_trace.lines.size());
    g_trace.lines.push_back({line, 1});
}

}  // namespace

// A null handler empties the vector, and Int86 then returns false for that number.
void SetSoftVector(BYTE number, SoftInterruptHandler handler, void* context) {
    Vectors()[number] = SoftVector{handler, handler ? context : nullptr};
}

SoftVector GetSoftVector(BYTE number) { return Vectors()[number]; }

bool Int86(BYTE number, Registers& regs) {
    // A copy, so a handler may replace its own vector during the call.
    SoftVector v = Vectors()[number];
    if (!v.handler) return false;
    if (!g_trace.on) {
        v.handler(regs, v.context);
        return true;
    }
    // The handler changes regs in place, so the input values are saved for the trace line.
    Registers in = regs;
    g_trace.note.clear();
    g_trace.callUnderWay = true;
    v.handler(regs, v.context);
    g_trace.callUnderWay = false;
    Record(number, in, regs);
    g_trace.note.clear();
    return true;
}

FarAddress MakeFarAddress(void* block, size_t size) {
    // A block already registered keeps its address, whatever size is passed now.
    for (auto& [linear, b] : g_farBlocks)
        if (b.host == block) return FarAddress{b.segment, 0};
    // 0x10000 bytes is the most a 16-bit offset can reach within one segment.
    if (size == 0 || size > 0x10000) return FarAddress{};
    WORD segment = g_nextSegment;
    // Rounds up to whole paragraphs and leaves one spare: 100 bytes take 7 + 1, so after 0x2000
    // comes 0x2008.
    g_nextSegment = static_cast<WORD>(g_nextSegment + (size + 15) / 16 + 1);
    g_farBlocks[uint32_t{segment} * 16] = FarBlock{static_cast<char*>(block), size, segment};
    return FarAddress{segment, 0};
}

// Drops only the mapping; the host memory is not freed and g_nextSegment does not go back.
void ReleaseFarAddress(void* block) {
    for (auto it = g_farBlocks.begin(); it != g_farBlocks.end(); ++it) {
        if (it->second.host == block) {
            g_farBlocks.erase(it);
            return;
        }
    }
}

void* FarToHost(WORD segment, WORD offset, size_t bytes) {
    uint32_t linear = uint32_t{segment} * 16 + offset;
    // The block before the first one starting above the address is the only candidate. With 100
    // bytes at segment 0x2000, 2001:0000 is 16 bytes in, so 84 bytes fit and 85 give null.
    auto it = g_farBlocks.upper_bound(linear);
    if (it == g_farBlocks.begin()) return nullptr;
    --it;
    uint32_t start = it->first;
    const FarBlock& b = it->second;
    // The first test keeps the subtraction in the second from wrapping around.
    if (linear - start > b.size || bytes > b.size - (linear - start)) return nullptr;
    return b.host + (linear - start);
}

void TraceSoftInterrupts(bool on) {
    g_trace.on = on;
    g_trace.lines.clear();
    g_trace.written = 0;
    g_trace.note.clear();
}

std::vector<TraceLine> SoftInterruptTrace() { return g_trace.lines; }

void SetSoftInterruptTraceFile(FILE* file) { g_trace.file = file; }

// A call repeated after a flush starts a new line, because the written one can no longer change.
void FlushSoftInterruptTrace() { WriteUpTo(g_trace.lines.size()); }

void TraceNote(const std::string& note) {
    if (!g_trace.on || !g_trace.callUnderWay) return;
    if (!g_trace.note.empty()) g_trace.note += ' ';
    g_trace.note += note;
}

}  // namespace plat
