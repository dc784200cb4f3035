// twacquire's side of TWAIN: loading the Source Manager and talking to one source.
#pragma once

#include <string>

#include "source/twain/twain.h"

struct Session {
    void* library = nullptr;
    DSMENTRYPROC dsm = nullptr;
    TW_IDENTITY app{};
    TW_IDENTITY source{};
    bool dsmOpen = false;
    bool sourceOpen = false;
    std::string error;  // one line saying what went wrong
};

// The Source Manager beside the program (../disk/TWAIN.DLL) when there is
// one, else the one in the Windows directory.
std::string DefaultDsmPath();

bool LoadSourceManager(Session& s, const std::string& path);
bool OpenSourceManager(Session& s);
bool OpenSource(Session& s, const char* productName);
TW_UINT16 CallSource(Session& s, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
TW_UINT16 SourceCondition(Session& s);  // DAT_STATUS of the source
void CloseAll(Session& s);
