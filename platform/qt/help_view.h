// The help window's parts that Qt draws: the topic text (Qt's HTML view laid
// over a control of a USER window, which follows the links within the help
// file and keeps the topics seen) and the printing of a topic. No Qt type
// appears here.
#pragma once

#include <functional>
#include <string>

#include "platform/types.h"

namespace plat {

struct TopicViewEvents {
    // Whether there is a topic to go back to: at once, and after each jump.
    std::function<void(bool canGoBack)> historyChanged;
    // Alt and a letter pressed in the text (a mnemonic of the window's buttons).
    std::function<void(char letter)> mnemonic;
};
// Shows the HTML file `path` over the control `area` (its rectangle in its
// top level's client area), at the top of the file, with the keyboard's
// focus. False when there is no widget to show it in.
bool AttachTopicView(HWND area, const std::string& path, TopicViewEvents events);
void DetachTopicView(HWND area);
// The keyboard goes to the text again (after a button of the window was clicked).
void TopicViewFocus(HWND area);
// The top of the file (the contents), as a new step of the history unless it is shown already.
void TopicViewHome(HWND area);
// The topic shown before the current one.
void TopicViewBack(HWND area);
// A jump to an anchor of the file, as a click on a link to it does.
void TopicViewJump(HWND area, const std::string& anchor);
// The anchor of the topic at the top of the view (the last anchor at or
// above its first line); empty above the first anchor.
std::string TopicViewAnchor(HWND area);

// Prints an HTML text, in the way this host can: on the default printer when
// one is set up (`where` is its name), otherwise into a new PDF file in
// `folder`, named `base`.pdf or, when that name is taken, `base`-2.pdf and
// so on (an existing file is never overwritten; `where` is its path).
enum class PrintOutcome { Printer, PdfFile, Failed };
PrintOutcome PrintHtml(const std::string& html, const std::string& title, const std::string& folder,
                       const std::string& base, std::string* where);

}  // namespace plat
