/*
 * Routes byte accesses on 65536 I/O ports to the handlers of whichever device holds the port, and
 * can log those accesses for tests. An access first gives the environment's machine its one chance
 * to boot, then looks the port up in a flat table under the shared side of the bus lock and calls
 * the handler. Attaching and detaching take the exclusive side, so neither may be called from
 * inside a handler. The trace has its own mutex, apart from the bus lock.
 */
#include "platform/pc/ports.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include <dlfcn.h>

#include <cstdlib>
#include <string>

#include "platform/pc/interrupts.h"
#include "platform/qt/message_thread.h"

namespace plat {
namespace {

struct Device {
    int id;
    PortHandlers handlers;
};

struct Bus {
    // Readers are the accesses (from any thread, handlers included); writers
    // attach and detach, so a device is never removed in the middle of an access.
    std::shared_mutex lock;
    // Borrowed pointers, one per port, null where nothing answers. Ownership is in `devices`, so a
    // slot must be cleared before its device is erased.
    std::array<Device*, 65536> ports{};
    std::map<int, std::unique_ptr<Device>> devices;
    // Starts at 1 so that 0 can mean failure. The two board controllers take 1 and 2, which leaves
    // 3 for the first device attached later.
    int nextId = 1;

    std::atomic<bool> tracing{false};
    std::mutex traceLock;
    std::vector<PortAccess> trace;
};

// Does no checking and takes no lock: the caller has made sure the range is free and fits.
void Install(Bus& bus, uint16_t first, uint16_t count, PortHandlers handlers) {
    auto device = std::make_unique<Device>(Device{bus.nextId++, std::move(handlers)});
    // The counter is 32 bits wide because a range may end at port FFFFh; a 16-bit one would wrap
    // to 0 and never reach the end value 65536.
    for (uint32_t p = first; p < static_cast<uint32_t>(first) + count; ++p) bus.ports[p] = device.get();
    bus.devices[device->id] = std::move(device);
}

Bus& TheBus() {
    // Lives as long as the process: a handler may still run while statics go away.
    static Bus* bus = [] {
        auto* b = new Bus;
        // The two interrupt controllers sit on the board itself.
        Install(*b, 0x20, 2, InterruptControllerPorts(false));
        Install(*b, 0xA0, 2, InterruptControllerPorts(true));
        return b;
    }();
    return *bus;
}

void Record(PortAccessKind kind, uint16_t port, uint16_t value) {
    Bus& bus = TheBus();
    // A cheap look without the mutex, so that accesses cost little while no trace runs.
    if (!bus.tracing.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> guard(bus.traceLock);
    // Asked again under the mutex: StopPortTrace may have come in between, and its emptied list
    // must stay empty.
    if (bus.tracing.load(std::memory_order_relaxed)) bus.trace.push_back(PortAccess{kind, port, value});
}

// A program that starts the machine itself (twacquire, scantest) attaches
// its card before the first access. Otherwise, when $TREVOLUX_MACHINE says
// what to build, or when the program is a foreign application that loaded
// the data source (it links none of our libraries), the devices library
// (beside this one) boots it.
void BootFromEnvironmentOnce() {
    static std::once_flag once;
    // Other threads making a first access wait here until the boot is over. AttachPorts does not
    // come through here, so the boot can attach devices meanwhile.
    std::call_once(once, [] {
        // The devices library boots only when no card is plugged in yet.
        if (!std::getenv("TREVOLUX_MACHINE") && ProgramLinksPlatform()) return;
        using Boot = int (*)();
        // The library may already be loaded in the process; then nothing needs opening.
        auto boot = reinterpret_cast<Boot>(dlsym(RTLD_DEFAULT, "trevolux_boot_machine_from_environment"));
        if (!boot) {
            Dl_info self{};
            std::string dir = ".";
            if (dladdr(reinterpret_cast<void*>(&BootFromEnvironmentOnce), &self) && self.dli_fname) {
                dir = self.dli_fname;
                auto slash = dir.rfind('/');
                // "/opt/app/libx.so" gives "/opt/app"; a name without a slash gives the current
                // directory.
                dir = slash == std::string::npos ? "." : dir.substr(0, slash);
            }
            void* devices = dlopen((dir + "/libtrevolux-devices.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
            if (!devices) devices = dlopen("libtrevolux-devices.so", RTLD_NOW | RTLD_GLOBAL);
            if (devices) boot = reinterpret_cast<Boot>(dlsym(devices, "trevolux_boot_machine_from_environment"));
        }
        if (boot) boot();
    });
}

}  // namespace

int AttachPorts(uint16_t first, uint16_t count, PortHandlers handlers) {
    Bus& bus = TheBus();
    std::unique_lock<std::shared_mutex> guard(bus.lock);
    // FFF0h with 10h ports sums to exactly 65536 and fits; 11h ports are refused.
    if (count == 0 || static_cast<uint32_t>(first) + count > 65536u) return 0;
    // The whole range is checked before anything is stored, so a refusal leaves the table as it
    // was.
    for (uint32_t p = first; p < static_cast<uint32_t>(first) + count; ++p)
        if (bus.ports[p]) return 0;
    // Install hands out this same number; the exclusive lock keeps another attach from taking it
    // first.
    int id = bus.nextId;
    Install(bus, first, count, std::move(handlers));
    return id;
}

void DetachPorts(int id) {
    Bus& bus = TheBus();
    std::unique_lock<std::shared_mutex> guard(bus.lock);
    auto it = bus.devices.find(id);
    if (it == bus.devices.end()) return;
    // A device does not remember its range, so the whole table is searched for its pointer.
    for (Device*& slot : bus.ports)
        if (slot == it->second.get()) slot = nullptr;
    bus.devices.erase(it);
}

uint8_t inp(uint16_t port) {
    // Must come before the bus lock is taken: attaching during the boot needs the exclusive side.
    BootFromEnvironmentOnce();
    Bus& bus = TheBus();
    uint8_t value = 0xFF;
    {
        std::shared_lock<std::shared_mutex> guard(bus.lock);
        Device* device = bus.ports[port];
        if (device && device->handlers.read) value = device->handlers.read(port);
    }
    Record(PortAccessKind::In, port, value);
    return value;
}

void outp(uint16_t port, uint8_t value) {
    BootFromEnvironmentOnce();
    Bus& bus = TheBus();
    // Logged ahead of the handler, so accesses the handler makes itself follow this one in the
    // trace.
    Record(PortAccessKind::Out, port, value);
    std::shared_lock<std::shared_mutex> guard(bus.lock);
    Device* device = bus.ports[port];
    if (device && device->handlers.write) device->handlers.write(port, value);
}

void insb(uint16_t port, uint8_t* dst, uint16_t count) {
    BootFromEnvironmentOnce();
    Bus& bus = TheBus();
    {
        std::shared_lock<std::shared_mutex> guard(bus.lock);
        Device* device = bus.ports[port];
        if (!device) {
            for (uint16_t i = 0; i < count; ++i) dst[i] = 0xFF;
        } else if (device->handlers.readString) {
            device->handlers.readString(port, dst, count);
        } else {
            for (uint16_t i = 0; i < count; ++i) dst[i] = device->handlers.read ? device->handlers.read(port) : 0xFF;
        }
    }
    // A run is one entry holding its byte count, even when it was read byte by byte.
    Record(PortAccessKind::InString, port, count);
}

void StartPortTrace() {
    Bus& bus = TheBus();
    std::lock_guard<std::mutex> guard(bus.traceLock);
    bus.trace.clear();
    bus.tracing = true;
}

std::vector<PortAccess> StopPortTrace() {
    Bus& bus = TheBus();
    std::lock_guard<std::mutex> guard(bus.traceLock);
    bus.tracing = false;
    std::vector<PortAccess> out;
    // Leaves the bus's list empty, so PortTraceSoFar returns nothing until a new trace starts.
    out.swap(bus.trace);
    return out;
}

std::vector<PortAccess> PortTraceSoFar() {
    Bus& bus = TheBus();
    std::lock_guard<std::mutex> guard(bus.traceLock);
    return bus.trace;
}

std::string FormatPortAccess(const PortAccess& a) {
    // The longest text, "insb FFFF 65535", takes 16 bytes with its terminator.
    char text[32];
    switch (a.kind) {
        case PortAccessKind::In: std::snprintf(text, sizeof text, "in %X", a.port); break;
        case PortAccessKind::Out: std::snprintf(text, sizeof text, "out %X %02X", a.port, a.value); break;
        case PortAccessKind::InString: std::snprintf(text, sizeof text, "insb %X %u", a.port, a.value); break;
    }
    return text;
}

std::vector<std::string> FormatPortTrace(const std::vector<PortAccess>& trace) {
    std::vector<std::string> out;
    out.reserve(trace.size());
    for (const PortAccess& a : trace) out.push_back(FormatPortAccess(a));
    return out;
}

}  // namespace plat
