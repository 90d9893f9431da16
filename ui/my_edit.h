// CMyEdit: an edit control drawn in its own text and background colours, answering the
// control-colour message its dialog reflects to it. The main window's six display fields
// are CMyEdit controls; their read-only style comes from the dialog template.
#pragma once

#include "platform/mfc/afxwin.h"

class CMyEdit : public CEdit {
    DECLARE_DYNAMIC(CMyEdit)

  public:
    CMyEdit();
    ~CMyEdit() override;

    // The setters repaint through the control's window: call them once it is attached.
    void SetBkColor(COLORREF color);
    void SetTextColor(COLORREF color);
    void SetLogFont(const LOGFONT& description);
    bool GetLogFont(LOGFONT& description) const;

  protected:
    // Reflected control-colour message: the same answer for editable and read-only
    // fields (the latter ask with the static kind).
    afx_msg HBRUSH CtlColor(CDC* dc, UINT ctlColor);

    DECLARE_MESSAGE_MAP()

  private:
    COLORREF textColor;
    COLORREF backColor;
    CFont editFont;    // reaches the window only through SetLogFont
    CBrush backBrush;  // always a solid brush in backColor

    friend struct ConverterDialogProbe;
};
