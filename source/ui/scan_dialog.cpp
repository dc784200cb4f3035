/*
 * Runs the scan dialog: its window procedure looks commands up by id range in a table and passes
 * them to small handlers. A handler typically writes the choice into the shared settings, then
 * refreshes the check marks, limits and figures that hang on it and redraws the menu bar. Changes
 * cascade one way: the scanner type sets resolution limits and menu items and then applies the
 * scan mode, which snaps the crop frame and refreshes the image type, size and tone flags.
 * Settings are read at initialisation and written when the window is destroyed. Scan, Stop and
 * Quit set flags or make requests rather than moving image data themselves.
 */
#include "source/ui/scan_dialog.h"

#include <cmath>

#include "platform/gdi/gdi.h"
#include "platform/kernel/resources.h"
#include "platform/user/controls.h"
#include "platform/user/dialogs.h"
#include "platform/user/menus.h"
#include "platform/user/message_box.h"
#include "source/data_segment.h"
#include "source/imaging/tone.h"
#include "source/resources/dialog_ids.h"
#include "source/resources/dialogs.h"
#include "source/resources/strings.h"
#include "source/scanner/card_ports.h"
#include "source/scanner/scan_control.h"
#include "source/settings/settings_file.h"
#include "source/twain/handlers.h"
#include "source/ui/dialog_common.h"
#include "source/ui/dialog_openers.h"
#include "source/ui/preview.h"
#include "source/ui/progress.h"

// Indexed by command id minus CMD_PORT_FIRST, so the order must follow the menu's ids and the id
// range must not exceed the twelve entries.
const int16_t kPortTable[12] = {0x100, 0x140, 0x180, 0x1C0, 0x200, 0x240, 0x280, 0x2C0, 0x300, 0x340, 0x380, 0x3C0};
// Indexed in the same way from CMD_IRQ_FIRST.
const int16_t kIrqTable[8] = {3, 4, 5, 7, 10, 11, 12, 15};

namespace {

// Leaves 18 pixels beside the 413-pixel preview, more than the 12 by which markers at both ends
// overhang it.
constexpr int kMinClientWidth = 431;

ScanSettingsRecord& S() { return ds().ScanSettings; }


// Each scanner type remembers its own mode, so changing the type brings back the mode last used
// with it. A type out of range, as from an edited settings file, stores nothing.
void SetMode(int16_t mode) {
    ScanSettingsRecord& s = S();
    if (s.Type >= 0 && s.Type < kModelCount) s.Mode[s.Type] = mode;
}

plat::HMENU Bar(plat::HWND dialog) { return plat::GetMenu(dialog); }

void Check(plat::HWND dialog, unsigned id, bool on) {
    plat::CheckMenuItem(Bar(dialog), id, plat::MF_BYCOMMAND | (on ? plat::MF_CHECKED : plat::MF_UNCHECKED));
}

void Redraw(plat::HWND dialog) { plat::DrawMenuBar(dialog); }

// The Scan Mode popup: the second popup of the first.
plat::HMENU ModePopup(plat::HWND dialog) { return plat::GetSubMenu(plat::GetSubMenu(Bar(dialog), 0), 1); }

// The presence flag mirrors the menu, so repeated calls neither insert a second item nor delete a
// missing one. The item goes in before Gray.
void ShowColorMode(plat::HWND dialog, bool hide) {
    DataSegment& d = ds();
    if (hide && d.ColorItemPresent) {
        plat::DeleteMenu(Bar(dialog), CMD_MODE_COLOR, plat::MF_BYCOMMAND);
        d.ColorItemPresent = 0;
    } else if (!hide && !d.ColorItemPresent) {
        plat::InsertMenu(Bar(dialog), CMD_MODE_GRAY, plat::MF_BYCOMMAND | plat::MF_STRING, CMD_MODE_COLOR, "&Color");
        d.ColorItemPresent = 1;
    }
}

void ShowOcrModes(plat::HWND dialog, bool hide) {
    DataSegment& d = ds();
    plat::HMENU popup = ModePopup(dialog);
    if (hide && d.OcrItemsPresent) {
        plat::DeleteMenu(popup, CMD_MODE_OCR_GRAY, plat::MF_BYCOMMAND);
        plat::DeleteMenu(popup, CMD_MODE_OCR_LINEART, plat::MF_BYCOMMAND);
        // The separator is removed by position: once the two OCR items are gone it is the popup's
        // last entry, so this deletion must come after theirs.
        plat::DeleteMenu(popup, static_cast<plat::UINT>(plat::GetMenuItemCount(popup) - 1), plat::MF_BYPOSITION);
        d.OcrItemsPresent = 0;
    } else if (!hide && !d.OcrItemsPresent) {
        plat::AppendMenu(popup, plat::MF_SEPARATOR, 0, nullptr);
        plat::AppendMenu(popup, plat::MF_STRING, CMD_MODE_OCR_GRAY, "&OCR Gray");
        plat::AppendMenu(popup, plat::MF_STRING, CMD_MODE_OCR_LINEART, "OC&R Lineart");
        d.OcrItemsPresent = 1;
    }
}

// Type 2 has no item here, so both are left unchecked.
void CheckTypeItems(plat::HWND dialog) {
    Check(dialog, CMD_TYPE_COLOR, S().Type == 0);
    Check(dialog, CMD_TYPE_GRAY, S().Type == 1);
}

void CheckModeItems(plat::HWND dialog) {
    const int16_t type = S().Type, mode = CurrentMode(S());
    // The Color item is not in the menu for type 1, and the OCR items are there for type 2 only,
    // so those marks are set only where the item exists.
    if (type != 1) Check(dialog, CMD_MODE_COLOR, mode == ModeColor);
    // The 32 must agree with CMD_MODE_FIRST, which OnScanMode subtracts to turn the same ids into
    // modes.
    for (unsigned id = CMD_MODE_GRAY; id <= CMD_MODE_LINEART; ++id) Check(dialog, id, mode == static_cast<int16_t>(id - 32));
    if (type == 2) {
        Check(dialog, CMD_MODE_OCR_GRAY, mode == ModeOcrGray);
        Check(dialog, CMD_MODE_OCR_LINEART, mode == ModeOcrLineart);
    }
}

// Limits are in hundredths of the current unit: 2000 is 20.00 inches and 5080 is the same length
// in centimetres. They must be set again after each change of unit.
void SetLengthLimits() {
    DataSegment& d = ds();
    if (S().UseInch) {
        d.MaxWidth = 413;
        d.MinLength = 1;
        d.MaxLength = 2000;
    } else {
        d.MaxWidth = 1049;
        d.MinLength = 2;
        d.MaxLength = 5080;
    }
}

void ShowLengthControls(plat::HWND dialog) {
    DataSegment& d = ds();
    plat::HWND bar = plat::GetDlgItem(dialog, IDC_LENGTH_BAR);
    // The range comes before the position, because a scroll bar confines a new position to the
    // range it has at that moment.
    plat::SetScrollRange(bar, plat::SB_CTL, d.MinLength, d.MaxLength, plat::FALSE);
    plat::SetScrollPos(bar, plat::SB_CTL, S().Height, plat::TRUE);
    // Five characters hold the longest permitted lengths, such as 20.00 or 50.80.
    plat::SendDlgItemMessage(dialog, IDC_LENGTH_EDIT, plat::EM_LIMITTEXT, 5, 0);
    ShowLengthText(dialog, S().Height);
}

void ShowLengthCaption(plat::HWND dialog) {
    char text[64];
    plat::LoadString(ds().Instance, S().UseInch ? IDS_LENGTH_INCHES : IDS_LENGTH_CMS, text, sizeof text);
    plat::SetDlgItemText(dialog, IDC_LENGTH_GROUP, text);
}

// The order matters: settings first, then the window's size, the layout that measures it, the
// limits, and last the menus and figures that show the result.
void InitScanDialog(plat::HWND dialog) {
    DataSegment& d = ds();
    ScanSettingsRecord& s = S();
    ReadSettings(s);
    SetCardPorts(s.Port);

    plat::RECT client, window;
    plat::GetClientRect(dialog, &client);
    // Widened before the layout, since both layout functions measure the dialog. The client width
    // needs a dialog frame added on each side.
    if (client.right < kMinClientWidth) {
        plat::GetWindowRect(dialog, &window);
        plat::MoveWindow(dialog, window.left, window.top, kMinClientWidth + 2 * plat::GetSystemMetrics(plat::SM_CXDLGFRAME),
                         window.bottom - window.top, plat::FALSE);
    }
    int h = LayoutStatusLine(dialog);
    LayoutPreview(dialog, h);
    CenterWindow(plat::GetParent(dialog), dialog);
    ShowLengthCaption(dialog);

    SetLengthLimits();
    // Stored values may exceed the limits of the current unit; they are cut before the scroll bar
    // and the edit show them.
    if (s.Width > d.MaxWidth) s.Width = d.MaxWidth;
    if (s.Height > d.MaxLength) s.Height = d.MaxLength;
    ShowLengthControls(dialog);

    // Taken after the preview has its final place; hit tests, drags and marker drawing use this
    // stored rectangle.
    d.PreviewRect = GetControlRect(dialog, IDC_PREVIEW);
    // Snapping derives the right edge itself, so each branch does that once.
    if (IsBitMode(CurrentMode(s))) SnapFrameForBitModes(dialog);
    else DeriveFrameRight();
    ShowFrameLabels(dialog, IDC_WIDTH_LABEL);
    ApplyScannerType(dialog);
    EnableControl(dialog, IDC_STOP, plat::FALSE);
    ShowImageCounts(dialog);
    CheckPortItems(dialog);
    CheckIrqItems(dialog);
    CheckInterpolationItems(dialog);
    CheckBrightnessItems(dialog);
    CheckGammaItems(dialog);
    CheckUnitItems(dialog);
    Redraw(dialog);
}

// ---- commands ----

void OnScannerType(plat::HWND dialog, unsigned id, unsigned) {
    int16_t type = static_cast<int16_t>(id - CMD_TYPE_COLOR);
    // Choosing the current type again changes nothing, so its menu work is skipped.
    if (type == S().Type) return;
    S().Type = type;
    ApplyScannerType(dialog);
    Redraw(dialog);
}

void OnScanMode(plat::HWND dialog, unsigned id, unsigned) {
    const int16_t mode = static_cast<int16_t>(id - CMD_MODE_FIRST);
    const int16_t old = CurrentMode(S());
    if (mode != old) {
        // Leaving a bit mode for another kind undoes the narrowing from 413 to 384. Between two
        // bit modes the snapped frame is kept.
        if (!IsBitMode(mode) && IsBitMode(old)) RestoreFullWidth(dialog);
        SetMode(mode);
        ApplyScanMode(dialog);
        Redraw(dialog);
    }
    // Outside the change test on purpose of use: choosing the user-defined mode again reopens the
    // pattern editor although the mode stays the same.
    if (CurrentMode(S()) == ModeUserDefine) OpenModalDialog(dialog, "HalftoneDlg");
}

void OnPort(plat::HWND dialog, unsigned id, unsigned) {
    int16_t port = kPortTable[id - CMD_PORT_FIRST];
    if (port == S().Port) return;
    S().Port = port;
    CheckPortItems(dialog);
    Redraw(dialog);
}

void OnIrq(plat::HWND dialog, unsigned id, unsigned) {
    int16_t irq = kIrqTable[id - CMD_IRQ_FIRST];
    if (irq == S().Irq) return;
    S().Irq = irq;
    CheckIrqItems(dialog);
    Redraw(dialog);
}

void OnInterpolation(plat::HWND dialog, unsigned id, unsigned) {
    S().Interpolation = static_cast<int16_t>(id - CMD_INTERPOLATION_LINEAR);
    CheckInterpolationItems(dialog);
    Redraw(dialog);
}

void OnResolution(plat::HWND dialog, unsigned, unsigned) {
    // The pixel counts depend on the resolution, so they are refreshed only when the dialog was
    // confirmed.
    if (OpenModalDialog(dialog, "ResolutionDlg") == plat::IDOK) ShowImageCounts(dialog);
}

void OnBrightnessEnable(plat::HWND dialog, unsigned, unsigned) {
    // Enabled and checked before the dialog opens, so the menu already shows the choice behind it.
    // The dialog's result is not used here.
    S().EnableBrightness = 1;
    CheckBrightnessItems(dialog);
    Redraw(dialog);
    OpenModalDialog(dialog, "BrightDlg");
}

void OnBrightnessDisable(plat::HWND dialog, unsigned, unsigned) {
    S().EnableBrightness = 0;
    CheckBrightnessItems(dialog);
    Redraw(dialog);
    ds().BrightnessByte = 0;
}

void OnGammaEnable(plat::HWND dialog, unsigned, unsigned) {
    S().EnableGamma = 1;
    CheckGammaItems(dialog);
    Redraw(dialog);
    OpenModalDialog(dialog, "GammaDlg");
}

void OnGammaDisable(plat::HWND dialog, unsigned, unsigned) {
    ds().GammaInCapture = 0;
    S().EnableGamma = 0;
    CheckGammaItems(dialog);
    Redraw(dialog);
}

void OnWarmUp(plat::HWND dialog, unsigned, unsigned) { OpenModalDialog(dialog, "WarmUpDlg"); }
void OnTimeOut(plat::HWND dialog, unsigned, unsigned) { OpenModalDialog(dialog, "TimeOutDlg"); }
void OnAbout(plat::HWND dialog, unsigned, unsigned) { OpenModalDialog(dialog, "InfoDlg"); }

// The length edit: a typed length is taken only when it is within the limits.
void OnLengthEdit(plat::HWND dialog, unsigned, unsigned notification) {
    DataSegment& d = ds();
    plat::HWND edit = plat::GetDlgItem(dialog, IDC_LENGTH_EDIT);
    // Only the user's own typing passes: the edit must have the focus and the text must not have
    // been set by the program. Without this, a text written by the program would be read back as
    // input.
    if (d.Scanning || notification != plat::EN_CHANGE || plat::GetFocus() != edit || d.LengthTextByProgram) return;
    // Hundredths beyond the second decimal are dropped: 3.257 becomes 325.
    const double typed = std::trunc(ReadEditNumber(dialog, IDC_LENGTH_EDIT) * 100.0);
    // The range is tested on the double, before the narrowing: 400 inches would be 40000, which
    // does not fit 16 bits, and is refused here.
    const bool valid = typed >= d.MinLength && typed <= d.MaxLength;
    if (valid) {
        // A length out of range never gets here, so Height keeps the last valid one.
        S().Height = static_cast<int16_t>(typed);
        plat::SetScrollPos(plat::GetDlgItem(dialog, IDC_LENGTH_BAR), plat::SB_CTL, S().Height, plat::TRUE);
    }
    EnableControl(dialog, IDC_SCAN, valid);
    EnableControl(dialog, IDC_STOP, valid);
}

void OnScan(plat::HWND dialog, unsigned, unsigned) {
    plat::ShowWindow(plat::GetDlgItem(dialog, IDC_PREVIEW), plat::SW_SHOW);
    // Set before the scan is requested, so that the request finds the pixel class of the mode now
    // chosen.
    S().PixelClass = PixelClassOfMode(CurrentMode(S()));
    RequestScan();
    EnableScanControls(dialog, 0);
    AnnounceTransfer();
}

void OnStop(plat::HWND dialog, unsigned, unsigned) {
    DataSegment& d = ds();
    d.Scanning = 0;
    d.WaitingForFirstLine = 0;
    // Kept apart from an abort: SayScanOutcome reports an abort as nothing kept, but mentions a
    // stop only when no row was taken.
    d.StopRequested = 1;
    EnableScanControls(dialog, 1);
}

void OnUnit(plat::HWND dialog, unsigned id, unsigned) {
    const bool inch = id == CMD_UNIT_INCH;
    // SwitchUnits toggles, so it may run only on a real change; otherwise choosing the current
    // unit again would switch away from it.
    if (inch != (S().UseInch != 0)) SwitchUnits(dialog);
    ShowFrameLabels(dialog, IDC_WIDTH_LABEL);
}

void OnQuit(plat::HWND dialog, unsigned, unsigned) {
    DataSegment& d = ds();
    // The second button, No, is the default, so a stray Enter neither aborts nor quits.
    const plat::UINT type = plat::MB_YESNO | plat::MB_ICONQUESTION | plat::MB_DEFBUTTON2;
    if (d.Scanning == 1) {
        // The card goes on filling the ring while the question is open; what
        // it cannot hold is counted as lost while the box was open.
        const uint16_t lostBefore = d.LinesLost.load(std::memory_order_relaxed);
        const int answer = plat::MessageBox(dialog, "Do you want to abort scanning?", "Abort Scanning", type);
        // Only the losses during the question are added: 3 before and 10 after add 7. The
        // narrowing to 16 bits keeps the difference right even if the counter wraps meanwhile.
        d.LinesLostInBox = static_cast<uint16_t>(d.LinesLostInBox + d.LinesLost.load(std::memory_order_relaxed) - lostBefore);
        if (answer == plat::IDYES) {
            // Yes only aborts the scan here; the dialog is not asked to close.
            d.Scanning = 0;
            d.AbortRequested = 1;
        }
    } else if (plat::MessageBox(dialog, "Do you want to quit?", "Quit", type) == plat::IDYES) {
        RequestClose();
    }
}

// Ids from first to last, both included, go to one handler. The search takes the first match that
// ends it, so ranges should not overlap.
struct CommandEntry {
    unsigned first;
    unsigned last;
    void (*handler)(plat::HWND dialog, unsigned id, unsigned notification);
    bool thenDefault;  // default processing follows
};

const CommandEntry kCommands[] = {
    {CMD_TYPE_COLOR, CMD_TYPE_GRAY, OnScannerType, false},
    {CMD_MODE_FIRST, CMD_MODE_LAST, OnScanMode, false},
    {CMD_PORT_FIRST, CMD_PORT_LAST, OnPort, false},
    {CMD_IRQ_FIRST, CMD_IRQ_LAST, OnIrq, false},
    {CMD_INTERPOLATION_LINEAR, CMD_INTERPOLATION_INTELLIGENT, OnInterpolation, false},
    {CMD_RESOLUTION, CMD_RESOLUTION, OnResolution, false},
    {CMD_BRIGHTNESS_ENABLE, CMD_BRIGHTNESS_ENABLE, OnBrightnessEnable, false},
    {CMD_BRIGHTNESS_DISABLE, CMD_BRIGHTNESS_DISABLE, OnBrightnessDisable, false},
    {CMD_GAMMA_ENABLE, CMD_GAMMA_ENABLE, OnGammaEnable, false},
    {CMD_GAMMA_DISABLE, CMD_GAMMA_DISABLE, OnGammaDisable, false},
    {CMD_WARM_UP, CMD_WARM_UP, OnWarmUp, false},
    {CMD_TIME_OUT, CMD_TIME_OUT, OnTimeOut, false},
    {IDC_LENGTH_EDIT, IDC_LENGTH_EDIT, OnLengthEdit, true},
    {IDC_SCAN, IDC_SCAN, OnScan, false},
    {IDC_STOP, IDC_STOP, OnStop, false},
    {CMD_UNIT_INCH, CMD_UNIT_INCH, OnUnit, false},
    {CMD_UNIT_CM, CMD_UNIT_CM, OnUnit, false},
    {CMD_ABOUT, CMD_ABOUT, OnAbout, false},
    {CMD_QUIT, CMD_QUIT, OnQuit, false},
};

// ---- messages ----

void PaintScanDialog(plat::HWND dialog) {
    DataSegment& d = ds();
    plat::PAINTSTRUCT ps;
    // BeginPaint validates the update region, without which WM_PAINT would keep coming. The
    // drawing below uses a context of its own, as the paint context is clipped to that region.
    plat::BeginPaint(dialog, &ps);
    plat::EndPaint(dialog, &ps);
    for (int id : {IDC_PREVIEW, IDC_STATUS_FIELD, IDC_PERCENT_FIELD})
        plat::InvalidateRect(plat::GetDlgItem(dialog, id), nullptr, plat::TRUE);
    plat::UpdateWindow(dialog);
    plat::HDC dc = plat::GetDC(dialog);
    DrawEdgeMarker(dc, S().Left, d.PreviewRect);
    DrawEdgeMarker(dc, S().Right, d.PreviewRect);
    plat::ReleaseDC(dialog, dc);
    // The text goes first over a cleared field, then the bar, which draws the text again on top of
    // itself while a scan is under way.
    DrawStatusText(1);
    DrawProgressBar();
    DrawPercent(1);
}

void OnActivate(plat::HWND dialog, plat::WPARAM wParam) {
    DataSegment& d = ds();
    d.DialogActive = static_cast<int16_t>(plat::LOWORD(wParam));
    // The palette is realised again only while lines are pending, since another window may have
    // changed the system colours in the meantime.
    if (d.DialogActive && ScanLinesPending() && d.PreviewPalette) {
        plat::HWND preview = plat::GetDlgItem(dialog, IDC_PREVIEW);
        plat::HDC dc = plat::GetDC(preview);
        // Forgets the old mapping, so that RealizePalette maps the colours afresh.
        plat::UnrealizeObject(d.PreviewPalette);
        plat::HPALETTE previous = plat::SelectPalette(dc, d.PreviewPalette, plat::FALSE);
        plat::RealizePalette(dc);
        // The previous palette is put back before the context is released.
        plat::SelectPalette(dc, previous, plat::FALSE);
        plat::ReleaseDC(preview, dc);
    }
}

}  // namespace

// ---- operations ----

void EnableMainMenus(plat::HWND dialog, int enable) {
    plat::HMENU bar = Bar(dialog);
    // The loop stops before Quit, which stays usable during a scan and is the way to abort it.
    for (plat::UINT pos = kMenuBarSetup; pos < static_cast<plat::UINT>(kMenuBarQuit); ++pos)
        plat::EnableMenuItem(bar, pos, plat::MF_BYPOSITION | (enable ? plat::MF_ENABLED : plat::MF_GRAYED));
    Redraw(dialog);
}

void EnableScanControls(plat::HWND dialog, int idle) {
    // The dialog may already be gone when a scan ends, in which case there is nothing to enable.
    if (!plat::IsWindow(dialog)) return;
    EnableControl(dialog, IDC_SCAN, idle);
    EnableControl(dialog, IDC_STOP, !idle);
    EnableMainMenus(dialog, idle);
    EnableControl(dialog, IDC_LENGTH_EDIT, idle);
    EnableControl(dialog, IDC_LENGTH_BAR, idle);
}

// Values above the limit are lowered, so 600 becomes 400 under the OCR limits. Raising the limits
// later does not bring the old value back.
void ApplyResolutionLimits() {
    DataSegment& d = ds();
    ScanSettingsRecord& s = S();
    const int16_t mode = CurrentMode(s);
    d.YResolutionMax = 800;
    if (s.Type == 2 && (mode == ModeOcrGray || mode == ModeOcrLineart)) {
        d.XResolutionMax = 400;
        d.YResolutionMax = 400;
    } else {
        d.XResolutionMax = 800;
    }
    if (s.XResolution > d.XResolutionMax) s.XResolution = d.XResolutionMax;
    if (s.YResolution > d.YResolutionMax) s.YResolution = d.YResolutionMax;
}

void ApplyScanMode(plat::HWND dialog) {
    const int16_t mode = CurrentMode(S());
    // Snapping changes Width, so it comes before the image size is computed from it.
    if (IsBitMode(mode)) SnapFrameForBitModes(dialog);
    CheckModeItems(dialog);
    ShowImageType(dialog, mode);
    ShowImageSize(dialog);
    UpdateToneFlags();
    // The Gamma menu is grayed for bit modes. It sits on the menu bar itself, so the caller has to
    // redraw the bar afterwards.
    plat::EnableMenuItem(Bar(dialog), kMenuBarGamma,
                         plat::MF_BYPOSITION | (IsBitMode(mode) ? plat::MF_GRAYED : plat::MF_ENABLED));
}

// Items are added or removed before ApplyScanMode sets the check marks, because the marks for
// Color and OCR need their items in the menu. The resolution limits come first, as the image size
// depends on them.
void ApplyScannerType(plat::HWND dialog) {
    ApplyResolutionLimits();
    const int16_t type = S().Type;
    plat::EnableMenuItem(Bar(dialog), CMD_WARM_UP, plat::MF_BYCOMMAND | (type == 1 ? plat::MF_GRAYED : plat::MF_ENABLED));
    ShowColorMode(dialog, type == 1);
    ShowOcrModes(dialog, type != 2);
    CheckTypeItems(dialog);
    ApplyScanMode(dialog);
}

void SwitchUnits(plat::HWND dialog) {
    ScanSettingsRecord& s = S();
    s.UseInch = s.UseInch ? 0 : 1;
    CheckUnitItems(dialog);
    ShowLengthCaption(dialog);
    // The flag is already flipped, so the factor leads to the new unit: a height of 1000 in inches
    // becomes 2540 in centimetres. Left and Right stay, being hundredths of an inch in either
    // unit.
    const double factor = s.UseInch ? kCentimetresToInches : kInchesToCentimetres;
    s.Width = ConvertLength(s.Width, factor);
    s.Height = ConvertLength(s.Height, factor);
    // New limits must be in force before the controls take their range from them.
    SetLengthLimits();
    ShowLengthControls(dialog);
}

// Centres within the parent's client size, or the screen's when there is no parent, and keeps the
// window's own size. A window larger than that area gets a negative position.
void CenterWindow(plat::HWND parent, plat::HWND window) {
    plat::RECT r;
    plat::GetWindowRect(window, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    int W, H;
    if (parent) {
        plat::RECT c;
        plat::GetClientRect(parent, &c);
        W = c.right;
        H = c.bottom;
    } else {
        W = plat::GetSystemMetrics(plat::SM_CXSCREEN);
        H = plat::GetSystemMetrics(plat::SM_CYSCREEN);
    }
    plat::MoveWindow(window, (W - w) >> 1, (H - h) >> 1, w, h, plat::FALSE);
}

// Each item is set or cleared, so earlier marks do not matter. A stored port that is not in the
// table leaves them all clear.
void CheckPortItems(plat::HWND dialog) {
    for (unsigned id = CMD_PORT_FIRST; id <= CMD_PORT_LAST; ++id) Check(dialog, id, kPortTable[id - CMD_PORT_FIRST] == S().Port);
}

void CheckIrqItems(plat::HWND dialog) {
    for (unsigned id = CMD_IRQ_FIRST; id <= CMD_IRQ_LAST; ++id) Check(dialog, id, kIrqTable[id - CMD_IRQ_FIRST] == S().Irq);
}

void CheckInterpolationItems(plat::HWND dialog) {
    Check(dialog, CMD_INTERPOLATION_LINEAR, S().Interpolation == 0);
    Check(dialog, CMD_INTERPOLATION_INTELLIGENT, S().Interpolation == 1);
}

void CheckUnitItems(plat::HWND dialog) {
    Check(dialog, CMD_UNIT_INCH, S().UseInch != 0);
    Check(dialog, CMD_UNIT_CM, S().UseInch == 0);
}

void CheckBrightnessItems(plat::HWND dialog) {
    Check(dialog, CMD_BRIGHTNESS_ENABLE, S().EnableBrightness != 0);
    Check(dialog, CMD_BRIGHTNESS_DISABLE, S().EnableBrightness == 0);
}

void CheckGammaItems(plat::HWND dialog) {
    Check(dialog, CMD_GAMMA_ENABLE, S().EnableGamma != 0);
    Check(dialog, CMD_GAMMA_DISABLE, S().EnableGamma == 0);
}

// Returns 1 for messages dealt with here and hands the others to DefDlgProc, as this is a window
// procedure and not a dialog procedure.
plat::LRESULT SCANDLGPROC(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam) {
    DataSegment& d = ds();
    switch (message) {
        case plat::WM_INITDIALOG: InitScanDialog(dialog); return 1;
        case plat::WM_COMMAND: {
            const unsigned id = plat::LOWORD(wParam), notification = plat::HIWORD(wParam);
            for (const CommandEntry& c : kCommands) {
                if (id < c.first || id > c.last) continue;
                c.handler(dialog, id, notification);
                // The length edit is handled and then still gets default processing; the other
                // commands end here.
                if (c.thenDefault) break;
                return 1;
            }
            return plat::DefDlgProc(dialog, message, wParam, lParam);
        }
        case plat::WM_HSCROLL:
            // The length is fixed while a scan runs, and so are the crop edges below.
            if (d.Scanning) return 1;
            HandleSettingScroll(dialog, plat::LOWORD(wParam), static_cast<int16_t>(plat::HIWORD(wParam)),
                                reinterpret_cast<plat::HWND>(lParam), S().Height);
            ShowImageCounts(dialog);
            return 1;
        case plat::WM_LBUTTONDOWN: {
            if (d.Scanning) return plat::DefDlgProc(dialog, message, wParam, lParam);
            const plat::POINT click{plat::GET_X_LPARAM(lParam), plat::GET_Y_LPARAM(lParam)};
            const uint16_t edge = HitTestEdgeMarker(click, d.PreviewRect);
            // A press beside the markers gives 0 and starts no drag. The figures are refreshed
            // only if an edge moved.
            if (edge && DragFrameEdge(dialog, edge, click, d.PreviewRect)) ShowImageCounts(dialog);
            return 1;
        }
        case plat::WM_TIMER: ScanTimerTick(); return 1;
        case plat::WM_PAINT: PaintScanDialog(dialog); return 1;
        case plat::WM_ACTIVATE:
            OnActivate(dialog, wParam);
            return plat::DefDlgProc(dialog, message, wParam, lParam);
        case plat::WM_CLOSE:
            // Closing the window asks the same question as the Quit command, and SendMessage waits
            // for the answer.
            plat::SendMessage(dialog, plat::WM_COMMAND, CMD_QUIT, 0);
            return plat::DefDlgProc(dialog, message, wParam, lParam);
        case plat::WM_DESTROY:
            WriteSettings(S());
            // Keeps the progress drawing from using a destroyed window, but leaves the field alone
            // if it already names another dialog.
            if (d.StatusDialog == dialog) d.StatusDialog = nullptr;
            return plat::DefDlgProc(dialog, message, wParam, lParam);
        default: return plat::DefDlgProc(dialog, message, wParam, lParam);
    }
}

plat::BOOL DUMMYDLGPROC(plat::HWND, plat::UINT, plat::WPARAM, plat::LPARAM) { return plat::FALSE; }

plat::HWND CreateScanDialog(plat::HINSTANCE instance, plat::HWND owner) {
    plat::HCURSOR previous = plat::SetCursor(plat::LoadCursor(nullptr, plat::IDC_WAIT));
    RegisterDialogResources(instance);
    plat::WNDCLASS cls{};
    cls.style = plat::CS_HREDRAW | plat::CS_VREDRAW;
    cls.lpfnWndProc = SCANDLGPROC;
    cls.cbClsExtra = 0;
    // DefDlgProc keeps its state in these extra window bytes, so a private dialog class must
    // reserve them.
    cls.cbWndExtra = plat::DLGWINDOWEXTRA;
    cls.hInstance = instance;
    cls.hCursor = plat::LoadCursor(nullptr, plat::IDC_ARROW);
    cls.hbrBackground = plat::COLOR_WINDOW + 1;
    cls.lpszClassName = "Scancg";
    plat::RegisterClass(&cls);  // already registered at an earlier creation: nothing to do
    // A new dialog gets a new menu with every mode item in it.
    ds().ColorItemPresent = 1;
    ds().OcrItemsPresent = 1;
    // The presence flags are set before this, because initialisation already adds or removes mode
    // items by them.
    plat::HWND dialog = plat::CreateDialog(instance, "ScanDlg", owner, nullptr);
    // No dialog procedure is passed to CreateDialog, so the initialisation message is sent to the
    // window by hand.
    if (dialog) plat::SendMessage(dialog, plat::WM_INITDIALOG, 0, 0);
    // The cursor is restored on failure too; the caller then gets null.
    plat::SetCursor(previous);
    return dialog;
}

// The settings are saved on the way, in the WM_DESTROY that DestroyWindow sends. The result is 0
// in every case.
int DestroyScanDialog(plat::HWND dialog) {
    plat::DestroyWindow(dialog);
    return 0;
}
