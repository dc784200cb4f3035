// The halftone pattern editor, its file dialogs and pattern files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/kernel/files.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/windir.h"
#include "platform/user/dir_list.h"
#include "source/resources/editor_dialog_ids.h"
#include "source/settings/settings_file.h"
#include "source/ui/pattern_editor.h"
#include "tests/ui/editor_fixture.h"

using namespace plat;

namespace {

// Drives the halftone dialog and its Load and Save As dialogs with scripted steps, then compares
// the pattern file, the settings keys and the pattern in memory with values built by hand. Run
// takes one step for each dialog, in the order they open: while the first step's Click on Load or
// Save As is still waiting, the second step works the file dialog, and then the first goes on. The
// last test leaves the dialogs aside and gives damaged files to the loader and the parser
// directly.
std::vector<uint8_t> ReadAll(const std::string& path) {
    // A file that cannot be opened reads as an empty vector, so a missing file shows as a mismatch
    // in the caller's comparison.
    std::ifstream f(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
}
void WriteAll(const std::string& path, const std::vector<uint8_t>& bytes) {
    // The temporary stream closes at the end of the statement, so the file is complete on return.
    // An old file is truncated, and an empty vector leaves an empty file.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

// The file as its layout gives it, built field by field.
std::vector<uint8_t> ExpectedFile(const PatternRecord& p) {
    // 14 bytes of file header, 40 of info header, 256 * 4 of palette and 66 of pattern record make
    // 1144.
    std::vector<uint8_t> f(1144, 0);
    f[0] = 'B', f[1] = 'M';
    // Offset of the pattern data, low byte first: 0x36 + 0x04 * 256.
    f[10] = 0x36, f[11] = 0x04;  // 1078
    // Info header size, width, height, planes and bits per pixel. Each value fits in its field's
    // low byte; the bytes left out stay zero, and the whole-file comparison holds the saved file
    // to that too.
    f[14] = 40, f[18] = 8, f[22] = 8, f[26] = 1, f[28] = 8;
    // A grey ramp: entry i has i in its three colour bytes and zero in the fourth. Entry 255
    // starts at 54 + 1020 = 1074 and so ends just before the record.
    for (int i = 0; i < 256; ++i) f[54 + 4 * i] = f[55 + 4 * i] = f[56 + 4 * i] = static_cast<uint8_t>(i);
    // Two size bytes come before the 64 values, so value n lies at 1078 + 2 + n.
    std::memcpy(&f[1078], &p, 66);
    return f;
}

// The line of the settings file that holds `key` ("key=value"), as written.
std::string Key(const char* key) {
    // A missing file, a missing key and an empty value all come back as "", and of repeated keys
    // the first wins. Leading blanks are kept because the tests check the padding.
    std::ifstream f(PathInWindowsDirectory(kSettingsFile));
    std::string line, prefix = std::string(key) + "=";
    while (std::getline(f, line))
        if (line.compare(0, prefix.size(), prefix) == 0) {
            line = line.substr(prefix.size());
            // getline strips only the newline, so a line ended by CR LF still carries its CR. The
            // empty check must come first, as back() needs a character.
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
    return "";
}

}  // namespace

class PatternEditor : public EditorDialogTest {
protected:
    // Cell controls are numbered in a row from the first one, so cell 9 is IDC_HT_FIRST_CELL + 9.
    void Cell(int i, const char* text) { Type(IDC_HT_FIRST_CELL + i, text); }
    std::string CellText(int i) { return Text(IDC_HT_FIRST_CELL + i); }
    // Plays a person's choice in a list. LB_SETCURSEL notifies nobody, so the WM_COMMAND is sent
    // by hand, after the selection is in place for the handler to read.
    void ListNotify(int list, int index, WORD code) {
        SendDlgItemMessage(dialog_, list, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
        SendMessage(dialog_, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(list), code),
                    reinterpret_cast<LPARAM>(GetDlgItem(dialog_, list)));
        Pump();
    }
    std::vector<std::string> Items(int list) {
        std::vector<std::string> items;
        const int n = static_cast<int>(SendDlgItemMessage(dialog_, list, LB_GETCOUNT, 0, 0));
        for (int i = 0; i < n; ++i) {
            // LB_GETTEXT is told no buffer size, so an entry must fit in 255 characters and its
            // terminator.
            char text[256];
            SendDlgItemMessage(dialog_, list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text));
            items.push_back(text);
        }
        return items;
    }
    // Compares with case. A missing entry fails the test but still returns 0, so the script goes
    // on with the first item and the dialog can end.
    int IndexOf(int list, const char* text) {
        std::vector<std::string> items = Items(list);
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i] == text) return static_cast<int>(i);
        ADD_FAILURE() << text << " is not listed";
        return 0;
    }
};

TEST_F(PatternEditor, FirstOkWritesDefaultBmpAndTheSettingsKeys) {
    for (int i = 0; i < 64; ++i) S().Pattern[i] = static_cast<uint8_t>(i * 4);
    EXPECT_EQ(Run("HalftoneDlg", {[&] {
                  EXPECT_EQ(CellText(9), "36");
                  // The characters arrive one by one: 2 and 25 are accepted, 256 is over the limit
                  // of a byte, so the cell falls back to 25 and not to the 36 it began with.
                  Cell(9, "256");  // refused: the previous value comes back
                  EXPECT_EQ(CellText(9), "25");
                  Cell(9, "0");
                  EXPECT_EQ(CellText(9), "0");
                  Click(IDOK);
              }}),
              IDOK);
    EXPECT_STREQ(ds().PatternFileName, "Default.Bmp");
    PatternRecord expected{8, 8, {}};
    for (int i = 0; i < 64; ++i) expected.Values[i] = static_cast<uint8_t>(i * 4);
    expected.Values[9] = 0;
    EXPECT_EQ(ReadAll(work_.File("Default.Bmp")), ExpectedFile(expected));
    EXPECT_EQ(S().Pattern[9], 0);
    EXPECT_EQ(Key("Pattern Width"), "8");
    EXPECT_EQ(Key("Pattern Height"), "8");
    // One key per row of eight, each value padded to four characters. Pattern2 holds values 8 to
    // 15, so the edited cell 9 is its second number.
    EXPECT_EQ(Key("Pattern1"), "   0   4   8  12  16  20  24  28");
    EXPECT_EQ(Key("Pattern2"), "  32   0  40  44  48  52  56  60");
    EXPECT_EQ(Key("Pattern8"), " 224 228 232 236 240 244 248 252");
}

TEST_F(PatternEditor, DefaultWithoutItsFileGivesTheBuiltinPatternAndCancelKeepsTheSettings) {
    // The answer given to the message box about the missing file; the dialog then falls back to
    // the built-in pattern.
    boxes_.answer = IDCANCEL;
    S().Pattern[0] = 7;
    EXPECT_EQ(Run("HalftoneDlg", {[&] {
                  Click(IDC_DEFAULT);
                  for (int i = 0; i < 64; ++i) EXPECT_EQ(CellText(i), "128") << i;
                  Click(IDCANCEL);
              }}),
              IDCANCEL);
    ASSERT_FALSE(boxes_.boxes.empty());
    EXPECT_NE(boxes_.boxes[0].text.find("defualt.bmp"), std::string::npos);
    // Default changed the dialog's cells alone; the 7 set before the run survives Cancel.
    EXPECT_EQ(S().Pattern[0], 7);
}

TEST_F(PatternEditor, LoadListsAFolderOnATrailingSlashAndTakesADoubleClickedFile) {
    ASSERT_EQ(mkdir(work_.File("pats").c_str(), 0755), 0);
    PatternRecord odd{3, 5, {}};
    for (int i = 0; i < 64; ++i) odd.Values[i] = static_cast<uint8_t>(200 - i);
    std::vector<uint8_t> bytes = ExpectedFile(odd);
    WriteAll(work_.File("pats/odd.bmp"), bytes);
    WriteAll(work_.File("pats/OTHER.BMP"), bytes);
    WriteAll(work_.File("pats/notes.txt"), {1, 2});
    EXPECT_EQ(Run("HalftoneDlg", {[&] {
                                      Click(IDC_HT_LOAD);
                                      // Reached once the Load dialog has closed, so the cells
                                      // already show the file's values.
                                      EXPECT_EQ(CellText(0), "200");
                                      Click(IDOK);
                                  },
                                  [&] {
                                      // With a trailing slash, OK opens the folder and puts the
                                      // file specification back instead of closing the dialog.
                                      Type(IDC_FILE_NAME, "pats/");
                                      Click(IDOK);
                                      EXPECT_TRUE(IsWindowVisible(dialog_));
                                      // The extension matches in either case and so does the
                                      // order: "odd" sorts before "OTHER", though a plain byte
                                      // order would put the capital first.
                                      EXPECT_EQ(Items(IDC_FILE_LIST), (std::vector<std::string>{"odd.bmp", "OTHER.BMP"}));
                                      EXPECT_EQ(Text(IDC_FILE_NAME), "*.BMP");
                                      EXPECT_NE(Text(IDC_FILE_PATH).find("/pats"), std::string::npos);
                                      ListNotify(IDC_FILE_LIST, IndexOf(IDC_FILE_LIST, "odd.bmp"), LBN_DBLCLK);
                                  }}),
              IDOK);
    EXPECT_NE(std::string(ds().PatternFileName).find("/pats/odd.bmp"), std::string::npos);
    // Browsing moved the dialogs' folder only: files the program writes by
    // relative names (twacquire's scan.tif) still land where it was started.
    EXPECT_EQ(std::filesystem::current_path(), std::filesystem::canonical(work_.path));
    EXPECT_EQ(plat::ListedFolder(), std::filesystem::canonical(work_.File("pats")).string());
    EXPECT_EQ(S().PatternWidth, 8);  // width bytes other than 8 load as 8
    EXPECT_EQ(S().PatternHeight, 8);
    EXPECT_EQ(S().Pattern[0], 200);
}

TEST_F(PatternEditor, SaveAsListsFoldersAndFilesTogetherAndRefusesALongSpecification) {
    ASSERT_EQ(mkdir(work_.File("sub").c_str(), 0755), 0);
    WriteAll(work_.File("p.bmp"), {1});
    WriteAll(work_.File("Q.BMP"), {1});
    WriteAll(work_.File("r.txt"), {1});
    S().Pattern[5] = 99;
    EXPECT_EQ(Run("HalftoneDlg", {[&] {
                                      // Save As writes the file at once, so cancelling the pattern
                                      // editor afterwards does not undo it.
                                      Click(IDC_HT_SAVEAS);
                                      Click(IDCANCEL);
                                  },
                                  [&] {
                                      EXPECT_EQ(Items(IDC_DIR_LIST),
                                                (std::vector<std::string>{"../", "p.bmp", "Q.BMP", "sub/"}));
                                      // 1 + 40 + 4 = 45 characters, too long to be taken, so the
                                      // old specification and the old listing stay.
                                      std::string longSpec = "*" + std::string(40, 'a') + ".BMP";
                                      Type(IDC_FILE_NAME, longSpec.c_str());
                                      Click(IDOK);
                                      EXPECT_STREQ(ds().PatternFileSpec, "*.BMP");
                                      EXPECT_EQ(Items(IDC_DIR_LIST).size(), 4u);  // nothing listed anew
                                      EXPECT_TRUE(IsWindowVisible(dialog_));
                                      ListNotify(IDC_DIR_LIST, IndexOf(IDC_DIR_LIST, "p.bmp"), LBN_DBLCLK);
                                  }}),
              IDCANCEL);
    EXPECT_EQ(std::string(ds().PatternFileName), std::filesystem::canonical(work_.File("p.bmp")).string());
    std::vector<uint8_t> file = ReadAll(work_.File("p.bmp"));
    // Stops here if the one-byte file was not replaced, since the next line indexes into it.
    ASSERT_EQ(file.size(), kPatternFileSize);
    EXPECT_EQ(file[1078 + 2 + 5], 99);
    EXPECT_EQ(Key("Pattern1"), "");  // Save As writes no settings keys
}

TEST_F(PatternEditor, MalformedPatternFilesLoadNothing) {
    std::vector<uint8_t> good = ExpectedFile(BuiltinPattern);
    // Ends just before the offset field at byte 10.
    std::vector<uint8_t> shortHeader(good.begin(), good.begin() + 10);
    std::vector<uint8_t> notBitmap = good;
    notBitmap[0] = 'M';
    std::vector<uint8_t> pastEnd = good;
    // The offset becomes 0x100436, far over the file's 1144 bytes.
    pastEnd[12] = 0x10;  // offset far beyond the end
    std::vector<uint8_t> atEnd = good;
    // The offset equals the file size, 1144 = 0x0478, so not one byte of data follows it.
    atEnd[10] = static_cast<uint8_t>(good.size()), atEnd[11] = static_cast<uint8_t>(good.size() >> 8);
    // Ten bytes of record are two size bytes and eight values, which is why this case succeeds
    // with 8 changed.
    std::vector<uint8_t> shortTail(good.begin(), good.begin() + 1078 + 10);
    struct Case {
        const char* name;
        // Bound by reference: the vectors above outlive the loop, and the temporary in the last
        // case lives as long as the array, because brace initialisation of an aggregate extends
        // it.
        const std::vector<uint8_t>& bytes;
        int result;
        int changed;  // values taken from the file
    };
    const Case cases[] = {{"short", shortHeader, -1, 0},  {"notbmp", notBitmap, -1, 0}, {"past", pastEnd, -1, 0},
                          {"atend", atEnd, -1, 0},        {"tail", shortTail, 0, 8},    {"good", good, 0, 64},
                          {"empty", std::vector<uint8_t>(), -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteAll(work_.File(c.name), c.bytes);
        PatternRecord r{1, 2, {}};
        // A filler unlike the file's 128, so untouched values can be told from loaded ones.
        std::memset(r.Values, 7, sizeof r.Values);
        EXPECT_EQ(LoadPatternFile(work_.File(c.name).c_str(), &r), c.result);
        // The size is set to 8 by 8 even when loading fails; the record went in as 1 by 2.
        EXPECT_EQ(r.Width, 8);
        EXPECT_EQ(r.Height, 8);
        for (int i = 0; i < 64; ++i) EXPECT_EQ(r.Values[i], i < c.changed ? 128 : 7) << i;
        PatternRecord m{1, 2, {}};
        std::memset(m.Values, 7, sizeof m.Values);
        // The parser must agree with the loader on the same bytes in memory, down to the whole
        // record. The empty case passes length 0, perhaps with a null pointer.
        EXPECT_EQ(ParsePatternFile(c.bytes.data(), c.bytes.size(), &m), c.result);
        EXPECT_EQ(std::memcmp(&m, &r, sizeof m), 0);
    }
    // The loader has to close its file on the failing paths as well.
    EXPECT_EQ(OpenFilesInUse(), 0);
}
