/*
 * Enables the source with its dialog and pumps messages until the source asks to close, the dialog
 * window is gone, a quit message arrives or a pressed scan has been taken. Each message is offered
 * to the source, which can answer with a transfer-ready or close request. A ready transfer gets
 * its path from SessionScanPath and runs through TakeWithGrabs, which wraps the caller's
 * TakeImages. When the loop ends, the source is disabled and the last transfer's status is
 * returned.
 */
#include "apps/twacquire/ui_loop.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "platform/progress_sink.h"
#include "platform/qt/backend.h"
#include "platform/user/user.h"

namespace {

constexpr int kScanButton = 1106;

enum Exit { kDone = 0, kFailed = 1 };

// The source's scan dialog, found by its window class once it is shown.
plat::HWND SourceDialog() { return plat::FindWindow("Scancg", nullptr); }

// Does nothing without a prefix or a dialog; a failed write is only reported and leaves the scan's
// status alone.
void Grab(const UiOptions& o, const char* which) {
    if (o.grab.empty()) return;
    const std::string path = o.grab + "-" + which + ".png";
    if (plat::HWND dialog = SourceDialog()) {
        if (!plat::GrabWindowToPng(dialog, path.c_str()))
            std::fprintf(stderr, "twacquire: could not write %s\n", path.c_str());
    }
}

// The announced transfer, with a grab of the dialog once the scan is half done.
int TakeWithGrabs(Session& s, const UiOptions& o, const std::string& out, const TakeImages& take) {
    // Latches the first report of 50 or more: reports of 48, 53 and 60 give one grab, at 53.
    bool grabbed = false;
    plat::ProgressSink previous = plat::SetProgressSink([&](const std::string&, int percent) {
        if (!grabbed && percent >= 50) {
            grabbed = true;
            Grab(o, "mid");
        }
    });
    int status = take(s, out);
    // The sink above refers to this function's locals, so the previous one must be back before
    // they go.
    plat::SetProgressSink(previous);
    Grab(o, "end");
    return status;
}

// A variable that is set but empty counts as not set.
bool Set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

}  // namespace

bool UiDisplayReady(std::string* error) {
    if (Set("DISPLAY") || Set("WAYLAND_DISPLAY") || Set("QT_QPA_PLATFORM")) return true;
    *error = "--ui needs a display (DISPLAY is not set)";
    return false;
}

std::string SessionScanPath(const std::string& absoluteOut, int n) {
    if (n <= 1 || absoluteOut == "-") return absoluteOut;
    const std::filesystem::path p(absoluteOut);
    // Only the last extension is split off: for n = 2, /a/scan.png becomes /a/scan-2.png and
    // /a/x.tar.gz becomes /a/x.tar-2.gz.
    return (p.parent_path() / (p.stem().string() + "-" + std::to_string(n) + p.extension().string())).string();
}

void AddUiOptions(CLI::App& app, UiOptions& o) {
    app.add_flag("--ui", o.ui, "show the source's scan dialog and run an application loop until Quit (needs a display); "
                               "each further scan of the session goes to NAME-2.EXT, NAME-3.EXT, ...");
    app.add_flag("--press-scan", o.pressScan, "with --ui: press Scan in the dialog with the pointer, take the image and close");
    app.add_option("--grab", o.grab, "with --ui: write PNG grabs of the dialog mid-scan and at the end (PREFIX-mid.png, PREFIX-end.png)");
}

int RunUiLoop(Session& s, const UiOptions& o, const std::string& out, const TakeImages& take) {
    // Where the user's shell was when the session started, whatever happens to the process's folder later.
    std::error_code ec;
    // "-" is kept as it is, since as an absolute path SessionScanPath would no longer recognise
    // it.
    const std::string absoluteOut = out == "-" ? out : std::filesystem::absolute(out, ec).lexically_normal().string();
    TW_USERINTERFACE ui{1, 0, nullptr};
    if (CallSource(s, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) != TWRC_SUCCESS) {
        std::fprintf(stderr, "twacquire: the source would not show its dialog (condition %u)\n", SourceCondition(s));
        return kFailed;
    }
    plat::HWND dialog = SourceDialog();
    if (o.pressScan) {
        if (!dialog) {
            std::fprintf(stderr, "twacquire: the source shows no scan dialog to press Scan in\n");
            return kFailed;
        }
        // Scan is pressed with the pointer, as a person presses it.
        plat::PumpDisplayEvents();
        plat::ClickWithPointer(plat::GetDlgItem(dialog, kScanButton));
    }

    int status = kDone, scans = 0;
    bool running = true;
    plat::MSG msg{};
    while (running && plat::GetMessage(&msg, nullptr, 0, 0)) {
        TW_EVENT event{&msg, MSG_NULL};
        TW_UINT16 rc = CallSource(s, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
        // Messages the source claims are not dispatched here, or they would be handled twice.
        if (rc == TWRC_NOTDSEVENT) {
            plat::TranslateMessage(&msg);
            plat::DispatchMessage(&msg);
        }
        // Looked at whatever rc was, because a request can come with a message the source also
        // claimed.
        switch (event.TWMessage) {
            case MSG_XFERREADY: {
                // The count rises before the transfer, so a failed or cancelled one uses up its
                // number too.
                const std::string path = SessionScanPath(absoluteOut, ++scans);
                if (scans > 1) std::printf("twacquire: scan %d of this session goes to %s\n", scans, path.c_str());
                std::fflush(stdout);
                status = TakeWithGrabs(s, o, path, take);
                if (o.pressScan) running = false;
                break;
            }
            case MSG_CLOSEDSREQ: running = false; break;
            default: break;
        }
        // Ends the loop when the window goes without a close request; if no dialog was found at
        // the start, this test never applies.
        if (dialog && !plat::IsWindow(dialog)) running = false;
    }
    TW_USERINTERFACE off{0, 0, nullptr};
    CallSource(s, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &off);
    return status;
}
