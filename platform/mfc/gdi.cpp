// Drawing objects: brushes, fonts, device contexts, icons and cursors, system colours
// and metrics, and their Qt counterparts. Handles are addresses of records kept in
// registries, so a stale or foreign handle is recognised and refused.
#include <QApplication>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QPainter>
#include <QPalette>
#include <QScreen>
#include <QStyle>
#include <cstring>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include "platform/mfc/internal.h"
#include "platform/win32/codepage.h"
#include "platform/win32/last_error.h"
#include "platform/win32/module.h"

using namespace mfc::detail;

namespace mfc::detail {
namespace {

// Keeps brushes, fonts, device contexts, icons and cursors in three tables that own their records,
// each record keyed by its own address. Creating functions put a record in and return that address
// as the handle; Gdi, Dc and Icon look a handle up without dereferencing it and give null when it
// is not there. The bridge functions build on these lookups to give Qt objects, mostly with a
// fallback for unknown handles, and the flat Windows-style calls sit on top. Objects that are
// cached and handed out repeatedly carry a stock or shared flag, which makes the deleting calls
// refuse them.
std::unordered_map<void*, std::unique_ptr<GdiObject>>& GdiObjects() {
    static std::unordered_map<void*, std::unique_ptr<GdiObject>> objects;
    return objects;
}
std::unordered_map<void*, std::unique_ptr<DcObject>>& DcObjects() {
    static std::unordered_map<void*, std::unique_ptr<DcObject>> objects;
    return objects;
}
// Icons and cursors share this table, which is why either kind of handle can be given to Icon,
// DestroyCursor and CursorFromHandle.
std::unordered_map<void*, std::unique_ptr<IconObject>>& IconObjects() {
    static std::unordered_map<void*, std::unique_ptr<IconObject>> objects;
    return objects;
}

// The address is taken before the move. It stays the same when the table grows, since the map
// moves only the unique_ptr and not the object.
GdiObject* Register(std::unique_ptr<GdiObject> object) {
    GdiObject* raw = object.get();
    GdiObjects()[raw] = std::move(object);
    return raw;
}

// Makes each stock object on first request and returns the same record afterwards. The plain
// pointers kept here stay valid because DeleteObject refuses records marked stock.
GdiObject* Stock(int which) {
    static std::map<int, GdiObject*> stock;
    auto& slot = stock[which];
    if (!slot) {
        auto o = std::make_unique<GdiObject>();
        o->stock = true;
        o->kind = GdiObject::Brush;
        switch (which) {
            case NULL_BRUSH:
                // BrushColor reports false for this mark, so a caller paints nothing instead of
                // using the default colour of the record.
                o->nullBrush = true;
                break;
            case WHITE_BRUSH:
                o->color = RGB(255, 255, 255);
                break;
            case LTGRAY_BRUSH:
                o->color = RGB(192, 192, 192);
                break;
            case GRAY_BRUSH:
                o->color = RGB(128, 128, 128);
                break;
            case DKGRAY_BRUSH:
                o->color = RGB(64, 64, 64);
                break;
            case BLACK_BRUSH:
                o->color = RGB(0, 0, 0);
                break;
            case SYSTEM_FONT:
            case DEFAULT_GUI_FONT:
                o->kind = GdiObject::Font;
                o->logFont = LogFontFor("\xcb\xce\xcc\xe5", 9);  // the dialog font
                // Derived from logFont so that GetObject, which copies logFont, and
                // FontFromHandle, which returns font, describe the same font.
                o->font = QFontFromLogFont(o->logFont);
                break;
            default:
                // The unfinished record is freed here without having been registered. The empty
                // slot stays in the map, and a later request for the same number ends here again.
                return nullptr;
        }
        slot = Register(std::move(o));
    }
    return slot;
}

// "宋体" and its relatives are Song faces; everything else maps to the sans face. Both
// come from fonts-noto-cjk, so Chinese glyphs are always there.
QString FamilyFor(const QString& face) {
    static const QStringList song = {QStringLiteral("宋体"),   QStringLiteral("新宋体"),
                                     QStringLiteral("SimSun"), QStringLiteral("NSimSun"),
                                     QStringLiteral("仿宋"),   QStringLiteral("FangSong")};
    const QStringList families = QFontDatabase::families();
    // Returns the first of the names that is installed, or an empty string when none is.
    auto pick = [&](std::initializer_list<const char*> names) -> QString {
        for (const char* n : names)
            if (families.contains(QLatin1String(n), Qt::CaseInsensitive)) return QLatin1String(n);
        return QString();
    };
    QString family;
    // The Song list is tested first, so "SimSun" becomes "Noto Serif CJK SC" even where SimSun
    // itself is installed. Any other installed face is used as it is, and only the rest goes to
    // the sans face.
    if (song.contains(face, Qt::CaseInsensitive))
        family = pick({"Noto Serif CJK SC", "Noto Sans CJK SC"});
    else if (families.contains(face, Qt::CaseInsensitive) && !face.isEmpty())
        family = face;
    else
        family = pick({"Noto Sans CJK SC", "Noto Serif CJK SC"});
    // With neither Noto family installed, the system's general font keeps the result from being
    // empty.
    return family.isEmpty() ? QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()
                            : family;
}

}  // namespace

GdiObject* Gdi(HGDIOBJ handle) {
    auto it = GdiObjects().find(handle);
    return it == GdiObjects().end() ? nullptr : it->second.get();
}

HBRUSH NewBrush(COLORREF color) {
    auto o = std::make_unique<GdiObject>();
    o->kind = GdiObject::Brush;
    // Keeps the three colour bytes and drops the top one: 0x02FFFFFF is stored as 0xFFFFFF.
    o->color = color & 0xFFFFFF;
    return static_cast<HBRUSH>(static_cast<void*>(Register(std::move(o))));
}

QFont QFontFromLogFont(const LOGFONT& lf) {
    // The buffer is one byte longer than the field and zeroed, so a face name that fills all
    // LF_FACESIZE bytes still ends in a zero.
    char face[LF_FACESIZE + 1] = {};
    std::memcpy(face, lf.lfFaceName, LF_FACESIZE);
    QFont f(FamilyFor(ToQt(face)));
    // Windows distinguishes cell height (positive) from character height (negative); here both are
    // taken by magnitude as the pixel size, so -12 and 12 give the same font.
    const LONG h = lf.lfHeight < 0 ? -lf.lfHeight : lf.lfHeight;
    // Qt accepts only a pixel size above zero, so a height of 0, which asks for a default, becomes
    // 12.
    f.setPixelSize(h == 0 ? 12 : static_cast<int>(h));
    // A weight outside this range, such as 0 for "don't care", leaves the normal weight of the
    // QFont.
    if (lf.lfWeight >= 100 && lf.lfWeight <= 900)
        f.setWeight(static_cast<QFont::Weight>(lf.lfWeight));
    f.setItalic(lf.lfItalic != 0);
    f.setUnderline(lf.lfUnderline != 0);
    f.setStrikeOut(lf.lfStrikeOut != 0);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

HFONT NewFont(const LOGFONT& lf) {
    auto o = std::make_unique<GdiObject>();
    o->kind = GdiObject::Font;
    // The description is kept beside the finished QFont because GetObject must return what the
    // caller passed in, not the family that was substituted for it.
    o->logFont = lf;
    o->font = QFontFromLogFont(lf);
    return static_cast<HFONT>(static_cast<void*>(Register(std::move(o))));
}

LOGFONT LogFontFor(const char* gbkFace, int pointSize) {
    LOGFONT lf{};
    // Points at the screen's 96 dots per inch, rounded as MulDiv rounds.
    lf.lfHeight = -((pointSize * 96 + 36) / 72);
    lf.lfWeight = FW_NORMAL;
    lf.lfCharSet = GB2312_CHARSET;
    // One byte less than the field is copied into a zeroed structure, so the name is terminated
    // even when it is cut.
    std::strncpy(lf.lfFaceName, gbkFace ? gbkFace : "", LF_FACESIZE - 1);
    return lf;
}

// Returns one handle for each face and size, and a null face shares the entry of an empty one. The
// result is live on return, which lets FontFromHandle and DialogFont use the record without a null
// check.
HFONT DialogFontHandle(const char* gbkFace, int pointSize) {
    static std::map<std::pair<std::string, int>, HFONT> fonts;
    HFONT& slot = fonts[{gbkFace ? gbkFace : "", pointSize}];
    if (!slot || !Gdi(slot)) {
        slot = NewFont(LogFontFor(gbkFace, pointSize));
        Gdi(slot)->stock = true;  // shared by every dialog; never deleted
    }
    return slot;
}

DcObject* Dc(HDC handle) {
    auto it = DcObjects().find(handle);
    return it == DcObjects().end() ? nullptr : it->second.get();
}

HDC NewDc() {
    auto o = std::make_unique<DcObject>();
    DcObject* raw = o.get();
    DcObjects()[raw] = std::move(o);
    return reinterpret_cast<HDC>(raw);
}

// Erasing the record also destroys its painter, which ends painting on the device. An unknown
// handle changes nothing.
void FreeDc(HDC dc) {
    DcObjects().erase(dc);
}

// Gives out a reference so that the same call serves to read the widget and to set or clear it.
QWidget*& PaintingWidget() {
    static QWidget* widget = nullptr;
    return widget;
}

IconObject* Icon(HICON handle) {
    auto it = IconObjects().find(handle);
    return it == IconObjects().end() ? nullptr : it->second.get();
}

HICON NewIcon(IconObject object) {
    auto o = std::make_unique<IconObject>(std::move(object));
    IconObject* raw = o.get();
    IconObjects()[raw] = std::move(o);
    return reinterpret_cast<HICON>(raw);
}

// Loads an icon at most once per id while its handle is alive. A failed load is not remembered, so
// the next call asks ResourceIcon again. The shared mark keeps DestroyIcon from freeing an icon
// that others may have received.
HICON IconFromResource(UINT id) {
    static std::map<UINT, HICON> loaded;
    auto it = loaded.find(id);
    if (it != loaded.end() && Icon(it->second)) return it->second;
    QIcon icon = ResourceIcon(id);
    if (icon.isNull()) return nullptr;
    IconObject o;
    o.icon = icon;
    o.shared = true;
    return loaded[id] = NewIcon(std::move(o));
}

}  // namespace mfc::detail

// ---- the bridge ---------------------------------------------------------------------------
namespace mfc::bridge {

// A COLORREF holds red in its lowest byte, so 0x0000FF is pure red and becomes QColor(255, 0, 0).
QColor ToQColor(COLORREF c) {
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}
COLORREF FromQColor(const QColor& c) {
    return RGB(static_cast<BYTE>(c.red()), static_cast<BYTE>(c.green()),
               static_cast<BYTE>(c.blue()));
}

// An unknown handle or one that names a brush gets the 9-point dialog font, so a window whose font
// has been deleted still has something to draw with.
QFont FontFromHandle(HFONT font) {
    if (GdiObject* o = Gdi(font); o && o->kind == GdiObject::Font) return o->font;
    return Gdi(DialogFontHandle("\xcb\xce\xcc\xe5", 9))->font;
}

QFont DialogFont(const char* gbkFaceName, int pointSize) {
    return Gdi(DialogFontHandle(gbkFaceName, pointSize))->font;
}

QIcon IconFromHandle(HICON icon) {
    IconObject* o = Icon(icon);
    if (!o) return QIcon();
    if (o->isCursor) return QIcon(o->cursor.pixmap());
    return o->icon;
}

QCursor CursorFromHandle(HCURSOR cursor) {
    IconObject* o = Icon(cursor);
    if (!o) return QCursor(Qt::ArrowCursor);
    if (o->isCursor) return o->cursor;
    // Without an explicit hot spot Qt puts it in the middle of the pixmap.
    return QCursor(o->icon.pixmap(32, 32));
}

// Returns false, leaving *color untouched, when there is nothing to fill with: an unknown handle,
// a font or the null brush. A null color pointer is accepted for callers that only want the
// answer.
bool BrushColor(HBRUSH brush, QColor* color) {
    GdiObject* o = Gdi(brush);
    if (!o || o->kind != GdiObject::Brush || o->nullBrush) return false;
    if (color) *color = ToQColor(o->color);
    return true;
}

// Null has two meanings here: the handle is unknown, or the context is live but has no painter.
QPainter* PainterFromHdc(HDC dc) {
    DcObject* o = Dc(dc);
    return o ? o->painter.get() : nullptr;
}

DialogUnits DialogUnitsFor(const QFont& font) {
    const QFontMetrics m(font);
    const int width =
        m.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    // Windows rounds the average of the 52 letters: (width / 26 + 1) / 2.
    DialogUnits du;
    // A width of 338 is 6.5 per letter: 338 / 26 = 13, and (13 + 1) / 2 gives 7, so halves round
    // up.
    du.baseX = (width / 26 + 1) / 2;
    du.baseY = m.height();
    // Keeps both units at 1 or more, so that a font without usable metrics cannot collapse a
    // layout to zero size.
    if (du.baseX < 1) du.baseX = 1;
    if (du.baseY < 1) du.baseY = 1;
    return du;
}

}  // namespace mfc::bridge

// ---- flat GDI calls -----------------------------------------------------------------------

COLORREF GetSysColor(int index) {
    // Without a QApplication there is no application palette to ask, so a default-built one is
    // used.
    QPalette p = qobject_cast<QApplication*>(QCoreApplication::instance()) ? QApplication::palette()
                                                                           : QPalette();
    auto c = [&](QPalette::ColorRole role) {
        return mfc::bridge::FromQColor(p.color(QPalette::Active, role));
    };
    switch (index) {
        case COLOR_WINDOW:
            return c(QPalette::Base);
        case COLOR_WINDOWTEXT:
            return c(QPalette::Text);
        case COLOR_BTNFACE:
            return c(QPalette::Button);
        case COLOR_BTNTEXT:
            return c(QPalette::ButtonText);
        case COLOR_HIGHLIGHT:
            return c(QPalette::Highlight);
        case COLOR_HIGHLIGHTTEXT:
            return c(QPalette::HighlightedText);
        case COLOR_GRAYTEXT:
            // Grey text is the one colour taken from the disabled group; the helper above reads
            // the active group.
            return mfc::bridge::FromQColor(p.color(QPalette::Disabled, QPalette::Text));
        case COLOR_BTNSHADOW:
            return c(QPalette::Dark);
        case COLOR_BTNHIGHLIGHT:
            return c(QPalette::Light);
        case COLOR_BACKGROUND:
            return c(QPalette::Window);
        case COLOR_WINDOWFRAME:
            return c(QPalette::Shadow);
        case COLOR_SCROLLBAR:
            return c(QPalette::Mid);
        default:
            // An unknown index gives 0, which a caller cannot tell from black.
            return 0;
    }
}

int GetSystemMetrics(int index) {
    switch (index) {
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR:
            return 32;
        case SM_CXSMICON:
        case SM_CYSMICON:
            return 16;
        case SM_CXSCREEN:
        case SM_CYSCREEN: {
            QScreen* s = QGuiApplication::primaryScreen();
            // Sizes to work with while there is no screen to measure.
            if (!s) return index == SM_CXSCREEN ? 1024 : 768;
            return index == SM_CXSCREEN ? s->geometry().width() : s->geometry().height();
        } break;
        default:
            return 0;
    }
}

HGDIOBJ GetStockObject(int object) {
    return Stock(object);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    return NewBrush(color);
}

// Refuses unknown handles and stock objects. After a deletion the handle is no longer found, so
// FontFromHandle falls back to the dialog font for it and BrushColor returns false.
BOOL DeleteObject(HGDIOBJ object) {
    auto it = GdiObjects().find(object);
    if (it == GdiObjects().end() || it->second->stock) return FALSE;
    GdiObjects().erase(it);
    return TRUE;
}

HFONT CreateFontIndirect(const LOGFONT* description) {
    return description ? NewFont(*description) : nullptr;
}

// Works for fonts only; a brush gives 0. A null buffer asks for the size needed, and a smaller
// size copies just the leading part of the LOGFONT.
int GetObject(HGDIOBJ object, int size, LPVOID buffer) {
    GdiObject* o = Gdi(object);
    if (!o || o->kind != GdiObject::Font) return 0;
    if (!buffer) return static_cast<int>(sizeof(LOGFONT));
    const int n =
        size < static_cast<int>(sizeof(LOGFONT)) ? size : static_cast<int>(sizeof(LOGFONT));
    std::memcpy(buffer, &o->logFont, static_cast<std::size_t>(n));
    return n;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    QPainter* p = mfc::bridge::PainterFromHdc(dc);
    IconObject* o = Icon(icon);
    // Tested before the painter, so an unknown icon fails even when there is nothing to draw on.
    if (!o) return FALSE;
    if (!p) return TRUE;  // a collecting context: nothing to draw on
    const int size = GetSystemMetrics(SM_CXICON);
    p->drawPixmap(x, y, mfc::bridge::IconFromHandle(icon).pixmap(size, size));
    return TRUE;
}

// ---- cursors and icons -----------------------------------------------------------------

namespace {
HCURSOR& CurrentCursor() {
    static HCURSOR cursor = nullptr;
    return cursor;
}
// One handle is kept per shape for good. The slot needs no liveness check because DestroyCursor
// refuses shared records.
HCURSOR StandardCursor(Qt::CursorShape shape) {
    static std::map<int, HCURSOR> cursors;
    HCURSOR& slot = cursors[shape];
    if (!slot) {
        IconObject o;
        o.isCursor = true;
        o.cursor = QCursor(shape);
        o.shared = true;
        slot = NewIcon(std::move(o));
    }
    return slot;
}
}  // namespace

HCURSOR LoadCursor(HINSTANCE module, LPCSTR name) {
    const bool numbered = IS_INTRESOURCE(name);
    // A name given as text becomes id 0, which matches none of the numbers below, so with a null
    // module it ends in the error at the bottom.
    const auto id = numbered ? static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name)) : 0u;
    if (!module) {
        switch (id) {
            case 32512:
                return StandardCursor(Qt::ArrowCursor);
            case 32513:
                return StandardCursor(Qt::IBeamCursor);
            case 32514:
                return StandardCursor(Qt::WaitCursor);
            case 32515:
                return StandardCursor(Qt::CrossCursor);
            case 32649:
                return StandardCursor(Qt::PointingHandCursor);
            default:
                break;
        }
    } else if (win32::IsHelpModule(module) && id == win32::kHelpModuleHandCursor) {
        return StandardCursor(Qt::PointingHandCursor);
    }
    win32::SetLastError(1813);  // ERROR_RESOURCE_TYPE_NOT_FOUND
    return nullptr;
}

// The copy is not shared even when its source is, so the caller can and must free it with
// DestroyCursor.
HCURSOR CopyCursor(HCURSOR cursor) {
    IconObject* o = Icon(cursor);
    if (!o) return nullptr;
    IconObject copy = *o;
    copy.shared = false;
    return NewIcon(std::move(copy));
}

BOOL DestroyCursor(HCURSOR cursor) {
    IconObject* o = Icon(cursor);
    if (!o || o->shared) return FALSE;
    // Otherwise GetCursor would go on returning a handle whose record is gone. A widget already
    // showing the cursor keeps its own QCursor.
    if (CurrentCursor() == cursor) CurrentCursor() = nullptr;
    IconObjects().erase(cursor);
    return TRUE;
}

BOOL DestroyIcon(HICON icon) {
    return DestroyCursor(icon);
}

// The handle is always remembered, but a widget changes only while a message is being handled, and
// then it is the window of that message. A null or unknown cursor hides the pointer over it.
HCURSOR SetCursor(HCURSOR cursor) {
    HCURSOR previous = CurrentCursor();
    CurrentCursor() = cursor;
    if (MessageFrame* f = CurrentFrame()) {
        if (WindowRecord* r = Record(f->msg.hwnd)) {
            if (cursor && Icon(cursor)) {
                r->widget->setCursor(mfc::bridge::CursorFromHandle(cursor));
                r->cursorOverridden = true;
            } else {
                r->widget->setCursor(Qt::BlankCursor);
                r->cursorOverridden = true;
            }
        }
    }
    return previous;
}

HCURSOR GetCursor() {
    return CurrentCursor();
}

HICON LoadIcon(HINSTANCE module, LPCSTR name) {
    if (!IS_INTRESOURCE(name)) return nullptr;
    const auto id = static_cast<UINT>(reinterpret_cast<ULONG_PTR>(name));
    if (!module && id == 32512) {
        // Built on the first request and kept for the life of the program; the shared mark stops
        // DestroyIcon from freeing it.
        static HICON application = [] {
            IconObject o;
            o.icon = QApplication::style()
                         ? QApplication::style()->standardIcon(QStyle::SP_DesktopIcon)
                         : QIcon();
            o.shared = true;
            return NewIcon(std::move(o));
        }();
        return application;
    }
    // A null module with any other id passes this test and is looked up among the program's own
    // icons.
    if (module && module != win32::ProgramModule()) return nullptr;
    return IconFromResource(id);
}

int LoadString(HINSTANCE, UINT id, LPSTR buffer, int size) {
    const std::string* s = mfc::FindString(id);
    if (!s || !buffer || size <= 0) {
        // A missing string still leaves the caller with an empty, terminated buffer if there is
        // room for one.
        if (buffer && size > 0) buffer[0] = 0;
        return 0;
    }
    // One byte is held back for the terminator: an 8-byte string with size 5 gives n = 4, and the
    // zero goes to buffer[4]. The returned count leaves the terminator out.
    const int n = static_cast<int>(s->size()) < size - 1 ? static_cast<int>(s->size()) : size - 1;
    std::memcpy(buffer, s->data(), static_cast<std::size_t>(n));
    buffer[n] = 0;
    return n;
}
