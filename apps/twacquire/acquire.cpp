#include "apps/twacquire/acquire.h"

#include <sys/resource.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "apps/twacquire/progress_bar.h"
#include "apps/twacquire/signals.h"
#include "apps/twacquire/whole_file.h"
#include "devices/machine.h"
#include "platform/gdi/display.h"
#include "platform/kernel/memory.h"
#include "platform/user/message_box.h"
#include "platform/user/user.h"

namespace {

enum Exit { kDone = 0, kFailed = 1, kCancelled = 2, kNoRoom = 3 };

// A write that failed for want of room exits 3, any other 1.
int WriteFailure(int err) { return err == ENOSPC || err == EDQUOT || err == EFBIG ? kNoRoom : kFailed; }

int Fail(ProgressBar& bar, int code, const std::string& why) {
    bar.Clear();
    std::fprintf(stderr, "twacquire: %s\n", why.c_str());
    return code;
}

// A picture as the application keeps it: top-down rows of `bits` per pixel,
// colour as red, green, blue, 1-bit with 1 = white.
QImage MakeImage(int width, int height, int bits, const uint8_t* rows, size_t stride, bool bottomUp, bool bgr) {
    const QImage::Format format = bits == 24 ? QImage::Format_RGB888 : bits == 8 ? QImage::Format_Grayscale8
                                                                                 : QImage::Format_Mono;
    QImage image(width, height, format);
    if (image.isNull()) return image;
    if (bits == 1) image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    const size_t bytes = bits == 24 ? 3u * width : bits == 8 ? width : (width + 7u) / 8u;
    for (int y = 0; y < height; ++y) {
        const uint8_t* src = rows + stride * static_cast<size_t>(bottomUp ? height - 1 - y : y);
        uint8_t* dst = image.scanLine(y);
        std::memcpy(dst, src, bytes);
        if (bgr && bits == 24)
            for (int x = 0; x < width; ++x) std::swap(dst[3 * x], dst[3 * x + 2]);
    }
    return image;
}

bool SaveImage(QImage& image, WholeFile* out, const std::string& format, int xdpi, int ydpi, std::string* error) {
    image.setDotsPerMeterX(static_cast<int>(xdpi / 0.0254 + 0.5));
    image.setDotsPerMeterY(static_cast<int>(ydpi / 0.0254 + 0.5));
    if (format == "pnm") {
        // Raw PBM, PGM or PPM by depth, as scanimage writes them.
        const QByteArray kind = image.depth() == 1                               ? "pbm"
                               : image.format() == QImage::Format_Grayscale8 ? "pgm"
                                                                             : "ppm";
        QFile stdoutFile;
        std::fflush(stdout);
        if (stdoutFile.open(STDOUT_FILENO, QIODevice::WriteOnly, QFileDevice::DontCloseHandle)) {
            QImageWriter writer(&stdoutFile, kind);
            if (writer.write(image) && stdoutFile.flush()) return true;
        }
        *error = "cannot write the image to standard output";
        return false;
    }
    // The writer's own result does not say whether the disk took the bytes
    // (it reports success for a PNG or TIFF cut short): the image is made in
    // memory and written, checked and synced here.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, QByteArray(format.c_str()));
    if (!writer.write(image)) {
        *error = "cannot make the image for " + out->target + ": " + writer.errorString().toStdString();
        return false;
    }
    buffer.close();
    WriteWholeFile(*out, bytes.constData(), static_cast<size_t>(bytes.size()));
    return FinishWholeFile(*out, static_cast<uint64_t>(bytes.size()), error);
}

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// The length a BMP or TIFF file of the source says it has (bfSize; the end
// of the TIFF's one strip); 0 when the header says nothing of it.
uint64_t ImageFileLength(int fd) {
    uint8_t head[8 + 2 + 19 * 12];
    const ssize_t n = pread(fd, head, sizeof head, 0);
    if (n >= 6 && head[0] == 'B' && head[1] == 'M') return Le32(head + 2);
    if (n < 10 || head[0] != 'I' || head[1] != 'I' || Le32(head + 4) != 8) return 0;
    uint32_t offset = 0, count = 0;
    const int entries = std::min<int>(Le16(head + 8), (static_cast<int>(n) - 10) / 12);
    for (int i = 0; i < entries; ++i) {
        const uint8_t* e = head + 10 + 12 * i;
        if (Le16(e) == 273) offset = Le32(e + 8);
        if (Le16(e) == 279) count = Le32(e + 8);
    }
    return offset && count ? static_cast<uint64_t>(offset) + count : 0;
}

std::string Describe(const TW_IMAGEINFO& info) {
    const char* type = info.PixelType == TWPT_RGB ? "24-bit colour" : info.PixelType == TWPT_GRAY ? "8-bit gray"
                                                                                                  : "1-bit black and white";
    char text[160];
    std::snprintf(text, sizeof text, "%d x %d pixels, %d x %d dpi, %s", static_cast<int>(info.ImageWidth),
                  static_cast<int>(info.ImageLength), info.XResolution.Whole, info.YResolution.Whole, type);
    return text;
}

// Lines the card delivers for `rows` image rows: the colour scanners scan
// above 400 dpi at half the lines and double each.
uint32_t LinesForRows(const ScanOptions& o, uint32_t rows, int ydpi) {
    int model = dev::kGray800;
    dev::ParseScannerModel(o.model, &model);
    return model != dev::kGray800 && ydpi > 400 ? (rows + 1) / 2 : rows;
}

// What the card saw of the scan that just ended (this program's own machine).
dev::CardStatus LastScan() {
    const dev::ScannerCard* card = dev::BootedCard();
    return card ? card->Status() : dev::CardStatus{};
}

// Lines missing from the middle of the scan, and why: the image is then not
// the page as it lies.
void ReportLostLines(ProgressBar& bar) {
    const dev::CardStatus st = LastScan();
    if (st.lostByHand == 0 && st.lostUnread == 0) return;
    bar.Clear();
    if (st.lostByHand)
        std::fprintf(stderr, "twacquire: %u lines were lost: the hand moved faster than the source took the lines "
                             "(try a lower --speed or --dpi)\n", st.lostByHand);
    if (st.lostUnread)
        std::fprintf(stderr, "twacquire: %u lines were lost: the source's line ring was full (the machine was too "
                             "busy to empty it)\n", st.lostUnread);
}

// Without the dialog twacquire answers the source's message boxes itself:
// each goes to standard error, takes its default button and is kept, so
// that the one-line reason can name the file the source could not write.
std::vector<std::string> g_sourceBoxes;

int AnswerSourceBox(const plat::MessageBoxCall& call) {
    std::fprintf(stderr, "[%s] %s\n", call.caption.c_str(), call.text.c_str());
    g_sourceBoxes.push_back(call.text);
    return plat::DefaultButton(call.type);
}

// The source's last box about its temporary file during this transfer, or empty.
std::string TemporaryFileBox() {
    for (auto it = g_sourceBoxes.rbegin(); it != g_sourceBoxes.rend(); ++it)
        if (it->find("temporary file") != std::string::npos) return *it;
    return "";
}

// The image's bytes as the source would write them (rows and headers), for
// telling a full disk from other trouble.
uint64_t ImageBytes(const TW_IMAGEINFO& info) {
    const uint64_t row = (static_cast<uint64_t>(info.ImageWidth) * static_cast<uint64_t>(info.BitsPerPixel) + 31) / 32 * 4;
    return row * static_cast<uint64_t>(info.ImageLength > 0 ? info.ImageLength : 0) + 1078;
}

// Why the source could not write `path`: no room on its disk, the file size
// limit, or (neither) its own failure.
int FileTransferFailure(ProgressBar& bar, const std::string& path, const TW_IMAGEINFO& wanted) {
    const uint64_t need = ImageBytes(wanted);
    struct statvfs vfs;
    const size_t slash = path.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    if (statvfs(folder.c_str(), &vfs) == 0 && static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize < need)
        return Fail(bar, kNoRoom, WriteProblem(ENOSPC, path) + "; the previous file is as it was");
    struct rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < need)
        return Fail(bar, kNoRoom, WriteProblem(EFBIG, path) + "; the previous file is as it was");
    return Fail(bar, kFailed, "the source could not write " + path + "; the previous file is as it was");
}

// The one line for a transfer that gave no image, and the exit status.
int NoImage(Session& s, ProgressBar& bar, const ScanOptions& o, const std::string& path, TW_UINT16 rc,
            const TW_IMAGEINFO& wanted) {
    const TW_UINT16 condition = SourceCondition(s);
    if (const int sig = StopSignal())
        return Fail(bar, 128 + sig, std::string("stopped by ") + SignalName(sig) + ": the scan was aborted and " +
                                        (path == kStandardOutput ? std::string("nothing was written")
                                                                 : path + " was not written"));
    if (condition == TWCC_OPERATIONERROR && !TemporaryFileBox().empty())
        return Fail(bar, kNoRoom, "the source's temporary file could not be written (its disk is full?); nothing was "
                                  "written to " + path);
    if (rc == TWRC_CANCEL && condition == TWCC_SUCCESS) {
        // The dialog's own line names a person's abort or Stop, which no time-out is.
        if (bar.Said().rfind("Scan aborted", 0) == 0)
            return Fail(bar, kCancelled, "the scan was aborted in the dialog (Quit, then Yes); nothing was kept");
        if (bar.Said().rfind("Stopped before", 0) == 0)
            return Fail(bar, kCancelled, "the scan was stopped in the dialog before any line came; nothing was kept");
        const uint32_t came = LastScan().linesRead;
        if (came == 0 && !bar.LinesCame())
            return Fail(bar, kCancelled, "the scan was cancelled or timed out: no line came from the scanner in time "
                                         "(check --port, --irq and --model)");
        const uint32_t lines = LinesForRows(o, static_cast<uint32_t>(wanted.ImageLength), wanted.YResolution.Whole);
        // A memory transfer that got no image tries once more into a file,
        // which ends at once: the card then counts no line, though lines came.
        const std::string some = came ? std::to_string(came) + " of the " + std::to_string(lines) + " wanted lines came"
                                      : "lines came";
        return Fail(bar, kCancelled, "the scan was cancelled or timed out: " + some + ", then none for the time-out "
                                     "(the hand reached the end of the page, or stopped); nothing was kept");
    }
    if (rc == TWRC_CANCEL && condition == TWCC_OPERATIONERROR) {
        if (o.xfer == "native") return Fail(bar, kNoRoom, "not enough memory for the image (try --xfer file)");
        if (o.xfer == "file") return Fail(bar, kNoRoom, "not enough disk space for " + path + "; the previous file is as it was");
        return Fail(bar, kNoRoom, "not enough memory or disk space for the image");
    }
    if (condition == TWCC_LOWMEMORY) return Fail(bar, kNoRoom, "out of memory during the scan");
    if (o.xfer == "file" && condition == TWCC_OPERATIONERROR) return FileTransferFailure(bar, path, wanted);
    return Fail(bar, kFailed, "the transfer failed (condition code " + std::to_string(condition) + ")");
}

TW_UINT16 NativeImage(Session& s, const ScanOptions& o, WholeFile* out, int xdpi, int ydpi, std::string* error) {
    TW_HANDLE handle = nullptr;
    TW_UINT16 rc = CallSource(s, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &handle);
    if (rc != TWRC_XFERDONE || !handle) return rc;
    auto* base = static_cast<const uint8_t*>(plat::GlobalLock(handle));
    plat::BITMAPINFOHEADER h;
    std::memcpy(&h, base, sizeof h);
    const uint32_t entries = h.biBitCount == 24 ? 0 : 1u << h.biBitCount;
    const size_t stride = ((static_cast<size_t>(h.biWidth) * h.biBitCount + 31) / 32) * 4;
    QImage image = MakeImage(h.biWidth, h.biHeight, h.biBitCount, base + h.biSize + 4 * entries, stride, true, true);
    plat::GlobalUnlock(handle);
    plat::GlobalFree(handle);  // the image is the application's to free
    if (image.isNull() && h.biWidth > 0) *error = "no memory to convert the image";
    else SaveImage(image, out, OutputFormat(o.out), xdpi, ydpi, error);
    return rc;
}

TW_UINT16 MemoryImage(Session& s, const ScanOptions& o, WholeFile* out, int bits, int xdpi, int ydpi,
                      std::string* error) {
    TW_SETUPMEMXFER setup{};
    if (CallSource(s, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup) != TWRC_SUCCESS) return TWRC_FAILURE;
    std::vector<uint8_t> buffer(setup.Preferred ? setup.Preferred : 65536), rows;
    uint32_t columns = 0, height = 0, bytesPerRow = 0;
    TW_UINT16 rc;
    do {
        TW_IMAGEMEMXFER x{};
        x.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
        x.Memory.Length = static_cast<TW_UINT32>(buffer.size());
        x.Memory.TheMem = buffer.data();
        rc = CallSource(s, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &x);
        if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) return rc;
        columns = x.Columns;
        bytesPerRow = x.BytesPerRow;
        rows.resize(static_cast<size_t>(x.YOffset) * bytesPerRow);  // strips in order, one after the other
        rows.insert(rows.end(), buffer.begin(), buffer.begin() + x.BytesWritten);
        height = x.YOffset + x.Rows;
    } while (rc == TWRC_SUCCESS);
    QImage image = MakeImage(static_cast<int>(columns), static_cast<int>(height), bits, rows.data(), bytesPerRow,
                             false, false);
    if (image.isNull() && columns > 0) *error = "no memory to convert the image";
    else SaveImage(image, out, OutputFormat(o.out), xdpi, ydpi, error);
    return rc;
}

// The source writes the image into the temporary beside the target; it
// takes the target's place only when the transfer is done and the file is
// as long as its header says.
TW_UINT16 FileImage(Session& s, const ScanOptions& o, WholeFile* out, std::string* error) {
    TW_SETUPFILEXFER setup{};
    std::snprintf(setup.FileName, sizeof setup.FileName, "%s", out->tempName.c_str());
    setup.Format = OutputFormat(o.out) == "bmp" ? TWFF_BMP : TWFF_TIFF;
    setup.VRefNum = -1;
    if (CallSource(s, DG_CONTROL, DAT_SETUPFILEXFER, MSG_SET, &setup) != TWRC_SUCCESS) return TWRC_FAILURE;
    const TW_UINT16 rc = CallSource(s, DG_IMAGE, DAT_IMAGEFILEXFER, MSG_GET, nullptr);
    if (rc == TWRC_XFERDONE) {
        const uint64_t length = ImageFileLength(out->fd);
        if (length == 0) *error = "the source's file for " + out->target + " is no whole BMP or TIFF; it was not kept";
        else FinishWholeFile(*out, length, error);
    }
    return rc;
}

}  // namespace

std::string ImagePath(const std::string& path, int k, int count) {
    if (count == 1 || path == kStandardOutput) return path;
    const size_t dot = path.rfind('.');
    return path.substr(0, dot) + "-" + std::to_string(k) + path.substr(dot);
}

namespace {

// Takes the announced image to `path` by the mechanism asked and ends the
// transfer; *pending = the transfers the source still counts (-1 when the
// transfer gave no image and was reset).
int TakeImage(Session& s, ProgressBar& bar, const ScanOptions& o, const std::string& path, int* pending) {
    g_sourceBoxes.clear();
    bar.Forget();
    TW_IMAGEINFO before{};
    CallSource(s, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &before);
    const int xdpi = before.XResolution.Whole, ydpi = before.YResolution.Whole;
    if (o.dpi != 0 && (xdpi != o.dpi || ydpi != o.dpi)) {
        bar.Clear();
        std::fprintf(stderr, "twacquire: note: the source scans at %d x %d dpi, not the %d dpi asked%s\n", xdpi, ydpi,
                     o.dpi, o.mode.rfind("ocr", 0) == 0 ? " (the OCR modes go up to 400 dpi)" : "");
    }
    TW_PENDINGXFERS end{};
    std::string error;
    // The output's temporary first: a folder that cannot take it fails before the scan, not after.
    WholeFile out;
    if (path != kStandardOutput && !OpenWholeFile(out, path, o.xfer == "file", &error)) {
        CallSource(s, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &end);
        *pending = -1;
        return Fail(bar, WriteFailure(out.error), error + "; nothing was scanned");
    }
    if (o.xfer == "file" && out.tempName.size() >= sizeof(TW_SETUPFILEXFER{}.FileName)) {
        DiscardWholeFile(out);
        CallSource(s, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &end);
        *pending = -1;
        return Fail(bar, kFailed, "--out is too long for the file transfer");
    }
    TW_UINT16 rc = o.xfer == "native"   ? NativeImage(s, o, &out, xdpi, ydpi, &error)
                   : o.xfer == "memory" ? MemoryImage(s, o, &out, before.BitsPerPixel, xdpi, ydpi, &error)
                                        : FileImage(s, o, &out, &error);
    const int writeError = out.error;
    DiscardWholeFile(out);  // nothing when the image took its place
    ReportLostLines(bar);
    if (rc != TWRC_XFERDONE) {
        const int status = NoImage(s, bar, o, path, rc, before);
        CallSource(s, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &end);
        *pending = -1;
        return status;
    }
    TW_IMAGEINFO info{};
    CallSource(s, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info);
    int status = kDone;
    if (!error.empty()) {
        status = Fail(bar, WriteFailure(writeError), error + (path == kStandardOutput ? "" : "; the previous file is as it was"));
    } else {
        bar.Clear();
        // With the image on standard output, the report goes beside it.
        std::FILE* report = path == kStandardOutput ? stderr : stdout;
        std::fprintf(report, "wrote %s: %s\n", path == kStandardOutput ? "standard output" : path.c_str(),
                     Describe(info).c_str());
        std::fflush(report);
    }
    CallSource(s, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &end);
    *pending = end.Count;
    if (status == kDone && StopSignal() && end.Count != 0) {
        // Stopped between images: the ones written stay, no more are taken.
        CallSource(s, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &end);
        *pending = -1;
        return Fail(bar, 128 + StopSignal(), std::string("stopped by ") + SignalName(StopSignal()) + " after " + path);
    }
    return status;
}

}  // namespace

int Acquire(Session& s, const ScanOptions& o, int count) {
    ProgressBar bar;
    plat::SetMessageBoxAnswerer(AnswerSourceBox);
    if (count < 1) count = 1;
    if (count != 1 && !SetTransferCount(s, count)) return Fail(bar, kFailed, "the source refused the transfer count");
    if (!WaitForTransferReady(s)) return Fail(bar, kFailed, s.error);

    int status = kDone;
    if (const int sig = StopSignal())
        status = Fail(bar, 128 + sig, std::string("stopped by ") + SignalName(sig) + " before the scan: " +
                                          ImagePath(o.out, 1, count) + " was not written");
    for (int k = 1; status == kDone && k <= count; ++k) {
        int pending = 0;
        status = TakeImage(s, bar, o, ImagePath(o.out, k, count), &pending);
        if (status == kDone && pending == 0 && k < count) {
            // The source counts no more (a memory transfer ends its count
            // with its strips): ask for the next image anew.
            TW_USERINTERFACE ui{0, 0, nullptr};
            CallSource(s, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
            if (!WaitForTransferReady(s)) status = Fail(bar, kFailed, s.error);
            else if (const int sig = StopSignal())
                status = Fail(bar, 128 + sig, std::string("stopped by ") + SignalName(sig) + " after " + ImagePath(o.out, k, count));
        }
    }
    TW_USERINTERFACE ui{0, 0, nullptr};
    CallSource(s, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    plat::SetMessageBoxAnswerer(nullptr);
    return status;
}

int TakeAnnouncedImages(Session& s, const ScanOptions& o) {
    ProgressBar bar;
    int status = kDone, pending = 1;
    for (int k = 1; status == kDone && pending > 0; ++k) {
        status = TakeImage(s, bar, o, ImagePath(o.out, k, k), &pending);
    }
    return status;
}
