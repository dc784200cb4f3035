// ReadTiffLayout on any file: a refusal or a layout inside the file, never a read out of bounds.
#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "platform/kernel/files.h"
#include "source/pipeline/image_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string path = WriteFuzzFile("layout.tif", data, size);
    plat::HFILE f = plat::_lopen(path.c_str(), plat::READ);
    if (f == plat::HFILE_ERROR) return 0;
    TiffLayout layout{};
    if (ReadTiffLayout(f, &layout) == 0 && layout.stripOffset > size) std::abort();
    plat::_lclose(f);
    return 0;
}
