// The PC's interrupt system: the two 8259A controllers (master at 20h/21h,
// slave at A0h/A1h, cascaded on master line 2), the interrupt vector table
// behind MS-DOS interrupt 21h functions 25h and 35h, and one thread that
// plays the processor's interrupt path.
//
// Lines 0-7 come in at vectors 08h-0Fh, lines 8-15 at 70h-77h. A request is
// an edge: it stays pending until the line is taken. The processor takes the
// highest-priority pending line that is unmasked and has nothing of equal or
// higher priority in service, sets it in service and calls the handler of
// its vector; the handler runs to completion and ends the service with an
// end-of-interrupt (20h to port 20h, and to A0h first for a slave line).
// Handlers run one at a time, never nested.
//
// Who plays the processor: the thread that raises a line, when no handler
// runs, takes the interrupt itself at once (and whatever the controllers
// present after it), so a line costs no wake-up of another thread. A request
// raised while a handler runs is taken by that handler's thread when it
// returns. One interrupt thread serves what an unmask or an end-of-interrupt
// written outside a handler opens; it sleeps otherwise.
//
// On one processor the main code never runs during a handler; here it can.
// So masking a line from another thread, and changing the vector of a
// handler that is running, wait until that handler has returned. A device
// raises its line with none of its own locks held: the handler may run
// inside the call and reach the device's ports.
#pragma once

#include <cstdint>

#include "platform/pc/ports.h"

namespace plat {

using InterruptProc = void (*)();

// A device pulses its line (0..15).
void RaiseIrq(int line);

// Interrupt 21h function 25h (set vector) and 35h (get vector). Every vector
// has an owner: at power-on the system's routine for unexpected interrupts,
// which masks the line and ends its service.
void DosSetVector(uint8_t vector, InterruptProc handler);
InterruptProc DosGetVector(uint8_t vector);
InterruptProc DefaultInterruptHandler();

// True inside a handler (on whichever thread it runs).
bool InInterruptHandler();

// Waiting for interrupts, as a halted processor does: the count of handlers
// that have returned; the kernel's wake-up source (kernel/wake.h) woken once
// `wanted` more than `seen` have returned (at once if they have); and a
// sleep until the count differs from `seen` or `maxMs` have passed. One
// thread waits at a time (the scan's). On the manual clock the sleep returns
// at once (nothing can come while the caller sleeps).
uint32_t InterruptsHandled();
void WakeAfterInterrupts(uint32_t seen, uint32_t wanted);
void WaitForInterrupt(uint32_t seen, unsigned maxMs);

// ---- inspection and control (tests, benchmarks, machine setup) ----
struct PicRegisters {
    uint8_t mask;
    uint8_t requests;
    uint8_t inService;
};
PicRegisters ReadPic(bool slave);
uint64_t InterruptsDelivered();
// Waits (real time) until no handler runs and no request could be delivered.
bool WaitForInterruptsIdle(unsigned timeoutMs = 5000);
// Power-on state: every line masked but the cascade, nothing pending or in
// service, every vector with the default owner.
void ResetInterruptsForTests();

// The controllers' port handlers; the bus installs them (internal).
PortHandlers InterruptControllerPorts(bool slave);

}  // namespace plat
