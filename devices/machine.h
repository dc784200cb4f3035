// The simulated machine a program starts: the scanner card with its jumpers,
// the page under the scanner and the hand. twacquire (and scantest) build it
// from their options; a foreign application that loads the data source gets
// it from $TREVOLUX_MACHINE, e.g.
//   card=0x100,irq=5,model=gray800,page=samples/chart.png,speed=2
// Keys: card (base port), irq, model (gray800, color800, color400), page
// (an image file), speed (inches per second), pause (seconds before the hand
// moves), stop (inches after which the hand stops; default the page's end),
// strict (1: the card's plain overwrite rule for lines not yet released, no
// give for a busy host; for tests of overruns).
#pragma once

#include <memory>
#include <string>

#include "devices/page_source.h"
#include "devices/scanner_card.h"

namespace dev {

struct MachineOptions {
    uint16_t card = 0x100;
    int irq = 5;
    int model = kGray800;
    std::string page;     // empty: the test chart of the project
    double speed = 2.0;
    double pause = 1.5;   // the user starts moving once the scanner has settled
    double stopAfter = -1.0;
    bool strict = false;
};

// Applies "key=value,..." on top of `options`; false (with a one-line reason)
// on an unknown key or a value out of range, `options` then unchanged.
bool ParseMachineOptions(const std::string& text, MachineOptions* options, std::string* error);
// $TREVOLUX_MACHINE over the defaults; false when it is unset or wrong (error says which).
bool MachineOptionsFromEnvironment(MachineOptions* options, std::string* error);

// The project's test chart (samples/chart.png), looked for in the working
// folder, beside the program's build and in the source tree; empty when none.
std::string DefaultPagePath();

// Plugs the card into the machine (replacing one booted before) and puts the
// page under the scanner. False with a reason when the page cannot be read or
// the card's ports are taken.
bool BootMachine(const MachineOptions& options, std::string* error);
// The same with a page already read (options.page is not looked at), for
// callers that boot many times over one page.
bool BootMachineWithPage(const MachineOptions& options, std::shared_ptr<const PageSource> page, std::string* error);
void ShutDownMachine();
ScannerCard* BootedCard();  // null before a boot

}  // namespace dev

// Called by the platform at the first port access of a process whose program
// booted no machine: boots from $TREVOLUX_MACHINE when it is set, else (a
// foreign application) the default card at the port and IRQ of the user's
// settings with the chart installed beside this library.
extern "C" int trevolux_boot_machine_from_environment();
