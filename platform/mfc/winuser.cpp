// The flat window calls on handles and the default processing of every window class.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <cstring>

#include "platform/mfc/internal.h"
#include "platform/mfc/status_bar_widget.h"
#include "platform/win32/codepage.h"

using namespace mfc::detail;

namespace mfc::detail {

// A null pointer gives a null QString; anything else is taken as GBK bytes and goes through
// UTF-16, the form QString holds.
QString ToQt(LPCSTR gbk) {
    if (!gbk) return QString();
    return QString::fromStdU16String(win32::GbkToUtf16(gbk));
}

std::string FromQt(const QString& text) {
    return win32::Utf16ToGbk(text.toStdU16String());
}

// "&&" is a literal '&', a single '&' marks the next character; statics show the text
// without the marks.
QString StripMnemonic(const QString& text, bool keep) {
    // With `keep` set (SS_NOPREFIX for statics) an '&' is ordinary text and nothing is removed.
    if (keep) return text;
    QString out;
    // "&Save && Exit" becomes "Save & Exit": the first '&' is skipped and 'S' copied; the pair
    // adds one '&' and steps over the second, which the later test keeps from being added again. A
    // lone '&' at the end is dropped.
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) out += QLatin1Char('&');
            if (i + 1 < text.size())
                ++i;
            else
                break;
            if (text[i] != QLatin1Char('&')) out += text[i];
            continue;
        }
        out += text[i];
    }
    return out;
}

namespace {

// The casts are unchecked, so `kind` must agree with the real widget class. A static is read from
// its "mfcText" property because its label may show the text with the '&' marks already taken out;
// a status bar answers with part 0.
QString WidgetText(WindowRecord& r) {
    QWidget* w = r.widget;
    switch (r.kind) {
        case WindowKind::Button:
        case WindowKind::CheckBox:
            return static_cast<QAbstractButton*>(w)->text();
        case WindowKind::GroupBox:
            return static_cast<QGroupBox*>(w)->title();
        case WindowKind::Edit:
            return static_cast<QLineEdit*>(w)->text();
        case WindowKind::ComboBox:
            return static_cast<QComboBox*>(w)->currentText();
        case WindowKind::Static:
            return w->property("mfcText").toString();
        case WindowKind::StatusBar:
            return static_cast<StatusBarWidget*>(w)->PartText(0);
        default:
            return w->windowTitle();
    }
}

// Counterpart of WidgetText: each kind that stores text here must store it where WidgetText reads
// it, or WM_GETTEXT would not return what WM_SETTEXT set.
void SetWidgetText(WindowRecord& r, const QString& text) {
    QWidget* w = r.widget;
    switch (r.kind) {
        case WindowKind::Button:
        case WindowKind::CheckBox:
            static_cast<QAbstractButton*>(w)->setText(text);
            break;
        case WindowKind::GroupBox:
            static_cast<QGroupBox*>(w)->setTitle(text);
            break;
        case WindowKind::Edit:
            static_cast<QLineEdit*>(w)->setText(text);
            // QLineEdit leaves the cursor at the end after setText; moving it to 0 shows the
            // beginning of a text longer than the field.
            static_cast<QLineEdit*>(w)->setCursorPosition(0);
            break;
        case WindowKind::ComboBox:
            break;  // a drop-down list shows its entries only
        case WindowKind::Static:
            w->setProperty("mfcText", text);
            // The full text is kept in the property first. Only the style types up to SS_RIGHT
            // pass it on to the label; for other types the property alone changes.
            if (auto* l = qobject_cast<QLabel*>(w); l && (r.style & SS_TYPEMASK) <= SS_RIGHT)
                l->setText(StripMnemonic(text, (r.style & SS_NOPREFIX) != 0));
            break;
        case WindowKind::StatusBar:
            static_cast<StatusBarWidget*>(w)->SetPart(0, text, 0);
            break;
        default:
            w->setWindowTitle(text);
    }
}

}  // namespace

// Reached with a window's CWnd for messages it leaves to the default. The record is looked up
// again from the handle, so a window already gone gives 0. The status bar is tried first; its
// other messages go on to the common switch.
LRESULT DefaultProcessing(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRecord* r = Record(wnd->m_hWnd);
    if (!r || !r->widget) return 0;
    QWidget* w = r->widget;
    // The status bar's messages share numbers with the progress bar's.
    if (auto* s = qobject_cast<StatusBarWidget*>(w)) {
        // The low byte of wParam is the part and the next byte the drawing flags, passed on
        // unshifted: 0x0102 means part 2 with flags 0x0100.
        if (message == SB_SETTEXTA)
            return s->SetPart(static_cast<int>(wParam & 0xFF),
                              ToQt(reinterpret_cast<LPCSTR>(lParam)),
                              static_cast<int>(wParam & 0xFF00))
                       ? TRUE
                       : FALSE;
        if (message == SB_SETPARTS)
            return s->SetParts(static_cast<int>(wParam), reinterpret_cast<const int*>(lParam))
                       ? TRUE
                       : FALSE;
    }
    switch (message) {
        case WM_SYSCOMMAND: {
            if (!w->isWindow()) return 0;
            // Marks the state change below as made by this code. The flag must be cleared on every
            // way out of the case, which is why the close branch clears it itself.
            r->ownStateChange = true;
            // The low four bits of a system command are reserved for the system's use, so they are
            // masked off: 0xF012 is compared as 0xF010.
            switch (wParam & 0xFFF0) {
                case SC_MAXIMIZE:
                    w->setWindowState((w->windowState() & ~Qt::WindowMinimized) |
                                      Qt::WindowMaximized);
                    break;
                case SC_MINIMIZE:
                    w->setWindowState(w->windowState() | Qt::WindowMinimized);
                    break;
                case SC_RESTORE:
                    // Restoring a minimized window drops only the minimized bit, so one that was
                    // maximized before comes back maximized; a window that is not minimized goes
                    // to its normal size.
                    w->setWindowState(w->windowState() & Qt::WindowMinimized
                                          ? w->windowState() & ~Qt::WindowMinimized
                                          : Qt::WindowNoState);
                    break;
                case SC_CLOSE:
                    // Cleared before routing, since handling WM_CLOSE may destroy the window and
                    // its record with it.
                    r->ownStateChange = false;
                    // Goes through Route rather than straight to the destruction, so the window's
                    // own WM_CLOSE handling can refuse; the default below destroys.
                    return Route(wnd->m_hWnd, WM_CLOSE, 0, 0);
                default:
                    break;
            }
            // Changing the state can run handlers that destroy the window. Record(w) only looks
            // the pointer up, so `r` is touched only if the window is still registered.
            if (Record(w)) r->ownStateChange = false;
            return 0;
        }
        case WM_CLOSE:
            DestroyWindowTree(w);
            return 0;
        case WM_ERASEBKGND:
            // Nonzero reports the background as erased; nothing is painted here.
            return 1;
        case WM_ICONERASEBKGND: {
            if (DcObject* dc = Dc(reinterpret_cast<HDC>(wParam)); dc && dc->painter)
                dc->painter->fillRect(w->rect(), w->palette().brush(w->backgroundRole()));
            return 1;
        }
        case WM_NCHITTEST:
            // A static lets the mouse through to what lies below, as on Windows,
            // unless it asks for notifications.
            return r->kind == WindowKind::Static && !(r->style & SS_NOTIFY) ? HTTRANSPARENT
                                                                            : HTCLIENT;
        case WM_SETCURSOR:
            return FALSE;
        case WM_SETFONT: {
            r->font = reinterpret_cast<HFONT>(wParam);
            w->setFont(mfc::bridge::FontFromHandle(r->font));
            if (lParam) w->update();
            return 0;
        }
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(r->font);
        case WM_SETTEXT:
            SetWidgetText(*r, ToQt(reinterpret_cast<LPCSTR>(lParam)));
            return TRUE;
        case WM_GETTEXTLENGTH:
            // The length is counted in GBK bytes, not characters: two Chinese characters give 4.
            // The terminator is not included.
            return static_cast<LRESULT>(FromQt(WidgetText(*r)).size());
        case WM_GETTEXT:
            return mfc::bridge::CopyWindowText(FromQt(WidgetText(*r)), wParam, lParam);
        case WM_SETICON: {
            // The old icon must be fetched before SetIcon replaces it, as it is the message's
            // result.
            HICON previous = wnd->GetIcon(static_cast<BOOL>(wParam));
            wnd->SetIcon(reinterpret_cast<HICON>(lParam), static_cast<BOOL>(wParam));
            return reinterpret_cast<LRESULT>(previous);
        }
        case WM_GETICON:
            return reinterpret_cast<LRESULT>(wnd->GetIcon(static_cast<BOOL>(wParam)));
        case BM_GETCHECK:
            if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable())
                return b->isChecked() ? BST_CHECKED : BST_UNCHECKED;
            return BST_UNCHECKED;
        case BM_SETCHECK:
            if (auto* b = qobject_cast<QAbstractButton*>(w); b && b->isCheckable()) {
                // Setting the check by message must not look like a click, so the button's signals
                // are held back until the end of this block.
                const QSignalBlocker quiet(b);
                b->setChecked(wParam == BST_CHECKED);
            }
            return 0;
        case PBM_SETRANGE:
            if (auto* p = qobject_cast<QProgressBar*>(w)) {
                // The old limits are packed before setRange overwrites them, minimum in the low
                // word and maximum in the high word. lParam has the same layout, read as signed
                // 16-bit values: 0x00640000 sets 0 to 100.
                const int old =
                    MAKELPARAM(static_cast<WORD>(p->minimum()), static_cast<WORD>(p->maximum()));
                p->setRange(static_cast<SHORT>(LOWORD(static_cast<DWORD_PTR>(lParam))),
                            static_cast<SHORT>(HIWORD(static_cast<DWORD_PTR>(lParam))));
                return old;
            }
            return 0;
        case PBM_SETPOS:
            if (auto* p = qobject_cast<QProgressBar*>(w)) {
                // A QProgressBar that has been reset holds a value below its minimum; callers get
                // the minimum instead.
                const int old = p->value() < p->minimum() ? p->minimum() : p->value();
                const int pos = static_cast<int>(wParam);
                // QProgressBar ignores a value outside its range, so the position is clamped
                // first: 120 in a range of 0 to 100 shows a full bar rather than leaving the old
                // position.
                p->setValue(pos < p->minimum()   ? p->minimum()
                            : pos > p->maximum() ? p->maximum()
                                                 : pos);
                return old;
            }
            return 0;
        case PBM_GETPOS:
            if (auto* p = qobject_cast<QProgressBar*>(w))
                return p->value() < p->minimum() ? p->minimum() : p->value();
            return 0;
        default:
            return 0;
    }
}

}  // namespace mfc::detail

namespace mfc::bridge {

// `size` is the room in bytes including the terminator; the result is the number of bytes copied
// without it. A null buffer or no room writes nothing.
LRESULT CopyWindowText(const std::string& gbk, WPARAM size, LPARAM buffer) {
    auto* out = reinterpret_cast<LPSTR>(buffer);
    if (!out || size == 0) return 0;
    // One byte is kept for the terminator; the subtraction cannot wrap because a size of 0 has
    // returned above.
    std::size_t n = std::min<std::size_t>(gbk.size(), static_cast<std::size_t>(size) - 1);
    // Never cut a double-byte character in half: walk the characters up to the room.
    if (n < gbk.size()) {
        std::size_t i = 0;
        while (i < n) {
            // With two double-byte characters (4 bytes) and size 4, n is 3: the first character
            // moves i to 2, the second would need 4 bytes and stops the walk, so 2 bytes are
            // copied.
            const bool lead = static_cast<unsigned char>(gbk[i]) >= 0x81 && i + 1 < gbk.size();
            if (lead && i + 2 > n) break;
            i += lead ? 2 : 1;
        }
        n = i;
    }
    std::memcpy(out, gbk.data(), n);
    out[n] = 0;
    return static_cast<LRESULT>(n);
}

}  // namespace mfc::bridge

// ---- flat calls ---------------------------------------------------------------------------

BOOL IsWindow(HWND hwnd) {
    return Record(hwnd) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND hwnd, BOOL enable) {
    WindowRecord* r = Record(hwnd);
    if (!r) return FALSE;
    // Read before the change, because the result tells the former state. Qt also counts a widget
    // as disabled when its parent is.
    const bool wasDisabled = !r->widget->isEnabled();
    r->widget->setEnabled(enable != FALSE);
    if (enable)
        r->style &= ~WS_DISABLED;
    else
        r->style |= WS_DISABLED;
    if (r->kind != WindowKind::Dialog)
        RefreshColours(r->widget);  // read-only/disabled edits ask as statics
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND hwnd) {
    WindowRecord* r = Record(hwnd);
    return r && r->widget->isEnabled() ? TRUE : FALSE;
}

BOOL ShowWindow(HWND hwnd, int cmd) {
    WindowRecord* r = Record(hwnd);
    if (!r) return FALSE;
    QWidget* w = r->widget;
    // A child's isVisible is false while its parent is hidden, so for children the widget's own
    // hidden flag is asked instead.
    const bool wasVisible = w->isWindow() ? w->isVisible() : !w->isHidden();
    switch (cmd) {
        case SW_HIDE:
            w->hide();
            r->style &= ~WS_VISIBLE;
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINIMIZED:
            w->showMinimized();
            break;
        case SW_SHOWMAXIMIZED:
            w->showMaximized();
            break;
        case SW_RESTORE:
            w->showNormal();
            break;
        default:
            w->show();
            r->style |= WS_VISIBLE;
            break;
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL DestroyWindow(HWND hwnd) {
    WindowRecord* r = Record(hwnd);
    if (!r) return FALSE;
    DestroyWindowTree(r->widget);
    return TRUE;
}

HWND GetParent(HWND hwnd) {
    WindowRecord* r = Record(hwnd);
    if (!r || !r->widget->parentWidget()) return nullptr;
    // Gives the parent a handle if it had none, so a plain Qt container can be returned as well.
    return mfc::bridge::HwndFromWidget(r->widget->parentWidget());
}

HWND GetDlgItem(HWND dialog, int id) {
    WindowRecord* r = Record(dialog);
    if (!r) return nullptr;
    // Searches direct children only and returns the first match. Widgets without a record and
    // those of kind Other are passed over, even when the id agrees.
    for (QObject* child : r->widget->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w) continue;
        WindowRecord* c = Record(w);
        if (c && c->id == id && c->kind != WindowKind::Other) return Handle(w);
    }
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    WindowRecord* r = Record(hwnd);
    return r ? r->id : 0;
}

BOOL SetWindowText(HWND hwnd, LPCSTR text) {
    if (!Record(hwnd)) return FALSE;
    // Sent as a message so that the window's object or raw procedure sees it before the default
    // sets the text. Null counts as empty text.
    Route(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text ? text : ""));
    return TRUE;
}

int GetWindowText(HWND hwnd, LPSTR buffer, int size) {
    // A size of 0 or less must stop here: cast to WPARAM, a negative one would become a huge
    // amount of room.
    if (!Record(hwnd) || !buffer || size <= 0) return 0;
    return static_cast<int>(
        Route(hwnd, WM_GETTEXT, static_cast<WPARAM>(size), reinterpret_cast<LPARAM>(buffer)));
}

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL) {
    WindowRecord* r = Record(hwnd);
    if (!r) return FALSE;
    if (r->kind != WindowKind::Dialog && r->kind != WindowKind::Other) RefreshColours(r->widget);
    // RECT holds edges while QRect takes a width and height: left 10 and right 30 give a width of
    // 20. A null rectangle repaints the whole window.
    if (rect)
        r->widget->update(
            QRect(rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top));
    else
        r->widget->update();
    return TRUE;
}

HWND GetFocus() {
    QWidget* f = QApplication::focusWidget();
    // The window system activates a new dialog a moment after it is shown, and only then
    // does Qt report its focus; the focus a dialog has given itself counts at once, as it
    // does on Windows.
    if (!f)
        if (QWidget* box = InnermostLoopWindow()) f = box->focusWidget();
    // A list's inner editor or view stands for the list.
    while (f && !Record(f)) f = f->parentWidget();
    return f ? Handle(f) : nullptr;
}

HWND SetFocus(HWND hwnd) {
    // Taken before the focus moves, as it is the result. A handle without a live window leaves the
    // focus where it is.
    HWND previous = GetFocus();
    if (WindowRecord* r = Record(hwnd)) r->widget->setFocus(Qt::OtherFocusReason);
    return previous;
}
