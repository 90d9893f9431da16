// The control classes: button (push button, check box, group box), drop-down list, edit,
// static, progress bar and status bar. Each wraps a control window, usually one from a
// dialog template attached by DDX_Control or SubclassDlgItem. Calls on an unattached
// object do nothing and return the "none" value (0, CB_ERR, empty). A disabled control
// takes no input from the user. User-interface thread only.
#pragma once

#include "platform/mfc/afx_wnd.h"

class CButton : public CWnd {
    DECLARE_DYNAMIC(CButton)

  public:
    BOOL Create(LPCSTR caption, DWORD style, const RECT& rect, CWnd* parent, UINT id);
    int GetCheck() const;  // BST_UNCHECKED, BST_CHECKED
    // Sets the state without sending a click notification.
    void SetCheck(int check);
    UINT GetButtonStyle() const;
};

// A drop-down list (CBS_DROPDOWNLIST). Entries keep the order of adding. Only a user's
// choice sends CBN_SELCHANGE to the parent; SetCurSel does not.
class CComboBox : public CWnd {
    DECLARE_DYNAMIC(CComboBox)

  public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void ResetContent();
    int AddString(LPCSTR text);    // index of the new entry (appended), CB_ERR when unattached
    int DeleteString(UINT index);  // entries left, or CB_ERR
    int GetCount() const;
    // Selects entry `index` and returns it; -1 (or any index out of range) clears the
    // selection and returns CB_ERR.
    int SetCurSel(int index);
    int GetCurSel() const;                         // CB_ERR when nothing is selected
    int GetLBText(int index, LPSTR buffer) const;  // bytes copied or CB_ERR
    void GetLBText(int index, CString& text) const;
    int GetLBTextLen(int index) const;
};

class CEdit : public CWnd {
    DECLARE_DYNAMIC(CEdit)

  public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    BOOL SetReadOnly(BOOL readOnly = TRUE);
    void SetSel(int start, int end, BOOL noScroll = FALSE);
    void ReplaceSel(LPCSTR text, BOOL canUndo = FALSE);
    void SetLimitText(UINT max);
};

class CStatic : public CWnd {
    DECLARE_DYNAMIC(CStatic)

  public:
    BOOL Create(LPCSTR text, DWORD style, const RECT& rect, CWnd* parent, UINT id = 0xFFFF);
    HICON SetIcon(HICON icon);  // for SS_ICON statics; returns the previous icon
    HICON GetIcon() const;
};

// Range 0..100 unless changed.
class CProgressCtrl : public CWnd {
    DECLARE_DYNAMIC(CProgressCtrl)

  public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    void SetRange(short lower, short upper);
    void SetRange32(int lower, int upper);
    void GetRange(int& lower, int& upper) const;
    int SetPos(int pos);  // clamped to the range; returns the previous position
    int GetPos() const;
    int OffsetPos(int delta);
};

// A status bar. Created with CCS_BOTTOM it docks at the bottom of its parent's client
// area, as wide as the parent, and follows the parent's size; the rectangle passed to
// Create is ignored then. Parts are given by their right edges in pixels from the left
// edge; -1 extends a part to the right edge.
class CStatusBarCtrl : public CWnd {
    DECLARE_DYNAMIC(CStatusBarCtrl)

  public:
    BOOL Create(DWORD style, const RECT& rect, CWnd* parent, UINT id);
    // At most 256 parts; FALSE when unattached or `parts` is out of range.
    BOOL SetParts(int parts, int* rightEdges);
    int GetParts(int parts, int* rightEdges) const;  // number of parts
    // `type`: 0 (sunken border), SBT_NOBORDERS or SBT_POPOUT. FALSE for a missing part.
    BOOL SetText(LPCSTR text, int part, int type);
    CString GetText(int part, int* type = nullptr) const;
    int GetTextLength(int part, int* type = nullptr) const;
};
