// Finding the Source Manager that loaded us, to send it our call-backs.
#pragma once

#include "source/twain/twain.h"

// Our Source Manager as an install puts it into the prefix's lib folder (on
// the install disk it is TWAIN.DLL).
constexpr char kInstalledDsmName[] = "libtrevolux-dsm.so";

// DSM_Entry of the Source Manager in this process: the global scope first,
// then the Source Manager libraries already loaded (with RTLD_NOLOAD), since
// an application may have loaded its Source Manager with local symbols.
DSMENTRYPROC FindDsmEntry();

// Tests can put a Source Manager of their own in place (null: look it up again).
void SetDsmEntryForTests(DSMENTRYPROC entry);
