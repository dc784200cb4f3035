// The dialogs as a person uses them: mouse and keys delivered as Qt events to
// the widget that shows the dialog (offscreen, and again on an X server of
// the test's own, see tests/CMakeLists.txt), and a look at the pixels.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <strings.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include <QPainter>

#include "platform/gdi.h"
#include "platform/qt_surface.h"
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
    HDC dc = GetDC(list);
    SelectObject(dc, reinterpret_cast<HFONT>(SendMessage(list, WM_GETFONT, 0, 0)));
    TEXTMETRIC tm;
    GetTextMetrics(dc, &tm);
    ReleaseDC(list, dc);
    const int top = static_cast<int>(SendMessage(list, LB_GETTOPINDEX, 0, 0));
    return POINT{8, 1 + (index - top) * tm.tmHeight + tm.tmHeight / 2};
}

int IndexOf(HWND list, const char* text) {
    const int n = static_cast<int>(SendMessage(list, LB_GETCOUNT, 0, 0));
    for (int i = 0; i < n; ++i) {
        char item[256];
        SendMessage(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(item));
        if (std::string(item) == text) return i;
    }
    return -1;
}

void WritePattern(const std::string& path, uint8_t first) {
    PatternRecord p{8, 8, {}};
    for (int i = 0; i < 64; ++i) p.Values[i] = static_cast<uint8_t>(first - i);
    ASSERT_EQ(SavePatternFile(path.c_str(), &p), 0);
}

}  // namespace

class RealInputEditor : public EditorDialogTest {
protected:
    HWND Item(int id) { return GetDlgItem(dialog_, id); }
};

TEST_F(RealInputEditor, LoadListTakesAClickAndADoubleClickLoadsThePattern) {
    WritePattern(work_.File("first.bmp"), 90);
    WritePattern(work_.File("second.bmp"), 200);
    EXPECT_EQ(Run("HalftoneDlg", {[&] {
                                      ri::Click(Item(IDC_HT_LOAD));
                                      Pump();
                                      EXPECT_EQ(Text(IDC_HT_FIRST_CELL), "200");
                                      EXPECT_EQ(Text(IDC_HT_FIRST_CELL + 1), "199");
                                      ri::Click(Item(IDOK));
                                      Pump();
                                  },
                                  [&] {
                                      HWND files = Item(IDC_FILE_LIST);
                                      const int second = IndexOf(files, "second.bmp");
                                      ASSERT_GE(second, 0);
                                      ri::Click(files, ItemPoint(files, second));
                                      Pump();
                                      // USER saw the click: its selection and the name field follow it.
                                      EXPECT_EQ(SendMessage(files, LB_GETCURSEL, 0, 0), second);
                                      EXPECT_EQ(Text(IDC_FILE_NAME), "second.bmp");
                                      ri::DoubleClick(files, ItemPoint(files, second));
                                      Pump();
                                  }}),
              IDOK);
    EXPECT_NE(std::string(ds().PatternFileName).find("second.bmp"), std::string::npos);
    EXPECT_EQ(S().Pattern[0], 200);
}

namespace {

// Text the program puts into a control later, at its widest.
struct WidestText {
    const char* dialog;
    int id;
    const char* text;
};
const WidestText kWidest[] = {
    {"ScanDlg", 1101, "50.80"},        {"ScanDlg", 1108, "3304"},         {"ScanDlg", 1109, "16000"},
    {"ScanDlg", 1111, "99999 Kbytes"}, {"ScanDlg", 1110, "LineArt"},      {"ScanDlg", 1102, "10.49"},
    {"ScanDlg", 1104, "10.49 cms"},    {"ScanDlg", 1105, "10.49"},        {"ScanDlg", 1114, "Scan Length (inches)"},
    {"ResolutionDlg", 201, "800"},     {"ResolutionDlg", 203, "800"},     {"BrightDlg", 302, "-128"},
    {"GammaDlg", 402, "10.00"},        {"WarmUpDlg", 501, "60"},          {"TimeOutDlg", 601, "120"},
    {"HalftoneDlg", 110, "255"},       {"InfoDlg", 705, "10.49 inches"}, {"InfoDlg", 709, "99999 Kbytes"},
    {"InfoDlg", 710, "65535 Kbytes"},  {"MoreDlg", 804, "60 Sec."},       {"MoreDlg", 805, "120 Sec."},
};

// What a control's own drawing leaves for its text, in pixels.
int Room(HWND control) {
    RECT r;
    GetClientRect(control, &r);
    const DWORD style = GetWindowStyle(control);
    char cls[16] = {};
    std::snprintf(cls, sizeof cls, "%s", control->className.c_str());
    const std::string kind = cls;
    if (kind == "BUTTON") {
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
    SelectObject(dc, reinterpret_cast<HFONT>(SendMessage(control, WM_GETFONT, 0, 0)));
    SIZE s{0, 0};
    GetTextExtentPoint(dc, shown.c_str(), static_cast<int>(shown.size()), &s);
    ReleaseDC(control, dc);
    return s.cx;
}

}  // namespace

TEST(DialogTemplates, EveryControlTextFitsItsRectangleInTheDialogFont) {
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
        t.style &= ~WS_VISIBLE;
        HWND dialog = CreateDialogIndirectParam(instance, &t, nullptr, nullptr, 0);
        ASSERT_NE(dialog, nullptr) << name;
        HFONT dialogFont = reinterpret_cast<HFONT>(SendMessage(dialog, WM_GETFONT, 0, 0));
        for (HWND control : dialog->children) {
            if (control->className == "SCROLLBAR") continue;  // draws no text
            EXPECT_EQ(reinterpret_cast<HFONT>(SendMessage(control, WM_GETFONT, 0, 0)), dialogFont) << name;
            std::vector<std::string> texts{control->text};
            for (const WidestText& w : kWidest)
                if (strcasecmp(w.dialog, name) == 0 && w.id == control->id) texts.push_back(w.text);
            const DWORD type = GetWindowStyle(control) & 0x1F;
            const bool frame = control->className == "STATIC" && type >= SS_BLACKRECT && type <= SS_WHITEFRAME;
            if (frame) continue;  // frames and rectangles show no text
            for (const std::string& text : texts)
                EXPECT_LE(TextWidth(control, text), Room(control))
                    << name << " control " << control->id << " \"" << text << "\"";
        }
        DestroyWindow(dialog);
    }
}

namespace {

// With TREVOLUX_SHOTS set to a folder, the tests leave there what a person saw.
void Shot(HWND window, const char* name) {
    const char* folder = std::getenv("TREVOLUX_SHOTS");
    if (!folder || !*folder) return;
    ri::Grab(window).save(QString::fromLocal8Bit(folder) + "/" + QString::fromLatin1(name) + ".png", "PNG");
}

// Pixels darker than mid-gray in a rectangle of an image.
int DarkPixels(const QImage& image, const QRect& area) {
    int dark = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) dark += qGray(image.pixel(x, y)) < 128;
    return dark;
}

}  // namespace

TEST_F(RealInputEditor, SynchronizeIsDrawnOnceInTheDialogFont) {
    EXPECT_EQ(Run("ResolutionDlg", {[&] {
                      HWND box = Item(IDC_SYNC);
                      QImage shown = ri::Grab(dialog_);
                      Shot(dialog_, "resolution");
                      QRect area = ri::RectInGrab(box);
                      area.setLeft(area.left() + 14);  // the text beside the box
                      // The same text drawn once, alone, with the control's font.
                      QImage once(area.size(), QImage::Format_RGB32);
                      once.fill(Qt::white);
                      {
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
