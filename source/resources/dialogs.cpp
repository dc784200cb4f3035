/*
 * Holds the layouts of the scan dialog, its menu and three message dialogs as constant data, and
 * hands them to the platform. Count pairs each item array with its length in a template, and the
 * scan dialog finds its menu through the name COLORSCAN. RegisterDialogResources joins these
 * templates with the editor dialogs' into one table and registers it and the menu under the same
 * instance.
 */
#include "source/resources/dialogs.h"

#include <vector>

#include "platform/user/controls.h"
#include "source/resources/editor_dialogs.h"

using namespace plat;

namespace {

constexpr DWORD kPopupCaption = WS_POPUP | WS_CAPTION | WS_SYSMENU;
// Neither this nor kPopupCaption holds WS_VISIBLE, so the message dialogs add it in their own
// templates.
constexpr DWORD kModal = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
// The default button answers the Enter key, so a dialog should hold no more than one.
constexpr DWORD kDefButton = BS_DEFPUSHBUTTON | WS_TABSTOP;

// Tab follows the order of the rows and stops where WS_TABSTOP is set: the length edit, Scan, then
// Stop; the length bar is passed over. The sample texts agree with each other: 600 * 450 pixels at
// one bit each are 33750 bytes. The preview lies one unit inside its frame: x 41 to 224 within 40
// to 225, y 68 to 195 within 67 to 196.
const DialogItemTemplate kScanDlgItems[] = {
    {"BUTTON", "Scan Length ( inchs )", IDC_LENGTH_GROUP, BS_GROUPBOX, 11, 5, 95, 38},
    {"SCROLLBAR", "", IDC_LENGTH_BAR, SBS_HORZ, 19, 24, 50, 10},
    {"EDIT", "", IDC_LENGTH_EDIT, ES_LEFT | WS_BORDER | WS_TABSTOP, 73, 23, 24, 12},
    {"BUTTON", "Sca&n", IDC_SCAN, kDefButton, 118, 8, 30, 15},
    {"BUTTON", "Sto&p", IDC_STOP, kButton, 118, 28, 30, 15},
    {"STATIC", "X_Pixels:", IDC_STATIC_TEXT, SS_LEFT, 159, 10, 30, 8},
    {"STATIC", "600", IDC_X_PIXELS, SS_LEFT, 189, 10, 20, 8},
    {"STATIC", "Y_Pixels:", IDC_STATIC_TEXT, SS_LEFT, 214, 10, 30, 8},
    {"STATIC", "450", IDC_Y_PIXELS, SS_LEFT, 244, 10, 20, 8},
    {"STATIC", "Image   Type:", IDC_STATIC_TEXT, SS_LEFT, 159, 22, 51, 8},
    {"STATIC", "Lineart", IDC_IMAGE_TYPE, SS_LEFT, 214, 22, 50, 8},
    {"STATIC", "Image    Size:", IDC_STATIC_TEXT, SS_LEFT, 159, 35, 51, 8},
    {"STATIC", "33750 bytes", IDC_IMAGE_SIZE, SS_LEFT, 214, 35, 50, 8},
    {"STATIC", "", IDC_LEFT_LABEL, SS_LEFT, 42, 52, 46, 8},
    {"STATIC", "", IDC_WIDTH_LABEL, SS_CENTER, 112, 52, 46, 8},
    {"STATIC", "", IDC_RIGHT_LABEL, SS_RIGHT, 180, 52, 46, 8},
    {"STATIC", "", IDC_PREVIEW_FRAME, SS_BLACKFRAME, 40, 67, 185, 129},
    {"STATIC", "", IDC_PREVIEW, SS_WHITERECT, 41, 68, 183, 127},
    {"STATIC", "Progressing", IDC_STATUS_FIELD, SS_BLACKFRAME, 0, 208, 200, 12},
    {"STATIC", "80%", IDC_PERCENT_FIELD, SS_BLACKFRAME, 200, 208, 70, 12},
};

// The message dialogs have no button, so the code that opens one also has to take it down.
const DialogItemTemplate kMemAllocItems[] = {
    {"STATIC", "Allocating memory, please wait !", IDC_MESSAGE_TEXT, SS_CENTER, 24, 16, 114, 8},
};
const DialogItemTemplate kProcessItems[] = {
    {"STATIC", "Processing data, please wait !", IDC_MESSAGE_TEXT, SS_CENTER, 24, 16, 114, 8},
};
const DialogItemTemplate kPassingItems[] = {
    {"STATIC", "Passing data, please wait !", IDC_MESSAGE_TEXT, SS_CENTER, 24, 16, 114, 8},
};

// Takes the array by reference, so the length comes from its type and a plain pointer does not
// compile; kScanDlgItems gives 20.
template <size_t N>
constexpr int Count(const DialogItemTemplate (&)[N]) {
    return static_cast<int>(N);
}

// Scanner type, scan mode with its halftone popup, port, IRQ and interpolation
// under Setup; then the commands of the bar.
const MenuTemplateItem kColorScanMenu[] = {
    {MF_POPUP, 0, "&Setup"},
    {MF_POPUP, 0, "Scanner &Type"},
    {0, CMD_TYPE_COLOR, "C&olor"},
    {MF_END, CMD_TYPE_GRAY, "&Gray"},
    {MF_POPUP, 0, "Scan &Mode"},
    {0, 32, "&Color"},
    {0, 33, "&Gray"},
    {MF_POPUP, 0, "&Halftone Mode"},
    {0, 34, "&Mesh"},
    {0, 35, "&Spiral"},
    {0, 36, "&Bayer"},
    {MF_SEPARATOR, 0, nullptr},
    {MF_END, 37, "&User Define"},
    {0, 38, "&Lineart"},
    {MF_SEPARATOR, 0, nullptr},
    {0, 39, "&OCR Gray"},
    {MF_END, 40, "OC&R Lineart"},
    {MF_POPUP, 0, "&I/O Port"},
    {0, 48, "100H"},
    {0, 49, "140H"},
    {0, 50, "180H"},
    {0, 51, "1C0H"},
    {0, 52, "200H"},
    {0, 53, "240H"},
    {0, 54, "280H"},
    {0, 55, "2C0H"},
    {0, 56, "300H"},
    {0, 57, "340H"},
    {0, 58, "380H"},
    {MF_END, 59, "3C0H"},
    {MF_POPUP, 0, "IR&Q Number"},
    {0, 64, "3"},
    {0, 65, "4"},
    {0, 66, "5"},
    {0, 67, "7"},
    {0, 68, "10"},
    {0, 69, "11"},
    {0, 70, "12"},
    {MF_END, 71, "15"},
    {MF_POPUP | MF_END, 0, "Inter&polation"},
    {0, 72, "Linear"},
    {MF_END | MF_GRAYED, 73, "Intelligent"},
    {0, CMD_RESOLUTION, "&Resolution"},
    {MF_POPUP, 0, "&Brightness"},
    {0, CMD_BRIGHTNESS_ENABLE, "&Enable"},
    {MF_END, CMD_BRIGHTNESS_DISABLE, "&Disable"},
    {MF_POPUP, 0, "&Gamma"},
    {0, CMD_GAMMA_ENABLE, "&Enable"},
    {MF_END, CMD_GAMMA_DISABLE, "&Disable"},
    {MF_POPUP, 0, "&Time"},
    {0, CMD_WARM_UP, "&Warm Up..."},
    {MF_END, CMD_TIME_OUT, "Time &Out..."},
    {MF_POPUP, 0, "&Unit"},
    {0, CMD_UNIT_INCH, "&Inch"},
    {MF_END, CMD_UNIT_CM, "&Cm"},
    {0, CMD_ABOUT, "&About"},
    {MF_END, CMD_QUIT, "&Quit"},
};

}  // namespace

const DialogTemplate kDialogTemplates[] = {
    {"SCANDLG", kPopupCaption, 5, 50, 269, 220, "COLORSCAN", "Scancg", "Hand Scanner", 8, "MS Sans Serif",
     kScanDlgItems, Count(kScanDlgItems)},
    {"MEMALLOCDLG", kModal | WS_VISIBLE, 55, 110, 160, 42, nullptr, nullptr, "Scanner Message", 8, "MS Sans Serif",
     kMemAllocItems, Count(kMemAllocItems)},
    {"PROCESSDLG", kModal | WS_VISIBLE, 55, 110, 160, 42, nullptr, nullptr, "Scanner Message", 8, "MS Sans Serif",
     kProcessItems, Count(kProcessItems)},
    {"PASSINGDLG", kModal | WS_VISIBLE, 55, 110, 160, 42, nullptr, nullptr, "Scanner Message", 8, "MS Sans Serif",
     kPassingItems, Count(kPassingItems)},
    {nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0},
};

// This name must stay equal to the menu name in the SCANDLG template.
const MenuTemplate kMenuTemplates[] = {
    {"COLORSCAN", kColorScanMenu},
    {nullptr, nullptr},
};

void RegisterDialogResources(HINSTANCE instance) {
    // The platform keeps one table per instance: this one followed by the editor dialogs'.
    static const std::vector<DialogTemplate> all = [] {
        std::vector<DialogTemplate> v;
        // Both loops stop at the null name without copying it; a terminator between the first 4
        // templates and the 12 editor ones would hide the latter.
        for (const DialogTemplate* t = kDialogTemplates; t->name; ++t) v.push_back(*t);
        for (const DialogTemplate* t = kEditorDialogTemplates; t->name; ++t) v.push_back(*t);
        // The one terminator of the joined table, row 17 after 16 templates.
        v.push_back(DialogTemplate{});
        return v;
    }();
    // The static vector is filled on the first call and not changed later, so this pointer stays
    // valid and a repeated call passes the same table.
    RegisterDialogTemplates(instance, all.data());
    RegisterMenuTemplates(instance, kMenuTemplates);
}
