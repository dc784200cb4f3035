// The halftone pattern editor (the 8 x 8 user pattern), its Load and Save As
// dialogs and the pattern files: 8 x 8 8-bit bitmaps whose pixel data is the
// 66-byte pattern record.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/user/user.h"
#include "source/imaging/halftone.h"

constexpr size_t kPatternFileSize = 14 + 40 + 1024 + 66;  // 1,144 bytes
extern const char kDefaultPatternFile[];  // "Default.Bmp": the editor's file until another is chosen
extern const char kFallbackPatternFile[]; // "defualt.bmp": what Default loads

plat::BOOL HALFTONEDLGPROC(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam);
plat::BOOL HT_LOADDLGPROC(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam);
plat::BOOL HT_SAVEASDLGPROC(plat::HWND dialog, plat::UINT message, plat::WPARAM wParam, plat::LPARAM lParam);

// 0 when the file began with "BM" and the record was read at its offset; -1
// otherwise (nothing read). Width and height become 8 in every case.
int LoadPatternFile(const char* name, PatternRecord* record);
// Reads a pattern file's bytes already in memory, with the rules of LoadPatternFile.
int ParsePatternFile(const uint8_t* data, size_t size, PatternRecord* record);
// Writes the 1,144-byte file; -1 when it cannot be created.
int SavePatternFile(const char* name, const PatternRecord* record);
// The file bytes SavePatternFile writes.
void BuildPatternFile(const PatternRecord& record, uint8_t out[kPatternFileSize]);

enum class ListingKind { Directories, Files, Both };
// Selection change and double click in a file dialog's list box: 1; other notifications 0.
int HandleFileListNotify(plat::HWND dialog, char* wildcard, int list, int pathStatic, ListingKind kind, int edit,
                         unsigned notification);
// The first `c` in `text`, or null.
const char* FindChar(const char* text, char c);
