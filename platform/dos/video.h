// The video BIOS (interrupt 10h) for the modes the DOS tools use: mode 3 is
// the 80 x 25 text screen, which is this terminal; graphics modes belong to
// an adapter that a device attaches (the ET4000's mode 38h, 1024 x 768 with
// 256 colours). The DAC is the VGA's: 256 registers of red, green and blue
// with six bits each, so only the low six bits of a loaded value count.
#pragma once

#include "platform/dos/interrupts.h"
#include "platform/types.h"

namespace plat {

constexpr BYTE VIDEO_MODE_TEXT = 0x03;
constexpr BYTE VIDEO_MODE_ET4000_1024 = 0x38;

// A video card's graphics side. `setMode` is asked for every mode change
// (the text mode too, so that the card can leave its graphics mode) and
// answers whether it takes the mode; `dacChanged` follows every DAC load.
struct VideoAdapter {
    bool (*setMode)(BYTE mode, void* context) = nullptr;
    void (*dacChanged)(void* context) = nullptr;
    void* context = nullptr;
};
void AttachVideoAdapter(const VideoAdapter& adapter);
void DetachVideoAdapter();

BYTE CurrentVideoMode();
// The 256 DAC registers, three 6-bit values each (red, green, blue).
const BYTE* DacRegisters();

// The BIOS services themselves (what int 10h calls).
void SetVideoMode(BYTE mode);                                        // AH = 0
void SetDacBlock(unsigned first, unsigned count, const BYTE* table); // AX = 1012h
void VideoBiosInterrupt(Registers& regs, void* context);

// Back to mode 3 and a black DAC, no adapter (tests).
void ResetVideoBios();

}  // namespace plat
