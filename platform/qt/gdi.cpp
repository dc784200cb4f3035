/*
 * Draws GDI calls into QImages held by top-level windows. A device context holds a window, an
 * origin, a clip rectangle and the selected objects; a drawing call maps its logical points to
 * image pixels, turns its colour into one the display depth can show, and writes inside the clip.
 * Lines, fills and bitmaps are written straight to scan lines, while text and polygon interiors go
 * through QPainter. Drawing raises a shared operation count, and ReleaseDC compares that count
 * with the one taken at opening to decide whether the window must be shown. Each context obtained
 * must be released, which also lets go of the objects selected into it.
 */
#include "platform/gdi/gdi.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/qt/backend.h"
#include "platform/qt/surface.h"
#include "platform/user/menus.h"

namespace plat {

enum class Kind { Pen, Brush, Font };

// One record serves pens, brushes and fonts; `kind` decides which fields count and which slot of a
// context SelectObject fills.
struct GdiObject {
    Kind kind = Kind::Brush;
    bool stock = false;
    int style = 0;       // pen style
    int width = 1;       // pen width
    COLORREF color = 0;  // pen and brush colour
    bool hollow = false; // brush draws nothing
    std::string face;    // font
    // Font size in pixels; QtFontOf takes the absolute value, so the sign makes no difference.
    int height = 0;
    int weight = FW_NORMAL;
    // Kept in step by SelectObject and ReleaseDC. DeleteObject refuses while it is above zero, so
    // a context is not left pointing at freed memory.
    int selected = 0;    // contexts holding it
};

struct DeviceContext {
    HWND window = nullptr;
    POINT origin{0, 0};  // the window's client origin in its top level's image
    // In image coordinates, with right and bottom excluded. Pixel writers test against this
    // rectangle and not against the image size, so it has to lie inside the image.
    RECT clip{0, 0, 0, 0};
    // The current position in logical units; LineTo maps it when it draws, so a change of mapping
    // in between moves the starting point.
    POINT pos{0, 0};
    HPEN pen = nullptr;
    HBRUSH brush = nullptr;
    HFONT font = nullptr;
    // Null stands for the default palette.
    HPALETTE palette = nullptr;
    COLORREF text = 0;
    COLORREF bk = 0xFFFFFF;
    int bkMode = OPAQUE;
    int mapMode = MM_TEXT;
    // Window and viewport origins and extents, used by LPtoDP and DPtoLP. The window extent is a
    // divisor in the first and the viewport extent in the second.
    POINT wOrg{0, 0}, wExt{1, 1}, vOrg{0, 0}, vExt{1, 1};
    int stretch = BLACKONWHITE;
    // The count is shared by all contexts, so drawing through another one in the meantime also
    // makes this context differ at release.
    unsigned long opsAtStart = 0;  // the drawing count when the context was made
    bool menuBar = false;          // draws into the menu bar's image, not the client area's
};

namespace {

struct Surface {
    QImage image;
    QImage bar;  // the menu bar strip
};

// Creates the record on first use and hangs it on the top-level window, which owns it through a
// shared_ptr<void>. The deleter casts back to Surface so that both images are destroyed with it.
// Callers check the window first.
Surface* SurfaceRecordOf(HWND top) {
    auto* s = static_cast<Surface*>(top->surface.get());
    if (!s) {
        top->surface = std::shared_ptr<void>(new Surface, [](void* p) { delete static_cast<Surface*>(p); });
        s = static_cast<Surface*>(top->surface.get());
    }
    return s;
}

std::atomic<unsigned long> g_ops{0};
// Objects made by NewObject and not yet deleted. Stock objects, system colour brushes and the
// fonts of DialogFont stay out, so the size counts only what callers have to free.
std::set<HGDIOBJ> g_objects;
// Contexts now open. ReleaseDC looks a handle up here before it reads through the pointer.
std::set<HDC> g_dcs;

// The order matters twice: it is the index order of the default palette, and Sys puts the first
// ten colours in slots 0 to 9 and the last ten in slots 246 to 255.
const PALETTEENTRY kStatic20[20] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
};

const PALETTEENTRY kVga16[16] = {
    {0, 0, 0, 0},     {128, 0, 0, 0},   {0, 128, 0, 0},   {128, 128, 0, 0}, {0, 0, 128, 0},   {128, 0, 128, 0},
    {0, 128, 128, 0}, {192, 192, 192, 0}, {128, 128, 128, 0}, {255, 0, 0, 0}, {0, 255, 0, 0}, {255, 255, 0, 0},
    {0, 0, 255, 0},   {255, 0, 255, 0}, {0, 255, 255, 0}, {255, 255, 255, 0},
};

// SelectPalette hands out this address as the previous palette and turns it back into null when it
// is selected again, so save and restore works on a fresh context.
Palette& DefaultPalette() {
    static Palette p{std::vector<PALETTEENTRY>(kStatic20, kStatic20 + 20)};
    return p;
}

// The system palette of an 8-bit display: static colours at both ends, the
// realised logical palette between them.
struct SystemPalette {
    // Empty when the display has more than 8 bits per pixel; Shown then passes colours through
    // unchanged.
    std::vector<PALETTEENTRY> entries;
    int bits = 0;
    // Remembers the answers of Nearest for Shown. It must be cleared whenever `entries` changes,
    // or old answers would go on being used.
    std::unordered_map<COLORREF, COLORREF> nearest;
};

// Rebuilds the table when the display depth differs from the one it was made for, which also drops
// a palette realised before the change.
SystemPalette& Sys() {
    static SystemPalette s;
    int bits = GetDisplayBitsPerPixel();
    if (s.bits != bits) {
        s.bits = bits;
        s.nearest.clear();
        s.entries.clear();
        if (bits <= 4) {
            s.entries.assign(kVga16, kVga16 + 16);
        } else if (bits <= 8) {
            // Slots 10 to 245 stay black until RealizePalette fills them.
            s.entries.assign(256, PALETTEENTRY{0, 0, 0, 0});
            for (int i = 0; i < 10; ++i) s.entries[i] = kStatic20[i];
            for (int i = 0; i < 10; ++i) s.entries[246 + i] = kStatic20[10 + i];
        }
    }
    return s;
}

// Smallest squared distance over red, green and blue. With the 16 colour table, RGB(200, 200, 200)
// is 3 * 8 * 8 = 192 away from RGB(192, 192, 192) and 9075 from white, so the grey wins. On a tie
// the earlier entry is kept; an empty table gives black.
COLORREF Nearest(const std::vector<PALETTEENTRY>& entries, COLORREF c) {
    int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
    long best = -1;
    COLORREF found = 0;
    for (const PALETTEENTRY& e : entries) {
        long d = (e.peRed - r) * (e.peRed - r) + (e.peGreen - g) * (e.peGreen - g) + (e.peBlue - b) * (e.peBlue - b);
        if (best < 0 || d < best) {
            best = d;
            found = RGB(e.peRed, e.peGreen, e.peBlue);
            if (d == 0) break;
        }
    }
    return found;
}

// The colour the display shows for an RGB value.
COLORREF Shown(COLORREF c) {
    // Dropping the high byte lets equal colours share a cache entry. A palette index must have
    // been through Resolve already, since here its number would be read as an RGB value.
    c &= 0xFFFFFF;
    SystemPalette& s = Sys();
    if (s.entries.empty()) return c;
    auto it = s.nearest.find(c);
    if (it != s.nearest.end()) return it->second;
    COLORREF n = Nearest(s.entries, c);
    s.nearest.emplace(c, n);
    return n;
}

Palette* PaletteOf(HDC dc) { return dc->palette ? dc->palette : &DefaultPalette(); }

// A high byte of 1 marks a palette index in the low 16 bits: 0x01000005 is entry 5 of the
// context's palette. An index past the end takes entry 0. With other high bytes the low 24 bits
// are used as RGB.
COLORREF Resolve(HDC dc, COLORREF c) {
    if ((c >> 24) == 1) {
        Palette* p = PaletteOf(dc);
        size_t i = c & 0xFFFF;
        if (i >= p->entries.size()) i = 0;
        const PALETTEENTRY& e = p->entries[i];
        return RGB(e.peRed, e.peGreen, e.peBlue);
    }
    return c & 0xFFFFFF;
}

QRgb ToQt(COLORREF c) { return qRgb(GetRValue(c), GetGValue(c), GetBValue(c)); }

// Called once by a drawing function after its pixels are written. A menu bar context only raises
// the count, because the observer is told about the client image alone; ReleaseDC shows the bar.
void Touch(HDC dc) {
    ++g_ops;
    if (!dc->menuBar) NotifyWindowObserver(TopLevelOf(dc->window), OBSERVE_SURFACE);
}

// Asked for at each drawing call and not kept in the context, because the lookup also brings the
// image to the window's present client size. Null means the window, or its menu, is gone.
QImage* ImageOf(HDC dc) { return dc->menuBar ? MenuBarSurfaceOf(dc->window) : SurfaceOf(dc->window); }

// Tests the clip only, so the clip must lie within the image. The cast needs four bytes per pixel,
// which Format_RGB32 gives both images.
void Put(QImage* img, const RECT& clip, int x, int y, QRgb value) {
    if (x < clip.left || x >= clip.right || y < clip.top || y >= clip.bottom) return;
    reinterpret_cast<QRgb*>(img->scanLine(y))[x] = value;
}

// Logical to image coordinates.
POINT ToImage(HDC dc, int x, int y) {
    POINT p{x, y};
    LPtoDP(dc, &p, 1);
    // The origin is added after the mapping because it is already in image pixels and must not be
    // scaled.
    return POINT{p.x + dc->origin.x, p.y + dc->origin.y};
}

// Plots the first point and leaves out the last, as GDI lines do: (0,0) to (3,1) gives (0,0),
// (1,0), (2,1). Joined segments therefore do not plot their common point twice, and a line with
// equal ends plots nothing.
template <typename F>
void Bresenham(int x1, int y1, int x2, int y2, F&& plot) {
    int dx = std::abs(x2 - x1), sx = x1 < x2 ? 1 : -1;
    int dy = -std::abs(y2 - y1), sy = y1 < y2 ? 1 : -1;
    int err = dx + dy;
    while (!(x1 == x2 && y1 == y2)) {
        plot(x1, y1);
        // Taken once so that both tests see the error as it was before this step; when both hold,
        // the step is diagonal.
        int e2 = 2 * err;
        if (e2 >= dy) { err += dy; x1 += sx; }
        if (e2 <= dx) { err += dx; y1 += sy; }
    }
}

// Takes image coordinates, already mapped. PS_NULL draws nothing, and other styles come out as
// solid lines.
void PenLine(HDC dc, POINT a, POINT b) {
    HPEN pen = dc->pen;
    if (!pen || pen->style == PS_NULL) return;
    QImage* img = ImageOf(dc);
    if (!img) return;
    QRgb v = ToQt(Shown(Resolve(dc, pen->color)));
    // The width is in pixels and is not scaled by the mapping mode. Each point becomes a square of
    // w by w pixels: width 3 covers offsets -1 to 1, width 2 covers -1 to 0.
    int w = std::max(1, pen->width);
    Bresenham(a.x, a.y, b.x, b.y, [&](int x, int y) {
        for (int i = 0; i < w; ++i)
            for (int j = 0; j < w; ++j) Put(img, dc->clip, x + i - w / 2, y + j - w / 2, v);
    });
}

// Takes image coordinates with right and bottom excluded, and a colour that Resolve has already
// handled.
void FillImageRect(HDC dc, RECT r, COLORREF color) {
    QImage* img = ImageOf(dc);
    if (!img) return;
    RECT c;
    // Besides skipping empty results, this keeps the unchecked writes of the loop below inside the
    // clip.
    if (!IntersectRect(&c, &r, &dc->clip)) return;
    QRgb v = ToQt(Shown(color));
    for (int y = c.top; y < c.bottom; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(img->scanLine(y));
        std::fill(line + c.left, line + c.right, v);
    }
}

// A mapping mode may turn an axis round, so the corners are sorted again. In MM_LOENGLISH a
// logical top of 0 and bottom of 100 map to 0 and -96, and the result runs from -96 to 0 before
// the origin is added.
RECT ImageRect(HDC dc, const RECT* r) {
    POINT a = ToImage(dc, r->left, r->top), b = ToImage(dc, r->right, r->bottom);
    return RECT{std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

GdiObject* NewObject(Kind kind) {
    auto* o = new GdiObject;
    o->kind = kind;
    g_objects.insert(o);
    return o;
}

// Returned by value for static storage and never put in g_objects; the `stock` mark makes
// DeleteObject refuse it.
GdiObject StockObject(Kind kind, int style, COLORREF color, bool hollow = false, const char* face = "",
                      int height = 0, int weight = FW_NORMAL) {
    GdiObject o;
    o.kind = kind;
    o.stock = true;
    o.style = style;
    o.color = color;
    o.hollow = hollow;
    o.face = face;
    o.height = height;
    o.weight = weight;
    return o;
}

// The position in the array is the number of the stock constant, so entries cannot be reordered: 5
// is the hollow brush, 7 the black pen, 13 the system font. Fonts listed without a face are drawn
// as entry 13, because QtFontOf replaces an empty face.
GdiObject* Stock(int index) {
    static GdiObject objects[17] = {
        StockObject(Kind::Brush, 0, RGB(255, 255, 255)), StockObject(Kind::Brush, 0, RGB(192, 192, 192)),
        StockObject(Kind::Brush, 0, RGB(128, 128, 128)), StockObject(Kind::Brush, 0, RGB(64, 64, 64)),
        StockObject(Kind::Brush, 0, RGB(0, 0, 0)),       StockObject(Kind::Brush, 0, 0, true),
        StockObject(Kind::Pen, PS_SOLID, RGB(255, 255, 255)), StockObject(Kind::Pen, PS_SOLID, RGB(0, 0, 0)),
        StockObject(Kind::Pen, PS_NULL, 0),              StockObject(Kind::Font, 0, 0),
        StockObject(Kind::Font, 0, 0),                   StockObject(Kind::Font, 0, 0),
        StockObject(Kind::Font, 0, 0, false, "MS Sans Serif", 11),
        StockObject(Kind::Font, 0, 0, false, "System", 16, FW_BOLD),
        StockObject(Kind::Font, 0, 0),                   StockObject(Kind::Font, 0, 0),
        StockObject(Kind::Font, 0, 0),
    };
    if (index < 0 || index > 16) return nullptr;
    return &objects[index];
}

// The text without its '&' prefixes; `mnemonic` gets the index of the
// character a single '&' marks (the one to underline), or -1.
std::string Unprefixed(const std::string& text, int* mnemonic = nullptr) {
    // "Save &As" gives "Save As" with mnemonic 5, an index into the result and not into the input.
    // "A && B" gives "A & B" and no mnemonic. A lone '&' at the end is dropped and marks nothing.
    std::string out;
    if (mnemonic) *mnemonic = -1;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out += '&', ++i;
            } else if (mnemonic && *mnemonic < 0 && i + 1 < text.size()) {
                *mnemonic = static_cast<int>(out.size());
            }
            continue;
        }
        out += text[i];
    }
    return out;
}

}  // namespace

// ---- surfaces and fonts ----

QImage* SurfaceOf(HWND window) {
    // A child window has no image of its own: it draws into that of its top level, at the origin
    // GetDC works out.
    HWND top = TopLevelOf(window);
    if (!IsWindow(top)) return nullptr;
    RECT client;
    GetClientRect(top, &client);
    // At least one pixel each way, because a QImage without area is null and has no scan lines to
    // write to.
    int w = std::max<int>(1, client.right), h = std::max<int>(1, client.bottom);
    Surface* s = SurfaceRecordOf(top);
    if (s->image.width() != w || s->image.height() != h) {
        // On a change of size the old picture stays at the top left, new area is white, and
        // whatever no longer fits is cut off.
        QImage grown(w, h, QImage::Format_RGB32);
        grown.fill(Qt::white);
        if (!s->image.isNull()) {
            QPainter p(&grown);
            p.drawImage(0, 0, s->image);
        }
        // Assigned in place, so the pointer handed out by earlier calls still names the current
        // image, though scan line pointers taken from it do not survive. The painter has ended
        // with its block before this copy.
        s->image = grown;
    }
    return &s->image;
}

QImage* MenuBarSurfaceOf(HWND window) {
    HWND top = TopLevelOf(window);
    if (!IsWindow(top) || !GetMenu(top)) return nullptr;
    RECT client;
    GetClientRect(top, &client);
    const int w = std::max<int>(1, client.right), h = GetSystemMetrics(SM_CYMENU);
    Surface* s = SurfaceRecordOf(top);
    // Unlike the client image, the strip does not keep its picture when its size changes; it
    // starts white and has to be drawn again.
    if (s->bar.width() != w || s->bar.height() != h) {
        s->bar = QImage(w, h, QImage::Format_RGB32);
        s->bar.fill(Qt::white);
    }
    return &s->bar;
}

namespace {

// The bitmap fonts of the old display, as free 3.x-compatible fonts ship
// them (Debian's fonts-wine): MS Sans Serif at 13 pixels (8 points, the
// dialogs' font) and the bold System font at 16. Their glyphs and advances
// are whole pixels, so no word has a gap a scaled outline font leaves.
struct BitmapFace {
    const char* face;   // the name a program asks for
    const char* file;
    const char* family; // the family the file names
    // Pixel sizes for which the bitmap face is used; outside them BitmapFamily returns an empty
    // name.
    int minPixels, maxPixels;
};
const BitmapFace kBitmapFaces[] = {
    {"MS Sans Serif", "/usr/share/wine/fonts/ms_sans_serif.ttf", "MS Sans Serif", 8, 14},
    {"Helv", "/usr/share/wine/fonts/ms_sans_serif.ttf", "MS Sans Serif", 8, 14},
    {"System", "/usr/share/wine/fonts/system.ttf", "System", 12, 18},
};

// The family of the bitmap face for a font object, or empty (then a
// scalable font stands in).
QString BitmapFamily(const GdiObject* font) {
    // Keyed by file and not by face, so the two faces that share a file register it once. A
    // failure is remembered too, and the file is not tried again.
    static std::unordered_map<std::string, bool> loaded;
    for (const BitmapFace& b : kBitmapFaces) {
        if (font->face != b.face) continue;
        const int pixels = std::abs(font->height);
        // MS Sans Serif at 11 pixels is within 8 to 14 and gets the bitmap face; at 20 pixels it
        // gets the scalable one.
        if (pixels < b.minPixels || pixels > b.maxPixels) return {};
        auto it = loaded.find(b.file);
        if (it == loaded.end()) it = loaded.emplace(b.file, QFontDatabase::addApplicationFont(QString::fromLatin1(b.file)) >= 0).first;
        return it->second ? QString::fromLatin1(b.family) : QString();
    }
    return {};
}

}  // namespace

QFont QtFontOf(HFONT font) {
    // Qt needs its application object before fonts can be loaded or measured, and text may be
    // measured before a window is shown.
    EnsureGuiApplication();
    // A missing font, an object of another kind and a font without a face all fall back to the
    // system font, so `font` is usable from here on.
    if (!font || font->kind != Kind::Font || font->face.empty()) font = Stock(SYSTEM_FONT);
    const QString bitmap = BitmapFamily(font);
    QFont f(bitmap.isEmpty() ? QStringLiteral("DejaVu Sans") : bitmap);
    f.setStyleHint(QFont::SansSerif);
    f.setPixelSize(std::max(6, std::abs(font->height)));
    // The System face is bold in itself; a scaled stand-in is made bold.
    f.setBold(font->weight >= FW_BOLD && bitmap != QStringLiteral("System"));
    // Without smoothing the glyph edges add no blended colours, so text keeps to the colour that
    // Shown picked for the display.
    f.setStyleStrategy(QFont::NoAntialias);
    // Without kerning the width of a line's beginning matches its place in the whole line, which
    // DrawText relies on to position the underline.
    f.setKerning(false);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

HFONT DialogFont(const char* face, int points) {
    // Shared by every dialog and never deleted by one; a deque keeps each
    // font's address while the cache grows and frees them all at exit.
    static std::deque<GdiObject> fonts;
    // Points to pixels at 96 per inch, rounded to nearest: 8 points give (768 + 36) / 72 = 11,
    // where the exact value is 10.67.
    int pixels = (points * 96 + 36) / 72;
    std::string name = face ? face : "MS Sans Serif";
    for (GdiObject& f : fonts)
        if (f.face == name && f.height == pixels) return &f;
    // Built as a stock object, so DeleteObject returns FALSE if a caller tries to delete the
    // shared font.
    return &fonts.emplace_back(StockObject(Kind::Font, 0, 0, false, name.c_str(), pixels));
}

// ---- colours and objects ----

COLORREF GetSysColor(int index) {
    // Indexed by the COLOR_ constants; BrushOfBackground uses the same 0 to 20 range. Another
    // index gives black.
    static const COLORREF colors[21] = {
        RGB(192, 192, 192), RGB(192, 192, 192), RGB(0, 0, 128),     RGB(255, 255, 255), RGB(255, 255, 255),
        RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),         RGB(0, 0, 0),       RGB(255, 255, 255),
        RGB(192, 192, 192), RGB(192, 192, 192), RGB(255, 255, 232), RGB(0, 0, 128),     RGB(255, 255, 255),
        RGB(192, 192, 192), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(0, 0, 0),
        RGB(255, 255, 255),
    };
    return index >= 0 && index <= 20 ? colors[index] : 0;
}

HGDIOBJ GetStockObject(int index) { return Stock(index); }

HPEN CreatePen(int style, int width, COLORREF color) {
    GdiObject* o = NewObject(Kind::Pen);
    o->style = style;
    // A width of zero asks for the thinnest line, which is one pixel.
    o->width = std::max(1, width);
    o->color = color;
    return o;
}

HBRUSH CreateSolidBrush(COLORREF color) {
    GdiObject* o = NewObject(Kind::Brush);
    o->color = color;
    return o;
}

HFONT CreateFont(int height, int weight, const char* face) {
    GdiObject* o = NewObject(Kind::Font);
    // Zero height, zero weight and a null or empty face each select a default, so a created font
    // always has a face and a size.
    o->height = height ? height : 13;
    o->weight = weight ? weight : FW_NORMAL;
    o->face = face && *face ? face : "MS Sans Serif";
    return o;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    if (!dc || !object) return nullptr;
    // The object's kind alone chooses the slot; the caller does not say whether it selects a pen,
    // a brush or a font.
    HGDIOBJ* slot = object->kind == Kind::Pen ? &dc->pen : object->kind == Kind::Brush ? &dc->brush : &dc->font;
    HGDIOBJ old = *slot;
    // The old object is let go before the new one is counted, so selecting the same object again
    // leaves its count as it was. The caller normally selects the returned object back before
    // deleting its own.
    if (old) --old->selected;
    *slot = object;
    ++object->selected;
    return old;
}

BOOL DeleteObject(HGDIOBJ object) {
    if (!object || object->stock || !g_objects.count(object)) return FALSE;
    // The caller must select another object or release the context first; until then the object
    // stays alive and registered.
    if (object->selected > 0) return FALSE;
    g_objects.erase(object);
    delete object;
    return TRUE;
}

// A class background is either a system colour index plus one or a brush handle. The value 6 means
// colour 5, white here; 22 to 64 name no colour and give null; anything larger is taken as a
// pointer.
HBRUSH BrushOfBackground(uintptr_t background) {
    if (background == 0) return nullptr;
    if (background <= 64) {
        static GdiObject sysBrushes[21];
        int i = static_cast<int>(background) - 1;
        if (i < 0 || i > 20) return nullptr;
        sysBrushes[i] = StockObject(Kind::Brush, 0, GetSysColor(i));
        return &sysBrushes[i];
    }
    return reinterpret_cast<HBRUSH>(background);
}

size_t GdiObjectsInUse() { return g_objects.size(); }

// ---- device contexts ----

namespace {

// A new context with the stock pen, brush and font, known until released.
HDC Opened(DeviceContext* dc) {
    // Selected through SelectObject so that the use counts go up; ReleaseDC takes them down again.
    SelectObject(dc, Stock(BLACK_PEN));
    SelectObject(dc, Stock(WHITE_BRUSH));
    SelectObject(dc, Stock(SYSTEM_FONT));
    dc->opsAtStart = g_ops;
    g_dcs.insert(dc);
    return dc;
}

}  // namespace

HDC GetDC(HWND window) {
    if (!IsWindow(window)) return nullptr;
    HWND top = TopLevelOf(window);
    auto* dc = new DeviceContext;
    dc->window = window;
    POINT p{0, 0};
    // The window's client corner in the top level's client coordinates, which are also the
    // coordinates of the image.
    MapWindowPoints(window, top, &p, 1);
    dc->origin = p;
    RECT client;
    GetClientRect(window, &client);
    OffsetRect(&client, dc->origin.x, dc->origin.y);
    dc->clip = client;
    // Cuts the clip to the client area of each ancestor, all in image coordinates. A child from x
    // = 100 to 300 in a parent whose client area ends at 250 is clipped at 250. Sibling windows
    // are not cut out.
    for (HWND w = window->parent; w; w = w->parent) {
        RECT pc;
        GetClientRect(w, &pc);
        POINT o{0, 0};
        MapWindowPoints(w, top, &o, 1);
        OffsetRect(&pc, o.x, o.y);
        IntersectRect(&dc->clip, &dc->clip, &pc);
    }
    return Opened(dc);
}

HDC GetMenuBarDC(HWND window) {
    HWND top = TopLevelOf(window);
    // A top level without a menu has no strip, so there is no context either. The origin stays at
    // zero, as the strip is an image of its own.
    if (!MenuBarSurfaceOf(top)) return nullptr;
    auto* dc = new DeviceContext;
    dc->window = top;
    dc->menuBar = true;
    RECT client;
    GetClientRect(top, &client);
    dc->clip = RECT{0, 0, std::max<LONG>(1, client.right), GetSystemMetrics(SM_CYMENU)};
    return Opened(dc);
}

int ReleaseDC(HWND, HDC dc) {
    // The lookup comes first, so a null or already released handle returns 0 without being read.
    if (!dc || !g_dcs.count(dc)) return 0;
    // Nothing is shown when no drawing took place. The window may have been destroyed while the
    // context was open, so it is checked before it is used.
    if (dc->menuBar && g_ops != dc->opsAtStart && IsWindow(dc->window)) ShowMenuBarNow(dc->window);
    // What was drawn is on the screen when the context is given back, as
    // drawing on the old display was, also in a phase that looks at no
    // messages for a while (the status line of a long step).
    else if (g_ops != dc->opsAtStart && IsWindow(dc->window)) ShowSurfaceNow(dc->window, dc->clip);
    // Gives back the counts of whatever is selected now, so the objects can be deleted afterwards.
    if (dc->pen) --dc->pen->selected;
    if (dc->brush) --dc->brush->selected;
    if (dc->font) --dc->font->selected;
    g_dcs.erase(dc);
    delete dc;
    return 1;
}

size_t DeviceContextsInUse() { return g_dcs.size(); }

HDC BeginPaint(HWND window, PAINTSTRUCT* ps) {
    if (!IsWindow(window)) return nullptr;
    HDC dc = GetDC(window);
    // In client coordinates; BeginPaint shifts a copy for the clip and reports this one to the
    // caller. With nothing marked invalid the whole client area is painted.
    RECT update = window->update;
    if (!window->invalid) GetClientRect(window, &update);
    RECT u = update;
    OffsetRect(&u, dc->origin.x, dc->origin.y);
    // Painting outside the update area is cut off, so the handler may redraw everything without
    // touching the rest.
    IntersectRect(&dc->clip, &dc->clip, &u);
    bool erase = window->erase;
    // Cleared before the erase message goes out, so that an invalidation made by its handler
    // remains for a later paint and is not wiped here.
    window->invalid = false;
    window->erase = false;
    BOOL erased = FALSE;
    if (erase) erased = SendMessage(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? TRUE : FALSE;
    // The erase flag is passed on only when erasing was due and the handler of WM_ERASEBKGND
    // returned zero; the painter then has to clear the background itself.
    if (ps) *ps = PAINTSTRUCT{dc, erase && !erased, update};
    return dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* ps) {
    // Releasing the context is what puts the painted area on the screen, so each BeginPaint needs
    // its EndPaint.
    if (ps) ReleaseDC(window, ps->hdc);
    return TRUE;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
    if (!dc) return 0;
    COLORREF old = dc->text;
    // Stored as given. A palette index is resolved when text is drawn, against the palette
    // selected at that moment.
    dc->text = color;
    return old;
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
    if (!dc) return 0;
    COLORREF old = dc->bk;
    dc->bk = color;
    return old;
}

int SetBkMode(HDC dc, int mode) {
    if (!dc) return 0;
    int old = dc->bkMode;
    dc->bkMode = mode;
    return old;
}

// ---- lines and shapes ----

DWORD MoveTo(HDC dc, int x, int y) {
    if (!dc) return 0;
    POINT old = dc->pos;
    dc->pos = POINT{x, y};
    // x goes in the low word and y in the high word, 16 bits each: (5, 3) returns 0x00030005.
    // MoveToEx gives the full values.
    return static_cast<DWORD>(static_cast<WORD>(old.x) | (static_cast<DWORD>(static_cast<WORD>(old.y)) << 16));
}

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
    if (!dc) return FALSE;
    if (previous) *previous = dc->pos;
    dc->pos = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
    if (!dc) return FALSE;
    PenLine(dc, ToImage(dc, dc->pos.x, dc->pos.y), ToImage(dc, x, y));
    // The end point was not plotted, but it becomes the position, so the next LineTo starts by
    // plotting it.
    dc->pos = POINT{x, y};
    Touch(dc);
    return TRUE;
}

BOOL Polyline(HDC dc, const POINT* points, int count) {
    if (!dc || !points || count < 2) return FALSE;
    // The current position is neither used nor moved. Each segment leaves its end to the next one,
    // so the very last point stays unplotted.
    for (int i = 1; i < count; ++i)
        PenLine(dc, ToImage(dc, points[i - 1].x, points[i - 1].y), ToImage(dc, points[i].x, points[i].y));
    Touch(dc);
    return TRUE;
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
    if (!dc || !points || count < 2) return FALSE;
    QImage* img = ImageOf(dc);
    if (!img) return FALSE;
    std::vector<POINT> dev(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) dev[i] = ToImage(dc, points[i].x, points[i].y);
    // The interior goes first so that the outline lies over its edge. The painter ends with this
    // block, before PenLine writes to the scan lines directly.
    if (dc->brush && !dc->brush->hollow) {
        QPolygon poly;
        for (const POINT& p : dev) poly << QPoint(p.x, p.y);
        QPainter painter(img);
        painter.setRenderHint(QPainter::Antialiasing, false);
        painter.setClipRect(QRect(dc->clip.left, dc->clip.top, dc->clip.right - dc->clip.left,
                                  dc->clip.bottom - dc->clip.top));
        QColor c = QColor::fromRgb(ToQt(Shown(Resolve(dc, dc->brush->color))));
        painter.setPen(Qt::NoPen);
        painter.setBrush(c);
        painter.drawPolygon(poly, Qt::OddEvenFill);
    }
    // The remainder leads the last point back to the first: three points give the edges 0-1, 1-2
    // and 2-0.
    for (int i = 0; i < count; ++i) PenLine(dc, dev[i], dev[(i + 1) % count]);
    Touch(dc);
    return TRUE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    if (!dc) return FALSE;
    RECT in{left, top, right, bottom};
    RECT r = ImageRect(dc, &in);
    bool pen = dc->pen && dc->pen->style != PS_NULL;
    if (dc->brush && !dc->brush->hollow) {
        COLORREF c = Resolve(dc, dc->brush->color);
        // For 0, 0, 10, 10 with a pen the fill covers 1 to 8 and the outline lies on 0 and 9.
        // Without a pen the fill covers 0 to 8, one pixel short at the right and bottom, as in
        // GDI.
        if (pen) FillImageRect(dc, RECT{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, c);
        else FillImageRect(dc, RECT{r.left, r.top, r.right - 1, r.bottom - 1}, c);
    }
    if (pen && r.right > r.left && r.bottom > r.top) {
        POINT a{r.left, r.top}, b{r.right - 1, r.top}, c{r.right - 1, r.bottom - 1}, d{r.left, r.bottom - 1};
        // The four sides run round in one direction, so the corner each one leaves out is plotted
        // by the next.
        PenLine(dc, a, b);
        PenLine(dc, b, c);
        PenLine(dc, c, d);
        PenLine(dc, d, a);
        // In a rectangle of one pixel all four sides have no length and plot nothing; this segment
        // plots that pixel.
        if (r.right - r.left == 1 || r.bottom - r.top == 1) PenLine(dc, c, POINT{c.x + 1, c.y});
    }
    Touch(dc);
    return TRUE;
}

// Uses the brush passed in and not the selected one, draws no outline and leaves out the right and
// bottom edges.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (!dc || !rect || !brush || brush->hollow) return 0;
    FillImageRect(dc, ImageRect(dc, rect), Resolve(dc, brush->color));
    Touch(dc);
    return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (!dc || !rect || !brush || brush->hollow) return 0;
    RECT r = ImageRect(dc, rect);
    COLORREF c = Resolve(dc, brush->color);
    // The frame is one pixel thick whatever the mapping mode, and lies inside the rectangle; the
    // interior is left alone.
    FillImageRect(dc, RECT{r.left, r.top, r.right, r.top + 1}, c);
    FillImageRect(dc, RECT{r.left, r.bottom - 1, r.right, r.bottom}, c);
    FillImageRect(dc, RECT{r.left, r.top, r.left + 1, r.bottom}, c);
    FillImageRect(dc, RECT{r.right - 1, r.top, r.right, r.bottom}, c);
    Touch(dc);
    return 1;
}

int DrawFocusRect(HDC dc, const RECT* rect) {
    if (!dc || !rect) return 0;
    QImage* img = ImageOf(dc);
    if (!img) return 0;
    RECT r = ImageRect(dc, rect);
    // Every other pixel of the outline inverted, as the focus mark is drawn (twice removes it).
    auto flip = [&](int x, int y) {
        if (x < dc->clip.left || x >= dc->clip.right || y < dc->clip.top || y >= dc->clip.bottom) return;
        QRgb& px = reinterpret_cast<QRgb*>(img->scanLine(y))[x];
        px = qRgb(255 - qRed(px), 255 - qGreen(px), 255 - qBlue(px));
    };
    for (int x = r.left; x < r.right; x += 2) {
        flip(x, r.top);
        // In a rectangle one pixel high the top and bottom rows are the same, and a second
        // inversion would undo the first.
        if (r.bottom - 1 > r.top) flip(x, r.bottom - 1);
    }
    // Starts two rows down, since the loop above has already done the corners; this keeps the
    // every other pixel pattern along the left edge.
    for (int y = r.top + 2; y < r.bottom - 1; y += 2) {
        flip(r.left, y);
        if (r.right - 1 > r.left) flip(r.right - 1, y);
    }
    Touch(dc);
    return 1;
}

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
    if (!dc) return CLR_INVALID;
    QImage* img = ImageOf(dc);
    POINT p = ToImage(dc, x, y);
    if (!img || p.x < dc->clip.left || p.x >= dc->clip.right || p.y < dc->clip.top || p.y >= dc->clip.bottom)
        return CLR_INVALID;
    // The caller gets the colour really shown, which may differ from the one asked for: with the
    // 16 colour table RGB(200, 200, 200) returns RGB(192, 192, 192).
    COLORREF shown = Shown(Resolve(dc, color));
    Put(img, dc->clip, p.x, p.y, ToQt(shown));
    Touch(dc);
    return shown;
}

COLORREF GetPixel(HDC dc, int x, int y) {
    if (!dc) return CLR_INVALID;
    QImage* img = ImageOf(dc);
    POINT p = ToImage(dc, x, y);
    if (!img || p.x < dc->clip.left || p.x >= dc->clip.right || p.y < dc->clip.top || p.y >= dc->clip.bottom)
        return CLR_INVALID;
    // Reads back what was stored, so on a palette display this is the colour after matching.
    QRgb v = img->pixel(p.x, p.y);
    return RGB(qRed(v), qGreen(v), qBlue(v));
}

void LineDDA(int x1, int y1, int x2, int y2, LINEDDAPROC proc, LPARAM data) {
    if (!proc) return;
    // Works on plain numbers without a context or mapping. The procedure gets the first point but
    // not the last.
    Bresenham(x1, y1, x2, y2, [&](int x, int y) { proc(x, y, data); });
}

// ---- text ----

namespace {

// x and y are the top left of the text in image pixels, and `clipTo`, when given, narrows the
// context's clip.
void DrawTextAt(HDC dc, int x, int y, const QString& s, const RECT* clipTo) {
    QImage* img = ImageOf(dc);
    if (!img) return;
    QFont font = QtFontOf(dc->font);
    QFontMetrics fm(font);
    QPainter painter(img);
    RECT clip = dc->clip;
    if (clipTo) IntersectRect(&clip, &clip, clipTo);
    painter.setClipRect(QRect(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top));
    painter.setFont(font);
    // The background box is as wide as the text's advance and one font height tall, so text drawn
    // again at the same place covers the old.
    if (dc->bkMode == OPAQUE)
        painter.fillRect(QRect(x, y, fm.horizontalAdvance(s), fm.height()), QColor::fromRgb(ToQt(Shown(Resolve(dc, dc->bk)))));
    painter.setPen(QColor::fromRgb(ToQt(Shown(Resolve(dc, dc->text)))));
    // Qt places text by its baseline, hence the ascent is added to the top edge.
    painter.drawText(x, y + fm.ascent(), s);
}

void UnderlineAt(HDC dc, int from, int to, int y, const RECT* clipTo) {
    QImage* img = ImageOf(dc);
    if (!img || to <= from) return;
    RECT clip = dc->clip;
    if (clipTo) IntersectRect(&clip, &clip, clipTo);
    QPainter painter(img);
    painter.setClipRect(QRect(clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top));
    painter.fillRect(QRect(from, y, to - from, 1), QColor::fromRgb(ToQt(Shown(Resolve(dc, dc->text)))));
}

}  // namespace

BOOL TextOut(HDC dc, int x, int y, const char* text, int length) {
    if (!dc || !text) return FALSE;
    // A negative length means the text ends at its null character. Latin-1 has one byte per
    // character, so the length counts both.
    if (length < 0) length = static_cast<int>(std::strlen(text));
    POINT p = ToImage(dc, x, y);
    DrawTextAt(dc, p.x, p.y, QString::fromLatin1(text, length), nullptr);
    Touch(dc);
    return TRUE;
}

int DrawText(HDC dc, const char* text, int length, RECT* rect, UINT format) {
    if (!dc || !text || !rect) return 0;
    if (length < 0) length = static_cast<int>(std::strlen(text));
    std::string raw(text, static_cast<size_t>(length));
    int mnemonic = -1;
    // With DT_NOPREFIX the text is taken as it is and `mnemonic` stays -1, so nothing is
    // underlined.
    QString s = QString::fromLatin1(format & DT_NOPREFIX ? raw : Unprefixed(raw, &mnemonic));
    QFontMetrics fm(QtFontOf(dc->font));
    RECT r = ImageRect(dc, rect);
    int width = r.right - r.left;
    QStringList lines;
    if (format & DT_SINGLELINE) {
        lines << s;
    } else {
        for (const QString& para : s.split('\n')) {
            if (!(format & DT_WORDBREAK)) { lines << para; continue; }
            QString line;
            for (const QString& word : para.split(' ')) {
                // Words are added while the line still fits the width. A word that is too wide by
                // itself gets its own line and is not broken.
                QString tryLine = line.isEmpty() ? word : line + ' ' + word;
                if (!line.isEmpty() && fm.horizontalAdvance(tryLine) > width) {
                    lines << line;
                    line = word;
                } else {
                    line = tryLine;
                }
            }
            lines << line;
        }
    }
    int lineH = fm.height();
    int total = lineH * static_cast<int>(lines.size());
    // Only measures: the rectangle is resized from its top left corner and nothing is drawn. Three
    // lines of 13 pixels give a bottom of top + 39.
    if (format & DT_CALCRECT) {
        int w = 0;
        for (const QString& l : lines) w = std::max(w, static_cast<int>(fm.horizontalAdvance(l)));
        rect->right = rect->left + w;
        rect->bottom = rect->top + total;
        return total;
    }
    int y = r.top;
    // Vertical placement counts for single lines only. A 13 pixel line in a 20 pixel rectangle
    // starts (20 - 13) / 2 = 3 pixels down.
    if ((format & DT_SINGLELINE) && (format & DT_VCENTER)) y = r.top + (r.bottom - r.top - lineH) / 2;
    else if ((format & DT_SINGLELINE) && (format & DT_BOTTOM)) y = r.bottom - lineH;
    RECT clip = r;
    for (const QString& l : lines) {
        int w = fm.horizontalAdvance(l);
        int x = r.left;
        if (format & DT_CENTER) x = r.left + (width - w) / 2;
        else if (format & DT_RIGHT) x = r.right - w;
        DrawTextAt(dc, x, y, l, format & DT_NOCLIP ? nullptr : &clip);
        // The mnemonic character is underlined, as the dialog manager's keys use it.
        if (mnemonic >= 0 && mnemonic < l.size() && lines.size() == 1) {
            // The widths of the text before the character and up to its end bound the underline.
            // The index refers to the whole text, so this is done only when there is a single
            // line.
            int from = x + fm.horizontalAdvance(l.left(mnemonic));
            int to = x + fm.horizontalAdvance(l.left(mnemonic + 1));
            UnderlineAt(dc, from, to, y + fm.ascent() + 1, format & DT_NOCLIP ? nullptr : &clip);
        }
        y += lineH;
    }
    Touch(dc);
    return total;
}

BOOL GetTextMetrics(HDC dc, TEXTMETRIC* tm) {
    if (!dc || !tm) return FALSE;
    QFontMetrics fm(QtFontOf(dc->font));
    tm->tmHeight = fm.height();
    tm->tmAscent = fm.ascent();
    tm->tmDescent = fm.descent();
    // The part of the cell height that goes beyond the font's nominal pixel size.
    tm->tmInternalLeading = std::max(0, fm.height() - QtFontOf(dc->font).pixelSize());
    tm->tmExternalLeading = std::max(0, fm.leading());
    // A bitmap face may carry no average of its own: the width of 'x' stands in, as it did for 3.x's fonts.
    tm->tmAveCharWidth = fm.averageCharWidth() > 0 && fm.averageCharWidth() <= fm.maxWidth() ? fm.averageCharWidth()
                                                                                             : fm.horizontalAdvance(QLatin1Char('x'));
    tm->tmMaxCharWidth = fm.maxWidth();
    return TRUE;
}

BOOL GetTextExtentPoint(HDC dc, const char* text, int length, SIZE* size) {
    if (!dc || !text || !size) return FALSE;
    if (length < 0) length = static_cast<int>(std::strlen(text));
    // Uses the font and the Latin-1 conversion that TextOut draws with, so the measured width is
    // the drawn advance. The result is in pixels and is not mapped back to logical units.
    QFontMetrics fm(QtFontOf(dc->font));
    size->cx = fm.horizontalAdvance(QString::fromLatin1(text, length));
    size->cy = fm.height();
    return TRUE;
}

DWORD GetTextExtent(HDC dc, const char* text, int length) {
    // Stays zero when the measuring call fails, so the packed result is then 0.
    SIZE s{0, 0};
    GetTextExtentPoint(dc, text, length, &s);
    return static_cast<DWORD>(static_cast<WORD>(s.cx) | (static_cast<DWORD>(static_cast<WORD>(s.cy)) << 16));
}

// ---- mapping modes ----

int SetMapMode(HDC dc, int mode) {
    if (!dc) return 0;
    int old = dc->mapMode;
    dc->mapMode = mode;
    // Fixed modes: logical units per inch at the display's 96 pixels per inch, y upwards.
    int perInch = 0;
    switch (mode) {
        case MM_LOMETRIC: perInch = 254; break;
        case MM_HIMETRIC: perInch = 2540; break;
        case MM_LOENGLISH: perInch = 100; break;
        case MM_HIENGLISH: perInch = 1000; break;
        case MM_TWIPS: perInch = 1440; break;
        default: break;
    }
    // The two modes with free extents, MM_ISOTROPIC and MM_ANISOTROPIC, take neither branch and
    // keep the extents in force until the program sets its own. Origins are not touched.
    if (mode == MM_TEXT) {
        dc->wExt = POINT{1, 1};
        dc->vExt = POINT{1, 1};
    } else if (perInch) {
        // In MM_LOENGLISH 100 units make 96 pixels, and the negative viewport extent turns the y
        // axis, so a logical y of 100 lands at -96.
        dc->wExt = POINT{perInch, perInch};
        dc->vExt = POINT{96, -96};
    }
    return old;
}

int GetMapMode(HDC dc) { return dc ? dc->mapMode : 0; }

namespace {
DWORD Pack(POINT p) {
    return static_cast<DWORD>(static_cast<WORD>(p.x) | (static_cast<DWORD>(static_cast<WORD>(p.y)) << 16));
}
// Shrinks the viewport extent in place, so the larger value is lost and the order of calls
// matters. Window 400 by 100 followed by viewport 200 by 50 stays at 200 by 50; with the viewport
// set first under a window extent of 1 by 1 it is cut to 50 by 50, and the window then makes it 50
// by 12.
void Isotropic(HDC dc) {
    if (dc->mapMode != MM_ISOTROPIC || !dc->wExt.x || !dc->wExt.y) return;
    // Same scale on both axes: the smaller one wins, signs are kept.
    double sx = std::abs(static_cast<double>(dc->vExt.x) / dc->wExt.x);
    double sy = std::abs(static_cast<double>(dc->vExt.y) / dc->wExt.y);
    if (sx > sy) dc->vExt.x = static_cast<LONG>((dc->vExt.x < 0 ? -1 : 1) * sy * std::abs(dc->wExt.x));
    else if (sy > sx) dc->vExt.y = static_cast<LONG>((dc->vExt.y < 0 ? -1 : 1) * sx * std::abs(dc->wExt.y));
}
}  // namespace

DWORD SetWindowOrg(HDC dc, int x, int y) {
    if (!dc) return 0;
    DWORD old = Pack(dc->wOrg);
    dc->wOrg = POINT{x, y};
    return old;
}

DWORD SetWindowExt(HDC dc, int x, int y) {
    // Zero is refused because LPtoDP divides by the window extent.
    if (!dc || x == 0 || y == 0) return 0;
    DWORD old = Pack(dc->wExt);
    // In the other modes the extents are fixed by SetMapMode; the call then returns the present
    // extent and changes nothing.
    if (dc->mapMode == MM_ISOTROPIC || dc->mapMode == MM_ANISOTROPIC) {
        dc->wExt = POINT{x, y};
        Isotropic(dc);
    }
    return old;
}

DWORD SetViewportOrg(HDC dc, int x, int y) {
    if (!dc) return 0;
    DWORD old = Pack(dc->vOrg);
    dc->vOrg = POINT{x, y};
    return old;
}

DWORD SetViewportExt(HDC dc, int x, int y) {
    // Zero is refused because DPtoLP divides by the viewport extent.
    if (!dc || x == 0 || y == 0) return 0;
    DWORD old = Pack(dc->vExt);
    if (dc->mapMode == MM_ISOTROPIC || dc->mapMode == MM_ANISOTROPIC) {
        dc->vExt = POINT{x, y};
        Isotropic(dc);
    }
    return old;
}

BOOL LPtoDP(HDC dc, POINT* points, int count) {
    if (!dc || !points) return FALSE;
    for (int i = 0; i < count; ++i) {
        // The 64-bit type keeps the product below from overflowing. Multiplying before dividing
        // keeps precision: in MM_LOMETRIC 508 units give 508 * 96 / 254 = 192 pixels. The result
        // is relative to the window's client area; ToImage adds the origin.
        int64_t x = points[i].x - dc->wOrg.x, y = points[i].y - dc->wOrg.y;
        points[i].x = static_cast<LONG>(x * dc->vExt.x / dc->wExt.x + dc->vOrg.x);
        points[i].y = static_cast<LONG>(y * dc->vExt.y / dc->wExt.y + dc->vOrg.y);
    }
    return TRUE;
}

BOOL DPtoLP(HDC dc, POINT* points, int count) {
    if (!dc || !points) return FALSE;
    for (int i = 0; i < count; ++i) {
        // The reverse of LPtoDP, but both divisions cut off fractions, so a round trip may lose a
        // little: in MM_LOMETRIC 10 goes to 3 pixels and comes back as 7.
        int64_t x = points[i].x - dc->vOrg.x, y = points[i].y - dc->vOrg.y;
        points[i].x = static_cast<LONG>(x * dc->wExt.x / dc->vExt.x + dc->wOrg.x);
        points[i].y = static_cast<LONG>(y * dc->wExt.y / dc->vExt.y + dc->wOrg.y);
    }
    return TRUE;
}

// ---- palettes ----

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
    if (!dc) return nullptr;
    // Null is never returned for a live context, so the result can always be selected back. The
    // display colours do not change until RealizePalette is called.
    HPALETTE old = dc->palette ? dc->palette : &DefaultPalette();
    dc->palette = palette == &DefaultPalette() ? nullptr : palette;
    return old;
}

UINT RealizePalette(HDC dc) {
    if (!dc || !dc->palette) return 0;
    SystemPalette& s = Sys();
    if (s.entries.size() != 256) return 0;  // only an 8-bit display has a palette to change
    const auto& logical = dc->palette->entries;
    // 236 is what remains of 256 slots after the 20 static colours; further logical entries are
    // left out.
    UINT n = static_cast<UINT>(std::min<size_t>(logical.size(), 236));
    // Logical entry i lands in slot 10 + i, between the two static groups.
    for (UINT i = 0; i < 236; ++i) s.entries[10 + i] = i < n ? logical[i] : PALETTEENTRY{0, 0, 0, 0};
    // Slots the logical palette leaves empty repeat its first entry, so they add no new colour.
    if (n > 0)
        for (UINT i = n; i < 236; ++i) s.entries[10 + i] = logical[0];
    // The cached answers were found among the old entries. Pixels already drawn are stored as RGB
    // and keep their colours.
    s.nearest.clear();
    return n;
}

// No realised state is kept per object, so there is nothing to reset; the result only tells
// whether a handle was given.
BOOL UnrealizeObject(HPALETTE palette) { return palette ? TRUE : FALSE; }
BOOL UnrealizeObject(HGDIOBJ object) { return object ? TRUE : FALSE; }

UINT GetNearestPaletteIndex(HPALETTE palette, COLORREF color) {
    if (!palette || palette->entries.empty()) return 0;
    COLORREF n = Nearest(palette->entries, color);
    // Nearest returns a colour and not a position, so it is looked up again; among duplicate
    // entries the lowest index is returned.
    for (size_t i = 0; i < palette->entries.size(); ++i) {
        const PALETTEENTRY& e = palette->entries[i];
        if (RGB(e.peRed, e.peGreen, e.peBlue) == n) return static_cast<UINT>(i);
    }
    return 0;
}

UINT GetSystemPaletteEntries(HDC, UINT start, UINT count, PALETTEENTRY* out) {
    SystemPalette& s = Sys();
    UINT n = 0;
    // Stops at the end of the table, and returns 0 on a display of more than 8 bits, which has no
    // entries. A null `out` only counts.
    for (; n < count && start + n < s.entries.size(); ++n)
        if (out) out[n] = s.entries[start + n];
    return n;
}

int SetStretchBltMode(HDC dc, int mode) {
    if (!dc) return 0;
    int old = dc->stretch;
    // Only stored and handed back; StretchDIBits does not read it and always samples the nearest
    // pixel.
    dc->stretch = mode;
    return old;
}

int GetStretchBltMode(HDC dc) { return dc ? dc->stretch : 0; }

// ---- bitmaps ----

namespace {

// A checked description of a caller's bitmap. `pixels` points into the caller's memory, so the
// view must not outlive the call; the table holds plain RGB colours.
struct DibView {
    int width = 0;
    int height = 0;  // rows (absolute)
    bool bottomUp = true;
    int bits = 0;
    size_t stride = 0;
    std::vector<COLORREF> table;
    const BYTE* pixels = nullptr;
};

bool ViewDib(HDC dc, const BITMAPINFO* info, const void* bits, UINT usage, DibView& v) {
    if (!info || !bits) return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biCompression != BI_RGB || h.biWidth <= 0 || h.biHeight == 0) return false;
    if (h.biBitCount != 1 && h.biBitCount != 4 && h.biBitCount != 8 && h.biBitCount != 24) return false;
    v.width = h.biWidth;
    v.height = std::abs(h.biHeight);
    // A positive height means the first row in memory is the bottom of the picture, a negative one
    // that it is the top.
    v.bottomUp = h.biHeight > 0;
    v.bits = h.biBitCount;
    // Rows are padded to four bytes: 5 pixels of 24 bits take 15 bytes and a stride of (120 + 31)
    // / 32 * 4 = 16.
    v.stride = ((static_cast<size_t>(v.width) * v.bits + 31) / 32) * 4;
    v.pixels = static_cast<const BYTE*>(bits);
    if (v.bits <= 8) {
        // Zero colours used means the full table for the depth.
        size_t colors = h.biClrUsed ? h.biClrUsed : (1u << v.bits);
        const BYTE* table = reinterpret_cast<const BYTE*>(info) + h.biSize;
        // Sized for every value a pixel can hold, so DibPixel needs no range check; entries the
        // bitmap does not supply stay black.
        v.table.resize(1u << v.bits, 0);
        for (size_t i = 0; i < colors && i < v.table.size(); ++i) {
            if (usage == DIB_PAL_COLORS) {
                // With DIB_PAL_COLORS the table holds 16-bit indexes, low byte first, into the
                // context's palette in place of colours.
                WORD index = static_cast<WORD>(table[2 * i] | (table[2 * i + 1] << 8));
                v.table[i] = Resolve(dc, PALETTEINDEX(index));
            } else {
                // Table entries are stored as blue, green, red and a spare byte, hence the
                // reversed order.
                v.table[i] = RGB(table[4 * i + 2], table[4 * i + 1], table[4 * i]);
            }
        }
    }
    return true;
}

COLORREF DibPixel(const DibView& v, const BYTE* row, int x) {
    switch (v.bits) {
        // The leftmost pixel is in the highest bit: x = 10 reads byte 1 shifted right by 5. With 4
        // bits per pixel the even x is in the high half of the byte.
        case 1: return v.table[(row[x >> 3] >> (7 - (x & 7))) & 1];
        case 4: return v.table[(row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F];
        case 8: return v.table[row[x]];
        default: return RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]);
    }
}

// Draws source row `memoryRow` of the bitmap, columns [xSrc, xSrc + wSrc), into
// image row y across [x0, x0 + wDest) by nearest pixel.
void BlitRow(HDC dc, QImage* img, const DibView& v, const BYTE* row, int xSrc, int wSrc, POINT at, int wDest) {
    if (at.y < dc->clip.top || at.y >= dc->clip.bottom || wDest <= 0 || wSrc <= 0) return;
    QRgb* line = reinterpret_cast<QRgb*>(img->scanLine(at.y));
    // Runs of one colour skip the lookup in Shown. CLR_INVALID has its high byte set and pixel
    // colours do not, so the first pixel always takes the lookup.
    COLORREF lastIn = CLR_INVALID;
    QRgb lastOut = 0;
    for (int i = 0; i < wDest; ++i) {
        int x = at.x + i;
        if (x < dc->clip.left || x >= dc->clip.right) continue;
        // Two source columns over four destination pixels give 0, 0, 1, 1. Columns outside the
        // source leave the image as it was.
        int sx = xSrc + static_cast<int>(static_cast<int64_t>(i) * wSrc / wDest);
        if (sx < 0 || sx >= v.width) continue;
        COLORREF c = DibPixel(v, row, sx);
        if (c != lastIn) {
            lastIn = c;
            lastOut = ToQt(Shown(c));
        }
        line[x] = lastOut;
    }
}

}  // namespace

int StretchDIBits(HDC dc, int xDest, int yDest, int wDest, int hDest, int xSrc, int ySrc, int wSrc, int hSrc,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD) {
    DibView v;
    if (!dc || !ViewDib(dc, info, bits, usage, v) || wDest <= 0 || hDest <= 0 || wSrc <= 0 || hSrc <= 0) return 0;
    QImage* img = ImageOf(dc);
    if (!img) return 0;
    // Both corners are mapped, so the mapping mode scales the picture; a mapping that gives no
    // positive size draws nothing.
    POINT a = ToImage(dc, xDest, yDest), b = ToImage(dc, xDest + wDest, yDest + hDest);
    int dw = b.x - a.x, dh = b.y - a.y;
    if (dw <= 0 || dh <= 0) return 0;
    for (int j = 0; j < dh; ++j) {
        // Source rows counted from the top of the picture; ySrc counts from its bottom when bottom-up.
        int top = v.bottomUp ? v.height - ySrc - hSrc : ySrc;
        // For a bottom-up bitmap of 100 rows with ySrc 0 and hSrc 40, `top` is 60, so the lowest
        // 40 rows of the picture are used; picture row 60 is then row 39 in memory.
        int visual = top + static_cast<int>(static_cast<int64_t>(j) * hSrc / dh);
        if (visual < 0 || visual >= v.height) continue;
        int memoryRow = v.bottomUp ? v.height - 1 - visual : visual;
        BlitRow(dc, img, v, v.pixels + v.stride * memoryRow, xSrc, wSrc, POINT{a.x, a.y + j}, dw);
    }
    Touch(dc);
    // The source height is returned even when the clip cut some or all of it off.
    return hSrc;
}

int SetDIBitsToDevice(HDC dc, int xDest, int yDest, int width, int height, int xSrc, int ySrc, UINT startScan,
                      UINT scanLines, const void* bits, const BITMAPINFO* info, UINT usage) {
    DibView v;
    if (!dc || !ViewDib(dc, info, bits, usage, v) || width <= 0 || height <= 0) return 0;
    QImage* img = ImageOf(dc);
    if (!img) return 0;
    // Only the corner is mapped; width and height stay in pixels, so the picture is never scaled.
    POINT a = ToImage(dc, xDest, yDest);
    for (int j = 0; j < height; ++j) {
        // Scan lines count from the bottom of a bottom-up bitmap; `bits` begins at startScan.
        int scan = v.bottomUp ? ySrc + height - 1 - j : ySrc + j;
        // Lets a picture arrive in bands. For 100 bottom-up rows with startScan 20 and 10 scan
        // lines, only image rows 70 to 79 are written, and the others keep what earlier bands
        // drew.
        if (scan < static_cast<int>(startScan) || scan >= static_cast<int>(startScan + scanLines)) continue;
        BlitRow(dc, img, v, v.pixels + v.stride * static_cast<size_t>(scan - startScan), xSrc, width,
                POINT{a.x, a.y + j}, width);
    }
    Touch(dc);
    return static_cast<int>(scanLines);
}

int GetDeviceCaps(HDC, int index) {
    int bits = GetDisplayBitsPerPixel();
    switch (index) {
        case HORZRES: return GetSystemMetrics(SM_CXSCREEN);
        case VERTRES: return GetSystemMetrics(SM_CYSCREEN);
        case LOGPIXELSX:
        case LOGPIXELSY: return 96;
        case RASTERCAPS: return RC_STRETCHDIB | (bits == 8 ? RC_PALETTE : 0);
        case SIZEPALETTE: return bits <= 8 ? (1 << bits) : 0;
        // The static colours at both ends, which leaves the 236 slots that RealizePalette fills.
        case NUMRESERVED: return bits == 8 ? 20 : 0;
        default: return GetDisplayDeviceCaps(index);
    }
}

// Takes client pixels without a context, so neither a mapping mode nor the clip of parent windows
// plays a part; points outside the client area or the image give CLR_INVALID.
COLORREF GetWindowPixel(HWND window, int x, int y) {
    if (!IsWindow(window)) return CLR_INVALID;
    RECT client;
    GetClientRect(window, &client);
    if (x < 0 || y < 0 || x >= client.right || y >= client.bottom) return CLR_INVALID;
    HWND top = TopLevelOf(window);
    POINT p{x, y};
    MapWindowPoints(window, top, &p, 1);
    QImage* img = SurfaceOf(window);
    int ix = p.x, iy = p.y;
    if (!img || ix < 0 || iy < 0 || ix >= img->width() || iy >= img->height()) return CLR_INVALID;
    QRgb v = img->pixel(ix, iy);
    return RGB(qRed(v), qGreen(v), qBlue(v));
}

// Two readings that differ mean that something was drawn between them.
unsigned long GdiOperationCount() { return g_ops.load(); }

}  // namespace plat
