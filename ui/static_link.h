// CStaticLink: a static text control of a dialog turned into a web link. The text is
// drawn blue, red while the pointer is over it and purple after a successful click until
// the pointer leaves; the pointer becomes the hand; a click hands the target to the
// shell's "open" verb and beeps when the shell refuses it.
#pragma once

#include "platform/mfc/afxwin.h"

// What a click on a link opens.
class LinkTarget {
  public:
    explicit LinkTarget(LPCSTR text = nullptr) : text(text) {}
    virtual ~LinkTarget() = default;
    // 0 for an empty target; otherwise the shell's result (32 or less: failure).
    virtual INT_PTR Open();

    CString text;  // GBK
};

class CStaticLink : public CStatic {
    DECLARE_DYNAMIC(CStaticLink)

  public:
    // Both links of this program pass no text and false; their dialogs set the target.
    explicit CStaticLink(LPCSTR target = nullptr, bool deleteOnDestroy = false);
    ~CStaticLink() override;

    static constexpr COLORREF unvisitedColor = RGB(0, 0, 255);
    static constexpr COLORREF visitedColor = RGB(128, 0, 128);
    static constexpr COLORREF hoverColor = RGB(255, 0, 0);

    LinkTarget linkTarget;

  protected:
    afx_msg LRESULT OnNcHitTest(CPoint point);
    afx_msg HBRUSH CtlColor(CDC* dc, UINT ctlColor);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg BOOL OnSetCursor(CWnd* wnd, UINT hitTest, UINT message);
    void PostNcDestroy() override;

    DECLARE_MESSAGE_MAP()

  private:
    COLORREF linkColor = unvisitedColor;
    CFont linkFont;  // made from the control's own font at the first paint
    bool deleteOnDestroy;
    bool hovering = false;
    int hoverTimerId = 1;

    // The hand cursor, shared by every link of the process and looked for only once.
    static HCURSOR linkCursor;
    static bool linkCursorTried;
    static HCURSOR FindHandCursor();

    friend struct ConverterDialogProbe;
};
