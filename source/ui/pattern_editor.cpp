/*
 * Edits an 8 by 8 halftone pattern and stores it inside a BMP file. HALFTONEDLGPROC works on
 * EditPattern, a copy in the data segment, and hands it to the scan settings only at OK. Its Load
 * and Save As dialogs transfer no pattern themselves: they leave a path in PatternFileName and end
 * with IDOK, after which the editor reads or writes that file. Both share the listing helpers,
 * which depend on the current directory and on PatternFileSpec, the wildcard in use.
 */
#include "source/ui/pattern_editor.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/kernel/files.h"
#include "platform/kernel/profile.h"
#include "platform/user/controls.h"
#include "platform/user/dialogs.h"
#include "platform/user/dir_list.h"
#include "platform/user/message_box.h"
#include "source/data_segment.h"
#include "source/imaging/byte_order.h"
#include "source/pipeline/image_files.h"
#include "source/resources/editor_dialog_ids.h"
#include "source/settings/settings_file.h"
#include "source/ui/dialog_openers.h"

const char kDefaultPatternFile[] = "Default.Bmp";
const char kFallbackPatternFile[] = "defualt.bmp";

namespace {

constexpr plat::UINT kRefreshMessage = plat::WM_USER + 2;
constexpr plat::WPARAM kRefreshParam = 0x400;
// Where the record starts in the file: after the file header, the 40-byte information header and a
// palette of 256 entries of 4 bytes.
constexpr uint32_t kPatternOffset = kBmpFileHeaderBytes + 40 + 1024;
// The OK step's text: 128 typed characters, an appended file pattern and the terminator.
constexpr int kTypedChars = 128;
constexpr int kSpecChars = 31;
constexpr int kOkBufferSize = kTypedChars + kSpecChars + 1;

ScanSettingsRecord& S() { return ds().ScanSettings; }

// DDL_EXCLUSIVE limits a list to the kinds named beside it; without it ordinary files would also
// appear among the folders.
plat::UINT ListingFlags(ListingKind kind) {
    switch (kind) {
        case ListingKind::Directories: return plat::DDL_EXCLUSIVE | plat::DDL_DRIVES | plat::DDL_DIRECTORY;
        case ListingKind::Files: return plat::DDL_EXCLUSIVE | plat::DDL_ARCHIVE;
        case ListingKind::Both:
        default: return plat::DDL_EXCLUSIVE | plat::DDL_DRIVES | plat::DDL_ARCHIVE | plat::DDL_DIRECTORY;
    }
}

// DlgDirList can make the wildcard's folder current and cut the text to its pattern, so the buffer
// must be writable and a caller that still needs the text passes a copy.
bool List(plat::HWND dialog, char* wildcard, int size, int list, ListingKind kind) {
    return plat::DlgDirList(dialog, wildcard, size, list, IDC_FILE_PATH, ListingFlags(kind)) != plat::FALSE;
}

// PatternFileSpec takes a specification of at most 31 characters; a longer one is refused.
bool StoreWildcard(const char* wildcard) {
    if (std::strlen(wildcard) > static_cast<size_t>(kSpecChars)) return false;
    std::snprintf(ds().PatternFileSpec, sizeof ds().PatternFileSpec, "%s", wildcard);
    return true;
}

// A name too long for PatternFileName is refused rather than cut (a cut path names another file).
bool SetFileName(const char* name) {
    if (std::strlen(name) >= sizeof ds().PatternFileName) return false;
    std::snprintf(ds().PatternFileName, sizeof ds().PatternFileName, "%s", name);
    return true;
}

// A final '/' names a folder (as a final backslash or colon did).
bool EndsWithFolder(const char* text) {
    const size_t n = std::strlen(text);
    return n > 0 && (text[n - 1] == '/' || text[n - 1] == ':');
}

// The 64 cell edits have consecutive ids, row by row in the order of Values.
void ShowCells(plat::HWND dialog) {
    for (int i = 0; i < 64; ++i)
        plat::SetDlgItemInt(dialog, IDC_HT_FIRST_CELL + i, ds().EditPattern.Values[i], plat::FALSE);
}

// Writes the pattern twice: as a file under PatternFileName, and as size and row keys, Pattern1 to
// Pattern8, in the settings file. The scan settings in memory are not touched.
void SavePatternAndKeys() {
    const PatternRecord& p = ds().EditPattern;
    SavePatternFile(ds().PatternFileName, &p);
    WriteSettingValue(kGeneralSection, "Pattern Width", p.Width, kSettingsFile);
    WriteSettingValue(kGeneralSection, "Pattern Height", p.Height, kSettingsFile);
    for (int r = 0; r < 8; ++r) {
        char key[16], row[8 * 4 + 1];
        std::snprintf(key, sizeof key, "Pattern%d", r + 1);
        // Each cell takes 4 characters and its terminator is overwritten by the next cell: 0 and
        // 128 give "   0 128". The last terminator lands at row[32], the final byte of the buffer.
        for (int c = 0; c < 8; ++c) std::snprintf(row + 4 * c, 5, "%4d", p.Values[8 * r + c]);
        plat::WritePrivateProfileString(kGeneralSection, key, row, kSettingsFile);
    }
}

// A file dialog's list of "*.BMP" in the current directory: the files alone
// in the Load dialog, files and folders in one list in the Save As dialog.
void RefreshFileList(plat::HWND dialog, int listId, ListingKind kind) {
    StoreWildcard("*.BMP");
    char wildcard[kSpecChars + 1];
    // The listing gets a copy, so PatternFileSpec keeps the full wildcard for the name edit below.
    std::snprintf(wildcard, sizeof wildcard, "%s", ds().PatternFileSpec);
    List(dialog, wildcard, sizeof wildcard, listId, kind);
    plat::SetDlgItemText(dialog, IDC_FILE_NAME, ds().PatternFileSpec);
}
void RefreshLoadList(plat::HWND dialog) { RefreshFileList(dialog, IDC_FILE_LIST, ListingKind::Files); }
void RefreshSaveAsList(plat::HWND dialog) { RefreshFileList(dialog, IDC_DIR_LIST, ListingKind::Both); }

// The OK step of both file dialogs up to the wildcard test: the typed text,
// with the file pattern appended after a final folder separator. Returns
// where the appended part starts.
size_t TakeTypedName(plat::HWND dialog, char (&text)[kOkBufferSize]) {
    // The count includes the terminator, hence the 1 on top of the 128 characters.
    plat::GetDlgItemText(dialog, IDC_FILE_NAME, text, kTypedChars + 1);
    const size_t typed = std::strlen(text);
    if (EndsWithFolder(text)) std::snprintf(text + typed, sizeof text - typed, "%s", ds().PatternFileSpec);
    return typed;
}

// A wildcard text whose pattern (after its folder) is too long for
// PatternFileSpec is refused before anything is listed.
bool PatternFits(const char* text) {
    const char* slash = std::strrchr(text, '/');
    const char* pattern = slash ? slash + 1 : text;
    if (std::strlen(pattern) <= static_cast<size_t>(kSpecChars)) return true;
    plat::MessageBeep(0);
    return false;
}

// A wildcard text lists its folder; the text's pattern is kept when it fits.
void ShowSpec(plat::HWND dialog, const char* pattern) {
    if (StoreWildcard(pattern))
        plat::SetDlgItemText(dialog, IDC_FILE_NAME, ds().PatternFileSpec);
    else
        plat::MessageBeep(0);
}

// OK is available only while the name edit holds text.
void EnableOkForText(plat::HWND dialog) {
    const bool any = plat::GetWindowTextLength(plat::GetDlgItem(dialog, IDC_FILE_NAME)) > 0;
    plat::EnableWindow(plat::GetDlgItem(dialog, plat::IDOK), any ? plat::TRUE : plat::FALSE);
}

}  // namespace

// Builds an 8 by 8 image with 8 bits per pixel. The memset supplies every header field not set
// below and the fourth byte of each palette entry.
void BuildPatternFile(const PatternRecord& record, uint8_t out[kPatternFileSize]) {
    std::memset(out, 0, kPatternFileSize);
    out[0] = 'B';
    out[1] = 'M';
    Put32(out + 10, kPatternOffset);
    Put32(out + 14, 40);
    Put32(out + 18, 8);
    Put32(out + 22, 8);
    Put16(out + 26, 1);
    Put16(out + 28, 8);
    for (int i = 0; i < 256; ++i) {
        uint8_t* q = out + 54 + 4 * i;
        // Equal blue, green and red make entry i the grey of level i.
        q[0] = q[1] = q[2] = static_cast<uint8_t>(i);
    }
    // The record is copied as it lies in memory, Width and Height first and then Values, so a
    // change to PatternRecord changes the file format.
    std::memcpy(out + kPatternOffset, &record, sizeof record);
}

// Takes the record from a file image in memory. The record must not be null, because its size is
// written even when -1 is returned; its Values are then left as they were.
int ParsePatternFile(const uint8_t* data, size_t size, PatternRecord* record) {
    int result = -1;
    if (data && size >= kBmpFileHeaderBytes && data[0] == 'B' && data[1] == 'M') {
        const uint32_t offset = Get32(data + 10);
        // This test also keeps size - offset from wrapping around in the next step.
        if (offset < size) {
            const size_t n = size - offset < sizeof *record ? size - offset : sizeof *record;
            std::memcpy(record, data + offset, n);  // a short tail leaves the rest as it was
            result = 0;
        }
    }
    // Cells are always handled as 8 by 8, so the size found in the file is overruled.
    record->Width = 8;
    record->Height = 8;
    return result;
}

// Applies the rules of ParsePatternFile to a file on disk. A missing file brings up a prompt with
// a Cancel button, from the OF_PROMPT and OF_CANCEL flags, before the open fails.
int LoadPatternFile(const char* name, PatternRecord* record) {
    plat::OFSTRUCT of{};
    plat::HFILE f = plat::OpenFile(name, &of, plat::OF_READ | plat::OF_PROMPT | plat::OF_CANCEL);
    if (f == plat::HFILE_ERROR) {
        record->Width = 8;
        record->Height = 8;
        return -1;
    }
    // Only the header and the record are read: the offset is checked against the file's length first.
    uint8_t header[kBmpFileHeaderBytes];
    const plat::UINT got = plat::_lread(f, header, sizeof header);
    // Seeking to the end (origin 2) returns the file's length.
    const plat::LONG end = plat::_llseek(f, 0, 2);
    int result = -1;
    if (got == sizeof header && end >= 0 && header[0] == 'B' && header[1] == 'M') {
        const uint32_t offset = Get32(header + 10);
        // The comparison comes before the cast: an offset below a non-negative LONG length fits a
        // LONG itself.
        if (offset < static_cast<uint32_t>(end) && plat::_llseek(f, static_cast<plat::LONG>(offset), 0) >= 0) {
            uint8_t tail[sizeof(PatternRecord)];
            const plat::UINT n = plat::_lread(f, tail, sizeof tail);
            // _lread reports failure as -1 in an unsigned type, which would otherwise look like a
            // huge byte count.
            if (n != static_cast<plat::UINT>(-1)) {
                std::memcpy(record, tail, n <= sizeof tail ? n : sizeof tail);
                result = 0;
            }
        }
    }
    plat::_lclose(f);
    record->Width = 8;
    record->Height = 8;
    return result;
}

// Returns 0 only when every byte was written. _lcreat empties an existing file of that name.
int SavePatternFile(const char* name, const PatternRecord* record) {
    plat::HFILE f = plat::_lcreat(name, 0);
    if (f == plat::HFILE_ERROR) return -1;
    uint8_t bytes[kPatternFileSize];
    BuildPatternFile(*record, bytes);
    const plat::UINT written = plat::_lwrite(f, bytes, sizeof bytes);
    plat::_lclose(f);
    return written == sizeof bytes ? 0 : -1;
}

// A null text gives a null result, and so does a search for the terminator, since the loop stops
// before comparing it.
const char* FindChar(const char* text, char c) {
    // Single-byte character set on this host: every byte is one character.
    for (; text && *text; ++text)
        if (*text == c) return text;
    return nullptr;
}

// Handles a selection or double-click in a list box; any other notification returns 0. A selection
// only shows the name in the edit. A double-click opens a folder, or enters a file's name and
// presses OK for the user.
int HandleFileListNotify(plat::HWND dialog, char* wildcard, int list, int pathStatic, ListingKind kind, int edit,
                         unsigned notification) {
    if (notification != plat::LBN_SELCHANGE && notification != plat::LBN_DBLCLK) return 0;
    // A folder or drive selected: its name with the wildcard appended.
    char text[kOkBufferSize];
    const bool folder = plat::DlgDirSelect(dialog, text, kTypedChars + 1, list);
    if (folder) {
        const size_t n = std::strlen(text);
        std::snprintf(text + n, sizeof text - n, "%s", wildcard);
    }
    if (notification == plat::LBN_SELCHANGE) {
        plat::SetDlgItemText(dialog, edit, text);
    } else if (folder) {
        // The list works on the local text, so the caller's wildcard is still whole when it goes
        // into the edit.
        plat::DlgDirList(dialog, text, sizeof text, list, pathStatic, ListingFlags(kind));
        plat::SetDlgItemText(dialog, edit, wildcard);
    } else if (text[0]) {
        plat::SetDlgItemText(dialog, edit, text);
        // SendMessage returns only after the OK step has run, so the dialog may already have ended
        // when this function returns.
        plat::SendMessage(dialog, plat::WM_COMMAND, plat::IDOK, 0);
    }
    return 1;
}

plat::BOOL HALFTONEDLGPROC(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam, plat::LPARAM) {
    DataSegment& d = ds();
    PatternRecord& p = d.EditPattern;
    switch (message) {
        // Each opening starts from the scan settings, which discards edits left in EditPattern by
        // a cancelled session. The file name is kept between openings and gets the default only
        // while empty.
        case plat::WM_INITDIALOG:
            p.Width = S().PatternWidth;
            p.Height = S().PatternHeight;
            std::memcpy(p.Values, S().Pattern, sizeof p.Values);
            if (!d.PatternFileName[0]) SetFileName(kDefaultPatternFile);
            // Three digits are enough for 255 but also admit 256 to 999, which the change handler
            // below turns back.
            for (int i = 0; i < 64; ++i) plat::SendDlgItemMessage(dialog, IDC_HT_FIRST_CELL + i, plat::EM_LIMITTEXT, 3, 0);
            ShowCells(dialog);
            return plat::TRUE;
        case plat::WM_COMMAND: {
            const int id = plat::LOWORD(wParam);
            if (id >= IDC_HT_FIRST_CELL && id <= IDC_HT_LAST_CELL) {
                if (plat::HIWORD(wParam) != plat::EN_CHANGE) return plat::FALSE;
                const int i = id - IDC_HT_FIRST_CELL;
                plat::BOOL translated = plat::FALSE;
                const plat::UINT v = plat::GetDlgItemInt(dialog, id, &translated, plat::FALSE);
                // A refused number is replaced by the last accepted one: typing 2, 5, 6 stores 2,
                // then 25, and 256 puts 25 back. An empty cell reads as 0 and is stored so.
                if (v <= 255)
                    p.Values[i] = static_cast<uint8_t>(v);
                else
                    plat::SetDlgItemInt(dialog, id, p.Values[i], plat::FALSE);
                return plat::TRUE;
            }
            switch (id) {
                case IDC_HT_LOAD:
                    if (OpenModalDialog(dialog, "HT_LoadDlg") == plat::IDOK) {
                        LoadPatternFile(d.PatternFileName, &p);
                        ShowCells(dialog);
                    }
                    return plat::TRUE;
                // Save writes to disk at once but leaves the settings in memory alone; those
                // change only at OK.
                case IDC_HT_SAVE: SavePatternAndKeys(); return plat::TRUE;
                case IDC_HT_SAVEAS:
                    if (OpenModalDialog(dialog, "HT_SaveAsDlg") == plat::IDOK) SavePatternFile(d.PatternFileName, &p);
                    return plat::TRUE;
                case IDC_DEFAULT:
                    // The built-in pattern is used when the file cannot be opened or is no pattern
                    // file.
                    if (LoadPatternFile(kFallbackPatternFile, &p) != 0) p = BuiltinPattern;
                    ShowCells(dialog);
                    return plat::TRUE;
                case plat::IDOK:
                    S().PatternWidth = p.Width;
                    S().PatternHeight = p.Height;
                    std::memcpy(S().Pattern, p.Values, sizeof p.Values);
                    SavePatternAndKeys();
                    plat::EndDialog(dialog, plat::IDOK);
                    return plat::TRUE;
                case plat::IDCANCEL: plat::EndDialog(dialog, plat::IDCANCEL); return plat::TRUE;
                default: return plat::FALSE;
            }
        }
        default: return plat::FALSE;
    }
}

plat::BOOL HT_LOADDLGPROC(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam, plat::LPARAM) {
    DataSegment& d = ds();
    switch (message) {
        case plat::WM_INITDIALOG: {
            plat::SendDlgItemMessage(dialog, IDC_FILE_NAME, plat::EM_LIMITTEXT, kTypedChars, 0);
            // An array and not a literal, because the listing may write into it.
            char all[] = "*.*";
            List(dialog, all, sizeof all, IDC_DIR_LIST, ListingKind::Directories);
            RefreshLoadList(dialog);
            return plat::TRUE;
        }
        case kRefreshMessage:
            if (wParam != kRefreshParam) return plat::FALSE;
            RefreshLoadList(dialog);
            return plat::TRUE;
        case plat::WM_COMMAND: {
            const unsigned notification = plat::HIWORD(wParam);
            switch (plat::LOWORD(wParam)) {
                case IDC_DIR_LIST: {
                    const int r = HandleFileListNotify(dialog, d.PatternFileSpec, IDC_DIR_LIST, IDC_FILE_PATH,
                                                       ListingKind::Directories, IDC_FILE_NAME, notification);
                    // Opening a folder has changed the current directory, so the file list must be
                    // filled again from there.
                    if (notification == plat::LBN_DBLCLK) RefreshLoadList(dialog);
                    return r;
                }
                case IDC_FILE_LIST:
                    return HandleFileListNotify(dialog, d.PatternFileSpec, IDC_FILE_LIST, IDC_FILE_PATH,
                                                ListingKind::Files, IDC_FILE_NAME, notification);
                case IDC_FILE_NAME:
                    if (notification != plat::EN_CHANGE) return plat::FALSE;
                    EnableOkForText(dialog);
                    return plat::TRUE;
                case plat::IDOK: {
                    char text[kOkBufferSize];
                    const size_t typed = TakeTypedName(dialog, text);
                    // A name with a wildcard is a request to list and not to open, so the dialog
                    // stays open on this path.
                    if (FindChar(text, '*') || FindChar(text, '?')) {
                        if (!PatternFits(text)) return plat::TRUE;
                        char dirs[kOkBufferSize], files[kOkBufferSize];
                        // Each listing may rewrite its buffer, so the folder list works on a copy
                        // of the typed text.
                        std::memcpy(dirs, text, sizeof text);
                        if (List(dialog, dirs, sizeof dirs, IDC_DIR_LIST, ListingKind::Directories)) {
                            // The folder part is now current: the files are listed from the pattern.
                            std::memcpy(files, dirs, sizeof dirs);
                            if (List(dialog, files, sizeof files, IDC_FILE_LIST, ListingKind::Files))
                                ShowSpec(dialog, files);
                        }
                        return plat::TRUE;
                    }
                    // A pattern added after a folder is no part of a file name: only the typed
                    // characters go on.
                    text[typed] = '\0';
                    const std::string path = plat::ListedPath(text);
                    plat::OFSTRUCT of{};
                    // OF_EXIST only tests that the file can be opened and closes it again. On
                    // failure the dialog stays open for another name.
                    if (plat::OpenFile(path.c_str(), &of, plat::OF_EXIST | plat::OF_PROMPT) == plat::HFILE_ERROR)
                        return plat::TRUE;
                    char full[PATH_MAX];
                    // The resolved absolute path still names the same file after the current
                    // directory changes. If it cannot be resolved, the path that OpenFile reported
                    // is stored.
                    if (!SetFileName(::realpath(of.szPathName, full) ? full : of.szPathName)) {
                        plat::MessageBeep(0);
                        return plat::TRUE;
                    }
                    plat::EndDialog(dialog, plat::IDOK);
                    return plat::TRUE;
                }
                case plat::IDCANCEL: plat::EndDialog(dialog, plat::IDCANCEL); return plat::TRUE;
                default: return plat::FALSE;
            }
        }
        default: return plat::FALSE;
    }
}

// Works as the Load dialog does, but with folders and files in one list, so a double-click there
// can mean either.
plat::BOOL HT_SAVEASDLGPROC(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam, plat::LPARAM) {
    DataSegment& d = ds();
    switch (message) {
        case plat::WM_INITDIALOG:
            plat::SendDlgItemMessage(dialog, IDC_FILE_NAME, plat::EM_LIMITTEXT, kTypedChars, 0);
            RefreshSaveAsList(dialog);
            return plat::TRUE;
        case kRefreshMessage:
            if (wParam != kRefreshParam) return plat::FALSE;
            RefreshSaveAsList(dialog);
            return plat::TRUE;
        case plat::WM_COMMAND: {
            const unsigned notification = plat::HIWORD(wParam);
            switch (plat::LOWORD(wParam)) {
                case IDC_DIR_LIST: {
                    const int r = HandleFileListNotify(dialog, d.PatternFileSpec, IDC_DIR_LIST, IDC_FILE_PATH,
                                                       ListingKind::Both, IDC_FILE_NAME, notification);
                    // A double-click on a file sends IDOK, which can end the dialog inside the
                    // call above; the list is refilled only if the window still exists.
                    if (notification == plat::LBN_DBLCLK && plat::IsWindow(dialog)) RefreshSaveAsList(dialog);
                    return r;
                }
                case IDC_FILE_NAME:
                    if (notification != plat::EN_CHANGE) return plat::FALSE;
                    EnableOkForText(dialog);
                    return plat::TRUE;
                case plat::IDOK: {
                    char text[kOkBufferSize];
                    const size_t typed = TakeTypedName(dialog, text);
                    if (FindChar(text, '*') || FindChar(text, '?')) {
                        // The listing cuts the text to its pattern, which is what ShowSpec then
                        // stores and shows.
                        if (PatternFits(text) && List(dialog, text, sizeof text, IDC_DIR_LIST, ListingKind::Both)) ShowSpec(dialog, text);
                        return plat::TRUE;
                    }
                    text[typed] = '\0';
                    // The file need not exist, so there is no test for it as in the Load dialog.
                    // It is written by the editor after this dialog returns IDOK.
                    if (!SetFileName(plat::ListedPath(text).c_str())) {
                        plat::MessageBeep(0);
                        return plat::TRUE;
                    }
                    plat::EndDialog(dialog, plat::IDOK);
                    return plat::TRUE;
                }
                case plat::IDCANCEL: plat::EndDialog(dialog, plat::IDCANCEL); return plat::TRUE;
                default: return plat::FALSE;
            }
        }
        default: return plat::FALSE;
    }
}
