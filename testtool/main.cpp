// scantest on this host: sets up the machine it runs on (the hand scanner with
// its page, the resident driver on interrupt 7Fh, the ET4000 screen) and runs
// the test tool on the terminal.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "devices/et4000_screen.h"
#include "devices/machine.h"
#include "devices/page_source.h"
#include "devices/resident_driver.h"
#include "platform/dos/console.h"
#include "platform/dos/interrupts.h"
#include "testtool/scan_test.h"

namespace {

// Five accepted names fall on two models: "gray" and "gray800" are the same scanner, and so are
// the three colour names. The member list of the --model check in main repeats these keys, so a
// new name has to go into both places.
const std::map<std::string, dev::HandScannerModel> kModels = {
    {"gray", dev::HandScannerModel::Gray},      {"gray800", dev::HandScannerModel::Gray},
    {"color", dev::HandScannerModel::Color},    {"color800", dev::HandScannerModel::Color},
    {"color400", dev::HandScannerModel::Color},
};

// Each initial value stands unless the machine variable or an option replaces it.
struct Options {
    bool noDriver = false;
    bool noWindow = false;
    // The default path can come back empty; main accepts that only with --no-driver, where no page
    // is loaded.
    std::string page = dev::DefaultPagePath();
    std::string model = "color";
    int irq = 5;
    double speed = 1.0;
    std::string png;
    std::string trace;
};

// $TREVOLUX_MACHINE ("irq=5,model=gray800,page=...,speed=2", the same
// variable the data source's machine is set up from) gives the defaults; the
// command line overrides them. The card's port means nothing to the driver.
void ReadMachineVariable(Options* o) {
    // Without the variable the function returns here, so the model stays "color" and is not
    // replaced by the name of kColor800.
    if (!std::getenv("TREVOLUX_MACHINE")) return;
    dev::MachineOptions machine;
    // The structure is filled before the call, so it starts from this tool's own values for IRQ,
    // speed and page.
    machine.model = dev::kColor800;
    machine.irq = o->irq;
    machine.speed = o->speed;
    machine.page = o->page;
    std::string error;
    // The results go into a separate structure and are copied only on success. A variable that is
    // refused halfway therefore leaves every default in o as it was.
    if (!dev::MachineOptionsFromEnvironment(&machine, &error)) {
        std::fprintf(stderr, "scantest: %s; the variable is not used\n", error.c_str());
        return;
    }
    // This name does not pass through the --model check, which looks only at what the command line
    // gives. It must be a key of kModels, because the lookup in main throws on an unknown name.
    o->model = dev::ScannerModelName(machine.model);
    o->irq = machine.irq;
    o->speed = machine.speed;
    o->page = machine.page;
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    // This has to run before the parse: CLI11 writes only the options that were given, so the
    // others keep what the variable set. Run afterwards, it would overwrite the command line.
    ReadMachineVariable(&o);
    CLI::App app{"scantest: try the hand scanner through the resident driver (interrupt 7Fh) on the ET4000 screen"};
    app.add_flag("--no-driver", o.noDriver, "start without the resident scanner driver loaded");
    app.add_option("--page", o.page, "the page under the scanner (PNG, BMP or TIFF)");
    app.add_option("--model", o.model, "the scanner plugged in")
        ->check(CLI::IsMember({"gray", "gray800", "color", "color800", "color400"}));
    // These are the same eight lines the tool's own IRQ question offers, so a user can always pick
    // the one set here.
    app.add_option("--irq", o.irq, "the IRQ line the scanner card is jumpered to")
        ->check(CLI::IsMember({3, 4, 5, 7, 10, 11, 12, 15}));
    app.add_option("--speed", o.speed, "how fast the hand moves down the page, in inches per second")
        ->check(CLI::Range(0.01, 100.0));
    app.add_option("--png", o.png,
                   "save the 1024 x 768 screen to this PNG file each time the tool leaves it "
                   "(default without a display: SCANTEST.PNG)");
    app.add_flag("--no-window", o.noWindow, "do not show the screen in a window, even where there is a display");
    app.add_option("--trace", o.trace, "write every int 10h and int 7Fh call to this file");
    app.footer("Without a window (no display, one that cannot be opened, or --no-window) the terminal counts "
               "the lines drawn and the screen is saved to SCANTEST.PNG (or --png) each time the tool leaves it. "
               "Exit status: 0 left with Esc, 1 could not run as asked (an option, the page, the screen file, "
               "no driver), 2 the keyboard input ended during the questions.");
    // CLI::Success derives from CLI::ParseError, so its handler must stand first; otherwise --help
    // would be reported as a bad option.
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);  // --help
    } catch (const CLI::ParseError& e) {
        std::fprintf(stderr, "scantest: %s\nUsage: scantest [OPTIONS] (scantest --help lists them)\n", e.what());
        return scantest::EXIT_FAILED;
    }

    if (!o.noDriver && o.page.empty()) {
        std::fprintf(stderr, "scantest: no page for the scanner: the test chart samples/chart.png was not found; "
                             "name a page with --page\n");
        return scantest::EXIT_FAILED;
    }
    dev::PageSource page;
    if (!o.noDriver && !page.Load(o.page)) {
        std::fprintf(stderr, "scantest: %s\n", page.error().c_str());
        return scantest::EXIT_FAILED;
    }

    // The display is opened now, and the screen file checked, so that neither
    // lets the user down after all the questions are answered.
    dev::Et4000Screen screen;
    screen.Attach();
    screen.UseWindow(!o.noWindow);
    // A name given with --png always wins. Without one, the file is SCANTEST.PNG when there is no
    // window, and no name is set when there is one. The window must already have been tried, since
    // its outcome decides this.
    std::string png = o.png.empty() && !screen.window() ? "SCANTEST.PNG" : o.png;
    if (!screen.displayError().empty())
        std::fprintf(stderr, "scantest: %s; the screen goes to %s instead\n", screen.displayError().c_str(),
                     png.c_str());
    std::string error;
    if (!screen.SavePngOnLeave(png, &error)) {
        std::fprintf(stderr, "scantest: %s\n", error.c_str());
        return scantest::EXIT_FAILED;
    }

    FILE* trace = nullptr;
    if (!o.trace.empty()) {
        trace = std::fopen(o.trace.c_str(), "w");
        if (!trace) {
            std::fprintf(stderr, "scantest: cannot write the trace %s\n", o.trace.c_str());
            return scantest::EXIT_FAILED;
        }
        // Tracing is switched on before the driver is installed and the tool starts, so the first
        // reset of the driver is recorded too.
        plat::TraceSoftInterrupts(true);
        plat::SetSoftInterruptTraceFile(trace);
    }

    // The driver is given a pointer to the screen, so the screen is declared first: locals are
    // destroyed in reverse order, and it outlives the driver.
    dev::ResidentDriver driver(page, &screen);
    dev::HandScannerSetup setup;
    setup.model = kModels.at(o.model);
    // This is the line the card is jumpered to. The answer to the tool's IRQ question is separate
    // and reaches the driver as a code from 0 to 7, so the two can differ.
    setup.irq = o.irq;
    setup.speed = o.speed;
    driver.Setup(setup);
    // Without this call interrupt 7Fh has no handler, and RunScanTest ends at once with
    // EXIT_NO_DRIVER.
    if (!o.noDriver) driver.Install();

    plat::OpenConsole();
    int code = scantest::RunScanTest();
    plat::RestoreConsole();

    // The order matters: what is pending is flushed while the file is still set, and the file is
    // detached before it is closed, so no later interrupt call can write to a closed file.
    if (trace) {
        plat::FlushSoftInterruptTrace();
        plat::SetSoftInterruptTraceFile(nullptr);
        std::fclose(trace);
    }
    // A run that never left the graphics screen, such as one without a driver, has nothing to
    // report. A failed save changes only a normal exit, 0 to 1; the code 2 for ended input is
    // kept.
    if (screen.leaves() > 0 && !png.empty()) {
        if (screen.lastSaveOk())
            std::fprintf(stderr, "scantest: the last screen is in %s (%d lines drawn)\n", png.c_str(),
                         screen.rowsDrawn());
        else if (code == scantest::EXIT_LEFT)
            code = scantest::EXIT_FAILED;  // the screen asked for was not kept: said when it failed
    }
    return code;
}
