// The look of Windows 3.1, in pixels: the dialog font (MS Sans Serif's
// 13-pixel bitmap face, no gap inside a word), the dialog base units it
// gives, and push buttons (round corners, a two-pixel bevel, the thick
// border on the button with the focus). The scan dialog's setting dialogs
// and boxes are grabbed into build/screens for a look beside the old ones.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"
#include "platform/qt/backend.h"
#include "platform/qt/surface.h"
#include "platform/user/controls.h"
#include "platform/user/dialogs.h"
#include "source/resources/dialogs.h"
#include "tests/common/fixtures.h"
#include "tests/common/real_input.h"

using namespace plat;
namespace ri = real_input;

namespace {

HINSTANCE Instance() {
    static int module;
    static bool registered = (RegisterDialogResources(&module), true);
    (void)registered;
    return &module;
}

HWND MakeDialog(const char* name) {
    DialogTemplate t = *FindDialogTemplate(Instance(), name);
    t.className = nullptr;  // laid out without its private class and menu
    t.menu = nullptr;
    t.style |= WS_VISIBLE;
    return CreateDialogIndirectParam(Instance(), &t, nullptr, nullptr, 0);
}

// Columns of `image` in [0, width) that hold ink (dark pixels) in any row.
std::vector<bool> InkColumns(const QImage& image, int width) {
    std::vector<bool> ink(static_cast<size_t>(width), false);
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < image.height(); ++y)
            if (qGray(image.pixel(x, y)) < 128) ink[static_cast<size_t>(x)] = true;
    return ink;
}

}  // namespace

TEST(Look, TheDialogFontIsMsSansSerifsBitmapWithItsBaseUnits) {
    EnsureGuiApplication();
    const DWORD units = GetDialogBaseUnits();
    EXPECT_EQ(LOWORD(units), 6);
    EXPECT_EQ(HIWORD(units), 13);
    HWND w = MakeDialog("QuitDlg");
    ASSERT_NE(w, nullptr);
    HDC dc = GetDC(w);
    SelectObject(dc, reinterpret_cast<HFONT>(SendMessage(w, WM_GETFONT, 0, 0)));
    TEXTMETRIC tm{};
    GetTextMetrics(dc, &tm);
    EXPECT_EQ(tm.tmHeight, 13);
    EXPECT_EQ(tm.tmAscent, 11);
    // The widths of MS Sans Serif 8: S 7, c a n 6, t 3, o p 6.
    struct Width {
        const char* text;
        int cx;
    } widths[] = {{"S", 7}, {"c", 6}, {"a", 6}, {"n", 6}, {"t", 3}, {"Scan", 25}, {"Stop", 22}};
    for (const Width& c : widths) {
        SIZE s{};
        GetTextExtentPoint(dc, c.text, -1, &s);
        EXPECT_EQ(s.cx, c.cx) << c.text;
    }
    ReleaseDC(w, dc);
    DestroyWindow(w);
}

// "Scan" drawn as one word sets the same pixels as its letters drawn one by
// one, each at the sum of the advance widths before it: the gaps between the
// letters are the font's own, never a gap a scaled font leaves ("Sc an").
TEST(Look, NoGapInsideAWord) {
    EnsureGuiApplication();
    HWND w = MakeDialog("QuitDlg");
    ASSERT_NE(w, nullptr);
    HFONT font = reinterpret_cast<HFONT>(SendMessage(w, WM_GETFONT, 0, 0));
    const char* word = "Scan";
    auto draw = [&](int x, const char* text, int length) {
        HDC dc = GetDC(w);
        SelectObject(dc, font);
        SetBkMode(dc, TRANSPARENT);
        TextOut(dc, x, 0, text, length);
        ReleaseDC(w, dc);
    };
    auto clear = [&] {
        HDC dc = GetDC(w);
        RECT r{0, 0, 80, 16};
        FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        ReleaseDC(w, dc);
    };
    auto pixels = [&] { return SurfaceOf(w)->copy(0, 0, 80, 16); };
    clear();
    draw(2, word, 4);
    const QImage whole = pixels();
    clear();
    HDC dc = GetDC(w);
    SelectObject(dc, font);
    int x = 2;
    for (int i = 0; i < 4; ++i) {
        draw(x, word + i, 1);
        SIZE s{};
        GetTextExtentPoint(dc, word + i, 1, &s);
        x += s.cx;
    }
    SIZE all{};
    GetTextExtentPoint(dc, word, 4, &all);
    ReleaseDC(w, dc);
    const QImage letters = pixels();
    EXPECT_EQ(x - 2, all.cx);  // the word's advance is its letters' advances
    for (int yy = 0; yy < 16; ++yy)
        for (int xx = 0; xx < 80; ++xx)
            ASSERT_EQ(qGray(whole.pixel(xx, yy)) < 128, qGray(letters.pixel(xx, yy)) < 128) << xx << "," << yy;
    // And no run of blank columns inside the word is wider than the face's own two (after S).
    const std::vector<bool> ink = InkColumns(whole, 80);
    const auto first = std::find(ink.begin(), ink.end(), true);
    const auto last = std::find(ink.rbegin(), ink.rend(), true).base();
    ASSERT_LT(first, last);
    int run = 0, widest = 0;
    for (auto it = first; it != last; ++it) {
        run = *it ? 0 : run + 1;
        widest = std::max(widest, run);
    }
    EXPECT_LE(widest, 2) << "a gap inside \"Scan\"";
    DestroyWindow(w);
}

// 3.1's push buttons, pixel by pixel: the border's corner pixels are the
// dialog's white (round corners), a two-pixel white bevel above and left, a
// two-pixel dark gray one below and right, and the thick border on the
// button with the focus (else on the default button).
TEST(Look, PushButtonsAsWindows31DrewThem) {
    EnsureGuiApplication();
    HWND w = MakeDialog("QuitDlg");
    ASSERT_NE(w, nullptr);
    std::vector<HWND> buttons;
    for (HWND kid : w->children)
        if (kid->className == "BUTTON" && ((kid->style & 0x0F) == BS_PUSHBUTTON || (kid->style & 0x0F) == BS_DEFPUSHBUTTON))
            buttons.push_back(kid);
    ASSERT_GE(buttons.size(), 2u);
    auto look = [&](HWND b, bool thick) {
        UpdateWindow(w);
        const QImage g = ri::Grab(b);
        const QRect r = ri::RectInGrab(b);
        auto at = [&](int x, int y) { return g.pixel(r.left() + x, r.top() + y) & 0xFFFFFF; };
        const int wdt = r.width(), h = r.height();
        EXPECT_EQ(at(0, 0), 0xFFFFFFu) << "corner";
        EXPECT_EQ(at(wdt - 1, h - 1), 0xFFFFFFu) << "corner";
        EXPECT_EQ(at(wdt / 2, 0), 0x000000u) << "border";
        const int in = thick ? 2 : 1;
        EXPECT_EQ(at(wdt / 2, in - 1), 0x000000u);
        if (!thick) {
            EXPECT_NE(at(wdt / 2, 1), 0x000000u) << "a thin border is one pixel";
        }
        EXPECT_EQ(at(wdt / 2, in), 0xFFFFFFu) << "bevel, top";
        EXPECT_EQ(at(wdt / 2, in + 1), 0xFFFFFFu) << "bevel, top, second row";
        EXPECT_EQ(at(in, h / 2), 0xFFFFFFu) << "bevel, left";
        EXPECT_EQ(at(wdt / 2, h - 1 - in), 0x808080u) << "bevel, bottom";
        EXPECT_EQ(at(wdt / 2, h - 2 - in), 0x808080u) << "bevel, bottom, second row";
        EXPECT_EQ(at(wdt - 1 - in, h / 2), 0x808080u) << "bevel, right";
    };
    HWND def = nullptr, other = nullptr;
    for (HWND b : buttons) ((b->style & 0x0F) == BS_DEFPUSHBUTTON ? def : other) = b;
    ASSERT_TRUE(def && other);
    SetFocus(def);
    look(def, true);
    look(other, false);
    // The focus on the other button takes the thick border with it.
    SetFocus(other);
    look(other, true);
    look(def, false);
    DestroyWindow(w);
}

// Grabs of the scan dialog's layout, Resolution, About and the Quit box as
// the screen shows them, for a look beside Windows 3.1's (build/screens).
TEST(Look, GrabsOfTheDialogs) {
    EnsureGuiApplication();
    const std::string dir = BuildDir() + "/screens";
    std::filesystem::create_directories(dir);
    for (const char* name : {"ScanDlg", "ResolutionDlg", "InfoDlg", "QuitDlg"}) {
        HWND w = MakeDialog(name);
        ASSERT_NE(w, nullptr) << name;
        UpdateWindow(w);
        const std::string path = dir + "/" + name + ".png";
        ASSERT_TRUE(GrabWindowToPng(w, path.c_str())) << path;
        const QImage shot(QString::fromStdString(path));
        EXPECT_FALSE(shot.isNull()) << path;
        DestroyWindow(w);
    }
}
