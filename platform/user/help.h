// The help viewer: WinHelp shows a help document (an HTML file) in a help
// window as WinHelp 3.1 had it (Contents, Back and Print above the topic)
// where there is a display, and says where the file is otherwise.
#pragma once

#include <functional>
#include <string>

#include "platform/types.h"

namespace plat {

constexpr UINT HELP_CONTEXT = 0x0001;
constexpr UINT HELP_QUIT = 0x0002;
constexpr UINT HELP_CONTENTS = 0x0003;
constexpr UINT HELP_INDEX = 0x0003;

// The help window's controls.
constexpr int IDC_HELP_CONTENTS = 0x0101;
constexpr int IDC_HELP_BACK = 0x0102;
constexpr int IDC_HELP_PRINT = 0x0103;
constexpr int IDC_HELP_TOPIC = 0x0104;  // the area the topic text is shown in

// A bare name is looked for (without regard to case) in the folder of the
// module of the owner's top-level window (the library beside which its help
// is installed), the current folder, the folder of the running program, the
// Windows directory and its TWAIN folder. TRUE when the document is shown or
// the user was told where the file is. HELP_QUIT closes the viewer.
BOOL WinHelp(HWND owner, const char* helpFile, UINT command, DWORD data);

// The file WinHelp would open for `helpFile` for a window of `module`; empty when there is none.
std::string FindHelpFile(const char* helpFile, HINSTANCE module = nullptr);

// The help window on `path` (the one help window, made or brought to the
// front): HELP_CONTENTS shows the contents, as every other command does when
// the window is new. Contents goes to the top of the file, Back to the topic
// shown before (grayed when there is none), Print prints the topic at the top
// of the view: on the default printer, or, where none is set up, into a new
// PDF file in the user's home folder (<name>-help.pdf, <name>-help-2.pdf ...),
// and a message box says where it went. Null when no window can be made.
HWND OpenHelpWindow(const std::string& path, UINT command);
void CloseHelpWindow();
// The part of a help document that Print prints: its head and the topic from
// the heading that holds `anchor` to the next heading (from the top of the
// body to the first heading for an empty or unknown anchor).
std::string HelpTopicHtml(const std::string& document, const std::string& anchor);

// Tests: called with the found path (empty when not found) instead of starting a viewer.
void SetHelpViewerForTests(std::function<void(const std::string& path, UINT command)> viewer);

}  // namespace plat
