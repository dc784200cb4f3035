/*
 * Turns a "key=value,..." text into a running simulated card and owns the card booted last.
 * Options come from a caller, from the environment or from the user's settings file; BootMachine
 * loads the page they name, and BootMachineWithPage builds, configures and attaches the card. That
 * card lives in g_card, and boot, shutdown and lookup take g_lock to reach it. The exported C
 * function at the end chains these steps for a program that set up no machine, and reports a
 * failure on stderr with a result of 0.
 */
#include "devices/machine.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include <dlfcn.h>

#include "platform/kernel/files.h"
#include "platform/kernel/profile.h"

namespace dev {
namespace {

// Guards the pointer g_card; the card's registers and run have a lock of their own.
std::mutex g_lock;
std::unique_ptr<ScannerCard> g_card;

bool ParseNumber(const std::string& text, double* value) {
    if (text.empty()) return false;
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    // The whole text must be a number: "2x" leaves end on the x. The finite test refuses "nan",
    // "inf" and overflow, so the callers' range checks see ordinary numbers.
    if (*end != '\0' || !std::isfinite(v)) return false;
    *value = v;
    return true;
}

// 0x100, 100h or 256.
bool ParsePort(const std::string& text, long* value) {
    if (text.empty()) return false;
    std::string digits = text;
    // Base 10 is fixed, so a leading zero does not mean octal, and a plain "100" is 100, which the
    // card key refuses as below 0x100.
    int base = 10;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        digits = digits.substr(2);
        base = 16;
    } else if (digits.back() == 'h' || digits.back() == 'H') {
        digits.pop_back();
        base = 16;
    }
    // A lone "h" is empty by now, and strtol would take that as 0.
    if (digits.empty()) return false;
    char* end = nullptr;
    long v = std::strtol(digits.c_str(), &end, base);
    if (*end != '\0') return false;
    *value = v;
    return true;
}

}  // namespace

bool ParseMachineOptions(const std::string& text, MachineOptions* options, std::string* error) {
    // Work on a copy, so an error in a late item leaves none of the earlier ones applied. A key
    // given twice keeps its last value.
    MachineOptions o = *options;
    std::stringstream items(text);
    std::string item;
    while (std::getline(items, item, ',')) {
        if (item.empty()) continue;
        // Only the first '=' splits, so a value may contain more of them, but not a comma. Without
        // '=' the value is empty, which the numeric keys refuse and page takes as the default
        // chart.
        auto eq = item.find('=');
        std::string key = item.substr(0, eq);
        std::string value = eq == std::string::npos ? "" : item.substr(eq + 1);
        double number = 0;
        long port = 0;
        if (key == "card") {
            // The card takes four ports from its base, so 0x3FC is the highest base that ends at
            // 0x3FF.
            if (!ParsePort(value, &port) || port < 0x100 || port > 0x3FC) {
                *error = "card: a base port from 0x100 to 0x3FC, not '" + value + "'";
                return false;
            }
            o.card = static_cast<uint16_t>(port);
        } else if (key == "irq") {
            // Comparing with floor refuses fractions such as 5.5 before the cast would cut them to
            // 5.
            if (!ParseNumber(value, &number) || number != std::floor(number) || number < 2 || number > 15) {
                *error = "irq: a line from 2 to 15, not '" + value + "'";
                return false;
            }
            o.irq = static_cast<int>(number);
        } else if (key == "model") {
            if (!ParseScannerModel(value, &o.model)) {
                *error = "model: gray800, color800 or color400, not '" + value + "'";
                return false;
            }
        } else if (key == "page") {
            o.page = value;
        } else if (key == "speed") {
            // Speed 0 is allowed: the hand rests at the top and only the first line falls due.
            if (!ParseNumber(value, &number) || number < 0 || number > 1000) {
                *error = "speed: inches per second from 0 to 1000, not '" + value + "'";
                return false;
            }
            o.speed = number;
        } else if (key == "pause") {
            if (!ParseNumber(value, &number) || number < 0 || number > 3600) {
                *error = "pause: seconds from 0 to 3600, not '" + value + "'";
                return false;
            }
            o.pause = number;
        } else if (key == "stop") {
            // The default of -1 means "to the page's end" and cannot be written here; 0 stops the
            // hand before any line.
            if (!ParseNumber(value, &number) || number < 0) {
                *error = "stop: inches of travel, 0 or more, not '" + value + "'";
                return false;
            }
            o.stopAfter = number;
        } else if (key == "strict") {
            if (value != "0" && value != "1") {
                *error = "strict: 0 or 1, not '" + value + "'";
                return false;
            }
            o.strict = value == "1";
        } else {
            *error = "unknown machine option '" + key + "'";
            return false;
        }
    }
    *options = o;
    return true;
}

bool MachineOptionsFromEnvironment(MachineOptions* options, std::string* error) {
    const char* text = std::getenv("TREVOLUX_MACHINE");
    if (!text) {
        *error = "TREVOLUX_MACHINE is not set";
        return false;
    }
    if (!ParseMachineOptions(text, options, error)) {
        *error = "TREVOLUX_MACHINE: " + *error;
        return false;
    }
    return true;
}

std::string DefaultPagePath() {
    std::vector<std::string> places{"samples/chart.png"};
    if (const char* source = std::getenv("TREVOLUX_SOURCE")) places.push_back(std::string(source) + "/samples/chart.png");
    // An installed program: the chart lies in the prefix's share/trevolux.
    if (const std::string program = plat::ProgramFolder(); !program.empty())
        places.push_back(program + "/../share/trevolux/chart.png");
#ifdef TREVOLUX_SOURCE_DIR
    places.push_back(std::string(TREVOLUX_SOURCE_DIR) + "/samples/chart.png");
#endif
    for (const std::string& place : places) {
        // The error_code overload makes an unreadable place count as missing instead of throwing.
        std::error_code ec;
        if (std::filesystem::is_regular_file(place, ec)) return place;
    }
    return "";
}

bool BootMachine(const MachineOptions& options, std::string* error) {
    std::string path = options.page.empty() ? DefaultPagePath() : options.page;
    if (path.empty()) {
        *error = "no page for the scanner: the test chart samples/chart.png was not found";
        return false;
    }
    // The page is read before the lock is taken and the old card dropped, so an unreadable page
    // leaves the running machine as it was.
    auto page = std::make_shared<PageSource>();
    if (!page->Load(path)) {
        *error = page->error();
        return false;
    }
    return BootMachineWithPage(options, std::move(page), error);
}

bool BootMachineWithPage(const MachineOptions& options, std::shared_ptr<const PageSource> page, std::string* error) {
    std::lock_guard<std::mutex> guard(g_lock);
    // The old card must go first: its destructor gives back the ports the new one may want. If
    // Attach then fails, no card is booted.
    g_card.reset();
    auto card = std::make_unique<ScannerCard>(CardJumpers{options.card, options.irq, options.model});
    // Page, hand and strictness are set before Attach, which opens the ports and starts the card's
    // thread; a program could start a run from then on.
    card->SetPage(page);
    card->SetHand(HandMotion{options.speed, options.pause, options.stopAfter});
    card->SetStrict(options.strict);
    if (!card->Attach()) {
        *error = "the card's ports are taken";
        return false;
    }
    g_card = std::move(card);
    return true;
}

void ShutDownMachine() {
    std::lock_guard<std::mutex> guard(g_lock);
    // Destroying the card detaches its ports and waits for its thread to end.
    g_card.reset();
}

ScannerCard* BootedCard() {
    // The lock covers only the reading of the pointer; the card stays owned here, and the next
    // boot or shutdown destroys it.
    std::lock_guard<std::mutex> guard(g_lock);
    return g_card.get();
}

}  // namespace dev

namespace {

// The chart installed with this library: <prefix>/share/trevolux beside <prefix>/lib.
std::string InstalledChart() {
    Dl_info info{};
    // dladdr on a function of this library names the file it was loaded from, whichever program
    // loaded it: /opt/t/lib/x.so gives /opt/t/lib/../share/trevolux/chart.png.
    if (!dladdr(reinterpret_cast<void*>(&InstalledChart), &info) || !info.dli_fname) return "";
    std::string path = info.dli_fname;
    const size_t slash = path.rfind('/');
    path = (slash == std::string::npos ? std::string(".") : path.substr(0, slash)) + "/../share/trevolux/chart.png";
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec) ? path : "";
}

// The machine of a program that configured none: the card where the user's
// settings say it is (else the defaults), the installed chart under the
// scanner, read from the build only when the library is not installed.
dev::MachineOptions DefaultMachine() {
    dev::MachineOptions o;
    const char* file = "Trevolux.Set";
    o.card = static_cast<uint16_t>(plat::GetPrivateProfileInt("Trevolux.Ds", "Port", o.card, file));
    o.irq = static_cast<int>(plat::GetPrivateProfileInt("Trevolux.Ds", "IRQ", o.irq, file));
    const int type = static_cast<int>(plat::GetPrivateProfileInt("Trevolux.Ds", "Type", o.model, file));
    // A type outside the three models keeps the default gray800.
    if (type >= dev::kColor800 && type <= dev::kColor400) o.model = type;
    // Left empty when no chart is installed, which sends BootMachine to DefaultPagePath.
    o.page = InstalledChart();
    return o;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int trevolux_boot_machine_from_environment() {
    // The count of attached cards also catches a card the program attached itself, which g_card
    // does not know.
    if (dev::BootedCard() || dev::AttachedCards() > 0) return 1;  // the program set up its machine
    dev::MachineOptions options;
    std::string error;
    // Remembered apart from the parse result, so a variable that is set but wrong ends in an error
    // rather than in the default machine.
    const bool fromEnvironment = std::getenv("TREVOLUX_MACHINE") != nullptr;
    if (!fromEnvironment) options = DefaultMachine();
    // The order matters: the boot runs only if the environment, when used, parsed without error.
    if ((fromEnvironment && !dev::MachineOptionsFromEnvironment(&options, &error)) || !dev::BootMachine(options, &error)) {
        std::fprintf(stderr, "trevolux: %s\n", error.c_str());
        return 0;
    }
    return 1;
}
