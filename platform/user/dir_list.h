// Directory listings in dialog list boxes (DlgDirList, DlgDirSelect). Folders
// are listed as "name/" (".." included); a final '/' names a folder as a final
// backslash or colon did. Wildcards match without regard to case ("*.BMP"
// lists x.bmp). This host has no drive letters, so DDL_DRIVES adds nothing.
#pragma once

#include <string>

#include "platform/types.h"

namespace plat {

constexpr UINT DDL_READWRITE = 0x0000;
constexpr UINT DDL_READONLY = 0x0001;
constexpr UINT DDL_HIDDEN = 0x0002;
constexpr UINT DDL_SYSTEM = 0x0004;
constexpr UINT DDL_DIRECTORY = 0x0010;
constexpr UINT DDL_ARCHIVE = 0x0020;
constexpr UINT DDL_DRIVES = 0x4000;
constexpr UINT DDL_EXCLUSIVE = 0x8000;

// `pathSpec` is a folder, a pattern, or a folder followed by a pattern, taken
// in the folder the dialogs list (at first the process's current folder). The
// folder part becomes the listed folder, as DOS's current directory was, but
// the process's current folder never changes; `pathSpec` is rewritten to the
// pattern alone ("*.*" when it named only a folder). The list box (0: none)
// gets the folders (DDL_DIRECTORY) and the matching files (DDL_ARCHIVE, or
// any file without DDL_EXCLUSIVE) in name order; the path static (0: none)
// shows the listed folder. FALSE, changing nothing, when the folder does
// not exist. `size` is the room of `pathSpec` including its terminator.
BOOL DlgDirList(HWND dialog, char* pathSpec, int size, int listBox, int pathStatic, UINT type);
// The list box's selected entry into `buffer` (a folder with its final '/');
// TRUE when it is a folder. An empty buffer and FALSE when nothing is selected.
BOOL DlgDirSelect(HWND dialog, char* buffer, int size, int listBox);
// A name chosen or typed in a file dialog as a path to open: a relative name
// is taken in the listed folder.
std::string ListedPath(const char* name);
std::string ListedFolder();

}  // namespace plat
