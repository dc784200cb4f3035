// twacquire --ui: the source's own dialog and a proper application loop.
// Every message goes to the source first (MSG_PROCESSEVENT); MSG_XFERREADY
// is answered by taking the image, MSG_CLOSEDSREQ by closing.
#pragma once

#include <CLI/CLI.hpp>

#include <functional>
#include <string>

#include "apps/twacquire/session.h"

struct UiOptions {
    bool ui = false;          // show the source's dialog and run the loop
    bool pressScan = false;   // press Scan in the dialog, take the image, close
    std::string grab;         // prefix of PNG grabs of the dialog: <grab>-mid.png and <grab>-end.png
};

void AddUiOptions(CLI::App& app, UiOptions& options);

// Takes the image(s) of one announced transfer to `out`, ends the transfer,
// and returns an exit status (0 done, 1 failure, 2 cancelled or timed out, 3 no room).
using TakeImages = std::function<int(Session& s, const std::string& out)>;

// False, with the reason, when --ui cannot show a window: no display in the
// environment and no Qt platform asked for (offscreen runs are asked for).
bool UiDisplayReady(std::string* error);

// The file of the n-th scan of a --ui session (n from 1): `out` made absolute
// when the session starts (a folder browsed in a dialog never moves it), then
// NAME-2.EXT, NAME-3.EXT, ... so that no scan overwrites the one before.
std::string SessionScanPath(const std::string& absoluteOut, int n);

// Enables the source with its dialog and runs the loop until the user quits
// (or, with pressScan, until the pressed scan is taken); `out` is --out. Returns the exit
// status of the last transfer, 0 when none was asked for, 1 on failure.
int RunUiLoop(Session& s, const UiOptions& options, const std::string& out, const TakeImages& take);
