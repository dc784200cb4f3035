// Library-wide state of the TWAIN interface.
#pragma once

#include <string>
#include <vector>

#include "platform/types.h"
#include "source/twain/twain.h"

// The five arguments of DS_Entry, handed to every handler.
struct TripletArgs {
    pTW_IDENTITY Origin;
    TW_UINT32 DG;
    TW_UINT16 DAT;
    TW_UINT16 MSG;
    TW_MEMREF Data;
};

using TripletHandler = TW_UINT16 (*)(const TripletArgs& args);

struct DispatchEntry {
    TW_UINT16 DAT;
    TripletHandler Handler;  // null ends a table
};

// What the memory transfer keeps from the first strip of an image to its last.
struct MemXferStateRecord {
    int16_t Fresh = 1;
    int16_t InMemory = 0;
    plat::HGLOBAL Image = nullptr;
    uint32_t DataOffset = 0;
    uint16_t RowBytes = 0;
    TW_IMAGEMEMXFER Strip{};
    uint32_t LastRows = 0;
    uint16_t Strips = 0;
    plat::HCURSOR SavedCursor = nullptr;
    // The fallback's TIFF file: a temporary file of the memory transfer's
    // own, never the application's FileSetup file.
    char File[sizeof(TW_STR255)] = {};
};

struct TwainState {
    plat::HINSTANCE Instance = nullptr;
    int16_t SourceState = 300;
    TW_UINT16 ConditionCode = TWCC_SUCCESS;
    TW_IDENTITY SourceIdentity{};
    TW_IDENTITY AppIdentity{};
    plat::HWND ScanDialog = nullptr;
    plat::HPALETTE CurrentPalette8 = nullptr;
    plat::HPALETTE DefaultPalette8 = nullptr;

    // Capability values.
    int16_t XferCount = 1;
    int16_t XferCountDefault = 0;
    int16_t PendingCount = 0;
    uint16_t CompressionValue = TWCP_NONE;

    TW_SETUPFILEXFER FileSetup{{0}, TWFF_TIFF, -1};
    MemXferStateRecord MemXferState;
    // Temporary names the source made (and so created, empty) for
    // DAT_SETUPFILEXFER; those still empty go at MSG_CLOSEDS and at unload.
    std::vector<std::string> ReservedTempFiles;
};
