// The framework's Qt side, for the platform pieces built on it (platform/skin,
// platform/vfw) and for the framework's own tests. The system's code never includes this.
//
// Handles: an HWND names the window's QWidget (a dialog's QDialog, a control's
// QPushButton / QCheckBox / QGroupBox / QComboBox / QLineEdit / QLabel / QProgressBar, the
// status bar's widget, a message box's QMessageBox, a file dialog's QFileDialog, the
// player's and the chooser's windows) by a slot in the framework's table and the slot's
// generation, never by its address. WidgetFromHwnd only answers for windows that still
// live: a stale handle gives null, even once a new window has the slot or the address.
// HICON/HCURSOR, HFONT, HBRUSH and HDC name framework objects that the calls below open up.
//
// Window classes, as the Windows names: "#32770" dialog boxes (framework dialogs,
// message boxes, file dialogs), "Button", "ComboBox", "Edit", "Static",
// "msctls_progress32", "msctls_statusbar32"; "" for any other widget.
#pragma once

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QIcon>
#include <QPointer>
#include <QString>
#include <functional>
#include <string>

#include "platform/mfc/afx_filedialog.h"
#include "platform/win32/types.h"

class QWidget;
class QPainter;
class QFileDialog;
class QDialog;

namespace mfc::bridge {

QWidget* WidgetFromHwnd(HWND hwnd);
HWND HwndFromWidget(QWidget* widget);  // any widget (null for null)
const char* WindowClassName(HWND hwnd);

// Window creation: every window the framework makes (dialogs with their controls, the
// status bar, message boxes, file dialogs) is announced once it exists and before it is
// shown, in creation order, on the user-interface thread. Platform pieces that make
// windows of their own announce them with NotifyWindowCreated.
using WindowCreationListener = std::function<void(HWND)>;
int AddWindowCreationListener(WindowCreationListener listener);  // returns a cookie
void RemoveWindowCreationListener(int cookie);
void NotifyWindowCreated(HWND hwnd);

// A procedure for a window that has no CWnd (e.g. the player window of platform/vfw):
// SendMessage and DispatchMessage deliver to it. Without one, WM_CLOSE closes the widget
// and other messages give 0. The procedure is dropped when the widget is destroyed.
using WindowProcedure = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;
void SetWindowProcedure(QWidget* widget, WindowProcedure procedure);
// WM_GETTEXT's answer for a window procedure: copies the GBK text `gbk` into the buffer
// `buffer` of `size` bytes (the message's parameters), at most size - 1 bytes and a
// terminating zero, never half of a double-byte character. Returns the bytes copied.
LRESULT CopyWindowText(const std::string& gbk, WPARAM size, LPARAM buffer);

// Colours and GDI objects.
QColor ToQColor(COLORREF color);
COLORREF FromQColor(const QColor& color);
QFont FontFromHandle(HFONT font);                          // the dialog font when null
QFont DialogFont(const char* gbkFaceName, int pointSize);  // the mapped dialog font
QIcon IconFromHandle(HICON icon);                          // null icon for an unknown handle
QCursor CursorFromHandle(HCURSOR cursor);                  // Qt::ArrowCursor for an unknown handle
// Colour of a solid brush; false for the null brush or an unknown handle.
bool BrushColor(HBRUSH brush, QColor* color);
// The painter of a paint context (null outside painting).
QPainter* PainterFromHdc(HDC dc);

// Dialog units of a template with font `fontName`/`pointSize` to pixels.
struct DialogUnits {
    int baseX;  // average character width in pixels
    int baseY;  // character height in pixels
    int ToPixelsX(int units) const { return (units * baseX + 2) / 4; }
    int ToPixelsY(int units) const { return (units * baseY + 4) / 8; }
};
DialogUnits DialogUnitsFor(const QFont& font);

// The file dialog CFileDialog::DoModal would show, configured but not yet shown, so a
// test can open it without blocking and look at what it lists. Owned by the caller.
QFileDialog* BuildFileDialog(const CFileDialog& dialog, QWidget* owner);

// Kinds of running loops, innermost last: the keyboard rules of dialogs depend on it.
enum class LoopKind { Application, Dialog, MessageBox, FileDialog, Pump, Other };
LoopKind InnermostLoop();

// Modality as on Windows: a modal box disables its owner window only, and every window it
// does not own (the player, an unowned chooser) keeps its input; a box without an owner
// blocks nothing. The owner of a box that names none: the innermost box whose own loop
// runs, else the main window, else the active window.
QWidget* DefaultOwner();
// Shows `box` modal to `owner`'s window (made its parent) and runs its own loop, of kind
// `kind`, until it is done; returns its result (QDialog::Rejected if it was deleted).
int RunModalLoop(QDialog* box, QWidget* owner, LoopKind kind);

}  // namespace mfc::bridge
