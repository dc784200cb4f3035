#include "platform/kernel/profile.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/kernel/files.h"
#include "platform/kernel/windir.h"
#include "platform/text_buffer.h"

namespace plat {
namespace {

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

bool IsSection(const std::string& line, std::string* name) {
    std::string t = Trim(line);
    if (t.size() < 2 || t.front() != '[') return false;
    size_t close = t.find(']');
    if (close == std::string::npos) return false;
    if (name) *name = Trim(t.substr(1, close - 1));
    return true;
}

// Splits "key=value"; false for lines that hold no key.
bool SplitKey(const std::string& line, std::string* key, std::string* value) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == ';') return false;
    size_t eq = t.find('=');
    if (eq == std::string::npos) return false;
    *key = Trim(t.substr(0, eq));
    *value = Trim(t.substr(eq + 1));
    return true;
}

std::optional<std::string> Lookup(const char* section, const char* key, const char* file) {
    if (!section || !key || !file) return std::nullopt;
    std::string path = ResolveExistingPath(PathInWindowsDirectory(file));
    bool inSection = false;
    for (const std::string& line : ReadLines(path)) {
        std::string name, k, v;
        if (IsSection(line, &name)) {
            inSection = ::strcasecmp(name.c_str(), section) == 0;
            continue;
        }
        if (inSection && SplitKey(line, &k, &v) && ::strcasecmp(k.c_str(), key) == 0) return v;
    }
    return std::nullopt;
}

}  // namespace

UINT GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* file) {
    std::optional<std::string> text = Lookup(section, key, file);
    if (!text) return static_cast<UINT>(defaultValue);
    const char* p = text->c_str();
    while (*p == ' ' || *p == '\t') ++p;
    bool negative = false;
    if (*p == '-' || *p == '+') negative = *p++ == '-';
    long value = 0;
    while (*p >= '0' && *p <= '9') {
        value = value * 10 + (*p++ - '0');
        if (value > 0x7FFFFFFFL) value = 0x7FFFFFFFL;  // saturate instead of overflowing
    }
    return static_cast<UINT>(negative ? -value : value);
}

int GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                            int size, const char* file) {
    if (!buffer || size <= 0) return 0;
    std::optional<std::string> text = Lookup(section, key, file);
    return CopyTruncated(text ? *text : std::string_view(defaultValue ? defaultValue : ""), buffer,
                         static_cast<size_t>(size));
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file) {
    if (!section || !key || !file) return FALSE;
    std::string path = ResolveExistingPath(PathInWindowsDirectory(file));
    std::vector<std::string> lines = ReadLines(path);
    std::string newLine = value ? std::string(key) + "=" + value : std::string();

    int sectionAt = -1, keyAt = -1, insertAt = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string name, k, v;
        if (IsSection(lines[i], &name)) {
            if (sectionAt >= 0 && insertAt < 0) insertAt = static_cast<int>(i);
            if (sectionAt < 0 && ::strcasecmp(name.c_str(), section) == 0) sectionAt = static_cast<int>(i);
            continue;
        }
        if (sectionAt >= 0 && insertAt < 0 && keyAt < 0 && SplitKey(lines[i], &k, &v) &&
            ::strcasecmp(k.c_str(), key) == 0)
            keyAt = static_cast<int>(i);
    }
    if (keyAt >= 0) {
        if (value) lines[keyAt] = newLine;
        else lines.erase(lines.begin() + keyAt);
    } else if (value) {
        if (sectionAt < 0) {
            if (!lines.empty() && !Trim(lines.back()).empty()) lines.push_back("");
            lines.push_back("[" + std::string(section) + "]");
            lines.push_back(newLine);
        } else {
            // After the section's last non-blank line.
            int end = insertAt < 0 ? static_cast<int>(lines.size()) : insertAt;
            while (end > sectionAt + 1 && Trim(lines[end - 1]).empty()) --end;
            lines.insert(lines.begin() + end, newLine);
        }
    }
    std::string tmp = path + ".new";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        if (!out) return FALSE;
        for (const std::string& line : lines) out << line << "\r\n";
        if (!out.flush()) return FALSE;
    }
    return std::rename(tmp.c_str(), path.c_str()) == 0 ? TRUE : FALSE;
}

}  // namespace plat
