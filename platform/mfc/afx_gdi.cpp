// The framework's drawing classes over the GDI handles of gdi.cpp.
#include <QPainter>

#include "platform/mfc/internal.h"

using namespace mfc::detail;

// Maps the framework's brush, font and device-context classes onto handle records looked up with
// Gdi() and Dc(), so the state lives in the record and not in the C++ object. Selecting a colour,
// mode, font or brush updates the record first, and also the record's painter when there is one.
// Drawing calls then read that record and paint only through the painter, which CPaintDC creates
// while its window is being painted. Wrappers returned by the FromHandle functions are cached in
// the same records, so their lifetime follows the handle.
IMPLEMENT_DYNAMIC(CGdiObject, CObject)
IMPLEMENT_DYNAMIC(CBrush, CGdiObject)
IMPLEMENT_DYNAMIC(CFont, CGdiObject)
IMPLEMENT_DYNAMIC(CDC, CObject)
IMPLEMENT_DYNAMIC(CPaintDC, CDC)
IMPLEMENT_DYNAMIC(CClientDC, CDC)

CGdiObject::~CGdiObject() {
    // A temporary wrapper belongs to the record of the very handle it names, so deleting the
    // handle from here would turn that ownership round.
    if (!temporary_) DeleteObject();
}

// Takes ownership on success: the destructor will delete the handle. Refusing when a handle is
// already held keeps the earlier one from leaking.
BOOL CGdiObject::Attach(HGDIOBJ object) {
    if (m_hObject || !object) return FALSE;
    m_hObject = object;
    return TRUE;
}

// Gives ownership to the caller; the destructor then finds nothing to delete.
HGDIOBJ CGdiObject::Detach() {
    HGDIOBJ h = m_hObject;
    m_hObject = nullptr;
    return h;
}

BOOL CGdiObject::DeleteObject() {
    if (!m_hObject) return FALSE;
    HGDIOBJ h = m_hObject;
    // Cleared before the handle is freed, so the object never holds a dead handle and a second
    // call returns FALSE.
    m_hObject = nullptr;
    return ::DeleteObject(h);
}

// Temporary wrappers for handles the caller did not make: owned by the handle's record.
struct GdiTemporaries {
    // T is trusted when a cached wrapper is cast back, so callers must check the record's kind
    // first, as both FromHandle functions do. Repeated calls for one handle return the same
    // wrapper.
    template <typename T>
    static T* For(HGDIOBJ handle) {
        GdiObject* o = Gdi(handle);
        if (!o) return nullptr;
        if (!o->wrapper) {
            auto w = std::make_unique<T>();
            w->m_hObject = handle;
            w->temporary_ = true;
            o->wrapper = std::move(w);
        }
        return static_cast<T*>(o->wrapper.get());
    }
};

BOOL CBrush::CreateSolidBrush(COLORREF color) {
    if (m_hObject) return FALSE;
    m_hObject = ::CreateSolidBrush(color);
    return TRUE;
}

CBrush* CBrush::FromHandle(HBRUSH brush) {
    GdiObject* o = Gdi(brush);
    return o && o->kind == GdiObject::Brush ? GdiTemporaries::For<CBrush>(brush) : nullptr;
}

BOOL CFont::CreatePointFont(int pointSize, LPCSTR faceName, CDC*) {
    if (m_hObject) return FALSE;
    // The height set next is negative, which in a LOGFONT means character height without internal
    // leading. There are 720 tenths of a point to the inch, and adding 360 rounds to the nearest
    // pixel: 120 gives (11520 + 360) / 720 = 16, stored as -16.
    LOGFONT lf = LogFontFor(faceName, 0);
    // Tenths of a point at 96 dots per inch: 90 gives a 12-pixel character height.
    lf.lfHeight = -((pointSize * 96 + 360) / 720);
    m_hObject = NewFont(lf);
    return TRUE;
}

BOOL CFont::CreateFontIndirect(const LOGFONT* description) {
    if (m_hObject || !description) return FALSE;
    m_hObject = NewFont(*description);
    return TRUE;
}

int CFont::GetLogFont(LOGFONT* description) const {
    if (!m_hObject || !description) return 0;
    return ::GetObject(m_hObject, sizeof(LOGFONT), description);
}

CFont* CFont::FromHandle(HFONT font) {
    GdiObject* o = Gdi(font);
    return o && o->kind == GdiObject::Font ? GdiTemporaries::For<CFont>(font) : nullptr;
}

// ---- device contexts ------------------------------------------------------------------------

CDC* CDC::FromHandle(HDC dc) {
    DcObject* o = Dc(dc);
    if (!o) return nullptr;
    // Created on first request and then reused. CDC's destructor frees nothing, so the wrapper
    // never releases the device context it names.
    if (!o->wrapper) {
        o->wrapper = std::make_unique<CDC>();
        o->wrapper->m_hDC = dc;
    }
    return o->wrapper.get();
}

COLORREF CDC::SetTextColor(COLORREF color) {
    DcObject* o = Dc(m_hDC);
    // Stored colours are masked to 24 bits, so this failure value cannot be mistaken for a
    // previous colour set here.
    if (!o) return 0xFFFFFFFF;
    const COLORREF old = o->textColor;
    o->textColor = color & 0xFFFFFF;
    if (o->painter) o->painter->setPen(mfc::bridge::ToQColor(o->textColor));
    return old;
}
COLORREF CDC::GetTextColor() const {
    DcObject* o = Dc(m_hDC);
    return o ? o->textColor : 0;
}
COLORREF CDC::SetBkColor(COLORREF color) {
    DcObject* o = Dc(m_hDC);
    if (!o) return 0xFFFFFFFF;
    const COLORREF old = o->bkColor;
    o->bkColor = color & 0xFFFFFF;
    return old;
}
COLORREF CDC::GetBkColor() const {
    DcObject* o = Dc(m_hDC);
    return o ? o->bkColor : 0;
}
int CDC::SetBkMode(int mode) {
    DcObject* o = Dc(m_hDC);
    // An unknown mode leaves the current one in force and returns 0.
    if (!o || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
    const int old = o->bkMode;
    o->bkMode = mode;
    return old;
}
int CDC::GetBkMode() const {
    DcObject* o = Dc(m_hDC);
    return o ? o->bkMode : 0;
}

CFont* CDC::SelectObject(CFont* font) {
    return CFont::FromHandle(static_cast<HFONT>(SelectObject(font ? font->m_hObject : nullptr)));
}

CBrush* CDC::SelectObject(CBrush* brush) {
    return CBrush::FromHandle(
        static_cast<HBRUSH>(SelectObject(brush ? brush->m_hObject : nullptr)));
}

HGDIOBJ CDC::SelectObject(HGDIOBJ object) {
    DcObject* o = Dc(m_hDC);
    GdiObject* g = Gdi(object);
    if (!o || !g) return nullptr;
    // Fonts and brushes have separate slots, and the returned handle comes from the slot being
    // replaced. Whatever is not a font is handled as a brush.
    if (g->kind == GdiObject::Font) {
        HFONT old = o->font;
        o->font = static_cast<HFONT>(object);
        if (o->painter) o->painter->setFont(g->font);
        return old;
    }
    HBRUSH old = o->brush;
    o->brush = static_cast<HBRUSH>(object);
    // A default QBrush has no fill pattern, so a null brush leaves shapes unfilled.
    if (o->painter)
        o->painter->setBrush(g->nullBrush ? QBrush() : QBrush(mfc::bridge::ToQColor(g->color)));
    return old;
}

// The previous object has the same kind as the stock object just selected, but its own record
// decides which wrapper class is returned.
CGdiObject* CDC::SelectStockObject(int object) {
    HGDIOBJ previous = SelectObject(GetStockObject(object));
    GdiObject* g = Gdi(previous);
    if (!g) return nullptr;
    return g->kind == GdiObject::Font
               ? static_cast<CGdiObject*>(CFont::FromHandle(static_cast<HFONT>(previous)))
               : static_cast<CGdiObject*>(CBrush::FromHandle(static_cast<HBRUSH>(previous)));
}

BOOL CDC::DrawIcon(int x, int y, HICON icon) {
    return ::DrawIcon(m_hDC, x, y, icon);
}

void CDC::FillSolidRect(const RECT* rect, COLORREF color) {
    if (!rect) return;
    // Right and bottom are exclusive: left 10 and right 30 give a width of 20.
    FillSolidRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, color);
}

void CDC::FillSolidRect(int x, int y, int cx, int cy, COLORREF color) {
    DcObject* o = Dc(m_hDC);
    if (!o) return;
    o->bkColor = color & 0xFFFFFF;  // as on Windows, the call leaves its colour as background
    if (o->painter) o->painter->fillRect(x, y, cx, cy, mfc::bridge::ToQColor(color));
}

int CDC::FillRect(const RECT* rect, CBrush* brush) {
    DcObject* o = Dc(m_hDC);
    QColor c;
    if (!o || !rect || !brush || !mfc::bridge::BrushColor(*brush, &c)) return 0;
    // Without a painter nothing is drawn, yet the call still reports success.
    if (o->painter)
        o->painter->fillRect(rect->left, rect->top, rect->right - rect->left,
                             rect->bottom - rect->top, c);
    return 1;
}

BOOL CDC::TextOut(int x, int y, LPCSTR text, int length) {
    DcObject* o = Dc(m_hDC);
    if (!o || !text) return FALSE;
    if (!o->painter) return TRUE;
    // Copies `length` bytes because the text need not be zero-terminated. A negative length counts
    // as empty, and conversion through c_str() stops at an embedded zero byte.
    const QString s =
        ToQt(std::string(text, static_cast<std::size_t>(length < 0 ? 0 : length)).c_str());
    // Must come before the metrics are taken, since both the background box and the baseline
    // depend on this font.
    if (o->font) o->painter->setFont(mfc::bridge::FontFromHandle(o->font));
    const QFontMetrics m = o->painter->fontMetrics();
    if (o->bkMode == OPAQUE)
        o->painter->fillRect(QRect(x, y, m.horizontalAdvance(s), m.height()),
                             mfc::bridge::ToQColor(o->bkColor));
    // Needed even if SetTextColor was never called: CPaintDC stores the initial text colour in the
    // record without setting the painter's pen.
    o->painter->setPen(mfc::bridge::ToQColor(o->textColor));
    // The y argument is the top of the text, while Qt draws from the baseline: y = 20 with an
    // ascent of 11 draws at 31.
    o->painter->drawText(x, y + m.ascent(), s);
    return TRUE;
}

CPaintDC::CPaintDC(CWnd* wnd) {
    m_hWnd = wnd ? wnd->m_hWnd : nullptr;
    m_hDC = NewDc();
    m_ps.hdc = m_hDC;
    DcObject* o = Dc(m_hDC);
    QWidget* w = mfc::bridge::WidgetFromHwnd(m_hWnd);
    o->widget = w;
    o->textColor = GetSysColor(COLOR_WINDOWTEXT);
    o->bkColor = GetSysColor(COLOR_WINDOW);
    // Starts with the window's own font, so text matches the control unless the handler selects
    // another.
    if (WindowRecord* r = Record(w)) o->font = r->font;
    // Qt lets a widget be painted only inside its own paint event.
    if (w && PaintingWidget() == w) {
        o->painter = std::make_unique<QPainter>(w);
        o->painter->setFont(mfc::bridge::FontFromHandle(o->font));
        // The whole widget is reported as the area to paint, not just the part that was
        // invalidated.
        m_ps.rcPaint = RECT{0, 0, w->width(), w->height()};
    }
}

CPaintDC::~CPaintDC() {
    // Painting on the widget is finished before the record holding the painter is freed.
    if (DcObject* o = Dc(m_hDC); o && o->painter) o->painter->end();
    FreeDc(m_hDC);
}

CClientDC::CClientDC(CWnd* wnd) {
    m_hWnd = wnd ? wnd->m_hWnd : nullptr;
    m_hDC = NewDc();
    // No painter is created, so fills and text output through this context draw nothing; only the
    // settings are kept.
    if (WindowRecord* r = Record(m_hWnd)) Dc(m_hDC)->font = r->font;
}

CClientDC::~CClientDC() {
    FreeDc(m_hDC);
}
