// The control classes over their Qt widgets.
#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <cstring>

#include "platform/mfc/internal.h"
#include "platform/mfc/status_bar_widget.h"

using namespace mfc::detail;

// Each control class here is a thin shell around a Qt widget, found again through the window
// handle on every call. All Create methods end in Make, which builds the widget, attaches the
// object and then announces the window. After that, a method either casts the widget with As and
// calls Qt directly, or sends the matching Windows message to the handle. Most queries and setters
// fall back to an error value, zero or no action when the control has no window yet.
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)
IMPLEMENT_DYNAMIC(CProgressCtrl, CWnd)
IMPLEMENT_DYNAMIC(CStatusBarCtrl, CWnd)

namespace {

// Gives null both when the handle has no widget and when the widget is of another class, so one
// null check in the caller covers both cases.
template <typename T>
T* As(const CWnd* w) {
    return qobject_cast<T*>(mfc::bridge::WidgetFromHwnd(w->m_hWnd));
}

// QRect takes a width and a height where RECT holds edges: {10, 20, 110, 45} becomes position 10,
// 20 and size 100 by 25.
QRect ToRect(const RECT& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

BOOL Make(CWnd* self, CWnd* parent, WindowKind kind, DWORD style, LPCSTR text, UINT id,
          const RECT& rect) {
    // An object stands for one window at a time, so a second Create on a live control fails and
    // leaves the first window alone. A parent is required, and it must already have a widget.
    if (self->m_hWnd || !parent) return FALSE;
    QWidget* p = mfc::bridge::WidgetFromHwnd(parent->m_hWnd);
    if (!p) return FALSE;
    QWidget* w = CreateControlPixels(p, kind, style, 0, ToQt(text ? text : ""),
                                     static_cast<int>(id), ToRect(rect));
    if (!w) return FALSE;
    // Attach comes before AnnounceCreated, so that the handle already leads to this object when
    // the creation is announced.
    self->Attach(Handle(w));
    AnnounceCreated(w);
    return TRUE;
}

}  // namespace

BOOL CButton::Create(LPCSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    // The button type is a number held in the low style bits, not a set of flags, so it is masked
    // out and compared as a whole. Types other than group box and the two check box types become a
    // plain Button; the full style is still handed on.
    const DWORD type = style & BS_TYPEMASK;
    const WindowKind kind = type == BS_GROUPBOX ? WindowKind::GroupBox
                            : (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX)
                                ? WindowKind::CheckBox
                                : WindowKind::Button;
    return Make(this, parent, kind, style, caption, id, rect);
}

int CButton::GetCheck() const {
    return m_hWnd ? static_cast<int>(::SendMessage(m_hWnd, BM_GETCHECK, 0, 0)) : 0;
}
void CButton::SetCheck(int check) {
    if (m_hWnd) ::SendMessage(m_hWnd, BM_SETCHECK, static_cast<WPARAM>(check), 0);
}
UINT CButton::GetButtonStyle() const {
    return GetStyle() & BS_TYPEMASK;
}

BOOL CComboBox::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return Make(this, parent, WindowKind::ComboBox, style, "", id, rect);
}
void CComboBox::ResetContent() {
    if (auto* c = As<QComboBox>(this)) {
        // Clearing changes the current index, and Qt would signal that; the blocker keeps changes
        // made by the program from looking like a choice by the user.
        const QSignalBlocker quiet(c);
        c->clear();
    }
}
int CComboBox::AddString(LPCSTR text) {
    auto* c = As<QComboBox>(this);
    if (!c) return CB_ERR;
    const QSignalBlocker quiet(c);
    // Qt selects the first item added to an empty, non-editable combo box by itself, so the state
    // before the insertion is remembered and "no selection" is restored below. An existing
    // selection stays. The new item goes last, which is why its index is count - 1.
    const int before = c->currentIndex();
    c->addItem(ToQt(text ? text : ""));
    // A drop-down list starts with no selection, as on Windows.
    if (before < 0) c->setCurrentIndex(-1);
    return c->count() - 1;
}
int CComboBox::DeleteString(UINT index) {
    auto* c = As<QComboBox>(this);
    if (!c || static_cast<int>(index) >= c->count()) return CB_ERR;
    const QSignalBlocker quiet(c);
    c->removeItem(static_cast<int>(index));
    // The result is the number of items left, not the index removed: deleting one of three items
    // returns 2.
    return c->count();
}
int CComboBox::GetCount() const {
    auto* c = As<QComboBox>(this);
    return c ? c->count() : CB_ERR;
}
int CComboBox::SetCurSel(int index) {
    auto* c = As<QComboBox>(this);
    if (!c) return CB_ERR;
    const QSignalBlocker quiet(c);
    // An index outside the list, including -1, removes the selection and returns CB_ERR. A caller
    // that passes -1 on purpose therefore gets CB_ERR although the selection was cleared.
    if (index < 0 || index >= c->count()) {
        c->setCurrentIndex(-1);
        return CB_ERR;
    }
    c->setCurrentIndex(index);
    return index;
}
int CComboBox::GetCurSel() const {
    auto* c = As<QComboBox>(this);
    return c && c->currentIndex() >= 0 ? c->currentIndex() : CB_ERR;
}
int CComboBox::GetLBTextLen(int index) const {
    auto* c = As<QComboBox>(this);
    if (!c || index < 0 || index >= c->count()) return CB_ERR;
    // The length is counted in bytes after conversion from Qt text, without the closing null. It
    // can exceed the number of characters shown.
    return static_cast<int>(FromQt(c->itemText(index)).size());
}
int CComboBox::GetLBText(int index, LPSTR buffer) const {
    auto* c = As<QComboBox>(this);
    if (!c || !buffer || index < 0 || index >= c->count()) return CB_ERR;
    const std::string s = FromQt(c->itemText(index));
    // The copy includes the closing null and has no size limit, so the caller must supply at least
    // GetLBTextLen(index) + 1 bytes.
    std::memcpy(buffer, s.c_str(), s.size() + 1);
    return static_cast<int>(s.size());
}
void CComboBox::GetLBText(int index, CString& text) const {
    auto* c = As<QComboBox>(this);
    text =
        (c && index >= 0 && index < c->count()) ? CString(FromQt(c->itemText(index))) : CString();
}

BOOL CEdit::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return Make(this, parent, WindowKind::Edit, style, "", id, rect);
}
BOOL CEdit::SetReadOnly(BOOL readOnly) {
    // ModifyStyle stores the bit and also switches the line edit. It returns FALSE when the style
    // was already as asked, so its result is not passed on as a failure.
    return ModifyStyle(readOnly ? 0 : ES_READONLY, readOnly ? ES_READONLY : 0) || TRUE;
}
void CEdit::SetSel(int start, int end, BOOL) {
    auto* e = As<QLineEdit>(this);
    if (!e) return;
    if (start < 0) {
        e->deselect();
        return;
    }
    const int length = e->text().size();
    // A negative or too large end means the end of the text. With five characters, SetSel(0, -1)
    // gives to = 5 and selects all; a negative start instead drops the selection. Qt wants a
    // length, hence to - start.
    const int to = end < 0 || end > length ? length : end;
    e->setSelection(start, to - start);
}
void CEdit::ReplaceSel(LPCSTR text, BOOL) {
    // insert replaces the selected text, or inserts at the cursor when nothing is selected, and
    // keeps to the limit set by SetLimitText.
    if (auto* e = As<QLineEdit>(this)) e->insert(ToQt(text ? text : ""));
}
void CEdit::SetLimitText(UINT max) {
    // Zero asks for the default limit, and 32767 is QLineEdit's own default. Lowering the limit
    // below the current length cuts the text.
    if (auto* e = As<QLineEdit>(this)) e->setMaxLength(max == 0 ? 32767 : static_cast<int>(max));
}

BOOL CStatic::Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return Make(this, parent, WindowKind::Static, style, text, id, rect);
}
HICON CStatic::SetIcon(HICON icon) {
    WindowRecord* r = Record(m_hWnd);
    auto* l = As<QLabel>(this);
    if (!r || !l) return nullptr;
    // The handle is kept in the window record beside the pixmap, because a label cannot give it
    // back; GetIcon and the next SetIcon read it there.
    HICON previous = r->staticIcon;
    r->staticIcon = icon;
    l->setPixmap(mfc::bridge::IconFromHandle(icon).pixmap(32, 32));
    return previous;
}
HICON CStatic::GetIcon() const {
    WindowRecord* r = Record(m_hWnd);
    return r ? r->staticIcon : nullptr;
}

BOOL CProgressCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return Make(this, parent, WindowKind::Progress, style, "", id, rect);
}
// Both limits travel in one LPARAM, lower in the low word: 0 and 100 become 0x00640000. Limits
// beyond 16 bits need SetRange32, which goes straight to the widget.
void CProgressCtrl::SetRange(short lower, short upper) {
    if (m_hWnd)
        ::SendMessage(m_hWnd, PBM_SETRANGE, 0,
                      MAKELPARAM(static_cast<WORD>(lower), static_cast<WORD>(upper)));
}
void CProgressCtrl::SetRange32(int lower, int upper) {
    if (auto* p = As<QProgressBar>(this)) p->setRange(lower, upper);
}
void CProgressCtrl::GetRange(int& lower, int& upper) const {
    auto* p = As<QProgressBar>(this);
    lower = p ? p->minimum() : 0;
    upper = p ? p->maximum() : 0;
}
int CProgressCtrl::SetPos(int pos) {
    return m_hWnd ? static_cast<int>(::SendMessage(m_hWnd, PBM_SETPOS, static_cast<WPARAM>(pos), 0))
                  : 0;
}
int CProgressCtrl::GetPos() const {
    return m_hWnd ? static_cast<int>(::SendMessage(m_hWnd, PBM_GETPOS, 0, 0)) : 0;
}
// Reads and then writes the position, and returns what SetPos returns rather than the new
// position.
int CProgressCtrl::OffsetPos(int delta) {
    return SetPos(GetPos() + delta);
}

BOOL CStatusBarCtrl::Create(DWORD style, const RECT& rect, CWnd* parent, UINT id) {
    return Make(this, parent, WindowKind::StatusBar, style, "", id, rect);
}
BOOL CStatusBarCtrl::SetParts(int parts, int* rightEdges) {
    return m_hWnd ? static_cast<BOOL>(::SendMessage(m_hWnd, SB_SETPARTS, static_cast<WPARAM>(parts),
                                                    reinterpret_cast<LPARAM>(rightEdges)))
                  : FALSE;
}
int CStatusBarCtrl::GetParts(int parts, int* rightEdges) const {
    auto* s = As<StatusBarWidget>(this);
    if (!s) return 0;
    // Fills no more entries than the caller has room for or the bar has parts, while the result is
    // the full part count. Passing a null array is a way to ask for the count alone.
    for (int i = 0; rightEdges && i < parts && i < s->PartCount(); ++i)
        rightEdges[i] = s->RightEdge(i);
    return s->PartCount();
}
BOOL CStatusBarCtrl::SetText(LPCSTR text, int part, int type) {
    // The part number shares a word with the drawing type, so it must fit in the low byte: part 2
    // with type 0x0100 is sent as 0x0102.
    if (!m_hWnd || part < 0 || part > 255) return FALSE;
    return static_cast<BOOL>(::SendMessage(m_hWnd, SB_SETTEXTA,
                                           static_cast<WPARAM>(part | (type & 0xFF00)),
                                           reinterpret_cast<LPARAM>(text ? text : "")));
}
CString CStatusBarCtrl::GetText(int part, int* type) const {
    auto* s = As<StatusBarWidget>(this);
    // The type is written even when there is no widget, so the caller never reads an unset value.
    if (type) *type = s ? s->PartType(part) : 0;
    return s ? CString(FromQt(s->PartText(part))) : CString();
}
int CStatusBarCtrl::GetTextLength(int part, int* type) const {
    return GetText(part, type).GetLength();
}
