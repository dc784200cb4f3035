// The help window, as WinHelp 3.1 showed a help file: a window titled
// "<file> - Help" with a button bar (Contents, Back, Print) above the topic
// text. The bar and its buttons are USER's; the text is drawn by the display
// backend's HTML view laid over the area below the bar (help_view.h).
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <pwd.h>
#include <string>
#include <unistd.h>

#include "platform/kernel/files.h"
#include "platform/qt/help_view.h"
#include "platform/user/controls.h"
#include "platform/user/dialogs.h"
#include "platform/user/help.h"
#include "platform/user/message_box.h"
#include "platform/user/user.h"

namespace plat {
namespace {

constexpr int IDC_HELP_BAR_LINE = 0x0110;

// Dialog units: with 8-point MS Sans Serif the client area is 600 x 520 pixels.
const DialogItemTemplate kHelpItems[] = {
    {"BUTTON", "&Contents", IDC_HELP_CONTENTS, BS_PUSHBUTTON | WS_TABSTOP, 2, 2, 40, 14},
    {"BUTTON", "&Back", IDC_HELP_BACK, BS_PUSHBUTTON | WS_TABSTOP, 44, 2, 40, 14},
    {"BUTTON", "&Print", IDC_HELP_PRINT, BS_PUSHBUTTON | WS_TABSTOP, 86, 2, 40, 14},
    {"STATIC", "", IDC_HELP_BAR_LINE, SS_BLACKRECT, 0, 18, 400, 1},
    {"STATIC", "", IDC_HELP_TOPIC, SS_WHITERECT, 0, 19, 400, 301},
};
const DialogTemplate kHelpTemplate{"WinHelp", WS_POPUP | WS_CAPTION | WS_SYSMENU, 16, 12, 400, 320, nullptr,
                                   nullptr, "Help", 8, "MS Sans Serif", kHelpItems,
                                   static_cast<int>(std::size(kHelpItems))};

// One help window for the process, as WinHelp kept one.
struct HelpState {
    HWND window = nullptr;
    std::string path;
};
HelpState& H() {
    static HelpState state;
    return state;
}

std::string ReadWhole(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The user's own folder, where a printed topic goes when there is no printer.
std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    return ".";
}

void PrintTopic(HWND window) {
    const std::string document = ReadWhole(H().path);
    if (document.empty()) {
        MessageBox(window, ("Cannot read the help file " + H().path + ".").c_str(), "Help", MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    const std::string html = HelpTopicHtml(document, TopicViewAnchor(GetDlgItem(window, IDC_HELP_TOPIC)));
    std::string name = BaseName(H().path);
    name = name.substr(0, name.rfind('.'));
    HCURSOR previous = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    std::string where;
    const PrintOutcome outcome = PrintHtml(html, name + " Help", HomeFolder(), name + "-help", &where);
    SetCursor(previous);
    switch (outcome) {
        case PrintOutcome::Printer:
            MessageBox(window, ("The topic was sent to the printer " + where + ".").c_str(), "Help",
                       MB_OK | MB_ICONASTERISK);
            return;
        case PrintOutcome::PdfFile:
            MessageBox(window, ("No printer is set up. The topic was written to " + where + ".").c_str(), "Help",
                       MB_OK | MB_ICONASTERISK);
            return;
        case PrintOutcome::Failed:
            MessageBox(window, ("The topic could not be printed" + (where.empty() ? "" : " to " + where) + ".").c_str(),
                       "Help", MB_OK | MB_ICONEXCLAMATION);
            return;
    }
}

// WinHelp ran its own loop, which gave the window's keys to the dialog
// manager; here the loop is the host's, so the window hands Alt+letter (the
// buttons' mnemonics) to it itself. The buttons keep no focus, as WinHelp's
// did not: the keyboard stays with the topic text.
bool& RoutingKeys() {
    static bool routing = false;
    return routing;
}

BOOL HelpProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SYSCHAR: {
            if (RoutingKeys()) return FALSE;
            RoutingKeys() = true;
            MSG msg{window, message, wParam, lParam, 0};
            IsDialogMessage(window, &msg);
            RoutingKeys() = false;
            return TRUE;
        }
        case WM_INITDIALOG: return FALSE;  // the topic text takes the focus, not a button
        case WM_COMMAND:
            if (GetParent(GetFocus()) == window) SetFocus(nullptr);
            TopicViewFocus(GetDlgItem(window, IDC_HELP_TOPIC));
            switch (LOWORD(wParam)) {
                case IDC_HELP_CONTENTS: TopicViewHome(GetDlgItem(window, IDC_HELP_TOPIC)); return TRUE;
                case IDC_HELP_BACK: TopicViewBack(GetDlgItem(window, IDC_HELP_TOPIC)); return TRUE;
                case IDC_HELP_PRINT: PrintTopic(window); return TRUE;
                case IDCANCEL: DestroyWindow(window); return TRUE;  // closed from its frame
                default: return FALSE;
            }
        case WM_DESTROY:
            DetachTopicView(GetDlgItem(window, IDC_HELP_TOPIC));
            if (H().window == window) H() = HelpState{};
            return TRUE;
        default: return FALSE;
    }
}

}  // namespace

HWND OpenHelpWindow(const std::string& path, UINT command) {
    if (IsWindow(H().window) && H().path != path) DestroyWindow(H().window);
    if (!IsWindow(H().window)) {
        HWND window = CreateDialogIndirectParam(nullptr, &kHelpTemplate, nullptr, HelpProc, 0);
        if (!window) return nullptr;
        H().window = window;
        H().path = path;
        SetWindowText(window, (BaseName(path) + " - Help").c_str());
        HWND back = GetDlgItem(window, IDC_HELP_BACK);
        // Back is grayed while there is no topic to go back to, as WinHelp's was.
        TopicViewEvents events;
        events.historyChanged = [back](bool can) {
            if (IsWindow(back)) EnableWindow(back, can ? TRUE : FALSE);
        };
        events.mnemonic = [window](char letter) {
            if (IsWindow(window)) SendMessage(window, WM_SYSCHAR, static_cast<WPARAM>(letter), 0);
        };
        if (!AttachTopicView(GetDlgItem(window, IDC_HELP_TOPIC), path, std::move(events))) {
            DestroyWindow(window);
            return nullptr;
        }
        ShowWindow(window, SW_SHOWNORMAL);
        if (GetParent(GetFocus()) == window) SetFocus(nullptr);
        UpdateWindow(window);
    } else if (command == HELP_CONTENTS) {
        TopicViewHome(GetDlgItem(H().window, IDC_HELP_TOPIC));
    }
    SetActiveWindow(H().window);
    return H().window;
}

void CloseHelpWindow() {
    if (IsWindow(H().window)) DestroyWindow(H().window);
    H() = HelpState{};
}

std::string HelpTopicHtml(const std::string& document, const std::string& anchor) {
    const size_t bodyTag = document.find("<body");
    const size_t bodyStart = bodyTag == std::string::npos ? std::string::npos : document.find('>', bodyTag);
    if (bodyStart == std::string::npos) return document;
    const std::string head = document.substr(0, bodyStart + 1);
    size_t end = document.find("</body>", bodyStart);
    if (end == std::string::npos) end = document.size();
    // A topic runs from its heading to the next one; the contents from the top to the first.
    size_t from = bodyStart + 1;
    if (!anchor.empty()) {
        const size_t id = document.find("id=\"" + anchor + "\"", bodyStart);
        if (id != std::string::npos && id < end) {
            const size_t heading = document.rfind("<h2", id);
            if (heading != std::string::npos && heading > bodyStart) from = heading;
        }
    }
    size_t to = document.find("<h2", from + 1);
    if (to == std::string::npos || to > end) to = end;
    return head + document.substr(from, to - from) + "\n</body>\n</html>\n";
}

}  // namespace plat
