#include "platform/user/help.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/files.h"
#include "platform/user/message_box.h"
#include "platform/kernel/windir.h"

extern char** environ;

namespace plat {
namespace {

std::function<void(const std::string&, UINT)>& TestViewer() {
    static std::function<void(const std::string&, UINT)> viewer;
    return viewer;
}

// The viewer program on PATH, or empty.
std::string FindOnPath(const char* program) {
    const char* path = std::getenv("PATH");
    if (!path) return {};
    std::string all(path);
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        std::string candidate = all.substr(start, end - start) + "/" + program;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
        start = end + 1;
    }
    return {};
}

// Starts the viewer with the path as its one argument (no shell); it is not waited for.
bool StartViewer(const std::string& viewer, const std::string& path) {
    std::vector<char*> argv{const_cast<char*>(viewer.c_str()), const_cast<char*>(path.c_str()), nullptr};
    pid_t pid = 0;
    if (::posix_spawn(&pid, viewer.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
    // Reaped in the background: the dialog does not wait for the viewer.
    std::thread([pid] {
        int status = 0;
        ::waitpid(pid, &status, 0);
    }).detach();
    return true;
}

}  // namespace

std::string FindHelpFile(const char* helpFile) {
    if (!helpFile || !*helpFile) return {};
    std::string name(helpFile);
    if (name.find('/') != std::string::npos) {
        std::string p = ResolveExistingPath(name);
        return IsFile(p) ? p : std::string();
    }
    std::vector<std::string> folders{".", ProgramFolder(), WindowsDirectory(), TwainDirectory()};
    for (const std::string& folder : folders) {
        if (folder.empty()) continue;
        std::string p = ResolveExistingPath(folder + "/" + name);
        if (IsFile(p)) return p;
    }
    return {};
}

BOOL WinHelp(HWND owner, const char* helpFile, UINT command, DWORD) {
    if (command == HELP_QUIT) return TRUE;
    const std::string path = FindHelpFile(helpFile);
    if (TestViewer()) {
        TestViewer()(path, command);
        return path.empty() ? FALSE : TRUE;
    }
    if (path.empty()) {
        std::string text = std::string("Cannot find the help file ") + (helpFile ? helpFile : "") + ".";
        MessageBox(owner, text.c_str(), "Help", MB_OK | MB_ICONEXCLAMATION);
        return FALSE;
    }
    const std::string viewer = FindOnPath("xdg-open");
    if (!viewer.empty() && StartViewer(viewer, path)) return TRUE;
    std::string text = "The help file is " + path + ".";
    MessageBox(owner, text.c_str(), "Help", MB_OK | MB_ICONINFORMATION);
    return TRUE;
}

void SetHelpViewerForTests(std::function<void(const std::string& path, UINT command)> viewer) {
    TestViewer() = std::move(viewer);
}

}  // namespace plat
