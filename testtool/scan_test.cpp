/*
 * Runs the scanner test through two software interrupts, 7Fh for the resident driver and 10h for
 * the screen. Each pass resets the driver, asks the questions in text mode, turns the answers into
 * a TestSettings, hands that over, switches to graphics with a matching colour table and polls for
 * lines until a key ends it. All calls share g_regs, so what one call returns is passed on to the
 * next unless it is set again, and the order of calls matters. LineBuffer is only lent to the
 * driver by address; nothing here reads it.
 */
#include "testtool/scan_test.h"

#include <cstdio>
#include <string>

#include "platform/dos/console.h"
#include "platform/dos/interrupts.h"

namespace scantest {
namespace {

constexpr uint8_t kDriver = 0x7F;
constexpr uint8_t kVideo = 0x10;
constexpr uint8_t kTextMode = 0x03;
constexpr uint8_t kEt4000Mode = 0x38;

// One colour line of 4.13 inches at 400 dpi: 4 x 413 pixels of 3 bytes.
uint8_t LineBuffer[3 * 4 * 413];
uint8_t DacTable[256][3];

// One register set for every call: what a call does not set keeps what the
// call before returned.
plat::Registers g_regs;

void Write(const std::string& text) { plat::ConsoleWrite(text); }

// AL goes in as the previous call left it, so this form suits functions called without an argument
// of their own.
void CallDriver(uint8_t function) {
    g_regs.SetAh(function);
    plat::Int86(kDriver, g_regs);
}

void CallDriver(uint8_t function, uint8_t al) {
    g_regs.SetAl(al);
    CallDriver(function);
}

// BX, CX and DX are set afresh on each reset because earlier calls may have changed them. CX:DX
// carries the segment and offset of LineBuffer.
void ResetDriver() {
    plat::FarAddress buffer = plat::MakeFarAddress(LineBuffer, sizeof LineBuffer);
    g_regs.bx = 256;
    g_regs.cx = buffer.segment;
    g_regs.dx = buffer.offset;
    CallDriver(0);
}

void SetVideoMode(uint8_t mode) {
    g_regs.ax = mode;  // AH = 0
    plat::Int86(kVideo, g_regs);
}

// This is the video BIOS call that sets a block of DAC registers: BX is the first register, CX the
// count and ES:DX the table of red, green and blue bytes.
void LoadDac() {
    plat::FarAddress table = plat::MakeFarAddress(DacTable, sizeof DacTable);
    g_regs.ax = 0x1012;
    g_regs.bx = 0;
    g_regs.cx = 256;
    g_regs.es = table.segment;
    g_regs.dx = table.offset;
    plat::Int86(kVideo, g_regs);
}

void Banner() {
    // C4h and CDh are the single and double horizontal lines of code page 437; 80 of the latter
    // fill one text row.
    const std::string line7(7, '\xC4');
    Write("\n");
    Write(std::string(20, ' ') + line7 + " MORVANE CORPORATION " + line7 + "\n\n");
    Write("                      7 Foundry Row, Kelham Park, Eastbridge\n");
    Write("                    Telephone (555) 014-2770   Fax (555) 014-2771\n");
    Write("                         Color & Gray Hand Scanners\n");
    Write("                         Hardware Development Tools\n");
    Write("                    Scanner engineering group, version of March 1993\n");
    Write("              for Tseng Lab. INC., ET4000AX 1M RAM SVGA Card only\n\n");
    Write(std::string(80, '\xCD'));
}

void Ask(const char* question) { Write(std::string("\n \xFE ") + question); }

// The questions of one pass; false when the input ended before the answers.
bool AskQuestions(TestSettings* s) {
    // A pass that follows a scan starts with the graphics mode still on, so text mode must come
    // back before anything is written.
    SetVideoMode(kTextMode);
    Banner();
    Ask("Select (1)Gray Scanner (2)Color Scanner : ");
    int type = AskDigit(2);
    if (type < 0) return false;
    // Answers count from zero: key 2, the colour scanner, arrives as 1.
    if (type == 1) {
        Ask("Select (1)Gray (2)Lineart (3)Color Mode : ");
        int mode = AskDigit(3);
        if (mode < 0) return false;
        Ask("Select (1)100 (2)200 (3)300 (4)400 : ");
        int d = AskDigit(4);
        if (d < 0) return false;
        *s = ColourScannerSettings(static_cast<uint8_t>(mode), d);
    } else {
        Ask("Select (1)Gray (2)Lineart Mode : ");
        int mode = AskDigit(2);
        if (mode < 0) return false;
        Ask("Select (1)100 (2)200 (3)300 (4)400 (5)500 (6)600 (7)700 (8)800 : ");
        int code = AskDigit(8);
        if (code < 0) return false;
        *s = GrayScannerSettings(static_cast<uint8_t>(mode), static_cast<uint8_t>(code));
    }
    Ask("Select IRQ (1)3 (2)4 (3)5 (4)7 (5)10 (6)11 (7)12 (8)15 : ");
    int irq = AskDigit(8);
    if (irq < 0) return false;
    // This must follow the assignment to *s above, which replaces the whole structure and would
    // put irqCode back to 0. Key 3 gives code 2, which stands for IRQ 5.
    s->irqCode = static_cast<uint8_t>(irq);
    ClampLineWidth(s);

    static const char* const kScreenText[] = {"64 Gray Scales", "2 Black & White", "256 Colors"};
    // The literal is split because a hex escape takes in every hex digit after it: unsplit, F9
    // would swallow the 768.
    Write(std::string("\n\n \x0F Screen Resolution = 1024\xF9" "768\xF9") + kScreenText[s->mode]);
    Write("\n\n \xB1 Press <Enter> to continue !");
    // Esc is ignored here as it is in the questions; it leaves the tool only during scanning.
    for (;;) {
        int key = plat::ReadKey();
        if (key == plat::KEY_ENTER) return true;
        if (key == plat::KEY_END_OF_INPUT) return false;
    }
}

void HandSettingsToDriver(const TestSettings& s) {
    CallDriver(1, s.xResolutionCode);
    CallDriver(2, s.yResolutionCode);
    CallDriver(3, s.colourScanner);
    CallDriver(4, s.lineArt);
    // Function 5 is given two values, the width in CX and the IRQ code in AL. CX is set right
    // before it, as the calls above share the same registers.
    g_regs.cx = s.lineWidth;
    CallDriver(5, s.irqCode);
    CallDriver(10, s.singleChannel);
}

// Esc: the driver is reset and the text screen comes back.
int Leave(int code) {
    ResetDriver();
    SetVideoMode(kTextMode);
    return code;
}

}  // namespace

int AskDigit(int n) {
    for (;;) {
        int key = plat::ReadKey();
        if (key == plat::KEY_END_OF_INPUT) return -1;
        // With n = 4, key '3' is echoed as 3 and returned as 2. n must not exceed 9, since the
        // character after '9' is no digit.
        if (key >= '1' && key < '1' + n) {
            char digit[16];
            std::snprintf(digit, sizeof digit, "%d", key - '0');
            Write(digit);
            return key - '1';
        }
    }
}

void FillDacTable(uint8_t mode, uint8_t table[256][3]) {
    for (int i = 0; i < 256; ++i) {
        uint8_t* e = table[i];
        switch (mode) {
            case 0:  // 64 gray levels, four entries each
                e[0] = e[1] = e[2] = static_cast<uint8_t>(i / 4);
                break;
            case 1:  // black, a dark cyan for the unused entries, white
                if (i == 0) {
                    e[0] = e[1] = e[2] = 0;
                } else if (i == 255) {
                    e[0] = e[1] = e[2] = 63;
                } else {
                    e[0] = 0, e[1] = 16, e[2] = 16;
                }
                break;
            default:  // 3 bits red, 3 bits green, 2 bits blue; green as computed, kept to 8 bits
                // Entry 100 gives red 7 + 8 x 3 = 31, green 7 + 8 x 25 = 207 and blue 7. A 6-bit
                // DAC sees green as 207 - 192 = 15, so only the three bits next to blue count.
                e[0] = static_cast<uint8_t>(7 + 8 * (i / 32));
                e[1] = static_cast<uint8_t>(7 + 8 * (i / 4));
                e[2] = static_cast<uint8_t>(7 + 16 * (i % 4));
                break;
        }
    }
}

TestSettings ColourScannerSettings(uint8_t mode, int resolutionDigit) {
    TestSettings s;
    s.scannerType = 1;
    s.mode = mode;
    // Digits 0 to 3 become the odd codes 1, 3, 5 and 7, for 100 to 400 dpi.
    s.xResolutionCode = s.yResolutionCode = static_cast<uint8_t>(2 * resolutionDigit + 1);
    s.colourScanner = 1;
    s.lineArt = (mode == 1) ? 1 : 0;
    s.singleChannel = (mode == 0 || mode == 1) ? 1 : 0;
    // The code is odd, so the halving is exact: at 400 dpi, 8 x 413 / 2 = 1652 pixels, which at 3
    // bytes each fill LineBuffer exactly.
    s.lineWidth = static_cast<uint16_t>(static_cast<int16_t>((s.xResolutionCode + 1) * 413) / int16_t{2});
    return s;
}

TestSettings GrayScannerSettings(uint8_t mode, uint8_t resolutionCode) {
    TestSettings s;
    s.scannerType = 0;
    s.mode = mode;
    s.xResolutionCode = s.yResolutionCode = resolutionCode;
    s.colourScanner = 0;
    s.lineArt = (mode == 1) ? 1 : 0;
    s.singleChannel = 0;
    // Code 1 (200 dpi) gives 826 pixels and code 7 gives 3304; from code 2 (1239) on,
    // ClampLineWidth cuts the line to 1024.
    s.lineWidth = static_cast<uint16_t>((resolutionCode + 1) * 413);
    return s;
}

void ClampLineWidth(TestSettings* s) {
    if (s->lineWidth > 1024u) s->lineWidth = 1024;  // the screen's width
}

int RunScanTest() {
    if (!plat::GetSoftVector(kDriver).handler) {
        // Calling an empty vector would jump into nowhere: say so and stop.
        Write("\nNo scanner driver loaded: interrupt 7Fh has no owner.\n"
              "Load the resident scanner driver, then start SCANTEST again.\n");
        return EXIT_NO_DRIVER;
    }
    for (;;) {
        TestSettings s;
        ResetDriver();
        if (!AskQuestions(&s)) {
            int code = Leave(EXIT_INPUT_ENDED);
            std::fputs("scantest: the keyboard input ended\n", stderr);
            return code;
        }
        // The reset is repeated so that the settings go to a freshly reset driver.
        ResetDriver();
        HandSettingsToDriver(s);
        // The mode comes before the colour table, because setting a video mode normally loads the
        // BIOS's default colours over it.
        SetVideoMode(kEt4000Mode);
        FillDacTable(s.mode, DacTable);
        LoadDac();
        CallDriver(6, s.mode);
        CallDriver(7);
        bool again = false;
        while (!again) {
            CallDriver(8);
            // AX must be tested before another call overwrites it. While lines keep coming, the
            // loop goes straight back for the next one and the keyboard waits.
            if (g_regs.ax == 1) {
                CallDriver(9);
                continue;
            }
            // ReadKey would hold up the polling, so it is called only when a key is there. Keys
            // other than Enter and Esc are read and dropped.
            if (!plat::KeyWaiting()) continue;
            int key = plat::ReadKey();
            if (key == plat::KEY_ENTER) again = true;
            // The end of a piped input leaves as Esc does: no key can follow.
            if (key == plat::KEY_ESC || key == plat::KEY_END_OF_INPUT) return Leave(EXIT_LEFT);
        }
    }
}

}  // namespace scantest
