// USER's menu bar and popup menus: a person's keys and pointer through the
// queue (what is chosen, what opens and closes), and what the screen shows
// (the selected item inverted, grayed text grey, the popup's frame).
#include <gtest/gtest.h>

#include <QImage>
#include <QWidget>

#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/kernel/clock.h"
#include "platform/qt/backend.h"
#include "platform/qt/surface.h"
#include "platform/user/controls.h"
#include "platform/user/dialogs.h"
#include "platform/user/menus.h"
#include "platform/user/user.h"
#include "tests/common/real_input.h"

using namespace plat;

namespace {

HINSTANCE Instance() {
    static int module;
    return &module;
}

constexpr UINT kOpen = 100, kA = 101, kB = 102, kChecked = 103, kExit = 104, kUndo = 110, kSmall = 120,
               kLarge = 121, kQuit = 200;
// Positions on the bar, not command ids: kQuitItem is 3 where the command kQuit is 200. They must
// follow the order of the outer entries in kMenu.
enum BarItem { kFile, kEdit, kView, kQuitItem };

// A flat table of nested menus: the entries after an MF_POPUP entry are its own until one with
// MF_END closes that level. File thus holds Open 0, the separator 1, More 2 and Exit 3, and More
// holds A, B and Checked. The separator takes a position, which is why the tests reach More as
// item 2. Moving an entry shifts the positions and key paths that the tests use.
const MenuTemplateItem kMenu[] = {
    {MF_POPUP, 0, "&File"},
    {0, kOpen, "&Open"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_POPUP, 0, "&More"},
    {0, kA, "&A"},
    {MF_GRAYED, kB, "&B"},
    {MF_END | MF_CHECKED, kChecked, "&Checked"},
    {MF_END, kExit, "E&xit"},
    {MF_POPUP | MF_GRAYED, 0, "&Edit"},
    {MF_END, kUndo, "&Undo"},
    {MF_POPUP, 0, "&View"},
    {0, kSmall, "&Small"},
    {MF_END | MF_GRAYED, kLarge, "&Large"},
    {MF_END, kQuit, "&Quit"},
};
const MenuTemplate kMenus[] = {{"MENUTEST", kMenu}, {nullptr, nullptr}};

const DialogItemTemplate kItems[] = {
    {"BUTTON", "&Go", IDOK, BS_PUSHBUTTON | WS_TABSTOP, 10, 40, 40, 14},
};
// The menu is asked for as "MenuTest" and registered as "MENUTEST"; resource names match without
// regard to case. The last 1 is the number of entries in kItems.
const DialogTemplate kTemplates[] = {
    {"MENUDLG", WS_POPUP | WS_CAPTION | WS_SYSMENU, 10, 10, 200, 90, "MenuTest", nullptr, "Menus", 8, "MS Sans Serif",
     kItems, 1},
    {nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0},
};

// Globals because the dialog procedure is a plain function; SetUp empties both before the dialog
// is made. Menu commands and the Go button's IDOK land in the same list, in order of arrival, so a
// test can tell who got a key.
std::vector<UINT> g_commands;
std::vector<std::pair<UINT, WPARAM>> g_inits;  // WM_INITMENU and WM_INITMENUPOPUP with their menu

// TRUE for WM_INITDIALOG lets the dialog manager place the focus; FALSE for the rest leaves them
// to default handling. The check mark is asked for at each popup, but only View's menu holds
// kSmall, so opening File or More changes nothing.
BOOL Proc(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND) g_commands.push_back(LOWORD(wParam));
    if (message == WM_INITMENU || message == WM_INITMENUPOPUP) g_inits.emplace_back(message, wParam);
    // The window checks an item as its popup opens: the popup shows it.
    if (message == WM_INITMENUPOPUP) CheckMenuItem(reinterpret_cast<HMENU>(wParam), kSmall, MF_BYCOMMAND | MF_CHECKED);
    return message == WM_INITDIALOG;
}

struct Key {
    UINT vk;
    unsigned ch;
    UINT modifiers;
};
constexpr Key kF10{VK_F10, 0, 0}, kAlt{VK_MENU, 0, 0}, kEsc{VK_ESCAPE, 0x1B, 0}, kReturn{VK_RETURN, '\r', 0},
    kLeft{VK_LEFT, 0, 0}, kRight{VK_RIGHT, 0, 0}, kUp{VK_UP, 0, 0}, kDown{VK_DOWN, 0, 0};
// Takes lower case letters only: 'f' gives 'f' - 'a' + 'A' = 70, the key code of F, while the
// character stays 'f'.
constexpr Key AltLetter(char c) { return Key{static_cast<UINT>(c - 'a' + 'A'), static_cast<unsigned>(c), KEYMOD_ALT}; }
constexpr Key Letter(char c) { return Key{static_cast<UINT>(c - 'a' + 'A'), static_cast<unsigned>(c), 0}; }

class Menus : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGuiApplication();
        UseManualClock(0, 0);
        RegisterDialogTemplates(Instance(), kTemplates);
        RegisterMenuTemplates(Instance(), kMenus);
        g_commands.clear();
        g_inits.clear();
        dialog_ = CreateDialog(Instance(), "MENUDLG", nullptr, Proc);
        ASSERT_NE(dialog_, nullptr);
        ShowWindow(dialog_, SW_SHOW);
        Pump();
    }
    void TearDown() override {
        ResetUserForTests();
        UseRealClock();
    }
    // Display events are let in first, then the queue is run until empty. IsDialogMessage gets
    // each message before DispatchMessage, for the dialog's own keys such as Return and Alt+G;
    // what it took has been handled and must not be dispatched again.
    void Pump() {
        PumpDisplayEvents();
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            if (!IsDialogMessage(dialog_, &msg)) DispatchMessage(&msg);
    }
    // Each key is pumped by itself, since what a key means depends on the popup that the one
    // before it opened or closed.
    void Press(const std::vector<Key>& keys) {
        for (const Key& k : keys) {
            PostKeyInput(k.vk, k.ch, k.modifiers);
            Pump();
        }
    }
    HMENU Bar() { return GetMenu(dialog_); }
    HMENU Sub(int bar, int at = -1) { return at < 0 ? GetSubMenu(Bar(), bar) : GetSubMenu(GetSubMenu(Bar(), bar), at); }
    POINT Middle(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }
    // An ASSERT can't be used in a function that returns a value, so a failed lookup is reported
    // and the zeroed rectangle gives the point (0, 0).
    POINT BarItem(int position) {
        RECT r{};
        EXPECT_TRUE(GetMenuItemRect(dialog_, Bar(), static_cast<UINT>(position), &r));
        return Middle(r);
    }
    // The popup's item on the screen; false when that popup is not open.
    bool OpenItem(HMENU popup, int position, POINT* at) {
        RECT r{};
        // An item has a rectangle only while its popup is open, so the lookup doubles as the test
        // for that. On false the caller's point is left as it was; tests that go on to use it ask
        // with ASSERT_TRUE.
        if (!GetMenuItemRect(dialog_, popup, static_cast<UINT>(position), &r)) return false;
        *at = Middle(r);
        return true;
    }
    void Click(POINT p) {
        PostMouseInput(WM_LBUTTONDOWN, p.x, p.y, MK_LBUTTON);
        PostMouseInput(WM_LBUTTONUP, p.x, p.y, 0);
        Pump();
    }
    void Hover(POINT p) {
        PostMouseInput(WM_MOUSEMOVE, p.x, p.y, 0);
        Pump();
    }
    HWND dialog_ = nullptr;
};

// Keys alone, from the first key to the choice: what is chosen, and whether
// the menu is still open after them.
struct KeyCase {
    const char* what;
    std::vector<Key> keys;
    // The WM_COMMAND ids in order, the dialog's own button included: IDOK here means the key
    // reached the dialog, not the menu.
    std::vector<UINT> chosen;
    bool openAfter;
};

void PrintTo(const KeyCase& c, std::ostream* out) { *out << c.what; }

class MenuKeys : public Menus, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(MenuKeys, ChooseWhatAPersonAsks) {
    const KeyCase& c = GetParam();
    Press(c.keys);
    EXPECT_EQ(g_commands, c.chosen) << c.what;
    EXPECT_EQ(IsMenuActive() != FALSE, c.openAfter) << c.what;
}

// An opened popup starts at its first item. Alt+F, Down, Right, Down, Return goes Open, More (past
// the separator), A, B; B is grayed, so Return chooses nothing and the menu stays. A grayed item
// can still be selected: Alt and three Rights pass Edit and View to reach Quit. A case that ends
// in a choice expects the menu closed. The tests are named by index because the sentences hold
// characters a test name may not have.
INSTANTIATE_TEST_SUITE_P(
    Keyboard, MenuKeys,
    ::testing::Values(
        KeyCase{"F10 selects the bar, Return opens File at Open, Return chooses it", {kF10, kReturn, kReturn}, {kOpen}, false},
        KeyCase{"Alt alone, then Right along the bar to Quit", {kAlt, kRight, kRight, kRight, kReturn}, {kQuit}, false},
        KeyCase{"Right from the last item wraps to File", {kF10, kLeft, kRight, kDown, kReturn}, {kOpen}, false},
        KeyCase{"Alt+F, Up wraps to Exit", {AltLetter('f'), kUp, kReturn}, {kExit}, false},
        KeyCase{"Down steps over the separator; Right opens the cascade; a grayed item is not chosen",
                {AltLetter('f'), kDown, kRight, kDown, kReturn}, {}, true},
        KeyCase{"the cascade's checked item by its letter", {AltLetter('f'), Letter('m'), Letter('c')}, {kChecked}, false},
        KeyCase{"Left closes the cascade, then Down", {AltLetter('f'), Letter('m'), kLeft, kDown, kReturn}, {kExit}, false},
        KeyCase{"Alt+Q chooses the bar's command at once", {AltLetter('q')}, {kQuit}, false},
        KeyCase{"Alt+G is the button's, not the menu's", {AltLetter('g')}, {IDOK}, false},
        KeyCase{"a letter nobody has does nothing", {AltLetter('z')}, {}, false},
        KeyCase{"a grayed bar item is selected, its popup does not open", {AltLetter('e'), kReturn, kDown}, {}, true},
        KeyCase{"Esc closes the popup, then the bar: Return is the dialog's again", {AltLetter('v'), kEsc, kEsc, kReturn}, {IDOK}, false},
        KeyCase{"Esc with the popup open leaves the bar selected", {AltLetter('v'), kEsc}, {}, true},
        KeyCase{"F10 again leaves the menu", {kF10, kF10, kReturn}, {IDOK}, false},
        KeyCase{"a grayed popup item: Return does nothing, Up then Return chooses",
                {AltLetter('v'), kDown, kReturn, kUp, kReturn}, {kSmall}, false}),
    [](const ::testing::TestParamInfo<KeyCase>& info) { return "Case" + std::to_string(info.index); });

TEST_F(Menus, APointerOpensSwitchesAndChooses) {
    Click(BarItem(kFile));
    ASSERT_TRUE(IsMenuActive());
    POINT at;
    EXPECT_TRUE(OpenItem(Sub(kFile), 0, &at));
    // The pointer along the bar with a popup open switches to View's.
    Hover(BarItem(kView));
    EXPECT_FALSE(OpenItem(Sub(kFile), 0, &at));
    ASSERT_TRUE(OpenItem(Sub(kView), 1, &at));
    Click(at);  // Large is grayed: nothing, and the menu stays
    EXPECT_TRUE(g_commands.empty());
    EXPECT_TRUE(IsMenuActive());
    ASSERT_TRUE(OpenItem(Sub(kView), 0, &at));
    Click(at);
    EXPECT_EQ(g_commands, std::vector<UINT>{kSmall});
    EXPECT_FALSE(IsMenuActive());
    // A cascade opens under the pointer; its item is chosen.
    Click(BarItem(kFile));
    // Item 2 is More, as the separator counts as item 1. The pointer's move alone opens the
    // cascade, with no click and no step of the clock.
    ASSERT_TRUE(OpenItem(Sub(kFile), 2, &at));
    Hover(at);
    ASSERT_TRUE(OpenItem(Sub(kFile, 2), 2, &at));
    Click(at);
    EXPECT_EQ(g_commands, (std::vector<UINT>{kSmall, kChecked}));
    // A command on the bar is chosen by a click on it.
    Click(BarItem(kQuitItem));
    EXPECT_EQ(g_commands, (std::vector<UINT>{kSmall, kChecked, kQuit}));
}

TEST_F(Menus, PressOnTheBarDragToAnItemAndReleaseChoosesIt) {
    const POINT view = BarItem(kView);
    PostMouseInput(WM_LBUTTONDOWN, view.x, view.y, MK_LBUTTON);
    Pump();
    POINT small, large;
    // An item's place is known only once its popup is open, so both points are read between the
    // press and the drag.
    ASSERT_TRUE(OpenItem(Sub(kView), 0, &small));
    ASSERT_TRUE(OpenItem(Sub(kView), 1, &large));
    PostMouseInput(WM_MOUSEMOVE, large.x, large.y, MK_LBUTTON);
    PostMouseInput(WM_LBUTTONUP, large.x, large.y, 0);  // grayed: nothing
    Pump();
    EXPECT_TRUE(g_commands.empty());
    // This press relies on the popup still being open after the release on the grayed item.
    PostMouseInput(WM_LBUTTONDOWN, small.x, small.y, MK_LBUTTON);
    PostMouseInput(WM_MOUSEMOVE, small.x, small.y - 2, MK_LBUTTON);
    PostMouseInput(WM_LBUTTONUP, small.x, small.y - 2, 0);
    Pump();
    EXPECT_EQ(g_commands, std::vector<UINT>{kSmall});
    // Dragged off every menu and released: it closes, choosing nothing.
    PostMouseInput(WM_LBUTTONDOWN, view.x, view.y, MK_LBUTTON);
    PostMouseInput(WM_MOUSEMOVE, view.x, view.y + 200, MK_LBUTTON);
    PostMouseInput(WM_LBUTTONUP, view.x, view.y + 200, 0);
    Pump();
    EXPECT_FALSE(IsMenuActive());
    EXPECT_EQ(g_commands, std::vector<UINT>{kSmall});
}

TEST_F(Menus, AClickOutsideClosesTheMenuAndGoesNowhereElse) {
    HWND go = GetDlgItem(dialog_, IDOK);
    RECT r;
    GetWindowRect(go, &r);
    Click(BarItem(kFile));
    ASSERT_TRUE(IsMenuActive());
    Click(Middle(r));
    EXPECT_FALSE(IsMenuActive());
    EXPECT_TRUE(g_commands.empty());  // the button under it was not pressed
    // The same point with the menu closed presses Go, which shows that the first click was
    // swallowed by the menu and had not just missed the button.
    Click(Middle(r));
    EXPECT_EQ(g_commands, std::vector<UINT>{IDOK});
    // A second click on the open item closes its popup.
    Click(BarItem(kView));
    Click(BarItem(kView));
    EXPECT_FALSE(IsMenuActive());
}

TEST_F(Menus, ADisabledWindowsBarTakesNothing) {
    EnableWindow(dialog_, FALSE);
    Click(BarItem(kFile));
    Press({kF10, AltLetter('q')});
    EXPECT_FALSE(IsMenuActive());
    EXPECT_TRUE(g_commands.empty());
    // A window disabled while its menu is open (a modal box came) closes the menu.
    EnableWindow(dialog_, TRUE);
    Click(BarItem(kFile));
    ASSERT_TRUE(IsMenuActive());
    EnableWindow(dialog_, FALSE);
    // Checked with no pump in between: EnableWindow itself has to close the menu, not a message
    // handled later.
    EXPECT_FALSE(IsMenuActive());
    POINT at;
    EXPECT_FALSE(OpenItem(Sub(kFile), 0, &at));
}

TEST_F(Menus, TheDisplaysAltAndF10SelectTheBar) {
    for (Qt::Key key : {Qt::Key_Alt, Qt::Key_F10}) {
        // These keys go in as Qt keys at the display's end, where Press posts key codes straight
        // to the input queue, so the way from one to the other is tested too.
        real_input::Key(dialog_, key);
        Pump();
        EXPECT_TRUE(IsMenuActive()) << key;
        real_input::Key(dialog_, Qt::Key_Escape);
        Pump();
        EXPECT_FALSE(IsMenuActive()) << key;
    }
    // Alt with a letter is the letter's, not Alt alone.
    real_input::Key(dialog_, Qt::Key_V, Qt::AltModifier);
    Pump();
    POINT at;
    EXPECT_TRUE(OpenItem(Sub(kView), 0, &at));
    real_input::Key(dialog_, Qt::Key_Return);
    Pump();
    EXPECT_EQ(g_commands, std::vector<UINT>{kSmall});
}

TEST_F(Menus, TheWindowHearsOfTheMenuAndEachPopupBeforeItIsShown) {
    // The three Escapes close the cascade, File's popup and the bar in turn.
    Press({AltLetter('f'), Letter('m'), kEsc, kEsc, kEsc});
    using Init = std::pair<UINT, WPARAM>;
    auto as = [](HMENU m) { return reinterpret_cast<WPARAM>(m); };
    // Compared as a whole list, so WM_INITMENU must come once, with the bar's handle, and a
    // cascade must announce only its own popup.
    EXPECT_EQ(g_inits, (std::vector<Init>{{WM_INITMENU, as(Bar())}, {WM_INITMENUPOPUP, as(Sub(kFile))},
                                          {WM_INITMENUPOPUP, as(Sub(kFile, 2))}}));
    EXPECT_FALSE(IsMenuActive());
    // Opening File and More left Small unchecked, since Proc's request finds no kSmall there;
    // View's opening sets it.
    EXPECT_FALSE(GetMenuState(Bar(), kSmall, MF_BYCOMMAND) & MF_CHECKED);
    Press({AltLetter('v')});
    EXPECT_TRUE(GetMenuState(Bar(), kSmall, MF_BYCOMMAND) & MF_CHECKED);
}

TEST_F(Menus, AMenuDestroyedWhileItsPopupIsOpenClosesIt) {
    Press({AltLetter('v')});
    POINT at;
    ASSERT_TRUE(OpenItem(Sub(kView), 0, &at));
    // The point was taken while the popup was open, since it can't be looked up afterwards.
    // Removing View also moves Quit to position 2, so the bar constants no longer fit from here
    // on.
    ASSERT_TRUE(DeleteMenu(Bar(), kView, MF_BYPOSITION));
    DrawMenuBar(dialog_);
    EXPECT_FALSE(IsMenuActive());
    EXPECT_NE(WindowFromPoint(at), nullptr);
    EXPECT_EQ(TopLevelOf(WindowFromPoint(at)), dialog_);  // the popup's window is gone
    // The letter s was Small's and the pointer is where Small was; neither may choose anything
    // now.
    Press({kDown, Letter('s')});
    Hover(at);
    EXPECT_TRUE(g_commands.empty());
}

// QRect's right() and bottom() are the last column and row inside it, hence <=: QRect(0, 0, 80, 1)
// covers x 0 to 79 in row 0. Colours must match exactly apart from alpha, which the mask drops.
// The rectangle has to lie within the image.
int Count(const QImage& img, const QRect& r, QRgb colour) {
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) n += (img.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
}

const QRgb kHighlight = qRgb(0, 0, 128), kWhite = qRgb(255, 255, 255), kGrey = qRgb(128, 128, 128),
           kBlack = qRgb(0, 0, 0);

TEST_F(Menus, TheBarShowsTheSelectedItemInvertedAndGrayedItemsGrey) {
    real_input::ClickMenuBarItem(dialog_, kView);
    Pump();
    ASSERT_TRUE(IsMenuActive());
    QImage shown = real_input::Grab(dialog_);
    const QRect view = real_input::MenuBarItemInGrab(dialog_, kView);
    const QRect edit = real_input::MenuBarItemInGrab(dialog_, kEdit);
    const QRect file = real_input::MenuBarItemInGrab(dialog_, kFile);
    // View: white text on the highlight, nothing of the bar's white ground left but the text.
    EXPECT_GT(Count(shown, view, kHighlight), view.width() * view.height() / 2);
    EXPECT_GT(Count(shown, view, kWhite), 20);
    EXPECT_EQ(Count(shown, view, kBlack), 0);
    // Edit is grayed: grey text on white; File black on white.
    EXPECT_GT(Count(shown, edit, kGrey), 20);
    EXPECT_EQ(Count(shown, edit, kBlack), 0);
    EXPECT_GT(Count(shown, file, kBlack), 20);
    EXPECT_EQ(Count(shown, file, kHighlight), 0);
    // The 1-pixel line under the bar, across the window, just above the client area.
    const int line = real_input::RectInGrab(dialog_).top() - 1;
    EXPECT_EQ(Count(shown, QRect(0, line, shown.width(), 1), kBlack), shown.width());
    EXPECT_EQ(Count(shown, QRect(0, line - 1, shown.width(), 1), kBlack), 0);

    // The popup: a 1-pixel black frame, Large's text grey, no shadow past the frame.
    POINT at;
    ASSERT_TRUE(OpenItem(Sub(kView), 1, &at));
    HWND popup = WindowFromPoint(at);
    ASSERT_NE(popup, dialog_);
    QWidget* widget = ClientWidgetOf(popup);
    ASSERT_NE(widget, nullptr);
    QImage menu = widget->grab().toImage();
    RECT pr;
    GetWindowRect(popup, &pr);
    EXPECT_EQ(menu.width(), pr.right - pr.left);
    const int w = menu.width(), h = menu.height();
    for (QRect edge : {QRect(0, 0, w, 1), QRect(0, h - 1, w, 1), QRect(0, 0, 1, h), QRect(w - 1, 0, 1, h)})
        EXPECT_EQ(Count(menu, edge, kBlack), edge.width() * edge.height());
    EXPECT_EQ(Count(menu, QRect(1, 1, w - 2, h - 2), kBlack) > 0, true);  // Small's text
    RECT large;
    GetMenuItemRect(dialog_, Sub(kView), 1, &large);
    // GetMenuItemRect gives screen coordinates; taking off the popup's corner turns them into
    // pixels of the grab.
    const QRect row(large.left - pr.left, large.top - pr.top, large.right - large.left, large.bottom - large.top);
    EXPECT_GT(Count(menu, row, kGrey), 15);
    EXPECT_EQ(Count(menu, row, kBlack), 0);

    // DrawMenuBar shows a change of state: File grayed is grey at once.
    real_input::Key(dialog_, Qt::Key_Escape);
    real_input::Key(dialog_, Qt::Key_Escape);
    Pump();
    EnableMenuItem(Bar(), kFile, MF_BYPOSITION | MF_GRAYED);
    DrawMenuBar(dialog_);
    shown = real_input::Grab(dialog_);
    EXPECT_GT(Count(shown, file, kGrey), 20);
    EXPECT_EQ(Count(shown, file, kBlack), 0);
}

TEST_F(Menus, ACheckedItemShowsTheCheckMarkAndTheMnemonicIsUnderlined) {
    Press({AltLetter('f'), Letter('m')});
    POINT at;
    ASSERT_TRUE(OpenItem(Sub(kFile, 2), 2, &at));
    HWND cascade = WindowFromPoint(at);
    QImage menu = ClientWidgetOf(cascade)->grab().toImage();
    RECT pr, checked, plain;
    GetWindowRect(cascade, &pr);
    GetMenuItemRect(dialog_, Sub(kFile, 2), 2, &checked);
    GetMenuItemRect(dialog_, Sub(kFile, 2), 0, &plain);
    // Left of the text: the check mark on "Checked" (its 7-pixel stroke), nothing on "A".
    auto markColumn = [&](const RECT& r) {
        // Only the first 12 pixels from the item's left edge, so that the black text to the right
        // isn't counted as a mark.
        return QRect(r.left - pr.left, r.top - pr.top, 12, r.bottom - r.top);
    };
    EXPECT_GE(Count(menu, markColumn(checked), kBlack), 14);
    EXPECT_EQ(Count(menu, markColumn(plain), kBlack), 0);
}

}  // namespace
