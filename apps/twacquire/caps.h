// twacquire --caps: negotiates the transfer count and prints what the source
// reports: its six capabilities, the image layout and the image information.
#pragma once

#include <CLI/CLI.hpp>

#include "apps/twacquire/session.h"

struct CapsOptions {
    bool show = false;
    int count = 1;  // the transfer count set with CAP_XFERCOUNT
};

void AddCapsOptions(CLI::App& app, CapsOptions& options);

// With the source open (state 400): prints everything and leaves the source
// in state 400 again. 0 when all was read, 1 otherwise (reason on stderr).
int ShowCapabilities(Session& s, const CapsOptions& options);
