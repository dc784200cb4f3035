#include "sane/cards.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "sane/debug.h"

#ifndef TREVOLUX_SANE_CONFDIR
#define TREVOLUX_SANE_CONFDIR "/etc/sane.d"
#endif

namespace trevolux_sane {

namespace {

struct ModelInfo {
    const char* key;
    const char* title;
};
const ModelInfo kModels[kModelCount] = {
    {"color800", "Colour 800 hand scanner"},
    {"gray800", "Gray 800 hand scanner"},
    {"color400", "Colour 400 hand scanner"},
};

bool ParsePort(const std::string& text, int* port) {
    std::string t = text;
    if (t.size() > 1 && (t.back() == 'h' || t.back() == 'H')) t.pop_back();
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.erase(0, 2);
    char* end = nullptr;
    const long v = std::strtol(t.c_str(), &end, 16);
    if (t.empty() || *end != '\0' || v < 0x100 || v > 0x3FC) return false;
    *port = static_cast<int>(v);
    return true;
}

bool ParseNumber(const std::string& text, double low, double high, double* value) {
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    if (text.empty() || *end != '\0' || !(v >= low && v <= high)) return false;
    *value = v;
    return true;
}

void Name(Card& c) {
    char name[32];
    std::snprintf(name, sizeof name, "%x", c.port);  // the dll backend puts "trevolux:" before it
    c.name = name;
    c.modelName = kModels[c.model].title;
    c.device.name = c.name.c_str();
    c.device.vendor = "Trevolux";
    c.device.model = c.modelName.c_str();
    c.device.type = "handheld scanner";
}

// The folders SANE_CONFIG_DIR names (a final colon adds the built-in ones).
std::vector<std::string> ConfigFolders() {
    std::vector<std::string> folders;
    bool builtIn = true;
    if (const char* env = std::getenv("SANE_CONFIG_DIR"); env && *env) {
        std::string list = env;
        builtIn = list.back() == ':';
        std::stringstream in(list);
        for (std::string dir; std::getline(in, dir, ':');)
            if (!dir.empty()) folders.push_back(dir);
    }
    if (builtIn) {
        folders.push_back(TREVOLUX_SANE_CONFDIR);
        if (std::strcmp(TREVOLUX_SANE_CONFDIR, "/etc/sane.d") != 0) folders.push_back("/etc/sane.d");
    }
    return folders;
}

}  // namespace

const char* ModelKey(int model) { return kModels[model].key; }

bool ParseCardLine(const std::string& line, Card* card, std::string* why) {
    std::istringstream in(line);
    std::string port, irq, model;
    if (!(in >> port >> irq >> model)) return *why = "wants: port irq model [page=FILE] [speed=N]", false;
    Card c;
    double value = 0;
    if (!ParsePort(port, &c.port)) return *why = "port " + port + " is not a hex port from 100 to 3FC", false;
    if (!ParseNumber(irq, 2, 15, &value) || value != static_cast<int>(value))
        return *why = "IRQ " + irq + " is not a line from 2 to 15", false;
    c.irq = static_cast<int>(value);
    c.model = -1;
    for (int m = 0; m < kModelCount; ++m)
        if (model == kModels[m].key) c.model = m;
    if (c.model < 0) return *why = "model " + model + " is not gray800, color800 or color400", false;
    for (std::string extra; in >> extra;) {
        if (extra.rfind("page=", 0) == 0) c.page = extra.substr(5);
        else if (extra.rfind("speed=", 0) == 0 && ParseNumber(extra.substr(6), 0.05, 50, &c.speed)) continue;
        else return *why = "unknown setting " + extra, false;
    }
    *card = c;
    return true;
}

std::vector<Card> ReadCards() {
    std::vector<Card> cards;
    bool found = false;
    for (const std::string& folder : ConfigFolders()) {
        const std::string path = folder + "/trevolux.conf";
        std::ifstream file(path);
        if (!file) continue;
        Debug(kInfo, "reading %s", path.c_str());
        found = true;
        int number = 0;
        for (std::string line; std::getline(file, line);) {
            ++number;
            if (const size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
            if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
            Card card;
            std::string why;
            if (!ParseCardLine(line, &card, &why)) {
                Debug(kError, "%s line %d skipped: %s", path.c_str(), number, why.c_str());
                continue;
            }
            bool twice = false;
            for (const Card& c : cards) twice |= c.port == card.port;
            if (twice) {
                Debug(kError, "%s line %d skipped: a card at port %x is already listed", path.c_str(), number,
                      card.port);
                continue;
            }
            cards.push_back(card);
        }
        break;  // the first trevolux.conf found is the one
    }
    if (!found) {
        Debug(kInfo, "no card configured: one gray800 card at port 100H, IRQ 5");
        cards.push_back(Card{});
    }
    for (Card& c : cards) Name(c);
    return cards;
}

}  // namespace trevolux_sane
