// The Windows directory: $TREVOLUX_WINDIR when set, else $XDG_CONFIG_HOME/trevolux
// (~/.config/trevolux). Made on first use.
#pragma once

#include <string>

#include "platform/types.h"

namespace plat {

UINT GetWindowsDirectory(char* buffer, UINT size);  // length copied, without a final '/'
std::string WindowsDirectory();

// The folder of the Windows directory that data sources are installed in:
// the existing one named TWAIN in any case (capitals first, else the first in
// byte order: the one the DOS side's md and copy reach), else .../TWAIN.
std::string TwainDirectory();

// A bare file name ("Trevolux.Set") lives in the Windows directory; a name
// with a folder is taken as it is.
std::string PathInWindowsDirectory(const std::string& name);

}  // namespace plat
