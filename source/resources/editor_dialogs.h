// Templates of the setting dialogs, About and More, the confirmations and the
// halftone pattern editor with its file dialogs (registered with the others).
#pragma once

#include "platform/user/dialogs.h"

extern const plat::DialogTemplate kEditorDialogTemplates[];  // ended by a null name
