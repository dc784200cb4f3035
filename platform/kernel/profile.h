// Private profile files with the Windows reader's rules: sections and keys
// match without regard to case; a missing file, section or key gives the
// default; integers are read from the leading digits with an optional sign,
// and text that is no number gives 0. A bare file name lives in the Windows
// directory. Writing changes the file in place and keeps everything else.
#pragma once

#include "platform/types.h"

namespace plat {

UINT GetPrivateProfileInt(const char* section, const char* key, int defaultValue, const char* file);
// Copies at most size - 1 characters and a zero; returns the characters copied.
int GetPrivateProfileString(const char* section, const char* key, const char* defaultValue, char* buffer,
                            int size, const char* file);
// Creates the file, section and key as needed. A null value deletes the key.
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file);

}  // namespace plat
