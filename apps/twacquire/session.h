// twacquire's side of TWAIN: loading the Source Manager and talking to one source.
#pragma once

#include <string>

#include "source/twain/twain.h"

struct Session {
    std::string path;  // of the Source Manager
    void* library = nullptr;
    DSMENTRYPROC dsm = nullptr;
    TW_IDENTITY app{};
    TW_IDENTITY source{};
    bool dsmOpen = false;
    bool sourceOpen = false;
    std::string error;  // one line saying what went wrong
};

// The Source Manager of the build's install disk (../disk/TWAIN.DLL beside
// the program), else of an installed prefix (../lib/libtrevolux-dsm.so),
// else the one in the Windows directory.
std::string DefaultDsmPath();

bool LoadSourceManager(Session& s, const std::string& path);
bool OpenSourceManager(Session& s);
bool OpenSource(Session& s, const char* productName);
TW_UINT16 CallSource(Session& s, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
TW_UINT16 SourceCondition(Session& s);  // DAT_STATUS of the source
// CAP_XFERCOUNT set to `count`, the container in memory of our own, as
// applications here allocate it.
bool SetTransferCount(Session& s, int count);
// Enables without the dialog, which announces a transfer at once; the Source
// Manager passes MSG_XFERREADY on with the next event the application hands
// it. False with s.error when the source would not enable or announced nothing.
bool WaitForTransferReady(Session& s);
void CloseAll(Session& s);
