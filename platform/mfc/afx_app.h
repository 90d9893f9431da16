// The application object and the framework's global calls: CWinApp, AfxGetApp,
// AfxGetAppName, AfxMessageBox, AfxWinMain and the module handles.
//
// One CWinApp-derived object exists per program, usually a global constructed during
// static initialisation. Constructed without a name, its name (m_pszAppName) is the
// executable's file name without its extension, taken from the running file itself, so
// renaming the executable renames the application; that name is the caption of every
// message box. AfxWinMain creates the Qt application, calls InitInstance, runs the
// message loop only when InitInstance returned TRUE, then calls ExitInstance and returns
// its result.
#pragma once

#include "platform/mfc/afx_wnd.h"

class CWinApp : public CCmdTarget {
    DECLARE_DYNAMIC(CWinApp)

  public:
    explicit CWinApp(LPCSTR appName = nullptr);
    ~CWinApp() override;

    LPCSTR m_pszAppName = nullptr;  // GBK; owned by the object
    LPCSTR m_pszExeName = nullptr;  // the executable's file name without extension
    HINSTANCE m_hInstance = nullptr;
    CWnd* m_pMainWnd = nullptr;  // not owned

    virtual BOOL InitInstance();  // base: TRUE
    virtual int ExitInstance();   // base: the exit code of the message loop (0 by default)
    virtual int Run();            // the message loop, until PostQuitMessage

    // Icons registered by the program (resources.h); shared, never destroyed.
    HICON LoadIcon(UINT id) const;
    HICON LoadIcon(LPCSTR name) const;
    HCURSOR LoadStandardCursor(LPCSTR name) const;
    HICON LoadStandardIcon(LPCSTR name) const;

    // The standard Help command. The program ships no help file, so it has nothing to
    // open; it exists so that the command table can name it.
    afx_msg void OnHelp();

    DECLARE_MESSAGE_MAP()

  private:
    std::string name_;
    std::string exeName_;
    int exitCode_ = 0;
    friend struct AppAccess;
};

CWinApp* AfxGetApp();
LPCSTR AfxGetAppName();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
HINSTANCE AfxGetResourceHandle();
// Hosting of ActiveX controls: nothing to prepare on this platform.
void AfxEnableControlContainer();

// A modal message box: the text (GBK), one OK button for MB_OK, the application's name as
// caption, owned by the active window. Its loop keeps dispatching messages, timers
// included. Returns the button pressed (IDOK for MB_OK; IDCANCEL when closed otherwise).
// The message-box seam (win32/seams.h) answers instead when installed.
int AfxMessageBox(LPCSTR text, UINT type = MB_OK, UINT helpId = 0);
int AfxMessageBox(UINT stringId, UINT type = MB_OK, UINT helpId = static_cast<UINT>(-1));

// The program's entry: QApplication, InitInstance, [Run], ExitInstance. Needs one
// CWinApp object; returns -1 without one. The command line is not read: Qt is given the
// program's name (argv[0]) alone. From then on SIGTERM, SIGHUP, SIGINT and the loss of
// the X server end the session: the top-level windows get WM_ENDSESSION (TRUE) on the
// user-interface thread, and the process ends as soon as they have handled it, by that
// signal (status 1 for the display gone). The log names the cause.
int AfxWinMain(int argc, char** argv);
