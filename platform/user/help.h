// The help viewer: WinHelp shows a help document (an HTML file) in a window
// of the platform's own where there is a display, and says where the file is
// otherwise.
#pragma once

#include <functional>
#include <string>

#include "platform/types.h"

namespace plat {

constexpr UINT HELP_CONTEXT = 0x0001;
constexpr UINT HELP_QUIT = 0x0002;
constexpr UINT HELP_CONTENTS = 0x0003;

// A bare name is looked for (without regard to case) in the folder of the
// module of the owner's top-level window (the library beside which its help
// is installed), the current folder, the folder of the running program, the
// Windows directory and its TWAIN folder. TRUE when the document is shown or
// the user was told where the file is. HELP_QUIT closes the viewer.
BOOL WinHelp(HWND owner, const char* helpFile, UINT command, DWORD data);

// The file WinHelp would open for `helpFile` for a window of `module`; empty when there is none.
std::string FindHelpFile(const char* helpFile, HINSTANCE module = nullptr);

// Tests: called with the found path (empty when not found) instead of starting a viewer.
void SetHelpViewerForTests(std::function<void(const std::string& path, UINT command)> viewer);

}  // namespace plat
