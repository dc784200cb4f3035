#include <cstring>

#include "platform/kernel/resources.h"
#include "platform/qt/message_thread.h"
#include "platform/user/message_box.h"
#include "platform/user/user.h"
#include "source/data_segment.h"
#include "source/resources/strings.h"
#include "source/twain/entry.h"
#include "source/twain/handlers.h"

const DispatchEntry kControlTable[] = {
    {DAT_CAPABILITY, HandleCapability},
    {DAT_IDENTITY, HandleIdentity},
    {DAT_PENDINGXFERS, HandlePendingXfers},
    {DAT_SETUPFILEXFER, HandleSetupFileXfer},
    {DAT_SETUPMEMXFER, HandleSetupMemXfer},
    {DAT_STATUS, HandleStatus},
    {DAT_USERINTERFACE, HandleUserInterface},
    {DAT_XFERGROUP, HandleXferGroup},
    {0, nullptr},
};

const DispatchEntry kImageTable[] = {
    {DAT_IMAGEINFO, HandleImageInfo},
    {DAT_IMAGELAYOUT, HandleImageLayout},
    {DAT_IMAGEFILEXFER, HandleImageFileXfer},
    {DAT_IMAGEMEMXFER, HandleImageMemXfer},
    {DAT_IMAGENATIVEXFER, HandleImageNativeXfer},
    {DAT_CIECOLOR, HandleRefused},
    {DAT_PALETTE8, HandlePalette8},
    {DAT_GRAYRESPONSE, HandleRefused},
    {DAT_RGBRESPONSE, HandleRefused},
    {DAT_JPEGCOMPRESSION, HandleRefused},
    {0, nullptr},
};

namespace {

struct NameEntry {
    TW_UINT16 code;
    unsigned stringId;
};

const NameEntry kDatNames[] = {
    {DAT_CAPABILITY, 288},   {DAT_IDENTITY, 289},        {DAT_PENDINGXFERS, 290},   {DAT_SETUPMEMXFER, 292},
    {DAT_SETUPFILEXFER, 291}, {DAT_STATUS, 293},         {DAT_USERINTERFACE, 294},  {DAT_XFERGROUP, 295},
    {DAT_IMAGEINFO, 296},    {DAT_IMAGELAYOUT, 297},     {DAT_IMAGEMEMXFER, 299},   {DAT_IMAGENATIVEXFER, 300},
    {DAT_CIECOLOR, 301},     {DAT_GRAYRESPONSE, 302},    {DAT_RGBRESPONSE, 303},    {DAT_JPEGCOMPRESSION, 304},
    {DAT_PALETTE8, 305},
};

const NameEntry kMsgNames[] = {
    {MSG_GET, 272},     {MSG_GETCURRENT, 273}, {MSG_GETDEFAULT, 274}, {MSG_SET, 276},     {MSG_RESET, 275},
    {MSG_OPENDS, 280},  {MSG_CLOSEDS, 277},    {MSG_DISABLEDS, 278},  {MSG_ENABLEDS, 279}, {MSG_ENDXFER, 281},
};

struct ConditionText {
    TW_UINT16 code;
    const char* text;
};

const ConditionText kConditionTexts[] = {
    {TWCC_SUCCESS, "Success."},
    {TWCC_BUMMER, "Bummer."},
    {TWCC_LOWMEMORY, "Memory not enough."},
    {TWCC_MAXCONNECTIONS, "Source is connected to max possible apps."},
    {TWCC_OPERATIONERROR, "Operation error."},
    {TWCC_BADPROTOCOL, "Bad protocol."},
    {TWCC_BADVALUE, "Bad values."},
    {TWCC_SEQERROR, "DG DAT MSG is out of expected sequence."},
};

template <size_t N>
unsigned NameOf(const NameEntry (&table)[N], TW_UINT16 code, unsigned otherwise) {
    for (const NameEntry& e : table)
        if (e.code == code) return e.stringId;
    return otherwise;
}

const char* ConditionTextOf(TW_UINT16 code) {
    for (const ConditionText& c : kConditionTexts)
        if (c.code == code) return c.text;
    return "Unknown Error.";
}

// Data types and messages of later protocol versions: a 1.0 source could not
// know them, so their refusal gets its standard code and no box.
const TW_UINT16 kLaterDats[] = {DAT_CALLBACK,    DAT_CUSTOMDSDATA, DAT_DEVICEEVENT,  DAT_FILESYSTEM,
                                DAT_PASSTHRU,    DAT_STATUSUTF8,   DAT_CALLBACK2,    DAT_EXTIMAGEINFO,
                                DAT_ICCPROFILE,  DAT_IMAGEMEMFILEXFER, DAT_ENTRYPOINT};
const TW_UINT16 kLaterMsgs[] = {MSG_QUERYSUPPORT, 0x0009, 0x000a, 0x000b, 0x000c,  // GETHELP .. SETCONSTRAINT
                                MSG_ENABLEDSUIONLY, MSG_REGISTER_CALLBACK, 0x0201, 0x0a01};  // CHECKSTATUS, RESETALL

template <size_t N>
bool In(const TW_UINT16 (&table)[N], TW_UINT16 code) {
    for (TW_UINT16 c : table)
        if (c == code) return true;
    return false;
}

bool BoxFor(const TripletArgs& args, TW_UINT16 code) {
    if (code == TWCC_BADCAP || In(kLaterDats, args.DAT) || In(kLaterMsgs, args.MSG)) return false;
    // A query the first release did not answer for this type (DAT_IMAGELAYOUT's current frame).
    return !(args.MSG == MSG_GETCURRENT && code == TWCC_BADPROTOCOL);
}

// The program hands the source no messages of ours: the source runs its
// windows on a message thread of its own.
bool SourceOwnsMessageThread() {
    static const bool own = !plat::ProgramLinksPlatform();
    return own;
}

bool TakeDialogMessage(plat::MSG* msg) {
    plat::HWND dialog = ds().ScanDialog;
    return dialog && plat::IsDialogMessage(dialog, msg);
}

// A session the program left open (it exits, or unloads the source): closed
// as MSG_CLOSEDS closes it, on the thread that owns its windows.
void CloseOpenSession() {
    DataSegment& d = ds();
    if (d.SourceState == 300) return;
    TripletArgs close{&d.AppIdentity, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr};
    HandleIdentity(close);
}

TW_UINT16 Dispatch(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    DataSegment& d = ds();
    TW_UINT16 result = TWRC_FAILURE;

    // Only the open application may call; an unknown caller (or none) is refused quietly.
    if (d.AppIdentity.Id != 0 && (!origin || origin->Id != d.AppIdentity.Id)) {
        d.ConditionCode = TWCC_BADDEST;
        return TWRC_FAILURE;
    }

    if (msg == MSG_PROCESSEVENT) {
        if (d.SourceState >= 500 && d.SourceState <= 700) {
            auto* event = static_cast<TW_EVENT*>(data);
            // On the message thread the dialog has its events already; the
            // program's event is none of ours.
            if (plat::MessageThreadRunning()) {
                if (event) event->TWMessage = MSG_NULL;
                return TWRC_NOTDSEVENT;
            }
            if (event && d.ScanDialog && plat::IsDialogMessage(d.ScanDialog, static_cast<plat::MSG*>(event->pEvent))) {
                event->TWMessage = MSG_NULL;
                return TWRC_DSEVENT;
            }
            return TWRC_NOTDSEVENT;
        }
        d.ConditionCode = TWCC_SEQERROR;
        return TWRC_FAILURE;
    }

    if (dg != DG_CONTROL && dat != DAT_STATUS) d.ConditionCode = TWCC_SUCCESS;

    TripletArgs args{origin, dg, dat, msg, data};
    const DispatchEntry* table = dg == DG_CONTROL ? kControlTable : dg == DG_IMAGE ? kImageTable : nullptr;
    if (!table) {
        d.ConditionCode = TWCC_BADPROTOCOL;
    } else {
        const DispatchEntry* entry = table;
        while (entry->Handler && entry->DAT != dat) ++entry;
        if (entry->Handler) result = entry->Handler(args);
        else d.ConditionCode = TWCC_BADPROTOCOL;
    }

    if (result == TWRC_FAILURE && BoxFor(args, d.ConditionCode))
        ReportFailure(args, d.ConditionCode);
    return result;
}

}  // namespace

void ReportFailure(const TripletArgs& args, TW_UINT16 code) {
    plat::HINSTANCE inst = ds().Instance;
    char caption[64], text[256], group[16], dat[32], msg[16];
    plat::LoadString(inst, IDS_ERROR_CAPTION, caption, sizeof caption);
    plat::LoadString(inst, IDS_FAILURE_IN_RESPONSE, text, sizeof text);
    unsigned groupId = args.DG == DG_CONTROL ? IDS_DG_CONTROL : args.DG == DG_IMAGE ? IDS_DG_IMAGE : IDS_DG_UNKNOWN;
    plat::LoadString(inst, groupId, group, sizeof group);
    plat::LoadString(inst, NameOf(kDatNames, args.DAT, IDS_DAT_UNKNOWN), dat, sizeof dat);
    plat::LoadString(inst, NameOf(kMsgNames, args.MSG, IDS_MSG_UNKNOWN), msg, sizeof msg);
    // The parts are short and the buffer is 256 bytes; appending keeps within it.
    for (const char* part : {static_cast<const char*>(group), " / ", static_cast<const char*>(dat), " / ",
                             static_cast<const char*>(msg), ".\n", ConditionTextOf(code)})
        std::strncat(text, part, sizeof text - std::strlen(text) - 1);
    plat::MessageBeep(0);
    // Shown, not waited for: the application's call returns at once.
    plat::MessageBoxNoWait(ds().ScanDialog, text, caption, plat::MB_OK | plat::MB_ICONHAND);
}

extern "C" TW_UINT16 DS_Entry(pTW_IDENTITY origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data) {
    if (!SourceOwnsMessageThread()) return Dispatch(origin, dg, dat, msg, data);
    // The thread lives from the opening to the closing (or the unloading).
    if (!plat::MessageThreadRunning()) {
        const bool opening = dg == DG_CONTROL && dat == DAT_IDENTITY && msg == MSG_OPENDS;
        if (!opening || !plat::StartMessageThread(TakeDialogMessage, CloseOpenSession))
            return Dispatch(origin, dg, dat, msg, data);
    }
    TW_UINT16 result = TWRC_FAILURE;
    plat::RunOnMessageThread([&] { result = Dispatch(origin, dg, dat, msg, data); });
    if (ds().SourceState == 300) plat::StopMessageThread(nullptr);
    return result;
}

void EndMessageThread() {
    if (plat::MessageThreadRunning()) plat::StopMessageThread(CloseOpenSession);
}
