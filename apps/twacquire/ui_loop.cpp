#include "apps/twacquire/ui_loop.h"

#include <cstdio>

#include "platform/progress_sink.h"
#include "platform/qt/backend.h"
#include "platform/user/user.h"

namespace {

constexpr int kScanButton = 1106;

enum Exit { kDone = 0, kFailed = 1 };

// The source's scan dialog, found by its window class once it is shown.
plat::HWND SourceDialog() { return plat::FindWindow("Scancg", nullptr); }

void Grab(const UiOptions& o, const char* which) {
    if (o.grab.empty()) return;
    const std::string path = o.grab + "-" + which + ".png";
    if (plat::HWND dialog = SourceDialog()) {
        if (!plat::GrabWindowToPng(dialog, path.c_str()))
            std::fprintf(stderr, "twacquire: could not write %s\n", path.c_str());
    }
}

// The announced transfer, with a grab of the dialog once the scan is half done.
int TakeWithGrabs(Session& s, const UiOptions& o, const TakeImages& take) {
    bool grabbed = false;
    plat::ProgressSink previous = plat::SetProgressSink([&](const std::string&, int percent) {
        if (!grabbed && percent >= 50) {
            grabbed = true;
            Grab(o, "mid");
        }
    });
    int status = take(s);
    plat::SetProgressSink(previous);
    Grab(o, "end");
    return status;
}

}  // namespace

void AddUiOptions(CLI::App& app, UiOptions& o) {
    app.add_flag("--ui", o.ui, "show the source's scan dialog and run an application loop until Quit");
    app.add_flag("--press-scan", o.pressScan, "with --ui: press Scan in the dialog with the pointer, take the image and close");
    app.add_option("--grab", o.grab, "with --ui: write PNG grabs of the dialog mid-scan and at the end (PREFIX-mid.png, PREFIX-end.png)");
}

int RunUiLoop(Session& s, const UiOptions& o, const TakeImages& take) {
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

    int status = kDone;
    bool running = true;
    plat::MSG msg{};
    while (running && plat::GetMessage(&msg, nullptr, 0, 0)) {
        TW_EVENT event{&msg, MSG_NULL};
        TW_UINT16 rc = CallSource(s, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event);
        if (rc == TWRC_NOTDSEVENT) {
            plat::TranslateMessage(&msg);
            plat::DispatchMessage(&msg);
        }
        switch (event.TWMessage) {
            case MSG_XFERREADY:
                status = TakeWithGrabs(s, o, take);
                if (o.pressScan) running = false;
                break;
            case MSG_CLOSEDSREQ: running = false; break;
            default: break;
        }
        if (dialog && !plat::IsWindow(dialog)) running = false;
    }
    TW_USERINTERFACE off{0, 0, nullptr};
    CallSource(s, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &off);
    return status;
}
