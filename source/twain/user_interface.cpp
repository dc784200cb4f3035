// DAT_USERINTERFACE and the two call-backs to the Source Manager.
#include "platform/user/user.h"
#include "source/data_segment.h"
#include "source/scanner/scan_control.h"
#include "source/twain/dsm_link.h"
#include "source/twain/handlers.h"
#include "source/twain/session_caps.h"
#include "source/ui/preview.h"
#include "source/ui/scan_dialog.h"

namespace {

TW_UINT16 CallBack(TW_UINT16 msg) {
    DataSegment& d = ds();
    DSMENTRYPROC entry = FindDsmEntry();
    if (!entry) return TWRC_FAILURE;
    return entry(&d.SourceIdentity, &d.AppIdentity, DG_CONTROL, DAT_NULL, msg, nullptr);
}

}  // namespace

void EndScanRequest() {
    CancelScanRequest();
    EnableScanControls(ds().ScanDialog, 1);
}

TW_UINT16 AnnounceTransfer() {
    DataSegment& d = ds();
    // The transfer is ready before it is announced: an application may ask
    // for the image information (or take the image) from inside the call-back.
    const int16_t before = d.SourceState;
    d.SourceState = 600;
    d.ConditionCode = TWCC_SUCCESS;
    TW_UINT16 rc = CallBack(MSG_XFERREADY);
    if (rc != TWRC_SUCCESS) {
        // Refused: no transfer follows, so nothing stays requested or locked.
        if (d.SourceState == 600) d.SourceState = before;
        EndScanRequest();
        d.ConditionCode = TWCC_OPERATIONERROR;
    }
    return rc;
}

TW_UINT16 RequestClose() {
    TW_UINT16 rc = CallBack(MSG_CLOSEDSREQ);
    ds().ConditionCode = rc == TWRC_SUCCESS ? TWCC_SUCCESS : TWCC_OPERATIONERROR;
    return rc;
}

TW_UINT16 EnableSource(TW_USERINTERFACE* ui) {
    DataSegment& d = ds();
    if (d.SourceState != 400) return Fail(d.ConditionCode, TWCC_SEQERROR);
    if (!ui) return Fail(d.ConditionCode, TWCC_BADVALUE);
    if (!ui->ShowUI) {
        // No dialog to press Scan: the scan is requested here, as the Scan button would.
        RequestScan();
        return AnnounceTransfer();
    }
    ui->ModalUI = 0;
    if (!d.ScanDialog) {
        d.ScanDialog = CreateScanDialog(d.Instance, nullptr);
        if (!d.ScanDialog) return Fail(d.ConditionCode, TWCC_LOWMEMORY);
        // The dialog read the settings file: what the application set holds over it.
        ApplyApplicationSettings();
        ApplyScannerType(d.ScanDialog);
        ShowImageCounts(d.ScanDialog);
    }
    plat::ShowWindow(d.ScanDialog, plat::SW_SHOWNORMAL);
    d.SourceState = 500;
    d.ConditionCode = TWCC_SUCCESS;
    return TWRC_SUCCESS;
}

TW_UINT16 DisableSource(TW_USERINTERFACE* ui) {
    DataSegment& d = ds();
    if (d.SourceState < 400 || d.SourceState > 700) return Fail(d.ConditionCode, TWCC_SEQERROR);
    // Its ShowUI decides whether the dialog is hidden: no record, no guess.
    if (!ui) return Fail(d.ConditionCode, TWCC_BADVALUE);
    if (d.SourceState == 700) d.SourceState = 600;
    if (d.SourceState == 600) {
        TripletArgs reset{nullptr, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, nullptr};
        HandlePendingXfers(reset);
    }
    if (d.SourceState == 500) {
        EndScanRequest();
        if (d.ScanDialog && !ui->ShowUI) plat::ShowWindow(d.ScanDialog, plat::SW_HIDE);
        d.SourceState = 400;
    }
    if (d.SourceState == 400) {
        d.ConditionCode = TWCC_SUCCESS;
        return TWRC_SUCCESS;
    }
    return Fail(d.ConditionCode, TWCC_SEQERROR);
}

TW_UINT16 HandleUserInterface(const TripletArgs& args) {
    auto* ui = static_cast<TW_USERINTERFACE*>(args.Data);
    switch (args.MSG) {
        case MSG_ENABLEDS: return EnableSource(ui);
        case MSG_DISABLEDS: return DisableSource(ui);
        default: return Fail(ds().ConditionCode, TWCC_BADPROTOCOL);
    }
}
