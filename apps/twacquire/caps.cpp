/*
 * Sets the transfer count, then prints to standard output what the source reports and to standard
 * error what could not be read. A refused count ends the run at once; after that the remaining
 * parts are still tried when one fails, and a single failure makes the result 1. Capability values
 * arrive in global memory that is locked, copied from, unlocked and freed here. The image
 * information comes last because it is asked only once the source has announced a transfer, which
 * is then given back without being taken.
 */
#include "apps/twacquire/caps.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/kernel/memory.h"
#include "platform/user/user.h"

namespace {

struct Name {
    TW_UINT16 value;
    const char* text;
};

const Name kPixelTypes[] = {{TWPT_BW, "black and white"}, {TWPT_GRAY, "gray"}, {TWPT_RGB, "RGB colour"}};
const Name kUnits[] = {{TWUN_INCHES, "inches"}, {TWUN_CENTIMETERS, "centimetres"}};
const Name kXferMechs[] = {{TWSX_NATIVE, "native"}, {TWSX_FILE, "file"}, {TWSX_MEMORY, "memory"}};
const Name kPixelFlavors[] = {{TWPF_CHOCOLATE, "chocolate (0 is black)"}, {TWPF_VANILLA, "vanilla (0 is white)"}};
const Name kCompressions[] = {{TWCP_NONE, "none"}};

// With `names` null and `nameCount` 0 the value prints as a plain number. Otherwise `nameCount`
// must match the table's length, since Describe searches that many entries.
struct CapabilityShown {
    TW_UINT16 cap;
    const char* name;
    const Name* names;
    size_t nameCount;
};

const CapabilityShown kShown[] = {
    {CAP_XFERCOUNT, "CAP_XFERCOUNT", nullptr, 0},
    {ICAP_COMPRESSION, "ICAP_COMPRESSION", kCompressions, 1},
    {ICAP_PIXELTYPE, "ICAP_PIXELTYPE", kPixelTypes, 3},
    {ICAP_UNITS, "ICAP_UNITS", kUnits, 2},
    {ICAP_XFERMECH, "ICAP_XFERMECH", kXferMechs, 3},
    {ICAP_PIXELFLAVOR, "ICAP_PIXELFLAVOR", kPixelFlavors, 2},
};

// A value missing from its table still shows, as "value 7". Without a table the 32 bits are read
// as signed, so a transfer count of 0xFFFFFFFF prints as -1.
std::string Describe(const CapabilityShown& c, uint32_t value) {
    for (size_t i = 0; i < c.nameCount; ++i)
        if (c.names[i].value == value) return c.names[i].text;
    return c.nameCount ? "value " + std::to_string(value) : std::to_string(static_cast<int32_t>(value));
}

// Returns false so that a caller can report and return in one statement. It asks the source for
// the condition code, so call it before another operation can replace that code.
bool Fail(Session& s, const std::string& what) {
    std::fprintf(stderr, "twacquire: %s (condition %u)\n", what.c_str(), SourceCondition(s));
    return false;
}

// The item of a one-value container, as a 32-bit value.
bool QueryOneValue(Session& s, TW_UINT16 cap, TW_UINT16 msg, uint32_t* value) {
    TW_CAPABILITY c{cap, 0, nullptr};
    if (CallSource(s, DG_CONTROL, DAT_CAPABILITY, msg, &c) != TWRC_SUCCESS) return false;
    // Another container type leaves *value untouched and gives false, but its memory is still
    // freed below.
    bool ok = c.ConType == TWON_ONEVALUE && c.hContainer;
    if (ok) {
        auto* one = static_cast<TW_ONEVALUE*>(plat::GlobalLock(c.hContainer));
        *value = one->Item;
        plat::GlobalUnlock(c.hContainer);
    }
    plat::GlobalFree(c.hContainer);  // the container is ours to free
    return ok;
}

bool PrintCapability(Session& s, const CapabilityShown& shown) {
    TW_CAPABILITY c{shown.cap, 0, nullptr};
    if (CallSource(s, DG_CONTROL, DAT_CAPABILITY, MSG_GET, &c) != TWRC_SUCCESS)
        return Fail(s, std::string("the source did not report ") + shown.name);
    auto* p = static_cast<const uint8_t*>(plat::GlobalLock(c.hContainer));
    bool ok = p != nullptr;
    if (ok && c.ConType == TWON_ONEVALUE) {
        TW_ONEVALUE one;
        std::memcpy(&one, p, sizeof one);
        std::printf("%-17s %s", shown.name, Describe(shown, one.Item).c_str());
        if (shown.cap == CAP_XFERCOUNT) {
            uint32_t pending = 0, def = 0;
            ok = QueryOneValue(s, shown.cap, MSG_GETCURRENT, &pending) && QueryOneValue(s, shown.cap, MSG_GETDEFAULT, &def);
            std::printf(" (pending %d, default %d)", static_cast<int32_t>(pending), static_cast<int32_t>(def));
        }
        std::printf("\n");
    } else if (ok && c.ConType == TWON_ENUMERATION) {
        TW_ENUMERATION e;
        // The fixed head is 14 bytes: a 2-byte item type, then the count, current index and
        // default index at 4 bytes each. The items follow directly, so item 2 sits at 14 + 2 * 2 =
        // 18.
        std::memcpy(&e, p, 14);
        std::printf("%-17s", shown.name);
        for (uint32_t i = 0; i < e.NumItems; ++i) {
            TW_UINT16 item;  // the source's enumerations hold 16-bit items
            std::memcpy(&item, p + 14 + 2 * i, sizeof item);
            std::printf("%s %s%s", i ? "," : "", Describe(shown, item).c_str(),
                        i == e.CurrentIndex ? " [current]" : "");
            if (i == e.DefaultIndex) std::printf(" [default]");
        }
        std::printf("\n");
    } else {
        std::fprintf(stderr, "twacquire: %s\n", s.error.c_str());
        ok = false;
    }
    plat::GlobalUnlock(c.hContainer);
    plat::GlobalFree(c.hContainer);
    if (!ok) std::fprintf(stderr, "twacquire: %s came in a container twacquire cannot read\n", shown.name);
    return ok;
}

// Frac counts 65536ths and is added to Whole: 8 and 32768 give 8.5, while -1 and 32768 give -0.5.
double Inches(TW_FIX32 f) { return f.Whole + f.Frac / 65536.0; }

bool PrintLayout(Session& s) {
    TW_IMAGELAYOUT layout{};
    if (CallSource(s, DG_IMAGE, DAT_IMAGELAYOUT, MSG_GET, &layout) != TWRC_SUCCESS)
        return Fail(s, "the source did not give its image layout");
    std::printf("Image layout:     frame %.2f, %.2f to %.2f, %.2f inches; document %u, page %u, frame %u\n",
                Inches(layout.Frame.Left), Inches(layout.Frame.Top), Inches(layout.Frame.Right),
                Inches(layout.Frame.Bottom), layout.DocumentNumber, layout.PageNumber, layout.FrameNumber);
    return true;
}

bool PrintImageInfo(Session& s) {
    TW_IMAGEINFO info{};
    if (CallSource(s, DG_IMAGE, DAT_IMAGEINFO, MSG_GET, &info) != TWRC_SUCCESS)
        return Fail(s, "the source did not describe the image");
    const char* type = "unknown";
    for (const Name& n : kPixelTypes)
        if (n.value == static_cast<TW_UINT16>(info.PixelType)) type = n.text;
    std::printf("Image info:       %d x %d pixels at %d x %d dpi, %s, %d bits per pixel (%d sample%s of",
                info.ImageWidth, info.ImageLength, info.XResolution.Whole, info.YResolution.Whole, type,
                info.BitsPerPixel, info.SamplesPerPixel, info.SamplesPerPixel == 1 ? "" : "s");
    // BitsPerSample has eight entries, so a larger sample count must not read past them.
    for (int i = 0; i < info.SamplesPerPixel && i < 8; ++i) std::printf(" %d", info.BitsPerSample[i]);
    std::printf(" bits), %s, compression %u\n", info.Planar ? "planar" : "chunky", info.Compression);
    return true;
}

}  // namespace

// The parser writes into `options` while parsing, so the struct must outlive that. --count also
// serves a plain scan, where Acquire raises -1 or 0 to 1.
void AddCapsOptions(CLI::App& app, CapsOptions& options) {
    app.add_flag("--caps", options.show,
                 "set the transfer count, print the capabilities, image layout and image information, and close");
    app.add_option("--count", options.count, "the transfer count to set (CAP_XFERCOUNT, -1 for any)")
        ->check(CLI::Range(-1, 32767))
        ->capture_default_str();
}

int ShowCapabilities(Session& s, const CapsOptions& options) {
    if (!SetTransferCount(s, options.count)) return Fail(s, "the source refused the transfer count"), 1;

    bool ok = true;
    // The call stands left of && so that it runs even after a failure; swapped, the first failure
    // would silence the capabilities after it.
    for (const CapabilityShown& shown : kShown) ok = PrintCapability(s, shown) && ok;
    ok = PrintLayout(s) && ok;
    if (WaitForTransferReady(s)) {
        ok = PrintImageInfo(s) && ok;
        // Give the announced transfers back and go to state 400.
        TW_PENDINGXFERS pending{};
        // The reset must come before the disable: TWAIN does not let a source be disabled while
        // transfers are pending.
        CallSource(s, DG_CONTROL, DAT_PENDINGXFERS, MSG_RESET, &pending);
        TW_USERINTERFACE ui{0, 0, nullptr};
        CallSource(s, DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui);
    } else {
        std::fprintf(stderr, "twacquire: %s\n", s.error.c_str());
        ok = false;
    }
    return ok ? 0 : 1;
}
