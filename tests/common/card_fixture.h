// The simulated scanner card on the bus for a test: jumpers, page and hand of
// the test's choosing (the project's test chart by default). The manual
// clock should step per read while a scan starts (its settling second is a
// busy wait): plat::SetManualClockStep(1).
#pragma once

#include <memory>
#include <string>

#include "devices/scanner_card.h"

struct CardOnBus {
    std::unique_ptr<dev::ScannerCard> card;
    std::shared_ptr<dev::PageSource> page;

    // Plugs a card in; the page is loaded from `pagePath` (empty: the test chart).
    // False when the page cannot be read or the ports are taken.
    bool Plug(const dev::CardJumpers& jumpers = {}, const dev::HandMotion& hand = {}, const std::string& pagePath = "");
    void Unplug();
    ~CardOnBus() { Unplug(); }
};

// samples/chart.png of the source tree.
std::string ChartPath();
