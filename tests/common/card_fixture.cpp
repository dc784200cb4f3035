/*
 * Puts one simulated scanner card on the bus at a time, giving it its page and hand motion before
 * it attaches; plugging again first detaches the earlier card.
 */
#include "tests/common/card_fixture.h"

#include "tests/common/fixtures.h"

std::string ChartPath() { return SourceDir() + "/samples/chart.png"; }

bool CardOnBus::Plug(const dev::CardJumpers& jumpers, const dev::HandMotion& hand, const std::string& pagePath) {
    Unplug();
    page = std::make_shared<dev::PageSource>();
    if (!page->Load(pagePath.empty() ? ChartPath() : pagePath)) return false;
    card = std::make_unique<dev::ScannerCard>(jumpers);
    card->SetPage(page);
    card->SetHand(hand);
    return card->Attach();
}

void CardOnBus::Unplug() {
    if (card) card->Detach();
    card.reset();
}
