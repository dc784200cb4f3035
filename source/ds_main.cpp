// The shared object TREVOLUX.DS: initialised at load. The core is built with
// hidden symbols; DS_Entry is the one name it exports.
#include <dlfcn.h>

#include "source/data_segment.h"
#include "source/twain/entry.h"
#include "source/twain/handlers.h"

namespace {

__attribute__((constructor)) void InitialiseLibrary() {
    Dl_info info{};
    plat::HINSTANCE instance = nullptr;
    if (dladdr(reinterpret_cast<void*>(&InitialiseLibrary), &info)) instance = info.dli_fbase;
    LibMain(instance);
}

// Unloading frees the library's data segment, as Windows did with a DLL's,
// after the temporary files the source made and nobody wrote are removed.
__attribute__((destructor)) void ReleaseLibrary() {
    RemoveReservedTempFiles();
    ReleaseDataSegment();
}

}  // namespace
