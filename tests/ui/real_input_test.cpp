// The dialogs as a person uses them: mouse and keys delivered as Qt events to
// the widget that shows the dialog (offscreen, and again on an X server of
// the test's own, see tests/CMakeLists.txt), and a look at the pixels.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <strings.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <QApplication>
#include <QPainter>
#include <QTextBrowser>
#include <dlfcn.h>

#include "platform/gdi/gdi.h"
#include "platform/qt/backend.h"
#include "platform/qt/surface.h"
#include "platform/user/help.h"
#include "source/resources/dialog_ids.h"
#include "source/resources/dialogs.h"
#include "source/resources/editor_dialog_ids.h"
#include "source/ui/pattern_editor.h"
#include "tests/common/real_input.h"
#include "tests/ui/editor_fixture.h"

using namespace plat;
namespace ri = real_input;

namespace {

// A list box item's client point, a few pixels into its row.
POINT ItemPoint(HWND list, int index) {
    // The row height comes from the list's own font and the row from the current scroll position.
    // With tmHeight 16 and top index 1, item 3 gives y = 1 + 2 * 16 + 8 = 41, the middle of the
    // third row shown. An item above the top gives a y outside the list, so the caller needs an
    // item that is in view.
    HDC dc = GetDC(list);
    SelectObject(dc, reinterpret_cast<HFONT>(SendMessage(list, WM_GETFONT, 0, 0)));
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    ReleaseDC(list, dc);
    const int top = static_cast<int>(SendMessage(list, LB_GETTOPINDEX, 0, 0));
    return POINT{8, 1 + (index - top) * tm.tmHeight + tm.tmHeight / 2};
}

// Walks the items in order and returns the first exact, case-sensitive match, or -1 when the text
// is absent or the list is empty. LB_GETTEXT takes no buffer size, so item texts must stay under
// 256 characters.
int IndexOf(HWND list, const char* text) {
    const int n = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        char item[256];
        SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
        if (std::string(item) == text) return i;
    }
    return -1;
}

// The 64 cells count down from first, so a loaded pattern can be told by its cells: 200 gives 200,
// 199 and so on to 137. A first below 63 would wrap around through 255. The ASSERT leaves only
// this helper, not the calling test.
void WritePattern(const std::string& path, uint8_t first) {
    PatternRecord p{8, 8, {}};
    for (int i = 0; i < 64; ++i) p.Values[i] = static_cast<uint8_t>(first - i);
    ASSERT_EQ(SavePatternFile(path.c_str(), &p), 0);
}

}  // namespace

// Item looks the control up at the moment of the call, so in each step of Run it refers to the
// dialog that step is working on, including one opened on top of another.
class RealInputEditor : public EditorDialogTest {
protected:
    HWND Item(int id) { return GetDlgItem(dialog_, id); }
};

// Run takes one step for each dialog that opens. The click on Load in the first step brings up the
// file dialog, whose own step runs to its end before the first step goes on to read the cells.
TEST_F(RealInputEditor, LoadListTakesAClickAndADoubleClickLoadsThePattern) {
    // The two files start with different values, so the cells show which of them was loaded.
    WritePattern(work_.File("first.bmp"), 90);
    WritePattern(work_.File("second.bmp"), 200);
    EXPECT_EQ(Run("HalftoneDlg", {[&] {
                                      ri::Click(Item(IDC_HT_LOAD));
                                      Pump();
                                      // WritePattern stored 200 - i, so the first two cells must
                                      // read 200 and 199.
                                      EXPECT_EQ(Text(IDC_HT_FIRST_CELL), "200");
                                      EXPECT_EQ(Text(IDC_HT_FIRST_CELL + 1), "199");
                                      ri::Click(Item(IDOK));
                                      Pump();
                                  },
                                  [&] {
                                      HWND files = Item(IDC_FILE_LIST);
                                      const int second = IndexOf(files, "second.bmp");
                                      ASSERT_GE(second, 0);
                                      // A single click may only select. The dialog has to stay
                                      // open for the checks below, and the double click is what
                                      // loads the file and closes it.
                                      ri::Click(files, ItemPoint(files, second));
                                      Pump();
                                      // USER saw the click: its selection and the name field follow it.
                                      EXPECT_EQ(SendMessage(files, LB_GETCURSEL, 0, 0), second);
                                      EXPECT_EQ(Text(IDC_FILE_NAME), "second.bmp");
                                      ri::DoubleClick(files, ItemPoint(files, second));
                                      Pump();
                                  }}),
              IDOK);
    // After OK both the file name and the pattern values must have reached the settings, not just
    // the dialog's cells.
    EXPECT_NE(std::string(ds().PatternFileName).find("second.bmp"), std::string::npos);
    EXPECT_EQ(S().Pattern[0], 200);
}

namespace {

// Text the program puts into a control later, at its widest.
struct WidestText {
    // Compared with the template's name without regard to case.
    const char* dialog;
    int id;
    const char* text;
};
// An entry is measured only when its dialog and its id both match a control that is created. When
// a template's id changes, the id here must change with it or the text is no longer checked.
const WidestText kWidest[] = {
    {"ScanDlg", 1101, "50.80"},        {"ScanDlg", 1108, "3304"},         {"ScanDlg", 1109, "16000"},
    {"ScanDlg", 1111, "99999 Kbytes"}, {"ScanDlg", 1110, "LineArt"},      {"ScanDlg", 1102, "10.49"},
    {"ScanDlg", 1104, "10.49 cms"},    {"ScanDlg", 1105, "10.49"},        {"ScanDlg", 1114, "Scan Length (inches)"},
    {"ResolutionDlg", 201, "800"},     {"ResolutionDlg", 203, "800"},     {"BrightDlg", 302, "-128"},
    {"GammaDlg", 402, "10.00"},        {"WarmUpDlg", 501, "60"},          {"TimeOutDlg", 601, "120"},
    {"HalftoneDlg", 110, "255"},       {"InfoDlg", 705, "10.49 inches"}, {"InfoDlg", 709, "99999 Kbytes"},
    {"InfoDlg", 710, "99999999 Kbytes"},  {"MoreDlg", 804, "60 Sec."},       {"MoreDlg", 805, "120 Sec."},
};

// What a control's own drawing leaves for its text, in pixels.
int Room(HWND control) {
    // Starts from the client width and takes off what the class and style draw around the text. A
    // push button 50 pixels wide leaves 44, a check box 80 wide leaves 62 and an edit 40 wide
    // leaves 36. Other classes get the full width.
    RECT r;
    GetClientRect(control, &r);
    const DWORD style = GetWindowStyle(control);
    char cls[16] = {};
    std::snprintf(cls, sizeof cls, "%s", control->className.c_str());
    const std::string kind = cls;
    if (kind == "BUTTON") {
        // The button type sits in the low four bits of the style. Without the mask the window
        // style bits would make each comparison fail.
        const DWORD type = style & 0x0F;
        if (type == BS_GROUPBOX) return r.right - 16;
        if (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON) return r.right - 6;
        return r.right - 16 - 2;  // the box and the gap beside it
    }
    if (kind == "EDIT") return r.right - 4;
    return r.right;
}

int TextWidth(HWND control, const std::string& text) {
    std::string shown;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != '&' || (i + 1 < text.size() && text[++i] == '&')) shown += text[i];
    HDC dc = GetDC(control);
    // A fresh DC measures with its own default font. The control's font has to be selected first,
    // or the width says nothing about what the control draws.
    SelectObject(dc, reinterpret_cast<HFONT>(SendMessage(control, WM_GETFONT, 0, 0)));
    SIZE s{0, 0};
    GetTextExtentPoint(dc, shown.c_str(), static_cast<int>(shown.size()), &s);
    ReleaseDC(control, dc);
    return s.cx;
}

}  // namespace

// Creates each dialog from its template and compares, control by control, the measured text with
// the room left for it. Both the template's own text and the matching kWidest texts are measured,
// so a label that only overflows once it is filled in is caught too.
TEST(DialogTemplates, EveryControlTextFitsItsRectangleInTheDialogFont) {
    // Only the address matters: it serves as a unique instance handle under which the templates
    // are registered and then found again.
    static int module;
    HINSTANCE instance = &module;
    RegisterDialogResources(instance);
    const char* names[] = {"ScanDlg",  "MemAllocDlg", "ProcessDlg", "PassingDlg", "ResolutionDlg", "BrightDlg",
                           "GammaDlg", "WarmUpDlg",   "TimeOutDlg", "InfoDlg",    "MoreDlg",       "QuitDlg",
                           "AbortDlg", "HalftoneDlg", "HT_LoadDlg", "HT_SaveAsDlg"};
    for (const char* name : names) {
        const DialogTemplate* found = FindDialogTemplate(instance, name);
        ASSERT_NE(found, nullptr) << name;
        DialogTemplate t = *found;  // laid out without its private class and menu
        t.className = nullptr;
        t.menu = nullptr;
        // The dialog is measured without being shown. Creating it is enough to give the controls
        // their sizes and fonts.
        t.style &= ~WS_VISIBLE;
        HWND dialog = CreateDialogIndirectParam(instance, &t, nullptr, nullptr, 0);
        ASSERT_NE(dialog, nullptr) << name;
        HFONT dialogFont = reinterpret_cast<HFONT>(SendMessage(dialog, WM_GETFONT, 0, 0));
        for (HWND control : dialog->children) {
            if (control->className == "SCROLLBAR") continue;  // draws no text
            // A control that missed the dialog's font would be measured in another one, so the
            // widths below count only if this holds.
            EXPECT_EQ(reinterpret_cast<HFONT>(SendMessage(control, WM_GETFONT, 0, 0)), dialogFont) << name;
            // An empty template text measures 0 and passes, which leaves the kWidest entries as
            // the real check for fields that are filled in later.
            std::vector<std::string> texts{control->text};
            for (const WidestText& w : kWidest)
                if (strcasecmp(w.dialog, name) == 0 && w.id == control->id) texts.push_back(w.text);
            const DWORD type = GetWindowStyle(control) & 0x1F;
            // The class has to be tested along with the type, because other classes use the same
            // bits for their own types: a group box's value falls in this range too. The range
            // test relies on the rectangle and frame types having consecutive values.
            const bool frame = control->className == "STATIC" && type >= SS_BLACKRECT && type <= SS_WHITEFRAME;
            if (frame) continue;  // frames and rectangles show no text
            for (const std::string& text : texts)
                EXPECT_LE(TextWidth(control, text), Room(control))
                    << name << " control " << control->id << " \"" << text << "\"";
        }
        // Destroyed in each round, so that the next template is measured with no earlier dialog
        // left over.
        DestroyWindow(dialog);
    }
}

namespace {

// With TREVOLUX_SHOTS set to a folder, the tests leave there what a person saw.
void Shot(HWND window, const char* name) {
    // An unset or empty variable means no picture. The folder must exist already, and the result
    // of the save is not checked, so a picture that cannot be written does not fail a test.
    const char* folder = std::getenv("TREVOLUX_SHOTS");
    if (!folder || !*folder) return;
    ri::Grab(window).save(QString::fromLocal8Bit(folder) + "/" + QString::fromLatin1(name) + ".png", "PNG");
}

// Pixels darker than mid-gray in a rectangle of an image.
int DarkPixels(const QImage& image, const QRect& area) {
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence <=. An
    // area from top 5 with height 10 covers rows 5 to 14, and an empty area counts 0. The area
    // must lie inside the image.
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) dark += qGray(image.pixel(x, y)) < 128;
    return dark;
}

}  // namespace

// Counts the dark pixels of the text on the dialog and compares them with one copy of the same
// text drawn here. If the reference has 200 dark pixels, the dialog must show more than 180 and
// fewer than 240, so both missing text and a second, shifted copy fall outside.
TEST_F(RealInputEditor, SynchronizeIsDrawnOnceInTheDialogFont) {
    EXPECT_EQ(Run("ResolutionDlg", {[&] {
                      HWND box = Item(IDC_SYNC);
                      QImage shown = ri::Grab(dialog_);
                      Shot(dialog_, "resolution");
                      QRect area = ri::RectInGrab(box);
                      // The check box's own outline is dark as well and would be counted with the
                      // text if the area began at its left edge.
                      area.setLeft(area.left() + 14);  // the text beside the box
                      // The same text drawn once, alone, with the control's font.
                      QImage once(area.size(), QImage::Format_RGB32);
                      // A new QImage has undefined contents, so it is filled before anything is
                      // drawn or counted.
                      once.fill(Qt::white);
                      {
                          // The inner scope ends the painter, so the drawing is finished before
                          // the pixels are read.
                          QPainter p(&once);
                          QFont font = QtFontOf(reinterpret_cast<HFONT>(SendMessage(box, WM_GETFONT, 0, 0)));
                          p.setFont(font);
                          p.setPen(Qt::black);
                          p.drawText(QRect(QPoint(0, 0), area.size()), Qt::AlignLeft | Qt::AlignVCenter,
                                     QStringLiteral("Synchronize"));
                          p.drawLine(0, 0, 0, 0);
                      }
                      const int expected = DarkPixels(once, once.rect());
                      const int seen = DarkPixels(shown, area);
                      EXPECT_GT(seen, expected * 9 / 10);
                      EXPECT_LT(seen, expected * 12 / 10);  // the mnemonic's underline, no second copy
                      ri::Click(Item(IDCANCEL));
                      Pump();
                  }}),
              IDCANCEL);
}

TEST_F(RealInputEditor, AltAndTheLetterPressTheButtonAndShiftTabGoesBack) {
    // These values differ from what Default sets, so each of the three checks after Alt+D can tell
    // whether the button was really pressed.
    S().XResolution = 400;
    S().YResolution = 600;
    S().Synchronize = 0;
    EXPECT_EQ(Run("ResolutionDlg", {[&] {
                      ri::Key(dialog_, Qt::Key_D, Qt::AltModifier);  // "&Default"
                      Pump();
                      EXPECT_EQ(Text(IDC_X_EDIT), "200");
                      EXPECT_EQ(Text(IDC_Y_EDIT), "200");
                      EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_SYNC), 1u);
                      // The tab order forwards, then Shift+Tab walks it back.
                      std::vector<int> forward, backward;
                      // The focus is recorded before each Tab here and after each Shift+Tab below.
                      // Eight Tabs go once round and land on IDC_X_BAR again, so the first step
                      // back must reach IDCANCEL and the eighth ends on IDC_X_BAR. The backward
                      // list is therefore the exact reverse of the forward one.
                      for (int i = 0; i < 8; ++i) {
                          forward.push_back(GetDlgCtrlID(GetFocus()));
                          ri::Key(dialog_, Qt::Key_Tab);
                          Pump();
                      }
                      for (int i = 0; i < 8; ++i) {
                          ri::Key(dialog_, Qt::Key_Backtab, Qt::ShiftModifier);
                          Pump();
                          backward.push_back(GetDlgCtrlID(GetFocus()));
                      }
                      EXPECT_EQ(forward, (std::vector<int>{IDC_X_BAR, IDC_X_EDIT, IDC_Y_BAR, IDC_Y_EDIT, IDC_SYNC,
                                                           IDC_DEFAULT, IDOK, IDCANCEL}));
                      EXPECT_EQ(backward, (std::vector<int>{IDCANCEL, IDOK, IDC_DEFAULT, IDC_SYNC, IDC_Y_EDIT,
                                                            IDC_Y_BAR, IDC_X_EDIT, IDC_X_BAR}));
                      // On a button, which takes no characters, the plain letter is the mnemonic.
                      ASSERT_EQ(GetDlgCtrlID(GetFocus()), IDC_X_BAR);
                      // From IDC_X_BAR five Tabs pass IDC_X_EDIT, IDC_Y_BAR, IDC_Y_EDIT and
                      // IDC_SYNC and stop on IDC_DEFAULT. An edit field would have taken the S
                      // below as a character.
                      ri::Key(dialog_, Qt::Key_Tab);
                      ri::Key(dialog_, Qt::Key_Tab);
                      ri::Key(dialog_, Qt::Key_Tab);
                      ri::Key(dialog_, Qt::Key_Tab);
                      ri::Key(dialog_, Qt::Key_Tab);  // Default
                      Pump();
                      ASSERT_EQ(GetDlgCtrlID(GetFocus()), IDC_DEFAULT);
                      ri::Key(dialog_, Qt::Key_S);  // "&Synchronize": toggled
                      Pump();
                      // Default had checked the box, so one toggle leaves it unchecked. The
                      // mnemonic also moves the focus to the box.
                      EXPECT_EQ(IsDlgButtonChecked(dialog_, IDC_SYNC), 0u);
                      EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDC_SYNC);
                      ri::Key(dialog_, Qt::Key_Y, Qt::AltModifier);  // the label "&Y_axis": its bar
                      Pump();
                      EXPECT_EQ(GetDlgCtrlID(GetFocus()), IDC_Y_BAR);
                      ri::Key(dialog_, Qt::Key_C, Qt::AltModifier);  // "&Cancel"
                      Pump();
                  }}),
              IDCANCEL);
    // Cancel must drop what Default put into the fields: the dialog showed 200, but the setting
    // still has the 400 it started with.
    EXPECT_EQ(S().XResolution, 400);
}

TEST_F(RealInputEditor, AFullGammaFieldIsRetypedAfterADoubleClickOrShiftHome) {
    // Gamma is held in hundredths, so 100 appears as "1.00". The field is then full, and typing
    // can only succeed where it replaces a selection, which is what each part of this test relies
    // on.
    S().Gamma = 100;
    EXPECT_EQ(Run("GammaDlg", {[&] {
                      HWND edit = Item(IDC_GAMMA_EDIT);
                      ASSERT_EQ(Text(IDC_GAMMA_EDIT), "1.00");  // 4 characters: the limit
                      ri::DoubleClick(edit, ri::Centre(edit));
                      Pump();
                      ri::Type(dialog_, "2.5");
                      Pump();
                      EXPECT_EQ(Text(IDC_GAMMA_EDIT), "2.5");
                      // The bar follows the typed text in hundredths: "2.5" becomes 250.
                      EXPECT_EQ(GetScrollPos(Item(IDC_GAMMA_BAR), SB_CTL), 250);
                      // The keyboard selects too: End, then Shift+Home, then the new text over it.
                      ri::Key(dialog_, Qt::Key_End);
                      // End puts the caret behind the last character first, so that Shift+Home
                      // selects the whole text wherever the caret was before.
                      ri::Key(dialog_, Qt::Key_Home, Qt::ShiftModifier);
                      ri::Type(dialog_, "1.5");
                      Pump();
                      EXPECT_EQ(Text(IDC_GAMMA_EDIT), "1.5");
                      // A drag across the text selects it as well.
                      RECT r;
                      GetClientRect(edit, &r);
                      // The press and the release are at different points with a move between
                      // them, from near the left edge to near the right, so the selection spans
                      // the text.
                      ri::Press(edit, POINT{2, r.bottom / 2});
                      ri::MoveTo(edit, POINT{r.right - 2, r.bottom / 2});
                      ri::Release(edit, POINT{r.right - 2, r.bottom / 2});
                      Pump();
                      ri::Type(dialog_, "3");
                      Pump();
                      EXPECT_EQ(Text(IDC_GAMMA_EDIT), "3");
                      Shot(dialog_, "gamma");
                      ri::Click(Item(IDOK));
                      Pump();
                  }}),
              IDOK);
    EXPECT_EQ(S().Gamma, 300);
}

TEST_F(RealInputEditor, TheFocusIsMarkedOnButtonsScrollBarsAndTheCheckBox) {
    EXPECT_EQ(Run("ResolutionDlg", {[&] {
                      for (int id : {IDC_X_BAR, IDC_SYNC, IDC_DEFAULT}) {
                          HWND control = Item(id);
                          // The focus goes to Cancel before each first picture, so that the
                          // control under test is drawn without it. Only pixels inside the
                          // control's own rectangle are counted, since Cancel changes its look as
                          // well.
                          SetFocus(Item(IDCANCEL));
                          QImage without = ri::Grab(dialog_);
                          SetFocus(control);
                          QImage with = ri::Grab(dialog_);
                          QRect area = ri::RectInGrab(control);
                          int changed = 0;
                          for (int y = area.top(); y <= area.bottom(); ++y)
                              for (int x = area.left(); x <= area.right(); ++x)
                                  changed += with.pixel(x, y) != without.pixel(x, y);
                          EXPECT_GT(changed, 8) << id;
                      }
                      ri::Click(Item(IDCANCEL));
                      Pump();
                  }}),
              IDCANCEL);
}

TEST_F(RealInputEditor, TheWheelStepsAScrollBarAndScrollsAList) {
    S().WarmUp = 15;
    EXPECT_EQ(Run("WarmUpDlg", {[&] {
                      HWND bar = Item(IDC_WARMUP_BAR);
                      // One notch down, given as -1, raises the value from 15 to 16, and two
                      // notches up bring it to 14. The sign is thus opposite to the change in the
                      // value.
                      ri::Wheel(bar, ri::Centre(bar), -1);
                      Pump();
                      EXPECT_EQ(Text(IDC_WARMUP_EDIT), "16");
                      ri::Wheel(bar, ri::Centre(bar), 2);
                      Pump();
                      EXPECT_EQ(Text(IDC_WARMUP_EDIT), "14");
                      ri::Click(Item(IDOK));
                      Pump();
                  }}),
              IDOK);
    EXPECT_EQ(S().WarmUp, 14);
    // Twelve files, p10.bmp to p21.bmp, give the list enough rows to scroll. In the list one notch
    // moves three rows.
    for (int i = 0; i < 12; ++i) WritePattern(work_.File("p" + std::to_string(10 + i) + ".bmp"), 100);
    EXPECT_EQ(Run("HalftoneDlg", {[&] {
                                      ri::Click(Item(IDC_HT_LOAD));
                                      Pump();
                                      // Runs after the file dialog's step has cancelled that
                                      // dialog, and closes the halftone dialog itself.
                                      ri::Click(Item(IDCANCEL));
                                      Pump();
                                  },
                                  [&] {
                                      HWND files = Item(IDC_FILE_LIST);
                                      ASSERT_EQ(SendMessage(files, LB_GETTOPINDEX, 0, 0), 0);
                                      ri::Wheel(files, ri::Centre(files), -1);
                                      Pump();
                                      EXPECT_EQ(SendMessage(files, LB_GETTOPINDEX, 0, 0), 3);
                                      ri::Click(Item(IDCANCEL));
                                      Pump();
                                  }}),
              IDCANCEL);
}

TEST_F(RealInputEditor, HelpShowsTheDocumentInThePlatformsViewerOrSaysWhereItIs) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the dialog can open it.
    std::ofstream(work_.File("Trevolux.Hlp")) << "<html><body><h1>Hand scanner help</h1><p>Drag the scanner "
                                                 "slowly.</p></body></html>";
    Run("InfoDlg", {[&] {
            ri::Click(Item(IDC_INFO_HELP));
            Pump();
            // With a display the help opens in a window of its own. Without one a message box
            // names the file's full path, which is checked after Run returns.
            if (DisplayPresent()) {
                // The help window, beside About: its topic text shows the document.
                HWND help = FindWindow(nullptr, "Trevolux.Hlp - Help");
                ASSERT_NE(help, nullptr);
                auto* viewer = ri::WidgetOf(help)->findChild<QTextBrowser*>();
                ASSERT_NE(viewer, nullptr);
                EXPECT_TRUE(viewer->toPlainText().contains(QStringLiteral("Drag the scanner slowly.")));
                // A click in About goes to About, whichever window is over that point in USER's stacking.
                ri::Click(Item(IDOK));
                Pump();
                // The help window outlives the dialog that opened it, and it takes HELP_QUIT to
                // close it.
                EXPECT_TRUE(IsWindow(help));
                WinHelp(nullptr, "Trevolux.Hlp", HELP_QUIT, 0);
                EXPECT_FALSE(IsWindow(help));
            } else {
                ri::Click(Item(IDOK));
                Pump();
            }
        }});
    if (!DisplayPresent()) {
        ASSERT_EQ(boxes_.boxes.size(), 1u);
        EXPECT_NE(boxes_.boxes[0].text.find(work_.File("Trevolux.Hlp")), std::string::npos) << boxes_.boxes[0].text;
        EXPECT_EQ(boxes_.boxes[0].text.find("Cannot"), std::string::npos) << boxes_.boxes[0].text;
    }
}

TEST(HelpFile, IsFoundBesideTheLibraryOfTheWindowFirst) {
    // The platform library stands for the source library: a file beside it is found by its bare name.
    Dl_info self{};
    // dladdr returns 0 on failure. On success it gives the library's path and its load address,
    // and the load address then serves as the module handle for the search.
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&WinHelp), &self), 0);
    ASSERT_NE(self.dli_fname, nullptr);
    const std::string file = self.dli_fname;
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string is the name.
    const std::string name = file.substr(file.rfind('/') + 1);
    EXPECT_EQ(FindHelpFile(name.c_str(), self.dli_fbase), std::filesystem::absolute(file).lexically_normal().string());
    // With no module there is no folder to look beside, and the bare name alone must give an empty
    // result.
    EXPECT_EQ(FindHelpFile(name.c_str(), nullptr), "");
}

TEST_F(RealInputEditor, EachSettingDialogClosesFromTheKeyboard) {
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers keys;
        int result;
    };
    // Escape cancels; About keeps Escape for nothing and its first button (Help) has the focus, so Alt+O.
    const Case cases[] = {{"ResolutionDlg", Qt::Key_Escape, Qt::NoModifier, IDCANCEL},
                          {"BrightDlg", Qt::Key_Escape, Qt::NoModifier, IDCANCEL},
                          {"GammaDlg", Qt::Key_Escape, Qt::NoModifier, IDCANCEL},
                          {"WarmUpDlg", Qt::Key_Escape, Qt::NoModifier, IDCANCEL},
                          {"TimeOutDlg", Qt::Key_Escape, Qt::NoModifier, IDCANCEL},
                          {"MoreDlg", Qt::Key_Return, Qt::NoModifier, IDOK},
                          {"InfoDlg", Qt::Key_O, Qt::AltModifier, IDOK},
                          {"HalftoneDlg", Qt::Key_Escape, Qt::NoModifier, IDCANCEL}};
    // The key is the only input each dialog gets, so the result returned by Run shows which button
    // the key stood for: Return in MoreDlg must give IDOK, Escape in GammaDlg IDCANCEL.
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.name, {[&] {
                      Shot(dialog_, c.name);
                      ri::Key(dialog_, c.key, c.keys);
                      Pump();
                  }}),
                  c.result)
            << c.name;
    }
}
