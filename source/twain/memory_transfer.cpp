// DAT_IMAGEMEMXFER: the first call of an image runs a whole scan (into memory,
// or into the transfer file when memory gives no image); every call hands the
// next band of rows to the application.
#include "source/twain/memory_transfer.h"

#include <cstring>

#include "platform/gdi/display.h"
#include "platform/kernel/files.h"
#include "platform/kernel/memory.h"
#include "platform/user/user.h"
#include "source/data_segment.h"
#include "source/imaging/dib.h"
#include "source/pipeline/image_files.h"
#include "source/pipeline/pipelines.h"
#include "source/pipeline/scan_session.h"
#include "source/scanner/scan_control.h"
#include "source/twain/handlers.h"
#include "source/ui/progress.h"
#include "source/ui/scan_dialog.h"

namespace {

constexpr TW_UINT32 kMaxStripBytes = 65536;

void EndPassingData() {
    MemXferStateRecord& m = ds().MemXferState;
    SetStatusText("");
    SetProgress(0);
    if (m.SavedCursor) plat::SetCursor(m.SavedCursor);
    m.SavedCursor = nullptr;
}

// The image is gone (delivered or dropped): memory freed or file deleted.
void ReleaseImage() {
    DataSegment& d = ds();
    MemXferStateRecord& m = d.MemXferState;
    if (m.InMemory) {
        if (m.Image) plat::GlobalFree(m.Image);
        m.Image = nullptr;
    } else if (m.File[0]) {
        DeleteFileByName(m.File);
    }
    m.File[0] = '\0';
    m.InMemory = 0;
}

// Copies the rows of the strip in m.Strip (Rows of them) into buffer; 0 or -1.
int CopyStripRows(uint8_t* buffer, uint32_t rows) {
    DataSegment& d = ds();
    MemXferStateRecord& m = d.MemXferState;
    const uint32_t rowBytes = m.RowBytes;
    if (m.InMemory) {
        auto* base = static_cast<uint8_t*>(plat::GlobalLock(m.Image));
        if (!base) return -1;
        const auto* info = reinterpret_cast<const plat::BITMAPINFOHEADER*>(base);
        const uint32_t padded = PaddedRowBytes(info->biWidth, static_cast<int16_t>(info->biBitCount));
        const uint8_t* source = base + m.DataOffset + m.Strip.YOffset * padded;
        for (uint32_t r = 0; r < rows; ++r, source += padded, buffer += rowBytes) plat::hmemcpy(buffer, source, rowBytes);
        plat::GlobalUnlock(m.Image);
        return 0;
    }
    plat::HFILE file = plat::_lopen(m.File, plat::READ);
    if (file == plat::HFILE_ERROR) return -1;
    const uint32_t at = m.DataOffset + m.Strip.YOffset * rowBytes;
    const uint32_t bytes = rows * rowBytes;
    int rc = plat::_llseek(file, static_cast<plat::LONG>(at), 0) == static_cast<plat::LONG>(at) &&
                     plat::_lread(file, buffer, bytes) == bytes
                 ? 0
                 : -1;
    plat::_lclose(file);
    return rc;
}

// The fallback when memory gives no image: a TIFF scan into a temporary
// file of the memory transfer's own, so that the file the application named
// for file transfers is never written or deleted. The flags that ended the
// first attempt (abort, stop, time-out) still stand, and end this one at once.
TW_UINT16 ScanIntoOwnFile() {
    DataSegment& d = ds();
    MemXferStateRecord& m = d.MemXferState;
    TW_SETUPFILEXFER own{};
    if (MakeTempFileSetup(&own) != 0) {
        d.ConditionCode = TWCC_OPERATIONERROR;
        return TWRC_FAILURE;
    }
    std::memcpy(m.File, own.FileName, sizeof m.File);
    d.Scanning = 1;
    const TW_UINT16 result = FilePipelineTo(m.File, TWFF_TIFF);
    if (result != TWRC_XFERDONE) {
        DeleteFileByName(m.File);  // the pipeline removes what it wrote; the reserved name goes too
        m.File[0] = '\0';
    }
    return result;
}

}  // namespace

int BeginStrips(TW_UINT32 bufferLength) {
    DataSegment& d = ds();
    MemXferStateRecord& m = d.MemXferState;
    uint32_t width = 0, height = 0, dataOffset = 0;
    if (m.InMemory) {
        auto* base = static_cast<uint8_t*>(plat::GlobalLock(m.Image));
        if (!base) return -1;
        const auto* info = reinterpret_cast<const plat::BITMAPINFOHEADER*>(base);
        width = static_cast<uint16_t>(info->biWidth);
        height = static_cast<uint16_t>(info->biHeight);
        const uint32_t colours = info->biBitCount == 24 ? 0u : 1u << (info->biBitCount & 15);
        dataOffset = info->biSize + 4u * colours;
        plat::GlobalUnlock(m.Image);
    } else {
        // The fallback writes TIFF; a damaged directory gives no strips.
        plat::HFILE file = plat::_lopen(m.File, plat::READ);
        if (file == plat::HFILE_ERROR) return -1;
        TiffLayout layout{};
        int rc = ReadTiffLayout(file, &layout);
        plat::_lclose(file);
        if (rc != 0) return -1;
        width = layout.width;
        height = layout.length;
        dataOffset = layout.stripOffset;
    }
    const uint16_t rowBytes = RowBytesOf(d.ScanSettings.PixelClass, width);
    const uint32_t length = bufferLength < kMaxStripBytes ? bufferLength : kMaxStripBytes;
    if (rowBytes == 0 || length < rowBytes || height == 0) return -1;

    m.SavedCursor = plat::SetCursor(plat::LoadCursor(nullptr, plat::IDC_WAIT));
    SetStatusText("Passing data...");
    m.DataOffset = dataOffset;
    m.RowBytes = rowBytes;
    m.Strip = TW_IMAGEMEMXFER{};
    m.Strip.Compression = TWCP_NONE;
    m.Strip.BytesPerRow = rowBytes;
    m.Strip.Columns = width;
    m.Strip.Rows = length / rowBytes;
    m.Strip.XOffset = 0;
    m.Strip.YOffset = 0;
    m.Strip.BytesWritten = m.Strip.Rows * rowBytes;
    m.Strips = static_cast<uint16_t>(height / m.Strip.Rows);
    m.LastRows = height % m.Strip.Rows;
    if (m.LastRows != 0) ++m.Strips;
    else m.LastRows = m.Strip.Rows;
    d.PendingCount = static_cast<int16_t>(m.Strips);
    m.Fresh = 0;
    return 0;
}

void DiscardMemXferImage() {
    MemXferStateRecord& m = ds().MemXferState;
    if (m.Fresh) return;
    ReleaseImage();
    EndPassingData();
    m.Fresh = 1;
}

TW_UINT16 MemoryTransfer(TW_IMAGEMEMXFER* xfer) {
    DataSegment& d = ds();
    MemXferStateRecord& m = d.MemXferState;
    if (d.SourceState != 600 && d.SourceState != 700) {
        d.ConditionCode = TWCC_SEQERROR;
        d.Scanning = 0;
        return TWRC_FAILURE;
    }
    // A buffer the rows cannot go to is refused before anything is scanned or copied.
    ToInchUnits();
    const uint16_t rowBytes =
        m.Fresh ? RowBytesOf(d.ScanSettings.PixelClass,
                             static_cast<uint16_t>(LengthToPixels(d.ScanSettings.Width, d.ScanSettings.XResolution)))
                : m.RowBytes;
    FromInchUnits();
    // The records are packed: their fields are read into values, never bound as references.
    const TW_UINT32 flags = xfer ? TW_UINT32{xfer->Memory.Flags} : 0u;
    const TW_UINT32 given = xfer ? TW_UINT32{xfer->Memory.Length} : 0u;
    const TW_UINT32 length = given < kMaxStripBytes ? given : kMaxStripBytes;
    // Later strips keep the row count the first buffer gave: a smaller buffer cannot take them.
    const uint32_t lastRows = m.LastRows, fullRows = m.Strip.Rows;
    const uint32_t stripRows = m.Fresh ? 1u : d.PendingCount == 1 ? lastRows : fullRows;
    if (!xfer || !(flags & (TWMF_POINTER | TWMF_HANDLE)) || !xfer->Memory.TheMem || rowBytes == 0 ||
        length < stripRows * rowBytes) {
        d.ConditionCode = TWCC_BADVALUE;
        d.Scanning = 0;
        return TWRC_FAILURE;
    }
    if (d.SourceState == 600) d.SourceState = 700;

    ToInchUnits();
    const bool handle = !(flags & TWMF_POINTER);
    auto* buffer = static_cast<uint8_t*>(handle ? plat::GlobalLock(xfer->Memory.TheMem) : xfer->Memory.TheMem);
    TW_UINT16 result = TWRC_SUCCESS;

    if (m.Fresh) {
        const int16_t pendingBefore = d.PendingCount;
        TW_HANDLE image = nullptr;
        result = NativePipeline(&image, true);
        if (result == TWRC_XFERDONE && image) {
            m.InMemory = 1;
            m.Image = image;
        } else {
            m.InMemory = 0;
            result = ScanIntoOwnFile();
            // One transfer attempt, however many pipelines ran for it.
            d.PendingCount = static_cast<int16_t>(pendingBefore > 0 ? pendingBefore - 1 : 0);
        }
        if (result == TWRC_XFERDONE) {
            if (BeginStrips(xfer->Memory.Length) == 0) {
                result = TWRC_SUCCESS;
            } else {
                ReleaseImage();
                d.PendingCount = 0;
                d.ConditionCode = TWCC_OPERATIONERROR;
                result = TWRC_FAILURE;
            }
        }
    }

    if (d.PendingCount > 0 && result == TWRC_SUCCESS && !m.Fresh) {
        std::memcpy(xfer, &m.Strip, offsetof(TW_IMAGEMEMXFER, Memory));
        const bool last = d.PendingCount == 1;
        if (last) {
            xfer->Rows = m.LastRows;
            xfer->BytesWritten = m.LastRows * m.RowBytes;
        }
        if (CopyStripRows(buffer, xfer->Rows) != 0) {
            // The rows could not be read back: the image is dropped whole.
            DiscardMemXferImage();
            d.PendingCount = 0;
            d.ConditionCode = TWCC_OPERATIONERROR;
            result = TWRC_FAILURE;
        } else {
            m.Strip.YOffset += m.Strip.Rows;
            d.ConditionCode = TWCC_SUCCESS;
            --d.PendingCount;
            SetProgress(static_cast<int16_t>(((m.Strips - d.PendingCount) * 100) / m.Strips));
            if (last) {
                result = TWRC_XFERDONE;
                m.Fresh = 1;
                ReleaseImage();
                EndPassingData();
            }
        }
    }

    if (handle) plat::GlobalUnlock(xfer->Memory.TheMem);
    FromInchUnits();
    d.Scanning = 0;
    return result;
}

TW_UINT16 HandleImageMemXfer(const TripletArgs& args) {
    DataSegment& d = ds();
    if (args.MSG != MSG_GET) return Fail(d.ConditionCode, TWCC_BADPROTOCOL);
    TW_UINT16 result = MemoryTransfer(static_cast<TW_IMAGEMEMXFER*>(args.Data));
    if (result != TWRC_SUCCESS) EnableScanControls(d.ScanDialog, 1);
    return result;
}
