/*
 * Finds DSM_Entry in the running process without loading anything new: an entry set for tests
 * wins, then the global scope, then loaded libraries picked by file name.
 */
#include "source/twain/dsm_link.h"

#include <dlfcn.h>
#include <link.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

DSMENTRYPROC g_testEntry = nullptr;

bool IsSourceManagerName(const char* path) {
    // glibc lists the main program with an empty name.
    if (!path || !*path) return false;
    const char* base = std::strrchr(path, '/');
    base = base ? base + 1 : path;
    // The 14-character prefix also takes versioned names such as libtwaindsm.so.2; the other two
    // must match whole.
    return std::strcmp(base, "TWAIN.DLL") == 0 || std::strcmp(base, kInstalledDsmName) == 0 ||
           std::strncmp(base, "libtwaindsm.so", 14) == 0;
}

int CollectSourceManagers(dl_phdr_info* info, size_t, void* out) {
    if (IsSourceManagerName(info->dlpi_name)) static_cast<std::vector<std::string>*>(out)->push_back(info->dlpi_name);
    // Zero keeps the walk going, so several matches can be collected.
    return 0;
}

}  // namespace

DSMENTRYPROC FindDsmEntry() {
    if (g_testEntry) return g_testEntry;
    if (void* sym = dlsym(RTLD_DEFAULT, "DSM_Entry")) return reinterpret_cast<DSMENTRYPROC>(sym);
    std::vector<std::string> loaded;
    dl_iterate_phdr(CollectSourceManagers, &loaded);
    for (const std::string& path : loaded) {
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle) continue;
        void* sym = dlsym(handle, "DSM_Entry");
        dlclose(handle);  // drops only the reference NOLOAD added
        // The address holds only while something else keeps the library loaded.
        if (sym) return reinterpret_cast<DSMENTRYPROC>(sym);
    }
    return nullptr;
}

void SetDsmEntryForTests(DSMENTRYPROC entry) { g_testEntry = entry; }
