// Drawing objects of the framework: points and rectangles, brushes, fonts, device
// contexts and the paint context. A CGdiObject owns its handle and deletes it with
// itself; FromHandle gives a temporary wrapper that the framework owns and frees when the
// handle goes away. A CDC either paints on a window (inside painting) or only collects
// settings (the device context of a control-colour message, whose text colour,
// background colour and mode, font and brush decide how the control is drawn).
#pragma once

#include "platform/mfc/afx_object.h"
#include "platform/mfc/winuser.h"

class CWnd;
class CDC;

class CPoint : public POINT {
  public:
    CPoint() = default;
    CPoint(int x_, int y_) { x = x_, y = y_; }
    CPoint(POINT p) : POINT(p) {}  // NOLINT
    explicit CPoint(LPARAM lp) { x = GET_X_LPARAM(lp), y = GET_Y_LPARAM(lp); }
    friend bool operator==(const CPoint& a, const CPoint& b) { return a.x == b.x && a.y == b.y; }
};

class CSize : public SIZE {
  public:
    CSize() = default;
    CSize(int cx_, int cy_) { cx = cx_, cy = cy_; }
};

class CRect : public RECT {
  public:
    CRect() = default;
    CRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    CRect(const RECT& r) : RECT(r) {}  // NOLINT
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    bool IsRectEmpty() const { return right <= left || bottom <= top; }
    // Inside means left <= x < right and top <= y < bottom, as on Windows.
    BOOL PtInRect(POINT p) const {
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    void SetRectEmpty() { left = top = right = bottom = 0; }
    operator LPRECT() { return this; }
    operator const RECT*() const { return this; }
};

class CGdiObject : public CObject {
    DECLARE_DYNAMIC(CGdiObject)

  public:
    HGDIOBJ m_hObject = nullptr;
    CGdiObject() = default;
    ~CGdiObject() override;  // deletes an owned handle
    CGdiObject(const CGdiObject&) = delete;
    CGdiObject& operator=(const CGdiObject&) = delete;
    HGDIOBJ GetSafeHandle() const { return m_hObject; }
    BOOL Attach(HGDIOBJ object);
    HGDIOBJ Detach();
    // Frees the handle now; FALSE when there is none.
    BOOL DeleteObject();

  protected:
    bool temporary_ = false;
    friend struct GdiTemporaries;
};

class CBrush : public CGdiObject {
    DECLARE_DYNAMIC(CBrush)

  public:
    CBrush() = default;
    explicit CBrush(COLORREF color) { CreateSolidBrush(color); }
    // FALSE when the object already holds a brush.
    BOOL CreateSolidBrush(COLORREF color);
    operator HBRUSH() const { return static_cast<HBRUSH>(m_hObject); }
    static CBrush* FromHandle(HBRUSH brush);
};

class CFont : public CGdiObject {
    DECLARE_DYNAMIC(CFont)

  public:
    // `pointSize` in tenths of a point at the screen's 96 dots per inch (90: 9-point, a
    // 12-pixel character height); `faceName` GBK, e.g. "宋体", mapped to an installed
    // font with Chinese glyphs. FALSE when the object already holds a font.
    BOOL CreatePointFont(int pointSize, LPCSTR faceName, CDC* dc = nullptr);
    BOOL CreateFontIndirect(const LOGFONT* description);
    // Fills the full description; returns sizeof(LOGFONT), 0 without a font.
    int GetLogFont(LOGFONT* description) const;
    operator HFONT() const { return static_cast<HFONT>(m_hObject); }
    static CFont* FromHandle(HFONT font);
};

class CDC : public CObject {
    DECLARE_DYNAMIC(CDC)

  public:
    HDC m_hDC = nullptr;
    CDC() = default;
    ~CDC() override = default;
    CDC(const CDC&) = delete;
    CDC& operator=(const CDC&) = delete;
    // The wrapper of a device context the framework handed out (null for null).
    static CDC* FromHandle(HDC dc);
    HDC GetSafeHdc() const { return m_hDC; }

    COLORREF SetTextColor(COLORREF color);  // returns the previous value
    COLORREF GetTextColor() const;
    COLORREF SetBkColor(COLORREF color);
    COLORREF GetBkColor() const;
    int SetBkMode(int mode);  // TRANSPARENT or OPAQUE
    int GetBkMode() const;
    // Selects a font or brush; returns the one selected before (a temporary wrapper).
    CFont* SelectObject(CFont* font);
    CBrush* SelectObject(CBrush* brush);
    HGDIOBJ SelectObject(HGDIOBJ object);
    CGdiObject* SelectStockObject(int object);

    BOOL DrawIcon(int x, int y, HICON icon);
    BOOL DrawIcon(POINT p, HICON icon) { return DrawIcon(p.x, p.y, icon); }
    void FillSolidRect(const RECT* rect, COLORREF color);
    void FillSolidRect(int x, int y, int cx, int cy, COLORREF color);
    int FillRect(const RECT* rect, CBrush* brush);
    BOOL TextOut(int x, int y, LPCSTR text, int length);
};

// Opens painting of a window inside its WM_PAINT handler and ends it with itself.
// Outside painting its drawing calls do nothing.
class CPaintDC : public CDC {
    DECLARE_DYNAMIC(CPaintDC)

  public:
    explicit CPaintDC(CWnd* wnd);
    ~CPaintDC() override;
    PAINTSTRUCT m_ps;

  protected:
    HWND m_hWnd = nullptr;
};

// A device context for drawing in a window's client area outside painting: it collects
// settings; drawing reaches the window at its next paint only through invalidation.
class CClientDC : public CDC {
    DECLARE_DYNAMIC(CClientDC)

  public:
    explicit CClientDC(CWnd* wnd);
    ~CClientDC() override;

  protected:
    HWND m_hWnd = nullptr;
};
