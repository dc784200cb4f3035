// USER's message boxes as a person meets them: the box that holds nobody
// (a failure said while another program's call runs) and dialog frames
// wide enough for their captions. Real input goes to the widgets that show
// the windows (offscreen, and again on an X server of the test's own).
#include <gtest/gtest.h>

#include <strings.h>

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QWidget>

#include <string>
#include <vector>

#include "platform/qt/backend.h"
#include "platform/user/controls.h"
#include "platform/user/dialogs.h"
#include "platform/user/message_box.h"
#include "platform/user/user.h"
#include "source/resources/dialogs.h"
#include "source/resources/editor_dialogs.h"
#include "tests/common/real_input.h"

using namespace plat;
namespace ri = real_input;

namespace {

HINSTANCE Instance() {
    static int module;
    return &module;
}

const DialogItemTemplate kOwnerItems[] = {
    {"BUTTON", "&Scan", 100, BS_DEFPUSHBUTTON | WS_TABSTOP, 10, 10, 40, 14},
};
const DialogTemplate kOwner{nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU, 10, 10, 160, 60, nullptr, nullptr,
                            "Owner", 8, "MS Sans Serif", kOwnerItems, 1};

int g_ownerClicks = 0;

BOOL OwnerProc(HWND, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_COMMAND && LOWORD(wParam) == 100 && HIWORD(wParam) == BN_CLICKED) ++g_ownerClicks;
    return message == WM_INITDIALOG;
}

// What the program's loop does (the scan dialog's own messages through
// IsDialogMessage, as every host's loop hands them), with Qt's input first.
void Pump(HWND dialog) {
    PumpDisplayEvents();
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (IsWindow(dialog) && IsDialogMessage(dialog, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

const char kCaption[] = "Scanner TWAIN Source Error";
const char kText[] = "Failure in response to DG_CONTROL / DAT_CAPABILITY / MSG_SET.\nSequence error.";

// The boxes with this caption now on USER's screen.
int BoxesCaptioned(const char* caption) {
    // FindWindow gives the first: renamed a moment, the next is found.
    std::vector<HWND> found;
    while (HWND w = FindWindow("#32770", caption)) {
        found.push_back(w);
        w->text = "counted";
    }
    int shown = 0;
    for (HWND w : found) {
        w->text = caption;
        shown += IsWindowVisible(w) ? 1 : 0;
    }
    return shown;
}

class NoWaitBox : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGuiApplication();
        g_ownerClicks = 0;
        owner_ = CreateDialogIndirectParam(Instance(), &kOwner, nullptr, OwnerProc, 0);
        ASSERT_NE(owner_, nullptr);
        ShowWindow(owner_, SW_SHOWNORMAL);
        UpdateWindow(owner_);
    }
    void TearDown() override {
        CloseMessageBoxesNoWait();
        ResetUserForTests();
    }
    HWND Box() {
        HWND box = FindWindow("#32770", kCaption);
        return box && IsWindowVisible(box) ? box : nullptr;
    }
    HWND owner_ = nullptr;
};

struct Closing {
    const char* how;
    void (*close)(HWND box);
};

// A person clicks the box's text first (its window takes the keyboard), then answers it.
void Activate(HWND box) {
    for (HWND c : box->children)
        if (strcasecmp(c->className.c_str(), "STATIC") == 0 && (GetWindowStyle(c) & 0x1F) != SS_ICON) ri::Click(c);
}

TEST_F(NoWaitBox, ComesAfterTheCallHoldsNobodyAndGoesByEveryAnswer) {
    const Closing ways[] = {
        {"a click on OK", [](HWND box) { ri::Click(GetDlgItem(box, IDOK)); }},
        {"Return", [](HWND box) { Activate(box); ri::Key(box, Qt::Key_Return); }},
        {"Esc", [](HWND box) { Activate(box); ri::Key(box, Qt::Key_Escape); }},
        {"Space on OK", [](HWND box) { Activate(box); ri::Key(box, Qt::Key_Space); }},
        {"the close of its frame", [](HWND box) { ri::WidgetOf(box)->window()->close(); }},
    };
    for (const Closing& way : ways) {
        SCOPED_TRACE(way.how);
        ShowMessageBoxDialogNoWait(MessageBoxCall{owner_, kText, kCaption, MB_OK | MB_ICONHAND});
        EXPECT_EQ(Box(), nullptr) << "made inside the caller's call";
        Pump(owner_);
        HWND box = Box();
        ASSERT_NE(box, nullptr);
        // The same box as MessageBox's: the stop sign, the text, OK focused and default.
        HWND ok = GetDlgItem(box, IDOK);
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(GetWindowStyle(ok) & 0x0F, static_cast<DWORD>(BS_DEFPUSHBUTTON));
        EXPECT_EQ(GetFocus(), ok);
        std::vector<std::string> texts;
        for (HWND c : box->children) texts.push_back(c->text);
        EXPECT_EQ(texts, (std::vector<std::string>{"STOP", kText, "OK"}));
        // It holds nobody: the owner stays enabled and takes a click while the box is open.
        EXPECT_TRUE(IsWindowEnabled(owner_));
        const int clicks = g_ownerClicks;
        ri::Click(GetDlgItem(owner_, 100));
        Pump(owner_);
        EXPECT_EQ(g_ownerClicks, clicks + 1);
        ASSERT_EQ(Box(), box);

        way.close(box);
        Pump(owner_);
        EXPECT_EQ(Box(), nullptr);
        EXPECT_EQ(g_ownerClicks, clicks + 1) << "the answer reached the owner";
    }
}

TEST_F(NoWaitBox, OneWithTheSameCaptionAndTextIsNeverStacked) {
    const MessageBoxCall call{owner_, kText, kCaption, MB_OK | MB_ICONHAND};
    // Two while the first is still coming, one more while it is open.
    ShowMessageBoxDialogNoWait(call);
    ShowMessageBoxDialogNoWait(call);
    Pump(owner_);
    ShowMessageBoxDialogNoWait(call);
    Pump(owner_);
    EXPECT_EQ(BoxesCaptioned(kCaption), 1);
    // Another text is another box.
    ShowMessageBoxDialogNoWait(MessageBoxCall{owner_, "Failure in response to DG_IMAGE / DAT_IMAGEINFO / MSG_GET.",
                                              kCaption, MB_OK | MB_ICONHAND});
    Pump(owner_);
    EXPECT_EQ(BoxesCaptioned(kCaption), 2);
    // Once answered, the same failure is said again.
    while (HWND box = Box()) {
        ri::Click(GetDlgItem(box, IDOK));
        Pump(owner_);
    }
    ShowMessageBoxDialogNoWait(call);
    Pump(owner_);
    EXPECT_EQ(BoxesCaptioned(kCaption), 1);
}

TEST_F(NoWaitBox, GoesWithItsOwnerAndWhenItsThreadStopsLooking) {
    ShowMessageBoxDialogNoWait(MessageBoxCall{owner_, kText, kCaption, MB_OK | MB_ICONHAND});
    Pump(owner_);
    ASSERT_NE(Box(), nullptr);
    DestroyWindow(owner_);
    EXPECT_EQ(Box(), nullptr);
    // One still coming when the thread stops is never made; one open goes.
    ShowMessageBoxDialogNoWait(MessageBoxCall{nullptr, kText, kCaption, MB_OK | MB_ICONHAND});
    Pump(nullptr);
    ASSERT_NE(Box(), nullptr);
    ShowMessageBoxDialogNoWait(MessageBoxCall{nullptr, "another", kCaption, MB_OK | MB_ICONHAND});
    CloseMessageBoxesNoWait();
    Pump(nullptr);
    EXPECT_EQ(Box(), nullptr);
}

// The title as the window manager draws it: the desktop's font, bold (or a
// smaller one), centred between a menu or icon, three buttons and margins.
int CaptionRoom(const char* caption) {
    QFont font = QGuiApplication::font();
    font.setBold(true);
    const QFontMetrics m(font);
    return m.horizontalAdvance(QString::fromLatin1(caption)) + 10 * m.height();
}

TEST(DialogFrames, EveryCaptionFitsItsFrameAndTheControlsKeepTheirPlaces) {
    EnsureGuiApplication();
    RegisterDialogResources(Instance());
    int widened = 0;
    for (const DialogTemplate* table : {kDialogTemplates, kEditorDialogTemplates}) {
        for (const DialogTemplate* found = table; found->name; ++found) {
            SCOPED_TRACE(found->name);
            DialogTemplate t = *found;  // laid out without its private class and menu
            t.className = nullptr;
            t.menu = nullptr;
            t.style &= ~WS_VISIBLE;
            HWND dialog = CreateDialogIndirectParam(Instance(), &t, nullptr, nullptr, 0);
            ASSERT_NE(dialog, nullptr);
            RECT client, placed{t.x, t.y, t.x + t.cx, t.y + t.cy};
            GetClientRect(dialog, &client);
            MapDialogRect(dialog, &placed);
            EXPECT_GE(client.right, CaptionRoom(t.caption)) << "\"" << t.caption << "\" is cut";
            EXPECT_GE(client.right, placed.right - placed.left) << "narrower than its template";
            EXPECT_EQ(client.bottom, placed.bottom - placed.top);
            widened += client.right > placed.right - placed.left;
            // The centre stays where the template puts it (within a pixel of rounding).
            RECT frame;
            GetWindowRect(dialog, &frame);
            const RECT in = NonClientInsets(dialog);
            const int centre = (frame.left + in.left) + client.right / 2;
            EXPECT_NEAR(centre, (placed.left + placed.right) / 2, 1);
            for (int i = 0; i < t.itemCount; ++i) {
                const DialogItemTemplate& item = t.items[i];
                RECT r{item.x, item.y, item.x + item.cx, item.y + item.cy};
                MapDialogRect(dialog, &r);
                const HWND control = dialog->children[static_cast<size_t>(i)];
                EXPECT_EQ(control->rect.left, r.left) << "control " << item.id;
                EXPECT_EQ(control->rect.right, r.right) << "control " << item.id;
            }
            DestroyWindow(dialog);
        }
    }
    EXPECT_GT(widened, 0) << "no caption was wider than its template";
}

}  // namespace
