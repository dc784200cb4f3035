// Message boxes. Tests install an answerer that records each box and gives
// the answer they want; with no answerer and no display the text goes to
// standard error and the default button is taken. A display backend (Qt)
// can install itself as the shower.
#pragma once

#include <functional>
#include <string>

#include "platform/types.h"

namespace plat {

constexpr UINT MB_OK = 0x0000;
constexpr UINT MB_OKCANCEL = 0x0001;
constexpr UINT MB_YESNOCANCEL = 0x0003;
constexpr UINT MB_YESNO = 0x0004;
constexpr UINT MB_RETRYCANCEL = 0x0005;
constexpr UINT MB_ICONHAND = 0x0010;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x0020;
constexpr UINT MB_ICONEXCLAMATION = 0x0030;
constexpr UINT MB_ICONASTERISK = 0x0040;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_DEFBUTTON1 = 0x0000;
constexpr UINT MB_DEFBUTTON2 = 0x0100;
constexpr UINT MB_DEFBUTTON3 = 0x0200;
constexpr UINT MB_APPLMODAL = 0x0000;
constexpr UINT MB_SYSTEMMODAL = 0x1000;
constexpr UINT MB_TASKMODAL = 0x2000;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

struct MessageBoxCall {
    HWND owner;
    std::string text;
    std::string caption;
    UINT type;
};

using MessageBoxHandler = std::function<int(const MessageBoxCall&)>;

int MessageBox(HWND owner, const char* text, const char* caption, UINT type);
BOOL MessageBeep(UINT type);

// A box that holds nobody: the call returns at once. An answerer still
// gets it (and its answer is dropped); a display shows it as a window of
// its own that goes when OK is pressed, never a second one with the same
// caption and text while the first is open; otherwise the text goes to
// standard error. For failure reports made inside another program's call.
void MessageBoxNoWait(HWND owner, const char* text, const char* caption, UINT type);

// The button a box takes when nobody answers it.
int DefaultButton(UINT type);

// Every box goes to the answerer (null removes it): tests, and hosts that
// run the source without a display and report its boxes themselves.
void SetMessageBoxAnswerer(MessageBoxHandler answerer);
// A display backend shows boxes where there is a display (null removes it).
void SetMessageBoxShower(MessageBoxHandler shower);
// A display backend shows the boxes that hold nobody (null removes it).
void SetModelessBoxShower(std::function<void(const MessageBoxCall&)> shower);
// The box as Windows 3.1 showed it, a modal dialog of USER's own: the icon
// of the type at the left, the text in the dialog font, the type's buttons
// centred below with the default one focused. Returns the button chosen.
int ShowMessageBoxDialog(const MessageBoxCall& call);
// The same box, holding nobody: it is made when the thread next looks at
// its queue (the caller has returned by then), takes the activation but
// disables no window, and goes when a button, Return, Esc or the frame's
// close is pressed. A box with the caption and text of one open or still
// coming is not made again. For the thread that owns USER's windows.
void ShowMessageBoxDialogNoWait(const MessageBoxCall& call);
// Those boxes, open or coming, go (their thread stops looking at its queue).
void CloseMessageBoxesNoWait();
unsigned BeepCount();

}  // namespace plat
