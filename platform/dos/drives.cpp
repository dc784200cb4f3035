#include "platform/dos/drives.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <string>

#include "platform/kernel/files.h"

namespace plat {
namespace {

std::map<char, std::string> g_drives;

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

std::string UpperCase(std::string name) {
    std::transform(name.begin(), name.end(), name.begin(), Upper);
    return name;
}

bool HasDriveLetter(const std::string& path) {
    return path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':';
}

std::string NotMapped(char letter) {
    return std::string(1, letter) + ": is not mapped to a folder (set TREVOLUX_DRIVE_" + letter + ")";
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
    if (HasDriveLetter(path)) {
        char letter = Upper(path[0]);
        out = DriveFolder(letter);
        if (out.empty()) {
            *error = "drive " + NotMapped(letter);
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
            // A DOS name is looked up in capitals, so that the case it was
            // typed in does not choose among names differing only in case.
            std::string found = FindNameNoCase(folder, dosNext ? UpperCase(name) : name);
            if (found.empty()) {
                missing = true;
            } else {
                name = found;
            }
        }
        if (missing && dosNext) name = UpperCase(name);
        if (!out.empty() && out.back() != '/') out += '/';
        out += name;
        dosNext = false;
    }
    *host = out.empty() ? "." : out;
    return true;
}

std::string DriveMeaning(const std::string& path) {
    if (!HasDriveLetter(path)) return {};
    char letter = Upper(path[0]);
    std::string folder = DriveFolder(letter);
    return folder.empty() ? NotMapped(letter) : std::string(1, letter) + ": is " + folder;
}

}  // namespace plat
