#include "platform/dos/video.h"

#include <array>
#include <string>

#include "platform/dos/console.h"
#include "platform/dos/interrupts.h"

namespace plat {
namespace {

struct VideoState {
    BYTE mode = VIDEO_MODE_TEXT;
    std::array<BYTE, 256 * 3> dac{};
    VideoAdapter adapter{};
    bool attached = false;
};
VideoState g_video;

// The DAC block as the caller wrote it, for the trace: "dac=r,g,b r,g,b ...".
std::string DacNote(unsigned first, unsigned count, const BYTE* table) {
    std::string note = "dac";
    if (first != 0) note += "@" + std::to_string(first);
    note += '=';
    for (unsigned i = 0; i < count; ++i) {
        if (i) note += ' ';
        note += std::to_string(table[3 * i]) + ',' + std::to_string(table[3 * i + 1]) + ',' +
                std::to_string(table[3 * i + 2]);
    }
    return note;
}

}  // namespace

void AttachVideoAdapter(const VideoAdapter& adapter) {
    g_video.adapter = adapter;
    g_video.attached = adapter.setMode != nullptr;
}

void DetachVideoAdapter() {
    g_video.adapter = VideoAdapter{};
    g_video.attached = false;
}

BYTE CurrentVideoMode() { return g_video.mode; }
const BYTE* DacRegisters() { return g_video.dac.data(); }

void SetVideoMode(BYTE mode) {
    bool clear = (mode & 0x80) == 0;  // bit 7 keeps the screen's contents
    mode &= 0x7F;
    if (mode == VIDEO_MODE_TEXT) {
        // The graphics card gives up its mode; the terminal is the text screen.
        if (g_video.attached) g_video.adapter.setMode(mode, g_video.adapter.context);
        g_video.mode = mode;
        if (clear) ClearTextScreen();
        return;
    }
    // A mode no card here offers leaves the screen as it was, as the BIOS does.
    if (g_video.attached && g_video.adapter.setMode(mode, g_video.adapter.context)) g_video.mode = mode;
}

void SetDacBlock(unsigned first, unsigned count, const BYTE* table) {
    if (first >= 256) return;
    if (count > 256 - first) count = 256 - first;
    // Six-bit registers: the upper two bits of each value are lost.
    for (unsigned i = 0; i < 3 * count; ++i) g_video.dac[3 * first + i] = table[i] & 0x3F;
    if (g_video.attached && g_video.adapter.dacChanged) g_video.adapter.dacChanged(g_video.adapter.context);
}

void VideoBiosInterrupt(Registers& regs, void*) {
    if (regs.ah() == 0x00) {
        SetVideoMode(regs.al());
    } else if (regs.ax == 0x1012) {
        unsigned first = regs.bx, count = regs.cx;
        if (first >= 256) return;
        if (count > 256 - first) count = 256 - first;
        const BYTE* table = static_cast<const BYTE*>(FarToHost(regs.es, regs.dx, 3 * size_t{count}));
        if (!table) return;  // not memory of this program: nothing is loaded
        TraceNote(DacNote(first, count, table));
        SetDacBlock(first, count, table);
    } else if (regs.ah() == 0x0F) {
        regs.ax = static_cast<WORD>((80 << 8) | g_video.mode);  // columns, mode
    }
}

void ResetVideoBios() {
    g_video = VideoState{};
}

}  // namespace plat
