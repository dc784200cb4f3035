#include "platform/user/help.h"

#include <filesystem>
#include <string>
#include <vector>

#include "platform/kernel/files.h"
#include "platform/kernel/windir.h"
#include "platform/qt/backend.h"
#include "platform/user/message_box.h"
#include "platform/user/user.h"

namespace plat {
namespace {

std::function<void(const std::string&, UINT)>& TestViewer() {
    static std::function<void(const std::string&, UINT)> viewer;
    return viewer;
}

// The folder of the module loaded at `instance` (the source library), or empty.
std::string ModuleFolder(HINSTANCE instance) {
    const std::string file = ModuleFileName(instance);
    return file.find('/') == std::string::npos ? std::string() : FolderOf(file);
}

}  // namespace

std::string FindHelpFile(const char* helpFile, HINSTANCE module) {
    if (!helpFile || !*helpFile) return {};
    std::string name(helpFile);
    if (name.find('/') != std::string::npos) {
        std::string p = ResolveExistingPath(name);
        return IsFile(p) ? p : std::string();
    }
    // Beside the library first: the install disk or the installed TWAIN folder it was loaded from.
    std::vector<std::string> folders{ModuleFolder(module), ".", ProgramFolder(), WindowsDirectory(),
                                     TwainDirectory()};
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        std::string p = ResolveExistingPath(folder + "/" + name);
        // An absolute name, so the user can be told where the file is.
        if (IsFile(p)) return std::filesystem::absolute(p).lexically_normal().string();
    }
    return {};
}

BOOL WinHelp(HWND owner, const char* helpFile, UINT command, DWORD) {
    if (command == HELP_QUIT) {
        CloseHelpWindow();
        return TRUE;
    }
    HWND top = TopLevelOf(owner);
    const std::string path = FindHelpFile(helpFile, IsWindow(top) ? top->instance : nullptr);
    if (TestViewer()) {
        TestViewer()(path, command);
        return path.empty() ? FALSE : TRUE;
    }
    if (path.empty()) {
        std::string text = std::string("Cannot find the help file ") + (helpFile ? helpFile : "") + ".";
        MessageBox(owner, text.c_str(), "Help", MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    // The platform's own viewer, on any display; without one the user is told where the file is.
    if (DisplayPresent() && OpenHelpWindow(path, command)) return TRUE;
    std::string text = "The help file is " + path + ".";
    MessageBox(owner, text.c_str(), "Help", MB_OK | MB_ICONINFORMATION);
    return TRUE;
}

void SetHelpViewerForTests(std::function<void(const std::string& path, UINT command)> viewer) {
    TestViewer() = std::move(viewer);
}

}  // namespace plat
