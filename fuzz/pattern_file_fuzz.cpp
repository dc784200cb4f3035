// Pattern files on any bytes: the reader takes the record only from within
// the file, and width and height always come out as 8.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/fuzz_support.h"
#include "platform/kernel/files.h"
#include "source/ui/pattern_editor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string path = WriteFuzzFile("pattern.bmp", data, size);
    PatternRecord fromFile{1, 2, {}}, fromMemory{1, 2, {}};
    const int a = LoadPatternFile(path.c_str(), &fromFile);
    const int b = ParsePatternFile(data, size, &fromMemory);
    if (a != b || std::memcmp(&fromFile, &fromMemory, sizeof fromFile) != 0) std::abort();
    if (fromFile.Width != 8 || fromFile.Height != 8) std::abort();
    if (plat::OpenFilesInUse() != 0) std::abort();
    return 0;
}
