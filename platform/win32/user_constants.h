// The well-known numbers of the Windows user interface: window messages, notification
// codes, system commands, window and control styles, message-box flags, show commands,
// system colours and metrics. Constants only, so that every platform piece (and the
// system's own code) can use them without linking the window system.
#pragma once

#include "platform/win32/types.h"

// ---- window messages -------------------------------------------------------------------
constexpr UINT WM_NULL = 0x0000;
constexpr UINT WM_CREATE = 0x0001;
constexpr UINT WM_DESTROY = 0x0002;
constexpr UINT WM_MOVE = 0x0003;
constexpr UINT WM_SIZE = 0x0005;
constexpr UINT WM_SETFOCUS = 0x0007;
constexpr UINT WM_KILLFOCUS = 0x0008;
constexpr UINT WM_ENABLE = 0x000A;
constexpr UINT WM_SETTEXT = 0x000C;
constexpr UINT WM_GETTEXT = 0x000D;
constexpr UINT WM_GETTEXTLENGTH = 0x000E;
constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_CLOSE = 0x0010;
constexpr UINT WM_QUERYENDSESSION = 0x0011;
constexpr UINT WM_ENDSESSION = 0x0016;
constexpr UINT WM_QUIT = 0x0012;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SHOWWINDOW = 0x0018;
constexpr UINT WM_CTLCOLOR = 0x0019;  // the framework's combined control-colour message
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_ICONERASEBKGND = 0x0027;
constexpr UINT WM_SETFONT = 0x0030;
constexpr UINT WM_GETFONT = 0x0031;
constexpr UINT WM_QUERYDRAGICON = 0x0037;
constexpr UINT WM_GETICON = 0x007F;
constexpr UINT WM_SETICON = 0x0080;
constexpr UINT WM_NCCREATE = 0x0081;
constexpr UINT WM_NCDESTROY = 0x0082;
constexpr UINT WM_NCHITTEST = 0x0084;
constexpr UINT WM_KEYDOWN = 0x0100;
constexpr UINT WM_KEYUP = 0x0101;
constexpr UINT WM_CHAR = 0x0102;
constexpr UINT WM_INITDIALOG = 0x0110;
constexpr UINT WM_COMMAND = 0x0111;
constexpr UINT WM_SYSCOMMAND = 0x0112;
constexpr UINT WM_TIMER = 0x0113;
// This run follows the order of the CTLCOLOR_ kinds below, so message minus WM_CTLCOLORMSGBOX
// gives the kind: WM_CTLCOLORSTATIC is 0x0138 - 0x0132 = 6, CTLCOLOR_STATIC. Keep the two lists in
// step.
constexpr UINT WM_CTLCOLORMSGBOX = 0x0132;
constexpr UINT WM_CTLCOLOREDIT = 0x0133;
constexpr UINT WM_CTLCOLORLISTBOX = 0x0134;
constexpr UINT WM_CTLCOLORBTN = 0x0135;
constexpr UINT WM_CTLCOLORDLG = 0x0136;
constexpr UINT WM_CTLCOLORSCROLLBAR = 0x0137;
constexpr UINT WM_CTLCOLORSTATIC = 0x0138;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_LBUTTONDOWN = 0x0201;
constexpr UINT WM_LBUTTONUP = 0x0202;
constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
constexpr UINT WM_RBUTTONDOWN = 0x0204;
constexpr UINT WM_RBUTTONUP = 0x0205;
constexpr UINT WM_DROPFILES = 0x0233;
// Private messages start here, and their meaning depends on the window class that receives them.
// The progress bar and status bar messages further down are both counted from this base.
constexpr UINT WM_USER = 0x0400;
// On Windows the application's own messages run from here to 0xBFFF. WM_REFLECT_BASE lies inside
// that range, so an own message at WM_APP + 0x3C00 or above would collide with reflected ones.
constexpr UINT WM_APP = 0x8000;
// The framework reflects a notification back to the control that sent it at this offset.
constexpr UINT WM_REFLECT_BASE = 0xBC00;

// Control-colour kinds (the nCtlColor argument of a control-colour handler).
constexpr UINT CTLCOLOR_MSGBOX = 0;
constexpr UINT CTLCOLOR_EDIT = 1;
constexpr UINT CTLCOLOR_LISTBOX = 2;
constexpr UINT CTLCOLOR_BTN = 3;
constexpr UINT CTLCOLOR_DLG = 4;
constexpr UINT CTLCOLOR_SCROLLBAR = 5;
constexpr UINT CTLCOLOR_STATIC = 6;

// Notification codes (high word of WM_COMMAND's wParam).
constexpr UINT BN_CLICKED = 0;
constexpr UINT CBN_SELCHANGE = 1;
constexpr UINT CBN_DBLCLK = 2;
constexpr UINT CBN_SETFOCUS = 3;
constexpr UINT CBN_KILLFOCUS = 4;
constexpr UINT CBN_DROPDOWN = 7;
// The code sits above the control's identifier in wParam: an edit control numbered 1001 (0x03E9)
// reports 0x030003E9, from which HIWORD takes 0x0300 and LOWORD the identifier. Small codes such
// as 1 or 2 mean something only together with the kind of control.
constexpr UINT EN_CHANGE = 0x0300;

// System commands (WM_SYSCOMMAND's wParam, low four bits reserved).
// SetWindowPos flags and MonitorFromWindow's fallbacks.
constexpr UINT SWP_NOSIZE = 0x0001;
constexpr UINT SWP_NOMOVE = 0x0002;
// The SWP_ values are single bits that each switch one effect off. PlacePlayerWindow passes this
// one with SWP_NOACTIVATE (0x0014 together), so the call still moves and resizes the player but
// leaves its stacking and the focus alone.
constexpr UINT SWP_NOZORDER = 0x0004;
constexpr UINT SWP_NOACTIVATE = 0x0010;
constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
// The three fallbacks are alternatives, not bits to combine. This one yields a monitor even for a
// window that lies wholly off the screen, where MONITOR_DEFAULTTONULL yields none.
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
// Windows uses the low four bits of the command itself, so mask before comparing: 0xF012 & 0xFFF0
// is 0xF010, SC_MOVE.
constexpr UINT SC_SIZE = 0xF000;
constexpr UINT SC_MOVE = 0xF010;
constexpr UINT SC_MINIMIZE = 0xF020;
constexpr UINT SC_MAXIMIZE = 0xF030;
constexpr UINT SC_CLOSE = 0xF060;
constexpr UINT SC_KEYMENU = 0xF100;
constexpr UINT SC_RESTORE = 0xF120;

// Hit-test codes (WM_NCHITTEST's result).
constexpr LRESULT HTERROR = -2;
// The negative codes rely on LRESULT being signed; kept in an unsigned type they would fail a test
// such as "less than zero".
constexpr LRESULT HTTRANSPARENT = -1;
constexpr LRESULT HTNOWHERE = 0;
constexpr LRESULT HTCLIENT = 1;
constexpr LRESULT HTCAPTION = 2;

// Mouse key flags (wParam of mouse messages).
constexpr UINT MK_LBUTTON = 0x0001;
constexpr UINT MK_RBUTTON = 0x0002;
constexpr UINT MK_SHIFT = 0x0004;
// Several keys can be down at once, so test single bits: Ctrl with the left button gives 0x0009,
// which equals neither flag.
constexpr UINT MK_CONTROL = 0x0008;

// Virtual keys.
constexpr UINT VK_TAB = 0x09;
// These four keys have the same numbers as their ASCII characters, which does not hold for virtual
// keys in general.
constexpr UINT VK_RETURN = 0x0D;
constexpr UINT VK_ESCAPE = 0x1B;
constexpr UINT VK_SPACE = 0x20;

// ---- dialog results and command identifiers ----------------------------------------------
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr UINT ID_HELP = 0xE146;
constexpr UINT AFX_IDW_STATUS_BAR = 0xE801;

// ---- message boxes ---------------------------------------------------------------------
constexpr UINT MB_OK = 0x00000000;
// The button sets are numbers, not bits: MB_OKCANCEL | MB_ABORTRETRYIGNORE is 3, which is
// MB_YESNOCANCEL. Use one set per box.
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_RETRYCANCEL = 0x00000005;
constexpr UINT MB_ICONHAND = 0x00000010;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x00000040;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
// Split a type with the two masks and compare the results whole: 0x34 gives 4 (MB_YESNO) and 0x30
// (MB_ICONEXCLAMATION). A bit test would go wrong, as 0x30 also contains the bits of MB_ICONHAND
// and MB_ICONQUESTION.
constexpr UINT MB_TYPEMASK = 0x0000000F;
constexpr UINT MB_ICONMASK = 0x000000F0;
// MessageBeep's "simple beep".
constexpr UINT MB_SIMPLEBEEP = 0xFFFFFFFF;

// ---- show commands ------------------------------------------------------------------------
constexpr int SW_HIDE = 0;
constexpr int SW_SHOWNORMAL = 1;
// Same value as SW_SHOWNORMAL, as SW_MAXIMIZE is the same as SW_SHOWMAXIMIZED; a switch that lists
// both names of a pair does not compile.
constexpr int SW_NORMAL = 1;
constexpr int SW_SHOWMINIMIZED = 2;
constexpr int SW_SHOWMAXIMIZED = 3;
constexpr int SW_MAXIMIZE = 3;
constexpr int SW_SHOWNOACTIVATE = 4;
constexpr int SW_SHOW = 5;
constexpr int SW_MINIMIZE = 6;
constexpr int SW_RESTORE = 9;

// ---- window styles --------------------------------------------------------------------------
constexpr DWORD WS_OVERLAPPED = 0x00000000;
// WS_OVERLAPPED is zero and cannot be tested with a mask; a window is overlapped when neither this
// bit nor WS_CHILD is set.
constexpr DWORD WS_POPUP = 0x80000000;
constexpr DWORD WS_CHILD = 0x40000000;
constexpr DWORD WS_MINIMIZE = 0x20000000;
constexpr DWORD WS_VISIBLE = 0x10000000;
constexpr DWORD WS_DISABLED = 0x08000000;
constexpr DWORD WS_CLIPSIBLINGS = 0x04000000;
constexpr DWORD WS_CLIPCHILDREN = 0x02000000;
constexpr DWORD WS_MAXIMIZE = 0x01000000;
// Two bits, WS_BORDER | WS_DLGFRAME. Test with (style & WS_CAPTION) == WS_CAPTION, since a window
// with only a border also gives a nonzero result.
constexpr DWORD WS_CAPTION = 0x00C00000;
constexpr DWORD WS_BORDER = 0x00800000;
constexpr DWORD WS_DLGFRAME = 0x00400000;
constexpr DWORD WS_VSCROLL = 0x00200000;
constexpr DWORD WS_HSCROLL = 0x00100000;
constexpr DWORD WS_SYSMENU = 0x00080000;
constexpr DWORD WS_THICKFRAME = 0x00040000;
constexpr DWORD WS_GROUP = 0x00020000;
constexpr DWORD WS_TABSTOP = 0x00010000;
// Shares its bit with WS_GROUP, as WS_MAXIMIZEBOX does with WS_TABSTOP. The bits mean group and
// tab stop on a control in a dialog, and the caption's boxes on a window with a title bar.
constexpr DWORD WS_MINIMIZEBOX = 0x00020000;
constexpr DWORD WS_MAXIMIZEBOX = 0x00010000;

// Extended styles are a separate word from the WS_ styles and reuse the same bits: 0x00020000 is
// WS_EX_STATICEDGE here but WS_GROUP there.
constexpr DWORD WS_EX_DLGMODALFRAME = 0x00000001;
constexpr DWORD WS_EX_TOPMOST = 0x00000008;
constexpr DWORD WS_EX_TRANSPARENT = 0x00000020;
constexpr DWORD WS_EX_TOOLWINDOW = 0x00000080;
constexpr DWORD WS_EX_CLIENTEDGE = 0x00000200;
constexpr DWORD WS_EX_STATICEDGE = 0x00020000;
constexpr DWORD WS_EX_APPWINDOW = 0x00040000;

// Dialog template styles.
constexpr DWORD DS_SETFONT = 0x0040;
// The low sixteen style bits belong to the window's class, so values repeat between the groups
// below: 0x0080 is also ES_AUTOHSCROLL and SS_NOPREFIX.
constexpr DWORD DS_MODALFRAME = 0x0080;
constexpr DWORD DS_3DLOOK = 0x0004;
constexpr DWORD DS_CENTER = 0x0800;

// Edit styles.
constexpr DWORD ES_LEFT = 0x0000;
constexpr DWORD ES_CENTER = 0x0001;
constexpr DWORD ES_RIGHT = 0x0002;
constexpr DWORD ES_MULTILINE = 0x0004;
constexpr DWORD ES_PASSWORD = 0x0020;
constexpr DWORD ES_AUTOHSCROLL = 0x0080;
constexpr DWORD ES_NOHIDESEL = 0x0100;
constexpr DWORD ES_READONLY = 0x0800;

// Static styles (the low byte is the kind of static).
constexpr DWORD SS_LEFT = 0x0000;
constexpr DWORD SS_CENTER = 0x0001;
constexpr DWORD SS_RIGHT = 0x0002;
constexpr DWORD SS_ICON = 0x0003;
constexpr DWORD SS_BLACKRECT = 0x0004;
constexpr DWORD SS_GRAYRECT = 0x0005;
constexpr DWORD SS_WHITERECT = 0x0006;
constexpr DWORD SS_BLACKFRAME = 0x0007;
constexpr DWORD SS_GRAYFRAME = 0x0008;
constexpr DWORD SS_WHITEFRAME = 0x0009;
// The kind takes only five bits, and SS_NOPREFIX lies above them in the same byte. Mask first,
// then compare: 0x0083 & 0x001F is 3, SS_ICON.
constexpr DWORD SS_TYPEMASK = 0x001F;
constexpr DWORD SS_NOPREFIX = 0x0080;
constexpr DWORD SS_NOTIFY = 0x0100;
constexpr DWORD SS_CENTERIMAGE = 0x0200;
constexpr DWORD SS_SUNKEN = 0x1000;

// Button styles.
constexpr DWORD BS_PUSHBUTTON = 0x0000;
constexpr DWORD BS_DEFPUSHBUTTON = 0x0001;
constexpr DWORD BS_CHECKBOX = 0x0002;
constexpr DWORD BS_AUTOCHECKBOX = 0x0003;
constexpr DWORD BS_GROUPBOX = 0x0007;
// Kinds are numbers under this mask: BS_AUTOCHECKBOX (3) contains the bits of both
// BS_DEFPUSHBUTTON and BS_CHECKBOX.
constexpr DWORD BS_TYPEMASK = 0x000F;

// Combo box styles.
constexpr DWORD CBS_SIMPLE = 0x0001;
constexpr DWORD CBS_DROPDOWN = 0x0002;
// Equals CBS_SIMPLE | CBS_DROPDOWN, so compare the low two bits as a number; testing for
// CBS_DROPDOWN alone also matches this style.
constexpr DWORD CBS_DROPDOWNLIST = 0x0003;
constexpr DWORD CBS_AUTOHSCROLL = 0x0040;
constexpr DWORD CBS_SORT = 0x0100;
constexpr DWORD CBS_HASSTRINGS = 0x0200;

// Progress bar and common-control styles.
constexpr DWORD PBS_SMOOTH = 0x01;
constexpr DWORD CCS_TOP = 0x01;
constexpr DWORD CCS_BOTTOM = 0x03;
constexpr DWORD SBARS_SIZEGRIP = 0x0100;

// Button states.
constexpr int BST_UNCHECKED = 0;
constexpr int BST_CHECKED = 1;
// A third state, so compare with BST_CHECKED; a plain nonzero test would take this one for
// checked.
constexpr int BST_INDETERMINATE = 2;

// Combo box results.
constexpr int CB_OKAY = 0;
// Item indexes start at 0, so a result must be compared with CB_ERR and not tested for zero. On
// Windows CB_GETCURSEL gives this value when nothing is selected.
constexpr int CB_ERR = -1;
constexpr int CB_ERRSPACE = -2;

// Control messages the framework's classes wrap.
constexpr UINT BM_GETCHECK = 0x00F0;
constexpr UINT BM_SETCHECK = 0x00F1;
constexpr UINT CB_ADDSTRING = 0x0143;
constexpr UINT CB_GETCOUNT = 0x0146;
constexpr UINT CB_GETCURSEL = 0x0147;
constexpr UINT CB_RESETCONTENT = 0x014B;
constexpr UINT CB_SETCURSEL = 0x014E;
constexpr UINT PBM_SETRANGE = WM_USER + 1;
constexpr UINT PBM_SETPOS = WM_USER + 2;
constexpr UINT PBM_GETPOS = WM_USER + 8;
// Same number as PBM_SETRANGE, and SB_GETTEXTA the same as PBM_SETPOS: sent to the wrong control,
// the message is taken for the other one.
constexpr UINT SB_SETTEXTA = WM_USER + 1;
constexpr UINT SB_GETTEXTA = WM_USER + 2;
constexpr UINT SB_SETPARTS = WM_USER + 4;
constexpr UINT SB_SETTEXT = SB_SETTEXTA;
constexpr UINT SB_GETTEXT = SB_GETTEXTA;

// Status bar drawing types (SetText's type argument).
constexpr int SBT_NOBORDERS = 0x0100;
// On Windows the type shares a word with the part's index, which is in the low byte: part 2 drawn
// this way is 0x0202.
constexpr int SBT_POPOUT = 0x0200;

// ---- drawing ------------------------------------------------------------------------------
constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
// A real brush that paints nothing, which is different from a null brush handle.
constexpr int NULL_BRUSH = 5;
constexpr int HOLLOW_BRUSH = NULL_BRUSH;
constexpr int SYSTEM_FONT = 13;
constexpr int DEFAULT_GUI_FONT = 17;

// Zero is a valid index. That is why Windows takes a class background as index plus one,
// COLOR_WINDOW + 1 being 6, so that it differs from no brush.
constexpr int COLOR_SCROLLBAR = 0;
constexpr int COLOR_BACKGROUND = 1;
constexpr int COLOR_WINDOW = 5;
constexpr int COLOR_WINDOWFRAME = 6;
constexpr int COLOR_WINDOWTEXT = 8;
constexpr int COLOR_HIGHLIGHT = 13;
constexpr int COLOR_HIGHLIGHTTEXT = 14;
constexpr int COLOR_BTNFACE = 15;
constexpr int COLOR_3DFACE = COLOR_BTNFACE;
constexpr int COLOR_BTNSHADOW = 16;
constexpr int COLOR_GRAYTEXT = 17;
constexpr int COLOR_BTNTEXT = 18;
constexpr int COLOR_BTNHIGHLIGHT = 20;

constexpr int SM_CXSCREEN = 0;
constexpr int SM_CYSCREEN = 1;
constexpr int SM_CXICON = 11;
constexpr int SM_CYICON = 12;
constexpr int SM_CXCURSOR = 13;
constexpr int SM_CYCURSOR = 14;
constexpr int SM_CXSMICON = 49;
constexpr int SM_CYSMICON = 50;

// Font description values.
constexpr int LF_FACESIZE = 32;
constexpr LONG FW_DONTCARE = 0;
constexpr LONG FW_NORMAL = 400;
constexpr LONG FW_BOLD = 700;
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE DEFAULT_CHARSET = 1;
// The character set that goes with code page 936, the encoding of the narrow strings.
constexpr BYTE GB2312_CHARSET = 134;

// ---- message queue ------------------------------------------------------------------------
constexpr UINT PM_NOREMOVE = 0x0000;
// With PM_NOREMOVE the message stays queued, and the next look finds it again.
constexpr UINT PM_REMOVE = 0x0001;

// ---- resources ----------------------------------------------------------------------------
// A resource named by number travels in a name pointer, as on Windows.
inline bool IS_INTRESOURCE(const void* p) {
    // Tests that all bits above the low sixteen are clear: 32512 passes, 65536 does not. A null
    // pointer passes too, as number 0, so a caller that treats null differently must check it
    // first.
    return (reinterpret_cast<ULONG_PTR>(p) >> 16) == 0;
}
// Keeps only the low sixteen bits, so 65537 becomes 1. The result is a number in pointer form and
// must not be read as a string; check a name with IS_INTRESOURCE before touching its characters.
inline LPCSTR MAKEINTRESOURCE(UINT_PTR id) {
    return reinterpret_cast<LPCSTR>(static_cast<ULONG_PTR>(static_cast<WORD>(id)));
}
// Macros, because the pointer cast inside MAKEINTRESOURCE cannot be part of a constant expression.
#define IDC_ARROW MAKEINTRESOURCE(32512)
#define IDC_IBEAM MAKEINTRESOURCE(32513)
#define IDC_WAIT MAKEINTRESOURCE(32514)
#define IDC_CROSS MAKEINTRESOURCE(32515)
#define IDC_HAND MAKEINTRESOURCE(32649)
// Same number as IDC_ARROW; Windows looks icons and cursors up separately. HCURSOR and HICON are
// one type here, so the compiler will not notice a mix-up.
#define IDI_APPLICATION MAKEINTRESOURCE(32512)
