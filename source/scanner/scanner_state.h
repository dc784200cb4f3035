// Card, interrupt and acquisition state shared by the interrupt handlers,
// the scan control and the line extraction.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/types.h"

struct CardPortsRecord {
    uint16_t Data = 0x100;       // base + 0: scan data in, X resolution code out
    uint16_t YCode = 0x101;      // base + 1: Y resolution code out
    uint16_t Control = 0x102;    // base + 2: status in, control byte out
    uint16_t Acknowledge = 0x103;  // base + 3: acknowledge in, brightness out
};

struct IrqRouteRecord {
    uint8_t Vector = 0x0D;
    uint16_t CommandPort = 0x20;
    uint8_t UnmaskMask = 0xDF;
    uint8_t IrqCode = 2;
};

struct LineRingRecord {
    plat::HGLOBAL Handle = nullptr;
    uint8_t* Base = nullptr;
    uint8_t* WritePos = nullptr;
    uint8_t* ReadPos = nullptr;
    uint16_t Capacity = 0;
    std::atomic<uint16_t> Count{0};  // the only field both sides change
    uint16_t WriteLeft = 0;
    uint16_t ReadLeft = 0;
};

// An interrupt vector's owner: what interrupt 21h functions 25h and 35h set and give.
using InterruptHandler = void (*)();

struct ScannerState {
    CardPortsRecord CardPorts;
    IrqRouteRecord IrqRoute;
    uint8_t ControlByte = 0;
    InterruptHandler SavedVector = nullptr;  // null: nothing saved
    plat::HCURSOR SavedCursor = nullptr;     // the cursor before the hourglass
    int16_t GammaInCapture = 0;

    // Scan geometry.
    uint16_t BytesPerLine = 0;
    int16_t LinesWanted = 0;
    // Written by the capture handler, read by the scan loop.
    std::atomic<uint16_t> LinesReceived{0};
    // Offers of lines the ring had no room for (skipped; the card may offer
    // one line several times), and of those, the ones while the abort
    // question was open.
    std::atomic<uint16_t> LinesLost{0};
    uint16_t LinesLostInBox = 0;
    uint16_t LinesTaken = 0;
    uint16_t XScaleFactor = 0;
    uint16_t YDoubling = 0;
    LineRingRecord LineRing;

    // Scan control.
    int16_t Scanning = 0;
    int16_t WaitingForFirstLine = 0;
    int16_t AbortRequested = 0;
    int16_t StopRequested = 0;
    int16_t TimedOut = 0;
    int16_t WarmUpLeft = 0;
    int16_t TimeOutLeft = 0;
    int16_t UnitsConverted = 0;
    plat::UINT ScanTimerId = 0;  // the one-second tick while a scan runs
};
