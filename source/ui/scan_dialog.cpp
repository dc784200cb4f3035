#include "source/ui/scan_dialog.h"

#include "platform/user.h"
#include "source/data_segment.h"
#include "source/settings/settings_file.h"

// The dialog window itself comes with the display layer; until then the
// source makes none, and EnableSource answers as it does when none can be made.
plat::HWND CreateScanDialog(plat::HINSTANCE, plat::HWND) { return nullptr; }

void DestroyScanDialog(plat::HWND dialog) {
    WriteSettings(ds().ScanSettings);
    plat::DestroyWindow(dialog);
}

void EnableScanControls(plat::HWND, int) {}
