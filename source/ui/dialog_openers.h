// The modal dialogs the scan dialog's commands open (resolution, brightness,
// gamma, warm-up, time-out, About, the halftone pattern editor), by template
// name. A dialog whose template or procedure the library does not carry is
// not opened.
#pragma once

#include "platform/user/dialogs.h"

struct DialogOpener {
    const char* templateName;  // as loaded: "ResolutionDlg", "BrightDlg", ...
    plat::DLGPROC procedure;
};

// Ended by an entry whose name is null.
extern const DialogOpener kDialogOpeners[];

// Runs the dialog modally, owned by `owner`: its EndDialog result, or 0 when
// it is not carried or could not be made.
int OpenModalDialog(plat::HWND owner, const char* templateName);
