/*
 * Steps scroll bars and converts between setting values and the text of dialog controls. A scroll
 * notice enters at HandleSettingScroll, which finds the bar's row in kSettingBars, lets ScrollStep
 * move the bar, adds the same change to the caller's value and shows it through the row's
 * function. Bar position and value are stored separately, so a caller must have them equal before
 * the first step. Length text goes through ShowLengthText, which raises a flag in the data segment
 * while it writes.
 */
#include "source/ui/dialog_common.h"

#include <cmath>
#include <cstdio>

#include "platform/user/controls.h"
#include "platform/user/dialogs.h"
#include "source/data_segment.h"
#include "source/resources/dialog_ids.h"
#include "source/resources/editor_dialog_ids.h"
#include "source/settings/settings_file.h"

namespace {

// How a setting scroll bar steps and what it shows.
struct SettingBar {
    int id;
    int16_t (*min)();
    int16_t (*max)();
    int16_t line;
    int16_t page;
    bool thumbInHundreds;  // the thumb is rounded down to a multiple of 100
    void (*show)(plat::HWND dialog, int16_t value);
};

// A length of 0 also disables the Scan button; the next other length enables it again.
void ShowLength(plat::HWND dialog, int16_t value) {
    ShowLengthText(dialog, value);
    EnableControl(dialog, IDC_SCAN, value != 0);
}

// The edit's id is a template argument because the table's show pointer passes only the dialog and
// the value.
template <int Id>
void ShowUnsigned(plat::HWND dialog, int16_t value) {
    // The step through uint16_t stops sign extension: -1 shows as 65535, not 4294967295.
    plat::SetDlgItemInt(dialog, Id, static_cast<plat::UINT>(static_cast<uint16_t>(value)), plat::FALSE);
}

template <int Id>
void ShowSigned(plat::HWND dialog, int16_t value) {
    plat::SetDlgItemInt(dialog, Id, static_cast<plat::UINT>(value), plat::TRUE);
}

// The limits are functions, so those held in the data segment are read at each scroll and not when
// the table is built.
const SettingBar kSettingBars[] = {
    {IDC_LENGTH_BAR, [] { return ds().MinLength; }, [] { return ds().MaxLength; }, 1, 50, false, ShowLength},
    {IDC_X_BAR, [] { return ds().XResolutionMin; }, [] { return ds().XResolutionMax; }, 100, 100, true,
     ShowUnsigned<IDC_X_EDIT>},
    {IDC_Y_BAR, [] { return ds().YResolutionMin; }, [] { return ds().YResolutionMax; }, 100, 100, true,
     ShowUnsigned<IDC_Y_EDIT>},
    {IDC_BRIGHT_BAR, [] { return kBrightnessRange.min; }, [] { return kBrightnessRange.max; }, 1, 5, false,
     ShowSigned<IDC_BRIGHT_EDIT>},
    {IDC_WARMUP_BAR, [] { return kWarmUpRange.min; }, [] { return kWarmUpRange.max; }, 1, 5, false,
     ShowUnsigned<IDC_WARMUP_EDIT>},
    {IDC_TIMEOUT_BAR, [] { return kTimeOutRange.min; }, [] { return kTimeOutRange.max; }, 1, 5, false,
     ShowUnsigned<IDC_TIMEOUT_EDIT>},
};

}  // namespace

int16_t ScrollStep(plat::HWND bar, int code, int16_t thumb, int16_t min, int16_t max, int16_t line, int16_t page) {
    const int16_t c = static_cast<int16_t>(plat::GetScrollPos(bar, plat::SB_CTL));
    int16_t change = 0;
    switch (code) {
        case plat::SB_LINEUP: change = c > min ? static_cast<int16_t>(-line) : 0; break;
        case plat::SB_LINEDOWN: change = c < max ? line : 0; break;
        // A page is cut to the distance left: at 180 with a maximum of 200 and a page of 50, page
        // down gives 20, and at 200 it gives 0.
        case plat::SB_PAGEUP: change = static_cast<int16_t>(-std::min<int>(page, c - min)); break;
        case plat::SB_PAGEDOWN: change = static_cast<int16_t>(std::min<int>(page, max - c)); break;
        case plat::SB_THUMBTRACK: change = static_cast<int16_t>(thumb - c); break;
        case plat::SB_TOP: change = static_cast<int16_t>(min - c); break;
        case plat::SB_BOTTOM: change = static_cast<int16_t>(max - c); break;
        default: break;
    }
    if (change != 0) plat::SetScrollPos(bar, plat::SB_CTL, c + change, plat::TRUE);
    return change;
}

int16_t HandleSettingScroll(plat::HWND dialog, int code, int16_t thumb, plat::HWND bar, int16_t& value) {
    const int id = plat::GetDlgCtrlID(bar);
    for (const SettingBar& b : kSettingBars) {
        if (b.id != id) continue;
        // A thumb at 250 becomes 200 before the change is computed, so dragging lands on whole
        // hundreds.
        if (b.thumbInHundreds && code == plat::SB_THUMBTRACK) thumb = static_cast<int16_t>(thumb / 100 * 100);
        int16_t change = ScrollStep(bar, code, thumb, b.min(), b.max(), b.line, b.page);
        if (change != 0) {
            value = static_cast<int16_t>(value + change);
            b.show(dialog, value);
        }
        break;
    }
    return 1;
}

double ReadEditNumber(plat::HWND dialog, int id) {
    char text[16];
    plat::GetDlgItemText(dialog, id, text, sizeof text);
    return ParseReal(text);
}

void FormatFixed(double value, int decimals, char* text, int size) {
    if (!text || size <= 0) return;
    // The sign is dropped here, so -1.5 with 2 decimals gives "1.50"; snprintf cuts text that does
    // not fit.
    std::snprintf(text, static_cast<size_t>(size), "%.*f", decimals, std::fabs(value));
}

void ShowFixed(plat::HWND dialog, int id, double value, int decimals) {
    char text[16];
    FormatFixed(value, decimals, text, sizeof text);
    plat::SetDlgItemText(dialog, id, text);
}

void ShowLengthText(plat::HWND dialog, int16_t height) {
    // Read back, "2.01" would give 200 (the typed length is truncated), so the
    // dialog's own text must not be read as typed even when the edit has the focus.
    DataSegment& d = ds();
    // The flag must be up before the text is set, since the edit's change notice arrives during
    // that call.
    d.LengthTextByProgram = 1;
    ShowFixed(dialog, IDC_LENGTH_EDIT, height * 0.01, 2);
    d.LengthTextByProgram = 0;
}

plat::BOOL EnableControl(plat::HWND dialog, int id, plat::BOOL enable) {
    plat::HWND control = plat::GetDlgItem(dialog, id);
    return control ? plat::EnableWindow(control, enable) : plat::FALSE;
}

plat::RECT GetControlRect(plat::HWND dialog, int id) {
    plat::RECT r{0, 0, 0, 0};
    plat::GetWindowRect(plat::GetDlgItem(dialog, id), &r);
    plat::POINT a{r.left, r.top}, b{r.right, r.bottom};
    plat::ScreenToClient(dialog, &a);
    plat::ScreenToClient(dialog, &b);
    return plat::RECT{a.x, a.y, b.x, b.y};
}
