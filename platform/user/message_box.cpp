#include "platform/user/message_box.h"

#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/user/controls.h"
#include "platform/user/dialogs.h"

namespace plat {
namespace {

MessageBoxHandler& Answerer() {
    static MessageBoxHandler answerer;
    return answerer;
}
MessageBoxHandler& Shower() {
    static MessageBoxHandler shower;
    return shower;
}
std::function<void(const MessageBoxCall&)>& ModelessShower() {
    static std::function<void(const MessageBoxCall&)> shower;
    return shower;
}
std::atomic<unsigned> g_beeps{0};

}  // namespace

int DefaultButton(UINT type) {
    static const int kButtons[][3] = {
        {IDOK, IDOK, IDOK},           // MB_OK
        {IDOK, IDCANCEL, IDCANCEL},   // MB_OKCANCEL
        {IDABORT, IDRETRY, IDIGNORE}, // MB_ABORTRETRYIGNORE
        {IDYES, IDNO, IDCANCEL},      // MB_YESNOCANCEL
        {IDYES, IDNO, IDNO},          // MB_YESNO
        {IDRETRY, IDCANCEL, IDCANCEL},// MB_RETRYCANCEL
    };
    UINT kind = type & 0x000F;
    UINT which = (type >> 8) & 0x0F;
    if (kind > 5) kind = 0;
    if (which > 2) which = 0;
    return kButtons[kind][which];
}

int MessageBox(HWND owner, const char* text, const char* caption, UINT type) {
    MessageBoxCall call{owner, text ? text : "", caption ? caption : "", type};
    if (Answerer()) return Answerer()(call);
    if (Shower()) return Shower()(call);
    std::fprintf(stderr, "[%s] %s\n", call.caption.c_str(), call.text.c_str());
    return DefaultButton(type);
}

void MessageBoxNoWait(HWND owner, const char* text, const char* caption, UINT type) {
    MessageBoxCall call{owner, text ? text : "", caption ? caption : "", type};
    if (Answerer()) {
        Answerer()(call);
        return;
    }
    if (ModelessShower()) {
        ModelessShower()(call);
        return;
    }
    std::fprintf(stderr, "[%s] %s\n", call.caption.c_str(), call.text.c_str());
}

namespace {

struct BoxButton {
    const char* text;
    int id;
};

// The buttons of each type, in order (MB_OK ... MB_RETRYCANCEL).
const std::vector<BoxButton> kBoxButtons[6] = {
    {{"OK", IDOK}},
    {{"OK", IDOK}, {"Cancel", IDCANCEL}},
    {{"&Abort", IDABORT}, {"&Retry", IDRETRY}, {"&Ignore", IDIGNORE}},
    {{"&Yes", IDYES}, {"&No", IDNO}, {"Cancel", IDCANCEL}},
    {{"&Yes", IDYES}, {"&No", IDNO}},
    {{"&Retry", IDRETRY}, {"Cancel", IDCANCEL}},
};

// The icon static's text names the icon it draws (see static.cpp).
const char* IconName(UINT type) {
    switch (type & 0xF0) {
        case MB_ICONHAND: return "STOP";
        case MB_ICONQUESTION: return "?";
        case MB_ICONEXCLAMATION: return "!";
        case MB_ICONASTERISK: return "i";
        default: return nullptr;
    }
}

// The answer a press of button `id` gives: Esc (IDCANCEL) answers a box
// without Cancel with its only button, as OK; 0 when no such button is there.
int AnswerOf(HWND dialog, int id) {
    if (id == IDCANCEL && !GetDlgItem(dialog, IDCANCEL)) return GetDlgItem(dialog, IDOK) ? IDOK : 0;
    return GetDlgItem(dialog, id) ? id : 0;
}

BOOL BoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetFocus(GetDlgItem(dialog, static_cast<int>(lParam)));
        return FALSE;
    }
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        if (const int answer = AnswerOf(dialog, LOWORD(wParam))) EndDialog(dialog, answer);
        return TRUE;
    }
    return FALSE;
}

// A box laid out as a dialog template: the strings it points to are the call's.
struct BoxLayout {
    std::vector<DialogItemTemplate> items;
    DialogTemplate dialog{};
    int defaultButton = IDOK;
};

BoxLayout LayOut(const MessageBoxCall& call) {
    BoxLayout box;
    UINT kind = call.type & 0x0F;
    if (kind > 5) kind = 0;
    const std::vector<BoxButton>& buttons = kBoxButtons[kind];
    box.defaultButton = DefaultButton(call.type);
    const char* icon = IconName(call.type);
    // The text's size in dialog units, measured in the dialog font (at most
    // 300 pixels a line, broken at words).
    const DWORD units = GetDialogBaseUnits();
    const int bx = std::max(1, static_cast<int>(LOWORD(units))), by = std::max(1, static_cast<int>(HIWORD(units)));
    RECT text{0, 0, 300, 0}, title{0, 0, 0, 0};
    if (HWND probe = CreateWindow("#32770", "", WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr, nullptr)) {
        HDC dc = GetDC(probe);
        SelectObject(dc, DialogFont("MS Sans Serif", 8));
        DrawText(dc, call.text.c_str(), -1, &text, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
        SelectObject(dc, GetStockObject(SYSTEM_FONT));
        DrawText(dc, call.caption.c_str(), -1, &title, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
        ReleaseDC(probe, dc);
        DestroyWindow(probe);
    }
    auto dluX = [&](int px) { return static_cast<short>((px * 4 + bx - 1) / bx); };
    auto dluY = [&](int px) { return static_cast<short>((px * 8 + by - 1) / by); };
    const short iconW = icon ? dluX(32) : 0, iconH = icon ? dluY(32) : 0;
    const short textX = static_cast<short>(icon ? 10 + iconW + 10 : 10);
    const short textW = dluX(text.right - text.left), textH = dluY(text.bottom - text.top);
    const short textY = static_cast<short>(10 + std::max(0, (iconH - textH) / 2));
    const short buttonsY = static_cast<short>(std::max<int>(textY + textH, 10 + iconH) + 10);
    const short buttonW = 40, buttonH = 14, gap = 6;
    const short row = static_cast<short>(buttons.size() * buttonW + (buttons.size() - 1) * gap);
    const short cx = static_cast<short>(std::max({textX + textW + 10, row + 20, dluX(title.right - title.left) + 40}));
    const short cy = static_cast<short>(buttonsY + buttonH + 8);

    if (icon) box.items.push_back({"STATIC", icon, -1, SS_ICON, 10, 10, iconW, iconH});
    box.items.push_back({"STATIC", call.text.c_str(), -1, SS_LEFT | SS_NOPREFIX, textX, textY, textW, textH});
    short x = static_cast<short>((cx - row) / 2);
    for (const BoxButton& b : buttons) {
        const DWORD style = (b.id == box.defaultButton ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP;
        box.items.push_back({"BUTTON", b.text, b.id, style, x, buttonsY, buttonW, buttonH});
        x = static_cast<short>(x + buttonW + gap);
    }
    // Centred on the screen, as 3.1 placed a box; a template places a dialog
    // from its owner's client origin.
    POINT origin{0, 0};
    if (IsWindow(call.owner)) ClientToScreen(call.owner, &origin);
    const int left = (GetSystemMetrics(SM_CXSCREEN) - cx * bx / 4) / 2 - origin.x;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - cy * by / 8) / 2 - origin.y;
    box.dialog = DialogTemplate{nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME,
                                static_cast<short>(left * 4 / bx), static_cast<short>(top * 8 / by), cx, cy, nullptr,
                                nullptr, call.caption.c_str(), 8, "MS Sans Serif", box.items.data(),
                                static_cast<int>(box.items.size())};
    return box;
}

// ---- the box that holds nobody ----

struct OpenBox {
    HWND window;
    std::string caption;
    std::string text;
};

std::vector<OpenBox>& OpenBoxes() {
    static std::vector<OpenBox> open;
    return open;
}
std::vector<MessageBoxCall>& ComingBoxes() {
    static std::vector<MessageBoxCall> coming;
    return coming;
}
UINT g_comingTimer = 0;

// No application loop hands the box its keys (IsDialogMessage is called for
// the program's own dialogs only), so its buttons take them to the dialog
// manager themselves: Return, Esc, Tab and the mnemonics work in every host.
bool g_inBoxKeys = false;

LRESULT BoxButtonProc(HWND button, UINT message, WPARAM wParam, LPARAM lParam) {
    static WNDPROC buttonProc = [] {
        WNDCLASS cls{};
        GetClassInfo(nullptr, "BUTTON", &cls);
        return cls.lpfnWndProc;
    }();
    const bool key = message == WM_KEYDOWN || message == WM_CHAR || message == WM_SYSKEYDOWN || message == WM_SYSCHAR;
    if (key && !g_inBoxKeys && IsWindow(button->parent)) {
        MSG msg{button, message, wParam, lParam, 0};
        g_inBoxKeys = true;
        IsDialogMessage(button->parent, &msg);  // may destroy the box
        g_inBoxKeys = false;
        return 0;
    }
    return CallWindowProc(buttonProc, button, message, wParam, lParam);
}

BOOL ModelessBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG:
            for (HWND control : dialog->children)
                if (strcasecmp(control->className.c_str(), "BUTTON") == 0) control->proc = BoxButtonProc;
            SetFocus(GetDlgItem(dialog, static_cast<int>(lParam)));
            return FALSE;
        case WM_COMMAND:
            // Any answer closes it: nobody waits for it.
            if (HIWORD(wParam) == BN_CLICKED && AnswerOf(dialog, LOWORD(wParam))) DestroyWindow(dialog);
            return TRUE;
        case WM_DESTROY: {
            std::vector<OpenBox>& open = OpenBoxes();
            open.erase(std::remove_if(open.begin(), open.end(), [dialog](const OpenBox& b) { return b.window == dialog; }),
                       open.end());
            return FALSE;
        }
        default: return FALSE;
    }
}

// Each box stays listed as coming until it is made, and is listed open
// before it is shown: showing lets the display's events run, and with them
// calls that may say the same failure again.
void MakeComingBoxes(HWND, UINT, UINT id, DWORD) {
    KillTimer(nullptr, id);
    std::vector<MessageBoxCall>& coming = ComingBoxes();
    while (!coming.empty()) {
        MessageBoxCall call = coming.front();
        if (!IsWindow(call.owner)) call.owner = nullptr;  // it went while the box was coming
        BoxLayout box = LayOut(call);
        HWND w = CreateDialogIndirectParam(nullptr, &box.dialog, call.owner, ModelessBoxProc, box.defaultButton);
        const auto made = std::find_if(coming.begin(), coming.end(), [&call](const MessageBoxCall& c) {
            return c.caption == call.caption && c.text == call.text;
        });
        if (made != coming.end()) coming.erase(made);
        if (!w) continue;
        OpenBoxes().push_back(OpenBox{w, call.caption, call.text});
        ShowWindow(w, SW_SHOWNORMAL);
        UpdateWindow(w);
    }
}

}  // namespace

int ShowMessageBoxDialog(const MessageBoxCall& call) {
    MessageBoxCall placed = call;
    if (!IsWindow(placed.owner)) placed.owner = nullptr;
    BoxLayout box = LayOut(placed);
    const int answer = DialogBoxIndirectParam(nullptr, &box.dialog, placed.owner, BoxProc, box.defaultButton);
    return answer > 0 ? answer : box.defaultButton;
}

void ShowMessageBoxDialogNoWait(const MessageBoxCall& call) {
    auto same = [&call](const std::string& caption, const std::string& text) {
        return caption == call.caption && text == call.text;
    };
    for (const OpenBox& b : OpenBoxes())
        if (IsWindow(b.window) && same(b.caption, b.text)) return;
    for (const MessageBoxCall& c : ComingBoxes())
        if (same(c.caption, c.text)) return;
    ComingBoxes().push_back(call);
    // Made when the thread next looks at its queue, after the caller has
    // returned; armed again each time, in case the timers were cleared.
    if (g_comingTimer) KillTimer(nullptr, g_comingTimer);
    g_comingTimer = SetTimer(nullptr, 0, 0, MakeComingBoxes);
}

void CloseMessageBoxesNoWait() {
    ComingBoxes().clear();
    std::vector<OpenBox> open = OpenBoxes();
    for (const OpenBox& b : open) DestroyWindow(b.window);
}

BOOL MessageBeep(UINT) {
    ++g_beeps;
    return TRUE;
}

void SetMessageBoxAnswerer(MessageBoxHandler answerer) { Answerer() = std::move(answerer); }
void SetMessageBoxShower(MessageBoxHandler shower) { Shower() = std::move(shower); }
void SetModelessBoxShower(std::function<void(const MessageBoxCall&)> shower) { ModelessShower() = std::move(shower); }
unsigned BeepCount() { return g_beeps.load(); }

}  // namespace plat
