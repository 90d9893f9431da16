// CDialog: a modal dialog built from a registered dialog template (resources.h), on a
// real Qt window. DoModal creates the window and its controls, sends WM_CREATE
// (OnCreate; -1 aborts and DoModal returns -1), then WM_INITDIALOG (OnInitDialog, whose
// base version runs the first data exchange toward the controls), shows the window and
// runs the dialog's own modal loop until EndDialog; it then destroys the window
// (OnDestroy, PostNcDestroy) and returns the EndDialog value.
//
// Keyboard: only while the dialog's own modal loop is the innermost running loop, Enter
// gives the default push button's command (or IDOK when there is none, or the command of
// a focused push button), Escape gives IDCANCEL, and Tab moves the focus along the tab
// stops in template order. Inside the system's own pump (PeekMessage) they reach the
// focused control only.
//
// Window commands: the close box sends WM_CLOSE, whose default processing is the IDCANCEL
// command; the window manager's maximise and minimise arrive as WM_SYSCOMMAND
// (SC_MAXIMIZE, SC_MINIMIZE) through WindowProc and are undone when a handler swallows
// them. A dialog without a parent and with WS_EX_APPWINDOW is a top-level window shown on
// the task bar; template position (0,0) centres the dialog over its owner.
#pragma once

#include "platform/mfc/afx_wnd.h"

class CDialog : public CWnd {
    DECLARE_DYNAMIC(CDialog)

  public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);
    ~CDialog() override;

    // IDOK, IDCANCEL or the EndDialog value; -1 when the template is missing or
    // creation was aborted. Never re-entered on the same object.
    virtual INT_PTR DoModal();
    // Ends the modal loop with `result` once control returns to it (at once when it is
    // the innermost loop). The window stays until DoModal takes it down.
    void EndDialog(int result);
    // Base: the first data exchange toward the controls (UpdateData(FALSE)). Returning
    // TRUE gives the focus to the first tab stop.
    virtual BOOL OnInitDialog();
    // Base OnOK: UpdateData(TRUE), then EndDialog(IDOK). Base OnCancel: EndDialog(IDCANCEL).
    virtual void OnOK();
    virtual void OnCancel();

    UINT m_nIDHelp = 0;

  protected:
    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;
    LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    DECLARE_MESSAGE_MAP()

    friend struct DialogAccess;  // the framework's internals

  private:
    int endResult_ = -1;
    bool ending_ = false;
    void* loop_ = nullptr;  // the running modal loop
};
