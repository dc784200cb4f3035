// Files as KERNEL and DOS gave them. Names are case-sensitive on this host;
// opening an existing file whose name differs only in case finds it, as DOS
// would, and no second file differing only in case is ever made.
#pragma once

#include <string>

#include "platform/types.h"

namespace plat {

constexpr int OF_READ = 0x0000;
constexpr int OF_WRITE = 0x0001;
constexpr int OF_READWRITE = 0x0002;
constexpr int OF_DELETE = 0x0200;
constexpr int OF_EXIST = 0x4000;
constexpr int OF_CREATE = 0x1000;
constexpr int OF_PARSE = 0x0100;
constexpr int OF_CANCEL = 0x0800;  // with OF_PROMPT: the prompt offers Retry and Cancel
constexpr int OF_PROMPT = 0x2000;  // a missing file is reported in a message box

constexpr int READ = 0;
constexpr int WRITE = 1;
constexpr int READ_WRITE = 2;

struct OFSTRUCT {
    BYTE cBytes;
    BYTE fFixedDisk;
    WORD nErrCode;
    char szPathName[260];
};

HFILE _lcreat(const char* path, int attribute);
HFILE _lopen(const char* path, int mode);
UINT _lread(HFILE file, void* buffer, UINT bytes);        // bytes read, UINT(-1) on error
UINT _lwrite(HFILE file, const void* buffer, UINT bytes); // bytes written, UINT(-1) on error
LONG _llseek(HFILE file, LONG offset, int origin);        // new position, -1 on error
HFILE _lclose(HFILE file);                                 // 0, or HFILE_ERROR
HFILE OpenFile(const char* path, OFSTRUCT* info, UINT style);

// A fresh, unused name in the temporary folder ($TMPDIR or /tmp): the prefix,
// a number, ".TMP". The name the platform makes is upper-case. Returns the number.
UINT GetTempFileName(BYTE drive, const char* prefix, UINT unique, char* buffer, size_t size);

// Free bytes of the file system that holds `path` (its folder when the file
// does not exist yet); 0 when it cannot be found.
uint64_t DiskFreeBytes(const std::string& path);
// True when the two paths lie on one file system (their free space is shared).
bool SameDisk(const std::string& a, const std::string& b);

// The existing file that `path` names, matched without regard to case in its
// folder; the path itself when nothing matches.
std::string ResolveExistingPath(const std::string& path);
// The entry of `folder` that is `name` without regard to case; empty when
// none. The exact name wins; among others the first in byte order, so that
// the choice does not hang on the order the file system lists them in.
std::string FindNameNoCase(const std::string& folder, const std::string& name);

// Host path pieces the platform's programs share.
std::string FolderOf(const std::string& path);  // "." without a '/', "/" for the root
std::string BaseName(const std::string& path);
bool IsFolder(const std::string& path);
bool IsFile(const std::string& path);
std::string ProgramFolder();  // of the running program; empty when unknown
// The file a loaded library (its instance handle, the base of its image) was
// loaded from; empty when unknown.
std::string ModuleFileName(HINSTANCE instance);

// ---- test settings ----
void FailFileWriteAt(unsigned n);  // the n-th _lwrite from now on fails (0: off)
void FailFileSeekAt(unsigned n);   // the n-th _llseek from now on fails
void FailFileReadAt(unsigned n);   // the n-th _lread from now on fails
void SetDiskFreeForTests(uint64_t bytes);
// Paths below `folder` lie on a disk of their own with `bytes` free
// (UINT64_MAX: back to the host; an empty folder clears every one).
void SetFolderDiskFreeForTests(const std::string& folder, uint64_t bytes);  // UINT64_MAX: back to the host
int OpenFilesInUse();              // files opened through this layer and not closed

}  // namespace plat
