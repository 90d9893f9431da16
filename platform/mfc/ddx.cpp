// Data exchange bindings. None validates, so an exchange never fails.
#include <QComboBox>

#include "platform/mfc/internal.h"

using namespace mfc::detail;

// Moves values between a dialog's controls and its variables, looking each control up by id
// through PrepareCtrl. For the value functions m_bSaveAndValidate picks the direction: true reads
// the control, false writes to it. A missing control leaves the variable unchanged.
HWND CDataExchange::PrepareCtrl(int id) {
    return m_pDlgWnd ? ::GetDlgItem(m_pDlgWnd->m_hWnd, id) : nullptr;
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control) {
    // OnInitDialog and OnOK both run the exchange, so a control attached by an earlier pass is
    // skipped.
    if (control.m_hWnd) return;
    if (HWND h = dx->PrepareCtrl(id)) control.SubclassWindow(h);
}

void DDX_Text(CDataExchange* dx, int id, CString& value) {
    HWND h = dx->PrepareCtrl(id);
    if (!h) return;
    if (dx->m_bSaveAndValidate)
        CWnd::FromHandle(h)->GetWindowText(value);
    else
        ::SetWindowText(h, value);
}

void DDX_Check(CDataExchange* dx, int id, int& value) {
    HWND h = dx->PrepareCtrl(id);
    if (!h) return;
    if (dx->m_bSaveAndValidate)
        value = static_cast<int>(::SendMessage(h, BM_GETCHECK, 0, 0));
    else
        ::SendMessage(h, BM_SETCHECK, static_cast<WPARAM>(value), 0);
}

void DDX_CBIndex(CDataExchange* dx, int id, int& value) {
    HWND h = dx->PrepareCtrl(id);
    auto* c = qobject_cast<QComboBox*>(mfc::bridge::WidgetFromHwnd(h));
    if (!c) return;
    if (dx->m_bSaveAndValidate) {
        value = c->currentIndex() >= 0 ? c->currentIndex() : CB_ERR;
    } else {
        // Without the blocker, setting the index would emit currentIndexChanged as a user's choice
        // does.
        const QSignalBlocker quiet(c);
        // With 3 items, 0 to 2 select; 3 or CB_ERR becomes -1, which clears the selection.
        c->setCurrentIndex(value >= 0 && value < c->count() ? value : -1);
    }
}
