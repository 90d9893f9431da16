// The program's resources: dialog templates, icons and string-table entries. The
// system's code registers them from C++ data at start-up (before the first window is
// made); the framework reads them by number. Registering a number again replaces the
// entry. Texts are GBK. User-interface thread.
//
// Dialog templates are in dialog units; the framework turns them into pixels from the
// dialog font's metrics as Windows does: one horizontal unit is a quarter of the font's
// average character width (the Latin alphabet's width / 52, rounded), one vertical unit
// an eighth of its height. The font name is mapped to an installed font with Chinese
// glyphs ("宋体" -> Noto Serif CJK SC, or Noto Sans CJK SC when that is missing).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/win32/types.h"
#include "platform/win32/user_constants.h"

namespace mfc {

// Window class of a template control. The kind brings its own type bits (BS_DEFPUSHBUTTON,
// BS_AUTOCHECKBOX, BS_GROUPBOX, CBS_DROPDOWNLIST, SS_LEFT/SS_CENTER/SS_RIGHT/SS_ICON) into
// the control's style; `style` adds the rest.
enum class ControlKind {
    PushButton,
    DefPushButton,
    CheckBox,           // automatic check box
    ComboDropDownList,  // drop-down list; cy is the height with the list open
    Edit,               // single-line edit
    StaticLeft,
    StaticCenter,
    StaticRight,
    StaticIcon,  // shows icon `iconId`
    GroupBox,
    ProgressBar,
};

struct DialogItemTemplate {
    int id;  // control identifier; -1 for none (IDC_STATIC)
    ControlKind kind;
    std::string text;  // GBK; '&' marks a mnemonic unless SS_NOPREFIX
    // The full style: WS_VISIBLE must be given for a control to show; WS_DISABLED,
    // WS_TABSTOP, WS_GROUP, WS_BORDER, WS_VSCROLL, ES_READONLY, ES_AUTOHSCROLL,
    // SS_NOPREFIX, ... are honoured. WS_CHILD is implied.
    DWORD style;
    int x, y, cx, cy;  // dialog units
    UINT iconId = 0;   // StaticIcon: the icon resource
    DWORD exStyle = 0;
};

struct DialogTemplate {
    UINT id;
    DWORD style;           // WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX |
                           // DS_MODALFRAME ...
    DWORD exStyle;         // WS_EX_APPWINDOW: a task-bar window
    int x, y, cx, cy;      // dialog units; (0,0) centres; cx, cy are the client area's size
    std::string caption;   // GBK
    std::string fontName;  // GBK, e.g. "宋体"
    int pointSize;         // e.g. 9
    std::vector<DialogItemTemplate> items;  // template order = creation and tab order
};

void RegisterDialogTemplate(DialogTemplate dialogTemplate);
// Null when `id` is not registered.
const DialogTemplate* FindDialogTemplate(UINT id);

// An icon from image bytes (PNG, SVG, ICO: whatever Qt's image readers take), copied.
// Returns false when the bytes are no image.
bool RegisterIcon(UINT id, const unsigned char* data, std::size_t size);
// An icon from a file or Qt resource path (":/icons/app.png").
bool RegisterIconFile(UINT id, const char* path);

void RegisterString(UINT id, std::string gbkText);
// Null when there is no such string.
const std::string* FindString(UINT id);

// Removes every registered resource (for tests).
void ClearResources();

}  // namespace mfc

// The identifier of controls that have none.
constexpr int IDC_STATIC = -1;
