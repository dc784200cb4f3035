// twain_probe: a TWAIN application of the kind other programs are. It loads
// a Source Manager with dlopen, speaks to it only through DSM_Entry, and
// runs none of the platform's message loop; it never links the platform.
// Variants: call-backs registered with DAT_CALLBACK (a 2.x application) or
// DAT_EVENT polled as a 1.x application does; the TWAIN calls from the main
// thread or from a worker thread; with or without a Qt application of its
// own (whose event loop then runs while it waits).
//
// It writes one line per event on standard output (enabled, xferready,
// image W H BPP, closedsreq, done) so that a test can follow it, and the
// native image as a BMP file.
#include <dlfcn.h>

#include <QApplication>
#include <QEventLoop>

#include <atomic>
#include <cstdarg>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "source/twain/twain.h"

namespace {

// Filled once by main from the command line, before the worker thread starts, and read without a
// lock afterwards. The defaults describe a 2.x application with call-backs on the main thread that
// shows the dialog and waits for it to be closed.
struct Options {
    std::string dsm;
    std::string product;
    std::string out;
    bool callback = true;
    bool qt = false;
    bool worker = false;
    bool showUi = true;
    bool waitClose = true;
    bool walk = false;
    bool table = false;
    bool abandon = false;
    bool fail = false;
    double timeout = 120;
};

// Set by main from the loaded library before Session runs. It points into that library, so nothing
// may call it after dlclose.
DSMENTRYPROC g_dsm = nullptr;
// The origin of every call. Main must fill it in before Session sends MSG_OPENDSM.
TW_IDENTITY g_app{};
// A copy of the identity Session picked from the enumeration. MSG_OPENDS is given this copy, and
// CallBack compares its Id with that of the sender.
TW_IDENTITY g_source{};
// One slot, not a queue: a message that comes before the last was taken replaces it. It is atomic
// because CallBack may run on another thread than WaitForMessage.
std::atomic<TW_UINT16> g_message{MSG_NULL};
// Set by the worker once Session has returned; it ends the loop in which main waits or runs Qt's
// events.
std::atomic<bool> g_finished{false};
Options g_options;

// The attribute lets the compiler check each call's arguments against its format string.
void Say(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Say(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputc('\n', stdout);
    // Standard output into a pipe is buffered in blocks, so without the flush a test reading it
    // would see no event until the program ended.
    std::fflush(stdout);
}

// A null dest addresses the Source Manager itself (opening, closing, identities); &g_source
// addresses the opened source.
TW_UINT16 Call(pTW_IDENTITY dest, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, void* data) {
    return g_dsm(&g_app, dest, dg, dat, msg, data);
}

// Ask this straight after the failing call and with the same dest, since the status belongs to the
// last call. The structure starts zeroed, so a query that fills nothing in reads as 0.
TW_UINT16 Condition(pTW_IDENTITY dest) {
    TW_STATUS status{};
    g_dsm(&g_app, dest, DG_CONTROL, DAT_STATUS, MSG_GET, &status);
    return status.ConditionCode;
}

// The Source Manager calls this from whatever thread the source calls back on.
TW_UINT16 CallBack(pTW_IDENTITY origin, pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16 msg, TW_MEMREF) {
    // A message from any other source is refused and leaves g_message as it was.
    if (!origin || origin->Id != g_source.Id) return TWRC_FAILURE;
    g_message = msg;
    return TWRC_SUCCESS;
}

// Waits for a message from the source: by call-back, or by polling
// DAT_EVENT as a 1.x application does. A Qt host runs its event loop meanwhile.
TW_UINT16 WaitForMessage(double seconds) {
    // The steady clock keeps the time-out right when the system time is changed. With zero seconds
    // the loop body does not run and the answer is MSG_NULL.
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (!g_options.callback) {
            // There is no window event to hand over, so the event pointer is null and the call
            // only asks whether the source has something to say. TWRC_DSEVENT with MSG_NULL counts
            // as nothing.
            TW_EVENT event{nullptr, MSG_NULL};
            if (Call(&g_source, DG_CONTROL, DAT_EVENT, MSG_PROCESSEVENT, &event) == TWRC_DSEVENT &&
                event.TWMessage != MSG_NULL)
                return event.TWMessage;
        } else if (TW_UINT16 m = g_message.exchange(MSG_NULL)) {
            // The exchange has already emptied the slot, so each message is delivered once.
            // Otherwise Session's second wait, for MSG_CLOSEDSREQ, would get the old MSG_XFERREADY
            // again.
            return m;
        }
        // Qt's events belong to the thread that made the application. With --worker this function
        // runs on the other thread, so it only sleeps here and main processes the events.
        if (g_options.qt && !g_options.worker) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        else std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return MSG_NULL;
}

// The DIB is one block: header, palette, then pixel rows. A BMP file is the same block behind a
// 14-byte file header, so nothing is converted. Gives false when opening, writing or closing
// fails.
bool WriteBmp(const std::string& path, TW_HANDLE dib) {
    auto* base = static_cast<const uint8_t*>(dib);
    uint32_t headerSize, width, bits, colours;
    int32_t height;
    uint16_t bitCount;
    // Fields of the bitmap header by byte offset: its own size at 0, width at 4, height at 8, bits
    // per pixel at 14, colours used at 32.
    std::memcpy(&headerSize, base, 4);
    std::memcpy(&width, base + 4, 4);
    std::memcpy(&height, base + 8, 4);
    std::memcpy(&bitCount, base + 14, 2);
    std::memcpy(&colours, base + 32, 4);
    // Zero colours used means a full palette at 8 bits or fewer: 256 entries for 8 bits, 2 for 1
    // bit. Deeper images keep zero and have no palette here.
    if (bitCount <= 8 && colours == 0) colours = 1u << bitCount;
    // Rows are padded to whole 4-byte words. 826 pixels of 8 bits are 6608 bits, (6608 + 31) / 32
    // = 207 words, so 828 bytes.
    const uint32_t stride = ((width * bitCount + 31) / 32) * 4;
    // A negative height marks rows stored top down; the amount of data is the same.
    bits = stride * static_cast<uint32_t>(height < 0 ? -height : height);
    // Where the pixels start in the file. With a 40-byte header and 256 colours of 4 bytes each:
    // 14 + 40 + 1024 = 1078.
    const uint32_t offset = 14 + headerSize + colours * 4;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    uint8_t file[14] = {'B', 'M'};
    uint32_t size = offset + bits;
    std::memcpy(file + 2, &size, 4);
    std::memcpy(file + 10, &offset, 4);
    // The block's length is the offset without the file header, plus the pixels: 1064 + 828 * 400
    // = 332264 bytes for an 826 by 400 gray image.
    bool ok = std::fwrite(file, 1, 14, f) == 14 && std::fwrite(base, 1, offset - 14 + bits, f) == offset - 14 + bits;
    // fclose comes first in the condition so that the file is closed after a failed write too, and
    // because buffered data may fail to reach the disk only then.
    return std::fclose(f) == 0 && ok;
}

int TakeMemoryImage();
std::string ContainerText(TW_CAPABILITY& c);

// Called after MSG_XFERREADY. It reports the image's size, then takes the image by memory or
// native transfer. The result, 0 or 1, becomes the session's status.
int TakeImage() {
    TW_IMAGEINFO info{};
    if (Call(&g_source, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) != TWRC_SUCCESS) {
        Say("error imageinfo %u", Condition(&g_source));
        return 1;
    }
    Say("imageinfo %d %d %d %d", info.ImageWidth, info.ImageLength, info.BitsPerPixel, info.XResolution.Whole);
    // The transfer the application chose (ICAP_XFERMECH), as applications do.
    TW_CAPABILITY mech{ICAP_XFERMECH, TWON_ONEVALUE, nullptr};
    // Only the plain one-value text of TWSX_MEMORY selects the memory transfer. A refused query or
    // any other answer falls through to the native one.
    if (Call(&g_source, DG_CONTROL, DAT_CAPABILITY, MSG_GETCURRENT, &mech) == TWRC_SUCCESS &&
        ContainerText(mech) == std::to_string(TWSX_MEMORY))
        return TakeMemoryImage();
    TW_HANDLE dib = nullptr;
    TW_UINT16 rc = Call(&g_source, DG_IMAGE, DAT_IMAGENATIVEXFER, MSG_GET, &dib);
    // A finished native transfer answers TWRC_XFERDONE, not TWRC_SUCCESS. The handle is checked as
    // well, because the header is read through it below.
    if (rc != TWRC_XFERDONE || !dib) {
        Say("error native transfer rc %u condition %u", rc, Condition(&g_source));
        return 1;
    }
    int32_t w, h;
    uint16_t bpp;
    std::memcpy(&w, static_cast<uint8_t*>(dib) + 4, 4);
    std::memcpy(&h, static_cast<uint8_t*>(dib) + 8, 4);
    std::memcpy(&bpp, static_cast<uint8_t*>(dib) + 14, 2);
    if (!g_options.out.empty() && !WriteBmp(g_options.out, dib)) Say("error writing %s", g_options.out.c_str());
    std::free(dib);  // the application frees the image (calloc memory on this host)
    Say("image %d %d %u", w, h < 0 ? -h : h, bpp);
    TW_PENDINGXFERS pending{};
    // Tells the source that the application is done with this image. It has to come before the
    // source is disabled.
    Call(&g_source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    return 0;
}

// A fixed-point number is a signed whole part plus a fraction in 65536ths: Whole 4 and Frac 8520
// give 4 + 0.13, printed as 4.13. It is copied out because an item in a packed container need not
// be aligned.
std::string Fix32Text(const uint8_t* p) {
    TW_FIX32 f;
    std::memcpy(&f, p, 4);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", f.Whole + f.Frac / 65536.0);
    return buf;
}

std::string ItemText(TW_UINT16 type, const uint8_t* p) {
    switch (type) {
        case TWTY_INT8: return std::to_string(static_cast<int8_t>(p[0]));
        case TWTY_UINT8: return std::to_string(p[0]);
        case TWTY_INT16: { int16_t v; std::memcpy(&v, p, 2); return std::to_string(v); }
        case TWTY_UINT16:
        case TWTY_BOOL: { uint16_t v; std::memcpy(&v, p, 2); return std::to_string(v); }
        case TWTY_FIX32: return Fix32Text(p);
        // Every other type is read as four bytes and printed as a signed number.
        default: { int32_t v; std::memcpy(&v, p, 4); return std::to_string(v); }
    }
}

size_t ItemBytes(TW_UINT16 type) {
    // Indexed by the TWTY_ number, from TWTY_INT8 at 0 to TWTY_FRAME at 8, whose 16 bytes are four
    // fixed-point numbers.
    static const size_t sizes[] = {1, 2, 4, 1, 2, 4, 2, 4, 16};
    return type < 9 ? sizes[type] : 4;
}

// A container as text: "5" (one value), "[100,200*,300]" (enumeration, the
// current one starred), "{1,2,3}" (array); the container is freed.
std::string ContainerText(TW_CAPABILITY& c) {
    if (!c.hContainer) return "-";
    // Containers are packed, so fields are read by offset. The item type is at 0 in each. One
    // value: the item at 2. Array: count at 2, items at 6. Enumeration: count at 2, current index
    // at 6, default index at 10, items at 14.
    const auto* p = static_cast<const uint8_t*>(c.hContainer);
    TW_UINT16 type;
    std::memcpy(&type, p, 2);
    std::string text;
    if (c.ConType == TWON_ONEVALUE) {
        text = ItemText(type, p + 2);
    } else if (c.ConType == TWON_ENUMERATION || c.ConType == TWON_ARRAY) {
        TW_UINT32 n, current = 0;
        std::memcpy(&n, p + 2, 4);
        if (c.ConType == TWON_ENUMERATION) std::memcpy(&current, p + 6, 4);
        const uint8_t* items = p + (c.ConType == TWON_ENUMERATION ? 14 : 6);
        text = c.ConType == TWON_ENUMERATION ? "[" : "{";
        for (TW_UINT32 i = 0; i < n; ++i) {
            if (i) text += ",";
            char hex[16];
            std::snprintf(hex, sizeof hex, "%#x", static_cast<unsigned>(*reinterpret_cast<const uint16_t*>(items + i * 2)));
            // Array items are printed as unpadded hexadecimal, such as 0x100b, the form in which
            // the capability table test looks for ids in the "supported" line.
            text += c.ConType == TWON_ARRAY ? std::string(hex) : ItemText(type, items + i * ItemBytes(type));
            // The container gives the current item as an index, not a value: items 0 and 1 with
            // current 1 become "[0,1*]".
            if (c.ConType == TWON_ENUMERATION && i == current) text += "*";
        }
        text += c.ConType == TWON_ENUMERATION ? "]" : "}";
    } else {
        text = "?";
    }
    std::free(c.hContainer);
    // The caller's structure must not keep a pointer to freed memory; a second call then gives
    // "-".
    c.hContainer = nullptr;
    return text;
}

// Gives the answer as text, or "fail:" with the condition code, such as "fail:10". The container
// type passed in is only a starting value: ContainerText goes by what the structure holds after
// the call.
std::string Ask(TW_UINT16 cap, TW_UINT16 msg) {
    TW_CAPABILITY c{cap, TWON_ONEVALUE, nullptr};
    if (Call(&g_source, DG_CONTROL, DAT_CAPABILITY, msg, &c) != TWRC_SUCCESS)
        return "fail:" + std::to_string(Condition(&g_source));
    return ContainerText(c);
}

// The value the table sets for each capability: a change where the
// capability takes one, the value it has where it takes none.
struct SetCase {
    TW_UINT16 cap;
    TW_UINT16 type;
    // For TWTY_FIX32 this is the whole part, so 300 means 300.00.
    int32_t value;
};
// The order counts, since each setting stays in force for the rows after it and for the scan.
// ICAP_PIXELTYPE is set to BW before ICAP_BITDEPTH is asked, so the depth reported is that of the
// BW mode.
const SetCase kSets[] = {
    {CAP_XFERCOUNT, TWTY_INT16, 1},         {CAP_SUPPORTEDCAPS, TWTY_UINT16, 1},   {CAP_INDICATORS, TWTY_BOOL, 0},
    {CAP_UICONTROLLABLE, TWTY_BOOL, 0},     {CAP_DEVICEONLINE, TWTY_BOOL, 0},      {ICAP_COMPRESSION, TWTY_UINT16, 6},
    {ICAP_PIXELTYPE, TWTY_UINT16, TWPT_BW}, {ICAP_UNITS, TWTY_UINT16, TWUN_CENTIMETERS},
    {ICAP_XFERMECH, TWTY_UINT16, TWSX_MEMORY}, {ICAP_PIXELFLAVOR, TWTY_UINT16, TWPF_VANILLA},
    {ICAP_XRESOLUTION, TWTY_FIX32, 300},    {ICAP_YRESOLUTION, TWTY_FIX32, 300},   {ICAP_BITDEPTH, TWTY_UINT16, 8},
    {ICAP_BITORDER, TWTY_UINT16, TWBO_LSBFIRST}, {ICAP_PLANARCHUNKY, TWTY_UINT16, TWPC_PLANAR},
    {ICAP_PHYSICALWIDTH, TWTY_FIX32, 8},    {ICAP_PHYSICALHEIGHT, TWTY_FIX32, 8},  {ICAP_IMAGEFILEFORMAT, TWTY_UINT16, TWFF_BMP},
};

// Sets one capability and gives "ok", or "fail:" with the condition code. Any return code but
// TWRC_SUCCESS counts as a failure.
std::string SetText(const SetCase& s) {
    TW_ONEVALUE* one = static_cast<TW_ONEVALUE*>(std::calloc(1, sizeof(TW_ONEVALUE) + 4));
    one->ItemType = s.type;
    if (s.type == TWTY_FIX32) {
        TW_FIX32 f{static_cast<TW_INT16>(s.value), 0};
        // The item field is a 32-bit integer, so the fixed-point value is copied in as bytes;
        // assigning the number would put 300 where the source expects a whole part and a fraction.
        std::memcpy(&one->Item, &f, 4);
    } else {
        one->Item = static_cast<TW_UINT32>(s.value);
    }
    TW_CAPABILITY c{s.cap, TWON_ONEVALUE, one};
    TW_UINT16 rc = Call(&g_source, DG_CONTROL, DAT_CAPABILITY, MSG_SET, &c);
    // The application made the container and frees it whether or not the setting was taken. The
    // condition can still be asked afterwards, as no TWAIN call comes between.
    std::free(one);
    return rc == TWRC_SUCCESS ? "ok" : "fail:" + std::to_string(Condition(&g_source));
}

// Each capability the source lists: QUERYSUPPORT, GET, GETCURRENT, SET
// and GETCURRENT again, one line each.
void Table() {
    TW_CAPABILITY listed{CAP_SUPPORTEDCAPS, TWON_ONEVALUE, nullptr};
    // The temporary string behind c_str() lives until the whole statement ends, so Say has printed
    // it by then.
    Say("supported %s", Call(&g_source, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &listed) == TWRC_SUCCESS
                            ? ContainerText(listed).c_str() : "none");
    for (const SetCase& s : kSets) {
        // These three are asked in this order and before SetText, so they show the state before
        // the change. The last query, in the Say below, shows the state after it.
        std::string query = Ask(s.cap, MSG_QUERYSUPPORT), get = Ask(s.cap, MSG_GET), current = Ask(s.cap, MSG_GETCURRENT);
        std::string set = SetText(s);
        // The width of six counts the "0x", so 0x101 is printed as 0x0101, the key by which the
        // test finds the line.
        Say("cap %#06x query %s get %s current %s set %d %s after %s", s.cap, query.c_str(), get.c_str(),
            current.c_str(), s.value, set.c_str(), Ask(s.cap, MSG_GETCURRENT).c_str());
    }
    TW_IMAGELAYOUT layout{};
    // Left and top stay 0, so this asks for a frame 2 wide and 1 high in the current unit.
    layout.Frame.Right.Whole = 2;
    layout.Frame.Bottom.Whole = 1;
    Say("layout set %s", Call(&g_source, DG_IMAGE, DAT_IMAGELAYOUT, MSG_SET, &layout) == TWRC_SUCCESS
                             ? "ok" : ("fail:" + std::to_string(Condition(&g_source))).c_str());
}

// The image by memory transfer: strips until the last; rows and bytes counted.
int TakeMemoryImage() {
    TW_SETUPMEMXFER setup{};
    if (Call(&g_source, DG_CONTROL, DAT_SETUPMEMXFER, MSG_GET, &setup) != TWRC_SUCCESS) {
        Say("error setupmemxfer %u", Condition(&g_source));
        return 1;
    }
    // One buffer in the size the source prefers serves every strip. Each strip overwrites the
    // last, as only the counts are kept.
    std::vector<uint8_t> buffer(setup.Preferred);
    uint32_t rows = 0, columns = 0, bytes = 0;
    for (;;) {
        TW_IMAGEMEMXFER strip{};
        // Says that the memory belongs to the application and is given as a plain pointer, not a
        // handle.
        strip.Memory.Flags = TWMF_APPOWNS | TWMF_POINTER;
        strip.Memory.Length = setup.Preferred;
        strip.Memory.TheMem = buffer.data();
        TW_UINT16 rc = Call(&g_source, DG_IMAGE, DAT_IMAGEMEMXFER, MSG_GET, &strip);
        // TWRC_SUCCESS means more strips follow, TWRC_XFERDONE that this was the last. Anything
        // else ends the transfer as an error.
        if (rc != TWRC_SUCCESS && rc != TWRC_XFERDONE) {
            Say("error memory transfer rc %u condition %u", rc, Condition(&g_source));
            return 1;
        }
        rows += strip.Rows;
        columns = strip.Columns;
        bytes += strip.BytesWritten;
        // Tested after the sums, because the last strip carries rows too. For 1239 one-bit columns
        // and 600 rows the test expects 93000 bytes, which is 155 a row.
        if (rc == TWRC_XFERDONE) break;
    }
    Say("memory image %u %u %u", columns, rows, bytes);
    TW_PENDINGXFERS pending{};
    Call(&g_source, DG_CONTROL, DAT_PENDINGXFERS, MSG_ENDXFER, &pending);
    return 0;
}

// Every capability id and the later triplets, each timed: no call may hold
// the application (a box waiting for a click would).
int Walk() {
    double longest = 0;
    unsigned calls = 0;
    // Runs one call and keeps the count and the longest time. A refusal is no fault here: the
    // return code is shown only in the "slow" line, written above one second.
    auto timed = [&](const char* what, unsigned a, unsigned b, auto&& call) {
        auto start = std::chrono::steady_clock::now();
        TW_UINT16 rc = call();
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++calls;
        if (s > longest) longest = s;
        if (s > 1.0) Say("slow %s %#x %#x rc %u %.2f s", what, a, b, rc, s);
    };
    // The scanner is switched on first: the first look at the card boots the
    // simulated machine (it reads its page), which is no call being held.
    TW_CAPABILITY online{CAP_DEVICEONLINE, TWON_ONEVALUE, nullptr};
    Call(&g_source, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &online);
    std::free(online.hContainer);
    std::vector<TW_UINT16> caps;
    // The four ranges hold 64, 17, 96 and 97 ids, 274 in all. With four messages each and the 14
    // triplets below, the walk makes 1110 timed calls.
    for (unsigned c = 0x0001; c <= 0x0040; ++c) caps.push_back(static_cast<TW_UINT16>(c));
    for (unsigned c = 0x0100; c <= 0x0110; ++c) caps.push_back(static_cast<TW_UINT16>(c));
    for (unsigned c = 0x1001; c <= 0x1060; ++c) caps.push_back(static_cast<TW_UINT16>(c));
    for (unsigned c = 0x1100; c <= 0x1160; ++c) caps.push_back(static_cast<TW_UINT16>(c));
    for (TW_UINT16 cap : caps)
        for (TW_UINT16 msg : {MSG_QUERYSUPPORT, MSG_GET, MSG_GETCURRENT, MSG_GETDEFAULT}) {
            TW_CAPABILITY c{cap, TWON_ONEVALUE, nullptr};
            timed("capability", cap, msg, [&] { return Call(&g_source, DG_CONTROL, DAT_CAPABILITY, msg, &c); });
            // Freed whatever the return code was, since only the pointer tells whether a container
            // was handed over.
            if (c.hContainer) std::free(c.hContainer);
        }
    struct Triplet { TW_UINT32 dg; TW_UINT16 dat, msg; };
    const Triplet later[] = {
        {DG_CONTROL, DAT_STATUSUTF8, MSG_GET},       {DG_CONTROL, DAT_CUSTOMDSDATA, MSG_GET},
        {DG_CONTROL, DAT_ENTRYPOINT, MSG_GET},       {DG_CONTROL, DAT_DEVICEEVENT, MSG_GET},
        {DG_CONTROL, DAT_FILESYSTEM, MSG_GETFIRST},  {DG_CONTROL, DAT_PASSTHRU, MSG_GET},
        {DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDSUIONLY},
        {DG_IMAGE, DAT_EXTIMAGEINFO, MSG_GET},       {DG_IMAGE, DAT_IMAGELAYOUT, MSG_GETCURRENT},
        {DG_IMAGE, DAT_ICCPROFILE, MSG_GET},         {DG_IMAGE, DAT_IMAGEMEMFILEXFER, MSG_GET},
        {DG_CONTROL, DAT_SETUPFILEXFER, MSG_GET},    {DG_CONTROL, DAT_SETUPFILEXFER, MSG_GETDEFAULT},
        {DG_IMAGE, DAT_IMAGEINFO, MSG_GET},
    };
    // One buffer stands for the data structure of every triplet. It is zeroed before each call so
    // that no call sees what the one before left.
    std::vector<uint8_t> scratch(4096);
    for (const Triplet& t : later) {
        std::fill(scratch.begin(), scratch.end(), 0);
        timed("triplet", t.dat, t.msg, [&] { return Call(&g_source, t.dg, t.dat, t.msg, scratch.data()); });
    }
    Say("walked %u calls, longest %.3f s", calls, longest);
    // The same limit as for the "slow" lines, so the status is 1 exactly when at least one was
    // written.
    return longest > 1.0 ? 1 : 0;
}

// The whole conversation, on one thread: open the manager, pick and open a source, register the
// call-back, negotiate, enable, transfer, disable, close. TWAIN accepts these steps only in this
// order. Returns the program's exit status.
int Session() {
    TW_UINT16 rc = Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_OPENDSM, nullptr);
    if (rc != TWRC_SUCCESS) {
        Say("error opendsm %u", Condition(nullptr));
        return 1;
    }
    TW_IDENTITY found{};
    bool have = false;
    for (rc = Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETFIRST, &found); rc == TWRC_SUCCESS;
         rc = Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_GETNEXT, &found)) {
        // Without --product the first source listed is taken; with it the name must match exactly.
        if (g_options.product.empty() || g_options.product == found.ProductName) {
            g_source = found;
            have = true;
            break;
        }
    }
    if (!have) {
        Say("error no source");
        return 1;
    }
    if (Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &g_source) != TWRC_SUCCESS) {
        Say("error opends %u", Condition(nullptr));
        return 1;
    }
    Say("opened %s", g_source.ProductName);
    if (g_options.callback) {
        // Registered before MSG_ENABLEDS, because the source may report MSG_XFERREADY as soon as
        // it is enabled, above all without a dialog.
        TW_CALLBACK cb{reinterpret_cast<TW_MEMREF>(&CallBack), 0, 0};
        if (Call(&g_source, DG_CONTROL, DAT_CALLBACK, MSG_REGISTER_CALLBACK, &cb) != TWRC_SUCCESS) {
            Say("error register callback %u", Condition(&g_source));
            return 1;
        }
    }
    int status = 0;
    // Runs while the source is open but not yet enabled, when capabilities may be set, so that the
    // scan below uses the new settings.
    if (g_options.table) Table();
    if (g_options.walk) {
        // The walk never enables the source; it goes straight to the closing calls.
        status = Walk();
    } else {
        TW_USERINTERFACE ui{static_cast<TW_BOOL>(g_options.showUi), 0, nullptr};
        if (Call(&g_source, DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui) != TWRC_SUCCESS) {
            Say("error enableds %u", Condition(&g_source));
            return 1;
        }
        Say("enabled");
        if (g_options.fail) {
            // A setting changed while the dialog is up: refused twice with its box, each call timed.
            for (int k = 0; k < 2; ++k) {
                const auto start = std::chrono::steady_clock::now();
                const std::string said = SetText(SetCase{ICAP_XRESOLUTION, TWTY_FIX32, 300});
                // The failure box test takes the number after " in " as the time, so the wording
                // is part of what it relies on.
                Say("set while enabled %s in %.3f s", said.c_str(),
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
        }
        if (g_options.abandon) {
            // Leaves with the source enabled and open: unloading must end its session.
            Say("abandoned");
            return 0;
        }
        TW_UINT16 m = WaitForMessage(g_options.timeout);
        if (m == MSG_XFERREADY) {
            Say("xferready");
            status = TakeImage();
            // Without a dialog nobody can choose Quit, so no MSG_CLOSEDSREQ is awaited.
            if (g_options.showUi && g_options.waitClose) {
                m = WaitForMessage(g_options.timeout);
                if (m == MSG_CLOSEDSREQ) Say("closedsreq");
                else {
                    Say("error no closedsreq (%u)", m);
                    status = 1;
                }
            }
        } else if (m == MSG_CLOSEDSREQ) {
            // The dialog was closed without a scan. That is a normal end, and the status stays 0.
            Say("closedsreq");
        } else {
            // Reached when the time runs out, which gives MSG_NULL, and for any other message.
            Say("error no message from the source");
            status = 1;
        }
        TW_USERINTERFACE off{0, 0, nullptr};
        // Also done after a failed transfer: the source has to be disabled before it can be
        // closed.
        Call(&g_source, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &off);
    }
    // Closing mirrors opening: the source first, then the manager that holds it. Both calls go to
    // the manager.
    Call(nullptr, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &g_source);
    Call(nullptr, DG_CONTROL, DAT_PARENT, MSG_CLOSEDSM, nullptr);
    Say("done %d", status);
    return status;
}

void Usage() {
    std::puts(
        "usage: twain_probe --dsm PATH [--product NAME] [--poll] [--qt] [--worker] [--no-ui]\n"
        "                   [--no-wait-close] [--walk] [--table] [--fail] [--out FILE.bmp] [--timeout SECONDS]\n"
        "  --poll        a 1.x application: polls DAT_EVENT instead of registering DAT_CALLBACK\n"
        "  --qt          makes a Qt application of its own and runs its event loop while waiting\n"
        "  --worker      makes every TWAIN call from a worker thread\n"
        "  --no-ui       enables the source with ShowUI FALSE\n"
        "  --no-wait-close  ends after the image instead of waiting for MSG_CLOSEDSREQ\n"
        "  --walk        asks every capability and the later triplets, timing each call\n"
        "  --table       asks and sets each capability (QUERYSUPPORT, GET, GETCURRENT, SET, GETCURRENT)\n"
        "                before the scan, which then shows what the settings did\n"
        "  --abandon     exits with the source enabled and open (no MSG_DISABLEDS, no MSG_CLOSEDS)\n"
        "  --fail        once enabled, sets ICAP_XRESOLUTION twice (refused in that state), timing each call");
}

}  // namespace

// Exit status 2 means a wrong command line and 1 a library that could not be loaded; otherwise it
// is the status Session gave.
int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the argument after the option and moves i past it, whatever it looks like. At the
        // end of the line it gives an empty string, so a trailing --dsm ends in the usage text
        // below.
        auto next = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
        if (a == "--dsm") g_options.dsm = next();
        else if (a == "--product") g_options.product = next();
        else if (a == "--out") g_options.out = next();
        else if (a == "--timeout") g_options.timeout = std::atof(next().c_str());
        else if (a == "--poll") g_options.callback = false;
        else if (a == "--qt") g_options.qt = true;
        else if (a == "--worker") g_options.worker = true;
        else if (a == "--no-ui") g_options.showUi = false;
        else if (a == "--no-wait-close") g_options.waitClose = false;
        else if (a == "--walk") g_options.walk = true;
        else if (a == "--table") g_options.table = true;
        else if (a == "--abandon") g_options.abandon = true;
        else if (a == "--fail") g_options.fail = true;
        else if (a == "--help" || a == "-h") { Usage(); return 0; }
        else { std::fprintf(stderr, "twain_probe: unknown option %s\n", a.c_str()); Usage(); return 2; }
    }
    if (g_options.dsm.empty()) {
        Usage();
        return 2;
    }
    // RTLD_NOW makes an unresolved symbol fail here rather than in the middle of a session.
    // RTLD_LOCAL keeps the library's symbols from being used by libraries loaded later.
    void* lib = dlopen(g_options.dsm.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib || !(g_dsm = reinterpret_cast<DSMENTRYPROC>(dlsym(lib, "DSM_Entry")))) {
        std::fprintf(stderr, "twain_probe: cannot load %s: %s\n", g_options.dsm.c_str(), dlerror());
        return 1;
    }
    g_app.Version.MajorNum = 1;
    g_app.Version.Language = TWLG_USA;
    g_app.Version.Country = TWCY_USA;
    std::strcpy(g_app.Version.Info, "probe");
    // A 2.x application registers call-backs; a 1.x one polls.
    g_app.ProtocolMajor = g_options.callback ? 2 : 1;
    // Together with the major number this announces version 2.4 with call-backs, or 1.9 when
    // polling.
    g_app.ProtocolMinor = g_options.callback ? 4 : 9;
    // DF_APP2 tells the Source Manager that this is a 2.x application; a polling one must not
    // claim it.
    g_app.SupportedGroups = DG_CONTROL | DG_IMAGE | (g_options.callback ? DF_APP2 : 0);
    std::strcpy(g_app.Manufacturer, "Probe");
    std::strcpy(g_app.ProductFamily, "Probe");
    std::strcpy(g_app.ProductName, "twain_probe");

    QApplication* app = nullptr;
    // QApplication keeps references to these for as long as it lives, hence static. They hold only
    // the program's name, so Qt does not see the probe's options.
    static int qargc = 1;
    static char name[] = "twain_probe";
    static char* qargv[] = {name, nullptr};
    if (g_options.qt) app = new QApplication(qargc, qargv);

    int status = 0;
    if (g_options.worker) {
        std::thread worker([&] {
            status = Session();
            // Set after status is stored. Main reads status only after the join, so the plain int
            // needs no lock.
            g_finished = true;
        });
        while (!g_finished) {
            // Main made the Qt application, so it has to process the events while the worker is
            // busy with the TWAIN calls.
            if (app) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            else std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        worker.join();
    } else {
        status = Session();
    }
    // Deleted while the library is still loaded; without --qt the pointer is null and this does
    // nothing.
    delete app;
    // Comes last, since g_dsm points into the library. After --abandon the source is still enabled
    // at this point.
    dlclose(lib);
    return status;
}
