// CMyEdit: colours and font of the styled edit control.
#include "ui/my_edit.h"

IMPLEMENT_DYNAMIC(CMyEdit, CEdit)

BEGIN_MESSAGE_MAP(CMyEdit, CEdit)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

CMyEdit::CMyEdit()
    : textColor(GetSysColor(COLOR_WINDOWTEXT)), backColor(GetSysColor(COLOR_WINDOW)) {
    editFont.CreatePointFont(90, "宋体");
    backBrush.CreateSolidBrush(backColor);
}

// Members go in reverse order: the brush first, then the font.
CMyEdit::~CMyEdit() = default;

void CMyEdit::SetBkColor(COLORREF color) {
    backColor = color;
    backBrush.DeleteObject();
    backBrush.CreateSolidBrush(color);
    Invalidate(TRUE);
}

void CMyEdit::SetTextColor(COLORREF color) {
    textColor = color;
    Invalidate(TRUE);
}

void CMyEdit::SetLogFont(const LOGFONT& description) {
    editFont.DeleteObject();
    editFont.CreateFontIndirect(&description);
    SetFont(&editFont, TRUE);
    Invalidate(TRUE);
}

bool CMyEdit::GetLogFont(LOGFONT& description) const {
    return editFont.GetLogFont(&description) != 0;
}

HBRUSH CMyEdit::CtlColor(CDC* dc, UINT /*ctlColor*/) {
    dc->SetTextColor(textColor);
    dc->SetBkColor(backColor);
    return backBrush;
}
