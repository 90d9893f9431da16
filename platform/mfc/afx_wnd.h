// CWnd: a C++ object attached to a window of the framework. Messages made from the window
// system's events (and SendMessage) go to WindowProc, which looks up the message table
// and otherwise runs DefWindowProc; Default() runs the default processing of the message
// being handled. A control created from a dialog template has a window but no C++
// object until one attaches it (SubclassDlgItem, DDX_Control); FromHandle gives a
// framework-owned temporary object for such windows, valid while the window lives.
//
// Lifetime: destroying a window (DestroyWindow, end of a modal dialog) sends WM_DESTROY
// to it and then to its children, and WM_NCDESTROY to the children and then to it; after
// WM_NCDESTROY the object is detached (m_hWnd null) and PostNcDestroy runs, which may
// delete the object. Destroying a CWnd whose window still lives destroys the window.
// User-interface thread only.
#pragma once

#include "platform/mfc/afx_gdi.h"
#include "platform/mfc/afx_msgmap.h"
#include "platform/mfc/afxstr.h"
#include "platform/mfc/winuser.h"

class CDataExchange;
class CFont;

using TIMERPROC = void (*)(HWND, UINT, UINT_PTR, DWORD);

class CWnd : public CCmdTarget {
    DECLARE_DYNAMIC(CWnd)

  public:
    HWND m_hWnd = nullptr;

    CWnd() = default;
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND GetSafeHwnd() const { return m_hWnd; }
    operator HWND() const { return m_hWnd; }
    // The attached object of `hwnd`, else a temporary one (null for a dead handle).
    static CWnd* FromHandle(HWND hwnd);
    static CWnd* FromHandlePermanent(HWND hwnd);

    // Attaching: afterwards the window's messages come to this object. FALSE when the
    // object is attached already or the window has an object.
    BOOL Attach(HWND hwnd);
    HWND Detach();
    BOOL SubclassWindow(HWND hwnd);
    // Attaches the child of `parent` with identifier `id`; FALSE when there is none.
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();
    virtual BOOL DestroyWindow();

    // Identity and relations.
    int GetDlgCtrlID() const;
    CWnd* GetDlgItem(int id) const;  // null when no child has that identifier
    CWnd* GetParent() const;
    DWORD GetStyle() const;  // WS_* plus the control's own style bits
    DWORD GetExStyle() const;
    BOOL ModifyStyle(DWORD remove, DWORD add, UINT flags = 0);

    // State.
    BOOL EnableWindow(BOOL enable = TRUE);  // returns whether it was disabled before
    BOOL IsWindowEnabled() const;
    BOOL ShowWindow(int showCommand);  // returns whether it was visible before
    BOOL IsWindowVisible() const;
    BOOL IsIconic() const;  // minimised
    BOOL IsZoomed() const;  // maximised

    // Text, in GBK.
    void SetWindowText(LPCSTR text);
    int GetWindowText(LPSTR buffer, int size) const;  // bytes copied, always terminated
    void GetWindowText(CString& text) const;
    int GetWindowTextLength() const;
    void SetDlgItemText(int id, LPCSTR text);
    int GetDlgItemText(int id, CString& text) const;
    UINT IsDlgButtonChecked(int id) const;
    BOOL CheckDlgButton(int id, UINT check);

    // Font and icons. The font stays owned by its CFont (or by the framework for the
    // dialog font); the window only refers to it.
    void SetFont(CFont* font, BOOL redraw = TRUE);
    CFont* GetFont() const;                   // temporary wrapper; null when the window has no font
    HICON SetIcon(HICON icon, BOOL bigIcon);  // returns the previous icon
    HICON GetIcon(BOOL bigIcon) const;

    // Geometry in pixels. Client coordinates start at the client area's top-left corner.
    void GetClientRect(LPRECT rect) const;
    void GetWindowRect(LPRECT rect) const;  // screen coordinates
    void ScreenToClient(LPPOINT point) const;
    void ScreenToClient(LPRECT rect) const;
    void ClientToScreen(LPPOINT point) const;
    void ClientToScreen(LPRECT rect) const;
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    void MoveWindow(const RECT* rect, BOOL repaint = TRUE);
    // Centres over the owner (or `alternateOwner`), or on the screen without one.
    void CenterWindow(CWnd* alternateOwner = nullptr);

    // Drawing. Invalidation also refreshes the colours that the control-colour message
    // decides, so a changed colour shows at the next paint.
    void Invalidate(BOOL erase = TRUE);
    void InvalidateRect(const RECT* rect, BOOL erase = TRUE);
    void UpdateWindow();

    CWnd* SetFocus();
    static CWnd* GetFocus();

    // A timer on this window: WM_TIMER with wParam = id arrives each `elapse` ms, in any
    // running loop (modal dialogs, message boxes, the system's own pump), until KillTimer.
    // Setting an existing id restarts it. A callback is not supported: pass null.
    // Returns `id`, or 0 when the window is dead or a callback was given.
    UINT_PTR SetTimer(UINT_PTR id, UINT elapse, TIMERPROC callback);
    BOOL KillTimer(UINT_PTR id);  // FALSE when no such timer runs

    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
    // The message being handled now on this thread (innermost), with its time and the
    // pointer position in screen coordinates; a zero message outside any handler.
    static const MSG* GetCurrentMessage();

    // Data exchange: TRUE copies the controls into the fields, FALSE the fields into the
    // controls, through DoDataExchange. Bindings never fail, so the result is TRUE.
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    // Runs the message through the table, then the default processing. Public so that
    // the framework's own parts can route to it; the system's code uses SendMessage.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);

  protected:
    // Default processing of the message being handled now.
    LRESULT Default();
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Table lookup for one message: TRUE with *result when a handler ran.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    // A child's message that the parent reflects back to the child's own table.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual void DoDataExchange(CDataExchange* dx);
    // After the window is gone and the object detached.
    virtual void PostNcDestroy();

    // Default handlers: each runs the default processing. Derived handlers call them as
    // `CDialog::OnSysCommand(nID, lParam)` and so on.
    afx_msg void OnPaint();
    afx_msg void OnSysCommand(UINT id, LPARAM lParam);
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    afx_msg int OnCreate(LPCREATESTRUCT createStruct);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnLButtonUp(UINT flags, CPoint point);
    afx_msg void OnMouseMove(UINT flags, CPoint point);
    afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    afx_msg void OnSize(UINT type, int cx, int cy);
    afx_msg HBRUSH OnCtlColor(CDC* dc, CWnd* wnd, UINT ctlColor);

    DECLARE_MESSAGE_MAP()

    friend struct WindowAccess;  // the framework's internals
};

// One data exchange pass.
class CDataExchange {
  public:
    CDataExchange(CWnd* dialog, BOOL saveAndValidate)
        : m_bSaveAndValidate(saveAndValidate), m_pDlgWnd(dialog) {}
    BOOL m_bSaveAndValidate;  // TRUE: controls -> fields
    CWnd* m_pDlgWnd;
    // The dialog's control `id` (null when there is none; the binding then does nothing).
    HWND PrepareCtrl(int id);
    HWND PrepareEditCtrl(int id) { return PrepareCtrl(id); }
};

// Attaches `control` to the dialog's control `id` on the first exchange (either way).
void DDX_Control(CDataExchange* dx, int id, CWnd& control);
// The control's text <-> a string (GBK).
void DDX_Text(CDataExchange* dx, int id, CString& value);
// A check box's state (BST_UNCHECKED / BST_CHECKED) <-> an int (BOOL is an int).
void DDX_Check(CDataExchange* dx, int id, int& value);
// A list's current position (-1: none) <-> an int.
void DDX_CBIndex(CDataExchange* dx, int id, int& value);
