// Basic types of the platform layer: the Windows 3.x names, host widths.
#pragma once

#include <cstddef>
#include <cstdint>

namespace plat {

using BOOL = int;
using BYTE = uint8_t;
using WORD = uint16_t;
using SHORT = int16_t;
using DWORD = uint32_t;
using UINT = unsigned int;
using LONG = int32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

using HGLOBAL = void*;     // the block's own address (calloc), see memory.h
using HLOCAL = void*;
using HINSTANCE = void*;   // the module's load address
using HFILE = int;         // a host file descriptor
using HPALETTE = struct Palette*;
using HWND = struct Window*;
using HMENU = struct Menu*;
using HDC = struct DeviceContext*;
using HCURSOR = struct Cursor*;

constexpr HFILE HFILE_ERROR = -1;
constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

}  // namespace plat
