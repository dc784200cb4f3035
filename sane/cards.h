// The cards the backend offers: one per line of trevolux.conf.
#pragma once

#include <sane/sane.h>

#include <string>
#include <vector>

namespace trevolux_sane {

enum Model { kColor800 = 0, kGray800 = 1, kColor400 = 2, kModelCount = 3 };

struct Card {
    int port = 0x100;        // base port, as jumpered
    int irq = 5;
    int model = kGray800;
    std::string page;        // page under the simulated scanner; empty: the test chart
    double speed = 2.0;      // the hand, inches per second
    std::string name;        // the port, "100": front ends see "trevolux:100"
    std::string modelName;   // shown by front ends
    SANE_Device device{};    // points into the strings above
};

// The model's name as the helper and the conf file write it (gray800, ...).
const char* ModelKey(int model);

// Reads trevolux.conf from the SANE configuration folders (SANE_CONFIG_DIR
// first, then the one beside the installed library, then the built-in ones). A line that does not parse
// is skipped with a debug line. No file at all: one gray800 card at 100H, IRQ 5.
std::vector<Card> ReadCards();

// Parses one configuration line ("100 5 gray800 page="/my pages/x.png" speed=2"),
// IRQ and speed checked as twacquire checks them; false with a reason for a
// line that is not a card.
bool ParseCardLine(const std::string& line, Card* card, std::string* why);

}  // namespace trevolux_sane
