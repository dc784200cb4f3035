// scantest on this host: sets up the machine it runs on (the hand scanner with
// its page, the resident driver on interrupt 7Fh, the ET4000 screen) and runs
// the test tool on the terminal.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "devices/et4000_screen.h"
#include "devices/page_source.h"
#include "devices/resident_driver.h"
#include "platform/dos_console.h"
#include "platform/dos_interrupts.h"
#include "testtool/scan_test.h"

namespace {

#ifndef TREVOLUX_SAMPLES_DIR
#define TREVOLUX_SAMPLES_DIR "samples"
#endif

const std::map<std::string, dev::HandScannerModel> kModels = {
    {"gray", dev::HandScannerModel::Gray},      {"gray800", dev::HandScannerModel::Gray},
    {"color", dev::HandScannerModel::Color},    {"color800", dev::HandScannerModel::Color},
    {"color400", dev::HandScannerModel::Color},
};

struct Options {
    bool noDriver = false;
    bool noWindow = false;
    std::string page = std::string(TREVOLUX_SAMPLES_DIR) + "/chart.png";
    std::string model = "color";
    int irq = 5;
    double speed = 1.0;
    std::string png;
    std::string trace;
};

// $TREVOLUX_MACHINE ("irq=5,model=gray800,page=...,speed=2") gives the
// defaults; the command line overrides them. Keys of other devices are skipped.
void ReadMachineVariable(Options* o) {
    const char* machine = std::getenv("TREVOLUX_MACHINE");
    if (!machine) return;
    std::stringstream list(machine);
    std::string item;
    while (std::getline(list, item, ',')) {
        size_t eq = item.find('=');
        if (eq == std::string::npos) continue;
        std::string key = item.substr(0, eq), value = item.substr(eq + 1);
        char* end = nullptr;
        if (key == "page") {
            o->page = value;
        } else if (key == "model" && kModels.count(value)) {
            o->model = value;
        } else if (key == "irq") {
            long irq = std::strtol(value.c_str(), &end, 0);
            if (end && *end == 0) o->irq = static_cast<int>(irq);
        } else if (key == "speed") {
            double speed = std::strtod(value.c_str(), &end);
            if (end && *end == 0 && speed > 0) o->speed = speed;
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    ReadMachineVariable(&o);
    CLI::App app{"scantest: try the hand scanner through the resident driver (interrupt 7Fh) on the ET4000 screen"};
    app.add_flag("--no-driver", o.noDriver, "start without the resident scanner driver loaded");
    app.add_option("--page", o.page, "the page under the scanner (PNG, BMP or TIFF)");
    app.add_option("--model", o.model, "the scanner plugged in")
        ->check(CLI::IsMember({"gray", "gray800", "color", "color800", "color400"}));
    app.add_option("--irq", o.irq, "the IRQ line the scanner card is jumpered to")
        ->check(CLI::IsMember({3, 4, 5, 7, 10, 11, 12, 15}));
    app.add_option("--speed", o.speed, "how fast the hand moves down the page, in inches per second")
        ->check(CLI::Range(0.01, 100.0));
    app.add_option("--png", o.png,
                   "save the 1024 x 768 screen to this PNG file each time the tool leaves it "
                   "(default without a display: SCANTEST.PNG)");
    app.add_flag("--no-window", o.noWindow, "do not show the screen in a window, even where there is a display");
    app.add_option("--trace", o.trace, "write every int 10h and int 7Fh call to this file");
    CLI11_PARSE(app, argc, argv);

    dev::PageSource page;
    if (!o.noDriver && !page.Load(o.page)) {
        std::fprintf(stderr, "scantest: %s\n", page.error().c_str());
        return 1;
    }
    FILE* trace = nullptr;
    if (!o.trace.empty()) {
        trace = std::fopen(o.trace.c_str(), "w");
        if (!trace) {
            std::fprintf(stderr, "scantest: cannot write the trace %s\n", o.trace.c_str());
            return 1;
        }
        plat::TraceSoftInterrupts(true);
        plat::SetSoftInterruptTraceFile(trace);
    }

    dev::Et4000Screen screen;
    screen.Attach();
    screen.UseWindow(!o.noWindow);
    std::string png = o.png.empty() && !screen.window() ? "SCANTEST.PNG" : o.png;
    screen.SavePngOnLeave(png);

    dev::ResidentDriver driver(page, &screen);
    dev::HandScannerSetup setup;
    setup.model = kModels.at(o.model);
    setup.irq = o.irq;
    setup.speed = o.speed;
    driver.Setup(setup);
    if (!o.noDriver) driver.Install();

    plat::OpenConsole();
    int code = scantest::RunScanTest();
    plat::RestoreConsole();

    if (trace) {
        plat::FlushSoftInterruptTrace();
        plat::SetSoftInterruptTraceFile(nullptr);
        std::fclose(trace);
    }
    if (screen.leaves() > 0 && !png.empty()) std::fprintf(stderr, "scantest: the last screen is in %s\n", png.c_str());
    return code;
}
