// Control windows on Qt widgets: creating them from templates, turning their Qt events
// into the messages Windows sends (hit test, cursor, mouse, notifications), the
// control-colour message and its effect on the widget, and taking windows down.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEnterEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "platform/mfc/internal.h"
#include "platform/mfc/status_bar_widget.h"

// Access to the protected parts of CWnd that window destruction needs.
struct WindowAccess {
    static void PostNcDestroy(CWnd* w) { w->PostNcDestroy(); }
};

namespace mfc::detail {
namespace {

POINT ToPoint(const QPointF& p) {
    return POINT{static_cast<LONG>(p.x()), static_cast<LONG>(p.y())};
}

// Runs the hit test and, for the client area, the cursor message. Returns the hit code.
LRESULT HitTestAndCursor(QWidget* w, POINT screen, UINT mouseMessage) {
    WindowRecord* r = Record(w);
    if (!r) return HTNOWHERE;
    const HWND h = Handle(w);
    // Publishes the pointer position while the two messages below run; it is cleared again before
    // returning, so no later message sees a stale point.
    SetEventPoint(&screen);
    // Screen coordinates travel as 16-bit halves, so a monitor left of the primary one still
    // works: x = -5 is packed as 0xFFFB and reads back as -5 when taken as signed.
    const LRESULT hit = Route(h, WM_NCHITTEST, 0,
                              MAKELPARAM(static_cast<WORD>(screen.x), static_cast<WORD>(screen.y)));
    // The hit-test handler may have taken the window down, so the record is looked up again before
    // the cursor message. A transparent hit gets no cursor message at all.
    if (hit != HTTRANSPARENT && Record(w)) {
        const LRESULT handled =
            Route(h, WM_SETCURSOR, reinterpret_cast<WPARAM>(h),
                  MAKELPARAM(static_cast<WORD>(hit), static_cast<WORD>(mouseMessage)));
        // Nobody set a cursor this time, so one left by an earlier answer is removed. After
        // unsetCursor Qt shows the parent's cursor, which is why an edit needs its I-beam put
        // back.
        if (!handled && Record(w) && r->cursorOverridden) {
            w->unsetCursor();
            if (r->kind == WindowKind::Edit) w->setCursor(Qt::IBeamCursor);
            r->cursorOverridden = false;
        }
    }
    SetEventPoint(nullptr);
    return hit;
}

class ControlHooks : public QObject {
  public:
    // Returning true keeps the event from the Qt widget, false lets the widget handle it as well.
    // The cast holds because the filter is installed only through InstallControlHooks, which takes
    // a widget. A window being destroyed gets no further input messages from here.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* w = static_cast<QWidget*>(watched);
        WindowRecord* r = Record(w);
        if (!r || r->destroying) return false;
        switch (event->type()) {
            case QEvent::Enter: {
                if (!w->isEnabled()) return false;
                HitTestAndCursor(w, ToPoint(static_cast<QEnterEvent*>(event)->globalPosition()),
                                 WM_MOUSEMOVE);
                return false;
            }
            case QEvent::MouseMove: {
                auto* m = static_cast<QMouseEvent*>(event);
                if (!w->isEnabled()) return false;
                const POINT screen = ToPoint(m->globalPosition());
                if (HitTestAndCursor(w, screen, WM_MOUSEMOVE) == HTTRANSPARENT || !Record(w))
                    return false;
                // Qt's own handling plays the part of the default processing: the event is
                // withheld from the widget only when Route reports that the default did not run,
                // that is, when a handler kept the message for itself.
                bool defaultRan = true;
                SetEventPoint(&screen);
                Route(Handle(w), WM_MOUSEMOVE, (m->buttons() & Qt::LeftButton) ? MK_LBUTTON : 0,
                      MAKELPARAM(static_cast<WORD>(m->position().x()),
                                 static_cast<WORD>(m->position().y())),
                      &defaultRan);
                SetEventPoint(nullptr);
                return !defaultRan;
            }
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonRelease: {
                auto* m = static_cast<QMouseEvent*>(event);
                // Other buttons go straight to Qt without a message, and so does input on a
                // disabled control.
                if (m->button() != Qt::LeftButton || !w->isEnabled()) return false;
                const bool press = event->type() == QEvent::MouseButtonPress;
                const UINT message = press ? WM_LBUTTONDOWN : WM_LBUTTONUP;
                const POINT screen = ToPoint(m->globalPosition());
                if (HitTestAndCursor(w, screen, message) == HTTRANSPARENT || !Record(w))
                    return false;
                bool defaultRan = true;
                SetEventPoint(&screen);
                // The key state describes the moment after the event: a press carries MK_LBUTTON,
                // a release carries 0.
                Route(Handle(w), message, press ? MK_LBUTTON : 0,
                      MAKELPARAM(static_cast<WORD>(m->position().x()),
                                 static_cast<WORD>(m->position().y())),
                      &defaultRan);
                SetEventPoint(nullptr);
                return !defaultRan;
            }
            case QEvent::Show:
                RefreshColours(w);
                return false;
            case QEvent::Paint: {
                // A handler may answer differently now (hover colours); take it in after
                // this paint rather than restyling in the middle of it.
                QPointer<QWidget> guard(w);
                // Only a control with an attached C++ object is asked again after each paint.
                if (r->permanent)
                    QTimer::singleShot(0, w, [guard] {
                        if (guard) RefreshColours(guard);
                    });
                return false;
            }
            default:
                return false;
        }
    }
};

// One filter object serves all controls, since it holds no state of its own; whatever differs
// between controls is in their WindowRecord.
ControlHooks& Hooks() {
    static ControlHooks* hooks = new ControlHooks;  // lives as long as the process
    return *hooks;
}

// A COLORREF keeps red in its lowest byte, so the parts are taken out one by one: 0x000080FF has
// red 255, green 128, blue 0 and gives "#ff8000".
QString Hex(COLORREF c) {
    return QStringLiteral("#%1%2%3")
        .arg(GetRValue(c), 2, 16, QLatin1Char('0'))
        .arg(GetGValue(c), 2, 16, QLatin1Char('0'))
        .arg(GetBValue(c), 2, 16, QLatin1Char('0'));
}

// Adds the drop-down list type only to a combo box whose two type bits are both zero; a style that
// already names a type is left as it is.
DWORD KindStyleBits(WindowKind kind, DWORD style) {
    switch (kind) {
        case WindowKind::ComboBox:
            return (style & 0x3) ? 0 : CBS_DROPDOWNLIST;
        default:
            return 0;
    }
}

}  // namespace

void InstallControlHooks(QWidget* control) {
    // Without tracking, Qt reports moves only while a button is held, and hovering would produce
    // neither hit tests nor WM_MOUSEMOVE.
    control->setMouseTracking(true);
    control->installEventFilter(&Hooks());
}

// Sends the parent the control-colour message with a scratch DC, then turns the returned brush and
// whatever the handler changed in the DC into a style sheet and font. A null brush gives an empty
// sheet, which removes colours applied earlier.
void RefreshColours(QWidget* control) {
    WindowRecord* r = Record(control);
    if (!r || r->destroying || !control->parentWidget()) return;
    UINT message = 0;
    COLORREF back = GetSysColor(COLOR_BTNFACE);
    switch (r->kind) {
        case WindowKind::Edit: {
            auto* e = static_cast<QLineEdit*>(control);
            // As on Windows, a read-only or disabled edit asks with the static message and starts
            // from the button-face colour.
            const bool asStatic = e->isReadOnly() || !e->isEnabled();
            message = asStatic ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT;
            back = asStatic ? GetSysColor(COLOR_BTNFACE) : GetSysColor(COLOR_WINDOW);
            break;
        }
        case WindowKind::Static:
        case WindowKind::CheckBox:
        case WindowKind::GroupBox:
            message = WM_CTLCOLORSTATIC;
            break;
        case WindowKind::Button:
            message = WM_CTLCOLORBTN;
            break;
        default:
            // The remaining kinds send no colour message; leaving here, before the DC is made,
            // means there is nothing to free.
            return;
    }
    const HDC hdc = NewDc();
    DcObject* dc = Dc(hdc);
    dc->textColor = GetSysColor(COLOR_WINDOWTEXT);
    dc->bkColor = back;
    dc->font = r->font;
    const HWND parent = Handle(control->parentWidget());
    const auto brush = reinterpret_cast<HBRUSH>(Route(
        parent, message, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(Handle(control))));
    // The handler may have destroyed the control; the DC must be freed on this path too.
    if (!Record(control)) {
        FreeDc(hdc);
        return;
    }
    QString sheet;
    bool fontChanged = false;
    if (brush) {
        sheet += QStringLiteral("color: %1;").arg(Hex(dc->textColor));
        QColor fill;
        // A brush with a colour fills the background. One without a colour makes it transparent if
        // the handler set that mode, and otherwise adds no background rule.
        if (mfc::bridge::BrushColor(brush, &fill)) {
            sheet += QStringLiteral(" background-color: %1;").arg(fill.name());
        } else if (dc->bkMode == TRANSPARENT) {
            sheet += QStringLiteral(" background: transparent;");
        }
        if (dc->font && dc->font != r->font) {
            // Setting an equal font again would repaint, and the repaint asks again.
            const QFont chosen = mfc::bridge::FontFromHandle(dc->font);
            if (control->font() != chosen) control->setFont(chosen);
            fontChanged = true;
        }
        if (r->kind == WindowKind::Edit && (r->style & WS_BORDER || r->exStyle & WS_EX_CLIENTEDGE))
            sheet += QStringLiteral(" border: 1px solid #7a7a7a;");
    }
    // Puts the window's own font back once, when an earlier pass applied a handler's font and this
    // one did not. The flag keeps this from touching controls whose font was never changed here.
    if (!fontChanged && r->colourFontApplied &&
        control->font() != mfc::bridge::FontFromHandle(r->font))
        control->setFont(mfc::bridge::FontFromHandle(r->font));
    r->colourFontApplied = fontChanged;
    // A new sheet repaints the control, and a paint can schedule another refresh; comparing with
    // the last applied sheet is what ends that cycle.
    if (sheet != r->appliedSheet) {
        r->appliedSheet = sheet;
        control->setStyleSheet(sheet);
    }
    FreeDc(hdc);
}

// Builds the widget, then its record, font, geometry and state, and connects the notifications
// last, so the initial text and values send nothing to the parent. The font must come before the
// geometry because a combo box is measured with it. An unsupported kind returns null before any
// record exists.
QWidget* CreateControlPixels(QWidget* parent, WindowKind kind, DWORD style, DWORD exStyle,
                             const QString& text, int id, const QRect& rect, UINT iconId) {
    QWidget* w = nullptr;
    const HWND parentHandle = Handle(parent);
    const WORD wid = static_cast<WORD>(id);
    switch (kind) {
        case WindowKind::Button: {
            auto* b = new QPushButton(text, parent);
            // Inside a dialog Qt makes push buttons auto-default, and the focused one would then
            // take the Enter key.
            b->setAutoDefault(false);
            w = b;
            break;
        }
        case WindowKind::CheckBox:
            w = new QCheckBox(text, parent);
            break;
        case WindowKind::GroupBox: {
            auto* g = new QGroupBox(text, parent);
            // The controls a group box frames are its siblings, not its children, so it must let
            // the mouse through to them; for the same reason it is lowered beneath them further
            // down.
            g->setAttribute(Qt::WA_TransparentForMouseEvents);
            w = g;
            break;
        }
        case WindowKind::ComboBox: {
            auto* c = new QComboBox(parent);
            c->setEditable(false);
            w = c;
            break;
        }
        case WindowKind::Edit: {
            auto* e = new QLineEdit(text, parent);
            e->setReadOnly((style & ES_READONLY) != 0);
            e->setFrame((style & WS_BORDER) || (exStyle & WS_EX_CLIENTEDGE));
            const DWORD align = style & 0x3;
            e->setAlignment((align == ES_CENTER  ? Qt::AlignHCenter
                             : align == ES_RIGHT ? Qt::AlignRight
                                                 : Qt::AlignLeft) |
                            Qt::AlignVCenter);
            // Qt leaves the cursor at the end of the initial text; moving it to 0 shows the
            // beginning of a text too long for the field.
            e->setCursorPosition(0);
            w = e;
            break;
        }
        case WindowKind::Static: {
            auto* l = new QLabel(parent);
            const DWORD type = style & SS_TYPEMASK;
            // Keeps the full text, since the label itself shows it without its mnemonic mark, or
            // not at all for icons and frames.
            l->setProperty("mfcText", text);
            if (type == SS_ICON) {
                const QIcon icon = ResourceIcon(iconId);
                l->setPixmap(icon.pixmap(32, 32));
            } else if (type <= SS_RIGHT) {
                l->setText(StripMnemonic(text, (style & SS_NOPREFIX) != 0));
                l->setAlignment((type == SS_CENTER  ? Qt::AlignHCenter
                                 : type == SS_RIGHT ? Qt::AlignRight
                                                    : Qt::AlignLeft) |
                                Qt::AlignTop);
                l->setWordWrap(true);
            } else {
                l->setFrameStyle(QFrame::Box | QFrame::Plain);
            }
            // Stops Qt from guessing at markup, so a text such as "<b>" appears literally.
            l->setTextFormat(Qt::PlainText);
            w = l;
            break;
        }
        case WindowKind::Progress: {
            auto* p = new QProgressBar(parent);
            p->setRange(0, 100);
            p->setValue(0);
            p->setTextVisible(false);
            w = p;
            break;
        }
        case WindowKind::StatusBar:
            w = new StatusBarWidget(parent, (style & 0x3) == CCS_BOTTOM);
            break;
        default:
            return nullptr;
    }
    WindowRecord& r = Ensure(w);
    r.kind = kind;
    r.id = id;
    r.style = style | WS_CHILD | KindStyleBits(kind, style);
    r.exStyle = exStyle;
    if (WindowRecord* pr = Record(parent)) {
        r.font = pr->font;
        if (r.font) w->setFont(mfc::bridge::FontFromHandle(r.font));
    }
    if (kind == WindowKind::ComboBox) {
        auto* c = static_cast<QComboBox*>(w);
        const int height = c->sizeHint().height();
        const int itemHeight = c->fontMetrics().height() + 2;
        // The template height of a combo box includes its open list. With 100 pixels, a closed
        // height of 22 and rows of 18, (100 - 22) / 18 gives 4 visible rows, and the box itself
        // becomes 22 high.
        c->setMaxVisibleItems(std::max(1, (rect.height() - height) / std::max(1, itemHeight)));
        c->setGeometry(rect.x(), rect.y(), rect.width(), std::min(rect.height(), height));
    } else if (kind == WindowKind::Static && (style & SS_TYPEMASK) == SS_ICON) {
        w->setGeometry(rect.x(), rect.y(), 32, 32);  // an icon static takes the icon's size
    } else if (kind != WindowKind::StatusBar || (style & 0x3) != CCS_BOTTOM) {
        w->setGeometry(rect);
    }
    if (style & WS_TABSTOP)
        w->setFocusPolicy(Qt::StrongFocus);
    else if (kind == WindowKind::Static || kind == WindowKind::GroupBox ||
             kind == WindowKind::Progress || kind == WindowKind::StatusBar)
        w->setFocusPolicy(Qt::NoFocus);
    else
        w->setFocusPolicy(Qt::ClickFocus);
    w->setEnabled((style & WS_DISABLED) == 0);
    w->setVisible((style & WS_VISIBLE) != 0);
    if (kind == WindowKind::GroupBox) w->lower();

    // Notifications go to the parent as WM_COMMAND, from the user's actions only.
    if (auto* b = qobject_cast<QAbstractButton*>(w)) {
        QObject::connect(b, &QAbstractButton::clicked, [parentHandle, wid, w] {
            Route(parentHandle, WM_COMMAND, MakeWParam(wid, static_cast<WORD>(BN_CLICKED)),
                  reinterpret_cast<LPARAM>(Handle(w)));
        });
    } else if (auto* c = qobject_cast<QComboBox*>(w)) {
        // This signal comes from the user's choice, even of the item already selected, and not
        // from setting the index in code.
        QObject::connect(c, &QComboBox::activated, [parentHandle, wid, w](int) {
            Route(parentHandle, WM_COMMAND, MakeWParam(wid, static_cast<WORD>(CBN_SELCHANGE)),
                  reinterpret_cast<LPARAM>(Handle(w)));
        });
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
        QObject::connect(e, &QLineEdit::textChanged, [parentHandle, wid, w] {
            Route(parentHandle, WM_COMMAND, MakeWParam(wid, static_cast<WORD>(EN_CHANGE)),
                  reinterpret_cast<LPARAM>(Handle(w)));
        });
    }
    InstallControlHooks(w);
    return w;
}

QWidget* CreateControl(QWidget* parent, const DialogItemTemplate& item,
                       const bridge::DialogUnits& du, HFONT) {
    WindowKind kind = WindowKind::Static;
    DWORD style = item.style;
    switch (item.kind) {
        case ControlKind::PushButton:
            kind = WindowKind::Button;
            // The type bits form a number, not separate flags, so the old value is cleared first;
            // or-ing in a type of 0 would otherwise leave the old type standing.
            style = (style & ~BS_TYPEMASK) | BS_PUSHBUTTON;
            break;
        case ControlKind::DefPushButton:
            kind = WindowKind::Button;
            style = (style & ~BS_TYPEMASK) | BS_DEFPUSHBUTTON;
            break;
        case ControlKind::CheckBox:
            kind = WindowKind::CheckBox;
            style = (style & ~BS_TYPEMASK) | BS_AUTOCHECKBOX;
            break;
        case ControlKind::GroupBox:
            kind = WindowKind::GroupBox;
            style = (style & ~BS_TYPEMASK) | BS_GROUPBOX;
            break;
        case ControlKind::ComboDropDownList:
            kind = WindowKind::ComboBox;
            style = (style & ~0x3u) | CBS_DROPDOWNLIST;
            break;
        case ControlKind::Edit:
            kind = WindowKind::Edit;
            break;
        case ControlKind::StaticLeft:
            style = (style & ~SS_TYPEMASK) | SS_LEFT;
            break;
        case ControlKind::StaticCenter:
            style = (style & ~SS_TYPEMASK) | SS_CENTER;
            break;
        case ControlKind::StaticRight:
            style = (style & ~SS_TYPEMASK) | SS_RIGHT;
            break;
        case ControlKind::StaticIcon:
            style = (style & ~SS_TYPEMASK) | SS_ICON;
            break;
        case ControlKind::ProgressBar:
            kind = WindowKind::Progress;
            break;
    }
    const QRect rect(du.ToPixelsX(item.x), du.ToPixelsY(item.y), du.ToPixelsX(item.cx),
                     du.ToPixelsY(item.cy));
    // WM_COMMAND carries the identifier in 16 bits, so -1 is stored in the form it would have
    // there, 0xFFFF.
    const int id = item.id == -1 ? 0xFFFF : item.id;
    return CreateControlPixels(parent, kind, style, item.exStyle, ToQt(item.text.c_str()), id, rect,
                               item.iconId);
}

// Collects the tree level by level, then walks it forwards for WM_DESTROY and backwards for
// WM_NCDESTROY. For a dialog D with children A and B, and C inside A, the order is D, A, B, C and
// then C, B, A, D.
void DestroyWindowTree(QWidget* widget) {
    WindowRecord* top = Record(widget);
    if (!top || top->destroying) return;
    // Handlers run between the steps and may delete widgets; the guarded pointers turn null then
    // and the loops skip them.
    std::vector<QPointer<QWidget>> order;
    std::vector<QWidget*> pending{widget};
    while (!pending.empty()) {
        QWidget* w = pending.front();
        pending.erase(pending.begin());
        if (WindowRecord* r = Record(w); r && !r->destroying) {
            // All windows are marked before the first message goes out, so a handler that destroys
            // one of them again returns at once.
            r->destroying = true;
            order.emplace_back(w);
        }
        // Children are visited even when the widget has no record, so controls nested in a plain
        // Qt widget are still found.
        for (QObject* c : w->children())
            if (auto* cw = qobject_cast<QWidget*>(c)) pending.push_back(cw);
    }
    for (auto& w : order) {
        if (!w) continue;
        // Stops the timers before the handler runs; they are released only after WM_NCDESTROY.
        for (auto& [id, timer] : Record(w)->timers) timer->stop();
        Route(Handle(w), WM_DESTROY, 0, 0);
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
        QWidget* w = *it;
        if (!w) continue;
        Route(Handle(w), WM_NCDESTROY, 0, 0);
        WindowRecord* r = Record(w);
        if (!r) continue;
        for (auto& [id, timer] : r->timers) timer->deleteLater();
        r->timers.clear();
        CWnd* object = r->permanent;
        // Both links are cut before PostNcDestroy, which may delete the object: its destructor
        // must find no live window to destroy. The object is not touched after that call.
        r->permanent = nullptr;
        r->gone = true;
        if (object) {
            object->m_hWnd = nullptr;
            WindowAccess::PostNcDestroy(object);
        }
    }
    // Only the top widget is deleted, as Qt deletes the children with it. Deletion waits for the
    // event loop because this may be running inside an event of that very widget.
    if (QWidget* w = order.front()) {
        w->hide();
        w->deleteLater();
    }
}

}  // namespace mfc::detail
