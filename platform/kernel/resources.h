// String resources by id. A module registers its string table under its
// instance handle at initialisation; LoadString reads from it.
#pragma once

#include "platform/types.h"

namespace plat {

struct StringResource {
    UINT id;
    const char* text;
};

// The table is ended by an entry whose text is null; it must outlive its use.
void RegisterStringTable(HINSTANCE instance, const StringResource* table);
void UnregisterResources(HINSTANCE instance);

// Copies the string into a buffer of `size` bytes, cut to fit and zero-terminated.
// Returns the characters copied; 0 when there is no such string.
int LoadString(HINSTANCE instance, UINT id, char* buffer, int size);

}  // namespace plat
