#include "platform/user/message_box.h"

#include <atomic>
#include <cstdio>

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

BOOL MessageBeep(UINT) {
    ++g_beeps;
    return TRUE;
}

void SetMessageBoxAnswerer(MessageBoxHandler answerer) { Answerer() = std::move(answerer); }
void SetMessageBoxShower(MessageBoxHandler shower) { Shower() = std::move(shower); }
void SetModelessBoxShower(std::function<void(const MessageBoxCall&)> shower) { ModelessShower() = std::move(shower); }
unsigned BeepCount() { return g_beeps.load(); }

}  // namespace plat
