// The scanner card's four ports and its interrupt line at the controllers.
#pragma once

#include <cstdint>

// One row of the routing table.
struct IrqRouteEntry {
    int16_t irq;
    uint8_t vector;
    uint16_t commandPort;
    uint8_t unmaskMask;
    uint8_t irqCode;
};
// The lines the card can use; any other value routes as IRQ 5.
extern const IrqRouteEntry kIrqRoutes[8];

// The code of a card resolution (7Fh for 100 and every value not in the table).
uint8_t ResolutionCode(int16_t resolution);

// base + 0 data / X code, + 1 Y code, + 2 status / control, + 3 acknowledge / brightness.
void SetCardPorts(int16_t base);
// Fills IrqRoute for `irq` and returns its vector.
uint8_t LookupIrqRoute(int16_t irq);
void WriteResolutionCodes(int16_t rx, int16_t ry);

// Whether a card answers at the ports: a port no card decodes reads FFh.
bool CardAnswers();

// End-of-interrupt to the line's controller, and to the master after the slave.
void SendEndOfInterrupt();
void MaskScannerLine();
void UnmaskScannerLine();

// Stops the card: end-of-interrupt, line masked, run bits off, status and
// acknowledge read and dropped.
void QuiesceCard();
// The card runs: end-of-interrupt, line unmasked, brightness, control byte.
void StartCard();
