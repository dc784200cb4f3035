// Capability containers: building them for an application and reading the
// ones it sends.
#pragma once

#include "source/twain/twain.h"

// The constant description of one fixed enumeration; its items lie beside it.
struct EnumerationHeader {
    TW_UINT16 ItemType;
    TW_UINT32 NumItems;
    TW_UINT32 CurrentIndex;
    TW_UINT32 DefaultIndex;
};

// Bytes of one item of the type; 0 for a type the source does not know.
TW_UINT16 ItemSize(TW_UINT16 itemType);

// Each returns 0 on success and 1 on failure. The builders put a new block
// into cap.hContainer (0 when they fail, with nothing left allocated); the
// block belongs to the application from then on.
int BuildOneValue(TW_CAPABILITY& cap, TW_UINT16 itemType, const void* value);
int BuildEnumeration(TW_CAPABILITY& cap, const EnumerationHeader& header, const void* items);
int BuildArray(TW_CAPABILITY& cap, TW_UINT16 itemType, TW_UINT32 count, const void* items);
// The application's one-value item as a 16-bit value (a 1-byte item is
// extended by its sign); the container is read in place and not kept.
int ReadOneValue(const TW_CAPABILITY& cap, int16_t* value);
// The application's enumeration can be read: its item type is known.
int CheckEnumeration(const TW_CAPABILITY& cap);
