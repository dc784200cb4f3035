#include "platform/kernel/profile.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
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

std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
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

std::string FilePath(const char* file) { return ResolveExistingPath(PathInWindowsDirectory(file)); }

// ---- the lock ----

// One process-wide lock in front of the files' flock: a thread of this
// process that holds a file's lock may write again without waiting for
// itself; other threads wait as other processes do.
std::recursive_mutex& ProcessLock() {
    static std::recursive_mutex m;
    return m;
}
struct HeldFile {
    int fd = -1;
    int depth = 0;
};
std::map<std::string, HeldFile>& HeldFiles() {
    static std::map<std::string, HeldFile> held;
    return held;
}

// Takes the flock of `path` (the caller holds ProcessLock). A folder where
// the lock file cannot be made is not shared by anyone: no lock is needed.
void TakeFileLock(const std::string& path) {
    HeldFile& h = HeldFiles()[path];
    if (h.depth++ > 0) return;
    const std::string lock = path + ".lock";
    h.fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (h.fd < 0) h.fd = ::open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (h.fd < 0) return;
    while (::flock(h.fd, LOCK_EX) != 0 && errno == EINTR) {
    }
}

void DropFileLock(const std::string& path) {
    auto it = HeldFiles().find(path);
    if (it == HeldFiles().end()) return;
    if (--it->second.depth > 0) return;
    if (it->second.fd >= 0) ::close(it->second.fd);  // closing releases the flock
    HeldFiles().erase(it);
}

// ---- writing ----

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

// Replaces `path` with `lines` whole: a temporary of this process's own
// beside it, renamed over it (not synced: the rename alone gives readers the
// old file or the new one).
bool ReplaceFile(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    const mode_t mode = ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    bool ok = ::fchmod(fd, mode) == 0 && WriteAll(fd, text);
    const int err = errno;
    ok = ::close(fd) == 0 && ok;
    if (!ok && errno == 0) errno = err;
    ok = ok && std::rename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        const int err = errno;  // the caller may name the cause
        ::unlink(temp.c_str());
        errno = err;
        return false;
    }
    return true;
}

// The changes applied to the file's lines, with the rules of one key at a
// time: a key is changed where it stands in the first section of its name;
// a new key goes after the last non-blank line of that section; a new
// section goes at the end, after a blank line.
std::vector<std::string> ApplyChanges(const std::vector<std::string>& lines, const std::vector<ProfileChange>& changes) {
    struct Section {
        int header = -1;
        int end = -1;  // the line after the section's first block (its next header, or the end)
    };
    std::map<std::string, Section> sections;
    std::map<std::string, int> keyLines;  // slot -> line, in the first block of the section only
    std::string current;
    bool firstBlock = false;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string name, k, v;
        if (IsSection(lines[i], &name)) {
            if (firstBlock) sections[current].end = static_cast<int>(i);
            current = Lower(name);
            firstBlock = sections.find(current) == sections.end();
            if (firstBlock) sections[current].header = static_cast<int>(i);
            continue;
        }
        if (firstBlock && SplitKey(lines[i], &k, &v)) keyLines.emplace(current + '\n' + Lower(k), static_cast<int>(i));
    }
    if (firstBlock) sections[current].end = static_cast<int>(lines.size());

    // What becomes of each existing key line, and the keys added per section.
    std::map<int, std::optional<std::string>> replaced;  // line -> new text, or nothing (deleted)
    struct Added {
        std::string sectionName;
        std::vector<std::pair<std::string, std::string>> keys;  // (lower key, line)
    };
    std::map<std::string, Added> added;       // lower section -> keys added to it
    std::vector<std::string> newSections;     // lower names, in the order they appear
    for (const ProfileChange& c : changes) {
        const std::string sec = Lower(c.section), key = Lower(c.key);
        const std::string line = c.key + "=" + c.value;
        auto at = keyLines.find(sec + '\n' + key);
        if (at != keyLines.end()) {
            replaced[at->second] = c.remove ? std::nullopt : std::optional<std::string>(line);
            continue;
        }
        Added& a = added[sec];
        if (a.sectionName.empty()) a.sectionName = c.section;
        auto same = std::find_if(a.keys.begin(), a.keys.end(), [&](const auto& p) { return p.first == key; });
        if (c.remove) {
            if (same != a.keys.end()) a.keys.erase(same);
            continue;
        }
        if (same != a.keys.end()) {
            same->second = line;
            continue;
        }
        if (a.keys.empty() && sections.find(sec) == sections.end() &&
            std::find(newSections.begin(), newSections.end(), sec) == newSections.end())
            newSections.push_back(sec);
        a.keys.emplace_back(key, line);
    }

    // Where each existing section's new keys go: after its last non-blank line.
    std::map<int, std::vector<const Added*>> insertBefore;
    for (const auto& [sec, a] : added) {
        auto s = sections.find(sec);
        if (s == sections.end() || a.keys.empty()) continue;
        int end = s->second.end;
        while (end > s->second.header + 1 && Trim(lines[end - 1]).empty()) --end;
        insertBefore[end].push_back(&a);
    }
    std::vector<std::string> out;
    out.reserve(lines.size() + changes.size() + 4);
    auto insertAt = [&](int i) {
        auto it = insertBefore.find(i);
        if (it == insertBefore.end()) return;
        for (const Added* a : it->second)
            for (const auto& k : a->keys) out.push_back(k.second);
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        insertAt(static_cast<int>(i));
        auto r = replaced.find(static_cast<int>(i));
        if (r == replaced.end()) out.push_back(lines[i]);
        else if (r->second) out.push_back(*r->second);
    }
    insertAt(static_cast<int>(lines.size()));
    for (const std::string& sec : newSections) {
        const Added& a = added[sec];
        if (a.keys.empty()) continue;
        if (!out.empty() && !Trim(out.back()).empty()) out.push_back("");
        out.push_back("[" + a.sectionName + "]");
        for (const auto& k : a.keys) out.push_back(k.second);
    }
    return out;
}

}  // namespace

ProfileLock::ProfileLock(const char* file) {
    if (!file) return;
    ProcessLock().lock();
    path_ = FilePath(file);
    TakeFileLock(path_);
    held_ = true;
}

ProfileLock::~ProfileLock() { Release(); }

void ProfileLock::Release() {
    if (!held_) return;
    DropFileLock(path_);
    held_ = false;
    ProcessLock().unlock();
}

namespace {

// Section, then key, without regard to case.
int CompareSlots(const char* sectionA, const char* keyA, const char* sectionB, const char* keyB) {
    const int bySection = ::strcasecmp(sectionA, sectionB);
    return bySection != 0 ? bySection : ::strcasecmp(keyA, keyB);
}

}  // namespace

ProfileText ReadProfile(const char* file) {
    ProfileText text;
    if (!file) return text;
    std::string section;
    bool inSection = false;  // keys before the first section belong to none
    for (const std::string& line : ReadLines(FilePath(file))) {
        std::string name, k, v;
        if (IsSection(line, &name)) {
            section = name;
            inSection = true;
            continue;
        }
        if (inSection && SplitKey(line, &k, &v)) text.entries.push_back(ProfileEntry{section, std::move(k), std::move(v)});
    }
    // Stable: of two entries of one section and key, the first in the file comes first and counts.
    std::stable_sort(text.entries.begin(), text.entries.end(), [](const ProfileEntry& a, const ProfileEntry& b) {
        return CompareSlots(a.section.c_str(), a.key.c_str(), b.section.c_str(), b.key.c_str()) < 0;
    });
    return text;
}

namespace {

const ProfileEntry* Find(const ProfileText& text, const char* section, const char* key) {
    if (!section || !key) return nullptr;
    auto it = std::lower_bound(text.entries.begin(), text.entries.end(), 0, [&](const ProfileEntry& e, int) {
        return CompareSlots(e.section.c_str(), e.key.c_str(), section, key) < 0;
    });
    if (it == text.entries.end() || CompareSlots(it->section.c_str(), it->key.c_str(), section, key) != 0) return nullptr;
    return &*it;
}

}  // namespace

bool ProfileValue(const ProfileText& text, const char* section, const char* key, std::string* value) {
    const ProfileEntry* e = Find(text, section, key);
    if (e) *value = e->value;
    return e != nullptr;
}

UINT ProfileTextToInt(const std::string& text) {
    const char* p = text.c_str();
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

UINT ProfileInt(const ProfileText& text, const char* section, const char* key, int defaultValue) {
    const ProfileEntry* e = Find(text, section, key);
    return e ? ProfileTextToInt(e->value) : static_cast<UINT>(defaultValue);
}

int ProfileString(const ProfileText& text, const char* section, const char* key, const char* defaultValue,
                  char* buffer, int size) {
    if (!buffer || size <= 0) return 0;
    const ProfileEntry* e = Find(text, section, key);
    return CopyTruncated(e ? std::string_view(e->value) : std::string_view(defaultValue ? defaultValue : ""), buffer,
                         static_cast<size_t>(size));
}

namespace {

// One key read from the file: the first of its section and key in one pass,
// without the sorted table a reader of many keys builds (ReadProfile).
std::optional<std::string> ReadOneKey(const char* section, const char* key, const char* file) {
    if (!section || !key || !file) return std::nullopt;
    bool inSection = false;  // keys before the first section belong to none
    for (const std::string& line : ReadLines(FilePath(file))) {
        std::string name, k, v;
        if (IsSection(line, &name)) inSection = ::strcasecmp(name.c_str(), section) == 0;
        else if (inSection && SplitKey(line, &k, &v) && ::strcasecmp(k.c_str(), key) == 0) return v;
    }
    return std::nullopt;
}

}  // namespace

UINT GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* file) {
    const std::optional<std::string> value = ReadOneKey(section, key, file);
    return value ? ProfileTextToInt(*value) : static_cast<UINT>(defaultValue);
}

int GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                            int size, const char* file) {
    if (!buffer || size <= 0) return 0;
    const std::optional<std::string> value = ReadOneKey(section, key, file);
    return CopyTruncated(value ? std::string_view(*value) : std::string_view(defaultValue ? defaultValue : ""), buffer,
                         static_cast<size_t>(size));
}

BOOL WritePrivateProfileKeys(const std::vector<ProfileChange>& changes, const char* file) {
    if (!file) return FALSE;
    ProfileLock lock(file);
    return ReplaceFile(lock.path(), ApplyChanges(ReadLines(lock.path()), changes)) ? TRUE : FALSE;
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file) {
    if (!section || !key || !file) return FALSE;
    return WritePrivateProfileKeys({ProfileChange{section, key, value ? value : "", value == nullptr}}, file);
}

}  // namespace plat
