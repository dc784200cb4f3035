// DAT_CAPABILITY: six capabilities, two of them settable, in one-value and
// enumeration containers.
#include "source/twain/capabilities.h"

#include <cstring>

#include "platform/kernel/memory.h"
#include "source/data_segment.h"
#include "source/twain/handlers.h"
#include "source/twain/session_caps.h"

namespace {

constexpr TW_UINT16 kItemSizes[] = {
    1,    // TWTY_INT8
    2,    // TWTY_INT16
    4,    // TWTY_INT32
    1,    // TWTY_UINT8
    2,    // TWTY_UINT16
    4,    // TWTY_UINT32
    2,    // TWTY_BOOL
    4,    // TWTY_FIX32
    16,   // TWTY_FRAME
    34,   // TWTY_STR32
    66,   // TWTY_STR64
    130,  // TWTY_STR128
    256,  // TWTY_STR255
};

constexpr size_t kEnumerationHeaderBytes = 14;
constexpr size_t kItemOffset = 2;  // Item follows ItemType in a one-value

// The fixed enumerations: nothing ever changes them, whatever the scan mode.
const TW_UINT16 kPixelTypes[] = {TWPT_BW, TWPT_GRAY, TWPT_RGB};
const TW_UINT16 kUnits[] = {TWUN_INCHES, TWUN_CENTIMETERS};
const TW_UINT16 kXferMechs[] = {TWSX_NATIVE, TWSX_FILE, TWSX_MEMORY};
const TW_UINT16 kPixelFlavors[] = {TWPF_CHOCOLATE, TWPF_VANILLA};

struct FixedEnumeration {
    TW_UINT16 Cap;
    EnumerationHeader Header;
    const TW_UINT16* Items;
};

const FixedEnumeration kFixedEnumerations[] = {
    {ICAP_PIXELTYPE, {TWTY_UINT16, 3, 0, 0}, kPixelTypes},
    {ICAP_UNITS, {TWTY_UINT16, 2, 0, 0}, kUnits},
    {ICAP_XFERMECH, {TWTY_UINT16, 3, 0, 0}, kXferMechs},
    {ICAP_PIXELFLAVOR, {TWTY_UINT16, 2, 0, 0}, kPixelFlavors},
};

const FixedEnumeration* FindFixedEnumeration(TW_UINT16 cap) {
    for (const FixedEnumeration& e : kFixedEnumerations)
        if (e.Cap == cap) return &e;
    return nullptr;
}

// A new moveable block for the application, locked; null (and cap.hContainer
// 0, nothing allocated) when it cannot be had.
uint8_t* NewContainer(TW_CAPABILITY& cap, size_t bytes) {
    cap.hContainer = plat::GlobalAlloc(plat::GHND, static_cast<plat::DWORD>(bytes));
    if (!cap.hContainer) return nullptr;
    auto* p = static_cast<uint8_t*>(plat::GlobalLock(cap.hContainer));
    if (!p) {
        plat::GlobalFree(cap.hContainer);
        cap.hContainer = nullptr;
    }
    return p;
}

// The application's container, locked for reading `bytes` from its start.
// A null handle is refused. A block of our global heap must be that large.
// Any other handle is the application's own calloc memory (on this host
// applications allocate TWAIN memory that way) and is read as it stands.
const uint8_t* LockAppContainer(TW_HANDLE handle, size_t bytes) {
    if (!handle) return nullptr;
    if (plat::IsGlobalBlock(handle) && plat::GlobalSize(handle) < bytes) return nullptr;
    return static_cast<const uint8_t*>(plat::GlobalLock(handle));
}

TW_UINT16 ReadItemType(const uint8_t* p) {
    TW_UINT16 type;
    std::memcpy(&type, p, sizeof type);
    return type;
}

TW_UINT16 Query(const TripletArgs& args) {
    DataSegment& d = ds();
    if (d.SourceState < 400 || d.SourceState > 700) return Fail(d.ConditionCode, TWCC_SEQERROR);
    auto* cap = static_cast<TW_CAPABILITY*>(args.Data);
    if (!cap) return Fail(d.ConditionCode, TWCC_BADVALUE);
    int failed;
    if (cap->Cap == CAP_XFERCOUNT) {
        const int16_t* value = args.MSG == MSG_GET ? &d.XferCount
                               : args.MSG == MSG_GETCURRENT ? &d.PendingCount
                                                            : &d.XferCountDefault;
        failed = BuildOneValue(*cap, TWTY_INT16, value);
    } else if (cap->Cap == ICAP_COMPRESSION) {
        failed = BuildOneValue(*cap, TWTY_UINT16, &d.CompressionValue);
    } else if (const FixedEnumeration* e = FindFixedEnumeration(cap->Cap)) {
        failed = BuildEnumeration(*cap, e->Header, e->Items);
    } else {
        return Fail(d.ConditionCode, TWCC_BADCAP);
    }
    if (failed) return Fail(d.ConditionCode, TWCC_LOWMEMORY);
    return TWRC_SUCCESS;
}

// A container the application sent that cannot be read fails with
// TWCC_BADVALUE, so the failure box says what was wrong with it.
TW_UINT16 ReaderResult(int failed) {
    if (failed) return Fail(ds().ConditionCode, TWCC_BADVALUE);
    return TWRC_SUCCESS;
}

TW_UINT16 Set(const TripletArgs& args) {
    DataSegment& d = ds();
    auto* cap = static_cast<TW_CAPABILITY*>(args.Data);
    if (!cap) return Fail(d.ConditionCode, TWCC_BADVALUE);
    int16_t scratch = 0;
    switch (cap->Cap) {
        case CAP_XFERCOUNT: {
            if (cap->ConType != TWON_ONEVALUE) return Fail(d.ConditionCode, TWCC_BADVALUE);
            if (args.MSG == MSG_RESET) {
                d.PendingCount = d.XferCountDefault;
                return TWRC_SUCCESS;
            }
            int failed = ReadOneValue(*cap, &scratch);
            if (!failed) d.XferCount = d.PendingCount = scratch;
            return ReaderResult(failed);
        }
        case ICAP_COMPRESSION: {
            if (cap->ConType != TWON_ONEVALUE) return Fail(d.ConditionCode, TWCC_BADVALUE);
            // Stored, not checked: images stay uncompressed whatever it is.
            int failed = ReadOneValue(*cap, &scratch);
            if (!failed) d.CompressionValue = static_cast<uint16_t>(scratch);
            return ReaderResult(failed);
        }
        case ICAP_PIXELTYPE:
        case ICAP_UNITS:
        case ICAP_XFERMECH:
            // Read and let go: these stay as the fixed tables say.
            if (cap->ConType == TWON_ENUMERATION) return ReaderResult(CheckEnumeration(*cap));
            if (cap->ConType == TWON_ONEVALUE) return ReaderResult(ReadOneValue(*cap, &scratch));
            return Fail(d.ConditionCode, TWCC_BADVALUE);
        case ICAP_PIXELFLAVOR:
            return ReaderResult(ReadOneValue(*cap, &scratch));
        default:
            return Fail(d.ConditionCode, TWCC_BADCAP);
    }
}

}  // namespace

TW_UINT16 ItemSize(TW_UINT16 itemType) {
    return itemType < sizeof kItemSizes / sizeof kItemSizes[0] ? kItemSizes[itemType] : 0;
}

int BuildOneValue(TW_CAPABILITY& cap, TW_UINT16 itemType, const void* value) {
    TW_UINT16 size = ItemSize(itemType);
    if (size == 0 || !value) {
        cap.hContainer = nullptr;
        return 1;
    }
    // The item goes into the 32-bit Item, extended by its type; a wider item
    // takes the place of Item in a block made to hold it.
    size_t itemBytes = size > 4 ? size : 4;
    uint8_t* p = NewContainer(cap, kItemOffset + itemBytes);
    if (!p) return 1;
    cap.ConType = TWON_ONEVALUE;
    std::memcpy(p, &itemType, sizeof itemType);
    if (size <= 4) {
        TW_UINT32 item = 0;
        switch (itemType) {
            case TWTY_INT8: item = static_cast<TW_UINT32>(static_cast<int32_t>(*static_cast<const int8_t*>(value))); break;
            case TWTY_INT16: { int16_t v; std::memcpy(&v, value, 2); item = static_cast<TW_UINT32>(static_cast<int32_t>(v)); break; }
            case TWTY_UINT8: item = *static_cast<const uint8_t*>(value); break;
            case TWTY_UINT16:
            case TWTY_BOOL: { uint16_t v; std::memcpy(&v, value, 2); item = v; break; }
            default: std::memcpy(&item, value, 4); break;  // INT32, UINT32, FIX32
        }
        std::memcpy(p + kItemOffset, &item, sizeof item);
    } else {
        std::memcpy(p + kItemOffset, value, size);
    }
    plat::GlobalUnlock(cap.hContainer);
    return 0;
}

int BuildEnumeration(TW_CAPABILITY& cap, const EnumerationHeader& header, const void* items) {
    TW_UINT16 size = ItemSize(header.ItemType);
    if (size == 0 || (header.NumItems && !items)) {
        cap.hContainer = nullptr;
        return 1;
    }
    size_t itemBytes = static_cast<size_t>(size) * header.NumItems;
    uint8_t* p = NewContainer(cap, kEnumerationHeaderBytes + itemBytes);
    if (!p) return 1;
    cap.ConType = TWON_ENUMERATION;
    std::memcpy(p + 0, &header.ItemType, 2);
    std::memcpy(p + 2, &header.NumItems, 4);
    std::memcpy(p + 6, &header.CurrentIndex, 4);
    std::memcpy(p + 10, &header.DefaultIndex, 4);
    if (itemBytes) std::memcpy(p + kEnumerationHeaderBytes, items, itemBytes);
    plat::GlobalUnlock(cap.hContainer);
    return 0;
}

int BuildArray(TW_CAPABILITY& cap, TW_UINT16 itemType, TW_UINT32 count, const void* items) {
    TW_UINT16 size = ItemSize(itemType);
    if (size == 0 || (count && !items)) {
        cap.hContainer = nullptr;
        return 1;
    }
    size_t itemBytes = static_cast<size_t>(size) * count;
    uint8_t* p = NewContainer(cap, 6 + itemBytes);
    if (!p) return 1;
    cap.ConType = TWON_ARRAY;
    std::memcpy(p + 0, &itemType, 2);
    std::memcpy(p + 2, &count, 4);
    if (itemBytes) std::memcpy(p + 6, items, itemBytes);
    plat::GlobalUnlock(cap.hContainer);
    return 0;
}

int ReadOneValue(const TW_CAPABILITY& cap, int16_t* value) {
    const uint8_t* p = LockAppContainer(cap.hContainer, kItemOffset);
    if (!p) return 1;
    TW_UINT16 type = ReadItemType(p);
    TW_UINT16 size = ItemSize(type);
    size_t wanted = size < 2 ? size : 2;
    if (size == 0 || !value || (plat::IsGlobalBlock(cap.hContainer) && plat::GlobalSize(cap.hContainer) < kItemOffset + wanted)) {
        plat::GlobalUnlock(cap.hContainer);
        return 1;
    }
    // The first two bytes of Item make the value (the low word of a 32-bit
    // item). A 1-byte item is extended by its sign, so the value does not
    // depend on what the destination held before.
    if (size == 1) {
        *value = type == TWTY_INT8 ? static_cast<int16_t>(static_cast<int8_t>(p[kItemOffset]))
                                   : static_cast<int16_t>(p[kItemOffset]);
    } else {
        std::memcpy(value, p + kItemOffset, 2);
    }
    plat::GlobalUnlock(cap.hContainer);
    return 0;
}

int CheckEnumeration(const TW_CAPABILITY& cap) {
    const uint8_t* p = LockAppContainer(cap.hContainer, sizeof(TW_UINT16));
    if (!p) return 1;
    TW_UINT16 size = ItemSize(ReadItemType(p));
    plat::GlobalUnlock(cap.hContainer);
    return size == 0 ? 1 : 0;
}

TW_UINT16 HandleCapability(const TripletArgs& args) {
    // An application of protocol 1.9 or later negotiates as with a 1.9 source.
    if (SpeaksProtocol19(ds().AppIdentity)) return SessionCapability(args);
    ds().ConditionCode = TWCC_SUCCESS;
    switch (args.MSG) {
        case MSG_GET:
        case MSG_GETCURRENT:
        case MSG_GETDEFAULT: return Query(args);
        case MSG_SET:
        case MSG_RESET: return Set(args);
        default: return Fail(ds().ConditionCode, TWCC_BADPROTOCOL);
    }
}
