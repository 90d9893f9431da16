// Modal dialogs from templates: building the window and its controls in dialog units,
// the creation and initialisation messages, the dialog's own modal loop, its keyboard
// rules, and the window-level events of the Qt window behind it.
#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QPushButton>
#include <QTimer>
#include <QWindowStateChangeEvent>

#include "platform/mfc/dialog_widget.h"
#include "platform/mfc/internal.h"

using namespace mfc::detail;

struct DialogAccess {
    static QEventLoop* Loop(CDialog* d) { return static_cast<QEventLoop*>(d->loop_); }
};

namespace mfc::detail {

namespace {
std::vector<LoopEntry>& Loops() {
    static std::vector<LoopEntry> loops;
    return loops;
}

// The dialog manager's keys, for a dialog whose own modal loop is the innermost one.
class KeyboardFilter : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
            return false;
        auto* target = qobject_cast<QWidget*>(watched);
        if (!target) return false;
        QWidget* window = target->window();
        WindowRecord* wr = Record(window);
        if (!wr || wr->kind != WindowKind::Dialog) return false;
        auto* key = static_cast<QKeyEvent*>(event);
        const int k = key->key();
        const bool enter = k == Qt::Key_Return || k == Qt::Key_Enter;
        const bool escape = k == Qt::Key_Escape;
        const bool tab = k == Qt::Key_Tab || k == Qt::Key_Backtab;
        const LoopEntry* loop = InnermostLoopEntry();
        const bool inPump = loop && loop->kind == bridge::LoopKind::Pump;
        if (event->type() == QEvent::ShortcutOverride && inPump &&
            (key->modifiers() & Qt::AltModifier)) {
            // Mnemonics (Alt+letter) are dialog keyboard handling too: inside the system's
            // own pump the key goes to the focused control instead of clicking a button.
            event->accept();
            return true;
        }
        if (!enter && !escape && !tab) return false;
        const bool ownLoop =
            loop && loop->kind == bridge::LoopKind::Dialog && loop->window == window;
        if (event->type() == QEvent::ShortcutOverride) {
            // Keep Qt's shortcuts from taking these keys before the rules below.
            if (ownLoop && (enter || escape)) {
                event->accept();
                return true;
            }
            return false;
        }
        if (!ownLoop) {
            // Inside the system's own pump the key reaches the focused control only: no
            // focus moves, no commands.
            if (tab && inPump) return true;
            return false;
        }
        if (tab) return false;  // Qt moves the focus along the tab stops
        const HWND dialog = Handle(window);
        if (escape) {
            Route(dialog, WM_COMMAND, MakeWParam(static_cast<WORD>(IDCANCEL), 0), 0);
            return true;
        }
        // Enter: a focused push button gives its own command, else the default button's,
        // else IDOK.
        QWidget* focus = window->focusWidget();
        WindowRecord* fr = Record(focus);
        if (fr && fr->kind == WindowKind::Button) {
            Route(dialog, WM_COMMAND, MakeWParam(static_cast<WORD>(fr->id), BN_CLICKED),
                  reinterpret_cast<LPARAM>(Handle(focus)));
            return true;
        }
        int id = IDOK;
        HWND from = nullptr;
        if (wr->defaultButtonId) {
            HWND button = GetDlgItem(dialog, wr->defaultButtonId);
            if (button && !IsWindowEnabled(button)) return true;  // a disabled default does nothing
            id = wr->defaultButtonId;
            from = button;
        }
        Route(dialog, WM_COMMAND, MakeWParam(static_cast<WORD>(id), BN_CLICKED),
              reinterpret_cast<LPARAM>(from));
        return true;
    }
};
}  // namespace

LoopScope::LoopScope(bridge::LoopKind kind, QWidget* window) {
    Loops().push_back(LoopEntry{kind, window});
}
LoopScope::~LoopScope() {
    Loops().pop_back();
}
const LoopEntry* InnermostLoopEntry() {
    return Loops().empty() ? nullptr : &Loops().back();
}
QWidget* InnermostLoopWindow() {
    for (auto e = Loops().rbegin(); e != Loops().rend(); ++e)
        if (e->window && e->window->isVisible()) return e->window;
    return nullptr;
}

void InstallKeyboardFilter() {
    static KeyboardFilter* filter = nullptr;
    if (!filter && QCoreApplication::instance()) {
        filter = new KeyboardFilter;
        QCoreApplication::instance()->installEventFilter(filter);
    }
}

QEventLoop* DialogLoop(CDialog* dialog) {
    return DialogAccess::Loop(dialog);
}

// ---- the Qt window -------------------------------------------------------------------------

void DialogWidget::paintEvent(QPaintEvent* event) {
    QWidget* previous = PaintingWidget();
    PaintingWidget() = this;
    bool defaultRan = true;
    const HDC erase = NewDc();
    Route(Handle(this), WM_ERASEBKGND, reinterpret_cast<WPARAM>(erase), 0);
    FreeDc(erase);
    Route(Handle(this), WM_PAINT, 0, 0, &defaultRan);
    PaintingWidget() = previous;
    if (defaultRan) QDialog::paintEvent(event);
}

void DialogWidget::closeEvent(QCloseEvent* event) {
    // The close box: the dialog decides through WM_CLOSE; Qt never closes it by itself.
    event->ignore();
    if (WindowRecord* r = Record(this); r && !r->destroying) Route(Handle(this), WM_CLOSE, 0, 0);
}

void DialogWidget::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    WindowRecord* r = Record(this);
    if (!r || r->ownStateChange || r->destroying) return;
    const Qt::WindowStates old = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    const Qt::WindowStates now = windowState();
    UINT command = 0;
    if ((now & Qt::WindowMaximized) && !(old & Qt::WindowMaximized))
        command = SC_MAXIMIZE;
    else if ((now & Qt::WindowMinimized) && !(old & Qt::WindowMinimized))
        command = SC_MINIMIZE;
    else if (!(now & (Qt::WindowMaximized | Qt::WindowMinimized)) &&
             (old & (Qt::WindowMaximized | Qt::WindowMinimized)))
        command = SC_RESTORE;
    if (!command) return;
    // The window manager changed the state itself; the dialog may refuse it, and then
    // the old state comes back.
    bool defaultRan = false;
    Route(Handle(this), WM_SYSCOMMAND, command, 0, &defaultRan);
    if (defaultRan) return;
    QPointer<DialogWidget> self(this);
    QTimer::singleShot(0, this, [self, old] {
        WindowRecord* rec = Record(self.data());
        if (!rec) return;
        rec->ownStateChange = true;
        self->setWindowState(old);
        rec->ownStateChange = false;
    });
}

void DialogWidget::keyPressEvent(QKeyEvent* event) {
    // Enter and Escape are the framework's business (KeyboardFilter), not QDialog's.
    QWidget::keyPressEvent(event);
}

void DialogWidget::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    Route(Handle(this), WM_SIZE, 0,
          MAKELPARAM(static_cast<WORD>(width()), static_cast<WORD>(height())));
}

}  // namespace mfc::detail

// ---- CDialog ---------------------------------------------------------------------------------

IMPLEMENT_DYNAMIC(CDialog, CWnd)

BEGIN_MESSAGE_MAP(CDialog, CWnd)
ON_COMMAND(IDOK, OnOK)
ON_COMMAND(IDCANCEL, OnCancel)
END_MESSAGE_MAP()

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

CDialog::~CDialog() = default;

BOOL CDialog::OnInitDialog() {
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK() {
    UpdateData(TRUE);
    EndDialog(IDOK);
}

void CDialog::OnCancel() {
    EndDialog(IDCANCEL);
}

void CDialog::EndDialog(int result) {
    endResult_ = result;
    ending_ = true;
    if (auto* loop = static_cast<QEventLoop*>(loop_)) loop->exit(result);
}

LRESULT CDialog::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (MessageFrame* f = CurrentFrame(); f && f->msg.hwnd == m_hWnd && f->msg.message == message)
        f->defaultRan = true;
    switch (message) {
        case WM_INITDIALOG:
            return OnInitDialog();
        case WM_CLOSE:
            // A dialog's close box is its Cancel command.
            return Route(m_hWnd, WM_COMMAND, MakeWParam(static_cast<WORD>(IDCANCEL), 0), 0);
        default:
            return CWnd::DefWindowProc(message, wParam, lParam);
    }
}

namespace {

Qt::WindowFlags FlagsFor(DWORD style, DWORD exStyle, bool owned) {
    Qt::WindowFlags f = (owned && !(exStyle & WS_EX_APPWINDOW)) ? Qt::Dialog : Qt::Window;
    f |= Qt::CustomizeWindowHint;
    if ((style & WS_CAPTION) == WS_CAPTION) f |= Qt::WindowTitleHint;
    if (style & WS_SYSMENU) f |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (style & WS_MINIMIZEBOX) f |= Qt::WindowMinimizeButtonHint;
    if (style & WS_MAXIMIZEBOX) f |= Qt::WindowMaximizeButtonHint;
    return f;
}

}  // namespace

INT_PTR CDialog::DoModal() {
    const mfc::DialogTemplate* t = mfc::FindDialogTemplate(m_nIDTemplate);
    if (!t || m_hWnd || !qobject_cast<QApplication*>(QCoreApplication::instance())) return -1;
    InstallKeyboardFilter();
    InstallModalityFilter();
    const mfc::DialogTemplate tpl = *t;  // the registry may change while we run

    // The owner: the given parent, else the main window unless that is this dialog.
    CWnd* ownerWnd = m_pParentWnd ? m_pParentWnd : AfxGetMainWnd();
    QWidget* owner =
        ownerWnd && ownerWnd != this ? mfc::bridge::WidgetFromHwnd(ownerWnd->m_hWnd) : nullptr;
    if (owner) owner = owner->window();

    auto* widget = new DialogWidget(owner, FlagsFor(tpl.style, tpl.exStyle, owner != nullptr));
    QPointer<QWidget> guard(widget);
    WindowRecord& r = Ensure(widget);
    r.kind = WindowKind::Dialog;
    r.style = tpl.style;
    r.exStyle = tpl.exStyle;
    r.font = DialogFontHandle(tpl.fontName.c_str(), tpl.pointSize > 0 ? tpl.pointSize : 9);
    const QFont font = mfc::bridge::FontFromHandle(r.font);
    widget->setFont(font);
    widget->setWindowTitle(ToQt(tpl.caption.c_str()));
    // As on Windows: the owner is disabled while the dialog runs, no other window is.
    MakeModalTo(widget, owner);
    const mfc::bridge::DialogUnits du = mfc::bridge::DialogUnitsFor(font);
    widget->setFixedSize(du.ToPixelsX(tpl.cx), du.ToPixelsY(tpl.cy));
    Attach(Handle(widget));
    endResult_ = -1;
    ending_ = false;
    AnnounceCreated(widget);

    auto takeDown = [&]() {
        if (guard) DestroyWindowTree(guard);
        delete guard.data();
        m_hWnd = nullptr;
    };

    CREATESTRUCT cs;
    cs.hwndParent = owner ? Handle(owner) : nullptr;
    cs.cx = widget->width();
    cs.cy = widget->height();
    cs.style = static_cast<LONG>(tpl.style);
    cs.dwExStyle = tpl.exStyle;
    cs.lpszName = tpl.caption.c_str();
    cs.lpszClass = "#32770";
    if (Route(Handle(widget), WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1 || !guard) {
        takeDown();
        return -1;
    }

    for (const mfc::DialogItemTemplate& item : tpl.items) {
        QWidget* control = CreateControl(widget, item, du, r.font);
        if (!control) continue;
        if (item.kind == mfc::ControlKind::DefPushButton && !r.defaultButtonId)
            r.defaultButtonId = item.id;
        AnnounceCreated(control);
    }
    // Controls made in OnCreate (a status bar) stay above the template's.
    for (QObject* c : widget->children())
        if (WindowRecord* cr = Record(qobject_cast<QWidget*>(c));
            cr && cr->kind == WindowKind::StatusBar)
            static_cast<QWidget*>(c)->raise();

    // Position: (0,0) or DS_CENTER centres over the owner, else relative to the owner.
    if ((tpl.x == 0 && tpl.y == 0) || (tpl.style & DS_CENTER)) {
        CenterWindow(ownerWnd && ownerWnd != this ? ownerWnd : nullptr);
    } else {
        const QPoint origin = owner ? owner->mapToGlobal(QPoint(0, 0)) : QPoint(0, 0);
        widget->move(origin + QPoint(du.ToPixelsX(tpl.x), du.ToPixelsY(tpl.y)));
    }

    const LRESULT focusDefault = Route(Handle(widget), WM_INITDIALOG, 0, 0);
    if (!guard || !m_hWnd) {
        takeDown();
        return endResult_;
    }
    if (!ending_) {
        widget->show();
        if (focusDefault) {
            // The first enabled, visible tab stop in template order.
            for (QObject* c : widget->children()) {
                auto* cw = qobject_cast<QWidget*>(c);
                WindowRecord* cr = Record(cw);
                if (cr && (cr->style & WS_TABSTOP) && cw->isEnabled() && !cw->isHidden()) {
                    cw->setFocus(Qt::TabFocusReason);
                    break;
                }
            }
        }
        widget->activateWindow();
        QEventLoop loop;
        loop_ = &loop;
        {
            LoopScope scope(mfc::bridge::LoopKind::Dialog, widget);
            if (!ending_) loop.exec(QEventLoop::DialogExec);
        }
        loop_ = nullptr;
    }
    if (guard) guard->hide();
    takeDown();
    return endResult_;
}

namespace mfc::bridge {
LoopKind InnermostLoop() {
    const LoopEntry* e = InnermostLoopEntry();
    return e ? e->kind : LoopKind::Application;
}
}  // namespace mfc::bridge
