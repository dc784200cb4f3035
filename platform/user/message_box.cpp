#include "platform/user/message_box.h"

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

BOOL BoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetFocus(GetDlgItem(dialog, static_cast<int>(lParam)));
        return FALSE;
    }
    if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
        const int id = LOWORD(wParam);
        // Esc (IDCANCEL) answers a box without Cancel with its only button, as OK.
        if (id == IDCANCEL && !GetDlgItem(dialog, IDCANCEL)) {
            if (GetDlgItem(dialog, IDOK)) EndDialog(dialog, IDOK);
            return TRUE;
        }
        if (GetDlgItem(dialog, id)) EndDialog(dialog, id);
        return TRUE;
    }
    return FALSE;
}

}  // namespace

int ShowMessageBoxDialog(const MessageBoxCall& call) {
    UINT kind = call.type & 0x0F;
    if (kind > 5) kind = 0;
    const std::vector<BoxButton>& buttons = kBoxButtons[kind];
    const int def = DefaultButton(call.type);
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

    std::vector<DialogItemTemplate> items;
    if (icon) items.push_back({"STATIC", icon, -1, SS_ICON, 10, 10, iconW, iconH});
    items.push_back({"STATIC", call.text.c_str(), -1, SS_LEFT | SS_NOPREFIX, textX, textY, textW, textH});
    short x = static_cast<short>((cx - row) / 2);
    for (const BoxButton& b : buttons) {
        const DWORD style = (b.id == def ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | WS_TABSTOP;
        items.push_back({"BUTTON", b.text, b.id, style, x, buttonsY, buttonW, buttonH});
        x = static_cast<short>(x + buttonW + gap);
    }
    // Centred on the screen, as 3.1 placed a box; a template places a dialog
    // from its owner's client origin.
    HWND owner = IsWindow(call.owner) ? call.owner : nullptr;
    POINT origin{0, 0};
    if (owner) ClientToScreen(owner, &origin);
    const int left = (GetSystemMetrics(SM_CXSCREEN) - cx * bx / 4) / 2 - origin.x;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - cy * by / 8) / 2 - origin.y;
    const DialogTemplate t{nullptr, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME, static_cast<short>(left * 4 / bx),
                           static_cast<short>(top * 8 / by), cx, cy, nullptr, nullptr, call.caption.c_str(), 8,
                           "MS Sans Serif", items.data(), static_cast<int>(items.size())};
    const int answer = DialogBoxIndirectParam(nullptr, &t, owner, BoxProc, def);
    return answer > 0 ? answer : def;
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
