// The help viewer: WinHelp opens a help document with the desktop's viewer
// (xdg-open) where there is one, and says where the file is otherwise.
#pragma once

#include <functional>
#include <string>

#include "platform/types.h"

namespace plat {

constexpr UINT HELP_CONTEXT = 0x0001;
constexpr UINT HELP_QUIT = 0x0002;
constexpr UINT HELP_CONTENTS = 0x0003;

// A bare name is looked for (without regard to case) in the current folder,
// the folder of the running program, the Windows directory and its TWAIN
// folder. TRUE when a viewer was started or the user was told where the file is.
BOOL WinHelp(HWND owner, const char* helpFile, UINT command, DWORD data);

// The file WinHelp would open for `helpFile`; empty when there is none.
std::string FindHelpFile(const char* helpFile);

// Tests: called with the found path (empty when not found) instead of starting a viewer.
void SetHelpViewerForTests(std::function<void(const std::string& path, UINT command)> viewer);

}  // namespace plat
