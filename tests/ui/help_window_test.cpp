// The help window with real input (offscreen): Contents, Back and Print above
// the topic, links followed in the text; and the help file's picture of the
// scan dialog, which must be the dialog as this build draws it.
#include <gtest/gtest.h>

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/kernel/clock.h"
#include "platform/qt/backend.h"
#include "platform/qt/help_view.h"
#include "platform/user/controls.h"
#include "platform/user/help.h"
#include "platform/user/user.h"
#include "source/data_segment.h"
#include "source/ui/scan_dialog.h"
#include "tests/common/fixtures.h"
#include "tests/common/real_input.h"

using namespace plat;
namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The help file as the build puts it on the install disk.
std::string DiskHelp() { return BuildDir() + "/disk/TREVOLUX.HLP"; }

class HelpWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        EnsureGuiApplication();
        boxes_.Install();
        oldHome_ = std::getenv("HOME") ? std::getenv("HOME") : "";
        setenv("HOME", home_.path.c_str(), 1);
        // No print server: the host has no printer, whatever this machine has set up.
        setenv("CUPS_SERVER", (home_.path + "/no-cups-here").c_str(), 1);
        ASSERT_TRUE(fs::exists(DiskHelp())) << "the build makes " << DiskHelp();
        help_ = OpenHelpWindow(DiskHelp(), HELP_CONTENTS);
        ASSERT_NE(help_, nullptr);
        Pump();
    }
    void TearDown() override {
        CloseHelpWindow();
        boxes_.Uninstall();
        setenv("HOME", oldHome_.c_str(), 1);
        unsetenv("CUPS_SERVER");
        ResetUserForTests();
    }
    void Pump() {
        for (int i = 0; i < 3; ++i) {
            PumpDisplayEvents();
            MSG m;
            while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) {
                TranslateMessage(&m);
                DispatchMessage(&m);
            }
        }
    }
    HWND Item(int id) { return GetDlgItem(help_, id); }
    QTextBrowser* Browser() { return real_input::WidgetOf(help_)->findChild<QTextBrowser*>(QStringLiteral("topic")); }
    // A person clicks a button of the bar.
    void Press(int id) {
        real_input::Click(Item(id));
        Pump();
    }
    // A person clicks the link with this text where the view shows it.
    void ClickLink(const QString& text) {
        QTextBrowser* b = Browser();
        QTextCursor at = b->document()->find(text);
        while (!at.isNull() && !b->viewport()->rect().contains(b->cursorRect(at)))
            at = b->document()->find(text, at);
        ASSERT_FALSE(at.isNull()) << text.toStdString() << " is not in view";
        at.setPosition(at.selectionStart() + 1);
        const QPoint point = b->cursorRect(at).center();
        ASSERT_FALSE(b->anchorAt(point).isEmpty()) << "no link under " << text.toStdString();
        QTest::mouseClick(b->viewport(), Qt::LeftButton, Qt::NoModifier, point);
        Pump();
    }
    int Scroll() { return Browser()->verticalScrollBar()->value(); }
    std::string Topic() { return TopicViewAnchor(Item(IDC_HELP_TOPIC)); }

    TempDir home_;
    std::string oldHome_;
    BoxRecorder boxes_;
    HWND help_ = nullptr;
};

}  // namespace

TEST_F(HelpWindowTest, ABarOfPushButtonsAboveTheTopicAndBackGrayedAtTheStart) {
    char caption[64];
    GetWindowText(help_, caption, sizeof caption);
    EXPECT_STREQ(caption, "TREVOLUX.HLP - Help");
    struct Button {
        int id;
        const char* text;
        bool enabled;
    } buttons[] = {{IDC_HELP_CONTENTS, "&Contents", true}, {IDC_HELP_BACK, "&Back", false}, {IDC_HELP_PRINT, "&Print", true}};
    RECT topic;
    GetWindowRect(Item(IDC_HELP_TOPIC), &topic);
    for (const Button& b : buttons) {
        HWND w = Item(b.id);
        ASSERT_NE(w, nullptr) << b.text;
        char text[32];
        GetWindowText(w, text, sizeof text);
        EXPECT_STREQ(text, b.text);
        EXPECT_EQ(w->className, "BUTTON");
        EXPECT_EQ(IsWindowEnabled(w) != FALSE, b.enabled) << b.text;
        RECT r;
        GetWindowRect(w, &r);
        EXPECT_LT(r.bottom, topic.top) << b.text << " lies above the topic";
    }
    // USER drew the bar: a 3.1 push button's gray face and black border; the topic text lies below it.
    const QImage shot = real_input::Grab(help_);
    const QRect contents = real_input::RectInGrab(Item(IDC_HELP_CONTENTS));
    EXPECT_EQ(shot.pixel(contents.left() + 4, contents.center().y()) & 0xFFFFFF, 0xC0C0C0u);
    EXPECT_EQ(shot.pixel(contents.left(), contents.center().y()) & 0xFFFFFF, 0x000000u);
    const QRect area = real_input::RectInGrab(Item(IDC_HELP_TOPIC));
    EXPECT_EQ(Browser()->geometry(), area);
    EXPECT_EQ(Topic(), "");
    // For a look beside WinHelp's (build/screens): the contents, and the topic with the dialog's picture.
    fs::create_directories(BuildDir() + "/screens");
    EXPECT_TRUE(shot.save(QString::fromStdString(BuildDir() + "/screens/help-contents.png")));
    ClickLink(QStringLiteral("The scan dialog"));
    EXPECT_TRUE(real_input::Grab(help_).save(QString::fromStdString(BuildDir() + "/screens/help-dialog-topic.png")));
}

TEST_F(HelpWindowTest, ALinkJumpsBackReturnsAndContentsGoesToTheTop) {
    ClickLink(QStringLiteral("The crop frame"));
    EXPECT_EQ(Topic(), "frame");
    EXPECT_FALSE(Browser()->textCursor().hasSelection()) << "the link clicked keeps a dotted frame";
    EXPECT_GT(Scroll(), 0);
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_HELP_BACK)));
    // The grayed Back of the start was drawn again enabled: its caption is black now.
    Press(IDC_HELP_BACK);
    EXPECT_EQ(Topic(), "");
    EXPECT_EQ(Scroll(), 0);
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_HELP_BACK)));

    // Two jumps, Contents, and Back twice: the topics seen, in reverse.
    ClickLink(QStringLiteral("Scan modes"));
    EXPECT_EQ(Topic(), "modes");
    ClickLink(QStringLiteral("pattern editor"));  // a link inside the topic's text
    EXPECT_EQ(Topic(), "pattern");
    Press(IDC_HELP_CONTENTS);
    EXPECT_EQ(Topic(), "");
    EXPECT_EQ(Scroll(), 0);
    Press(IDC_HELP_BACK);
    EXPECT_EQ(Topic(), "pattern");
    Press(IDC_HELP_BACK);
    EXPECT_EQ(Topic(), "modes");
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_HELP_BACK)));
    // Contents on the contents scrolled down goes to the top without a step of history.
    Press(IDC_HELP_CONTENTS);
    Browser()->verticalScrollBar()->setValue(40);
    Press(IDC_HELP_CONTENTS);
    EXPECT_EQ(Scroll(), 0);
    Press(IDC_HELP_BACK);
    EXPECT_EQ(Topic(), "modes");
}

TEST_F(HelpWindowTest, TheButtonsMnemonicsPressThemFromTheTopicText) {
    ClickLink(QStringLiteral("Gamma"));
    ASSERT_EQ(Topic(), "gamma");
    // The text has the keyboard; Alt+C and Alt+B press the buttons.
    QTest::keyClick(Browser(), Qt::Key_C, Qt::AltModifier);
    Pump();
    EXPECT_EQ(Topic(), "");
    QTest::keyClick(Browser(), Qt::Key_B, Qt::AltModifier);
    Pump();
    EXPECT_EQ(Topic(), "gamma");
    // A button clicked keeps no focus: the text has the keyboard again.
    Press(IDC_HELP_CONTENTS);
    EXPECT_EQ(GetFocus(), nullptr);
    EXPECT_EQ(QApplication::focusWidget(), Browser());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_B, Qt::AltModifier);
    Pump();
    EXPECT_EQ(Topic(), "gamma");
    // Keys without Alt stay with the text (Page Down scrolls it), and a letter of no button does nothing.
    const int before = Scroll();
    QTest::keyClick(Browser(), Qt::Key_PageDown);
    EXPECT_GT(Scroll(), before);
    QTest::keyClick(Browser(), Qt::Key_Z, Qt::AltModifier);
    Pump();
    EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(HelpWindowTest, OneWindowClosedByItsFrameOrByHelpQuit) {
    // Opened again: the same window, back at the contents.
    ClickLink(QStringLiteral("Brightness"));
    EXPECT_EQ(OpenHelpWindow(DiskHelp(), HELP_CONTENTS), help_);
    Pump();
    EXPECT_EQ(Topic(), "");
    EXPECT_TRUE(IsWindowEnabled(Item(IDC_HELP_BACK)));
    // The frame's close button.
    PostMessage(help_, WM_SYSCOMMAND, SC_CLOSE, 0);
    Pump();
    EXPECT_FALSE(IsWindow(help_));
    EXPECT_EQ(FindWindow(nullptr, "TREVOLUX.HLP - Help"), nullptr);
    // HELP_QUIT closes a window opened anew.
    help_ = OpenHelpWindow(DiskHelp(), HELP_CONTENTS);
    ASSERT_TRUE(IsWindow(help_));
    EXPECT_FALSE(IsWindowEnabled(Item(IDC_HELP_BACK)));
    EXPECT_TRUE(WinHelp(nullptr, "TREVOLUX.HLP", HELP_QUIT, 0));
    EXPECT_FALSE(IsWindow(help_));
}

TEST_F(HelpWindowTest, TheTopicScrolledToIsTheOneAtTheTopOfTheView) {
    ClickLink(QStringLiteral("Resolution"));
    ASSERT_EQ(Topic(), "resolution");
    // Scrolled on by hand into the next topics.
    QTextBrowser* b = Browser();
    b->scrollToAnchor(QStringLiteral("gamma"));
    Pump();
    EXPECT_EQ(Topic(), "gamma");
    // The last topic cannot come to the top of the view; jumped to, it is still the one shown.
    Press(IDC_HELP_CONTENTS);
    ClickLink(QStringLiteral("When no lines arrive"));
    EXPECT_EQ(Topic(), "nolines");
}

TEST_F(HelpWindowTest, PrintWithoutAPrinterWritesTheTopicAsANewPdfAndSaysWhere) {
    std::ofstream(home_.File("TREVOLUX-help.pdf")) << "a file of the user's";
    ClickLink(QStringLiteral("Gamma"));
    Press(IDC_HELP_PRINT);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    const std::string pdf = home_.File("TREVOLUX-help-2.pdf");
    EXPECT_EQ(boxes_.boxes[0].text, "No printer is set up. The topic was written to " + pdf + ".");
    EXPECT_EQ(boxes_.boxes[0].caption, "Help");
    EXPECT_EQ(boxes_.boxes[0].owner, help_);
    EXPECT_EQ(ReadFile(home_.File("TREVOLUX-help.pdf")), "a file of the user's");
    const std::string written = ReadFile(pdf);
    ASSERT_GT(written.size(), 1000u);
    EXPECT_EQ(written.substr(0, 5), "%PDF-");
    EXPECT_NE(written.find("%%EOF"), std::string::npos);
    // A second print takes the next free name.
    Press(IDC_HELP_PRINT);
    ASSERT_EQ(boxes_.boxes.size(), 2u);
    EXPECT_NE(boxes_.boxes[1].text.find(home_.File("TREVOLUX-help-3.pdf")), std::string::npos) << boxes_.boxes[1].text;
    EXPECT_TRUE(fs::exists(home_.File("TREVOLUX-help-3.pdf")));
}

TEST_F(HelpWindowTest, PrintIntoAFolderThatIsNotThereSaysItFailed) {
    setenv("HOME", home_.File("gone").c_str(), 1);
    Press(IDC_HELP_PRINT);
    ASSERT_EQ(boxes_.boxes.size(), 1u);
    EXPECT_EQ(boxes_.boxes[0].text, "The topic could not be printed to " + home_.File("gone/TREVOLUX-help.pdf") + ".");
    EXPECT_EQ(boxes_.boxes[0].type & 0xF0, MB_ICONEXCLAMATION);
}

TEST(HelpTopic, PrintTakesTheHeadAndTheTopicOfTheAnchor) {
    const std::string doc =
        "<html><head><title>T</title></head>\n<body class=\"x\">\n<h1>Help</h1><p>Contents: <a href=\"#a\">A</a></p>\n"
        "<h2 id=\"a\">A</h2><p>alpha <b id=\"inner\">x</b></p>\n<h2 id=\"b\">B</h2><p>beta</p>\n</body>\n</html>\n";
    const std::string head = "<html><head><title>T</title></head>\n<body class=\"x\">";
    const std::string tail = "\n</body>\n</html>\n";
    struct Case {
        const char* anchor;
        std::string topic;
    } cases[] = {
        {"", "\n<h1>Help</h1><p>Contents: <a href=\"#a\">A</a></p>\n"},
        {"a", "<h2 id=\"a\">A</h2><p>alpha <b id=\"inner\">x</b></p>\n"},
        {"inner", "<h2 id=\"a\">A</h2><p>alpha <b id=\"inner\">x</b></p>\n"},
        {"b", "<h2 id=\"b\">B</h2><p>beta</p>\n"},
        {"nowhere", "\n<h1>Help</h1><p>Contents: <a href=\"#a\">A</a></p>\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(HelpTopicHtml(doc, c.anchor), head + c.topic + tail) << c.anchor;
}

// The picture in the help file is the scan dialog as it opens for a new user,
// grabbed by the build: the same bytes as a grab made now.
class HelpPicture : public SourceTest {};

TEST_F(HelpPicture, IsTheScanDialogAsThisBuildDrawsIt) {
    const std::string help = ReadFile(DiskHelp());
    const std::string key = "<img alt=\"The scan dialog\" src=\"data:image/png;base64,";
    const size_t at = help.find(key);
    ASSERT_NE(at, std::string::npos);
    const size_t from = at + key.size(), to = help.find('"', from);
    const QByteArray png = QByteArray::fromBase64(QByteArray::fromStdString(help.substr(from, to - from)),
                                                  QByteArray::AbortOnBase64DecodingErrors);
    ASSERT_FALSE(png.isEmpty());
    const QImage picture = QImage::fromData(png, "PNG");
    ASSERT_FALSE(picture.isNull());

    EnsureGuiApplication();
    HWND dialog = CreateScanDialog(ds().Instance, nullptr);
    ASSERT_NE(dialog, nullptr);
    ShowWindow(dialog, SW_SHOW);
    const std::string fresh = windir_.File("fresh.png");
    ASSERT_TRUE(GrabWindowToPng(dialog, fresh.c_str()));
    RECT client;
    GetClientRect(dialog, &client);
    const QSize shown = real_input::Grab(dialog).size();
    DestroyScanDialog(dialog);
    // The dialog's size as the screen shows it: the client area under the menu bar.
    EXPECT_EQ(picture.width(), shown.width());
    EXPECT_EQ(picture.height(), shown.height());
    EXPECT_GE(picture.width(), client.right);
    EXPECT_GT(picture.height(), client.bottom);
    EXPECT_TRUE(ReadFile(fresh) == png.toStdString())
        << "the help file's picture is not the dialog as it looks now: rebuild help_file";
}
