// twacquire: a TWAIN application that scans with the Trevolux source.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <string>

#include "apps/twacquire/acquire.h"
#include "apps/twacquire/caps.h"
#include "apps/twacquire/row_stream.h"
#include "apps/twacquire/scan_options.h"
#include "apps/twacquire/session.h"
#include "apps/twacquire/setting_options.h"
#include "apps/twacquire/settings_file.h"
#include "apps/twacquire/signals.h"
#include "apps/twacquire/ui_loop.h"
#include "apps/twacquire/whole_file.h"

namespace {

int Identify(Session& s) {
    TW_IDENTITY id{};
    if (CallSource(s, DG_CONTROL, DAT_IDENTITY, MSG_GET, &id) != TWRC_SUCCESS) {
        std::fprintf(stderr, "twacquire: the source did not give its identity\n");
        return 1;
    }
    std::printf("Manufacturer:   %s\n", id.Manufacturer);
    std::printf("Product family: %s\n", id.ProductFamily);
    std::printf("Product name:   %s\n", id.ProductName);
    std::printf("Version:        %u.%u (%s)\n", id.Version.MajorNum, id.Version.MinorNum, id.Version.Info);
    std::printf("Protocol:       %u.%u\n", id.ProtocolMajor, id.ProtocolMinor);
    std::printf("Status:         condition code %u\n", SourceCondition(s));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    CLI::App app{"twacquire: scan with the Trevolux hand scanner through TWAIN"};
    bool identify = false;
    std::string dsmPath;
    app.add_flag("--identify", identify, "open the source, print its identity and status, and close it");
    app.add_option("--dsm", dsmPath, "the Source Manager to load (default: the install disk, else the Windows directory)");
    CapsOptions caps;
    AddCapsOptions(app, caps);
    ScanOptions scan;
    AddScanOptions(app, scan);
    SettingOptions settings;
    AddSettingOptions(app, settings);
    UiOptions ui;
    AddUiOptions(app, ui);
    app.footer("Without --identify or --caps it scans: by default a file transfer to scan.tif of the test chart, "
               "with the gray800 scanner on a card at port 100H and IRQ 5. --count N takes N images "
               "(name-1.ext, name-2.ext, ...). Each image is written whole or not at all: a failure or a signal "
               "leaves the previous file as it was. Exit status: 0 done, 1 failure, 2 cancelled or timed out, "
               "3 not enough memory or disk space, 130/143 stopped by SIGINT/SIGTERM.");
    try {
        app.parse(argc, argv);
    } catch (const CLI::Success& e) {
        return app.exit(e);  // --help
    } catch (const CLI::ParseError& e) {
        // A wrong option is a failure like any other (exit 1), with one line and the way to the list.
        std::fprintf(stderr, "twacquire: %s\nUsage: twacquire [OPTIONS] (twacquire --help lists them)\n", e.what());
        return 1;
    }

    if (settings.show) {
        std::string error;
        if (!CheckScanOptions(scan, &error) || !CheckSettingOptions(scan, settings, &error)) {
            std::fprintf(stderr, "twacquire: %s\n", error.c_str());
            return 1;
        }
        return ShowSettings(scan, settings);
    }
    const bool scanning = !identify && !caps.show;
    InstallSignalHandlers();
    if (ui.ui && scanning) {
        std::string error;
        if (!UiDisplayReady(&error)) {
            std::fprintf(stderr, "twacquire: %s\n", error.c_str());
            return 1;
        }
    }
    if (scanning) {
        // The run's settings in one write, under the file's lock, which is
        // held until the source has read them at its opening: another run
        // sharing the Windows directory waits, and neither scans the other's.
        std::string error, said;
        if (!CheckScanOptions(scan, &error) || !CheckSettingOptions(scan, settings, &error) ||
            !BootScanMachine(scan, &error)) {
            std::fprintf(stderr, "twacquire: %s\n", error.c_str());
            return 1;
        }
        BeginSettingsEdit();
        if (!WriteScanSettings(scan, &error) || !WriteSettingOptions(scan, settings, ui.ui, &said, &error) ||
            !CommitSettingsEdit(&error)) {
            DiscardSettingsEdit();
            std::fprintf(stderr, "twacquire: %s\n", error.c_str());
            return 1;
        }
        if (!said.empty()) std::fprintf(stderr, "twacquire: %s\n", said.c_str());  // standard output may carry the image
    }

    Session session;
    if (dsmPath.empty()) dsmPath = DefaultDsmPath();
    int rc = 1;
    const bool opened = LoadSourceManager(session, dsmPath) && OpenSourceManager(session) && OpenSource(session, "TREVOLUX");
    if (scanning) {
        // The source has read the settings (or will not run): a frame snapped
        // for this scan goes back to the one asked before anyone else reads it.
        RestoreAskedFrame();
        ReleaseSettingsLock();
    }
    if (opened) {
        if (caps.show) rc = ShowCapabilities(session, caps);
        else if (identify) rc = Identify(session);
        else if (ui.ui)
            rc = RunUiLoop(session, ui, scan.out, [&](Session& s, const std::string& out) {
                ScanOptions o = scan;
                o.out = out;
                return TakeAnnouncedImages(s, o);
            });
        else if (scan.rows) rc = StreamRows(session, scan);
        else rc = Acquire(session, scan, caps.count);
    } else {
        std::fprintf(stderr, "twacquire: %s\n", session.error.c_str());
    }
    CloseAll(session);
    DiscardAllWholeFiles();
    // Stopped by a signal: while opening or closing, or the dialog's loop
    // ended by it (every image taken before it is written whole).
    if (const int sig = StopSignal(); sig && (rc != 0 || ui.ui)) {
        if (rc != 128 + sig) std::fprintf(stderr, "twacquire: stopped by %s\n", SignalName(sig));
        rc = 128 + sig;
    }
    return rc;
}
