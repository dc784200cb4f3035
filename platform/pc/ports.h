// The PC under both systems: the I/O port bus (here) and the two cascaded
// 8259A interrupt controllers with the processor's interrupt path
// (interrupts.h). The scanner card plugs into them; the source's card code
// reads and writes its ports and takes its interrupt through them.
//
// The PC's I/O port bus. Devices attach handlers for a range of ports; the
// processor side reads and writes bytes with inp / outp and takes a run of
// bytes from one port with the string input. A port nobody answers reads FFh.
//
// A program that starts the machine itself plugs its devices in before the
// first access. Otherwise, when $TREVOLUX_MACHINE is set, the first access
// loads the devices library beside this one and lets it boot the machine
// described there (a foreign application that loaded the data source).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace plat {

// What a device answers on its ports. `readString` may be left empty: the bus
// then reads the port byte by byte.
struct PortHandlers {
    std::function<uint8_t(uint16_t port)> read;
    std::function<void(uint16_t port, uint8_t value)> write;
    std::function<void(uint16_t port, uint8_t* dst, uint16_t count)> readString;
};

// Attaches `handlers` at ports first .. first + count - 1. Returns an id for
// DetachPorts, or 0 when a port of the range is taken already.
int AttachPorts(uint16_t first, uint16_t count, PortHandlers handlers);
// Removes the device; waits until no access to it is under way.
void DetachPorts(int id);

uint8_t inp(uint16_t port);
void outp(uint16_t port, uint8_t value);
// The string input (rep insb): `count` bytes of `port` into `dst`, in order.
void insb(uint16_t port, uint8_t* dst, uint16_t count);

// ---- the access trace (tests) ----
enum class PortAccessKind : uint8_t { In, Out, InString };
struct PortAccess {
    PortAccessKind kind;
    uint16_t port;
    uint16_t value;  // the byte read or written; the byte count of a string input
};
void StartPortTrace();                 // clears and records from now on
std::vector<PortAccess> StopPortTrace();  // what was recorded; recording ends
std::vector<PortAccess> PortTraceSoFar();
// "in 102", "out 20 20", "insb 100 3304" (hex ports and bytes, decimal count).
std::string FormatPortAccess(const PortAccess& access);
std::vector<std::string> FormatPortTrace(const std::vector<PortAccess>& trace);

}  // namespace plat
