/*
 * Lays a Qt text browser over a control of a USER window and prints HTML through a document of its
 * own. The browsers are kept in one map by control handle; attaching fills it, and the focus,
 * home, back, jump and anchor calls look the browser up there and do nothing, or give an empty
 * string, when there is none. Jumps and accepted links both go through the browser's setSource, so
 * its history and source URL hold the state of the navigation. Printing shares nothing with the
 * views.
 */
#include "platform/qt/help_view.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QKeyEvent>
#include <QPageSize>
#include <QPdfWriter>
#include <QPointer>
#include <QPrinter>
#include <QPrinterInfo>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>

#include <map>
#include <utility>

#include "platform/qt/backend.h"
#include "platform/qt/surface.h"
#include "platform/user/user.h"

namespace plat {
namespace {

struct TopicView {
    // Becomes null by itself when Qt destroys the browser along with its parent widget, so a stale
    // entry can be recognised.
    QPointer<QTextBrowser> browser;
    QUrl home;  // the file itself, without an anchor
};

std::map<HWND, TopicView>& Views() {
    static std::map<HWND, TopicView> views;
    return views;
}

// Null for an unknown control and for one whose browser is already gone; the dead entry is dropped
// on the way.
QTextBrowser* BrowserOf(HWND area) {
    auto it = Views().find(area);
    if (it == Views().end()) return nullptr;
    if (!it->second.browser) {
        Views().erase(it);
        return nullptr;
    }
    return it->second.browser;
}

// Compares without the part after '#', so two anchors of one file count as the same file.
bool SameFile(const QUrl& a, const QUrl& b) {
    return a.adjusted(QUrl::RemoveFragment) == b.adjusted(QUrl::RemoveFragment);
}

// Each anchor of the document with the top of its block in document coordinates, in order.
std::vector<std::pair<QString, qreal>> AnchorTops(QTextDocument* doc) {
    std::vector<std::pair<QString, qreal>> tops;
    QAbstractTextDocumentLayout* layout = doc->documentLayout();
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        // Anchors within one block share this top, so positions are no finer than a paragraph.
        const qreal top = layout->blockBoundingRect(block).top();
        for (auto it = block.begin(); !it.atEnd(); ++it)
            for (const QString& name : it.fragment().charFormat().anchorNames()) tops.emplace_back(name, top);
    }
    return tops;
}

// Alt+letter in the text goes to the window's buttons; every other key stays with the text.
class MnemonicKeys : public QObject {
public:
    MnemonicKeys(QObject* parent, std::function<void(char)> press) : QObject(parent), press_(std::move(press)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* e) override {
        if (e->type() == QEvent::KeyPress && press_) {
            auto* key = static_cast<QKeyEvent*>(e);
            if ((key->modifiers() & Qt::AltModifier) && key->key() >= Qt::Key_A && key->key() <= Qt::Key_Z) {
                press_(static_cast<char>('a' + (key->key() - Qt::Key_A)));
                // True ends the event here, so the browser never sees the letter.
                return true;
            }
        }
        return QObject::eventFilter(watched, e);
    }

private:
    std::function<void(char)> press_;
};

}  // namespace

bool AttachTopicView(HWND area, const std::string& path, TopicViewEvents events) {
    QWidget* client = ClientWidgetOf(area);
    if (!client || !IsWindow(area)) return false;
    RECT r;
    GetWindowRect(area, &r);
    POINT origin{r.left, r.top};
    // The browser is placed relative to the client widget: a control at screen (300, 200) in a top
    // level whose client area starts at (100, 150) goes to (200, 50).
    ScreenToClient(TopLevelOf(area), &origin);
    auto* browser = new QTextBrowser(client);
    browser->setObjectName(QStringLiteral("topic"));
    browser->setGeometry(origin.x, origin.y, r.right - r.left, r.bottom - r.top);
    browser->setFrameShape(QFrame::NoFrame);
    // Links are followed only within the help file; it names nothing outside itself.
    browser->setOpenLinks(false);
    browser->setOpenExternalLinks(false);
    const QUrl home = QUrl::fromLocalFile(QString::fromLocal8Bit(path.c_str()));
    QObject::connect(browser, &QTextBrowser::anchorClicked, browser, [browser](const QUrl& link) {
        // A bare "#name" link is resolved against the current source and so becomes a full URL of
        // the same file.
        const QUrl to = browser->source().resolved(link);
        if (SameFile(to, browser->source())) browser->setSource(to, QTextDocument::HtmlResource);
    });
    // A link clicked keeps no dotted frame once its topic is shown, as WinHelp's did not.
    // (The click's release marks the link after the jump: the mark is taken off once the click is done.)
    QObject::connect(browser, &QTextBrowser::sourceChanged, browser, [browser] {
        QMetaObject::invokeMethod(
            browser,
            [browser] {
                // Setting the text cursor may scroll the view to it, so the position the jump
                // reached is saved and put back.
                const int x = browser->horizontalScrollBar()->value(), y = browser->verticalScrollBar()->value();
                QTextCursor plain = browser->cursorForPosition(QPoint(0, 0));
                plain.clearSelection();
                browser->setTextCursor(plain);
                browser->horizontalScrollBar()->setValue(x);
                browser->verticalScrollBar()->setValue(y);
            },
            Qt::QueuedConnection);
    });
    if (events.historyChanged)
        QObject::connect(browser, &QTextBrowser::backwardAvailable, browser, events.historyChanged);
    browser->installEventFilter(new MnemonicKeys(browser, events.mnemonic));
    // The document is HTML whatever its name ends with (.HLP).
    browser->setSource(home, QTextDocument::HtmlResource);
    browser->show();
    browser->setFocus();
    Views()[area] = TopicView{browser, home};
    // Reports the state at the opening even if loading the first page changed nothing and no
    // signal came.
    if (events.historyChanged) events.historyChanged(browser->isBackwardAvailable());
    return true;
}

void TopicViewFocus(HWND area) {
    if (QTextBrowser* browser = BrowserOf(area)) browser->setFocus();
}

void DetachTopicView(HWND area) {
    if (QTextBrowser* browser = BrowserOf(area)) delete browser;
    // Does nothing more when BrowserOf has already dropped the entry.
    Views().erase(area);
}

void TopicViewHome(HWND area) {
    QTextBrowser* browser = BrowserOf(area);
    if (!browser) return;
    const QUrl home = Views()[area].home;
    // After a jump the source carries an anchor and differs from home, so the other branch runs
    // and adds a history step; with equal URLs only the scroll position changes.
    if (browser->source() == home) browser->verticalScrollBar()->setValue(0);
    else browser->setSource(home, QTextDocument::HtmlResource);
}

void TopicViewBack(HWND area) {
    if (QTextBrowser* browser = BrowserOf(area)) browser->backward();
}

void TopicViewJump(HWND area, const std::string& anchor) {
    QTextBrowser* browser = BrowserOf(area);
    if (!browser) return;
    QUrl to = Views()[area].home;
    to.setFragment(QString::fromLatin1(anchor.c_str()));
    browser->setSource(to, QTextDocument::HtmlResource);
}

// Takes the anchor last jumped to while it is in view, otherwise the last one at or above the top
// edge, with 2 pixels of tolerance. With tops 0, 400 and 900 and the view scrolled to 399, the one
// at 400 is returned.
std::string TopicViewAnchor(HWND area) {
    QTextBrowser* browser = BrowserOf(area);
    if (!browser) return {};
    const qreal top = browser->verticalScrollBar()->value();
    const qreal bottom = top + browser->viewport()->height();
    const auto tops = AnchorTops(browser->document());
    // The anchor jumped to, while its heading is in view (the last topics cannot scroll to the top).
    const QString jumped = browser->source().fragment();
    // With the view at 700 to 1000 at the document's end, a jump to an anchor at 950 is answered
    // here; the loop below would give an earlier one.
    for (const auto& [name, y] : tops)
        if (!jumped.isEmpty() && name == jumped && y >= top - 2 && y < bottom) return jumped.toStdString();
    QString found;
    for (const auto& [name, y] : tops)
        if (y <= top + 2) found = name;
    return found.toStdString();
}

PrintOutcome PrintHtml(const std::string& html, const std::string& title, const std::string& folder,
                       const std::string& base, std::string* where) {
    QTextDocument doc;
    doc.setHtml(QString::fromUtf8(html.c_str()));
    const QString docTitle = QString::fromLocal8Bit(title.c_str());
    const QPrinterInfo printer = QPrinterInfo::defaultPrinter();
    if (!printer.isNull()) {
        QPrinter out(printer, QPrinter::HighResolution);
        out.setDocName(docTitle);
        doc.print(&out);
        if (where) *where = printer.printerName().toStdString();
        // The state is read after printing, so a failure during the job is reported too.
        return out.printerState() == QPrinter::Error ? PrintOutcome::Failed : PrintOutcome::Printer;
    }
    // No printer: a PDF under a name no file has yet (NewOnly makes it or fails, at once).
    for (int n = 1; n < 1000; ++n) {
        // For base "topic" the names are topic.pdf, topic-2.pdf and so on up to topic-999.pdf.
        const std::string name = folder + "/" + base + (n == 1 ? std::string() : "-" + std::to_string(n)) + ".pdf";
        QFile file(QString::fromLocal8Bit(name.c_str()));
        if (file.exists()) continue;
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (file.exists()) continue;  // made by someone else in between
            if (where) *where = name;
            return PrintOutcome::Failed;
        }
        {
            // The inner block destroys the writer before the file it writes to is closed.
            QPdfWriter pdf(&file);
            pdf.setTitle(docTitle);
            pdf.setCreator(QStringLiteral("Help"));
            pdf.setPageSize(QPageSize(QPageSize::A4));
            pdf.setResolution(300);
            doc.print(&pdf);
        }
        file.close();
        if (where) *where = name;
        // Closing flushes buffered data, so the error is read only afterwards. A failed or empty
        // file is removed, which leaves its name free for the next attempt.
        if (file.error() != QFileDevice::NoError || file.size() == 0) {
            file.remove();
            return PrintOutcome::Failed;
        }
        return PrintOutcome::PdfFile;
    }
    // Reached when every name tried was taken; `where` is left as it was.
    return PrintOutcome::Failed;
}

}  // namespace plat
