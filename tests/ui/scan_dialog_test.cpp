// The scan dialog driven as a user drives it: real messages through the
// application's loop (MSG_PROCESSEVENT), the menu, the pointer and the keys.
#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/memory.h"
#include "platform/progress_sink.h"
#include "platform/qt/backend.h"
#include "platform/user/controls.h"
#include "platform/user/dialogs.h"
#include "platform/user/menus.h"
#include "platform/user/user.h"
#include "source/data_segment.h"
#include "source/resources/dialog_ids.h"
#include "source/settings/settings_file.h"
#include "source/twain/dsm_link.h"
#include "source/ui/dialog_common.h"
#include "source/ui/preview.h"
#include "source/ui/progress.h"
#include "source/ui/scan_dialog.h"
#include "tests/common/card_fixture.h"
#include "tests/common/fixtures.h"
#include "tests/common/real_input.h"

using namespace plat;

namespace {

// A global, because the entry point is a plain function that cannot carry a pointer to the
// fixture. It keeps the messages in order of arrival, and SetUp empties it for each test.
std::vector<TW_UINT16> g_callbacks;

// Stands in for the source manager. It notes only the message, since that is what the tests
// compare, and reports success each time.
TW_UINT16 RecordingDsm(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16 msg, TW_MEMREF) {
    g_callbacks.push_back(msg);
    return TWRC_SUCCESS;
}

// Tests first write a settings file with Settings, then open the dialog with Show, then act
// through the helpers. The helpers post input and run Pump, so the effects are in place when they
// return, and results are read from ds() or from the controls.
class ScanDialogTest : public SourceTest {
protected:
    // The base class prepares the source first. The recording entry goes in before a test can open
    // the source, so no message passes unrecorded.
    void SetUp() override {
        SourceTest::SetUp();
        g_callbacks.clear();
        SetDsmEntryForTests(RecordingDsm);
    }
    // The dialog goes first, while the recording entry and the base fixture's state are still in
    // place. A test that closed the source has a null ScanDialog and skips this step.
    void TearDown() override {
        if (ds().ScanDialog) DestroyScanDialog(ds().ScanDialog);
        ds().ScanDialog = nullptr;
        SetDsmEntryForTests(nullptr);
        SourceTest::TearDown();
    }

    // Settings the dialog reads from the file when it is made.
    void Settings(void (*change)(ScanSettingsRecord&)) {
        // The change is made on a freshly constructed record, so whatever a test does not set
        // keeps its starting value. The parameter is a plain function pointer, so a lambda passed
        // here cannot capture. Tests with parameters hand their values over in static variables.
        ScanSettingsRecord s;
        change(s);
        WriteSettings(s);
    }
    // Opens and enables the source as an application would, then takes the window from ds(). It
    // can be called again after the source was closed, and dialog_ then refers to the new window.
    HWND Show() {
        Open();
        TW_USERINTERFACE ui{1, 1, nullptr};
        EXPECT_EQ(Call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
        dialog_ = ds().ScanDialog;
        Pump();
        return dialog_;
    }
    // The application's loop: every message goes to the source first.
    void Pump() {
        // Runs until the queue is empty, including messages posted while others are handled. A
        // message the source reports as TWRC_DSEVENT has been dealt with, and dispatching it again
        // would make it act twice.
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TW_EVENT event{&msg, MSG_NULL};
            if (Call(DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) == TWRC_DSEVENT) continue;
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    // Expects the command to be accepted. Where a grayed item should refuse, tests call
    // ChooseMenuCommand directly.
    void Choose(unsigned id) {
        EXPECT_TRUE(ChooseMenuCommand(dialog_, id)) << id;
        Pump();
    }
    std::string Text(int id) {
        char text[64];
        GetDlgItemText(dialog_, id, text, sizeof text);
        return text;
    }
    // Posted mouse input is in screen coordinates, while the preview rectangle is in the dialog's
    // client coordinates.
    POINT OnScreen(int x, int y) {
        POINT p{x, y};
        ClientToScreen(dialog_, &p);
        return p;
    }
    // Presses and releases at the middle of the control. The button flag is set for the press and
    // clear for the release, as with a real mouse.
    void Click(int id) {
        RECT r;
        GetWindowRect(GetDlgItem(dialog_, id), &r);
        PostMouseInput(WM_LBUTTONDOWN, (r.left + r.right) / 2, (r.top + r.bottom) / 2, MK_LBUTTON);
        PostMouseInput(WM_LBUTTONUP, (r.left + r.right) / 2, (r.top + r.bottom) / 2, 0);
        Pump();
    }
    // The click gives the edit the focus, and selecting everything makes the first character
    // replace the old text. The cast keeps characters above 127 from turning negative.
    void Type(const char* text) {
        Click(IDC_LENGTH_EDIT);
        SendDlgItemMessage(dialog_, IDC_LENGTH_EDIT, EM_SETSEL, 0, -1);
        for (const char* c = text; *c; ++c) PostKeyInput(0, static_cast<unsigned char>(*c));
        Pump();
    }
    // Presses on a marker's tip row and drags to x (preview pixels), then releases.
    void Drag(int16_t from, int16_t to) {
        // Both points lie 12 pixels above the preview, the top row in which a marker can be hit.
        // The press must therefore be within 6 pixels of the marker. Drag(100, 350) presses at
        // 100, moves through 225 to 350 and releases there.
        const RECT& r = ds().PreviewRect;
        POINT a = OnScreen(r.left + from, r.top - 12), b = OnScreen(r.left + to, r.top - 12);
        PostMouseInput(WM_LBUTTONDOWN, a.x, a.y, MK_LBUTTON);
        PostMouseInput(WM_MOUSEMOVE, (a.x + b.x) / 2, b.y + 5, MK_LBUTTON);  // off the band: held on it
        PostMouseInput(WM_MOUSEMOVE, b.x, b.y, MK_LBUTTON);
        PostMouseInput(WM_LBUTTONUP, b.x, b.y, 0);
        Pump();
    }
    // Found by position: the first popup on the bar, then its second entry. It is looked up on
    // each call, so it is current after a change of model.
    HMENU ModeMenu() { return GetSubMenu(GetSubMenu(GetMenu(dialog_), 0), 1); }
    // Turns the menu into a list that can be compared at once: 0 for a separator, 1 for a popup,
    // else the command id. The separator is tested first, since it has neither a popup nor a
    // command of its own.
    std::vector<UINT> ModeItems() {
        std::vector<UINT> ids;
        HMENU m = ModeMenu();
        for (int i = 0; i < GetMenuItemCount(m); ++i) {
            UINT state = GetMenuState(m, i, MF_BYPOSITION);
            ids.push_back(state & MF_SEPARATOR ? 0u : GetSubMenu(m, i) ? 1u : GetMenuItemID(m, i));
        }
        return ids;
    }
    bool Checked(UINT id) { return (GetMenuState(GetMenu(dialog_), id, MF_BYCOMMAND) & MF_CHECKED) != 0; }
    // The item is a command id unless MF_BYPOSITION is passed. It is then a place on the menu bar,
    // counted from 0.
    bool Grayed(UINT item, UINT by = MF_BYCOMMAND) { return (GetMenuState(GetMenu(dialog_), item, by) & MF_GRAYED) != 0; }

    HWND dialog_ = nullptr;
};

struct ModelCase {
    int16_t type;
    std::vector<UINT> modeItems;  // 0 separator, 1 the halftone popup
    bool colorChecked, grayChecked, warmUpGrayed;
};

// GoogleTest finds this by its name and argument type and uses it to describe the parameter in
// failure messages.
void PrintTo(const ModelCase& c, std::ostream* out) { *out << "scanner type " << c.type; }

class ScanDialogModels : public ScanDialogTest, public ::testing::WithParamInterface<ModelCase> {};

TEST_P(ScanDialogModels, MenuFollowsTheModel) {
    const ModelCase& c = GetParam();
    // Static, because the lambda for Settings has to work without a capture.
    static int16_t type;
    type = c.type;
    // The mode is kept separately for each model, so it must be written at the index of the type
    // being tested.
    Settings([](ScanSettingsRecord& s) { s.Type = type; s.Mode[type] = ModeGray; });
    Show();
    EXPECT_EQ(ModeItems(), c.modeItems);
    EXPECT_EQ(Checked(CMD_TYPE_COLOR), c.colorChecked);
    EXPECT_EQ(Checked(CMD_TYPE_GRAY), c.grayChecked);
    EXPECT_EQ(Grayed(CMD_WARM_UP), c.warmUpGrayed);
    EXPECT_TRUE(Checked(CMD_MODE_GRAY));
    EXPECT_TRUE(Grayed(CMD_INTERPOLATION_INTELLIGENT));
    EXPECT_EQ(GetMenuItemCount(GetMenu(dialog_)), 8);
}

// Model 1 lacks item 32 and has its warm-up grayed. Model 2 adds a separator with items 39 and 40,
// and neither of the two type items is checked for it.
INSTANTIATE_TEST_SUITE_P(Models, ScanDialogModels,
                         ::testing::Values(ModelCase{0, {32, 33, 1, 38}, true, false, false},
                                           ModelCase{1, {33, 1, 38}, false, true, true},
                                           ModelCase{2, {32, 33, 1, 38, 0, 39, 40}, false, false, false}));

TEST_F(ScanDialogTest, ModelChangesFromTheMenuAndOcrModesLimitTheResolution) {
    // Model 2 is the one that offers the OCR modes in its menu, so the test has to start there.
    Settings([](ScanSettingsRecord& s) { s.Type = 2; s.XResolution = 800; s.YResolution = 600; });
    Show();
    Choose(CMD_MODE_OCR_GRAY);
    EXPECT_EQ(CurrentMode(ds().ScanSettings), ModeOcrGray);
    EXPECT_TRUE(Checked(CMD_MODE_OCR_GRAY));
    EXPECT_FALSE(Checked(CMD_MODE_COLOR));
    Choose(CMD_TYPE_GRAY);  // model 1: the limits are applied again, 800 for both
    EXPECT_EQ(ModeItems(), (std::vector<UINT>{33, 1, 38}));
    EXPECT_EQ(ds().XResolutionMax, 800);
    Choose(CMD_TYPE_COLOR);
    EXPECT_EQ(ModeItems(), (std::vector<UINT>{32, 33, 1, 38}));
    // Model 2 in an OCR mode: 400 at most, the settings lowered.
    ds().ScanSettings.Mode[2] = ModeOcrLineart;
    // The resolutions are put above the OCR limit again, so that both have to come down: 800 and
    // 600 each become 400. ApplyScannerType is called directly after the record was changed by
    // hand.
    ds().ScanSettings.XResolution = 800;
    ds().ScanSettings.YResolution = 600;
    ds().ScanSettings.Type = 2;
    ApplyScannerType(dialog_);
    EXPECT_EQ(ds().XResolutionMax, 400);
    EXPECT_EQ(ds().ScanSettings.XResolution, 400);
    EXPECT_EQ(ds().ScanSettings.YResolution, 400);
}

// ColorItemPresent lives in ds() and not in the window. If a second dialog went by a stale value,
// item 32 would be missing from the list or in it twice.
TEST_F(ScanDialogTest, ANewDialogAfterTheGrayModelHasOneColorItem) {
    Settings([](ScanSettingsRecord& s) { s.Type = 1; });
    Show();
    EXPECT_EQ(ds().ColorItemPresent, 0);
    TW_USERINTERFACE ui{1, 0, nullptr};
    // The source is disabled before it is closed. Only then can Show open it again and read the
    // newly written settings.
    Call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &sourceId_);
    Settings([](ScanSettingsRecord& s) { s.Type = 0; });
    Show();
    EXPECT_EQ(ModeItems(), (std::vector<UINT>{32, 33, 1, 38}));
}

TEST_F(ScanDialogTest, TypedLengthIsTruncatedAndOutOfRangeDisablesScanAndStop) {
    Show();
    // The length is kept in hundredths and cut, not rounded: 4.139 gives 413, where rounding would
    // give 414.
    Type("4.139");
    EXPECT_EQ(ds().ScanSettings.Height, 413);
    EXPECT_EQ(GetScrollPos(GetDlgItem(dialog_, IDC_LENGTH_BAR), SB_CTL), 413);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog_, IDC_SCAN)));
    Type("0");
    // A value out of range leaves the last good height alone and only disables the buttons.
    EXPECT_EQ(ds().ScanSettings.Height, 413);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog_, IDC_SCAN)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog_, IDC_STOP)));
    // 20.01 is 2001 hundredths, one past the upper limit of 2000.
    Type("20.01");
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog_, IDC_SCAN)));
    Type("2");
    EXPECT_EQ(ds().ScanSettings.Height, 200);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog_, IDC_SCAN)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog_, IDC_STOP)));
    // The edit holds five characters.
    Type("1.234567");
    // The characters past the fifth are refused, so the field reads 1.234 and the height is cut to
    // 123.
    EXPECT_EQ(Text(IDC_LENGTH_EDIT), "1.234");
    EXPECT_EQ(ds().ScanSettings.Height, 123);
}

TEST_F(ScanDialogTest, LengthScrollBarStepsTheLengthAndShowsIt) {
    Show();
    ASSERT_EQ(GetFocus(), GetDlgItem(dialog_, IDC_LENGTH_EDIT));  // its own text is not taken as typed
    HWND bar = GetDlgItem(dialog_, IDC_LENGTH_BAR);
    RECT r;
    GetWindowRect(bar, &r);
    // Two pixels inside the right end of the bar lies on its arrow, which moves the length by one
    // hundredth.
    PostMouseInput(WM_LBUTTONDOWN, r.right - 2, (r.top + r.bottom) / 2, MK_LBUTTON);  // right arrow
    PostMouseInput(WM_LBUTTONUP, r.right - 2, (r.top + r.bottom) / 2, 0);
    Pump();
    EXPECT_EQ(ds().ScanSettings.Height, 201);
    EXPECT_EQ(Text(IDC_LENGTH_EDIT), "2.01");
    // 2.01 inches at 200 dots per inch make 402 lines.
    EXPECT_EQ(Text(IDC_Y_PIXELS), "402");
    // SendMessage returns after the dialog has handled the message, so no Pump is needed. The
    // bar's end is 2000, and a page further must stay there.
    SendMessage(dialog_, WM_HSCROLL, MAKEWPARAM(SB_BOTTOM, 0), reinterpret_cast<LPARAM>(bar));
    EXPECT_EQ(ds().ScanSettings.Height, 2000);
    SendMessage(dialog_, WM_HSCROLL, MAKEWPARAM(SB_PAGEDOWN, 0), reinterpret_cast<LPARAM>(bar));
    EXPECT_EQ(ds().ScanSettings.Height, 2000);
    // The tracked position is in the high word and is taken as the length itself, 7 hundredths.
    SendMessage(dialog_, WM_HSCROLL, MAKEWPARAM(SB_THUMBTRACK, 7), reinterpret_cast<LPARAM>(bar));
    EXPECT_EQ(ds().ScanSettings.Height, 7);
    EXPECT_EQ(Text(IDC_LENGTH_EDIT), "0.07");
}

TEST_F(ScanDialogTest, UnitsSwitchBothWaysWithTheirLimits) {
    Show();
    Choose(CMD_UNIT_CM);
    // A reference to the live settings, so the later checks see each change without fetching the
    // record again.
    const ScanSettingsRecord& s = ds().ScanSettings;
    // The values are multiplied by 2.54 and cut: 413 gives 1049.02 and thus 1049, and 200 gives
    // 508. The bar's limits follow in the same way, 1 becoming 2 and 2000 becoming 5080.
    EXPECT_EQ(s.Width, 1049);
    EXPECT_EQ(s.Height, 508);
    EXPECT_EQ(s.UseInch, 0);
    EXPECT_EQ(Text(IDC_LENGTH_GROUP), "Scan Length (cms)");
    EXPECT_EQ(Text(IDC_LENGTH_EDIT), "5.08");
    int min, max;
    GetScrollRange(GetDlgItem(dialog_, IDC_LENGTH_BAR), SB_CTL, &min, &max);
    EXPECT_EQ(min, 2);
    EXPECT_EQ(max, 5080);
    EXPECT_TRUE(Checked(CMD_UNIT_CM));
    EXPECT_FALSE(Checked(CMD_UNIT_INCH));
    EXPECT_EQ(Text(IDC_LEFT_LABEL), "0.00");
    EXPECT_EQ(Text(IDC_RIGHT_LABEL), "10.49");
    EXPECT_EQ(Text(IDC_WIDTH_LABEL), "10.49 cms");
    Choose(CMD_UNIT_CM);  // already centimetres: only the labels again
    // A second conversion would have made 2664 of it, so the choice must do nothing to the numbers
    // when the unit is already set.
    EXPECT_EQ(s.Width, 1049);
    Choose(CMD_UNIT_INCH);
    // 1049 / 2.54 is 412.99, so cutting here would lose a hundredth on each round trip. The way
    // back has to give 413.
    EXPECT_EQ(s.Width, 413);
    EXPECT_EQ(s.Height, 200);
    EXPECT_EQ(Text(IDC_LENGTH_GROUP), "Scan Length (inches)");
    EXPECT_EQ(Text(IDC_WIDTH_LABEL), "4.13 inches");
    EXPECT_EQ(Text(IDC_RIGHT_LABEL), "4.13");
}

TEST_F(ScanDialogTest, ScanAnnouncesTheTransferAndGraysEverythingButQuit) {
    Show();
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog_, IDC_PREVIEW)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog_, IDC_STOP)));
    Click(IDC_SCAN);
    // Comparing the whole list also proves that the transfer was announced only once.
    EXPECT_EQ(g_callbacks, (std::vector<TW_UINT16>{MSG_XFERREADY}));
    EXPECT_EQ(ds().SourceState, 600);
    EXPECT_EQ(ds().Scanning, 1);
    EXPECT_EQ(ds().WaitingForFirstLine, 1);
    EXPECT_EQ(ds().WarmUpLeft, 0);  // the gray model has no warm-up
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog_, IDC_PREVIEW)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog_, IDC_SCAN)));
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog_, IDC_STOP)));
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog_, IDC_LENGTH_EDIT)));
    // The first seven places on the bar are grayed during a scan. The eighth, Quit, must remain,
    // or the scan could not be aborted from the menu.
    for (UINT pos = 0; pos < 7; ++pos) EXPECT_TRUE(Grayed(pos, MF_BYPOSITION)) << pos;
    EXPECT_FALSE(Grayed(7, MF_BYPOSITION));
    EXPECT_FALSE(ChooseMenuCommand(dialog_, CMD_UNIT_CM));
    // While scanning the frame and the length bar do not move.
    int16_t right = ds().ScanSettings.Right;
    Drag(right, 200);
    EXPECT_EQ(ds().ScanSettings.Right, right);
    SendMessage(dialog_, WM_HSCROLL, MAKEWPARAM(SB_LINEDOWN, 0), reinterpret_cast<LPARAM>(GetDlgItem(dialog_, IDC_LENGTH_BAR)));
    EXPECT_EQ(ds().ScanSettings.Height, 200);
    // Stop gives the controls back.
    Click(IDC_STOP);
    // Stop only leaves a request and ends the scanning state. The controls come back at once.
    EXPECT_EQ(ds().StopRequested, 1);
    EXPECT_EQ(ds().Scanning, 0);
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog_, IDC_SCAN)));
    EXPECT_FALSE(Grayed(0, MF_BYPOSITION));
}

struct QuitCase {
    bool scanning;
    int answer;
    bool viaSystemMenu;
};

// Gives failure messages a readable case, such as "while scanning, No, from Quit".
void PrintTo(const QuitCase& c, std::ostream* out) {
    *out << (c.scanning ? "while scanning" : "idle") << (c.answer == IDYES ? ", Yes" : ", No")
         << (c.viaSystemMenu ? ", from the system menu" : ", from Quit");
}

class ScanDialogQuit : public ScanDialogTest, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(ScanDialogQuit, AsksAndActsOnTheAnswer) {
    const QuitCase& c = GetParam();
    Show();
    if (c.scanning) Click(IDC_SCAN);
    // Starting the scan has already sent MSG_XFERREADY. It is cleared here so that an empty list
    // below means nothing was sent because of the question.
    g_callbacks.clear();
    boxes_.boxes.clear();
    // The answer has to be in place before the command, because the question is answered while the
    // messages are being pumped.
    boxes_.answer = c.answer;
    if (c.viaSystemMenu) PostMessage(dialog_, WM_SYSCOMMAND, SC_CLOSE, 0);
    else ChooseMenuCommand(dialog_, CMD_QUIT);
    Pump();
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    const MessageBoxCall& box = boxes_.boxes[0];
    EXPECT_EQ(box.text, c.scanning ? "Do you want to abort scanning?" : "Do you want to quit?");
    EXPECT_EQ(box.caption, c.scanning ? "Abort Scanning" : "Quit");
    // MB_DEFBUTTON2 makes No the default, so pressing Enter without reading neither quits nor
    // aborts.
    EXPECT_EQ(box.type, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    bool yes = c.answer == IDYES;
    // During a scan Yes sets the abort flag and ends the scanning state but sends nothing. When
    // idle Yes sends MSG_CLOSEDSREQ, and No leaves everything as it was.
    if (c.scanning) {
        EXPECT_EQ(ds().Scanning, yes ? 0 : 1);
        EXPECT_EQ(ds().AbortRequested, yes ? 1 : 0);
        EXPECT_TRUE(g_callbacks.empty());
    } else {
        EXPECT_EQ(g_callbacks, yes ? std::vector<TW_UINT16>{MSG_CLOSEDSREQ} : std::vector<TW_UINT16>{});
    }
    EXPECT_TRUE(IsWindow(dialog_));  // the application closes the source, not the dialog
}

INSTANTIATE_TEST_SUITE_P(Answers, ScanDialogQuit,
                         ::testing::Values(QuitCase{false, IDYES, false}, QuitCase{false, IDNO, false},
                                           QuitCase{true, IDYES, false}, QuitCase{true, IDNO, false},
                                           QuitCase{false, IDYES, true}, QuitCase{false, IDNO, true}));

TEST_F(ScanDialogTest, CloseWritesTheSettingsFile) {
    Show();
    Choose(CMD_UNIT_CM);
    Call(DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &sourceId_);
    EXPECT_EQ(ds().ScanDialog, nullptr);
    // Read into a fresh record, so the centimetre values can only have come from the file: 413
    // hundredths of an inch became 1049.
    ScanSettingsRecord read;
    ReadSettings(read);
    EXPECT_EQ(read.UseInch, 0);
    EXPECT_EQ(read.Width, 1049);
}

TEST_F(ScanDialogTest, MarkerHitTestAtTheBandsEdges) {
    // The file holds the left edge and the width, so the right marker stands at 100 + 200 = 300.
    Settings([](ScanSettingsRecord& s) { s.Left = 100; s.Width = 200; });
    Show();
    const RECT& r = ds().PreviewRect;
    EXPECT_EQ(r.right - r.left, 413);
    // Offsets are from the preview's top left corner. The expected points fit a triangle that
    // narrows downwards: d pixels beside the marker on row y, a hit needs 2 * (6 - d) >= y + 12,
    // with y from -12 to 0. At the tip, y = 0, this leaves only d = 0.
    auto hit = [&](int x, int y) { return HitTestEdgeMarker(POINT{r.left + x, r.top + y}, r); };
    EXPECT_EQ(hit(300, -12), IDC_RIGHT_LABEL);   // the top row, at the marker
    EXPECT_EQ(hit(306, -12), IDC_RIGHT_LABEL);   // its top corner
    EXPECT_EQ(hit(307, -12), 0);                 // 7 beside it
    EXPECT_EQ(hit(300, 0), IDC_RIGHT_LABEL);     // the tip on the preview's top edge
    EXPECT_EQ(hit(300, 1), 0);                   // below the band
    EXPECT_EQ(hit(300, -13), 0);                 // above it
    EXPECT_EQ(hit(305, -10), IDC_RIGHT_LABEL);   // 2 x (306 - 305) >= 2
    EXPECT_EQ(hit(305, -9), 0);                  // 2 x 1 < 3
    EXPECT_EQ(hit(100, -6), IDC_LEFT_LABEL);
    // Both markers at one place: the edge dragged last wins (the right one at first).
    ds().ScanSettings.Right = 100;
    EXPECT_EQ(hit(100, -12), IDC_RIGHT_LABEL);
    ds().LastDraggedEdge = IDC_LEFT_LABEL;
    EXPECT_EQ(hit(100, -12), IDC_LEFT_LABEL);
}

TEST_F(ScanDialogTest, DraggingTheLeftMarkerAcrossTheRightSwapsTheEdges) {
    Settings([](ScanSettingsRecord& s) { s.Left = 100; s.Width = 200; });
    Show();
    // The left edge passes the right one at 300 on its way to 350. The old right edge then becomes
    // the left one, and the dragged edge counts as the right one from there on.
    Drag(100, 350);
    const ScanSettingsRecord& s = ds().ScanSettings;
    EXPECT_EQ(s.Left, 300);
    EXPECT_EQ(s.Right, 350);
    EXPECT_EQ(s.Width, 50);
    EXPECT_EQ(ds().LastDraggedEdge, IDC_RIGHT_LABEL);
    EXPECT_EQ(Text(IDC_LEFT_LABEL), "3.00");
    EXPECT_EQ(Text(IDC_RIGHT_LABEL), "3.50");
    EXPECT_EQ(Text(IDC_WIDTH_LABEL), "0.50 inches");
    // Half an inch at 200 dots per inch.
    EXPECT_EQ(Text(IDC_X_PIXELS), "100");
    // The cursor was confined to the band during the drag and is free again.
    RECT clip;
    GetClipCursor(&clip);
    EXPECT_EQ(clip.right - clip.left, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(GetCapture(), nullptr);
    // Dragged past the preview's end, the edge stops at it.
    Drag(350, 500);
    // The preview is 413 pixels wide, so a drag to 500 ends at its far edge.
    EXPECT_EQ(s.Right, 413);
}

struct WideningCase {
    int16_t left, right, dragFrom, dragTo, wantLeft, wantRight;
};

void PrintTo(const WideningCase& c, std::ostream* out) {
    *out << "frame " << c.left << "-" << c.right << ", edge dragged from " << c.dragFrom << " to " << c.dragTo;
}

class ScanDialogWidening : public ScanDialogTest, public ::testing::WithParamInterface<WideningCase> {};

TEST_P(ScanDialogWidening, AFrameOfNoWidthIsWidenedBy32) {
    // Assigned in a separate statement on purpose. An initializer on a static runs only once, and
    // the second case would be tested with the values of the first.
    static WideningCase c;
    c = GetParam();
    Settings([](ScanSettingsRecord& s) { s.Left = c.left; s.Width = static_cast<int16_t>(c.right - c.left); });
    Show();
    Drag(c.dragFrom, c.dragTo);
    EXPECT_EQ(ds().ScanSettings.Left, c.wantLeft);
    EXPECT_EQ(ds().ScanSettings.Right, c.wantRight);
    EXPECT_EQ(ds().ScanSettings.Width, 32);
}

// Both drags put one edge on the other. From 100 the right edge can move out to 132. From 381 it
// would reach 413, the full width of the preview, so the left edge moves back to 349 instead.
INSTANTIATE_TEST_SUITE_P(Edges, ScanDialogWidening,
                         ::testing::Values(WideningCase{381, 400, 400, 381, 349, 381},
                                           WideningCase{100, 200, 200, 100, 100, 132}));

TEST_F(ScanDialogTest, LineartSnapsTheFrameTo32AndGrayRestoresTheFullWidth) {
    Show();
    Choose(CMD_MODE_LINEART);
    const ScanSettingsRecord& s = ds().ScanSettings;
    // Lineart keeps the edges on multiples of 32: 413 / 32 is 12 whole steps, which makes 384.
    EXPECT_EQ(s.Left, 0);
    EXPECT_EQ(s.Right, 384);
    EXPECT_EQ(s.Width, 384);
    EXPECT_EQ(Text(IDC_IMAGE_TYPE), "LineArt");
    EXPECT_TRUE(Grayed(kMenuBarGamma, MF_BYPOSITION));
    Choose(CMD_MODE_GRAY);
    EXPECT_EQ(s.Right, 413);
    EXPECT_EQ(s.Width, 413);
    EXPECT_FALSE(Grayed(kMenuBarGamma, MF_BYPOSITION));
    Choose(CMD_MODE_LINEART);
    // The drag starts at 384, where the snapped edge now stands. The target 200 falls back to 6 *
    // 32 = 192.
    Drag(384, 200);
    EXPECT_EQ(s.Right, 192);
    EXPECT_EQ(s.Width, 192);
    EXPECT_EQ(Text(IDC_RIGHT_LABEL), "1.92");
}

TEST_F(ScanDialogTest, APastThePreviewRightFromTheFileIsKeptOnThePreview) {
    Settings([](ScanSettingsRecord& s) { s.Left = 100; s.Width = 413; });
    Show();
    // 100 + 413 would put the right edge at 513. It is held at 413, and the width has to be worked
    // out again as 313 to match.
    EXPECT_EQ(ds().ScanSettings.Right, 413);
    EXPECT_EQ(ds().ScanSettings.Width, 313);
}

struct FigureCase {
    int16_t mode;
    const char* xPixels;
    const char* size;
    const char* type;
};

void PrintTo(const FigureCase& c, std::ostream* out) { *out << c.type; }

class ScanDialogFigures : public ScanDialogTest, public ::testing::WithParamInterface<FigureCase> {};

TEST_P(ScanDialogFigures, PixelCountsAndSize) {
    static int16_t mode;
    mode = GetParam().mode;
    Settings([](ScanSettingsRecord& s) { s.Type = 0; s.Mode[0] = mode; });
    Show();
    EXPECT_EQ(Text(IDC_X_PIXELS), GetParam().xPixels);
    EXPECT_EQ(Text(IDC_Y_PIXELS), "400");
    EXPECT_EQ(Text(IDC_IMAGE_SIZE), GetParam().size);
    EXPECT_EQ(Text(IDC_IMAGE_TYPE), GetParam().type);
}

// At 200 dots per inch the frame is 826 by 400. Gray takes 330400 bytes, which is 322 Kbytes with
// the fraction cut, and color takes three times as much, 991200 bytes or 967. Lineart is snapped
// to 768 pixels or 96 bytes a row, so 38400 bytes or 37.
INSTANTIATE_TEST_SUITE_P(Modes, ScanDialogFigures,
                         ::testing::Values(FigureCase{ModeGray, "826", "322 Kbytes", "Gray"},
                                           FigureCase{ModeLineart, "768", "37 Kbytes", "LineArt"},
                                           FigureCase{ModeColor, "826", "967 Kbytes", "Color"}));

TEST_F(ScanDialogTest, LineartSizeOfTheFullWidthIs40Kbytes) {
    Show();
    // Index 1 is the model the dialog starts with when no settings are written. 826 * 400 / 8 is
    // 41300 bytes, shown as 40 Kbytes.
    ds().ScanSettings.Mode[1] = ModeLineart;  // the frame keeps 4.13 inches: no snapping on this path
    ShowImageCounts(dialog_);
    EXPECT_EQ(Text(IDC_X_PIXELS), "826");
    EXPECT_EQ(Text(IDC_IMAGE_SIZE), "40 Kbytes");
}

TEST_F(ScanDialogTest, MarkerAndProgressBarAreDrawnInTheRetainedImage) {
    Settings([](ScanSettingsRecord& s) { s.Left = 100; s.Width = 200; });
    Show();
    // Painting may still be pending. This forces it, so that the pixels read below are those of
    // the finished dialog.
    UpdateWindow(dialog_);
    const RECT& r = ds().PreviewRect;
    const int x = r.left + 300;
    EXPECT_EQ(GetWindowPixel(dialog_, x, r.top - 8), GetSysColor(COLOR_BTNFACE));  // inside the triangle
    EXPECT_EQ(GetWindowPixel(dialog_, x + 6, r.top - 12), RGB(0, 0, 0));           // outline corner
    EXPECT_EQ(GetWindowPixel(dialog_, x - 6, r.top - 12), RGB(0, 0, 0));
    EXPECT_EQ(GetWindowPixel(dialog_, x + 2, r.top - 6), GetSysColor(COLOR_BTNSHADOW));  // the shadow bevel
    EXPECT_EQ(GetWindowPixel(dialog_, x - 2, r.top - 6), GetSysColor(COLOR_BTNHIGHLIGHT));
    EXPECT_EQ(GetWindowPixel(dialog_, x, r.top + 20), RGB(255, 0, 0));              // the edge line
    EXPECT_EQ(GetWindowPixel(dialog_, x, r.bottom - 1), RGB(255, 0, 0));
    EXPECT_EQ(GetWindowPixel(dialog_, x, r.bottom), RGB(0, 0, 0));                  // the frame below
    EXPECT_EQ(GetWindowPixel(dialog_, x + 1, r.top + 20), RGB(255, 255, 255));
    EXPECT_EQ(GetWindowPixel(dialog_, x + 8, r.top - 6), RGB(255, 255, 255));        // beside the marker

    SetStatusText("Scanning...");
    SetProgress(40);
    HWND field = GetDlgItem(dialog_, IDC_STATUS_FIELD);
    RECT f;
    GetClientRect(field, &f);
    int mid = f.bottom / 2;
    // The bar takes the given share of the field's width: 350 pixels at 40 percent end at 140. The
    // checks stay two pixels to either side of that column, clear of the bar's edge.
    int barEnd = static_cast<uint16_t>(f.right * 40) / 100;
    EXPECT_EQ(GetWindowPixel(field, 0, mid), RGB(0, 0, 0));             // outlined by the black pen
    EXPECT_EQ(GetWindowPixel(field, 2, mid), RGB(0, 0, 255));           // blue bar
    EXPECT_EQ(GetWindowPixel(field, barEnd - 2, 1), RGB(0, 0, 255));
    EXPECT_EQ(GetWindowPixel(field, barEnd + 2, 1), RGB(192, 192, 192));  // light-gray field beyond it
    EXPECT_EQ(GetWindowPixel(field, f.right - 2, mid), RGB(192, 192, 192));
    HWND percent = GetDlgItem(dialog_, IDC_PERCENT_FIELD);
    EXPECT_EQ(GetWindowPixel(percent, 2, 2), RGB(192, 192, 192));
    // 100 draws the full bar, then clears both fields and the text.
    SetProgress(100);
    EXPECT_EQ(GetWindowPixel(field, 2, mid), RGB(192, 192, 192));
    // Reaching 100 also resets the stored percentage and text, so the next transfer starts from an
    // empty field.
    EXPECT_EQ(ds().ProgressPercent, 0);
    EXPECT_STREQ(ds().StatusText, "");

    std::string path = BuildDir() + "/test-scan-dialog.png";
    EXPECT_TRUE(GrabWindowToPng(dialog_, path.c_str()));
}

TEST_F(ScanDialogTest, SetProgressDrawsOnceForARepeatedValue) {
    Show();
    SetProgress(30);
    unsigned long before = GdiOperationCount();
    SetProgress(30);
    // An unchanged count of drawing operations proves that nothing was drawn, which comparing
    // pixels could not show.
    EXPECT_EQ(GdiOperationCount(), before);
    SetProgress(31);
    EXPECT_GT(GdiOperationCount(), before);
    before = GdiOperationCount();
    SetStatusText("Scanning...");
    unsigned long afterFirst = GdiOperationCount();
    SetStatusText("Scanning...");  // the same text is drawn again, without clearing
    EXPECT_GT(afterFirst, before);
    EXPECT_GT(GdiOperationCount(), afterFirst);
    // Drawing the text for the first time also clears the field. The repeat must cost fewer
    // operations than that, though more than none.
    EXPECT_LT(GdiOperationCount() - afterFirst, afterFirst - before);
}

TEST_F(ScanDialogTest, ActivationIsRecordedForThePipelines) {
    Show();
    EXPECT_EQ(ds().DialogActive, 1);
    // Showing another top-level window takes the activation away from the dialog, and the flag in
    // ds() has to follow.
    HWND other = CreateWindow("#32770", "other", WS_POPUP | WS_CAPTION, 0, 0, 50, 50, nullptr, 0, nullptr, nullptr);
    ShowWindow(other, SW_SHOW);
    EXPECT_EQ(ds().DialogActive, 0);
    RECT r;
    GetWindowRect(GetDlgItem(dialog_, IDC_PREVIEW_FRAME), &r);
    PostMouseInput(WM_LBUTTONDOWN, r.left + 2, r.top + 2, MK_LBUTTON);  // a click brings it back
    PostMouseInput(WM_LBUTTONUP, r.left + 2, r.top + 2, 0);
    Pump();
    EXPECT_EQ(ds().DialogActive, 1);
    DestroyWindow(other);
    // The "please wait" window of a transfer takes the activation and hands it back when it goes.
    HWND wait = CreateDialog(ds().Instance, "MemAllocDlg", dialog_, DUMMYDLGPROC);
    ASSERT_NE(wait, nullptr);
    EXPECT_EQ(GetActiveWindow(), wait);
    EXPECT_EQ(ds().DialogActive, 0);
    DestroyWindow(wait);
    // Destroying the owned window must activate its owner again. Otherwise DialogActive would stay
    // 0 after the wait window had gone.
    EXPECT_EQ(GetActiveWindow(), dialog_);
    EXPECT_EQ(ds().DialogActive, 1);
}

TEST_F(ScanDialogTest, ControlsAndWindowFollowTheTemplateAndLayout) {
    Show();
    RECT client;
    GetClientRect(dialog_, &client);
    EXPECT_GE(client.right, 431);
    RECT status = GetControlRect(dialog_, IDC_STATUS_FIELD), percent = GetControlRect(dialog_, IDC_PERCENT_FIELD);
    EXPECT_EQ(status.left, 0);
    // The status field ends 81 pixels from the right and the percent field begins at 80, which
    // leaves a gap of one pixel between them.
    EXPECT_EQ(status.right, client.right - 81);
    EXPECT_EQ(status.bottom, client.bottom);
    EXPECT_EQ(percent.left, client.right - 80);
    EXPECT_EQ(percent.right, client.right);
    RECT frame = GetControlRect(dialog_, IDC_PREVIEW_FRAME);
    EXPECT_EQ(frame.right - frame.left, 416);
    EXPECT_EQ(ds().PreviewRect.left, frame.left + 1);
    RECT window;
    GetWindowRect(dialog_, &window);
    // The shift halves the free space and drops an odd pixel: 1024 - 437 = 587 puts the window at
    // 293.
    EXPECT_EQ(window.left, (GetSystemMetrics(SM_CXSCREEN) - (window.right - window.left)) >> 1);
    char caption[32];
    GetWindowText(dialog_, caption, sizeof caption);
    EXPECT_STREQ(caption, "Hand Scanner");
    EXPECT_EQ(Text(IDC_SCAN), "Sca&n");
    EXPECT_EQ(Text(IDC_LENGTH_GROUP), "Scan Length (inches)");
    EXPECT_EQ(Text(IDC_LENGTH_EDIT), "2.00");
    EXPECT_EQ(GetWindowStyle(GetDlgItem(dialog_, IDC_SCAN)) & 0x0F, BS_DEFPUSHBUTTON);
}

}  // namespace

// The scan dialog with a person's input: Qt events to the widgets that show it.
class RealInputScanDialog : public ScanDialogTest {
protected:
    // The hook goes first. It may hold references to a test's local variables, which no longer
    // exist by now, so it must not run for a dialog closed during the rest of the teardown.
    void TearDown() override {
        SetModalDialogHook(nullptr);
        ScanDialogTest::TearDown();
    }
    void ClickBarItem(int position) { real_input::ClickMenuBarItem(dialog_, position); }
    // The bar item's middle pixel row as the screen shows it: its text's colour, or none.
    bool BarTextIs(int position, QRgb colour) {
        // Looks at each pixel of the item's rectangle, and one exact match is enough. The mask
        // drops the alpha byte, which would otherwise make equal colours differ.
        QImage shown = real_input::Grab(dialog_);
        QRect item = real_input::MenuBarItemInGrab(dialog_, position);
        for (int y = item.top(); y <= item.bottom(); ++y)
            for (int x = item.left(); x <= item.right(); ++x)
                if ((shown.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) return true;
        return false;
    }
};

TEST_F(RealInputScanDialog, GammaStaysGrayedInLineartAfterAboutIsClosed) {
    Settings([](ScanSettingsRecord& s) { s.Mode[s.Type] = ModeLineart; });
    Show();
    constexpr int kGamma = 3, kAbout = 6;
    ASSERT_TRUE(Grayed(kGamma, MF_BYPOSITION));
    ASSERT_TRUE(BarTextIs(kGamma, qRgb(128, 128, 128)));
    int opened = 0;
    // The About dialog is modal, so the click on the bar does not come to an end until it closes.
    // The hook therefore presses OK from inside, and the counter shows that it ran exactly once.
    SetModalDialogHook([&](HWND about) {
        ++opened;
        real_input::Click(GetDlgItem(about, IDOK));
    });
    ClickBarItem(kAbout);
    Pump();
    EXPECT_EQ(opened, 1);
    // FindWindow gives null once the dialog has gone, and null is not a window.
    EXPECT_FALSE(IsWindow(FindWindow(nullptr, "About")));
    EXPECT_TRUE(IsWindowEnabled(dialog_));
    EXPECT_TRUE(Grayed(kGamma, MF_BYPOSITION));
    // What the person sees follows USER's state: Gamma's text grey, About's black.
    EXPECT_TRUE(BarTextIs(kGamma, qRgb(128, 128, 128)));
    // The opposite colour is ruled out too, since one matching pixel would be enough for BarTextIs
    // even if the text had been drawn twice.
    EXPECT_FALSE(BarTextIs(kGamma, qRgb(0, 0, 0)));
    EXPECT_TRUE(BarTextIs(kAbout, qRgb(0, 0, 0)));
    EXPECT_FALSE(BarTextIs(kAbout, qRgb(128, 128, 128)));
}

TEST_F(RealInputScanDialog, TheCentimetreCaptionLeavesNothingOfTheInchCaption) {
    Show();
    HWND group = GetDlgItem(dialog_, IDC_LENGTH_GROUP);
    HDC dc = GetDC(group);
    SelectObject(dc, reinterpret_cast<HFONT>(SendMessage(group, WM_GETFONT, 0, 0)));
    SIZE inches{0, 0}, cms{0, 0};
    GetTextExtentPoint(dc, "Scan Length (inches)", -1, &inches);
    GetTextExtentPoint(dc, "Scan Length (cms)", -1, &cms);
    ReleaseDC(group, dc);
    // The area searched below lies between the ends of the two captions. Without a clear
    // difference in width it would be empty, and the test would pass without looking at anything.
    ASSERT_GT(inches.cx, cms.cx + 8);
    Choose(CMD_UNIT_CM);
    QImage shown = real_input::Grab(dialog_);
    QRect band = real_input::RectInGrab(group);
    const int frameRow = inches.cy / 2;
    int dark = 0;
    for (int y = 0; y < inches.cy; ++y) {
        if (y == frameRow) continue;  // the group's frame line
        // The captions start 8 pixels in. With widths of 90 and 110 the columns 100 to 117 are
        // searched, where only the longer inch caption reached.
        for (int x = 8 + cms.cx + 2; x < 8 + inches.cx; ++x) dark += qGray(shown.pixel(band.left() + x, band.top() + y)) < 128;
    }
    EXPECT_EQ(dark, 0);
    // The new caption itself is there.
    int caption = 0;
    for (int y = 0; y < inches.cy; ++y)
        for (int x = 8; x < 8 + cms.cx; ++x) caption += y != frameRow && qGray(shown.pixel(band.left() + x, band.top() + y)) < 128;
    // Guards against a blank picture, in which the check for leftovers would pass as well.
    EXPECT_GT(caption, 50);
}

TEST_F(RealInputScanDialog, ThePleaseWaitWindowShowsItsTextAtOnce) {
    Show();
    HWND wait = CreateDialog(ds().Instance, "MemAllocDlg", dialog_, DUMMYDLGPROC);
    ASSERT_NE(wait, nullptr);
    // No message is taken from the queue: the busy pipeline does not look at it.
    QImage shown = real_input::WidgetOf(wait)->grab().toImage();
    QRect text = real_input::RectInGrab(GetDlgItem(wait, IDC_MESSAGE_TEXT));
    // RectInGrab counts from the whole picture's corner, but only this window was grabbed here.
    // Its own position has to be taken off again.
    text.translate(-real_input::WidgetOf(wait)->pos());
    int dark = 0;
    for (int y = text.top(); y <= text.bottom(); ++y)
        for (int x = text.left(); x <= text.right(); ++x) dark += qGray(shown.pixel(x, y)) < 128;
    EXPECT_GT(dark, 60);  // "Allocating memory, please wait !"
    DestroyWindow(wait);
}

TEST_F(RealInputScanDialog, NoToTheAbortQuestionLetsTheScanRunToItsEnd) {
    // A whole scan on the real clock with the simulated card: Scan pressed with the
    // pointer, Quit chosen on the menu bar mid-scan, the question answered No.
    CardOnBus bus;
    // The port and the interrupt number must agree with those in the settings below, or the source
    // would not find the card.
    ASSERT_TRUE(bus.Plug({0x100, 5, dev::kGray800}, {4.0, 0.0, -1}));
    Settings([](ScanSettingsRecord& s) {
        s.Type = dev::kGray800;
        s.Mode[s.Type] = ModeGray;
        s.Port = 0x100;
        s.Irq = 5;
        // One inch, 100 hundredths, at 100 lines per inch gives the 100 lines that biHeight is
        // checked against.
        s.XResolution = s.YResolution = 100;
        s.Height = 100;
        s.TimeOut = 5;
    });
    // Switched on before the dialog opens, so that the whole scan runs in real time.
    UseRealClock();
    Show();
    real_input::Click(GetDlgItem(dialog_, IDC_SCAN));
    Pump();
    ASSERT_EQ(std::count(g_callbacks.begin(), g_callbacks.end(), MSG_XFERREADY), 1);
    boxes_.answer = IDNO;
    bool asked = false;
    ProgressSink previous = SetProgressSink([&](const std::string&, int percent) {
        // The sink is called from inside the running transfer. The flag is set before the click,
        // because the question may let more progress through while it is open, and a second click
        // would ask again. From 10 percent on the scan is well under way.
        if (!asked && percent >= 10) {
            asked = true;
            ClickBarItem(7);  // Quit
        }
    });
    TW_MEMREF handle = nullptr;
    const auto started = std::chrono::steady_clock::now();
    // Returns only when the transfer is over, so the menu click and the question both take place
    // inside this call.
    const TW_UINT16 rc = Call(DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // The sink refers to local variables of this test and must not outlive them. It is put back,
    // and the manual clock restored, before the ASSERTs below can leave the function.
    SetProgressSink(previous);
    UseManualClock(0, 0);
    EXPECT_TRUE(asked);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text, "Do you want to abort scanning?");
    EXPECT_EQ(rc, TWRC_XFERDONE) << "timed out " << ds().TimedOut << ", lines " << ds().LinesReceived;
    EXPECT_LT(seconds, 20.0);
    ASSERT_NE(handle, nullptr);
    auto* info = static_cast<const BITMAPINFOHEADER*>(GlobalLock(handle));
    // The full height shows that the scan went on after No and was not cut short. The block
    // belongs to the application after the transfer, so the test unlocks and frees it.
    EXPECT_EQ(info->biHeight, 100);
    GlobalUnlock(handle);
    GlobalFree(handle);
    TW_PENDINGXFERS pending{};
    // Tells the source that the application has finished with the transfer, which is the step that
    // follows the image itself.
    Call(DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
}

TEST_F(RealInputScanDialog, AltNPressesScanAndAltPStops) {
    Show();
    real_input::Key(dialog_, Qt::Key_N, Qt::AltModifier);  // "Sca&n"
    Pump();
    EXPECT_EQ(std::count(g_callbacks.begin(), g_callbacks.end(), MSG_XFERREADY), 1);
    EXPECT_FALSE(IsWindowEnabled(GetDlgItem(dialog_, IDC_SCAN)));
    // Stop is disabled until a scan starts, so this key can only work because the first one did.
    real_input::Key(dialog_, Qt::Key_P, Qt::AltModifier);  // "Sto&p"
    Pump();
    EXPECT_TRUE(IsWindowEnabled(GetDlgItem(dialog_, IDC_SCAN)));
    EXPECT_EQ(ds().StopRequested, 1);
}
