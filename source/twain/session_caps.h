// DAT_CAPABILITY for applications of protocol 1.9 and later.
#pragma once

#include "source/twain/twain_state.h"

// The application reports protocol 1.9 or later.
bool SpeaksProtocol19(const TW_IDENTITY& app);
// MSG_QUERYSUPPORT, MSG_GET/GETCURRENT/GETDEFAULT, MSG_SET/RESET of every
// capability of kCaps; a set value changes the scan for the session.
TW_UINT16 SessionCapability(const TripletArgs& args);
// The values the application set, again over settings read from the file
// (the dialog reads it when it is made); forgotten when the source closes.
void ApplyApplicationSettings();
void ForgetApplicationSettings();
