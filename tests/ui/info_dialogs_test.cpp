// About and More with real input; Help through the platform's help viewer.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "platform/user/help.h"
#include "source/resources/editor_dialog_ids.h"
#include "source/ui/info_dialogs.h"
#include "tests/ui/editor_fixture.h"

using namespace plat;

using InfoDialogs = EditorDialogTest;

namespace {
// The file is read as triples of key, number and unit until the wanted key comes. If it can't be
// opened or has no such key the result is 0, and the caller's tolerance, a tenth of the figure,
// shrinks to 0 with it.
double HostAvailableKbytes() {
    std::ifstream meminfo("/proc/meminfo");
    std::string key, unit;
    double kb = 0;
    while (meminfo >> key >> kb >> unit)
        if (key == "MemAvailable:") return kb;
    return 0;
}
}  // namespace

TEST_F(InfoDialogs, AboutShowsTheFiguresInInchesAndCentimetres) {
    struct Case {
        int16_t useInch, width, height;
        const char *w, *h;
    };
    // Both cases are the same area in different units, so they share the pixel figures. In
    // hundredths of an inch, 413 at 200 DPI is 4.13 * 200 = 826 pixels, and 200 is 400. In
    // hundredths of a centimetre, 1049 is 10.49 / 2.54 * 200 = 825.98, so 826 needs rounding, not
    // cutting.
    const Case cases[] = {{1, 413, 200, "4.13 inches", "2.00 inches"}, {0, 1049, 508, "10.49 cm", "5.08 cm"}};
    for (const Case& c : cases) {
        S() = ScanSettingsRecord{};
        S().Type = 1;
        S().Mode[1] = ModeGray;
        S().UseInch = c.useInch;
        S().Width = c.width;
        S().Height = c.height;
        S().XResolution = S().YResolution = 200;
        EXPECT_EQ(Run("InfoDlg", {[&] {
                      EXPECT_EQ(Text(IDC_INFO_TYPE), "Gray");
                      EXPECT_EQ(Text(IDC_INFO_MODE), "Gray");
                      EXPECT_EQ(Text(IDC_INFO_XRES), "200 DPI");
                      EXPECT_EQ(Text(IDC_INFO_WIDTH), c.w);
                      EXPECT_EQ(Text(IDC_INFO_LENGTH), c.h);
                      EXPECT_EQ(Text(IDC_INFO_XPIXELS), "826");
                      EXPECT_EQ(Text(IDC_INFO_YPIXELS), "400");
                      // 826 * 400 pixels at one byte each are 330400 bytes; divided by 1024 that
                      // is 322.66, shown with the fraction cut off.
                      EXPECT_EQ(Text(IDC_INFO_IMAGE_SIZE), "322 Kbytes");
                      EXPECT_NE(Text(IDC_INFO_MEMORY).find(" Kbytes"), std::string::npos);
                      // The host's own figure, not one cut at 4 GB.
                      const double shown = std::atof(Text(IDC_INFO_MEMORY).c_str()), host = HostAvailableKbytes();
                      // Free memory moves between the dialog's reading and this one, so a tenth
                      // either way is let through. atof stops at the space before the unit.
                      EXPECT_NEAR(shown, host, host / 10);
                      Click(IDOK);
                  }}),
                  IDOK);
    }
}

TEST_F(InfoDialogs, ModelTwoShowsItsVersionAndEscapeLeavesAboutOpen) {
    S().Type = 2;
    S().Mode[2] = ModeLineart;
    EXPECT_EQ(Run("InfoDlg", {[&] {
                  EXPECT_EQ(Text(IDC_INFO_TYPE_LABEL), "Version:");
                  EXPECT_EQ(Text(IDC_INFO_TYPE), "4.0");
                  EXPECT_EQ(Text(IDC_INFO_MODE), "LineArt");
                  PostKeyInput(VK_ESCAPE, 0x1B);
                  Pump();
                  // Escape and the system menu's Close are each pumped before the check, so a
                  // dialog that took either as Cancel would be gone by then. Only OK may end it.
                  PostMessage(dialog_, WM_SYSCOMMAND, SC_CLOSE, 0);
                  Pump();
                  EXPECT_TRUE(IsWindowVisible(dialog_));
                  Click(IDOK);
              }}),
              IDOK);
}

TEST_F(InfoDialogs, MoreShowsPortBrightnessAndTimes) {
    S().Type = 0;
    S().Mode[0] = ModeColor;
    S().Port = 0x3C0;
    S().Irq = 10;
    // The first index is the Type set above and the second is that type's mode; a negative value
    // must keep its sign on the screen.
    S().Brightness[0][ModeColor] = -20;
    S().Gamma = 150;
    S().WarmUp = 12;
    S().TimeOut = 90;
    EXPECT_EQ(Run("InfoDlg", {[&] { Click(IDC_INFO_MORE); Click(IDOK); },
                              [&] {
                                  EXPECT_EQ(Text(IDC_MORE_PORT), "3C0H");
                                  EXPECT_EQ(Text(IDC_MORE_IRQ), "10");
                                  EXPECT_EQ(Text(IDC_MORE_BRIGHTNESS), "-20");
                                  EXPECT_EQ(Text(IDC_MORE_GAMMA), "1.50");
                                  EXPECT_EQ(Text(IDC_MORE_WARMUP), "12 Sec.");
                                  EXPECT_EQ(Text(IDC_MORE_TIMEOUT), "90 Sec.");
                                  Click(IDOK);
                              }}),
              IDOK);
}

TEST_F(InfoDialogs, HelpOpensTheHelpFileFoundWithoutRegardToCase) {
    // The temporary stream is closed at the end of this statement, so the file is whole on disk
    // before the dialog looks for it.
    std::ofstream(work_.File("TREVOLUX.HLP")) << "<html></html>";
    std::vector<std::string> opened;
    SetHelpViewerForTests([&](const std::string& path, UINT command) {
        EXPECT_EQ(command, HELP_CONTENTS);
        opened.push_back(path);
    });
    Run("InfoDlg", {[&] {
            Click(IDC_INFO_HELP);
            Click(IDOK);
        }});
    // The viewer holds a reference to the local list, so it is taken out before the ASSERT below,
    // which can leave the test early.
    SetHelpViewerForTests(nullptr);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_NE(opened[0].find("TREVOLUX.HLP"), std::string::npos);
    EXPECT_EQ(FindHelpFile("NoSuchHelp.Hlp"), "");
}

TEST_F(InfoDialogs, ConfirmationEndsWithYesOrNo) {
    RegisterDialogResources(ds().Instance);
    for (int answer : {IDOK, IDCANCEL}) {
        // DialogBox returns only when the box has ended, so the click has to come from a hook set
        // beforehand. Pointing dialog_ at the box makes the fixture's Click act on it.
        SetModalDialogHook([&](HWND d) {
            dialog_ = d;
            Click(answer);
        });
        EXPECT_EQ(DialogBox(ds().Instance, "QuitDlg", nullptr, QUITDLGPROC), answer);
        SetModalDialogHook([&](HWND d) {
            dialog_ = d;
            Click(answer);
        });
        EXPECT_EQ(DialogBox(ds().Instance, "AbortDlg", nullptr, QUITDLGPROC), answer);
    }
}

// The help document carries everything itself: no outside resources, the
// picture inline (put in by the build where the source holds its place).
TEST(HelpFile, IsOneSelfContainedDocumentWithAPicture) {
    std::ifstream source(SourceDir() + "/help/TREVOLUX.HLP");
    std::string held((std::istreambuf_iterator<char>(source)), {});
    EXPECT_NE(held.find("<img alt=\"The scan dialog\" src=\"@SCAN_DIALOG_PNG@\">"), std::string::npos);
    std::ifstream f(BuildDir() + "/disk/TREVOLUX.HLP");
    std::string text((std::istreambuf_iterator<char>(f)), {});
    // A missing or empty file would pass the searches below for things that must not be there, so
    // the test stops here.
    ASSERT_FALSE(text.empty());
    EXPECT_NE(text.find("<img alt=\"The scan dialog\" src=\"data:image/png;base64,iVBOR"), std::string::npos);
    EXPECT_EQ(text.find("@SCAN_DIALOG_PNG@"), std::string::npos);
    for (const char* outside : {"src=\"http", "href=\"http", "<link", "<script", "url("})
        EXPECT_EQ(text.find(outside), std::string::npos) << outside;
    for (const char* topic : {"id=\"install\"", "id=\"modes\"", "id=\"gamma\"", "id=\"pattern\"", "id=\"nolines\""})
        EXPECT_NE(text.find(topic), std::string::npos) << topic;
}
