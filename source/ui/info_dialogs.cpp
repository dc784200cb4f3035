/*
 * Fills the About and More dialogs with the current scan settings and ends the confirmation dialog
 * with the button pressed. INFODLGPROC writes its texts once, at WM_INITDIALOG, through FillInfo,
 * and opens More on top of itself through OpenModalDialog. The settings are read from the shared
 * data segment and never changed here, so neither dialog has anything to store at OK.
 */
#include "source/ui/info_dialogs.h"

#include <cstdio>
#include <cstring>

#include <string>

#include "platform/kernel/memory.h"
#include "platform/user/dialogs.h"
#include "platform/user/help.h"
#include "source/data_segment.h"
#include "source/resources/editor_dialog_ids.h"
#include "source/ui/dialog_common.h"
#include "source/ui/dialog_openers.h"
#include "source/ui/preview.h"

const char kHelpFile[] = "Trevolux.Hlp";

namespace {

ScanSettingsRecord& S() { return ds().ScanSettings; }

// Scan mode names by mode number; a mode out of the table keeps the template text.
const char* const kModeNames[kModeCount] = {"Color", "Gray", "Halftone", "Halftone", "Halftone",
                                            "Halftone", "LineArt", "Gray", "LineArt"};

// The format must hold exactly one conversion for a long, such as %ld or %lX.
void SetText(plat::HWND dialog, int id, const char* format, long value) {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    plat::SetDlgItemText(dialog, id, text);
}

void ShowLength(plat::HWND dialog, int id, int16_t hundredths) {
    char text[48];
    // The number may use 32 of the 48 bytes, so the longest unit, 7 characters, still fits behind
    // it. For example, 850 hundredths in inches gives "8.50 inches".
    FormatFixed(hundredths * 0.01, 2, text, 32);
    std::strcat(text, S().UseInch ? " inches" : " cm");
    plat::SetDlgItemText(dialog, id, text);
}

void FillInfo(plat::HWND dialog) {
    const ScanSettingsRecord& s = S();
    if (s.Type == 0) plat::SetDlgItemText(dialog, IDC_INFO_TYPE, "Color");
    if (s.Type == 1) plat::SetDlgItemText(dialog, IDC_INFO_TYPE, "Gray");
    // Type 2 reuses the type line for a version: the label changes along with the text.
    if (s.Type == 2) {
        plat::SetDlgItemText(dialog, IDC_INFO_TYPE_LABEL, "Version:");
        plat::SetDlgItemText(dialog, IDC_INFO_TYPE, "4.0");
    }
    // Both indexes are checked: the type before it selects an entry of Mode, then the mode before
    // it selects a name. A type out of range gives -1, which skips the name.
    const int mode = s.Type >= 0 && s.Type < kModelCount ? s.Mode[s.Type] : -1;
    if (mode >= 0 && mode < kModeCount) plat::SetDlgItemText(dialog, IDC_INFO_MODE, kModeNames[mode]);
    SetText(dialog, IDC_INFO_XRES, "%ld DPI", s.XResolution);
    SetText(dialog, IDC_INFO_YRES, "%ld DPI", s.YResolution);
    ShowLength(dialog, IDC_INFO_WIDTH, s.Width);
    ShowLength(dialog, IDC_INFO_LENGTH, s.Height);
    const ImageFigures f = CurrentImageFigures();
    plat::SetDlgItemInt(dialog, IDC_INFO_XPIXELS, f.xPixels, plat::FALSE);
    plat::SetDlgItemInt(dialog, IDC_INFO_YPIXELS, f.yPixels, plat::FALSE);
    SetText(dialog, IDC_INFO_IMAGE_SIZE, "%ld Kbytes", static_cast<long>(f.kbytes));
    // The host's real figure: the byte count of GetFreeSpace stops at 4 GB.
    SetText(dialog, IDC_INFO_MEMORY, "%ld Kbytes", static_cast<long>(plat::GetFreeSpaceKbytes()));
}

}  // namespace

plat::BOOL INFODLGPROC(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam, plat::LPARAM) {
    switch (message) {
        case plat::WM_INITDIALOG: FillInfo(dialog); return plat::TRUE;
        case plat::WM_COMMAND:
            switch (plat::LOWORD(wParam)) {
                case plat::IDOK: plat::EndDialog(dialog, plat::IDOK); return plat::TRUE;
                case IDC_INFO_MORE: OpenModalDialog(dialog, "MoreDlg"); return plat::TRUE;
                case IDC_INFO_HELP: plat::WinHelp(dialog, kHelpFile, plat::HELP_CONTENTS, 0); return plat::TRUE;
                default: return plat::FALSE;  // Cancel too: only OK closes About
            }
        default: return plat::FALSE;
    }
}

plat::BOOL MOREDLGPROC(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam, plat::LPARAM) {
    const ScanSettingsRecord& s = S();
    switch (message) {
        case plat::WM_INITDIALOG: {
            // The cast keeps the low 16 bits, so a port with its top bit set prints as four hex
            // digits, such as 8280H, without sign extension.
            SetText(dialog, IDC_MORE_PORT, "%lXH", static_cast<uint16_t>(s.Port));
            plat::SetDlgItemInt(dialog, IDC_MORE_IRQ, static_cast<uint16_t>(s.Irq), plat::FALSE);
            plat::SetDlgItemInt(dialog, IDC_MORE_BRIGHTNESS, static_cast<plat::UINT>(CurrentBrightness(s)), plat::TRUE);
            // Gamma is held in hundredths: 180 shows as "1.80".
            ShowFixed(dialog, IDC_MORE_GAMMA, s.Gamma * 0.01, 2);
            SetText(dialog, IDC_MORE_WARMUP, "%ld Sec.", s.WarmUp);
            SetText(dialog, IDC_MORE_TIMEOUT, "%ld Sec.", s.TimeOut);
            return plat::TRUE;
        }
        case plat::WM_COMMAND:
            // Cancel is not handled, so only OK ends this dialog, as in About.
            if (plat::LOWORD(wParam) != plat::IDOK) return plat::FALSE;
            plat::EndDialog(dialog, plat::IDOK);
            return plat::TRUE;
        default: return plat::FALSE;
    }
}

// The button's id becomes the dialog's result, which the opener compares with IDOK or IDCANCEL.
// Other messages are left to the default handling.
plat::BOOL QUITDLGPROC(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam, plat::LPARAM) {
    if (message != plat::WM_COMMAND) return plat::FALSE;
    const int id = plat::LOWORD(wParam);
    if (id != plat::IDOK && id != plat::IDCANCEL) return plat::FALSE;
    plat::EndDialog(dialog, id);
    return plat::TRUE;
}
