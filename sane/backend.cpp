// The SANE entry points, thin: devices from trevolux.conf, the option table,
// and the scan job behind them. The dll meta-backend loads them by the
// sane_trevolux_ names.
#include <sane/sane.h>

#include <memory>
#include <string>
#include <vector>

#include "sane/cards.h"
#include "sane/debug.h"
#include "sane/options.h"
#include "sane/scan_job.h"

#define TREVOLUX_ENTRY extern "C" __attribute__((visibility("default")))

namespace trevolux_sane {
namespace {

constexpr SANE_Int kBuild = 1;

struct Handle {
    const Card* card = nullptr;
    Options options;
    ScanJob job;
    bool scanning = false;    // between sane_start and the end of the image
    ScanRequest request;      // of the scan under way
};

// deviceList and the card pointer in each Handle point into cards, so cards must not grow or be
// reordered once init has filled it. The handles are held by pointer because front ends keep their
// addresses.
struct Backend {
    std::vector<Card> cards;
    std::vector<const SANE_Device*> deviceList;
    std::vector<std::unique_ptr<Handle>> handles;
};
Backend* gBackend = nullptr;

// Compares addresses and never looks inside h, so null or a pointer that is not in the list gives
// nullptr instead of a bad read.
Handle* Find(SANE_Handle h) {
    if (!gBackend) return nullptr;
    for (auto& handle : gBackend->handles)
        if (handle.get() == h) return handle.get();
    return nullptr;
}

}  // namespace
}  // namespace trevolux_sane

using namespace trevolux_sane;

TREVOLUX_ENTRY SANE_Status sane_trevolux_init(SANE_Int* version, SANE_Auth_Callback) {
    InitDebug();
    if (version) *version = SANE_VERSION_CODE(SANE_CURRENT_MAJOR, 0, kBuild);
    delete gBackend;
    gBackend = new Backend;
    // The list is complete before its addresses are taken below; a card added later could move the
    // others and leave deviceList dangling.
    gBackend->cards = ReadCards();
    for (const Card& c : gBackend->cards) {
        Debug(kInfo, "card %s: %s, IRQ %d", c.name.c_str(), ModelKey(c.model), c.irq);
        gBackend->deviceList.push_back(&c.device);
    }
    // SANE device lists end with a null pointer, so with no cards the list is still valid and
    // holds just this entry.
    gBackend->deviceList.push_back(nullptr);
    return SANE_STATUS_GOOD;
}

TREVOLUX_ENTRY void sane_trevolux_exit(void) {
    if (!gBackend) return;
    // Each job is finished while its Handle still exists, since the delete below frees them all.
    for (auto& h : gBackend->handles) FinishScan(h->job);
    delete gBackend;
    gBackend = nullptr;
}

TREVOLUX_ENTRY SANE_Status sane_trevolux_get_devices(const SANE_Device*** list, SANE_Bool) {
    if (!gBackend || !list) return SANE_STATUS_INVAL;
    *list = gBackend->deviceList.data();
    return SANE_STATUS_GOOD;
}

TREVOLUX_ENTRY SANE_Status sane_trevolux_open(SANE_String_Const name, SANE_Handle* handle) {
    if (!gBackend || !handle) return SANE_STATUS_INVAL;
    const Card* card = nullptr;
    for (const Card& c : gBackend->cards) {
        // "" opens the first card; "100" (trevolux:100 to front ends) names one.
        if (!name || !*name || c.name == name) {
            card = &c;
            break;
        }
    }
    if (!card) {
        Debug(kError, "no card %s is configured", name);
        return SANE_STATUS_INVAL;
    }
    // One card serves one handle at a time. Comparing pointers is enough because both point into
    // the same cards vector.
    for (auto& h : gBackend->handles) {
        if (h->card == card) {
            Debug(kError, "%s is open already", card->name.c_str());
            return SANE_STATUS_DEVICE_BUSY;
        }
    }
    auto h = std::make_unique<Handle>();
    h->card = card;
    // The options are set up inside the heap object, where they stay: their descriptors point at
    // lists held by the same Options.
    InitOptions(h->options, *card);
    *handle = h.get();
    // Moving the unique_ptr does not move the Handle, so the address just given to the caller
    // holds even when this vector grows.
    gBackend->handles.push_back(std::move(h));
    return SANE_STATUS_GOOD;
}

TREVOLUX_ENTRY void sane_trevolux_close(SANE_Handle handle) {
    Handle* h = Find(handle);
    if (!h) return;
    // Must come before the erase, which destroys the job along with the Handle.
    FinishScan(h->job);
    auto& handles = gBackend->handles;
    for (auto it = handles.begin(); it != handles.end(); ++it) {
        if (it->get() == h) {
            handles.erase(it);
            break;
        }
    }
}

TREVOLUX_ENTRY const SANE_Option_Descriptor* sane_trevolux_get_option_descriptor(SANE_Handle handle, SANE_Int n) {
    Handle* h = Find(handle);
    if (!h || n < 0 || n >= kOptionCount) return nullptr;
    // The descriptor lives in the handle: it changes in place when another option is set, and is
    // gone after close.
    return &h->options.desc[n];
}

TREVOLUX_ENTRY SANE_Status sane_trevolux_control_option(SANE_Handle handle, SANE_Int n, SANE_Action action,
                                                        void* value, SANE_Int* info) {
    Handle* h = Find(handle);
    if (!h) return SANE_STATUS_INVAL;
    // Values can still be read during a scan, but not set.
    if (h->scanning && action != SANE_ACTION_GET_VALUE) return SANE_STATUS_DEVICE_BUSY;
    return ControlOption(h->options, n, action, value, info);
}

TREVOLUX_ENTRY SANE_Status sane_trevolux_get_parameters(SANE_Handle handle, SANE_Parameters* params) {
    Handle* h = Find(handle);
    if (!h || !params) return SANE_STATUS_INVAL;
    // The image under way, or the one the options describe: both exact.
    *params = ParametersOf(h->scanning ? h->request : RequestOf(h->options));
    return SANE_STATUS_GOOD;
}

TREVOLUX_ENTRY SANE_Status sane_trevolux_start(SANE_Handle handle) {
    Handle* h = Find(handle);
    if (!h) return SANE_STATUS_INVAL;
    if (h->scanning) return SANE_STATUS_DEVICE_BUSY;
    // A copy is kept so that get_parameters goes on describing the image under way.
    h->request = RequestOf(h->options);
    const SANE_Status status = StartScan(h->job, *h->card, h->request);
    h->scanning = status == SANE_STATUS_GOOD;
    return status;
}

TREVOLUX_ENTRY SANE_Status sane_trevolux_read(SANE_Handle handle, SANE_Byte* data, SANE_Int max, SANE_Int* length) {
    Handle* h = Find(handle);
    // Cleared before the checks, so a caller sees zero bytes on the early error returns too.
    if (length) *length = 0;
    if (!h || !data || !length || max < 0) return SANE_STATUS_INVAL;
    if (!h->scanning) return h->job.cancelled.load() ? SANE_STATUS_CANCELLED : SANE_STATUS_INVAL;
    const SANE_Status status = ReadScan(h->job, data, max, length);
    // The end of the image counts here like an error: either one unlocks the options and lets
    // sane_start run again.
    if (status != SANE_STATUS_GOOD) h->scanning = false;
    return status;
}

// Also called from signal handlers (scanimage on Ctrl+C): no allocation, no
// lock, no lookup that could be under change; CancelScan is async-signal-safe.
TREVOLUX_ENTRY void sane_trevolux_cancel(SANE_Handle handle) {
    if (!handle) return;
    // The cast skips Find, so the handle must still be open. The scanning flag is left alone; it
    // falls when a later read returns something other than good.
    CancelScan(static_cast<Handle*>(handle)->job);
}

TREVOLUX_ENTRY SANE_Status sane_trevolux_set_io_mode(SANE_Handle handle, SANE_Bool nonBlocking) {
    Handle* h = Find(handle);
    if (!h || !h->scanning) return SANE_STATUS_INVAL;
    return SetNonBlocking(h->job, nonBlocking == SANE_TRUE);
}

TREVOLUX_ENTRY SANE_Status sane_trevolux_get_select_fd(SANE_Handle handle, SANE_Int* fd) {
    Handle* h = Find(handle);
    if (!h || !fd || !h->scanning || h->job.out < 0) return SANE_STATUS_INVAL;
    *fd = h->job.out;
    return SANE_STATUS_GOOD;
}
