// The settings file reader on any file: never an index past the record's arrays.
#include <cstdint>
#include <cstdio>

#include "fuzz/fuzz_support.h"
#include "source/data_segment.h"
#include "source/imaging/tone.h"
#include "source/settings/settings_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    WriteFuzzFile("Trevolux.Set", data, size);
    ResetDataSegment();
    ScanSettingsRecord& s = ds().ScanSettings;
    ReadSettings(s);
    UpdateToneFlags();
    (void)CurrentMode(s);
    WriteSettings(s);
    return 0;
}
