// Private profile files with the Windows reader's rules: sections and keys
// match without regard to case; a missing file, section or key gives the
// default; integers are read from the leading digits with an optional sign,
// and text that is no number gives 0. A bare file name lives in the Windows
// directory. Writing changes the file in place and keeps everything else.
//
// Several processes may share one file: a write takes the file's lock (flock
// on "NAME.lock" beside it), reads the file, changes every key it was given,
// writes a temporary of the process's own beside it and renames it over the
// file, so readers see the old file or the new one, never a mixture, and no
// write of another process is lost.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"

namespace plat {

UINT GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* file);
// Copies at most size - 1 characters and a zero; returns the characters copied.
int GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                            int size, const char* file);
// Creates the file, section and key as needed. A null value deletes the key.
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file);

// A whole profile file read once, for a reader of many keys: each look-up is
// a binary search instead of a pass over the file.
struct ProfileEntry {
    std::string section, key, value;
};
struct ProfileText {
    std::vector<ProfileEntry> entries;  // sorted by section and key without regard to case; the file's first first
};
ProfileText ReadProfile(const char* file);
UINT ProfileInt(const ProfileText& text, const char* section, const char* key, int defaultValue);
int ProfileString(const ProfileText& text, const char* section, const char* key, const char* defaultValue,
                  char* buffer, int size);
// The key's text; false when the file has no such key.
bool ProfileValue(const ProfileText& text, const char* section, const char* key, std::string* value);
// The integer rule of GetPrivateProfileInt on a key's text.
UINT ProfileTextToInt(const std::string& text);

// One key of a write; `remove` deletes it.
struct ProfileChange {
    std::string section, key, value;
    bool remove = false;
};
// Every change under one lock and one rename, in order (a later change of the
// same key wins). FALSE when the file could not be written; it is then as it was.
BOOL WritePrivateProfileKeys(const std::vector<ProfileChange>& changes, const char* file);

// Holds the file's lock while it lives, so that what a process reads and
// writes in between is not mixed with another's writes. Writes of the same
// process in between (any thread) use the held lock; other threads of the
// process wait for it as other processes do.
class ProfileLock {
public:
    explicit ProfileLock(const char* file);
    ~ProfileLock();
    void Release();
    const std::string& path() const { return path_; }  // the file's own path
    ProfileLock(const ProfileLock&) = delete;
    ProfileLock& operator=(const ProfileLock&) = delete;

private:
    bool held_ = false;
    std::string path_;
};

}  // namespace plat
