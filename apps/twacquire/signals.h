// SIGINT and SIGTERM stop a scan cleanly: the handler only notes the signal;
// a timer of twacquire's, which fires in every message loop (the source's
// own during a scan), turns it into WM_QUIT, on which the source ends the
// scan as an abort. twacquire then disables and closes the source, removes
// its temporary files, keeps the settings the user asked, and exits with
// 128 + the signal (130, 143). A second signal ends the program at once.
#pragma once

void InstallSignalHandlers();
// The signal that asked twacquire to stop, or 0.
int StopSignal();
// "SIGINT", "SIGTERM".
const char* SignalName(int sig);
