#include "sane/cards.h"

#include <dlfcn.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "sane/debug.h"

#ifndef TREVOLUX_SANE_CONFDIR
#define TREVOLUX_SANE_CONFDIR "/etc/sane.d"
#endif
#ifndef TREVOLUX_SANE_TO_CONF
#define TREVOLUX_SANE_TO_CONF "../../etc/sane.d"
#endif

namespace trevolux_sane {

namespace {

struct ModelInfo {
    const char* key;
    const char* title;
};
const ModelInfo kModels[kModelCount] = {
    {"color800", "Colour 800"},
    {"gray800", "Gray 800"},
    {"color400", "Colour 400"},
};

// The lines the source can route to the card, as twacquire checks them: it
// would scan any other at IRQ 5, where the card does not raise.
const int kRoutableIrqs[] = {3, 4, 5, 7, 10, 11, 12, 15};
// The hand's speed as twacquire takes it (--speed).
constexpr double kSlowest = 0.05, kFastest = 50.0;

// The ports the source can drive (its dialog's list): 100H to 3C0H in steps of 40H.
constexpr long kFirstPort = 0x100, kLastPort = 0x3C0, kPortStep = 0x40;

bool ParsePort(const std::string& text, int* port) {
    std::string t = text;
    if (t.size() > 1 && (t.back() == 'h' || t.back() == 'H')) t.pop_back();
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) t.erase(0, 2);
    char* end = nullptr;
    const long v = std::strtol(t.c_str(), &end, 16);
    if (t.empty() || *end != '\0' || v < kFirstPort || v > kLastPort || (v - kFirstPort) % kPortStep != 0) return false;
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

// The line's words; a word may hold blanks inside double quotes, as SANE
// configuration files write a path (page="/my pages/a.png"). False when a
// quote is not closed.
bool Words(const std::string& line, std::vector<std::string>* words) {
    size_t i = 0;
    for (;;) {
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i]))) ++i;
        if (i >= line.size()) return true;
        std::string word;
        while (i < line.size() && !std::isspace(static_cast<unsigned char>(line[i]))) {
            if (line[i] == '"') {
                const size_t close = line.find('"', i + 1);
                if (close == std::string::npos) return false;
                word.append(line, i + 1, close - i - 1);
                i = close + 1;
            } else {
                word += line[i++];
            }
        }
        words->push_back(word);
    }
}

// The text before a '#' that is not inside quotes.
std::string WithoutComment(const std::string& line) {
    bool quoted = false;
    for (size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '"') quoted = !quoted;
        if (line[i] == '#' && !quoted) return line.substr(0, i);
    }
    return line;
}

void Name(Card& c) {
    char name[32];
    std::snprintf(name, sizeof name, "%x", c.port);  // the dll backend puts "trevolux:" before it
    c.name = name;
    c.modelName = kModels[c.model].title;
    c.device.name = c.name.c_str();
    c.device.vendor = "Trevolux";
    c.device.model = c.modelName.c_str();
    c.device.type = "handheld scanner";  // the SANE standard's type string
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
        // Where this library really lies (the dll backend may load it through
        // a link): the configuration is beside it, so a moved prefix works.
        Dl_info info{};
        char real[PATH_MAX];
        if (dladdr(reinterpret_cast<void*>(&ConfigFolders), &info) && info.dli_fname &&
            realpath(info.dli_fname, real)) {
            std::string dir = real;
            dir.erase(dir.rfind('/'));
            folders.push_back(dir + "/" TREVOLUX_SANE_TO_CONF);
        }
        folders.push_back(TREVOLUX_SANE_CONFDIR);
        if (std::strcmp(TREVOLUX_SANE_CONFDIR, "/etc/sane.d") != 0) folders.push_back("/etc/sane.d");
    }
    return folders;
}

}  // namespace

const char* ModelKey(int model) { return kModels[model].key; }

bool ParseCardLine(const std::string& line, Card* card, std::string* why) {
    std::vector<std::string> words;
    if (!Words(line, &words)) return *why = "a quote is not closed", false;
    if (words.size() < 3) return *why = "wants: port irq model [page=FILE] [speed=N]", false;
    const std::string &port = words[0], &irq = words[1], &model = words[2];
    Card c;
    double value = 0;
    if (!ParsePort(port, &c.port))
        return *why = "port " + port + " is not one the source serves: 100 to 3C0 (hex) in steps of 40", false;
    c.irq = 0;
    if (ParseNumber(irq, 2, 15, &value) && value == static_cast<int>(value))
        for (int line : kRoutableIrqs) c.irq = line == static_cast<int>(value) ? line : c.irq;
    if (c.irq == 0) return *why = "IRQ " + irq + " is not one the source serves: 3, 4, 5, 7, 10, 11, 12 or 15", false;
    c.model = -1;
    for (int m = 0; m < kModelCount; ++m)
        if (model == kModels[m].key) c.model = m;
    if (c.model < 0) return *why = "model " + model + " is not gray800, color800 or color400", false;
    for (size_t i = 3; i < words.size(); ++i) {
        const std::string& extra = words[i];
        if (extra.rfind("page=", 0) == 0) {
            c.page = extra.substr(5);
        } else if (extra.rfind("speed=", 0) == 0) {
            if (!ParseNumber(extra.substr(6), kSlowest, kFastest, &c.speed))
                return *why = "speed " + extra.substr(6) + " is not a number of inches per second from 0.05 to 50", false;
        } else {
            return *why = "unknown setting " + extra + " (page=FILE or speed=N)", false;
        }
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
            line = WithoutComment(line);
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
