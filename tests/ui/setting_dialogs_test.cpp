// The resolution, brightness, gamma, warm-up and time-out dialogs with real input.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/gdi/gdi.h"
#include "source/imaging/tone.h"
#include "source/resources/editor_dialog_ids.h"
#include "tests/ui/editor_fixture.h"

using namespace plat;

using SettingDialogs = EditorDialogTest;

// S() holds the stored settings, and the lambda given to Run drives the controls while the dialog
// is open. Run then returns the id of the button that closed it, so the edits are checked live and
// the stored values after OK. Sync copies X to Y when switched on, and from then on either axis
// moves the other.
TEST_F(SettingDialogs, ResolutionAxesFollowEachOtherWhenSynchronized) {
    S().XResolution = 300;
    S().YResolution = 500;
    S().Synchronize = 0;
    EXPECT_EQ(Run("ResolutionDlg", {[&] {
                  EXPECT_EQ(Text(IDC_X_EDIT), "300");
                  EXPECT_EQ(Text(IDC_Y_EDIT), "500");
                  Click(IDC_SYNC);  // turning Sync on brings Y to X
                  EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_SYNC), 1u);
                  EXPECT_EQ(Text(IDC_Y_EDIT), "300");
                  EXPECT_EQ(Bar(IDC_Y_BAR), 300);
                  // One page is 100 dpi, so three of them take X from 300 to 600.
                  Scroll(IDC_X_BAR, SB_PAGEDOWN);
                  Scroll(IDC_X_BAR, SB_PAGEDOWN);
                  Scroll(IDC_X_BAR, SB_PAGEDOWN);  // 600: Y follows
                  EXPECT_EQ(Text(IDC_X_EDIT), "600");
                  EXPECT_EQ(Text(IDC_Y_EDIT), "600");
                  EXPECT_EQ(Bar(IDC_Y_BAR), 600);
                  Scroll(IDC_Y_BAR, SB_THUMBTRACK, 437);  // rounded down to 400; X follows
                  EXPECT_EQ(Text(IDC_Y_EDIT), "400");
                  EXPECT_EQ(Text(IDC_X_EDIT), "400");
                  Click(IDOK);
              }}),
              IDOK);
    EXPECT_EQ(S().XResolution, 400);
    EXPECT_EQ(S().YResolution, 400);
    EXPECT_EQ(S().Synchronize, 1);
}

// Cancel must drop the edited values and OK must store them, so Default is pressed once with each
// ending. Default sets both axes to 200 and also turns Sync on, although the test starts with it
// off.
TEST_F(SettingDialogs, ResolutionDefaultAndCancel) {
    S().XResolution = 600;
    S().YResolution = 300;
    S().Synchronize = 0;
    EXPECT_EQ(Run("ResolutionDlg", {[&] {
                  Scroll(IDC_X_BAR, SB_LINEUP);
                  EXPECT_EQ(Text(IDC_Y_EDIT), "300");  // no Sync: Y stays
                  Click(IDC_DEFAULT);
                  EXPECT_EQ(Text(IDC_X_EDIT), "200");
                  EXPECT_EQ(Text(IDC_Y_EDIT), "200");
                  EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_SYNC), 1u);
                  Click(IDCANCEL);
              }}),
              IDCANCEL);
    EXPECT_EQ(S().XResolution, 600);
    EXPECT_EQ(S().YResolution, 300);
    EXPECT_EQ(Run("ResolutionDlg", {[&] {
                  Click(IDC_DEFAULT);
                  Click(IDOK);
              }}),
              IDOK);
    EXPECT_EQ(S().XResolution, 200);
    EXPECT_EQ(S().YResolution, 200);
    EXPECT_EQ(S().Synchronize, 1);
}

// Model 2 in OCR Gray: the opening lowers the setting to 400 at once, the copy keeps 800.
TEST_F(SettingDialogs, ResolutionCopyKeepsAValueAboveTheLoweredLimit) {
    S().Type = 2;
    S().Mode[2] = ModeOcrGray;
    S().XResolution = 800;
    S().YResolution = 400;
    S().Synchronize = 0;
    EXPECT_EQ(Run("ResolutionDlg", {[&] {
                  EXPECT_EQ(S().XResolution, 400);
                  // The edit shows the dialog's own copy, still 800, while the bar stands at the
                  // lowered 400.
                  EXPECT_EQ(Text(IDC_X_EDIT), "800");
                  EXPECT_EQ(Bar(IDC_X_BAR), 400);
                  Click(IDOK);
              }}),
              IDOK);
    // OK writes the copy back, so 800 replaces the 400 that opening the dialog had put into the
    // setting.
    EXPECT_EQ(S().XResolution, 800);
}

TEST_F(SettingDialogs, BrightnessRefusesOutOfRangeAndTakesALoneMinusAsZero) {
    // Brightness is kept per type and mode, so Type and Mode[1] are set first to make the dialog
    // work on the [1][ModeGray] entry.
    S().Type = 1;
    S().Mode[1] = ModeGray;
    S().EnableBrightness = 1;
    S().Brightness[1][ModeGray] = 10;
    EXPECT_EQ(Run("BrightDlg", {[&] {
                  EXPECT_EQ(Text(IDC_BRIGHT_EDIT), "10");
                  Type(IDC_BRIGHT_EDIT, "-50");
                  EXPECT_EQ(Bar(IDC_BRIGHT_BAR), -50);
                  Type(IDC_BRIGHT_EDIT, "200");  // "2", "20" taken, "200" refused
                  EXPECT_EQ(Text(IDC_BRIGHT_EDIT), "20");
                  EXPECT_EQ(Bar(IDC_BRIGHT_BAR), 20);
                  Type(IDC_BRIGHT_EDIT, "-");
                  EXPECT_EQ(Text(IDC_BRIGHT_EDIT), "-");
                  // A minus sign with no digits is left in the edit so that a negative number can
                  // be begun; meanwhile it counts as 0, and OK stores that 0.
                  EXPECT_EQ(Bar(IDC_BRIGHT_BAR), 0);
                  Click(IDOK);
              }}),
              IDOK);
    EXPECT_EQ(S().Brightness[1][ModeGray], 0);
    S().Brightness[1][ModeGray] = -20;
    EXPECT_EQ(Run("BrightDlg", {[&] {
                  // A page is 5, and up means towards the lower end: -20 becomes -25.
                  Scroll(IDC_BRIGHT_BAR, SB_PAGEUP);
                  EXPECT_EQ(Text(IDC_BRIGHT_EDIT), "-25");
                  Click(IDCANCEL);
              }}),
              IDCANCEL);
    EXPECT_EQ(S().Brightness[1][ModeGray], -20);
    // The byte must match the stored value after Cancel, not the abandoned -25. As an unsigned
    // byte, -20 is 236.
    EXPECT_EQ(ds().BrightnessByte, static_cast<uint8_t>(-20));
}

// One row per dialog. The pointer to member lets a single loop body set and check a different
// settings field for each row.
struct SingleValueCase {
    const char* name;
    int bar, edit;
    int16_t ScanSettingsRecord::*field;
    const char* refused;  // typed over the value 30: shows "30" again
    int16_t byDefault;
};

TEST_F(SettingDialogs, WarmUpAndTimeOutRefuseOutOfRangeAndStepByFive) {
    const SingleValueCase cases[] = {
        {"WarmUpDlg", IDC_WARMUP_BAR, IDC_WARMUP_EDIT, &ScanSettingsRecord::WarmUp, "75", 15},
        {"TimeOutDlg", IDC_TIMEOUT_BAR, IDC_TIMEOUT_EDIT, &ScanSettingsRecord::TimeOut, "130", 60},
    };
    for (const SingleValueCase& c : cases) {
        SCOPED_TRACE(c.name);
        S().*c.field = 30;
        EXPECT_EQ(Run(c.name, {[&] {
                      SendDlgItemMessage(dialog_, c.edit, EM_SETSEL, 0, -1);
                      Type(c.edit, c.refused);
                      // Every prefix is taken in turn until the whole is refused.
                      std::string shown = Text(c.edit);
                      EXPECT_NE(shown, c.refused);
                      // The bar has to agree with whatever prefix survived: typing "75" leaves
                      // "7", so the bar stands at 7. At least one digit must remain, as std::stoi
                      // throws on empty text.
                      EXPECT_EQ(Bar(c.bar), std::stoi(shown));
                      Click(IDC_DEFAULT);
                      EXPECT_EQ(Text(c.edit), std::to_string(c.byDefault));
                      // Starting from the default makes the result predictable: 15 becomes 20 for
                      // warm-up, 60 becomes 65 for time-out.
                      Scroll(c.bar, SB_PAGEDOWN);
                      EXPECT_EQ(Text(c.edit), std::to_string(c.byDefault + 5));
                      Click(IDOK);
                  }}),
                  IDOK);
        EXPECT_EQ(S().*c.field, c.byDefault + 5);
    }
    // The refused value brings back the previous one exactly.
    S().WarmUp = 30;
    Run("WarmUpDlg", {[&] {
            // The posted key names no control, so the edit needs the focus to receive it.
            SetFocus(GetDlgItem(dialog_, IDC_WARMUP_EDIT));
            // An empty selection after the second character places the caret at the end of "30",
            // so the digit would be appended rather than replace anything.
            SendDlgItemMessage(dialog_, IDC_WARMUP_EDIT, EM_SETSEL, 2, 2);
            PostKeyInput(0, '5');  // "305" cannot be typed: the limit is 2 digits
            // The key is only posted; the messages must be pumped before the text is read.
            Pump();
            EXPECT_EQ(Text(IDC_WARMUP_EDIT), "30");
            Type(IDC_WARMUP_EDIT, "7");
            // With the caret behind "7" the next digit would make 75. That fits the two-digit
            // limit, so here it is the range check that refuses it.
            SendDlgItemMessage(dialog_, IDC_WARMUP_EDIT, EM_SETSEL, 1, 1);
            PostKeyInput(0, '5');  // 75
            Pump();
            EXPECT_EQ(Text(IDC_WARMUP_EDIT), "7");
            Click(IDCANCEL);
        }});
    EXPECT_EQ(S().WarmUp, 30);
}

namespace {

// Black pixels of the curve box above and below the walked line from the
// bottom left to the top right (logical y grows upward from the bottom).
int CountAboveDiagonal(HWND box, int* below) {
    HDC dc = GetDC(box);
    RECT r;
    GetClientRect(box, &r);
    // The client rectangle starts at 0, so right and bottom are its width and height. The loops
    // run from 1 to right - 3 and bottom - 3, which keeps the box's edges out of the count.
    const int ch = r.bottom - 2, cw = r.right - 2;
    int above = 0;
    *below = 0;
    for (int x = 1; x < cw; ++x)
        for (int yd = 1; yd < ch; ++yd) {
            if (GetPixel(dc, x, yd) != RGB(0, 0, 0)) continue;
            // Turns the downward pixel row into a height above the bottom and finds the diagonal's
            // height at this column. In a 101 by 101 box, x = 50 gives line = 50, and yd = 49
            // gives y = 50, exactly on it.
            const double y = ch - yd, line = x * double(r.bottom - 1) / (r.right - 1);
            // The 1.5 pixel margin absorbs the rounding of a drawn straight line. With line = 50,
            // a height of 51 is ignored and 52 counts as above.
            if (y > line + 1.5) ++above;
            if (y < line - 1.5) ++*below;
        }
    ReleaseDC(box, dc);
    return above;
}

}  // namespace

TEST_F(SettingDialogs, GammaTextScrollCurveAndCancel) {
    // Gamma is stored in hundredths, so 100 is shown as "1.00" and draws a straight diagonal.
    S().Gamma = 100;
    S().EnableGamma = 1;
    EXPECT_EQ(Run("GammaDlg", {[&] {
                  EXPECT_EQ(Text(IDC_GAMMA_EDIT), "1.00");
                  HWND box = GetDlgItem(dialog_, IDC_GAMMA_BOX);
                  int below = 0;
                  EXPECT_EQ(CountAboveDiagonal(box, &below), 0);
                  Type(IDC_GAMMA_EDIT, "1.5");
                  // EditGamma follows the typing at once, before OK is pressed.
                  EXPECT_EQ(ds().EditGamma, 150);
                  EXPECT_EQ(Bar(IDC_GAMMA_BAR), 150);
                  // A gamma above 1 bends the curve upwards: black pixels appear above the
                  // diagonal and none below.
                  EXPECT_GT(CountAboveDiagonal(box, &below), 20);
                  EXPECT_EQ(below, 0);
                  Type(IDC_GAMMA_EDIT, "0");  // worth less than 0.01: the last valid value comes back
                  EXPECT_EQ(Text(IDC_GAMMA_EDIT), "1.50");
                  Click(IDC_DEFAULT);
                  EXPECT_EQ(Text(IDC_GAMMA_EDIT), "1.00");
                  EXPECT_EQ(CountAboveDiagonal(box, &below), 0);
                  EXPECT_EQ(below, 0);
                  Type(IDC_GAMMA_EDIT, "1.5");
                  Click(IDOK);
              }}),
              IDOK);
    EXPECT_EQ(S().Gamma, 150);
    EXPECT_EQ(ds().GammaInCapture, 1);
    uint8_t expected[256];
    // The expected table is built here directly from 150, so the comparison shows that OK filled
    // the table from the accepted value.
    BuildGammaTable(150, expected);
    EXPECT_EQ(std::memcmp(ds().GammaTable, expected, 256), 0);

    EXPECT_EQ(Run("GammaDlg", {[&] {
                  // A page is 0.50, taking the stored 1.50 to 2.00.
                  Scroll(IDC_GAMMA_BAR, SB_PAGEDOWN);
                  EXPECT_EQ(Text(IDC_GAMMA_EDIT), "2.00");
                  Click(IDCANCEL);
              }}),
              IDCANCEL);
    EXPECT_EQ(S().Gamma, 150);
    // Scrolling to 2.00 and cancelling must leave the table for 150 in place, not just the
    // setting.
    EXPECT_EQ(std::memcmp(ds().GammaTable, expected, 256), 0);
}

// Every dialog the menu and the editor open is carried with its template and procedure.
TEST_F(SettingDialogs, EveryOpenedDialogIsCarried) {
    for (const char* name : {"ResolutionDlg", "BrightDlg", "GammaDlg", "WarmUpDlg", "TimeOutDlg", "InfoDlg", "MoreDlg",
                             "HalftoneDlg", "HT_LoadDlg", "HT_SaveAsDlg"})
        EXPECT_EQ(Run(name, {}), 99) << name;  // opened, then ended by the fixture
    // An unknown name gives 0, which is how the 99 above tells a dialog that really opened from a
    // missing one.
    EXPECT_EQ(OpenModalDialog(nullptr, "NoSuchDlg"), 0);
}
