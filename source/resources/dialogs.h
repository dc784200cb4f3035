// The library's dialog templates and its menu, as resource data.
#pragma once

#include "platform/user/dialogs.h"
#include "platform/user/menus.h"
#include "source/resources/dialog_ids.h"

extern const plat::DialogTemplate kDialogTemplates[];  // ended by a null name
extern const plat::MenuTemplate kMenuTemplates[];      // ended by a null name

// Registers both tables under the library's instance (again is harmless).
void RegisterDialogResources(plat::HINSTANCE instance);
