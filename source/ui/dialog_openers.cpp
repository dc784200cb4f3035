/*
 * Maps a template name to its dialog procedure and runs that dialog modally. OpenModalDialog walks
 * kDialogOpeners up to the null entry, comparing names without regard to case, so a new dialog
 * needs a row before that entry.
 */
#include "source/ui/dialog_openers.h"

#include <strings.h>
#include <cctype>

#include "source/data_segment.h"
#include "source/ui/info_dialogs.h"
#include "source/ui/pattern_editor.h"
#include "source/ui/setting_dialogs.h"

// One line per dialog: {"ResolutionDlg", RESDLGPROC} and so on, as each is carried.
const DialogOpener kDialogOpeners[] = {
    {"ResolutionDlg", RESDLGPROC},
    {"BrightDlg", BRIGHTDLGPROC},
    {"GammaDlg", GAMMADLGPROC},
    {"WarmUpDlg", WARMUPDLGPROC},
    {"TimeOutDlg", TIMEOUTDLGPROC},
    {"InfoDlg", INFODLGPROC},
    {"MoreDlg", MOREDLGPROC},
    {"HalftoneDlg", HALFTONEDLGPROC},
    {"HT_LoadDlg", HT_LOADDLGPROC},
    {"HT_SaveAsDlg", HT_SAVEASDLGPROC},
    {nullptr, nullptr},
};

namespace {

bool SameName(const char* a, const char* b) { return strcasecmp(a, b) == 0; }

}  // namespace

int OpenModalDialog(plat::HWND owner, const char* templateName) {
    for (const DialogOpener* o = kDialogOpeners; o->templateName; ++o) {
        if (!SameName(o->templateName, templateName)) continue;
        if (!plat::FindDialogTemplate(ds().Instance, templateName)) return 0;
        int result = plat::DialogBox(ds().Instance, templateName, owner, o->procedure);
        // DialogBox gives a negative number when it fails; as 0 it cannot be mistaken for IDOK by
        // a caller that tests for it.
        return result < 0 ? 0 : result;
    }
    return 0;
}
