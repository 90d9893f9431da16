// CWnd: attaching objects to windows, the window procedure and message-table lookup,
// and the window operations, each acting on the widget behind the handle.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QTimer>

#include "platform/mfc/internal.h"

using namespace mfc::detail;

// Ties C++ window objects to the window records and Qt widgets behind their handles. A record
// points to the attached object and may also own a temporary wrapper; most operations find the
// record or widget from m_hWnd first and do nothing, or give a zero or null result, when there is
// none. WindowProc offers a message to OnWndMsg, which tries command routing, colour reflection or
// the message table, and DefWindowProc runs when no handler took it. The handlers at the end call
// Default, which reads the message from the current frame, so they have an effect only while a
// message is being handled.
IMPLEMENT_DYNAMIC(CWnd, CCmdTarget)

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
    // The only entry is all zeros with a null handler, so CWnd maps no message itself and the map
    // leads on to the table of CCmdTarget.
    static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, 0, nullptr}};
    static const AFX_MSGMAP map = {&CCmdTarget::GetThisMessageMap, &entries[0]};
    return &map;
}
const AFX_MSGMAP* CWnd::GetMessageMap() const {
    return GetThisMessageMap();
}

namespace {
// Gives null for a null object as well as for a handle without a widget, so callers test the
// result before using it.
QWidget* W(const CWnd* wnd) {
    return wnd ? mfc::bridge::WidgetFromHwnd(wnd->m_hWnd) : nullptr;
}
}  // namespace

CWnd::~CWnd() {
    if (m_hWnd) {
        WindowRecord* r = Record(m_hWnd);
        // A temporary wrapper made by FromHandle is not the record's permanent object. It skips
        // this block, and its deletion leaves the window alone.
        if (r && r->permanent == this) {
            // The object goes first: its window must not outlive it with a dangling
            // pointer to it, so the window goes too.
            if (r->temporary.get() != this && !r->destroying) {
                // The widget is saved and both links are cut before the destruction starts, so
                // messages sent meanwhile cannot reach this half-destroyed object through the
                // record. The record is not touched after the call, as it may go with the window.
                QWidget* w = r->widget;
                r->permanent = nullptr;
                m_hWnd = nullptr;
                if (w) DestroyWindowTree(w);
            } else {
                // The window is already being destroyed, so only the link is cut; starting a
                // second destruction from here would re-enter the first.
                r->permanent = nullptr;
            }
        }
        m_hWnd = nullptr;
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd) {
    WindowRecord* r = Record(hwnd);
    return r ? r->permanent : nullptr;
}

// An attached object takes precedence over a wrapper. Otherwise one wrapper is made on first use
// and handed out again on later calls. The record owns it, so callers must not delete it.
CWnd* CWnd::FromHandle(HWND hwnd) {
    WindowRecord* r = Record(hwnd);
    if (!r) return nullptr;
    if (r->permanent) return r->permanent;
    if (!r->temporary) {
        r->temporary = std::make_unique<CWnd>();
        r->temporary->m_hWnd = hwnd;
    }
    return r->temporary.get();
}

BOOL CWnd::Attach(HWND hwnd) {
    WindowRecord* r = Record(hwnd);
    if (!r || m_hWnd || r->permanent) return FALSE;
    // An existing temporary wrapper does not block attaching. Pointers to it stay usable, but
    // FromHandle returns this object from now on.
    r->permanent = this;
    m_hWnd = hwnd;
    // The attached object can now answer the colour message through OnChildNotify, so a control's
    // colours are worked out again.
    if (r->kind != WindowKind::Dialog && r->kind != WindowKind::Other) RefreshColours(r->widget);
    return TRUE;
}

HWND CWnd::Detach() {
    HWND h = m_hWnd;
    // The record is cleared only if it names this object, so detaching a temporary wrapper cannot
    // unhook the object that is really attached.
    if (WindowRecord* r = Record(h); r && r->permanent == this) r->permanent = nullptr;
    m_hWnd = nullptr;
    return h;
}

BOOL CWnd::SubclassWindow(HWND hwnd) {
    return Attach(hwnd);
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent) {
    if (!parent) return FALSE;
    HWND child = ::GetDlgItem(parent->m_hWnd, static_cast<int>(id));
    return child ? SubclassWindow(child) : FALSE;
}

HWND CWnd::UnsubclassWindow() {
    return Detach();
}

BOOL CWnd::DestroyWindow() {
    QWidget* w = W(this);
    if (!w) return FALSE;
    // PostNcDestroy may delete this object during the call, so no member may be used afterwards.
    DestroyWindowTree(w);
    return TRUE;
}

int CWnd::GetDlgCtrlID() const {
    return ::GetDlgCtrlID(m_hWnd);
}
CWnd* CWnd::GetDlgItem(int id) const {
    return FromHandle(::GetDlgItem(m_hWnd, id));
}
CWnd* CWnd::GetParent() const {
    return FromHandle(::GetParent(m_hWnd));
}

DWORD CWnd::GetStyle() const {
    WindowRecord* r = Record(m_hWnd);
    if (!r || !r->widget) return 0;
    // The visible and disabled bits are taken from the widget's present state, not from the stored
    // style.
    DWORD style = r->style & ~(WS_VISIBLE | WS_DISABLED);
    // A child that is not hidden itself counts as visible even while its parent is hidden.
    // IsWindowVisible returns FALSE for the same child.
    if (r->widget->isVisible() || (r->widget->parentWidget() && !r->widget->isHidden()))
        style |= WS_VISIBLE;
    if (!r->widget->isEnabled()) style |= WS_DISABLED;
    if (r->widget->isWindow() && r->widget->windowState() & Qt::WindowMinimized)
        style |= WS_MINIMIZE;
    if (r->widget->isWindow() && r->widget->windowState() & Qt::WindowMaximized)
        style |= WS_MAXIMIZE;
    return style;
}

DWORD CWnd::GetExStyle() const {
    WindowRecord* r = Record(m_hWnd);
    return r ? r->exStyle : 0;
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add, UINT) {
    WindowRecord* r = Record(m_hWnd);
    if (!r) return FALSE;
    const DWORD before = r->style;
    // Removal comes before addition, so a bit in both masks ends up set: style 5 with remove 4 and
    // add 6 gives 1, then 7.
    r->style = (r->style & ~remove) | add;
    // The widget is touched only for bits named in one of the masks; other style bits change in
    // the record alone.
    if ((remove | add) & WS_VISIBLE) r->widget->setVisible((r->style & WS_VISIBLE) != 0);
    if ((remove | add) & WS_DISABLED) r->widget->setEnabled((r->style & WS_DISABLED) == 0);
    if (r->kind == WindowKind::Edit && ((remove | add) & ES_READONLY))
        if (auto* e = qobject_cast<QLineEdit*>(r->widget.data()))
            e->setReadOnly((r->style & ES_READONLY) != 0);
    return before != r->style;
}

BOOL CWnd::EnableWindow(BOOL enable) {
    return ::EnableWindow(m_hWnd, enable);
}
BOOL CWnd::IsWindowEnabled() const {
    return ::IsWindowEnabled(m_hWnd);
}
BOOL CWnd::ShowWindow(int cmd) {
    return ::ShowWindow(m_hWnd, cmd);
}
BOOL CWnd::IsWindowVisible() const {
    QWidget* w = W(this);
    return w && w->isVisible();
}
BOOL CWnd::IsIconic() const {
    QWidget* w = W(this);
    return w && w->isWindow() && (w->windowState() & Qt::WindowMinimized);
}
BOOL CWnd::IsZoomed() const {
    QWidget* w = W(this);
    return w && w->isWindow() && (w->windowState() & Qt::WindowMaximized);
}

void CWnd::SetWindowText(LPCSTR text) {
    ::SetWindowText(m_hWnd, text);
}
int CWnd::GetWindowText(LPSTR buffer, int size) const {
    return ::GetWindowText(m_hWnd, buffer, size);
}
void CWnd::GetWindowText(CString& text) const {
    const int n = GetWindowTextLength();
    // One extra byte makes room for the terminator, and the string is then cut to the bytes
    // copied. For "abc", n is 3, the buffer has 4 bytes and the final size is 3.
    std::string s(static_cast<std::size_t>(n) + 1, '\0');
    const int got = ::GetWindowText(m_hWnd, s.data(), n + 1);
    s.resize(static_cast<std::size_t>(got));
    text = CString(std::move(s));
}
int CWnd::GetWindowTextLength() const {
    QWidget* w = W(this);
    if (!w) return 0;
    // The length is found by really copying the text, so it is counted in GBK bytes and stops at
    // 65535, one byte being kept for the terminator.
    std::string s(65536, '\0');
    return ::GetWindowText(m_hWnd, s.data(), static_cast<int>(s.size()));
}
void CWnd::SetDlgItemText(int id, LPCSTR text) {
    ::SetWindowText(::GetDlgItem(m_hWnd, id), text);
}
int CWnd::GetDlgItemText(int id, CString& text) const {
    CWnd* item = GetDlgItem(id);
    if (!item) {
        // A missing control empties the caller's string, so no old text is left in it.
        text.Empty();
        return 0;
    }
    item->GetWindowText(text);
    return text.GetLength();
}
UINT CWnd::IsDlgButtonChecked(int id) const {
    QWidget* w = mfc::bridge::WidgetFromHwnd(::GetDlgItem(m_hWnd, id));
    auto* b = qobject_cast<QAbstractButton*>(w);
    // A missing control, another kind of control and a plain push button all report BST_UNCHECKED.
    return b && b->isCheckable() && b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
}
BOOL CWnd::CheckDlgButton(int id, UINT check) {
    auto* b = qobject_cast<QAbstractButton*>(mfc::bridge::WidgetFromHwnd(::GetDlgItem(m_hWnd, id)));
    if (!b || !b->isCheckable()) return FALSE;
    b->setChecked(check == BST_CHECKED);
    return TRUE;
}

void CWnd::SetFont(CFont* font, BOOL redraw) {
    if (!m_hWnd) return;
    // The font travels as a message, so a WM_SETFONT handler can see it. A null font sends a null
    // handle.
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font ? static_cast<HFONT>(*font) : nullptr),
                redraw);
}

CFont* CWnd::GetFont() const {
    if (!m_hWnd) return nullptr;
    return CFont::FromHandle(
        reinterpret_cast<HFONT>(const_cast<CWnd*>(this)->SendMessage(WM_GETFONT)));
}

HICON CWnd::SetIcon(HICON icon, BOOL bigIcon) {
    WindowRecord* r = Record(m_hWnd);
    if (!r) return nullptr;
    // The reference selects the slot to overwrite. The previous handle goes back to the caller and
    // is not destroyed here.
    HICON& slot = bigIcon ? r->bigIcon : r->smallIcon;
    HICON previous = slot;
    slot = icon;
    // The big icon wins where the desktop shows one icon (task bar, window list).
    QIcon shown = mfc::bridge::IconFromHandle(r->bigIcon ? r->bigIcon : r->smallIcon);
    r->widget->setWindowIcon(shown);
    return previous;
}

HICON CWnd::GetIcon(BOOL bigIcon) const {
    WindowRecord* r = Record(m_hWnd);
    return r ? (bigIcon ? r->bigIcon : r->smallIcon) : nullptr;
}

void CWnd::GetClientRect(LPRECT rect) const {
    if (!rect) return;
    QWidget* w = W(this);
    *rect = RECT{0, 0, w ? w->width() : 0, w ? w->height() : 0};
}

void CWnd::GetWindowRect(LPRECT rect) const {
    if (!rect) return;
    QWidget* w = W(this);
    if (!w) {
        *rect = RECT{};
        return;
    }
    // A top-level window is measured with its frame, a child without one. The right and bottom
    // edges are exclusive, unlike QRect::right(): left 10 and width 100 give 110, not 109.
    const QRect g =
        w->isWindow() ? w->frameGeometry() : QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
    *rect = RECT{g.left(), g.top(), g.left() + g.width(), g.top() + g.height()};
}

void CWnd::ScreenToClient(LPPOINT p) const {
    QWidget* w = W(this);
    if (!w || !p) return;
    const QPoint q = w->mapFromGlobal(QPoint(p->x, p->y));
    p->x = q.x();
    p->y = q.y();
}
void CWnd::ScreenToClient(LPRECT r) const {
    if (!r) return;
    POINT a{r->left, r->top}, b{r->right, r->bottom};
    ScreenToClient(&a);
    ScreenToClient(&b);
    *r = RECT{a.x, a.y, b.x, b.y};
}
void CWnd::ClientToScreen(LPPOINT p) const {
    QWidget* w = W(this);
    if (!w || !p) return;
    const QPoint q = w->mapToGlobal(QPoint(p->x, p->y));
    p->x = q.x();
    p->y = q.y();
}
void CWnd::ClientToScreen(LPRECT r) const {
    if (!r) return;
    POINT a{r->left, r->top}, b{r->right, r->bottom};
    ClientToScreen(&a);
    ClientToScreen(&b);
    *r = RECT{a.x, a.y, b.x, b.y};
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL) {
    QWidget* w = W(this);
    if (!w) return;
    if (w->isWindow()) {
        w->move(x, y);
        w->resize(width, height);
    } else {
        w->setGeometry(x, y, width, height);
    }
}
void CWnd::MoveWindow(const RECT* r, BOOL repaint) {
    // Since the edges are exclusive, a plain difference is the size: 10 to 110 is 100 wide.
    if (r) MoveWindow(r->left, r->top, r->right - r->left, r->bottom - r->top, repaint);
}

void CWnd::CenterWindow(CWnd* alternateOwner) {
    QWidget* w = W(this);
    if (!w) return;
    QWidget* owner = alternateOwner ? W(alternateOwner)
                                    : (w->isWindow() ? w->parentWidget() : w->parentWidget());
    QRect area;
    if (w->isWindow()) {
        // A hidden owner is ignored and the screen's available area is used instead.
        if (owner && owner->isVisible()) {
            area = QRect(owner->mapToGlobal(QPoint(0, 0)), owner->size());
        } else {
            QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
            area = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
        }
        // The frame size may not be known before the window is first shown, so the larger of frame
        // and widget size is taken. In an area 1000 wide starting at 0, a 400 wide window lands at
        // x = 300.
        const QSize frame = w->frameGeometry().size().expandedTo(w->size());
        w->move(area.x() + (area.width() - frame.width()) / 2,
                area.y() + (area.height() - frame.height()) / 2);
    } else if (owner) {
        w->move((owner->width() - w->width()) / 2, (owner->height() - w->height()) / 2);
    }
}

void CWnd::Invalidate(BOOL erase) {
    ::InvalidateRect(m_hWnd, nullptr, erase);
}
void CWnd::InvalidateRect(const RECT* rect, BOOL erase) {
    ::InvalidateRect(m_hWnd, rect, erase);
}
void CWnd::UpdateWindow() {
    if (QWidget* w = W(this)) w->repaint();
}

CWnd* CWnd::SetFocus() {
    return FromHandle(::SetFocus(m_hWnd));
}
CWnd* CWnd::GetFocus() {
    return FromHandle(::GetFocus());
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapse, TIMERPROC callback) {
    WindowRecord* r = Record(m_hWnd);
    if (!r || callback) return 0;
    // This is a reference into the map: a new id creates a null slot, and the assignment below
    // fills it.
    QTimer*& timer = r->timers[id];
    if (!timer) {
        // The widget is the timer's parent, so the timer is deleted with the widget.
        timer = new QTimer(r->widget);
        const HWND hwnd = m_hWnd;
        // The callback holds the handle and id, not this object, which may be detached or deleted
        // while the timer runs.
        QObject::connect(timer, &QTimer::timeout, [hwnd, id]() { TimerElapsed(hwnd, id); });
    }
    // Starting a running timer restarts its interval. Zero is raised to 1 ms because a zero QTimer
    // fires on every pass of the event loop.
    timer->start(static_cast<int>(elapse < 1 ? 1 : elapse));
    return id;
}

BOOL CWnd::KillTimer(UINT_PTR id) {
    WindowRecord* r = Record(m_hWnd);
    if (!r) return FALSE;
    auto it = r->timers.find(id);
    if (it == r->timers.end()) return FALSE;
    it->second->stop();
    // KillTimer may be called from this timer's own WM_TIMER handler, so the timer must not be
    // deleted while it is still emitting.
    it->second->deleteLater();
    r->timers.erase(it);
    ForgetTimer(m_hWnd, id);
    return TRUE;
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return Route(m_hWnd, message, wParam, lParam);
}
BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    return ::PostMessage(m_hWnd, message, wParam, lParam);
}

const MSG* CWnd::GetCurrentMessage() {
    // Outside any handler callers get this zero message, so the result is never null. Otherwise
    // the pointer leads into the current frame; copy the message to keep it longer.
    static MSG none;
    MessageFrame* f = CurrentFrame();
    return f ? &f->msg : &none;
}

BOOL CWnd::UpdateData(BOOL saveAndValidate) {
    CDataExchange dx(this, saveAndValidate);
    DoDataExchange(&dx);
    return TRUE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    LRESULT result = 0;
    if (!OnWndMsg(message, wParam, lParam, &result))
        result = DefWindowProc(message, wParam, lParam);
    return result;
}

LRESULT CWnd::Default() {
    // The values come from the frame, so a handler that changes its own parameters does not alter
    // the default processing.
    MessageFrame* f = CurrentFrame();
    if (!f) return 0;
    return DefWindowProc(f->msg.message, f->msg.wParam, f->msg.lParam);
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    // Only default processing of the very message in the current frame sets the flag; a call for
    // another window or message leaves it alone.
    if (MessageFrame* f = CurrentFrame(); f && f->msg.hwnd == m_hWnd && f->msg.message == message)
        f->defaultRan = true;
    return DefaultProcessing(this, message, wParam, lParam);
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
    if (message == WM_COMMAND) {
        if (OnCommand(wParam, lParam)) {
            *result = 0;
            return TRUE;
        }
        // An unhandled command is not looked up as a plain message; WindowProc goes straight to
        // the default processing.
        return FALSE;
    }
    AFX_MSGCALL call;
    call.wParam = wParam;
    call.lParam = lParam;
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        // The control answers first (reflection), then the parent's own handler.
        CWnd* child = FromHandlePermanent(reinterpret_cast<HWND>(lParam));
        // Only an attached control is asked. If it declines, the parent's table is searched below.
        if (child && child->OnChildNotify(message, wParam, lParam, result)) return TRUE;
        call.message = WM_CTLCOLOR;
        // The separate colour messages share one WM_CTLCOLOR entry, told apart by this offset: 0
        // for WM_CTLCOLORMSGBOX up to 6 for WM_CTLCOLORSTATIC.
        call.ctlColor = message - WM_CTLCOLORMSGBOX;
    } else {
        call.message = message;
    }
    if (!DispatchFromMap(0, 0, call)) return FALSE;
    *result = call.result;
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM) {
    // The low word is the command or control identifier and the high word the notification code:
    // 0x000103E9 gives id 1001 and code 1.
    return OnCmdMsg(LOWORD(wParam), static_cast<int>(HIWORD(wParam)));
}

BOOL CWnd::OnChildNotify(UINT message, WPARAM wParam, LPARAM, LRESULT* result) {
    if (message < WM_CTLCOLORMSGBOX || message > WM_CTLCOLORSTATIC) return FALSE;
    AFX_MSGCALL call;
    // The added base keeps a reflected message apart from the WM_CTLCOLOR that a window handles
    // for its own children.
    call.message = WM_REFLECT_BASE + WM_CTLCOLOR;
    call.wParam = wParam;
    call.ctlColor = message - WM_CTLCOLORMSGBOX;
    call.lParam = static_cast<LPARAM>(call.ctlColor);
    // A null brush counts as no answer, so the parent's handler still gets its turn.
    if (!DispatchFromMap(0, 0, call) || call.result == 0) return FALSE;
    *result = call.result;
    return TRUE;
}

// Empty, so UpdateData works on a window without bindings.
void CWnd::DoDataExchange(CDataExchange*) {}
void CWnd::PostNcDestroy() {}

void CWnd::OnPaint() {
    Default();
}
void CWnd::OnSysCommand(UINT, LPARAM) {
    Default();
}
HCURSOR CWnd::OnQueryDragIcon() {
    return reinterpret_cast<HCURSOR>(Default());
}
void CWnd::OnClose() {
    Default();
}
void CWnd::OnDestroy() {
    Default();
}
BOOL CWnd::OnEraseBkgnd(CDC*) {
    return static_cast<BOOL>(Default());
}
int CWnd::OnCreate(LPCREATESTRUCT) {
    return static_cast<int>(Default());
}
void CWnd::OnTimer(UINT_PTR) {
    Default();
}
LRESULT CWnd::OnNcHitTest(CPoint) {
    return Default();
}
void CWnd::OnLButtonDown(UINT, CPoint) {
    Default();
}
void CWnd::OnLButtonUp(UINT, CPoint) {
    Default();
}
void CWnd::OnMouseMove(UINT, CPoint) {
    Default();
}
BOOL CWnd::OnSetCursor(CWnd*, UINT, UINT) {
    return static_cast<BOOL>(Default());
}
void CWnd::OnSize(UINT, int, int) {
    Default();
}
// Passes on the default processing's brush, so a derived handler can call this first and replace
// only the colours it cares about.
HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT) {
    return reinterpret_cast<HBRUSH>(Default());
}
