#include "platform/kernel/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include <sys/mman.h>
#include <unistd.h>

namespace plat {
namespace {

struct BlockInfo {
    DWORD size;
    UINT lockCount;
    UINT flags;
};

struct Heap {
    std::mutex lock;
    std::unordered_map<void*, BlockInfo> blocks;
    unsigned failAt = 0;  // counts down; the call that reaches 1 fails
    size_t bytes = 0;     // in blocks not yet freed, and the most there were
    size_t peakBytes = 0;
};

void Count(Heap& heap, size_t added, size_t removed) {
    heap.bytes = heap.bytes + added - removed;
    if (heap.bytes > heap.peakBytes) heap.peakBytes = heap.bytes;
}

Heap& GlobalHeap() {
    static Heap heap;
    return heap;
}
Heap& LocalHeap() {
    static Heap heap;
    return heap;
}

DWORD g_freeSpaceOverride = UINT32_MAX;

bool ShouldFail(Heap& heap) {
    if (heap.failAt == 0) return false;
    if (--heap.failAt == 0) return true;
    return false;
}

// A scan's image is a block of megabytes written once, row after row: in
// 4 KB pages each page is a fault of its own when the rows reach it (about
// 2,600 for a 4-inch gray scan at 800 dpi), and those faults cost more than
// the rows. Large blocks ask for 2 MB pages and are made present at once, in
// one call, while the scan is still being set up. Only advice: the block
// stays calloc's, so free() still releases it, and nothing changes where the
// kernel does not take it.
constexpr DWORD kLargeBlockBytes = 2u << 20;

void PrepareLargeBlock(void* mem, DWORD bytes) {
    if (bytes < kLargeBlockBytes) return;
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(mem) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(mem) + bytes) & ~(page - 1);
    if (end <= begin) return;
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
}

void* HeapAlloc(Heap& heap, UINT flags, DWORD bytes) {
    {
        std::lock_guard<std::mutex> guard(heap.lock);
        if (ShouldFail(heap)) return nullptr;
    }
    // calloc(0) may give null or a unique pointer; a block always has a byte.
    void* mem = std::calloc(1, bytes ? bytes : 1);
    if (!mem) return nullptr;
    PrepareLargeBlock(mem, bytes);  // milliseconds for an image: other blocks are not held up
    std::lock_guard<std::mutex> guard(heap.lock);
    heap.blocks[mem] = BlockInfo{bytes, 0, flags};
    Count(heap, bytes, 0);
    return mem;
}

void* HeapFree(Heap& heap, void* mem) {
    if (!mem) return nullptr;
    std::lock_guard<std::mutex> guard(heap.lock);
    auto it = heap.blocks.find(mem);
    if (it != heap.blocks.end()) {
        Count(heap, 0, it->second.size);
        heap.blocks.erase(it);
    }
    std::free(mem);
    return nullptr;
}

}  // namespace

HGLOBAL GlobalAlloc(UINT flags, DWORD bytes) { return HeapAlloc(GlobalHeap(), flags, bytes); }

HGLOBAL GlobalReAlloc(HGLOBAL mem, DWORD bytes, UINT flags) {
    Heap& heap = GlobalHeap();
    std::lock_guard<std::mutex> guard(heap.lock);
    auto it = heap.blocks.find(mem);
    if (it == heap.blocks.end() || ShouldFail(heap)) return nullptr;
    BlockInfo info = it->second;
    heap.blocks.erase(it);
    void* grown = std::realloc(mem, bytes ? bytes : 1);
    if (!grown) {
        heap.blocks[mem] = info;
        return nullptr;
    }
    if (bytes > info.size && (flags & GMEM_ZEROINIT))
        std::memset(static_cast<char*>(grown) + info.size, 0, bytes - info.size);
    Count(heap, bytes, info.size);
    info.size = bytes;
    heap.blocks[grown] = info;
    return grown;
}

HGLOBAL GlobalFree(HGLOBAL mem) { return HeapFree(GlobalHeap(), mem); }

void* GlobalLock(HGLOBAL mem) {
    if (!mem) return nullptr;
    Heap& heap = GlobalHeap();
    std::lock_guard<std::mutex> guard(heap.lock);
    auto it = heap.blocks.find(mem);
    if (it != heap.blocks.end()) ++it->second.lockCount;
    return mem;
}

BOOL GlobalUnlock(HGLOBAL mem) {
    Heap& heap = GlobalHeap();
    std::lock_guard<std::mutex> guard(heap.lock);
    auto it = heap.blocks.find(mem);
    if (it == heap.blocks.end()) return FALSE;
    if (it->second.lockCount > 0) --it->second.lockCount;
    return it->second.lockCount > 0 ? TRUE : FALSE;
}

DWORD GlobalSize(HGLOBAL mem) {
    Heap& heap = GlobalHeap();
    std::lock_guard<std::mutex> guard(heap.lock);
    auto it = heap.blocks.find(mem);
    return it == heap.blocks.end() ? 0 : it->second.size;
}

UINT GlobalLockCount(HGLOBAL mem) {
    Heap& heap = GlobalHeap();
    std::lock_guard<std::mutex> guard(heap.lock);
    auto it = heap.blocks.find(mem);
    return it == heap.blocks.end() ? 0 : it->second.lockCount;
}

bool IsGlobalBlock(HGLOBAL mem) {
    Heap& heap = GlobalHeap();
    std::lock_guard<std::mutex> guard(heap.lock);
    return heap.blocks.count(mem) != 0;
}

namespace {
// The host's available memory in Kbytes (0 when it cannot be read).
unsigned long long HostAvailableKbytes() {
    unsigned long long kb = 0;
    if (FILE* f = std::fopen("/proc/meminfo", "r")) {
        char line[256];
        while (std::fgets(line, sizeof line, f))
            if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) break;
        std::fclose(f);
    }
    return kb;
}
}  // namespace

DWORD GetFreeSpace(UINT) {
    if (g_freeSpaceOverride != UINT32_MAX) return g_freeSpaceOverride;
    unsigned long long bytes = HostAvailableKbytes() * 1024ull;
    // A 32-bit figure, as the old call returned; more than 4 GB reads as the most it can say.
    return bytes > 0xFFFFFFF0ull ? 0xFFFFFFF0u : static_cast<DWORD>(bytes);
}

DWORD GetFreeSpaceKbytes() {
    if (g_freeSpaceOverride != UINT32_MAX) return g_freeSpaceOverride >> 10;
    unsigned long long kb = HostAvailableKbytes();
    return kb > 0x7FFFFFFFull ? 0x7FFFFFFFu : static_cast<DWORD>(kb);
}

HLOCAL LocalAlloc(UINT flags, UINT bytes) { return HeapAlloc(LocalHeap(), flags, bytes); }
HLOCAL LocalFree(HLOCAL mem) { return HeapFree(LocalHeap(), mem); }
void* LocalLock(HLOCAL mem) { return mem; }
BOOL LocalUnlock(HLOCAL) { return FALSE; }

void hmemcpy(void* dst, const void* src, long bytes) {
    if (bytes > 0) std::memmove(dst, src, static_cast<size_t>(bytes));
}

void SetFreeSpaceForTests(DWORD bytes) { g_freeSpaceOverride = bytes; }

void FailGlobalAllocAt(unsigned n) {
    std::lock_guard<std::mutex> guard(GlobalHeap().lock);
    GlobalHeap().failAt = n;
}

void FailLocalAllocAt(unsigned n) {
    std::lock_guard<std::mutex> guard(LocalHeap().lock);
    LocalHeap().failAt = n;
}

size_t GlobalBlocksInUse() {
    std::lock_guard<std::mutex> guard(GlobalHeap().lock);
    return GlobalHeap().blocks.size();
}

size_t LocalBlocksInUse() {
    std::lock_guard<std::mutex> guard(LocalHeap().lock);
    return LocalHeap().blocks.size();
}

size_t GlobalBytesPeak() {
    std::lock_guard<std::mutex> guard(GlobalHeap().lock);
    return GlobalHeap().peakBytes;
}

void ResetGlobalBytesPeak() {
    std::lock_guard<std::mutex> guard(GlobalHeap().lock);
    GlobalHeap().peakBytes = GlobalHeap().bytes;
}

}  // namespace plat
