// Templates of the setting dialogs, About and More, the confirmations and
// the halftone pattern editor with its two file dialogs.
#include "source/resources/editor_dialogs.h"

#include "platform/user/controls.h"
#include "source/resources/editor_dialog_ids.h"

using namespace plat;

namespace {

// Has no WS_VISIBLE, and TEMPLATE below adds none.
constexpr DWORD kModal = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
constexpr DWORD kButton = BS_PUSHBUTTON | WS_TABSTOP;
constexpr DWORD kDefButton = BS_DEFPUSHBUTTON | WS_TABSTOP;
constexpr DWORD kEdit = ES_LEFT | WS_BORDER | WS_TABSTOP;
// Unlike the length bar of the scan dialog, these bars are tab stops and can be worked from the
// keyboard.
constexpr DWORD kBar = SBS_HORZ | WS_TABSTOP;
// LBS_NOTIFY reports selections and double clicks to the dialog. LBS_SORT orders strings as they
// are added, so a row's index does not tell when it was added.
constexpr DWORD kList = LBS_NOTIFY | LBS_SORT | WS_BORDER | WS_VSCROLL | WS_TABSTOP;
constexpr const char* kFont = "MS Sans Serif";

// Needs the array itself: its length is part of the type, which a pointer would lose.
template <size_t N>
constexpr int Count(const DialogItemTemplate (&)[N]) {
    return static_cast<int>(N);
}

// A letter marked in a STATIC label moves the focus to the next control that can take it, so each
// axis label must stay directly before its bar. Both edits are read-only, so the user changes the
// values through the bars. The check box toggles itself when clicked.
const DialogItemTemplate kResolutionItems[] = {
    {"STATIC", "&X_axis", -1, SS_LEFT, 15, 17, 23, 8},
    {"SCROLLBAR", "", IDC_X_BAR, kBar, 45, 16, 50, 10},
    {"EDIT", "100", IDC_X_EDIT, kEdit | ES_READONLY, 102, 15, 20, 12},
    {"STATIC", "&Y_axis", -1, SS_LEFT, 15, 31, 23, 8},
    {"SCROLLBAR", "", IDC_Y_BAR, kBar, 45, 31, 50, 10},
    {"EDIT", "100", IDC_Y_EDIT, kEdit | ES_READONLY, 102, 29, 20, 12},
    {"BUTTON", "&Synchronize", IDC_SYNC, BS_AUTOCHECKBOX | WS_TABSTOP, 15, 49, 64, 12},
    {"BUTTON", "&Default", IDC_DEFAULT, kButton, 15, 71, 30, 14},
    {"BUTTON", "&OK", IDOK, kDefButton, 53, 71, 30, 14},
    {"BUTTON", "&Cancel", IDCANCEL, kButton, 91, 71, 30, 14},
};

// The edit accepts typing, so its text can be empty or out of range, which a bar position cannot
// be.
const DialogItemTemplate kBrightItems[] = {
    {"STATIC", "Contrast :", -1, SS_LEFT, 8, 15, 31, 8},
    {"SCROLLBAR", "", IDC_BRIGHT_BAR, kBar, 41, 13, 64, 12},
    {"EDIT", "", IDC_BRIGHT_EDIT, kEdit, 110, 13, 22, 12},
    {"BUTTON", "&Default", IDC_DEFAULT, kButton, 14, 39, 30, 14},
    {"BUTTON", "&OK", IDOK, kDefButton, 55, 39, 30, 14},
    {"BUTTON", "&Cancel", IDCANCEL, kButton, 96, 39, 30, 14},
};

// IDC_GAMMA_BOX is only an empty frame of 64 by 64 units; a curve in it has to be drawn by code.
// The axis labels are placed around it by hand: the lower ones at y 90, which is the top 26 plus
// the height 64. Moving the box means moving them too.
const DialogItemTemplate kGammaItems[] = {
    {"STATIC", "Gamma :", -1, SS_LEFT, 4, 8, 30, 8},
    {"SCROLLBAR", "", IDC_GAMMA_BAR, kBar, 34, 6, 68, 12},
    {"EDIT", "", IDC_GAMMA_EDIT, kEdit, 106, 6, 22, 12},
    {"STATIC", "0", -1, SS_LEFT, 12, 90, 6, 8},
    {"STATIC", "255", -1, SS_LEFT, 4, 24, 14, 8},
    {"STATIC", "255", -1, SS_LEFT, 76, 90, 14, 8},
    {"STATIC", "", IDC_GAMMA_BOX, SS_BLACKFRAME, 18, 26, 64, 64},
    {"BUTTON", "&Default", IDC_DEFAULT, kButton, 88, 30, 40, 14},
    {"BUTTON", "&OK", IDOK, kDefButton, 88, 50, 40, 14},
    {"BUTTON", "&Cancel", IDCANCEL, kButton, 88, 70, 40, 14},
};

// The number in the edit is only what it shows until code sets another text.
const DialogItemTemplate kWarmUpItems[] = {
    {"STATIC", "Warm up", -1, SS_LEFT, 11, 18, 31, 9},
    {"SCROLLBAR", "", IDC_WARMUP_BAR, kBar, 48, 17, 50, 10},
    {"EDIT", "12", IDC_WARMUP_EDIT, kEdit, 105, 16, 12, 12},
    {"BUTTON", "&Default", IDC_DEFAULT, kButton, 11, 43, 30, 14},
    {"BUTTON", "&OK", IDOK, kDefButton, 49, 43, 30, 14},
    {"BUTTON", "&Cancel", IDCANCEL, kButton, 87, 43, 30, 14},
};

// Laid out like the warm-up dialog, but with control numbers of its own for the bar and the edit,
// whose box is 18 units wide instead of 12.
const DialogItemTemplate kTimeOutItems[] = {
    {"STATIC", "Time out", -1, SS_LEFT, 12, 13, 30, 8},
    {"SCROLLBAR", "", IDC_TIMEOUT_BAR, kBar, 46, 12, 50, 10},
    {"EDIT", "17", IDC_TIMEOUT_EDIT, kEdit, 102, 11, 18, 12},
    {"BUTTON", "&Default", IDC_DEFAULT, kButton, 13, 35, 30, 14},
    {"BUTTON", "&OK", IDOK, kDefButton, 51, 35, 30, 14},
    {"BUTTON", "&Cancel", IDCANCEL, kButton, 89, 35, 30, 14},
};

// One row makes two items, a label at x 18 and a value at x 70 on the same line. The label's
// number is a parameter because the scanner type label has one of its own, while the other labels
// pass -1 and cannot be told apart by number.
#define INFO_ROW(y, label, labelId, id, value) \
    {"STATIC", label, labelId, SS_LEFT, 18, y, 51, 8}, {"STATIC", value, id, SS_LEFT, 70, y, 60, 8}
// Rows are 12 units apart, from y 8 to y 116. Ten rows of two items and three buttons make 23
// items, which Count finds by itself when a row is added; the button positions and the dialog
// height do not follow.
const DialogItemTemplate kInfoItems[] = {
    INFO_ROW(8, "Scanner Type:", IDC_INFO_TYPE_LABEL, IDC_INFO_TYPE, "Color"),
    INFO_ROW(20, "Scan Mode:", -1, IDC_INFO_MODE, "Color"),
    INFO_ROW(32, "X_Resolution:", -1, IDC_INFO_XRES, "200 DPI"),
    INFO_ROW(44, "Y_Resolution:", -1, IDC_INFO_YRES, "200 DPI"),
    INFO_ROW(56, "Width:", -1, IDC_INFO_WIDTH, "4.13 inches"),
    INFO_ROW(68, "Length:", -1, IDC_INFO_LENGTH, "12 inches"),
    INFO_ROW(80, "X_Pixels:", -1, IDC_INFO_XPIXELS, "640"),
    INFO_ROW(92, "Y_Pixels:", -1, IDC_INFO_YPIXELS, "480"),
    INFO_ROW(104, "Image Size:", -1, IDC_INFO_IMAGE_SIZE, "5,000,000 bytes"),
    INFO_ROW(116, "Memory Left:", -1, IDC_INFO_MEMORY, "8,000,000 bytes"),
    {"BUTTON", "&Help", IDC_INFO_HELP, kButton, 10, 133, 34, 14},
    {"BUTTON", "&OK", IDOK, kDefButton, 51, 133, 34, 14},
    {"BUTTON", "&More", IDC_INFO_MORE, kButton, 92, 133, 34, 14},
};
#undef INFO_ROW

// As in INFO_ROW, a label and a value, but here the label has no number of its own. The label ends
// at 6 + 44 = 50, just where the value begins.
#define MORE_ROW(y, label, id, value) \
    {"STATIC", label, -1, SS_LEFT, 6, y, 44, 8}, {"STATIC", value, id, SS_LEFT, 50, y, 33, 8}
const DialogItemTemplate kMoreItems[] = {
    MORE_ROW(9, "I/O Port :", IDC_MORE_PORT, "100H"),
    MORE_ROW(21, "IRQ Number :", IDC_MORE_IRQ, "5"),
    MORE_ROW(33, "Brightness :", IDC_MORE_BRIGHTNESS, "0"),
    MORE_ROW(45, "Gamma :", IDC_MORE_GAMMA, "1.0"),
    MORE_ROW(57, "Warm up :", IDC_MORE_WARMUP, "15 Sec."),
    MORE_ROW(69, "Time out :", IDC_MORE_TIMEOUT, "60 Sec."),
    {"BUTTON", "&OK", IDOK, kDefButton, 23, 87, 40, 14},
};
#undef MORE_ROW

// Yes carries IDOK and No carries IDCANCEL, so the caller tests for these and not for IDYES or
// IDNO. Enter therefore means Yes, and Escape, which the dialog manager turns into IDCANCEL, means
// No.
const DialogItemTemplate kQuitItems[] = {
    {"STATIC", "Do you want to quit?", -1, SS_CENTER, 16, 15, 88, 8},
    {"BUTTON", "&Yes", IDOK, kDefButton, 22, 36, 30, 14},
    {"BUTTON", "&No", IDCANCEL, kButton, 67, 36, 30, 14},
};
// Same answers as in the quit dialog. The text field is 17 units high, so the longer question has
// room to wrap onto a second line.
const DialogItemTemplate kAbortItems[] = {
    {"STATIC", "Do you want to abort scanning?", -1, SS_CENTER, 6, 13, 107, 17},
    {"BUTTON", "&Yes", IDOK, kDefButton, 22, 36, 30, 14},
    {"BUTTON", "&No", IDCANCEL, kButton, 67, 36, 30, 14},
};

// Number and place both come from row and column: r = 2, c = 3 gives IDC_HT_FIRST_CELL + 19 at x
// 61, y 32. The cells take 64 numbers in a row, up to + 63, and no other control of this dialog
// may use one of them.
#define CELL(r, c) {"EDIT", "", IDC_HT_FIRST_CELL + 8 * (r) + (c), kEdit, 4 + 19 * (c), 6 + 13 * (r), 18, 12}
#define CELL_ROW(r) CELL(r, 0), CELL(r, 1), CELL(r, 2), CELL(r, 3), CELL(r, 4), CELL(r, 5), CELL(r, 6), CELL(r, 7)
// The columns run fastest, so Tab goes through the matrix row by row before it reaches the
// buttons. The last cell ends at x 155, y 109, clear of the buttons at x 162 and y 119.
const DialogItemTemplate kHalftoneItems[] = {
    CELL_ROW(0), CELL_ROW(1), CELL_ROW(2), CELL_ROW(3), CELL_ROW(4), CELL_ROW(5), CELL_ROW(6), CELL_ROW(7),
    {"BUTTON", "&Load", IDC_HT_LOAD, kButton, 162, 20, 34, 14},
    {"BUTTON", "&Save", IDC_HT_SAVE, kButton, 162, 45, 34, 14},
    {"BUTTON", "Save &As", IDC_HT_SAVEAS, kButton, 162, 71, 34, 14},
    {"BUTTON", "&Default", IDC_DEFAULT, kButton, 18, 119, 34, 14},
    {"BUTTON", "&OK", IDOK, kDefButton, 63, 119, 34, 14},
    {"BUTTON", "&Cancel", IDCANCEL, kButton, 108, 119, 34, 14},
};
#undef CELL_ROW
#undef CELL

// ES_AUTOHSCROLL lets a name grow longer than the box. ES_OEMCONVERT keeps the typed characters to
// those that survive conversion to the OEM set and back, which matters for file names.
const DialogItemTemplate kLoadItems[] = {
    {"STATIC", "File&name:", -1, SS_LEFT, 6, 8, 36, 10},
    {"EDIT", "", IDC_FILE_NAME, kEdit | ES_AUTOHSCROLL | ES_OEMCONVERT, 42, 6, 98, 12},
    {"STATIC", "Path:", -1, SS_LEFT, 6, 20, 36, 10},
    {"STATIC", "", IDC_FILE_PATH, SS_LEFT, 42, 20, 98, 10},
    {"STATIC", "&Files:", -1, SS_LEFT, 6, 32, 64, 10},
    {"LISTBOX", "", IDC_FILE_LIST, kList, 6, 44, 64, 48},
    {"STATIC", "&Directories:", -1, SS_LEFT, 76, 32, 64, 10},
    {"LISTBOX", "", IDC_DIR_LIST, kList, 74, 44, 64, 48},
    {"BUTTON", "&OK", IDOK, kDefButton, 14, 104, 50, 14},
    {"BUTTON", "&Cancel", IDCANCEL, kButton, 80, 104, 50, 14},
};

// Uses the same numbers as the load dialog for name, path and directories but has no
// IDC_FILE_LIST, so code shared by both must not count on that list.
const DialogItemTemplate kSaveAsItems[] = {
    {"STATIC", "File&name:", -1, SS_LEFT, 6, 8, 36, 10},
    {"EDIT", "", IDC_FILE_NAME, kEdit | ES_AUTOHSCROLL | ES_OEMCONVERT, 42, 6, 98, 12},
    {"STATIC", "Path:", -1, SS_LEFT, 6, 20, 36, 10},
    {"STATIC", "", IDC_FILE_PATH, SS_LEFT, 42, 20, 98, 10},
    {"STATIC", "&Directories:", -1, SS_LEFT, 6, 32, 64, 10},
    {"LISTBOX", "", IDC_DIR_LIST, kList, 6, 44, 64, 60},
    {"BUTTON", "&OK", IDOK, kDefButton, 92, 44, 50, 14},
    {"BUTTON", "&Cancel", IDCANCEL, kButton, 92, 66, 50, 14},
};

}  // namespace

// The two nulls stand where SCANDLG names its menu and window class: these dialogs have neither.
// The items argument must be the array's own name, since Count reads its length.
#define TEMPLATE(name, x, y, cx, cy, caption, items) \
    {name, kModal, x, y, cx, cy, nullptr, nullptr, caption, 8, kFont, items, Count(items)}
// RegisterDialogResources copies rows up to the null name, so a new template has to go before that
// last row.
const DialogTemplate kEditorDialogTemplates[] = {
    TEMPLATE("RESOLUTIONDLG", 60, 35, 134, 96, "Resolution ( DPI )", kResolutionItems),
    TEMPLATE("BRIGHTDLG", 60, 45, 140, 66, "Brightness", kBrightItems),
    TEMPLATE("GAMMADLG", 60, 35, 134, 104, "Gamma Correction", kGammaItems),
    TEMPLATE("WARMUPDLG", 60, 35, 130, 72, "Warm Up ( Seconds )", kWarmUpItems),
    TEMPLATE("TIMEOUTDLG", 60, 35, 131, 60, "Time Out ( Seconds )", kTimeOutItems),
    TEMPLATE("INFODLG", 55, 20, 136, 156, "About", kInfoItems),
    TEMPLATE("MOREDLG", 110, 30, 86, 108, "More", kMoreItems),
    TEMPLATE("QUITDLG", 70, 55, 120, 59, "Quit", kQuitItems),
    TEMPLATE("ABORTDLG", 70, 55, 120, 59, "Abort Scanning", kAbortItems),
    TEMPLATE("HALFTONEDLG", 68, 78, 200, 139, "User Define 8 * 8 Matrix (0 --- 255)", kHalftoneItems),
    TEMPLATE("HT_LOADDLG", 20, 24, 146, 124, "Load", kLoadItems),
    TEMPLATE("HT_SAVEASDLG", 20, 24, 148, 108, "Save As", kSaveAsItems),
    {nullptr, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, 0, nullptr, nullptr, 0},
};
#undef TEMPLATE
