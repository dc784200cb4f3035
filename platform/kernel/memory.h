// KERNEL, the Windows 3.x kernel as this system uses it: global and local
// memory (here), files and free disk space (files.h), private profile files
// (profile.h), string resources (resources.h), the Windows directory
// (windir.h), and the one clock behind tick counts, timers and the machine's
// time (clock.h). The source keeps its images, line ring and settings
// through these; the application and the Source Manager share them.
//
// Global and local memory. A handle is the block's address from calloc, so
// blocks that applications or a foreign Source Manager free with free() are
// ours as well; lock counts and sizes are kept on the side.
#pragma once

#include "platform/types.h"

namespace plat {

constexpr UINT GMEM_FIXED = 0x0000;
constexpr UINT GMEM_MOVEABLE = 0x0002;
constexpr UINT GMEM_ZEROINIT = 0x0040;
constexpr UINT GHND = GMEM_MOVEABLE | GMEM_ZEROINIT;
constexpr UINT GPTR = GMEM_FIXED | GMEM_ZEROINIT;
constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_MOVEABLE = 0x0002;
constexpr UINT LMEM_ZEROINIT = 0x0040;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes);
HGLOBAL GlobalReAlloc(HGLOBAL mem, DWORD bytes, UINT flags);
HGLOBAL GlobalFree(HGLOBAL mem);         // 0 on success, the handle when it cannot be freed
void* GlobalLock(HGLOBAL mem);           // a foreign block is returned unchanged
BOOL GlobalUnlock(HGLOBAL mem);          // TRUE while still locked
DWORD GlobalSize(HGLOBAL mem);           // 0 for a block that is not ours
UINT GlobalLockCount(HGLOBAL mem);
bool IsGlobalBlock(HGLOBAL mem);         // the block was made by GlobalAlloc and not freed
DWORD GetFreeSpace(UINT flags);          // free global memory: the host's available memory
// The same figure in Kbytes, which the 32-bit byte count cannot hold on a
// host with more than 4 GB free: what a person is shown as memory left.
DWORD GetFreeSpaceKbytes();

HLOCAL LocalAlloc(UINT flags, UINT bytes);
HLOCAL LocalFree(HLOCAL mem);
void* LocalLock(HLOCAL mem);
BOOL LocalUnlock(HLOCAL mem);

// Copy across 64 KB boundaries (one flat copy here).
void hmemcpy(void* dst, const void* src, long bytes);

// ---- test settings ----
// GetFreeSpace reports this value instead of the host's (UINT32_MAX: back to the host).
void SetFreeSpaceForTests(DWORD bytes);
// The n-th GlobalAlloc or LocalAlloc from now on (1-based) fails; 0 turns it off.
void FailGlobalAllocAt(unsigned n);
void FailLocalAllocAt(unsigned n);
// Blocks made by GlobalAlloc / LocalAlloc and not yet freed.
size_t GlobalBlocksInUse();
// The most bytes that blocks of GlobalAlloc held at once since the last reset
// (benchmarks of memory use); the reset starts from the bytes held now.
size_t GlobalBytesPeak();
void ResetGlobalBytesPeak();
size_t LocalBlocksInUse();

}  // namespace plat
