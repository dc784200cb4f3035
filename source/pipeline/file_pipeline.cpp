// The file transfer: one scan written line by line into a BMP or TIFF file.
#include <cstdio>
#include <cstring>

#include "platform/kernel/files.h"
#include "platform/kernel/memory.h"
#include "source/data_segment.h"
#include "source/imaging/byte_order.h"
#include "source/imaging/dib.h"
#include "source/imaging/line_extraction.h"
#include "source/imaging/scaling.h"
#include "source/pipeline/image_files.h"
#include "source/pipeline/pipelines.h"
#include "source/pipeline/preview_line.h"
#include "source/pipeline/scan_session.h"
#include "source/scanner/scan_control.h"
#include "source/twain/handlers.h"
#include "source/ui/progress.h"

namespace {

// A file whose first failed write, read or seek is remembered; everything
// after it is skipped, so a full disk ends the transfer instead of leaving a
// short file that claims to be whole. Rows are gathered and written in
// blocks (a system call per row cost more than the row); every other access
// writes what is gathered first, so a failure is still seen before the
// transfer ends.
struct CheckedFile {
    static constexpr uint32_t kBlockBytes = 64 * 1024;
    plat::HFILE handle = plat::HFILE_ERROR;
    bool failed = false;
    std::vector<uint8_t> gathered;

    bool Open() const { return handle != plat::HFILE_ERROR; }
    void Flush() {
        if (!failed && !gathered.empty() &&
            plat::_lwrite(handle, gathered.data(), static_cast<uint32_t>(gathered.size())) != gathered.size())
            failed = true;
        gathered.clear();
    }
    void Write(const void* data, uint32_t bytes) {
        if (failed) return;
        if (gathered.size() + bytes > kBlockBytes) Flush();
        if (bytes >= kBlockBytes) {
            if (!failed && plat::_lwrite(handle, data, bytes) != bytes) failed = true;
            return;
        }
        const auto* from = static_cast<const uint8_t*>(data);
        gathered.insert(gathered.end(), from, from + bytes);
    }
    void Read(void* data, uint32_t bytes) {
        Flush();
        if (!failed && plat::_lread(handle, data, bytes) != bytes) failed = true;
    }
    void Seek(uint32_t position) {
        Flush();
        if (!failed && plat::_llseek(handle, static_cast<plat::LONG>(position), 0) != static_cast<plat::LONG>(position))
            failed = true;
    }
    uint32_t Position() {
        Flush();
        plat::LONG pos = failed ? -1 : plat::_llseek(handle, 0, 1);
        if (pos < 0) failed = true;
        return pos < 0 ? 0 : static_cast<uint32_t>(pos);
    }
    uint32_t Length() {
        Flush();
        plat::LONG pos = failed ? -1 : plat::_llseek(handle, 0, 2);
        if (pos < 0) failed = true;
        return pos < 0 ? 0 : static_cast<uint32_t>(pos);
    }
    void Close() {
        if (Open()) {
            Flush();
            if (plat::_lclose(handle) != 0) failed = true;
        }
        handle = plat::HFILE_ERROR;
        gathered.clear();
    }
};

// The temporary file of the lines at capture resolution.
struct TempFile {
    CheckedFile file;
    char name[1024] = {};

    bool Create() {
        if (plat::GetTempFileName(0, "qz", 0, name, sizeof name) == 0) return false;
        file.handle = plat::_lcreat(name, 0);
        // The lines are written and read back through this one handle: the
        // name goes at once, so that no end of the program, not even a
        // killed one, leaves the file in the temporary folder.
        DeleteFileByName(name);
        return file.Open();
    }
    void Discard() {
        file.Close();
        if (name[0]) DeleteFileByName(name);
        name[0] = '\0';
    }
};

}  // namespace

int DeleteFileByName(const char* name) {
    plat::OFSTRUCT info{};
    return plat::OpenFile(name, &info, plat::OF_DELETE) == plat::HFILE_ERROR ? -1 : 0;
}

uint64_t DiskFreeBytes(const char* fileName) { return plat::DiskFreeBytes(fileName ? fileName : ""); }

TW_UINT16 FilePipeline() { return FilePipelineTo(nullptr, TWFF_TIFF); }

// A null fileName is FileSetup's file (named now when the application set none).
TW_UINT16 FilePipelineTo(const char* fileName, TW_UINT16 format) {
    DataSegment& d = ds();
    ScanSettingsRecord& s = d.ScanSettings;
    if (!EnterTransfer()) return TWRC_FAILURE;
    TW_UINT16 result = TWRC_FAILURE;
    if (!fileName) {
        if (d.FileSetup.FileName[0] == '\0') MakeTempFileSetup(&d.FileSetup);
        fileName = d.FileSetup.FileName;
        format = d.FileSetup.Format;
    }
    CheckedFile file;
    if (fileName[0] != '\0') file.handle = plat::_lcreat(fileName, 0);
    if (!file.Open()) {
        d.ConditionCode = TWCC_OPERATIONERROR;
        LeaveTransfer();
        return TWRC_FAILURE;
    }
    const bool bmp = format == TWFF_BMP;

    const PipelineImage g = ComputePipelineImage(s);
    const int16_t mode = CurrentMode(s);
    ScanBuffers b;
    MakePreviewPalette(b, s.PixelClass);
    const uint32_t fileRowBytes = bmp ? g.dibRowBytes : g.rowBytes;
    BusyState busy;
    BeginBusy(busy, true);

    // Room for the image and half again (the finishing pass works in place).
    const uint16_t rowsNeeded = static_cast<uint16_t>(g.height + g.height / 2);
    const uint32_t need = static_cast<uint32_t>(rowsNeeded) * fileRowBytes;
    // A scan that widens first writes the captured lines to a temporary file:
    // room for them too, on the temporary file's own disk, which may be another.
    TempFile temp;
    uint64_t tempNeed = 0;
    if (PlanScanGeometry(s).xScaleFactor != 0) {
        if (!temp.Create()) temp.file.failed = true;
        const LineGeometry planned = ComputeLineGeometry(s, CaptureXResolution(s));
        tempNeed = static_cast<uint64_t>(static_cast<uint16_t>(g.height)) * StoredLineBytes(mode, planned.lineBytes);
    }
    const bool tempShares = tempNeed != 0 && temp.file.Open() && plat::SameDisk(fileName, temp.name);
    const bool outputFull = need + (tempShares ? tempNeed : 0) >= DiskFreeBytes(fileName);
    const bool tempFull = !outputFull && tempNeed != 0 && temp.file.Open() && !tempShares &&
                          tempNeed >= DiskFreeBytes(temp.name);
    if (outputFull || tempFull) {
        char text[sizeof temp.name + 80];
        if (tempFull) std::snprintf(text, sizeof text, "Hard disk space not enough for the temporary file %s.", temp.name);
        file.Close();
        DeleteFileByName(fileName);
        temp.Discard();
        EndBusy(busy);
        ShowPipelineBox(tempFull ? text : "Hard disk space not enough.");
        d.ConditionCode = TWCC_OPERATIONERROR;
        FreePreviewPalette(b);
        LeaveTransfer();
        return TWRC_CANCEL;
    }

    plat::BITMAPINFOHEADER info{};
    uint8_t directory[kTiffDirectoryBytes] = {};
    if (bmp) {
        if (WriteBmpHeaders(file.handle, &info, s) != 0) file.failed = true;
    } else {
        if (WriteTiffHeader(file.handle) != 0 || WriteTiffDirectory(file.handle, directory, s) != 0) file.failed = true;
    }
    const uint32_t dataStart = file.Position();

    plat::HGLOBAL secondBlock = nullptr;
    uint8_t* second = nullptr;
    bool lowMemory = MakeRowBuffers(b, g, s.PixelClass) != 0;
    if (!lowMemory) {
        secondBlock = plat::GlobalAlloc(plat::GHND, fileRowBytes ? fileRowBytes : 1);
        second = static_cast<uint8_t*>(plat::GlobalLock(secondBlock));
        lowMemory = second == nullptr;
    }

    bool scanned = false;
    bool cancelled = false;
    bool cropFits = true;
    uint32_t rows = 0;
    uint32_t stored = 0;  // bytes of one captured line as FetchLines leaves it
    PreviewLine preview;
    if (!lowMemory && !file.failed && !temp.file.failed) {
        BeginPreview(preview, s, g, b);
        s.ImageRows = 0;
        if (StartScan() != 0) {
            lowMemory = true;
        } else {
            scanned = true;
            EndBusy(busy);

            const int16_t captureX = CaptureXResolution(s);
            const LineGeometry line = ComputeLineGeometry(s, captureX);
            cropFits = CropFitsLine(s, line.lineBytes, line.leftOffset, captureX);
            stored = StoredLineBytes(mode, line.lineBytes);
            CheckedFile& out = d.XScaleFactor != 0 ? temp.file : file;
            const uint32_t lineOut = d.XScaleFactor != 0 ? stored : fileRowBytes;
            const uint32_t height = static_cast<uint16_t>(g.height);
            uint32_t lineCounter = 0;

            while (cropFits && !out.failed && NextScanLine(s, b.rowPixels, line, captureX, rows == 0)) {
                if (bmp && mode == ModeColor) SwapRedBlue(b.rowPixels, b.rowPixels, preview.srcW);
                out.Write(b.rowPixels, lineOut);
                ++rows;
                if (d.YDoubling && rows < height) {  // an odd row count uses the last line once
                    out.Write(b.rowPixels, lineOut);
                    ++rows;
                }
                if (PreviewDue(preview, lineCounter, d.YDoubling)) DrawPreviewLine(preview, s, b, !bmp, rows, height);
                lineCounter += d.YDoubling ? 2 : 1;
            }
            cancelled = EndScanLines(rows);
        }
    }

    if (scanned && cropFits && !cancelled && !file.failed && !temp.file.failed) {
        const uint32_t height = static_cast<uint16_t>(g.height);
        // Fewer rows than the header names (stopped early, or a doubled scan
        // one row short): the header says what the file holds.
        if (rows != height) {
            if (bmp) {
                info.biHeight = static_cast<plat::LONG>(rows);
                file.Seek(kBmpFileHeaderBytes);
                file.Write(&info, sizeof info);
            } else {
                SetTiffEntryValue(directory, kTiffImageLength, rows);
                SetTiffEntryValue(directory, kTiffStripByteCounts, fileRowBytes * rows);
                file.Seek(kTiffDirectoryOffset);
                file.Write(directory, kTiffDirectoryBytes);
            }
        }
        s.ImageRows = static_cast<int16_t>(rows);
        if (d.XScaleFactor != 0 || bmp) {
            BusyState finishing;
            BeginBusy(finishing, false);
            SetStatusText("Processing...");
            if (d.XScaleFactor != 0) {
                file.Seek(dataStart);
                temp.file.Seek(0);
                for (uint32_t r = 0; r < rows && !file.failed && !temp.file.failed; ++r) {
                    SetProgress(static_cast<int16_t>(r * 100u / rows));
                    temp.file.Read(b.rowPixels, stored);
                    EnlargeRow(b.rowPixels, second, s.PixelClass, d.XScaleFactor, static_cast<uint16_t>(g.width),
                               g.bytesPerPixel, fileRowBytes);
                    file.Write(second, fileRowBytes);
                }
                if (temp.file.failed) file.failed = true;  // the failure below names and removes it
                else temp.Discard();
            }
            if (bmp && !file.failed) {
                // Rows went in top-down; a bitmap lies bottom-up.
                uint8_t fileHeader[kBmpFileHeaderBytes];
                const uint32_t length = file.Length();
                file.Seek(0);
                file.Read(fileHeader, sizeof fileHeader);
                Put32(fileHeader + 2, length);
                file.Seek(0);
                file.Write(fileHeader, sizeof fileHeader);
                const uint32_t h = static_cast<uint32_t>(info.biHeight);
                const uint32_t half = h / 2;
                if (half > 0 && b.rowPixelBytes >= fileRowBytes) {
                    uint32_t a = dataStart + (half - 1) * fileRowBytes;
                    uint32_t z = a + fileRowBytes + (h % 2 ? fileRowBytes : 0);
                    for (uint32_t i = 0; i < half && !file.failed; ++i) {
                        SetProgress(static_cast<int16_t>(i * 100u / half));
                        file.Seek(a);
                        file.Read(b.rowPixels, fileRowBytes);
                        file.Seek(z);
                        file.Read(second, fileRowBytes);
                        file.Seek(a);
                        file.Write(second, fileRowBytes);
                        file.Seek(z);
                        file.Write(b.rowPixels, fileRowBytes);
                        a -= fileRowBytes;
                        z += fileRowBytes;
                    }
                } else if (half > 0) {
                    file.failed = true;
                }
            }
            SetStatusText("");
            SetProgress(0);
            EndBusy(finishing);
        }
        file.Close();
    }

    if (scanned && cropFits && cancelled) {
        file.Close();
        DeleteFileByName(fileName);
        temp.Discard();
        d.ConditionCode = TWCC_SUCCESS;
        result = TWRC_CANCEL;
    } else if (lowMemory || !cropFits || file.failed || temp.file.failed) {
        // The user is told which file could not be written when it was the
        // temporary one, not the file the application named.
        if (temp.file.failed) {
            char text[sizeof temp.name + 80];
            std::snprintf(text, sizeof text, "Could not write the temporary file %s (disk full?).",
                          temp.name[0] ? temp.name : "of the captured lines");
            ShowPipelineBox(text);
        }
        // The partial file goes: a short file is no image.
        file.Close();
        DeleteFileByName(fileName);
        temp.Discard();
        s.ImageRows = 0;
        d.ConditionCode = lowMemory ? TWCC_LOWMEMORY : !cropFits ? TWCC_BADVALUE : TWCC_OPERATIONERROR;
        result = TWRC_FAILURE;
    } else {
        d.ConditionCode = TWCC_SUCCESS;
        result = TWRC_XFERDONE;
    }

    EndPreview(preview);
    if (secondBlock) {
        if (second) plat::GlobalUnlock(secondBlock);
        plat::GlobalFree(secondBlock);
    }
    FreeRowBuffers(b);
    EndBusy(busy);
    FreePreviewPalette(b);
    LeaveTransfer();
    return result;
}
