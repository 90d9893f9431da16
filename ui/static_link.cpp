// CStaticLink: hover, colours, cursor and click of the hyperlink control.
#include "ui/static_link.h"

#include <string>

IMPLEMENT_DYNAMIC(CStaticLink, CStatic)

BEGIN_MESSAGE_MAP(CStaticLink, CStatic)
ON_WM_NCHITTEST()
ON_WM_CTLCOLOR_REFLECT()
ON_WM_LBUTTONDOWN()
ON_WM_TIMER()
ON_WM_SETCURSOR()
END_MESSAGE_MAP()

HCURSOR CStaticLink::linkCursor = nullptr;
bool CStaticLink::linkCursorTried = false;

INT_PTR LinkTarget::Open() {
    if (text.IsEmpty()) return 0;
    return reinterpret_cast<INT_PTR>(
        ShellExecute(nullptr, "open", text, nullptr, nullptr, SW_SHOWNORMAL));
}

CStaticLink::CStaticLink(LPCSTR target, bool deleteOnDestroy)
    : linkTarget(target), deleteOnDestroy(deleteOnDestroy) {}

CStaticLink::~CStaticLink() = default;

// A static control normally lets the pointer through; answering "client" for every
// point brings the mouse and cursor messages here. The first one starts the hover.
LRESULT CStaticLink::OnNcHitTest(CPoint /*point*/) {
    if (!hovering) {
        hovering = true;
        linkColor = hoverColor;
        Invalidate(TRUE);
        SetTimer(hoverTimerId, 100, nullptr);
    }
    return HTCLIENT;
}

HBRUSH CStaticLink::CtlColor(CDC* dc, UINT /*ctlColor*/) {
    // Icons, frames and rectangles keep their usual colours; only aligned text is a link.
    if ((GetStyle() & 0xFF) > SS_RIGHT) return nullptr;
    if (!linkFont.GetSafeHandle()) {
        if (CFont* own = GetFont()) {
            LOGFONT description;
            if (own->GetLogFont(&description)) linkFont.CreateFontIndirect(&description);
        }
    }
    // Without a font of its own the control keeps whatever the device context holds.
    if (linkFont.GetSafeHandle()) dc->SelectObject(&linkFont);
    dc->SetTextColor(linkColor);
    dc->SetBkMode(TRANSPARENT);
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

void CStaticLink::OnLButtonDown(UINT /*flags*/, CPoint /*point*/) {
    if (linkTarget.text.IsEmpty()) {
        if (!linkTarget.text.LoadString(static_cast<UINT>(GetDlgCtrlID())))
            GetWindowText(linkTarget.text);
        if (linkTarget.text.IsEmpty()) return;
    }
    if (linkTarget.Open() <= 32) {
        MessageBeep(0);
        return;
    }
    linkColor = visitedColor;
    Invalidate(TRUE);
    // The button-down stays here: the static control has nothing to do with it.
}

void CStaticLink::OnTimer(UINT_PTR id) {
    const DWORD position = GetMessagePos();
    CPoint point(GET_X_LPARAM(static_cast<LPARAM>(position)),
                 GET_Y_LPARAM(static_cast<LPARAM>(position)));
    ScreenToClient(&point);
    CRect client;
    GetClientRect(&client);
    if (!client.PtInRect(point)) {
        hovering = false;
        KillTimer(hoverTimerId);
        linkColor = unvisitedColor;
        Invalidate(TRUE);
    }
    CStatic::OnTimer(id);
}

HCURSOR CStaticLink::FindHandCursor() {
    // GetWindowsDirectory writes nothing when the folder does not fit, so the buffer
    // starts empty and a folder that does not fit means no cursor.
    char folder[MAX_PATH] = {};
    const UINT length = GetWindowsDirectory(folder, sizeof folder);
    if (length == 0 || length >= sizeof folder) return nullptr;
    const std::string path = std::string(folder) + "\\winhlp32.exe";
    HMODULE help = LoadLibrary(path.c_str());
    if (!help) return nullptr;
    HCURSOR found = nullptr;
    if (HCURSOR hand = LoadCursor(help, MAKEINTRESOURCE(106))) found = CopyCursor(hand);
    FreeLibrary(help);
    return found;
}

BOOL CStaticLink::OnSetCursor(CWnd* /*wnd*/, UINT /*hitTest*/, UINT /*message*/) {
    if (!linkCursor) {
        if (linkCursorTried) return FALSE;
        linkCursor = FindHandCursor();
        linkCursorTried = true;
        if (!linkCursor) return FALSE;
    }
    SetCursor(linkCursor);
    return TRUE;
}

void CStaticLink::PostNcDestroy() {
    if (deleteOnDestroy) delete this;
}
