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

// Takes the image(s) of one announced transfer, ends the transfer, and
// returns an exit status (0 done, 1 failure, 2 cancelled or timed out, 3 no room).
using TakeImages = std::function<int(Session& s)>;

// Enables the source with its dialog and runs the loop until the user quits
// (or, with pressScan, until the pressed scan is taken). Returns the exit
// status of the last transfer, 0 when none was asked for, 1 on failure.
int RunUiLoop(Session& s, const UiOptions& options, const TakeImages& take);
