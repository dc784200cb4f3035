#include "platform/dos_drives.h"

#include <dirent.h>
#include <sys/stat.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <vector>

namespace plat {
namespace {

std::map<char, std::string> g_drives;

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool Exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// The entry of `folder` that is `name` without regard to case; empty when none.
// The exact name wins; among others the first in byte order, so the choice is stable.
std::string FindNoCase(const std::string& folder, const std::string& name) {
    if (Exists(folder + "/" + name)) return name;
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return {};
    std::vector<std::string> matches;
    while (dirent* e = readdir(dir))
        if (strcasecmp(e->d_name, name.c_str()) == 0) matches.push_back(e->d_name);
    closedir(dir);
    if (matches.empty()) return {};
    return *std::min_element(matches.begin(), matches.end());
}

}  // namespace

void MapDrive(char letter, const std::string& folder) {
    letter = Upper(letter);
    if (folder.empty())
        g_drives.erase(letter);
    else
        g_drives[letter] = folder;
}

std::string DriveFolder(char letter) {
    letter = Upper(letter);
    auto it = g_drives.find(letter);
    if (it != g_drives.end()) return it->second;
    std::string var = std::string("TREVOLUX_DRIVE_") + letter;
    const char* env = std::getenv(var.c_str());
    return env ? env : "";
}

bool DosPathToHost(const std::string& path, std::string* host, std::string* error) {
    if (path.empty()) {
        *error = "no path given";
        return false;
    }
    std::string out;     // the host path built so far
    size_t pos = 0;
    bool onDrive = false;  // every name on a DOS drive is a DOS name
    bool dosNext = false;  // the next name follows a drive letter or a backslash
    if (path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':') {
        char letter = Upper(path[0]);
        out = DriveFolder(letter);
        if (out.empty()) {
            *error = std::string("drive ") + letter + ": is not mapped to a folder (set TREVOLUX_DRIVE_" + letter + ")";
            return false;
        }
        while (out.size() > 1 && out.back() == '/') out.pop_back();
        pos = 2;
        onDrive = dosNext = true;
    } else if (path[0] == '/' || path[0] == '\\') {
        out = "/";
    }
    // Once one name does not exist, none after it can.
    bool missing = false;
    while (pos < path.size()) {
        if (path[pos] == '/' || path[pos] == '\\') {
            dosNext = onDrive || path[pos] == '\\';
            ++pos;
            continue;
        }
        size_t end = path.find_first_of("/\\", pos);
        if (end == std::string::npos) end = path.size();
        std::string name = path.substr(pos, end - pos);
        pos = end;
        std::string folder = out.empty() ? "." : out;
        if (!missing && name != "." && name != "..") {
            std::string found = FindNoCase(folder, name);
            if (found.empty()) {
                missing = true;
            } else {
                name = found;
            }
        }
        if (missing && dosNext) std::transform(name.begin(), name.end(), name.begin(), Upper);
        if (!out.empty() && out.back() != '/') out += '/';
        out += name;
        dosNext = false;
    }
    *host = out.empty() ? "." : out;
    return true;
}

}  // namespace plat
