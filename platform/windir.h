// The Windows directory: $TREVOLUX_WINDIR when set, else $XDG_CONFIG_HOME/trevolux
// (~/.config/trevolux). Made on first use.
#pragma once

#include <string>

#include "platform/types.h"

namespace plat {

UINT GetWindowsDirectory(char* buffer, UINT size);  // length copied, without a final '/'
std::string WindowsDirectory();

// A bare file name ("Trevolux.Set") lives in the Windows directory; a name
// with a folder is taken as it is.
std::string PathInWindowsDirectory(const std::string& name);

}  // namespace plat
