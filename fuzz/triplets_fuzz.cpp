// Sequences of triplets through DS_Entry with random records and containers:
// states, origins, groups, data types, messages, item types, lengths and
// null pointers. Whatever comes, no crash, no leak, no sanitizer report.
// The first byte plugs in a card of one of the three models with the test
// chart under the scanner (or none), so that transfers asked with fuzzed
// capabilities, layouts and settings scan real lines into real images.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "devices/machine.h"
#include "fuzz/fuzz_support.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/memory.h"
#include "platform/user/user.h"
#include "source/data_segment.h"
#include "source/twain/dsm_link.h"
#include "source/twain/entry.h"

namespace {

struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    uint16_t Word() { return static_cast<uint16_t>(Byte() | (Byte() << 8)); }
    uint32_t Long() { return Word() | (static_cast<uint32_t>(Word()) << 16); }
    bool done() const { return at >= size; }
};

TW_UINT16 FakeDsm(pTW_IDENTITY, pTW_IDENTITY, TW_UINT32, TW_UINT16, TW_UINT16, TW_MEMREF) { return TWRC_SUCCESS; }

const TW_UINT16 kDats[] = {DAT_CAPABILITY,    DAT_EVENT,        DAT_IDENTITY,       DAT_PENDINGXFERS,
                           DAT_SETUPMEMXFER,  DAT_SETUPFILEXFER, DAT_STATUS,        DAT_USERINTERFACE,
                           DAT_XFERGROUP,     DAT_IMAGEINFO,    DAT_IMAGELAYOUT,    DAT_IMAGEMEMXFER,
                           DAT_IMAGENATIVEXFER, DAT_IMAGEFILEXFER, DAT_CIECOLOR,    DAT_GRAYRESPONSE,
                           DAT_RGBRESPONSE,   DAT_JPEGCOMPRESSION, DAT_PALETTE8,    DAT_NULL};
const TW_UINT16 kMsgs[] = {MSG_GET,    MSG_GETCURRENT, MSG_GETDEFAULT, MSG_GETFIRST, MSG_GETNEXT, MSG_SET,
                           MSG_RESET,  MSG_OPENDS,     MSG_CLOSEDS,    MSG_DISABLEDS, MSG_ENABLEDS,
                           MSG_PROCESSEVENT, MSG_ENDXFER};
const TW_UINT16 kCaps[] = {CAP_XFERCOUNT, ICAP_COMPRESSION, ICAP_PIXELTYPE, ICAP_UNITS, ICAP_XFERMECH,
                           ICAP_PIXELFLAVOR, ICAP_XRESOLUTION};

template <typename T, size_t N>
T Pick(Input& in, const T (&table)[N]) {
    return table[in.Byte() % N];
}

// A container as an application might send: ours, the application's own
// calloc block, or none; random item type and contents.
void* MakeContainer(Input& in, std::vector<void*>& ours, std::vector<void*>& foreign) {
    uint8_t kind = in.Byte() % 3;
    if (kind == 0) return nullptr;
    size_t bytes = 14 + in.Byte() % 64;
    void* block = kind == 1 ? plat::GlobalAlloc(plat::GHND, static_cast<plat::DWORD>(bytes)) : std::calloc(1, bytes);
    (kind == 1 ? ours : foreign).push_back(block);
    auto* p = static_cast<uint8_t*>(block);
    p[0] = in.Byte() % 16;  // item type, mostly in the table
    p[1] = in.Byte() % 4 == 0 ? in.Byte() : 0;
    uint32_t items = in.Byte() % 4;
    std::memcpy(p + 2, &items, 4);
    for (size_t i = 6; i < bytes; ++i) p[i] = in.Byte();
    return block;
}

// The card with the chart; on the manual clock it serves each line's
// interrupt before the clock moves on.
bool PlugCard(int model) {
    static const std::shared_ptr<const dev::PageSource> chart = [] {
        auto page = std::make_shared<dev::PageSource>();
        return page->Load(dev::DefaultPagePath()) ? page : nullptr;
    }();
    dev::MachineOptions options;
    options.model = model;
    options.pause = 0;  // the hand moves at once: shorter runs
    std::string error;
    return chart && dev::BootMachineWithPage(options, chart, &error);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each input starts from no settings file and no files of an earlier one.
    for (const auto& entry : std::filesystem::directory_iterator(FuzzFolder())) std::filesystem::remove_all(entry);
    Input in{data, size};
    const uint8_t machine = in.Byte() % 4;  // 0: no card; else the model + 1
    // With a card the clock moves 1 ms a reading, short beside a line at the
    // lower resolutions; without one 50 ms, so that waits and time-outs end quickly.
    plat::UseManualClock(0, machine ? 2 : 50);
    if (machine == 0 || !PlugCard(machine - 1)) dev::ShutDownMachine();
    ResetDataSegment();
    LibMain(reinterpret_cast<plat::HINSTANCE>(&ds));
    SetDsmEntryForTests(FakeDsm);
    size_t blocksBefore = plat::GlobalBlocksInUse();

    TW_IDENTITY app{};
    app.Id = 5;
    std::vector<void*> returned;  // containers and images the source handed over
    std::vector<void*> foreign;
    for (int step = 0; step < 64 && !in.done(); ++step) {
        TW_IDENTITY origin = app;
        uint8_t who = in.Byte() % 8;
        if (who == 0) origin.Id = in.Long();
        TW_UINT32 dg = in.Byte() % 8 == 0 ? in.Long() : (in.Byte() % 2 ? DG_CONTROL : DG_IMAGE);
        TW_UINT16 dat = in.Byte() % 16 == 0 ? in.Word() : Pick(in, kDats);
        TW_UINT16 msg = in.Byte() % 16 == 0 ? in.Word() : Pick(in, kMsgs);

        alignas(8) uint8_t record[2048] = {};  // the largest record, TW_PALETTE8, is 1028 bytes
        for (size_t i = 0; i < 64; ++i) record[i] = in.Byte();
        void* payload = record;
        bool nullData = in.Byte() % 8 == 0;
        std::vector<uint8_t> strip;
        if (dat == DAT_CAPABILITY) {
            auto* cap = reinterpret_cast<TW_CAPABILITY*>(record);
            cap->Cap = Pick(in, kCaps);
            cap->hContainer = MakeContainer(in, returned, foreign);
        } else if (dat == DAT_USERINTERFACE) {
            reinterpret_cast<TW_USERINTERFACE*>(record)->ShowUI = 0;  // no display here
        } else if (dat == DAT_IMAGEMEMXFER) {
            auto* mem = reinterpret_cast<TW_IMAGEMEMXFER*>(record);
            strip.resize(in.Word() % 70000);
            mem->Memory.Flags = in.Byte() % 4 == 0 ? in.Long() : TWMF_POINTER;
            mem->Memory.Length = static_cast<TW_UINT32>(strip.size());
            mem->Memory.TheMem = strip.empty() ? nullptr : strip.data();
            if (mem->Memory.Flags & TWMF_HANDLE && !(mem->Memory.Flags & TWMF_POINTER)) mem->Memory.TheMem = nullptr;
        } else if (dat == DAT_EVENT || msg == MSG_PROCESSEVENT) {
            static plat::MSG winMsg{};
            reinterpret_cast<TW_EVENT*>(record)->pEvent = in.Byte() % 2 ? &winMsg : nullptr;
        } else if (dat == DAT_SETUPFILEXFER) {
            // The file the source writes stays inside the fuzz folder.
            auto* setup = reinterpret_cast<TW_SETUPFILEXFER*>(record);
            std::snprintf(setup->FileName, sizeof setup->FileName, "%s/out%u.img", FuzzFolder().c_str(), in.Byte() % 4);
        } else if (dat == DAT_IMAGENATIVEXFER) {
            std::memset(record, 0, sizeof(void*));
        }
        TW_UINT16 rc = DS_Entry(who == 1 ? nullptr : &origin, dg, dat, msg, nullData ? nullptr : payload);
        if (dat == DAT_CAPABILITY && !nullData && rc == TWRC_SUCCESS &&
            (msg == MSG_GET || msg == MSG_GETCURRENT || msg == MSG_GETDEFAULT)) {
            // A container built for the application is the application's to free.
            void* container = reinterpret_cast<TW_CAPABILITY*>(record)->hContainer;  // packed: copied out first
            returned.push_back(container);
        }
        if (dat == DAT_IMAGENATIVEXFER && !nullData && rc == TWRC_XFERDONE) {
            void* image = nullptr;
            std::memcpy(&image, record, sizeof image);
            returned.push_back(image);
        }
    }
    // Close as an application would, then nothing of the source may remain.
    TW_IDENTITY closer = ds().AppIdentity;
    DS_Entry(&closer, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, nullptr);
    for (void* block : returned) plat::GlobalFree(block);
    for (void* block : foreign) std::free(block);
    if (plat::GlobalBlocksInUse() > blocksBefore) {
        std::fprintf(stderr, "global blocks left behind: %zu\n", plat::GlobalBlocksInUse() - blocksBefore);
        std::abort();
    }
    plat::ResetUserForTests();
    return 0;
}
