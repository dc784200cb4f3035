/*
 * Builds dialogs from templates, runs modal ones and gives them their keyboard behaviour. Creation
 * makes a hidden window, attaches a DialogData to it, measures the font, sizes the window in
 * dialog units, adds the controls and then sends WM_INITDIALOG. From then on DefDlgProc offers
 * each message to the dialog's own procedure first, while Filter sees queued messages before they
 * are dispatched and turns Tab, Enter, Escape and mnemonics into focus moves and commands. A modal
 * dialog pumps messages in a nested loop until EndDialog marks its data as ended. Handlers may
 * destroy the dialog at many points, so the code asks IsWindow and DialogOf again after calling
 * them.
 */
#include "platform/user/dialogs.h"

#include <strings.h>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/user/controls.h"
#include "platform/user/menus.h"
#include "platform/user/message_box.h"

namespace plat {
namespace {

// What the dialog manager keeps per dialog (behind the window's `extra`).
struct DialogData {
    DLGPROC proc = nullptr;
    bool modal = false;
    // Set by EndDialog and polled by the modal loop, which does the actual destroying.
    bool ended = false;
    int result = 0;
    // 0 means that no default button is known; DM_GETDEFID then answers 0 and Enter falls back to
    // IDOK.
    int defId = 0;
    // The child that had the focus when the dialog was deactivated. It may have been destroyed
    // since, so it is checked before use.
    HWND lastFocus = nullptr;
    HFONT font = nullptr;
    int baseX = 6;
    int baseY = 13;
};

// Marks an `extra` block as a DialogExtra. It must stay the first member, since DialogOf reads it
// before it trusts the rest.
constexpr uint32_t kDialogMagic = 0xD1A1060Fu;
struct DialogExtra {
    uint32_t magic = kDialogMagic;
    DialogData data;
};

std::map<HINSTANCE, const DialogTemplate*>& Templates() {
    // A local static is built on first use, so tables can be registered from static initialisers
    // of other files, whatever their order.
    static std::map<HINSTANCE, const DialogTemplate*> templates;
    return templates;
}

std::function<void(HWND)>& ModalHook() {
    static std::function<void(HWND)> hook;
    return hook;
}

DialogData* DialogOf(HWND w) {
    if (!IsWindow(w) || w->parent || !w->extra) return nullptr;
    auto* e = static_cast<DialogExtra*>(w->extra);
    return e->magic == kDialogMagic ? &e->data : nullptr;
}

bool SameName(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

// The width is the average over the 52 letters, rounded: an extent of 312 gives 312 / 26 = 12,
// then (12 + 1) / 2 = 6. Both units are at least 1, so scaling by them cannot collapse a whole
// dialog to nothing.
void BaseUnits(HWND window, HFONT font, int* x, int* y) {
    HDC dc = GetDC(window);
    SelectObject(dc, font);
    SIZE s{0, 0};
    static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    GetTextExtentPoint(dc, kLetters, 52, &s);
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    ReleaseDC(window, dc);
    *x = std::max<int>(1, (s.cx / 26 + 1) / 2);
    *y = std::max(1, tm.tmHeight);
}

bool TakesTab(HWND w) { return w->visible && w->enabled && (w->style & WS_TABSTOP); }

HWND FirstTabStop(HWND dialog) {
    for (HWND kid : dialog->children)
        if (TakesTab(kid)) return kid;
    return nullptr;
}

void FocusControl(HWND control) {
    SetFocus(control);
    // A control that reports DLGC_HASSETSEL gets its whole text selected, so typing replaces it.
    if (SendMessage(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) SendMessage(control, EM_SETSEL, 0, -1);
}

HWND DefaultButton(HWND dialog) {
    LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
    // The high word tells a real id from the plain 0 of a dialog without a default; in that case
    // IDOK is tried. The result is null when the dialog has no such control.
    int id = HIWORD(static_cast<uintptr_t>(def)) == DC_HASDEFID ? LOWORD(static_cast<uintptr_t>(def)) : IDOK;
    return GetDlgItem(dialog, id);
}

// Unlike TakesTab this does not ask for WS_TABSTOP, so a label can lead to a control that Tab
// passes over.
bool TakesFocus(HWND w) {
    return w->visible && w->enabled && !(SendMessage(w, WM_GETDLGCODE, 0, 0) & DLGC_STATIC);
}

// The letter a control's text marks with '&' (lower case), or 0.
char MnemonicOf(HWND w) {
    const std::string& t = w->text;
    // "&&" stands for a literal ampersand and both characters are skipped: "Save && E&xit" gives
    // 'x'. A lone '&' at the end marks nothing.
    for (size_t i = 0; i + 1 < t.size(); ++i) {
        if (t[i] != '&') continue;
        if (t[i + 1] != '&') return static_cast<char>(std::tolower(static_cast<unsigned char>(t[i + 1])));
        ++i;
    }
    return 0;
}

// The control whose mnemonic is `letter`, searched from the one after the
// focus (so a letter shared by two controls goes round them): a button is
// pressed (a check box or radio button takes the focus too); a label gives
// the focus to the control that follows it.
bool PressMnemonic(HWND dialog, char letter) {
    letter = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    // 0 is also MnemonicOf's answer for "no mnemonic", so without this test it would match the
    // first usable control that has none.
    if (!letter) return false;
    const std::vector<HWND>& kids = dialog->children;
    const size_t n = kids.size();
    auto focus = std::find(kids.begin(), kids.end(), GetFocus());
    // With five children and the focus on index 3 the order is 4, 0, 1, 2, 3: the focused control
    // comes last, and is found again if nobody else has the letter. Without a focused child the
    // search starts at 0.
    size_t start = focus == kids.end() ? 0 : static_cast<size_t>(focus - kids.begin()) + 1;
    for (size_t k = 0; k < n; ++k) {
        HWND w = kids[(start + k) % n];
        if (!w->visible || !w->enabled || MnemonicOf(w) != letter) continue;
        LRESULT code = SendMessage(w, WM_GETDLGCODE, 0, 0);
        if (code & DLGC_STATIC) {
            // This search does not wrap round. If nothing after the label can take the focus, the
            // letter still counts as used.
            for (size_t j = (start + k) % n + 1; j < n; ++j)
                if (TakesFocus(kids[j])) {
                    FocusControl(kids[j]);
                    break;
                }
            return true;
        }
        if (code & DLGC_BUTTON) {
            if (!(code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) SetFocus(w);
            // The click may run a handler that destroys the dialog, so nothing here touches `kids`
            // or `w` afterwards.
            SendMessage(w, BM_CLICK, 0, 0);
            return true;
        }
        FocusControl(w);
        return true;
    }
    return false;
}

// FALSE means the message is not for this dialog and the caller must dispatch it. TRUE means it
// was either consumed here or already dispatched, so the caller must not do so again.
BOOL Filter(HWND dialog, MSG* msg) {
    if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
    if (msg->message == WM_KEYDOWN) {
        LRESULT code = SendMessage(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        switch (msg->wParam) {
            case VK_TAB:
                if (code & (DLGC_WANTTAB | DLGC_WANTALLKEYS)) break;
                if (HWND next = GetNextDlgTabItem(dialog, GetFocus(), GetKeyState(VK_SHIFT) < 0)) FocusControl(next);
                // Tab is consumed even when there is no tab stop to go to.
                return TRUE;
            case VK_RETURN: {
                if (code & DLGC_WANTALLKEYS) break;
                HWND button = GetFocus();
                LRESULT focusCode = button && IsChild(dialog, button) ? SendMessage(button, WM_GETDLGCODE, 0, 0) : 0;
                // A focused push button wins over the default button; with the focus on another
                // kind of control, Enter goes to the default one.
                if (!(focusCode & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))) button = DefaultButton(dialog);
                int id = button ? button->id : IDOK;
                // A disabled button must not be triggered from the keyboard, so its command is
                // replaced by a beep.
                if (button && !button->enabled) {
                    MessageBeep(0);
                    return TRUE;
                }
                SendMessage(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(button));
                return TRUE;
            }
            case VK_ESCAPE: {
                if (code & DLGC_WANTALLKEYS) break;
                HWND cancel = GetDlgItem(dialog, IDCANCEL);
                SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
                return TRUE;
            }
            default: break;
        }
    } else if (msg->message == WM_CHAR && (msg->wParam == '\t' || msg->wParam == '\r' || msg->wParam == 0x1B)) {
        // The key-down of Tab, Enter or Escape has already done the work, so its character is
        // dropped unless the control wants all keys.
        LRESULT code = SendMessage(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        if (!(code & DLGC_WANTALLKEYS)) return TRUE;
    } else if (msg->message == WM_SYSCHAR || msg->message == WM_CHAR) {
        // A mnemonic: Alt+letter anywhere, the plain letter where the focus takes no characters.
        LRESULT code = SendMessage(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        if (msg->message == WM_SYSCHAR || !(code & (DLGC_WANTCHARS | DLGC_WANTALLKEYS))) {
            if (PressMnemonic(dialog, static_cast<char>(msg->wParam))) return TRUE;
            // A plain letter that matches no mnemonic falls through to the normal dispatch below;
            // Alt+letter ends here.
            if (msg->message == WM_SYSCHAR) {
                // No control has it: the menu bar's item with that mnemonic, if any.
                if (!OpenMenuByMnemonic(dialog, static_cast<char>(msg->wParam))) MessageBeep(0);
                return TRUE;
            }
        }
    }
    DispatchMessage(msg);
    return TRUE;
}

// Constructing the global object hands Filter over during static initialisation, so no explicit
// set-up call is needed.
struct FilterInstaller {
    FilterInstaller() { SetDialogMessageFilter(Filter); }
} g_installFilter;

}  // namespace

// Only the pointer is kept, so the table must outlive its use. Registering the same instance again
// replaces its table.
void RegisterDialogTemplates(HINSTANCE instance, const DialogTemplate* table) { Templates()[instance] = table; }

const DialogTemplate* FindDialogTemplate(HINSTANCE instance, const char* name) {
    auto it = Templates().find(instance);
    if (it == Templates().end() || !name) return nullptr;
    // The table ends at the entry whose name is null.
    for (const DialogTemplate* t = it->second; t->name; ++t)
        if (SameName(t->name, name)) return t;
    return nullptr;
}

DWORD GetDialogBaseUnits() {
    // Measured with the standard dialog font on a throw-away window.
    static DWORD units = 0;
    if (units) return units;
    HWND w = CreateWindow("#32770", "", WS_POPUP, 0, 0, 10, 10, nullptr, 0, nullptr, nullptr);
    int x = 6, y = 13;
    if (w) {
        BaseUnits(w, DialogFont("MS Sans Serif", 8), &x, &y);
        DestroyWindow(w);
    }
    // Width in the low word, height in the high word: 6 and 13 give 0x000D0006. As neither is 0, a
    // zero in `units` can stand for "not measured yet".
    units = static_cast<DWORD>(x) | (static_cast<DWORD>(y) << 16);
    return units;
}

BOOL MapDialogRect(HWND dialog, RECT* rect) {
    DialogData* d = DialogOf(dialog);
    if (!rect) return FALSE;
    int bx = d ? d->baseX : LOWORD(GetDialogBaseUnits());
    int by = d ? d->baseY : HIWORD(GetDialogBaseUnits());
    // A horizontal unit is a quarter of the base width, a vertical one an eighth of the base
    // height. With 6 by 13, x = 50 becomes 75 and y = 14 becomes 22. The edges are scaled, not the
    // size, so equal widths can differ by a pixel: 1 to 4 maps to 1 to 6, 5 wide, while 0 to 3
    // maps to 0 to 4.
    rect->left = rect->left * bx / 4;
    rect->right = rect->right * bx / 4;
    rect->top = rect->top * by / 8;
    rect->bottom = rect->bottom * by / 8;
    return TRUE;
}

HWND CreateDialog(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc) {
    return CreateDialogParam(instance, name, owner, proc, 0);
}

HWND CreateDialogParam(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc, LPARAM param) {
    return CreateDialogIndirectParam(instance, FindDialogTemplate(instance, name), owner, proc, param);
}

HWND CreateDialogIndirectParam(HINSTANCE instance, const DialogTemplate* t, HWND owner, DLGPROC proc, LPARAM param) {
    if (!t) return nullptr;
    HMENU menu = t->menu ? LoadMenu(instance, t->menu) : nullptr;
    if (t->menu && !menu) return nullptr;
    const char* cls = t->className ? t->className : "#32770";
    // Kept hidden until the controls exist and WM_INITDIALOG has run. The size starts at zero
    // because the base units can be measured only once there is a window.
    DWORD style = (t->style & ~WS_VISIBLE) | WS_POPUP;
    HWND dialog = CreateWindow(cls, t->caption ? t->caption : "", style, 0, 0, 0, 0, owner,
                               reinterpret_cast<uintptr_t>(menu), instance, nullptr);
    if (!dialog) {
        if (menu) DestroyMenu(menu);
        return nullptr;
    }
    auto* extra = new DialogExtra;
    // Attached after CreateWindow returns, so messages sent during creation find no DialogData and
    // get the default handling without reaching `proc`.
    dialog->extra = extra;
    DialogData& d = extra->data;
    d.proc = proc;
    d.font = DialogFont(t->faceName ? t->faceName : "MS Sans Serif", t->pointSize ? t->pointSize : 8);
    // Must come before the MapDialogRect calls below, which scale by these units.
    BaseUnits(dialog, d.font, &d.baseX, &d.baseY);

    // Place it: the template gives the client area, relative to the owner's client area.
    RECT client{t->x, t->y, t->x + t->cx, t->y + t->cy};
    MapDialogRect(dialog, &client);
    // Without an owner the origin stays at 0, 0 and the template's position is taken as screen
    // coordinates.
    POINT origin{0, 0};
    if (IsWindow(owner)) ClientToScreen(owner, &origin);
    // A caption wider than the template would be cut by the display's frame:
    // the dialog grows to show it, about its centre (never past the screen's
    // left edge); the controls keep their places.
    if ((style & WS_CAPTION) == WS_CAPTION) {
        const LONG grow = CaptionClientWidth(t->caption) - (client.right - client.left);
        if (grow > 0) {
            // Half of the growth goes to the left, but not past screen x = 0, which is -origin.x
            // here; a dialog that already starts further left is not moved right. From 10 to 210
            // with origin 0 and a growth of 60, the left edge would be -20 and is held at 0, and
            // the right becomes 210 + 60 - 10 = 260, so the full width is still gained.
            const LONG left = std::max<LONG>(std::min<LONG>(client.left, -origin.x), client.left - grow / 2);
            client.right += grow - (client.left - left);
            client.left = left;
        }
    }
    RECT in = NonClientInsets(dialog);
    // MoveWindow takes the outer rectangle, so the frame's insets are added round the client area.
    MoveWindow(dialog, origin.x + client.left - in.left, origin.y + client.top - in.top,
               (client.right - client.left) + in.left + in.right, (client.bottom - client.top) + in.top + in.bottom,
               FALSE);

    for (int i = 0; i < t->itemCount; ++i) {
        const DialogItemTemplate& it = t->items[i];
        RECT r{it.x, it.y, it.x + it.cx, it.y + it.cy};
        MapDialogRect(dialog, &r);
        HWND control = CreateWindow(it.className, it.text ? it.text : "", it.style | WS_CHILD | WS_VISIBLE, r.left,
                                    r.top, r.right - r.left, r.bottom - r.top, dialog,
                                    static_cast<uintptr_t>(static_cast<WORD>(it.id)), instance, nullptr);
        if (!control) {
            DestroyWindow(dialog);
            return nullptr;
        }
        // The creation parameter carried only 16 bits of the id: -1 went in as 65535. The
        // template's value is put back, so that look-ups by it match.
        control->id = it.id;
        SendMessage(control, WM_SETFONT, reinterpret_cast<WPARAM>(d.font), 0);
        // The low four bits of a button's style hold its kind. If several buttons are marked as
        // default, the last one counts.
        if (std::string(it.className) == "BUTTON" && (it.style & 0x0F) == BS_DEFPUSHBUTTON) d.defId = it.id;
    }
    if (proc) {
        HWND first = FirstTabStop(dialog);
        // A nonzero answer asks for the focus to go to the first tab stop; zero leaves it as the
        // procedure set it. The handler may have destroyed that control or the whole dialog, hence
        // the checks here and below.
        if (SendMessage(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && first && IsWindow(first))
            FocusControl(first);
    }
    if (IsWindow(dialog) && (t->style & WS_VISIBLE)) {
        // Painted at once: a message window ("please wait") is shown while its owner is busy.
        ShowWindow(dialog, SW_SHOWNORMAL);
        UpdateWindow(dialog);
    }
    return IsWindow(dialog) ? dialog : nullptr;
}

int DialogBox(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc) {
    return DialogBoxParam(instance, name, owner, proc, 0);
}

int DialogBoxParam(HINSTANCE instance, const char* name, HWND owner, DLGPROC proc, LPARAM param) {
    return DialogBoxIndirectParam(instance, FindDialogTemplate(instance, name), owner, proc, param);
}

int DialogBoxIndirectParam(HINSTANCE instance, const DialogTemplate* t, HWND owner, DLGPROC proc, LPARAM param) {
    if (!t) return -1;
    DialogTemplate hidden = *t;
    // The copy keeps creation from showing the dialog, which appears only once its owner is
    // disabled, and not at all if WM_INITDIALOG already called EndDialog.
    hidden.style &= ~WS_VISIBLE;
    HWND dialog = CreateDialogIndirectParam(instance, &hidden, owner, proc, param);
    if (!dialog) return -1;
    DialogData* d = DialogOf(dialog);
    d->modal = true;
    bool ownerWasEnabled = IsWindow(owner) && IsWindowEnabled(owner);
    if (ownerWasEnabled) EnableWindow(owner, FALSE);
    if (!d->ended) ShowWindow(dialog, SW_SHOWNORMAL);
    if (ModalHook()) ModalHook()(dialog);
    // The data is looked up anew on each pass, because a handled message may have destroyed the
    // window and freed it.
    while (IsWindow(dialog) && DialogOf(dialog) && !DialogOf(dialog)->ended) {
        MSG msg;
        // WM_QUIT is posted again for the outer loop. The result is then still 0, unless EndDialog
        // had set another.
        if (!GetMessage(&msg, nullptr, 0, 0)) {
            PostQuitMessage(static_cast<int>(msg.wParam));  // the application's loop ends too
            break;
        }
        if (!IsDialogMessage(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    // Read before DestroyWindow, which takes the dialog's data with it; -1 if the window has
    // already gone.
    int result = IsWindow(dialog) && DialogOf(dialog) ? DialogOf(dialog)->result : -1;
    // The owner is enabled before the dialog is destroyed, since a disabled window could not take
    // the activation back. An owner that was disabled beforehand stays so.
    if (ownerWasEnabled && IsWindow(owner)) EnableWindow(owner, TRUE);
    if (IsWindow(dialog)) DestroyWindow(dialog);
    if (IsWindow(owner) && IsWindowVisible(owner)) SetActiveWindow(owner);
    return result;
}

// Only marks and hides the dialog. A modal loop then sees `ended` and destroys the window; a
// modeless dialog stays hidden until its creator destroys it.
BOOL EndDialog(HWND dialog, int result) {
    DialogData* d = DialogOf(dialog);
    if (!d) return FALSE;
    d->ended = true;
    d->result = result;
    ShowWindow(dialog, SW_HIDE);
    return TRUE;
}

LRESULT DefDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    DialogData* d = DialogOf(dialog);
    if (d && d->proc) {
        BOOL handled = d->proc(dialog, message, wParam, lParam);
        // A nonzero return is itself the message's result. If the procedure destroyed the dialog,
        // the default handling must not run on it.
        if (handled || !IsWindow(dialog)) return handled;
        d = DialogOf(dialog);
    }
    switch (message) {
        case WM_ERASEBKGND: {
            RECT r;
            GetClientRect(dialog, &r);
            FillRect(reinterpret_cast<HDC>(wParam), &r, BrushOfBackground(COLOR_WINDOW + 1));
            return 1;
        }
        // Closing becomes a Cancel command, which is posted, so the dialog's procedure decides
        // what happens. If it ignores the command the dialog stays open.
        case WM_CLOSE: {
            HWND cancel = GetDlgItem(dialog, IDCANCEL);
            if (cancel && !cancel->enabled) {
                MessageBeep(0);
                return 0;
            }
            PostMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
            return 0;
        }
        case WM_ACTIVATE:
            if (!d) return DefWindowProc(dialog, message, wParam, lParam);
            if (LOWORD(wParam)) {
                HWND target = IsWindow(d->lastFocus) && IsChild(dialog, d->lastFocus) ? d->lastFocus : FirstTabStop(dialog);
                // A focus already inside the dialog is left alone; otherwise it returns to the
                // remembered control or the first tab stop.
                if (target && !IsChild(dialog, GetFocus())) SetFocus(target);
                else if (!target && !GetFocus()) SetFocus(dialog);
            } else if (IsChild(dialog, GetFocus())) {
                d->lastFocus = GetFocus();
            }
            return 0;
        case WM_SETFOCUS:
            if (d) {
                HWND target = IsWindow(d->lastFocus) && IsChild(dialog, d->lastFocus) ? d->lastFocus : FirstTabStop(dialog);
                if (target) SetFocus(target);
            }
            return 0;
        case DM_GETDEFID:
            return d && d->defId ? static_cast<LRESULT>(MAKELPARAM(d->defId, DC_HASDEFID)) : 0;
        case DM_SETDEFID:
            if (d) {
                // The old button is restyled first, so setting the same id again still leaves that
                // button with the default style.
                if (HWND old = GetDlgItem(dialog, d->defId)) SendMessage(old, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
                d->defId = static_cast<int>(wParam);
                if (HWND now = GetDlgItem(dialog, d->defId)) SendMessage(now, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
            }
            return 1;
        case WM_NEXTDLGCTL: {
            // With lParam set, wParam is the window to focus; otherwise it is the direction,
            // nonzero meaning backwards.
            HWND target = lParam ? reinterpret_cast<HWND>(wParam) : GetNextDlgTabItem(dialog, GetFocus(), wParam != 0);
            if (IsWindow(target)) FocusControl(target);
            return 0;
        }
        case WM_GETFONT: return d ? reinterpret_cast<LRESULT>(d->font) : 0;
        case WM_COMMAND:
        case WM_INITDIALOG:
            return 0;
        default: return DefWindowProc(dialog, message, wParam, lParam);
    }
}

LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessage(GetDlgItem(dialog, id), message, wParam, lParam);
}

BOOL SetDlgItemText(HWND dialog, int id, const char* text) { return SetWindowText(GetDlgItem(dialog, id), text); }

int GetDlgItemText(HWND dialog, int id, char* buffer, int size) {
    return GetWindowText(GetDlgItem(dialog, id), buffer, size);
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    char text[16];
    // Values are cut to 16 bits: 65535 is written as "-1" when signed and as "65535" when
    // unsigned.
    if (isSigned) std::snprintf(text, sizeof text, "%d", static_cast<int>(static_cast<int16_t>(value)));
    else std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(static_cast<uint16_t>(value)));
    return SetDlgItemText(dialog, id, text);
}

UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    char text[32];
    GetDlgItemText(dialog, id, text, sizeof text);
    const char* p = text;
    while (*p == ' ') ++p;
    char* end = nullptr;
    long v = std::strtol(p, &end, 10);
    // The number must fit 16 bits: signed -32768 to 32767, unsigned 0 to 65535. Empty text,
    // "70000" and "12a" all fail and give 0, which only `translated` tells from a real 0. Spaces
    // on either side are accepted.
    bool ok = end != p && (isSigned || v >= 0) && (isSigned ? (v >= -32768 && v <= 32767) : v <= 65535);
    while (end && *end == ' ') ++end;
    if (end && *end) ok = false;
    if (translated) *translated = ok ? TRUE : FALSE;
    return ok ? static_cast<UINT>(v) : 0;
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    return GetDlgItem(dialog, id) ? (SendDlgItemMessage(dialog, id, BM_SETCHECK, check, 0), TRUE) : FALSE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    return static_cast<UINT>(SendDlgItemMessage(dialog, id, BM_GETCHECK, 0, 0));
}

BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
    // Walks every id in the range, so the group's ids must be consecutive; ids without a control
    // are skipped. A `check` outside the range clears the whole group.
    for (int id = first; id <= last; ++id) CheckDlgButton(dialog, id, id == check ? 1 : 0);
    return TRUE;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    if (!IsWindow(dialog)) return nullptr;
    std::vector<HWND> stops;
    for (HWND kid : dialog->children)
        if (TakesTab(kid)) stops.push_back(kid);
    if (stops.empty()) return nullptr;
    auto it = std::find(stops.begin(), stops.end(), control);
    if (it == stops.end()) return previous ? stops.back() : stops.front();
    long i = it - stops.begin();
    long n = static_cast<long>(stops.size());
    // Adding n - 1 steps back without going negative: of four stops, the one before index 0 is (0
    // + 3) % 4 = 3, and the one after index 3 is (3 + 1) % 4 = 0.
    return stops[static_cast<size_t>((i + (previous ? n - 1 : 1)) % n)];
}

void ReleaseDialogData(HWND window) {
    // DialogOf's marker check leaves the `extra` of other windows alone, and clearing the pointer
    // makes a second call harmless.
    if (DialogOf(window)) {
        delete static_cast<DialogExtra*>(window->extra);
        window->extra = nullptr;
    }
}

void SetModalDialogHook(std::function<void(HWND)> hook) { ModalHook() = std::move(hook); }

}  // namespace plat
