// scantest: asks which scanner, mode, resolution and IRQ line, hands the
// answers to the resident scanner driver (interrupt 7Fh), switches the ET4000
// into 1024 x 768 x 256, loads a colour table for the mode, and shows scan
// lines until Enter (ask again) or Esc (leave).
#pragma once

#include <cstdint>

namespace scantest {

// The answers of one pass of questions.
struct TestSettings {
    uint8_t scannerType = 0;      // 0 gray scanner, 1 colour scanner
    uint8_t mode = 0;             // 0 gray, 1 line art, 2 colour
    uint8_t xResolutionCode = 0;  // gray: dpi / 100 - 1; colour: 2 x dpi / 100 - 1
    uint8_t yResolutionCode = 0;
    uint8_t colourScanner = 0;
    uint8_t lineArt = 0;
    uint8_t singleChannel = 0;    // the colour scanner sends one channel (gray, line art)
    uint8_t irqCode = 0;          // 0..7 for IRQ 3, 4, 5, 7, 10, 11, 12, 15
    uint16_t lineWidth = 0;       // pixels per line, at most 1024
};

constexpr int EXIT_LEFT = 0;          // the user left with Esc
constexpr int EXIT_FAILED = 1;        // it could not run as asked (an option, the page, the screen file)
constexpr int EXIT_NO_DRIVER = 1;     // nothing owns interrupt 7Fh
constexpr int EXIT_INPUT_ENDED = 2;   // the keyboard input ended during the questions

// Waits for one of the digits "1" to n, ignoring every other key without
// echo; prints the digit and returns it less one. -1 when the input ended.
int AskDigit(int n);

// The colour table for a mode, as loaded into the DAC (values as computed:
// a 6-bit DAC keeps the low six bits).
void FillDacTable(uint8_t mode, uint8_t table[256][3]);

// The settings that follow from the answers.
TestSettings ColourScannerSettings(uint8_t mode, int resolutionDigit);
TestSettings GrayScannerSettings(uint8_t mode, uint8_t resolutionCode);
void ClampLineWidth(TestSettings* s);

// The whole program: passes of questions and scan loops until Esc. Returns
// the exit code.
int RunScanTest();

}  // namespace scantest
