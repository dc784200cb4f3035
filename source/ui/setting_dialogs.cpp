/*
 * Runs the modal dialogs that edit scan settings. On opening, a procedure copies its setting from
 * ds().ScanSettings into a working value, also held in ds(); bars, edit fields and the Default
 * button change that value, and OK writes it back before the dialog ends. Brightness, warm-up and
 * time-out share one procedure driven by a constant record, while resolution adds the coupling of
 * two axes and gamma adds a plotted curve and a lookup table. Because the working values are
 * shared state and not locals, they survive from one message to the next and the line-drawing
 * call-back can read them.
 */
#include "source/ui/setting_dialogs.h"

#include <cmath>

#include "platform/gdi/gdi.h"
#include "platform/user/controls.h"
#include "platform/user/dialogs.h"
#include "source/data_segment.h"
#include "source/imaging/tone.h"
#include "source/resources/editor_dialog_ids.h"
#include "source/ui/dialog_common.h"
#include "source/ui/scan_dialog.h"

namespace {

ScanSettingsRecord& S() { return ds().ScanSettings; }

// Gives a reference, so the same function serves for reading the setting on opening and for
// assigning to it on OK.
int16_t& StoredBrightness() { return CurrentBrightness(S()); }

void MoveBar(plat::HWND dialog, int id, int16_t value) {
    plat::SetScrollPos(plat::GetDlgItem(dialog, id), plat::SB_CTL, value, plat::TRUE);
}

// The widening must match the flag: a signed -5 is sign-extended, which SetDlgItemInt prints as
// -5, while an unsigned value passes through uint16_t so that its upper bits stay zero.
void ShowNumber(plat::HWND dialog, int id, int16_t value, bool isSigned) {
    const plat::UINT v = isSigned ? static_cast<plat::UINT>(value) : static_cast<uint16_t>(value);
    plat::SetDlgItemInt(dialog, id, v, isSigned ? plat::TRUE : plat::FALSE);
}

void SetUpBar(plat::HWND dialog, int id, int16_t min, int16_t max, int16_t value) {
    plat::HWND bar = plat::GetDlgItem(dialog, id);
    // The range goes first because a scroll position is held within the range in force. It is set
    // without a redraw, so the bar is painted once, with its final position.
    plat::SetScrollRange(bar, plat::SB_CTL, min, max, plat::FALSE);
    plat::SetScrollPos(bar, plat::SB_CTL, value, plat::TRUE);
}

void LimitEdit(plat::HWND dialog, int id, int chars) {
    // EM_LIMITTEXT restrains typing only; text set by the program may be longer than the limit.
    plat::SendDlgItemMessage(dialog, id, plat::EM_LIMITTEXT, static_cast<plat::WPARAM>(chars), 0);
}

// ---- the single-value dialogs: brightness, warm-up, time-out ----

struct SingleValueDialog {
    // `digits` is the limit on typed characters, so a minus sign uses up one of them.
    int bar, edit, digits;
    int16_t min, max, byDefault;
    bool isSigned;
    // Accessor functions rather than references: ds() is then called when a dialog uses the
    // record, not while these constants are being initialized.
    int16_t& (*working)();
    int16_t& (*stored)();
};

const SingleValueDialog kBrightness{IDC_BRIGHT_BAR, IDC_BRIGHT_EDIT, 4, kBrightnessRange.min, kBrightnessRange.max,
                                    0, true,
                                    []() -> int16_t& { return ds().EditBrightness; }, StoredBrightness};
const SingleValueDialog kWarmUp{IDC_WARMUP_BAR, IDC_WARMUP_EDIT, 2, kWarmUpRange.min, kWarmUpRange.max, 15, false,
                                []() -> int16_t& { return ds().EditWarmUp; },
                                []() -> int16_t& { return S().WarmUp; }};
const SingleValueDialog kTimeOut{IDC_TIMEOUT_BAR, IDC_TIMEOUT_EDIT, 3, kTimeOutRange.min, kTimeOutRange.max, 60, false,
                                 []() -> int16_t& { return ds().EditTimeOut; },
                                 []() -> int16_t& { return S().TimeOut; }};

// A typed value is taken only within the range; otherwise the text goes back
// to the working value, whose own change notice then finds a valid value.
void EditCheck(plat::HWND dialog, const SingleValueDialog& k) {
    plat::BOOL translated = plat::FALSE;
    // Empty or unreadable text comes back as 0 and is then judged by the range like any other
    // number: taken if the range includes 0, otherwise replaced by the working value.
    const int v = static_cast<int>(plat::GetDlgItemInt(dialog, k.edit, &translated, plat::TRUE));
    int16_t& w = k.working();
    if (v >= k.min && v <= k.max)
        w = static_cast<int16_t>(v);
    else
        ShowNumber(dialog, k.edit, w, k.isSigned);
    MoveBar(dialog, k.bar, w);
}

// Serves the dialogs described by a SingleValueDialog record. `w` refers to the shared working
// value, so a change made in one message is seen by the next. `afterEnd` may be null; otherwise it
// runs after OK and after Cancel alike.
plat::BOOL SingleValueProc(const SingleValueDialog& k, plat::HWND dialog, plat::UINT message, plat::WPARAM wParam,
                           plat::LPARAM lParam, void (*afterEnd)()) {
    int16_t& w = k.working();
    switch (message) {
        case plat::WM_INITDIALOG:
            w = k.stored();
            SetUpBar(dialog, k.bar, k.min, k.max, w);
            LimitEdit(dialog, k.edit, k.digits);
            ShowNumber(dialog, k.edit, w, k.isSigned);
            return plat::TRUE;
        case plat::WM_HSCROLL:
            return HandleSettingScroll(dialog, plat::LOWORD(wParam), static_cast<int16_t>(plat::HIWORD(wParam)),
                                       reinterpret_cast<plat::HWND>(lParam), w);
        case plat::WM_COMMAND: {
            const int id = plat::LOWORD(wParam);
            if (id == IDC_DEFAULT) {
                w = k.byDefault;
                MoveBar(dialog, k.bar, w);
                ShowNumber(dialog, k.edit, w, k.isSigned);
                return plat::TRUE;
            }
            if (id == k.edit) {
                // Setting the text from code also raises EN_CHANGE. The focus test lets only
                // changes made while the user is in the field through, so updates from the Default
                // button or the opening are not read back as input.
                if (plat::HIWORD(wParam) == plat::EN_CHANGE && plat::GetFocus() == plat::GetDlgItem(dialog, k.edit))
                    EditCheck(dialog, k);
                return plat::TRUE;
            }
            if (id == plat::IDOK) {
                // The store must come before `afterEnd`, which may read the stored setting.
                // EndDialog only marks the dialog for closing, so the lines after it still run.
                k.stored() = w;
                plat::EndDialog(dialog, plat::IDOK);
                if (afterEnd) afterEnd();
                return plat::TRUE;
            }
            if (id == plat::IDCANCEL) {
                plat::EndDialog(dialog, plat::IDCANCEL);
                if (afterEnd) afterEnd();
                return plat::TRUE;
            }
            return plat::FALSE;
        }
        default: return plat::FALSE;
    }
}

// Keeps the low eight bits, so a negative brightness is held in two's complement: -1 becomes 255.
// It reads the stored setting, not the working value, so after Cancel the byte reflects the
// unchanged setting.
void StoreBrightnessByte() { ds().BrightnessByte = static_cast<uint8_t>(StoredBrightness()); }

// ---- resolution ----

void ShowX(plat::HWND dialog) {
    MoveBar(dialog, IDC_X_BAR, ds().EditResolution.X);
    ShowNumber(dialog, IDC_X_EDIT, ds().EditResolution.X, false);
}
void ShowY(plat::HWND dialog) {
    MoveBar(dialog, IDC_Y_BAR, ds().EditResolution.Y);
    ShowNumber(dialog, IDC_Y_EDIT, ds().EditResolution.Y, false);
}

// ---- gamma ----

void ShowGammaText(plat::HWND dialog, int16_t g) { ShowFixed(dialog, IDC_GAMMA_EDIT, g * 0.01, 2); }

// A gamma of 100 means 1.00, which leaves values unchanged, so the flag is 0 for it. Call this
// only after S().Gamma has its final value.
void SetGammaInCapture() { ds().GammaInCapture = S().Gamma != 100 ? 1 : 0; }

}  // namespace

plat::BOOL RESDLGPROC(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam) {
    DataSegment& d = ds();
    EditResolutionCopy& e = d.EditResolution;
    switch (message) {
        case plat::WM_INITDIALOG:
            e.X = S().XResolution;
            e.Y = S().YResolution;
            e.Sync = S().Synchronize;
            // With Sync on, X wins: a differing stored Y is replaced in the copy before the bars
            // are set up.
            if (e.Sync && e.Y != e.X) e.Y = e.X;
            ApplyResolutionLimits();  // lowers the settings, not the copies taken above
            SetUpBar(dialog, IDC_X_BAR, d.XResolutionMin, d.XResolutionMax, e.X);
            LimitEdit(dialog, IDC_X_EDIT, 3);
            ShowNumber(dialog, IDC_X_EDIT, e.X, false);
            SetUpBar(dialog, IDC_Y_BAR, d.YResolutionMin, d.YResolutionMax, e.Y);
            LimitEdit(dialog, IDC_Y_EDIT, 3);
            ShowNumber(dialog, IDC_Y_EDIT, e.Y, false);
            plat::CheckDlgButton(dialog, IDC_SYNC, e.Sync ? 1 : 0);
            return plat::TRUE;
        case plat::WM_HSCROLL: {
            plat::HWND bar = reinterpret_cast<plat::HWND>(lParam);
            const int code = plat::LOWORD(wParam);
            const int16_t thumb = static_cast<int16_t>(plat::HIWORD(wParam));
            // Both bars send the same message, so the control's id decides which axis moves.
            const int id = plat::GetDlgCtrlID(bar);
            if (id == IDC_X_BAR) {
                HandleSettingScroll(dialog, code, thumb, bar, e.X);
                if (e.Sync) {
                    e.Y = e.X;
                    ShowY(dialog);
                }
            } else if (id == IDC_Y_BAR) {
                HandleSettingScroll(dialog, code, thumb, bar, e.Y);
                if (e.Sync) {
                    // X is capped at its own maximum when it follows Y, so the two can differ even
                    // with Sync on. With an X maximum of 600, moving Y to 800 gives X 600 and
                    // leaves Y at 800.
                    e.X = e.Y > d.XResolutionMax ? d.XResolutionMax : e.Y;
                    ShowX(dialog);
                }
            }
            return plat::TRUE;
        }
        case plat::WM_COMMAND:
            switch (plat::LOWORD(wParam)) {
                case IDC_DEFAULT:
                    e.X = 200;
                    e.Y = 200;
                    ShowX(dialog);
                    ShowY(dialog);
                    e.Sync = 1;
                    plat::CheckDlgButton(dialog, IDC_SYNC, 1);
                    return plat::TRUE;
                case IDC_SYNC:
                    // The flag is flipped here rather than read from the check box. Switching it
                    // on pulls Y to X at once; switching it off leaves both values as they are.
                    e.Sync = e.Sync ? 0 : 1;
                    if (e.Sync && e.Y != e.X) {
                        e.Y = e.X;
                        ShowY(dialog);
                    }
                    return plat::FALSE;
                case plat::IDOK:
                    S().XResolution = e.X;
                    S().YResolution = e.Y;
                    S().Synchronize = e.Sync;
                    plat::EndDialog(dialog, plat::IDOK);
                    return plat::TRUE;
                case plat::IDCANCEL: plat::EndDialog(dialog, plat::IDCANCEL); return plat::TRUE;
                default: return plat::FALSE;
            }
        default: return plat::FALSE;
    }
}

// The only single-value dialog with a follow-up step: the brightness byte is refreshed from the
// stored setting once the dialog has been ended.
plat::BOOL BRIGHTDLGPROC(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam) {
    return SingleValueProc(kBrightness, dialog, message, wParam, lParam, StoreBrightnessByte);
}
plat::BOOL WARMUPDLGPROC(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam) {
    return SingleValueProc(kWarmUp, dialog, message, wParam, lParam, nullptr);
}
plat::BOOL TIMEOUTDLGPROC(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam) {
    return SingleValueProc(kTimeOut, dialog, message, wParam, lParam, nullptr);
}

// Gamma is kept in whole hundredths, 1 to 1000, meaning 0.01 to 10.00. Scrolling and typing change
// only the working value and the plotted curve; the lookup table is rebuilt on opening and on OK,
// so after Cancel it still matches the stored gamma.
plat::BOOL GAMMADLGPROC(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam) {
    DataSegment& d = ds();
    int16_t& g = d.EditGamma;
    plat::HWND box = plat::GetDlgItem(dialog, IDC_GAMMA_BOX);
    switch (message) {
        case plat::WM_INITDIALOG:
            g = S().Gamma;
            BuildGammaTable(g, d.GammaTable);
            SetUpBar(dialog, IDC_GAMMA_BAR, 1, 1000, g);
            LimitEdit(dialog, IDC_GAMMA_EDIT, 4);
            ShowGammaText(dialog, g);
            return plat::TRUE;
        case plat::WM_PAINT: {
            plat::PAINTSTRUCT ps;
            // The BeginPaint and EndPaint pair marks the dialog's area as painted; without it
            // WM_PAINT would keep coming. The curve itself is drawn through the box's own device
            // context, not through `ps`.
            plat::BeginPaint(dialog, &ps);
            DrawGammaCurve(box, g);
            plat::EndPaint(dialog, &ps);
            return plat::FALSE;
        }
        case plat::WM_HSCROLL: {
            plat::HWND bar = reinterpret_cast<plat::HWND>(lParam);
            if (plat::GetDlgCtrlID(bar) != IDC_GAMMA_BAR) return plat::TRUE;
            const int16_t change = ScrollStep(bar, plat::LOWORD(wParam), static_cast<int16_t>(plat::HIWORD(wParam)), 1,
                                              1000, 1, 50);
            if (change != 0) {
                g = static_cast<int16_t>(g + change);
                ShowGammaText(dialog, g);
                DrawGammaCurve(box, g);
            }
            return plat::TRUE;
        }
        case plat::WM_COMMAND:
            switch (plat::LOWORD(wParam)) {
                case IDC_DEFAULT:
                    g = 100;
                    MoveBar(dialog, IDC_GAMMA_BAR, g);
                    ShowGammaText(dialog, g);
                    DrawGammaCurve(box, g);
                    return plat::TRUE;
                case IDC_GAMMA_EDIT: {
                    if (plat::HIWORD(wParam) != plat::EN_CHANGE ||
                        plat::GetFocus() != plat::GetDlgItem(dialog, IDC_GAMMA_EDIT))
                        return plat::TRUE;
                    // Converts to hundredths and drops any finer part: 2.5 gives 250. The range is
                    // tested while the value is still a double, so an entry such as 9999, which
                    // gives 999900, is rejected before it could overflow int16_t.
                    const double v = std::floor(ReadEditNumber(dialog, IDC_GAMMA_EDIT) * 100.0);
                    if (v >= 1 && v <= 1000)
                        g = static_cast<int16_t>(v);
                    else
                        ShowGammaText(dialog, g);
                    MoveBar(dialog, IDC_GAMMA_BAR, g);
                    DrawGammaCurve(box, g);
                    return plat::TRUE;
                }
                case plat::IDOK:
                    // Table and setting are updated from the same value, and SetGammaInCapture
                    // follows them because it reads the stored gamma.
                    BuildGammaTable(g, d.GammaTable);
                    S().Gamma = g;
                    plat::EndDialog(dialog, plat::IDOK);
                    SetGammaInCapture();
                    return plat::TRUE;
                case plat::IDCANCEL:
                    plat::EndDialog(dialog, plat::IDCANCEL);
                    SetGammaInCapture();
                    return plat::TRUE;
                default: return plat::FALSE;
            }
        default: return plat::FALSE;
    }
}

void DrawGammaCurve(plat::HWND box, int16_t gamma) {
    DataSegment& d = ds();
    // The call-back's one data argument carries the device context, so the gamma reaches it
    // through this field, which must be set before the line walk.
    d.EditGamma = gamma;
    plat::HDC dc = plat::GetDC(box);
    if (!dc) return;
    plat::RECT r;
    plat::GetClientRect(box, &r);
    const int w = r.right - r.left, h = r.bottom - r.top;
    // Fills the box with the current brush, wiping the previous curve, and draws a border. The
    // sizes stored below are 2 smaller to leave out that border, one pixel on each side.
    plat::Rectangle(dc, 0, 0, w, h);
    d.GammaBoxWidth = static_cast<int16_t>(w - 2);
    d.GammaBoxHeight = static_cast<int16_t>(h - 2);
    // Logical y grows upward from the bottom of the box.
    const int previous = plat::SetMapMode(dc, plat::MM_ISOTROPIC);
    // In MM_ISOTROPIC mode the window extent has to be set before the viewport extent. Equal sizes
    // keep the scale at one to one, and the negative height turns the y axis over: with a stored
    // height of 100, logical y 0 lands on device row 100 and y 100 on row 0.
    plat::SetWindowExt(dc, d.GammaBoxWidth, d.GammaBoxHeight);
    plat::SetViewportExt(dc, d.GammaBoxWidth, -d.GammaBoxHeight);
    plat::SetViewportOrg(dc, 0, d.GammaBoxHeight);
    // Walks the box's diagonal and hands its points, except the end point, to DRAWGAMMADOT, which
    // bends the line into the curve.
    plat::LineDDA(0, 0, w - 1, h - 1, DRAWGAMMADOT, reinterpret_cast<plat::LPARAM>(dc));
    plat::SetMapMode(dc, previous);
    plat::ReleaseDC(box, dc);
}

// Leaves x alone and replaces y by height * (y / height)^(100 / gamma). With height 100 and gamma
// 200, y 25 becomes 100 * 0.25^0.5 = 50, so a gamma above 100 lifts the middle of the curve and
// one below lowers it.
void DRAWGAMMADOT(int x, int y, plat::LPARAM data) {
    const DataSegment& d = ds();
    const int ch = d.GammaBoxHeight;
    // At gamma 100 the formula would return y itself, so it is skipped; the other two tests
    // prevent division by zero for a box without inner height or a gamma of 0.
    if (d.EditGamma != 100 && ch > 0 && d.EditGamma > 0)
        y = static_cast<int>(std::floor(ch * std::pow(static_cast<double>(y) / ch, 100.0 / d.EditGamma)));
    plat::SetPixel(reinterpret_cast<plat::HDC>(data), x, y, plat::RGB(0, 0, 0));
}
