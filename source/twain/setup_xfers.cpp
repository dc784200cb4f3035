// DAT_SETUPMEMXFER and DAT_SETUPFILEXFER: the buffer sizes of the memory
// transfer and the file the file transfer writes.
#include <cctype>
#include <cstring>

#include "platform/kernel/files.h"
#include "source/data_segment.h"
#include "source/pipeline/pipelines.h"
#include "source/twain/handlers.h"

namespace {

constexpr TW_UINT32 kMemXferBufferSize = 65536;

bool InSetupState(int16_t state) { return state >= 400 && state <= 600; }

}  // namespace

int MakeTempFileSetup(TW_SETUPFILEXFER* setup) {
    // A name of our own is upper-case. Only the file's own name is ours: the
    // temporary folder is the host's and keeps its case.
    char path[1024];
    setup->FileName[0] = '\0';
    setup->Format = TWFF_TIFF;
    setup->VRefNum = -1;
    if (plat::GetTempFileName(0, "twain", 0, path, sizeof path) == 0) return -1;
    if (std::strlen(path) >= sizeof setup->FileName) {
        // Too long for the record: a cut name would be another file.
        DeleteFileByName(path);
        return -1;
    }
    // The platform made the file under its own name; the record gets the
    // upper-case one, which finds it in any case.
    ds().ReservedTempFiles.push_back(path);
    char* name = std::strrchr(path, '/');
    for (char* p = name ? name + 1 : path; *p; ++p) *p = static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    std::memcpy(setup->FileName, path, std::strlen(path) + 1);
    return 0;
}

void RemoveReservedTempFiles() {
    // A name that got an image is the application's file now; an empty one
    // was only reserved, and is not left in the temporary folder.
    for (const std::string& path : ds().ReservedTempFiles) {
        const plat::HFILE file = plat::_lopen(path.c_str(), plat::READ);
        if (file == plat::HFILE_ERROR) continue;
        const plat::LONG length = plat::_llseek(file, 0, 2);
        plat::_lclose(file);
        if (length == 0) DeleteFileByName(path.c_str());
    }
    ds().ReservedTempFiles.clear();
}

TW_UINT16 HandleSetupMemXfer(const TripletArgs& args) {
    DataSegment& d = ds();
    if (!InSetupState(d.SourceState)) return Fail(d.ConditionCode, TWCC_SEQERROR);
    if (args.MSG != MSG_GET) return Fail(d.ConditionCode, TWCC_BADPROTOCOL);
    auto* setup = static_cast<TW_SETUPMEMXFER*>(args.Data);
    if (!setup) return Fail(d.ConditionCode, TWCC_BADVALUE);
    setup->MinBufSize = setup->MaxBufSize = setup->Preferred = kMemXferBufferSize;
    d.ConditionCode = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}

TW_UINT16 HandleSetupFileXfer(const TripletArgs& args) {
    DataSegment& d = ds();
    if (!InSetupState(d.SourceState)) return Fail(d.ConditionCode, TWCC_SEQERROR);
    auto* setup = static_cast<TW_SETUPFILEXFER*>(args.Data);
    switch (args.MSG) {
        case MSG_GET:
            if (!setup) return Fail(d.ConditionCode, TWCC_BADVALUE);
            if (d.FileSetup.FileName[0] == '\0' && MakeTempFileSetup(&d.FileSetup) != 0)
                return Fail(d.ConditionCode, TWCC_OPERATIONERROR);
            *setup = d.FileSetup;
            break;
        case MSG_GETDEFAULT:
            // A fresh name straight into the application's record; ours stays.
            if (!setup) return Fail(d.ConditionCode, TWCC_BADVALUE);
            if (MakeTempFileSetup(setup) != 0) return Fail(d.ConditionCode, TWCC_OPERATIONERROR);
            break;
        case MSG_SET:
            if (!setup) return Fail(d.ConditionCode, TWCC_BADVALUE);
            if (setup->Format != TWFF_TIFF && setup->Format != TWFF_BMP) return Fail(d.ConditionCode, TWCC_BADVALUE);
            // The application's name is kept as given: on this host an
            // upper-cased name would be another file.
            d.FileSetup = *setup;
            d.FileSetup.FileName[sizeof d.FileSetup.FileName - 1] = '\0';
            break;
        case MSG_RESET:
            if (MakeTempFileSetup(&d.FileSetup) != 0) return Fail(d.ConditionCode, TWCC_OPERATIONERROR);
            break;
        default:
            return Fail(d.ConditionCode, TWCC_BADPROTOCOL);
    }
    d.ConditionCode = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}
