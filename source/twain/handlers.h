// The triplet handlers the dispatch tables reach, and the operations of the
// control triplets that other parts of the source call.
#pragma once

#include "source/twain/twain_state.h"

TW_UINT16 HandleCapability(const TripletArgs& args);
TW_UINT16 HandleIdentity(const TripletArgs& args);
TW_UINT16 HandleStatus(const TripletArgs& args);
TW_UINT16 HandlePendingXfers(const TripletArgs& args);
TW_UINT16 HandleSetupMemXfer(const TripletArgs& args);
TW_UINT16 HandleSetupFileXfer(const TripletArgs& args);
TW_UINT16 HandleUserInterface(const TripletArgs& args);
TW_UINT16 HandleXferGroup(const TripletArgs& args);
TW_UINT16 HandleImageInfo(const TripletArgs& args);
TW_UINT16 HandleImageLayout(const TripletArgs& args);
TW_UINT16 HandleImageFileXfer(const TripletArgs& args);
TW_UINT16 HandleImageMemXfer(const TripletArgs& args);
TW_UINT16 HandleImageNativeXfer(const TripletArgs& args);
TW_UINT16 HandlePalette8(const TripletArgs& args);
TW_UINT16 HandleRefused(const TripletArgs& args);

TW_UINT16 EnableSource(TW_USERINTERFACE* ui);
TW_UINT16 DisableSource(TW_USERINTERFACE* ui);
TW_UINT16 AnnounceTransfer();
// A requested scan that no transfer will take is dropped and the dialog's
// scan controls come back (disable, reset, close, a refused announcement).
void EndScanRequest();
TW_UINT16 RequestClose();

// Fills the record with a fresh temporary file name (upper-case), TWFF_TIFF
// and VRefNum -1; 0, or -1 when no name can be made.
int MakeTempFileSetup(TW_SETUPFILEXFER* setup);
// Removes the temporary files MakeTempFileSetup made that are still empty.
void RemoveReservedTempFiles();
// Describe the image of the next transfer (state 600) or of the last one,
// and the frame scanned, in inches; both return 0.
int DescribeImage(TW_IMAGEINFO* info);
int DescribeLayout(TW_IMAGELAYOUT* layout);

// The DAT_PALETTE8 operations: the two queries in states 400 to 700, the
// setting and the reset in 400 only.
TW_UINT16 GetCurrentPalette8(TW_PALETTE8* out);
TW_UINT16 GetDefaultPalette8(TW_PALETTE8* out);
TW_UINT16 SetPalette8(const TW_PALETTE8* in);
TW_UINT16 ResetPalette8();

// Sets the state and the condition code and returns the code's result.
inline TW_UINT16 Fail(TW_UINT16& condition, TW_UINT16 code) {
    condition = code;
    return TWRC_FAILURE;
}
