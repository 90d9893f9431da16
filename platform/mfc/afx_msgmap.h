// Message tables. A class that handles window messages or control notifications declares
// DECLARE_MESSAGE_MAP() and lists one entry per message between BEGIN_MESSAGE_MAP and
// END_MESSAGE_MAP in its source file. Dispatch looks at the most derived table first and
// then at each base's. Each entry is a small thunk that unpacks the message's arguments
// and calls the handler by name, so handlers keep the framework's signatures:
//
//   BEGIN_MESSAGE_MAP(ConverterDialog, CDialog)
//       ON_WM_PAINT()
//       ON_BN_CLICKED(1000, OnOpenSource)
//       ON_COMMAND(ID_HELP, CWinApp::OnHelp)
//   END_MESSAGE_MAP()
//
// A handler in ON_BN_CLICKED / ON_COMMAND / ON_CBN_SELCHANGE / ON_MESSAGE is named as in
// the classic form: unqualified (`OnOpenSource`) or qualified by a base (`CWinApp::OnHelp`).
// Handlers run on the user-interface thread, one at a time, possibly nested inside
// another handler that dispatches messages itself.
#pragma once

#include "platform/mfc/afx_object.h"
#include "platform/win32/user_constants.h"

#define afx_msg

class CCmdTarget;

// One message on its way to a handler; the handler's result goes into `result`.
// For control-colour messages `ctlColor` holds the CTLCOLOR_* kind.
struct AFX_MSGCALL {
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    LRESULT result = 0;
    UINT ctlColor = 0;
};
using AFX_PMSGTHUNK = void (*)(CCmdTarget* target, AFX_MSGCALL& call);

struct AFX_MSGMAP_ENTRY {
    UINT nMessage;  // window message (WM_COMMAND for commands and notifications)
    UINT nCode;     // notification code for WM_COMMAND entries
    UINT nID;       // control or command identifier for WM_COMMAND entries
    UINT nLastID;
    AFX_PMSGTHUNK pfn;  // null closes the table
};

struct AFX_MSGMAP {
    const AFX_MSGMAP* (*pfnGetBaseMap)();
    const AFX_MSGMAP_ENTRY* lpEntries;
};

// The root of everything that receives messages or commands.
class CCmdTarget : public CObject {
    DECLARE_DYNAMIC(CCmdTarget)

  public:
    // Runs the handler of the first matching entry (most derived table first) and returns
    // true; false when no table has one. `code`/`id` only count for WM_COMMAND.
    bool DispatchFromMap(UINT code, UINT id, AFX_MSGCALL& call);
    // Routes a command or notification (WM_COMMAND) through the tables; TRUE if handled.
    virtual BOOL OnCmdMsg(UINT nID, int nCode);

  protected:
    static const AFX_MSGMAP* GetThisMessageMap();
    virtual const AFX_MSGMAP* GetMessageMap() const;
};

#define DECLARE_MESSAGE_MAP()                     \
  protected:                                      \
    static const AFX_MSGMAP* GetThisMessageMap(); \
    const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                            \
    const AFX_MSGMAP* theClass::GetMessageMap() const {                   \
        return GetThisMessageMap();                                       \
    }                                                                     \
    const AFX_MSGMAP* theClass::GetThisMessageMap() {                     \
        using ThisClass = theClass;                                       \
        using TheBaseClass = baseClass;                                   \
        static_assert(sizeof(ThisClass) > 0 && sizeof(TheBaseClass) > 0); \
        static const AFX_MSGMAP_ENTRY messageEntries_[] = {
#define END_MESSAGE_MAP()                                                                          \
    { 0, 0, 0, 0, nullptr }                                                                        \
    }                                                                                              \
    ;                                                                                              \
    static const AFX_MSGMAP messageMap_ = {&TheBaseClass::GetThisMessageMap, &messageEntries_[0]}; \
    return &messageMap_;                                                                           \
    }

#define AFX_THIS_ (static_cast<ThisClass*>(t_))
#define AFX_THUNK_(body) [](CCmdTarget* t_, AFX_MSGCALL& c_) { body; }

// ---- window messages -------------------------------------------------------------------
// void OnPaint()
#define ON_WM_PAINT() {WM_PAINT, 0, 0, 0, AFX_THUNK_(AFX_THIS_->OnPaint())},
// void OnSysCommand(UINT nID, LPARAM lParam)
#define ON_WM_SYSCOMMAND()   \
    {WM_SYSCOMMAND, 0, 0, 0, \
     AFX_THUNK_(AFX_THIS_->OnSysCommand(static_cast<UINT>(c_.wParam), c_.lParam))},
// HCURSOR OnQueryDragIcon()
#define ON_WM_QUERYDRAGICON()   \
    {WM_QUERYDRAGICON, 0, 0, 0, \
     AFX_THUNK_(c_.result = reinterpret_cast<LRESULT>(AFX_THIS_->OnQueryDragIcon()))},
// void OnClose()
#define ON_WM_CLOSE() {WM_CLOSE, 0, 0, 0, AFX_THUNK_(AFX_THIS_->OnClose())},
// void OnDestroy()
#define ON_WM_DESTROY() {WM_DESTROY, 0, 0, 0, AFX_THUNK_(AFX_THIS_->OnDestroy())},
// BOOL OnEraseBkgnd(CDC* pDC)
#define ON_WM_ERASEBKGND()   \
    {WM_ERASEBKGND, 0, 0, 0, \
     AFX_THUNK_(c_.result =  \
                    AFX_THIS_->OnEraseBkgnd(CDC::FromHandle(reinterpret_cast<HDC>(c_.wParam))))},
// int OnCreate(LPCREATESTRUCT lpCreateStruct); -1 aborts the creation
#define ON_WM_CREATE()   \
    {WM_CREATE, 0, 0, 0, \
     AFX_THUNK_(c_.result = AFX_THIS_->OnCreate(reinterpret_cast<LPCREATESTRUCT>(c_.lParam)))},
// void OnTimer(UINT_PTR nIDEvent)
#define ON_WM_TIMER() \
    {WM_TIMER, 0, 0, 0, AFX_THUNK_(AFX_THIS_->OnTimer(static_cast<UINT_PTR>(c_.wParam)))},
// LRESULT OnNcHitTest(CPoint point), point in screen coordinates
#define ON_WM_NCHITTEST()                           \
    {WM_NCHITTEST, 0, 0, 0,                         \
     AFX_THUNK_(c_.result = AFX_THIS_->OnNcHitTest( \
                    CPoint(GET_X_LPARAM(c_.lParam), GET_Y_LPARAM(c_.lParam))))},
// void OnLButtonDown(UINT nFlags, CPoint point), point in client coordinates
#define ON_WM_LBUTTONDOWN()                                     \
    {WM_LBUTTONDOWN, 0, 0, 0,                                   \
     AFX_THUNK_(                                                \
         AFX_THIS_->OnLButtonDown(static_cast<UINT>(c_.wParam), \
                                  CPoint(GET_X_LPARAM(c_.lParam), GET_Y_LPARAM(c_.lParam))))},
// void OnLButtonUp(UINT nFlags, CPoint point)
#define ON_WM_LBUTTONUP()                                     \
    {WM_LBUTTONUP, 0, 0, 0,                                   \
     AFX_THUNK_(                                              \
         AFX_THIS_->OnLButtonUp(static_cast<UINT>(c_.wParam), \
                                CPoint(GET_X_LPARAM(c_.lParam), GET_Y_LPARAM(c_.lParam))))},
// void OnMouseMove(UINT nFlags, CPoint point)
#define ON_WM_MOUSEMOVE()                                     \
    {WM_MOUSEMOVE, 0, 0, 0,                                   \
     AFX_THUNK_(                                              \
         AFX_THIS_->OnMouseMove(static_cast<UINT>(c_.wParam), \
                                CPoint(GET_X_LPARAM(c_.lParam), GET_Y_LPARAM(c_.lParam))))},
// BOOL OnSetCursor(CWnd* pWnd, UINT nHitTest, UINT message)
#define ON_WM_SETCURSOR()                                                                       \
    {WM_SETCURSOR, 0, 0, 0,                                                                     \
     AFX_THUNK_(c_.result =                                                                     \
                    AFX_THIS_->OnSetCursor(CWnd::FromHandle(reinterpret_cast<HWND>(c_.wParam)), \
                                           LOWORD(static_cast<DWORD_PTR>(c_.lParam)),           \
                                           HIWORD(static_cast<DWORD_PTR>(c_.lParam))))},
// void OnSize(UINT nType, int cx, int cy)
#define ON_WM_SIZE()                                                         \
    {WM_SIZE, 0, 0, 0,                                                       \
     AFX_THUNK_(AFX_THIS_->OnSize(static_cast<UINT>(c_.wParam),              \
                                  LOWORD(static_cast<DWORD_PTR>(c_.lParam)), \
                                  HIWORD(static_cast<DWORD_PTR>(c_.lParam))))},
// HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor): the parent's handler, asked
// when the control's own reflected handler did not answer.
#define ON_WM_CTLCOLOR()                                                     \
    {WM_CTLCOLOR, 0, 0, 0,                                                   \
     AFX_THUNK_(c_.result = reinterpret_cast<LRESULT>(AFX_THIS_->OnCtlColor( \
                    CDC::FromHandle(reinterpret_cast<HDC>(c_.wParam)),       \
                    CWnd::FromHandle(reinterpret_cast<HWND>(c_.lParam)), c_.ctlColor)))},
// HBRUSH CtlColor(CDC* pDC, UINT nCtlColor): the control's own handler of the colour
// message its parent reflects back to it. A null brush means "not answered".
#define ON_WM_CTLCOLOR_REFLECT()                                           \
    {WM_REFLECT_BASE + WM_CTLCOLOR, 0, 0, 0,                               \
     AFX_THUNK_(c_.result = reinterpret_cast<LRESULT>(AFX_THIS_->CtlColor( \
                    CDC::FromHandle(reinterpret_cast<HDC>(c_.wParam)), c_.ctlColor)))},
// void OnDropFiles(HDROP hDropInfo): files dropped on a window that accepts them
// (drop_files.h); the handler gives the handle back with DragFinish.
#define ON_WM_DROPFILES() \
    {WM_DROPFILES, 0, 0, 0, AFX_THUNK_(AFX_THIS_->OnDropFiles(reinterpret_cast<HDROP>(c_.wParam)))},
// void OnEndSession(BOOL bEnding): the session ends (bEnding TRUE); the process ends as
// soon as the handlers of its top-level windows have returned.
#define ON_WM_ENDSESSION() \
    {WM_ENDSESSION, 0, 0, 0, AFX_THUNK_(AFX_THIS_->OnEndSession(static_cast<BOOL>(c_.wParam)))},
// LRESULT memberFxn(WPARAM, LPARAM) for any message number.
#define ON_MESSAGE(message, memberFxn)    \
    {static_cast<UINT>(message), 0, 0, 0, \
     AFX_THUNK_(c_.result = AFX_THIS_->memberFxn(c_.wParam, c_.lParam))},

// ---- commands and notifications (WM_COMMAND) ------------------------------------------------
// void memberFxn()
#define ON_COMMAND(id, memberFxn)                                 \
    {WM_COMMAND, 0, static_cast<UINT>(id), static_cast<UINT>(id), \
     AFX_THUNK_(AFX_THIS_->memberFxn())},
#define ON_CONTROL(code, id, memberFxn)                                                 \
    {WM_COMMAND, static_cast<UINT>(code), static_cast<UINT>(id), static_cast<UINT>(id), \
     AFX_THUNK_(AFX_THIS_->memberFxn())},
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_EN_CHANGE(id, memberFxn) ON_CONTROL(EN_CHANGE, id, memberFxn)
