// Library initialisation, DAT_IDENTITY and DAT_STATUS.
#include <cstring>

#include "platform/gdi/palette.h"
#include "platform/kernel/resources.h"
#include "source/data_segment.h"
#include "source/imaging/tone.h"
#include "source/resources/strings.h"
#include "source/scanner/card_ports.h"
#include "source/scanner/scan_control.h"
#include "source/settings/settings_file.h"
#include "source/twain/entry.h"
#include "source/twain/handlers.h"
#include "source/twain/memory_transfer.h"
#include "source/ui/preview.h"
#include "source/ui/scan_dialog.h"

namespace {

bool StateIn(int16_t state, int16_t low, int16_t high) { return state >= low && state <= high; }

// The user's saved settings, read at every opening: a scan without the
// dialog uses them (the card's port above all), as a scan with it does.
void LoadSavedSettings() {
    ScanSettingsRecord& s = ds().ScanSettings;
    ReadSettings(s);
    SetCardPorts(s.Port);
    DeriveFrameRight();  // a frame from the file is kept on the strip and matches the width
    UpdateToneFlags();   // the saved brightness and gamma reach the card and the capture
}

TW_UINT16 Release() {
    DataSegment& d = ds();
    d.AppIdentity.Id = 0;
    CancelScanRequest();  // a request no transfer took does not outlive the opening
    if (!d.MemXferState.Fresh) {  // an image not handed out whole: the next opening starts anew
        DiscardMemXferImage();
        d.PendingCount = 0;
    }
    if (d.ScanDialog) {
        DestroyScanDialog(d.ScanDialog);
        d.ScanDialog = nullptr;
    }
    for (plat::HPALETTE* palette : {&d.CurrentPalette8, &d.DefaultPalette8}) {
        if (*palette) plat::DeletePalette(*palette);
        *palette = nullptr;
    }
    RemoveReservedTempFiles();
    d.SourceState = 300;
    d.ConditionCode = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}

TW_UINT16 CloseSource() {
    DataSegment& d = ds();
    switch (d.SourceState) {
        case 300: d.ConditionCode = TWCC_SUCCESS; return TWRC_SUCCESS;
        case 400: return Release();
        case 600:
        case 700: d.SourceState = 500; [[fallthrough]];
        case 500: {
            TW_USERINTERFACE ui{};
            ui.ShowUI = 0;
            DisableSource(&ui);  // its result is not reported
            return Release();
        }
        default: return Fail(d.ConditionCode, TWCC_SEQERROR);
    }
}

}  // namespace

int LibMain(plat::HINSTANCE instance) {
    DataSegment& d = ds();
    d.Instance = instance;
    plat::RegisterStringTable(instance, kStringTable);
    d.AppIdentity.Id = 0;
    TW_IDENTITY& id = d.SourceIdentity;
    id.Id = 0;
    id.Version.MajorNum = 1;
    id.Version.MinorNum = 0;
    id.Version.Language = TWLG_USA;
    id.Version.Country = TWCY_USA;
    // Protocol 1.9: the records are the 1.9 layout on this host (4-byte
    // integers), and Source Managers refuse 64-bit sources that report less.
    id.ProtocolMajor = kProtocolMajor;
    id.ProtocolMinor = kProtocolMinor;
    id.SupportedGroups = DG_CONTROL | DG_IMAGE;
    plat::LoadString(instance, IDS_VERSION_INFO, id.Version.Info, sizeof id.Version.Info);
    plat::LoadString(instance, IDS_MANUFACTURER, id.Manufacturer, sizeof id.Manufacturer);
    plat::LoadString(instance, IDS_PRODUCT_FAMILY, id.ProductFamily, sizeof id.ProductFamily);
    plat::LoadString(instance, IDS_PRODUCT_NAME, id.ProductName, sizeof id.ProductName);
    return 1;
}

TW_UINT16 HandleIdentity(const TripletArgs& args) {
    DataSegment& d = ds();
    switch (args.MSG) {
        case MSG_GET:
            if (!StateIn(d.SourceState, 300, 700)) return Fail(d.ConditionCode, TWCC_SEQERROR);
            if (!args.Data) return Fail(d.ConditionCode, TWCC_BADVALUE);
            std::memcpy(args.Data, &d.SourceIdentity, sizeof(TW_IDENTITY));
            d.ConditionCode = TWCC_SUCCESS;
            return TWRC_SUCCESS;
        case MSG_OPENDS:
            if (d.SourceState != 300) return Fail(d.ConditionCode, TWCC_SEQERROR);
            if (d.AppIdentity.Id != 0) return Fail(d.ConditionCode, TWCC_MAXCONNECTIONS);
            if (!args.Origin || !args.Data) return Fail(d.ConditionCode, TWCC_BADVALUE);
            d.AppIdentity = *args.Origin;
            std::memcpy(&d.SourceIdentity, args.Data, sizeof(TW_IDENTITY));
            LoadSavedSettings();
            d.SourceState = 400;
            d.ConditionCode = TWCC_SUCCESS;
            return TWRC_SUCCESS;
        case MSG_CLOSEDS:
            return CloseSource();
        default:
            return Fail(d.ConditionCode, TWCC_BADPROTOCOL);
    }
}

TW_UINT16 HandleStatus(const TripletArgs& args) {
    DataSegment& d = ds();
    if (args.MSG != MSG_GET) return Fail(d.ConditionCode, TWCC_BADPROTOCOL);
    if (auto* status = static_cast<TW_STATUS*>(args.Data)) {
        status->ConditionCode = d.ConditionCode;
        status->Reserved = 0;
    }
    d.ConditionCode = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}
