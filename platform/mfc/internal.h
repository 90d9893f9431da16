// The framework's private state, shared by its source files only: the record kept for
// every window handle, GDI objects, device contexts, the stack of running loops and the
// stack of messages being handled. Everything here lives on the user-interface thread.
#pragma once

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/mfc/afxwin.h"
#include "platform/mfc/qt_bridge.h"

class QPainter;
class QTimer;
class QEventLoop;

namespace mfc::detail {

enum class WindowKind {
    Other,
    Dialog,
    Button,
    CheckBox,
    GroupBox,
    ComboBox,
    Edit,
    Static,
    Progress,
    StatusBar
};

// What the framework knows about one window handle.
struct WindowRecord {
    QPointer<QWidget> widget;
    HWND handle = nullptr;  // the slot and generation that name this window
    WindowKind kind = WindowKind::Other;
    int id = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    CWnd* permanent = nullptr;        // attached object, not owned
    std::unique_ptr<CWnd> temporary;  // FromHandle's object for unattached windows
    HFONT font = nullptr;             // the window's font (not owned)
    HICON bigIcon = nullptr;
    HICON smallIcon = nullptr;
    HICON staticIcon = nullptr;
    std::map<UINT_PTR, QTimer*> timers;  // children of the widget
    bridge::WindowProcedure rawProcedure;
    QString appliedSheet;  // colours from the control-colour message
    bool colourFontApplied = false;
    bool cursorOverridden = false;
    bool destroying = false;
    bool gone = false;            // destroyed; the widget is on its way out
    bool ownStateChange = false;  // a window-state change the framework makes
    int defaultButtonId = 0;      // dialogs: the template's default push button
    int statusParts = 0;
};

// Record of a live handle, or null: a handle whose window has been destroyed names
// nothing, even once another window has taken its place in the table. `Ensure`
// registers any widget.
WindowRecord* Record(HWND hwnd);
WindowRecord* Record(QWidget* widget);
WindowRecord& Ensure(QWidget* widget);
// The widget's handle, registering it when it has none yet (null for null).
HWND Handle(QWidget* widget);

// A message on its way; Default() and the base DefWindowProc set `defaultRan`.
struct MessageFrame {
    MSG msg;
    bool defaultRan = false;
};
// Sends through the window's object or raw procedure; `defaultRan` tells whether the
// default processing ran (so that the Qt event behind the message goes on to Qt).
LRESULT Route(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* defaultRan = nullptr);
MessageFrame* CurrentFrame();
POINT CursorScreenPosition();
// The pointer position of the Qt event being turned into messages (screen coordinates).
void SetEventPoint(const POINT* point);
inline WPARAM MakeWParam(WORD lo, WORD hi) {
    return static_cast<WPARAM>(MAKELPARAM(lo, hi));
}
DWORD TickNow();

// A window's timer has elapsed. Inside the system's own pump it becomes that timer's one
// waiting WM_TIMER message, which PeekMessage hands out when nothing else waits, once a
// pass; in any other loop it is delivered at once.
void TimerElapsed(HWND hwnd, UINT_PTR id);
// The timer was killed: its waiting message goes with it.
void ForgetTimer(HWND hwnd, UINT_PTR id);

// The default processing of every window class.
LRESULT DefaultProcessing(CWnd* wnd, UINT message, WPARAM wParam, LPARAM lParam);

// Control-colour message for `control` and its effect on the widget.
void RefreshColours(QWidget* control);

// Creating and destroying windows.
QWidget* CreateControl(QWidget* parent, const DialogItemTemplate& item,
                       const bridge::DialogUnits& du, HFONT font);
QWidget* CreateControlPixels(QWidget* parent, WindowKind kind, DWORD style, DWORD exStyle,
                             const QString& text, int id, const QRect& rect, UINT iconId = 0);
void InstallControlHooks(QWidget* control);
void AnnounceCreated(QWidget* widget);
// WM_DESTROY parent first, WM_NCDESTROY children first, detaching the objects; then
// deletes the widget.
void DestroyWindowTree(QWidget* widget);

// Running loops, innermost last.
struct LoopEntry {
    bridge::LoopKind kind;
    QPointer<QWidget> window;  // the box whose loop it is (none for the system's pump)
};
class LoopScope {
  public:
    LoopScope(bridge::LoopKind kind, QWidget* window);
    ~LoopScope();
};
const LoopEntry* InnermostLoopEntry();
// The innermost running loop's box that is on the screen, or null.
QWidget* InnermostLoopWindow();
void InstallKeyboardFilter();

// Makes `box` modal to `owner`'s window alone, or to nothing without an owner.
void MakeModalTo(QWidget* box, QWidget* owner);
// Keeps the boxes Qt's own dialogs open modal to their owner alone.
void InstallModalityFilter();
// Turns SIGTERM, SIGHUP, SIGINT and the X server's loss into WM_ENDSESSION for the
// top-level windows, then the end of the process (once, by AfxWinMain).
void InstallSessionEnd();
// Loads Qt's own translations for the system's locale (once).
void InstallPlatformTranslations();

// GDI objects.
struct GdiObject {
    enum Kind { Brush, Font } kind;
    COLORREF color = 0;
    bool nullBrush = false;
    bool stock = false;
    LOGFONT logFont{};
    QFont font;
    std::unique_ptr<CGdiObject> wrapper;  // FromHandle's temporary
};
GdiObject* Gdi(HGDIOBJ handle);
HBRUSH NewBrush(COLORREF color);
HFONT NewFont(const LOGFONT& lf);
QFont QFontFromLogFont(const LOGFONT& lf);
LOGFONT LogFontFor(const char* gbkFace, int pointSize);
HFONT DialogFontHandle(const char* gbkFace, int pointSize);  // shared per face and size

struct DcObject {
    QPointer<QWidget> widget;
    std::unique_ptr<QPainter> painter;
    COLORREF textColor = 0;
    COLORREF bkColor = 0xFFFFFF;
    int bkMode = OPAQUE;
    HFONT font = nullptr;
    HBRUSH brush = nullptr;
    std::unique_ptr<CDC> wrapper;
};
DcObject* Dc(HDC handle);
HDC NewDc();
void FreeDc(HDC dc);
// The widget now inside paintEvent (CPaintDC opens a painter only on it).
QWidget*& PaintingWidget();

struct IconObject {
    QIcon icon;
    QCursor cursor;
    bool isCursor = false;
    bool shared = false;
};
IconObject* Icon(HICON handle);
HICON NewIcon(IconObject object);
HICON IconFromResource(UINT id);
QIcon ResourceIcon(UINT id);

// Application name for captions (GBK) and as text for Qt.
QString ToQt(LPCSTR gbk);
std::string FromQt(const QString& text);
QString StripMnemonic(const QString& text, bool keepAmpersandMnemonics);

// The modal loop of a dialog.
QEventLoop* DialogLoop(CDialog* dialog);

}  // namespace mfc::detail
