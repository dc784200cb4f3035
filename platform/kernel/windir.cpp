/*
 * Derives the Windows directory from the environment anew on each call, creating it if need be,
 * and builds the other paths on it.
 */
#include "platform/kernel/windir.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "platform/kernel/files.h"
#include "platform/text_buffer.h"

namespace plat {

std::string WindowsDirectory() {
    std::string dir;
    if (const char* env = std::getenv("TREVOLUX_WINDIR"); env && *env) {
        dir = env;
    } else if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        dir = std::string(xdg) + "/trevolux";
    } else {
        // With HOME unset or empty the path becomes ./.config/trevolux, relative to the current
        // directory.
        const char* home = std::getenv("HOME");
        dir = std::string(home && *home ? home : ".") + "/.config/trevolux";
    }
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    std::error_code ec;
    // The path is returned even when the folder could not be made.
    std::filesystem::create_directories(dir, ec);
    return dir;
}

std::string TwainDirectory() {
    const std::string windir = WindowsDirectory();
    const std::string found = FindNameNoCase(windir, "TWAIN");
    return windir + "/" + (found.empty() ? std::string("TWAIN") : found);
}

UINT GetWindowsDirectory(char* buffer, UINT size) {
    std::string dir = WindowsDirectory();
    // Without room to copy, the full length comes back, the zero not counted.
    if (!buffer || size == 0) return static_cast<UINT>(dir.size());
    return static_cast<UINT>(CopyTruncated(dir, buffer, size));
}

std::string PathInWindowsDirectory(const std::string& name) {
    // Any slash counts: ./a.ini stays as given.
    if (name.find('/') != std::string::npos) return name;
    return WindowsDirectory() + "/" + name;
}

}  // namespace plat
