// Control numbers of the scan dialog and the command numbers of its menu.
#pragma once

enum ScanDialogControl : int {
    IDC_STATIC_TEXT = -1,
    IDC_LENGTH_BAR = 1100,
    IDC_LENGTH_EDIT = 1101,
    IDC_LEFT_LABEL = 1102,
    IDC_WIDTH_LABEL = 1104,
    IDC_RIGHT_LABEL = 1105,
    IDC_SCAN = 1106,
    IDC_STOP = 1107,
    IDC_X_PIXELS = 1108,
    IDC_Y_PIXELS = 1109,
    IDC_IMAGE_TYPE = 1110,
    IDC_IMAGE_SIZE = 1111,
    IDC_PREVIEW = 1112,
    IDC_PREVIEW_FRAME = 1113,
    IDC_LENGTH_GROUP = 1114,
    IDC_STATUS_FIELD = 1115,
    IDC_PERCENT_FIELD = 1116,
    IDC_MESSAGE_TEXT = 704,  // the one text of the "please wait" dialogs
};

enum MenuCommand : unsigned {
    CMD_TYPE_COLOR = 16,
    CMD_TYPE_GRAY = 17,
    CMD_MODE_FIRST = 32,   // 32 Color .. 40 OCR Lineart: mode = command - 32
    CMD_MODE_COLOR = 32,
    CMD_MODE_GRAY = 33,
    CMD_MODE_USER = 37,
    CMD_MODE_LINEART = 38,
    CMD_MODE_OCR_GRAY = 39,
    CMD_MODE_OCR_LINEART = 40,
    CMD_MODE_LAST = 40,
    CMD_PORT_FIRST = 48,   // 48 .. 59: PortTable[command - 48]
    CMD_PORT_LAST = 59,
    CMD_IRQ_FIRST = 64,    // 64 .. 71: IrqTable[command - 64]
    CMD_IRQ_LAST = 71,
    CMD_INTERPOLATION_LINEAR = 72,
    CMD_INTERPOLATION_INTELLIGENT = 73,
    CMD_RESOLUTION = 256,
    CMD_BRIGHTNESS_ENABLE = 512,
    CMD_BRIGHTNESS_DISABLE = 528,
    CMD_GAMMA_ENABLE = 768,
    CMD_GAMMA_DISABLE = 784,
    CMD_WARM_UP = 1024,
    CMD_TIME_OUT = 1040,
    CMD_UNIT_INCH = 1280,
    CMD_UNIT_CM = 1296,
    CMD_ABOUT = 1536,
    CMD_QUIT = 1792,
};

// Positions on the menu bar.
constexpr int kMenuBarSetup = 0;
constexpr int kMenuBarGamma = 3;
constexpr int kMenuBarQuit = 7;
