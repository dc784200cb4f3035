// The USER and GDI layer under the scan dialog: dialogs from templates,
// controls driven by real input, menus, painting into the retained image.
#include <gtest/gtest.h>


#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/kernel/clock.h"
#include "platform/qt/backend.h"
#include "platform/user/controls.h"
#include "platform/user/dialogs.h"
#include "platform/user/menus.h"
#include "platform/user/user.h"
#include "tests/common/real_input.h"

using namespace plat;

namespace {

// Creates a small dialog with six controls and a menu from static templates, gives it input, and
// checks the messages, state and pixels that come of it. Posted input waits on the queue until
// Pump or a test's own loop dispatches it; RecordingProc then logs the messages of interest in
// g_seen, and Notifications picks the codes out of that log. The log is global, so the fixture
// clears it before each test, registers the templates anew and resets USER afterwards.
HINSTANCE Instance() {
    // Only the address matters: it serves as a unique, non-null module handle.
    static int module;
    return &module;
}

// Places and sizes are in dialog units. The order is the tab order, so the edit control is the
// first tab stop.
const DialogItemTemplate kItems[] = {
    {"EDIT", "", 10, WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 10, 10, 40, 12},
    {"SCROLLBAR", "", 11, SBS_HORZ | WS_TABSTOP, 10, 30, 80, 10},
    {"BUTTON", "&OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP, 10, 50, 30, 14},
    {"BUTTON", "&Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP, 50, 50, 30, 14},
    {"STATIC", "label", 12, SS_LEFT, 60, 10, 40, 8},
    {"LISTBOX", "", 13, LBS_NOTIFY | LBS_SORT | WS_BORDER, 100, 10, 50, 40},
};

// A flat list of a tree: MF_POPUP opens a level whose items follow at once, and MF_END marks the
// last item of its level. "&More" ends the File popup, yet its own items A and B come next; B ends
// those, and "&Quit" is then back on the bar and ends it.
const MenuTemplateItem kMenu[] = {
    {MF_POPUP, 0, "&File"},
    {0, 100, "&Open"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_POPUP | MF_END, 0, "&More"},
    {0, 101, "A"},
    {MF_END | MF_GRAYED, 102, "B"},
    {MF_END, 200, "&Quit"},
};

// The null entry ends the table. The dialog template asks for "TestMenu", so menu names must match
// without regard to case.
const MenuTemplate kMenus[] = {{"TESTMENU", kMenu}, {nullptr, nullptr}};

// The 6 must equal the number of entries in kItems; the entry with a null name ends the table.
const DialogTemplate kTemplates[] = {
    {"TESTDLG", WS_POPUP | WS_CAPTION | WS_SYSMENU, 10, 10, 160, 80, "TestMenu", nullptr, "Test", 8, "MS Sans Serif",
     kItems, 6},
    {nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0},
};

struct Seen {
    UINT message;
    WPARAM wParam;
};
std::vector<Seen> g_seen;

// Logs first, then closes on OK or Cancel with the button's id as the dialog's result, which is
// what DialogBox returns. TRUE for WM_INITDIALOG lets the dialog set the focus itself.
BOOL RecordingProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND || message == WM_HSCROLL || message == WM_INITDIALOG) g_seen.push_back({message, wParam});
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return message == WM_INITDIALOG;
}

// Runs until the queue is empty, including what handlers post meanwhile. It bypasses
// IsDialogMessage, so Tab, Enter and Esc get no dialog handling here.
void Pump() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

class PlatformUi : public ::testing::Test {
protected:
    void SetUp() override {
        // A clock that stands still keeps the results independent of how fast the machine runs.
        UseManualClock(0, 0);
        RegisterDialogTemplates(Instance(), kTemplates);
        RegisterMenuTemplates(Instance(), kMenus);
        g_seen.clear();
    }
    void TearDown() override {
        ResetUserForTests();
        UseRealClock();
    }
    // For WM_COMMAND, gives the notification codes (high word) from control id. For other
    // messages, gives the low word, such as a scroll code, and ignores id; callers pass 0.
    std::vector<WORD> Notifications(UINT message, WORD id) {
        std::vector<WORD> out;
        for (const Seen& s : g_seen)
            if (s.message == message && (message != WM_COMMAND || LOWORD(s.wParam) == id))
                out.push_back(message == WM_COMMAND ? HIWORD(s.wParam) : LOWORD(s.wParam));
        return out;
    }
    // A click at a control's centre, as the pointer gives it.
    void Click(HWND control) {
        // Window rectangles and posted mouse input both use screen coordinates. Nothing happens
        // until the caller dispatches the queue.
        RECT r;
        GetWindowRect(control, &r);
        int x = (r.left + r.right) / 2, y = (r.top + r.bottom) / 2;
        PostMouseInput(WM_LBUTTONDOWN, x, y, MK_LBUTTON);
        PostMouseInput(WM_LBUTTONUP, x, y, 0);
    }
};

TEST_F(PlatformUi, TemplateUnitsBecomePixelsFromTheDialogFont) {
    HWND dlg = CreateDialog(Instance(), "testdlg", nullptr, RecordingProc);
    ASSERT_NE(dlg, nullptr);
    // Four horizontal units make one base width and eight vertical units one base height. With
    // base units of 8 and 16, for example, the 160 by 80 template has a client area of 320 by 160
    // pixels.
    DWORD units = GetDialogBaseUnits();
    int bx = LOWORD(units), by = HIWORD(units);
    RECT client;
    GetClientRect(dlg, &client);
    EXPECT_EQ(client.right, 160 * bx / 4);
    EXPECT_EQ(client.bottom, 80 * by / 8);
    RECT r;
    GetWindowRect(GetDlgItem(dlg, IDOK), &r);
    // The control's rectangle is in screen coordinates, so it is brought back to the dialog's
    // client area before comparing.
    POINT p{r.left, r.top};
    ScreenToClient(dlg, &p);
    EXPECT_EQ(p.x, 10 * bx / 4);
    EXPECT_EQ(p.y, 50 * by / 8);
    ASSERT_FALSE(g_seen.empty());
    EXPECT_EQ(g_seen[0].message, WM_INITDIALOG);
    EXPECT_EQ(GetFocus(), GetDlgItem(dlg, 10));  // the first tab stop
}

TEST_F(PlatformUi, EditTakesTypedCharactersUpToItsLimitAndReportsChanges) {
    HWND dlg = CreateDialog(Instance(), "TESTDLG", nullptr, RecordingProc);
    ShowWindow(dlg, SW_SHOW);
    HWND edit = GetDlgItem(dlg, 10);
    SendMessage(edit, EM_LIMITTEXT, 3, 0);
    Click(edit);
    for (char c : std::string("12345")) PostKeyInput(0, static_cast<unsigned char>(c));
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
        if (!IsDialogMessage(dlg, &msg)) DispatchMessage(&msg);
    char text[16];
    GetWindowText(edit, text, sizeof text);
    EXPECT_STREQ(text, "123");
    // Each of the three accepted characters gives EN_UPDATE and then EN_CHANGE; the fourth and
    // fifth each give EN_MAXTEXT alone.
    EXPECT_EQ(Notifications(WM_COMMAND, 10), (std::vector<WORD>{EN_SETFOCUS, EN_UPDATE, EN_CHANGE, EN_UPDATE, EN_CHANGE,
                                                                EN_UPDATE, EN_CHANGE, EN_MAXTEXT, EN_MAXTEXT}));
    g_seen.clear();
    SetWindowText(edit, "7");  // the program's own text is announced too
    EXPECT_EQ(Notifications(WM_COMMAND, 10), (std::vector<WORD>{EN_UPDATE, EN_CHANGE}));
}

TEST_F(PlatformUi, ScrollBarSendsEveryCodeFromPointerAndKeys) {
    HWND dlg = CreateDialog(Instance(), "TESTDLG", nullptr, RecordingProc);
    ShowWindow(dlg, SW_SHOW);
    HWND bar = GetDlgItem(dlg, 11);
    SetScrollRange(bar, SB_CTL, 0, 100, FALSE);
    SetScrollPos(bar, SB_CTL, 50, FALSE);
    RECT r;
    GetWindowRect(bar, &r);
    int y = (r.top + r.bottom) / 2;
    PostMouseInput(WM_LBUTTONDOWN, r.left + 1, y, MK_LBUTTON);   // left arrow
    PostMouseInput(WM_LBUTTONUP, r.left + 1, y, 0);
    PostMouseInput(WM_LBUTTONDOWN, r.right - 2, y, MK_LBUTTON);  // right arrow
    PostMouseInput(WM_LBUTTONUP, r.right - 2, y, 0);
    int a, b;
    // Gives the thumb's two ends as offsets from the bar's left edge. They hold for the whole
    // series, because RecordingProc never moves the thumb in answer to a scroll message.
    ScrollThumb(bar, &a, &b);
    PostMouseInput(WM_LBUTTONDOWN, r.left + a - 2, y, MK_LBUTTON);  // left of the thumb
    PostMouseInput(WM_LBUTTONUP, r.left + a - 2, y, 0);
    PostMouseInput(WM_LBUTTONDOWN, r.left + b + 2, y, MK_LBUTTON);  // right of the thumb
    PostMouseInput(WM_LBUTTONUP, r.left + b + 2, y, 0);
    PostMouseInput(WM_LBUTTONDOWN, r.left + a + 1, y, MK_LBUTTON);  // the thumb, dragged to the right end
    // 50 pixels beyond the bar: the tracked position must stop at the range's end, 100.
    PostMouseInput(WM_MOUSEMOVE, r.right + 50, y, MK_LBUTTON);
    PostMouseInput(WM_LBUTTONUP, r.right + 50, y, 0);
    Pump();
    SetFocus(bar);
    for (UINT key : {VK_HOME, VK_END}) PostKeyInput(key, 0);
    Pump();
    std::vector<WORD> codes = Notifications(WM_HSCROLL, 0);
    // Pressing sends the action and releasing sends SB_ENDSCROLL. A horizontal bar uses the same
    // codes as a vertical one, so "up" is left and "top" is the left end; Home and End give SB_TOP
    // and SB_BOTTOM.
    EXPECT_EQ(codes, (std::vector<WORD>{SB_LINEUP, SB_ENDSCROLL, SB_LINEDOWN, SB_ENDSCROLL, SB_PAGEUP, SB_ENDSCROLL,
                                        SB_PAGEDOWN, SB_ENDSCROLL, SB_THUMBTRACK, SB_THUMBPOSITION, SB_ENDSCROLL,
                                        SB_TOP, SB_ENDSCROLL, SB_BOTTOM, SB_ENDSCROLL}));
    for (const Seen& s : g_seen) {
        if (s.message == WM_HSCROLL && LOWORD(s.wParam) == SB_THUMBTRACK) {
            EXPECT_EQ(HIWORD(s.wParam), 100);
        }
    }
    EXPECT_EQ(GetScrollPos(bar, SB_CTL), 50);  // the owner moves the bar, not the bar itself
}

TEST_F(PlatformUi, ModalDialogEndsByEnterOnTheDefaultButtonAndEscapeCancels) {
    HWND owner = CreateDialog(Instance(), "TESTDLG", nullptr, RecordingProc);
    ShowWindow(owner, SW_SHOW);
    bool ownerDisabledInside = false;
    // DialogBox does not return until the dialog ends, so the hook is the place to look at the
    // owner and to post the key that will end it.
    SetModalDialogHook([&](HWND dlg) {
        ownerDisabledInside = !IsWindowEnabled(owner);
        // With the focus in the edit control, Enter has to find the default button by itself.
        SetFocus(GetDlgItem(dlg, 10));
        PostKeyInput(VK_RETURN, '\r');
    });
    EXPECT_EQ(DialogBox(Instance(), "TESTDLG", owner, RecordingProc), IDOK);
    EXPECT_TRUE(ownerDisabledInside);
    EXPECT_TRUE(IsWindowEnabled(owner));
    SetModalDialogHook([&](HWND) { PostKeyInput(VK_ESCAPE, 0x1B); });
    EXPECT_EQ(DialogBox(Instance(), "TESTDLG", owner, RecordingProc), IDCANCEL);
    // Without this the hook would go on posting Escape into modal dialogs opened later.
    SetModalDialogHook(nullptr);
}

TEST_F(PlatformUi, MenusChangeByCommandAndPositionAndGrayedItemsCannotBeChosen) {
    HWND dlg = CreateDialog(Instance(), "TESTDLG", nullptr, RecordingProc);
    HMENU bar = GetMenu(dlg);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(GetMenuItemCount(bar), 2);
    HMENU file = GetSubMenu(bar, 0);
    // The separator counts as an item, which puts "&More" at position 2.
    EXPECT_EQ(GetMenuItemCount(file), 3);
    // The return value is the state before the change. By command, an item is found from the bar
    // down through nested popups.
    EXPECT_EQ(CheckMenuItem(bar, 101, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(GetMenuState(bar, 101, MF_BYCOMMAND) & MF_CHECKED, MF_CHECKED);
    // Goes in before item 101, inside the popup that holds it, not on the bar.
    EXPECT_TRUE(InsertMenu(bar, 101, MF_BYCOMMAND | MF_STRING, 99, "Z"));
    HMENU more = GetSubMenu(file, 2);
    EXPECT_EQ(GetMenuItemID(more, 0), 99u);
    EXPECT_TRUE(DeleteMenu(bar, 99, MF_BYCOMMAND));
    EXPECT_EQ(GetMenuItemID(more, 0), 101u);
    EXPECT_FALSE(ChooseMenuCommand(dlg, 102));  // grayed
    EXPECT_TRUE(ChooseMenuCommand(dlg, 101));
    // Position 0 on the bar is the File popup; graying it shuts off the commands below it, while
    // "&Quit" stands outside it.
    EnableMenuItem(bar, 0, MF_BYPOSITION | MF_GRAYED);
    DrawMenuBar(dlg);
    EXPECT_FALSE(ChooseMenuCommand(dlg, 101));  // its popup is grayed
    EXPECT_TRUE(ChooseMenuCommand(dlg, 200));
    Pump();
    // Exactly one: the accepted choice sent its command, and the one refused under the grayed
    // popup sent nothing.
    EXPECT_EQ(Notifications(WM_COMMAND, 101).size(), 1u);
    EXPECT_EQ(Notifications(WM_COMMAND, 200).size(), 1u);
}

TEST_F(PlatformUi, DrawingGoesToTheRetainedImageWithGdiRules) {
    HWND dlg = CreateDialog(Instance(), "TESTDLG", nullptr, RecordingProc);
    ShowWindow(dlg, SW_SHOW);
    // Paints what is pending first, so that a later paint does not cover the pixels drawn below.
    UpdateWindow(dlg);
    HDC dc = GetDC(dlg);
    HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HGDIOBJ old = SelectObject(dc, red);
    MoveTo(dc, 5, 70);
    LineTo(dc, 15, 70);  // the last point is not drawn
    // A pen must not be deleted while it is selected into a device context.
    SelectObject(dc, old);
    DeleteObject(red);
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    // Right and bottom are exclusive: the fill covers x 20 to 29 and y 72 to 79, so (30, 80) keeps
    // the background.
    RECT r{20, 72, 30, 80};
    FillRect(dc, &r, blue);
    DeleteObject(blue);
    ReleaseDC(dlg, dc);
    EXPECT_EQ(GetWindowPixel(dlg, 5, 70), RGB(255, 0, 0));
    EXPECT_EQ(GetWindowPixel(dlg, 14, 70), RGB(255, 0, 0));
    EXPECT_EQ(GetWindowPixel(dlg, 15, 70), RGB(255, 255, 255));
    EXPECT_EQ(GetWindowPixel(dlg, 29, 79), RGB(0, 0, 255));
    EXPECT_EQ(GetWindowPixel(dlg, 30, 80), RGB(255, 255, 255));
    // Both counts return to zero only if each device context was released and each pen and brush
    // deleted.
    EXPECT_EQ(DeviceContextsInUse(), 0u);
    EXPECT_EQ(GdiObjectsInUse(), 0u);

    std::vector<POINT> line;
    // A lambda passed as a plain callback cannot capture, so the vector travels through the data
    // argument.
    LineDDA(0, 0, 3, 1, [](int x, int y, LPARAM data) { reinterpret_cast<std::vector<POINT>*>(data)->push_back({x, y}); },
            reinterpret_cast<LPARAM>(&line));
    // The longer axis runs from 0 to 3 and the end point is left out, which leaves x = 0, 1 and 2.
    EXPECT_EQ(line.size(), 3u);
}

TEST_F(PlatformUi, EightBitDisplayShowsTheRealisedPalette) {
    SetDisplayBitsPerPixel(8);
    HWND dlg = CreateDialog(Instance(), "TESTDLG", nullptr, RecordingProc);
    ShowWindow(dlg, SW_SHOW);
    HDC dc = GetDC(dlg);
    // Before realising: the nearest static colour.
    SetPixel(dc, 1, 1, RGB(250, 10, 10));
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 0, 0));
    // LOGPALETTE declares room for one entry; the member after it supplies the second of the two
    // announced.
    struct {
        LOGPALETTE log;
        PALETTEENTRY more[1];
    } pal{{0x300, 2, {{250, 10, 10, 0}}}, {{20, 30, 40, 0}}};
    HPALETTE palette = CreatePalette(&pal.log);
    HPALETTE previous = SelectPalette(dc, palette, FALSE);
    EXPECT_EQ(RealizePalette(dc), 2u);
    SetPixel(dc, 1, 1, RGB(250, 10, 10));
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(250, 10, 10));
    // A one-row bitmap with palette indices.
    struct {
        // With DIB_PAL_COLORS the header is followed by 16-bit indices into the selected palette
        // instead of colours. Here index i is simply i.
        BITMAPINFOHEADER h;
        WORD index[256];
    } info{};
    info.h = BITMAPINFOHEADER{40, 4, 1, 1, 8, BI_RGB, 0, 0, 0, 256, 0};
    for (int i = 0; i < 256; ++i) info.index[i] = static_cast<WORD>(i);
    // Four one-byte pixels fill the four-byte row alignment exactly. Value 1 is palette entry 1,
    // (20, 30, 40), at x = 10, and value 0 is entry 0 at x = 11.
    BYTE row[4] = {1, 0, 1, 0};
    SetDIBitsToDevice(dc, 10, 2, 4, 1, 0, 0, 0, 1, row, reinterpret_cast<BITMAPINFO*>(&info), DIB_PAL_COLORS);
    EXPECT_EQ(GetPixel(dc, 10, 2), RGB(20, 30, 40));
    EXPECT_EQ(GetPixel(dc, 11, 2), RGB(250, 10, 10));
    // The old palette goes back in before the new one is deleted.
    SelectPalette(dc, previous, FALSE);
    ReleaseDC(dlg, dc);
    DeletePalette(palette);
    // The depth is a global setting; put back so that later tests do not draw through a palette.
    SetDisplayBitsPerPixel(24);
}

TEST_F(PlatformUi, GrabWritesAPng) {
    HWND dlg = CreateDialog(Instance(), "TESTDLG", nullptr, RecordingProc);
    ShowWindow(dlg, SW_SHOW);
    // Added as b, then a: the LBS_SORT style must put "a" at index 0.
    SendDlgItemMessage(dlg, 13, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("b"));
    SendDlgItemMessage(dlg, 13, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("a"));
    char first[8];
    SendDlgItemMessage(dlg, 13, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(first));
    EXPECT_STREQ(first, "a");
    // Writes to the directory the environment variable names, or to the current one if it is
    // unset.
    std::string path = std::string(getenv("TREVOLUX_BUILD") ? getenv("TREVOLUX_BUILD") : ".") + "/test-platform-dialog.png";
    EXPECT_TRUE(GrabWindowToPng(dlg, path.c_str()));
}

TEST_F(PlatformUi, QtInputOverAButtonBecomesMessagesAndACommand) {
    HWND dlg = CreateDialog(Instance(), "TESTDLG", nullptr, RecordingProc);
    ShowWindow(dlg, SW_SHOW);
    HWND cancel = GetDlgItem(dlg, IDCANCEL);
    // Goes through the Qt widget, unlike the fixture's Click, which posts to the queue itself.
    real_input::Click(cancel);
    // One message for the press and one for the release.
    EXPECT_EQ(QueuedMessageCount(), 2u);  // the widget itself did nothing: the input waits on the queue
    Pump();
    EXPECT_EQ(Notifications(WM_COMMAND, IDCANCEL), (std::vector<WORD>{BN_CLICKED}));
}

}  // namespace
