#include "source/scanner/irq_handlers.h"

#include <atomic>

#include "platform/pc/interrupts.h"
#include "platform/pc/ports.h"
#include "source/data_segment.h"
#include "source/scanner/card_ports.h"

namespace {

// Step 5 of every handler that serves the card: the acknowledge read with
// the control write releases the card's latched line.
void AcknowledgeCard(const DataSegment& d) {
    plat::inp(d.CardPorts.Acknowledge);
    plat::outp(d.CardPorts.Control, d.ControlByte);
}

void Capture(bool gamma) {
    DataSegment& d = ds();
    plat::inp(d.CardPorts.Control);  // status: not examined
    if (static_cast<int16_t>(d.LinesReceived.load(std::memory_order_relaxed)) >= d.LinesWanted) {
        // All lines are in: the line stays masked until the next scan unmasks it.
        MaskScannerLine();
        SendEndOfInterrupt();
        return;
    }
    LineRingRecord& ring = d.LineRing;
    if (ring.Count.load(std::memory_order_acquire) < ring.Capacity) {
        uint8_t* slot = ring.WritePos;
        const uint16_t bytes = d.BytesPerLine;  // read once: the byte stores below may alias it
        plat::insb(d.CardPorts.Data, slot, bytes);
        if (gamma) {
            const uint8_t* table = d.GammaTable;
            for (uint16_t i = 0; i < bytes; ++i) slot[i] = table[slot[i]];
        }
        d.LinesReceived.fetch_add(1, std::memory_order_relaxed);
        ring.Count.fetch_add(1, std::memory_order_release);  // the slot is complete
        if (--ring.WriteLeft == 0) {
            ring.WriteLeft = ring.Capacity;
            ring.WritePos = ring.Base;
        } else {
            ring.WritePos += bytes;
        }
    }
    else {
        // Ring full: the line is skipped, and the card released all the same;
        // the scan says afterwards how many went.
        d.LinesLost.fetch_add(1, std::memory_order_relaxed);
    }
    AcknowledgeCard(d);
    SendEndOfInterrupt();
}

}  // namespace

void CaptureHandler() { Capture(false); }
void GammaCaptureHandler() { Capture(true); }

void AckHandler() {
    DataSegment& d = ds();
    plat::inp(d.CardPorts.Control);
    AcknowledgeCard(d);
    SendEndOfInterrupt();
}

const InterruptHandler kInterruptHandlers[3] = {&CaptureHandler, &GammaCaptureHandler, &AckHandler};

void HookScannerIrq(int16_t irq, int16_t selector) {
    DataSegment& d = ds();
    uint8_t vector = LookupIrqRoute(irq);
    int index = selector == -1 ? 2 : (d.GammaInCapture ? 1 : 0);
    d.SavedVector = plat::DosGetVector(vector);  // interrupt 21h function 35h
    plat::DosSetVector(vector, kInterruptHandlers[index]);  // function 25h
}

void UnhookScannerIrq(int16_t irq) {
    DataSegment& d = ds();
    uint8_t vector = LookupIrqRoute(irq);
    if (!d.SavedVector) return;
    plat::DosSetVector(vector, d.SavedVector);
    d.SavedVector = nullptr;
}
