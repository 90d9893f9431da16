// Compiles a dialog written the way the system's code writes its windows against the
// framework's headers, with GBK literals, so a header change that breaks that style
// fails the build. Nothing here runs.
#include "platform/mfc/afxwin.h"

namespace header_check {
// Referenced so that the linker keeps the sample and resolves everything it calls.
void Use();

// An edit that chooses its own colours: the reflected colour message brings the parent's question
// back to the control.
class SampleEdit : public CEdit {
    DECLARE_DYNAMIC(SampleEdit)

  public:
    // The brush paints the area and the background colour goes behind the letters, so both are
    // black. The caller uses the returned handle after this function ends, which is why the brush
    // is a member and not a local.
    afx_msg HBRUSH CtlColor(CDC* dc, UINT ctlColor) {
        dc->SetTextColor(RGB(0, 250, 0));
        dc->SetBkColor(RGB(0, 0, 0));
        return brush_;
    }

  private:
    CBrush brush_{RGB(0, 0, 0)};
    DECLARE_MESSAGE_MAP()
};

IMPLEMENT_DYNAMIC(SampleEdit, CEdit)
BEGIN_MESSAGE_MAP(SampleEdit, CEdit)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

class SampleLink : public CStatic {
  public:
    // A plain static control reports itself as transparent to the mouse. Answering HTCLIENT for
    // every point is what lets the button and cursor messages reach it.
    afx_msg LRESULT OnNcHitTest(CPoint) { return HTCLIENT; }
    afx_msg void OnLButtonDown(UINT, CPoint) {}
    afx_msg BOOL OnSetCursor(CWnd*, UINT, UINT) { return FALSE; }
    afx_msg void OnTimer(UINT_PTR id) {
        // The message carries the cursor position in screen coordinates, so it is converted before
        // the comparison with the client rectangle. Once the cursor is outside, the timer stops
        // itself.
        const MSG* msg = GetCurrentMessage();
        CPoint pt(msg->pt);
        ScreenToClient(&pt);
        CRect rc;
        GetClientRect(&rc);
        if (!rc.PtInRect(pt)) KillTimer(id);
        CStatic::OnTimer(id);
    }
    void PostNcDestroy() override {}
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SampleLink, CStatic)
ON_WM_NCHITTEST()
ON_WM_LBUTTONDOWN()
ON_WM_SETCURSOR()
ON_WM_TIMER()
END_MESSAGE_MAP()

class SampleDialog : public CDialog {
  public:
    enum { IDD = 102 };
    // Needs an application object to exist already, since the icon is loaded through it. Use
    // creates the application first.
    SampleDialog() : CDialog(IDD, nullptr) { icon_ = AfxGetApp()->LoadIcon(128); }
    CString text;
    BOOL flag = FALSE;
    SampleEdit edit;
    CComboBox list;
    CStatusBarCtrl status;

  protected:
    void DoDataExchange(CDataExchange* dx) override {
        CDialog::DoDataExchange(dx);
        // Control 1001 is bound twice, to the edit object here and to its text below.
        DDX_Control(dx, 1001, edit);
        DDX_Control(dx, 1006, list);
        DDX_Check(dx, 1003, flag);
        DDX_Text(dx, 1001, text);
    }
    BOOL OnInitDialog() override {
        CDialog::OnInitDialog();
        CenterWindow();
        SetIcon(icon_, TRUE);
        list.ResetContent();
        list.AddString("视频");
        list.SetCurSel(0);
        status.SetText("请正确选择编码解码格式", 0, 0);
        return TRUE;
    }
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override {
        // Returning without the base call keeps the default maximising from happening; other
        // messages go on as usual.
        if (message == WM_SYSCOMMAND && wParam == SC_MAXIMIZE) return 1;
        return CDialog::WindowProc(message, wParam, lParam);
    }
    afx_msg int OnCreate(LPCREATESTRUCT cs) {
        if (CDialog::OnCreate(cs) == -1) return -1;
        // The rectangle can be empty because a status bar with CCS_BOTTOM places itself along the
        // parent's lower edge. If it cannot be created, -1 aborts the dialog.
        if (!status.Create(WS_CHILD | WS_VISIBLE | CCS_BOTTOM, CRect(0, 0, 0, 0), this,
                           AFX_IDW_STATUS_BAR))
            return -1;
        // These are right edges and not widths: the first part covers 0 to 250, the second 250 to
        // 500.
        int edges[2] = {250, 500};
        status.SetParts(2, edges);
        return 0;
    }
    afx_msg void OnSysCommand(UINT id, LPARAM lp) { CDialog::OnSysCommand(id, lp); }
    afx_msg void OnPaint() {
        if (IsIconic()) {
            CPaintDC dc(this);
            SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
            CRect rc;
            GetClientRect(&rc);
            // Centres the icon, with the 1 rounding up: a width of 37 and an icon of 32 give (37 -
            // 32 + 1) / 2 = 3.
            int x = (rc.Width() - GetSystemMetrics(SM_CXICON) + 1) / 2;
            int y = (rc.Height() - GetSystemMetrics(SM_CYICON) + 1) / 2;
            dc.DrawIcon(x, y, icon_);
        } else {
            CDialog::OnPaint();
        }
    }
    afx_msg HCURSOR OnQueryDragIcon() { return static_cast<HCURSOR>(icon_); }
    afx_msg void OnClose() {
        // Stops the timer that OnChanged starts, before the base class begins to close the dialog.
        KillTimer(1);
        CDialog::OnClose();
    }
    afx_msg void OnDestroy() { CDialog::OnDestroy(); }
    afx_msg BOOL OnEraseBkgnd(CDC* dc) { return CDialog::OnEraseBkgnd(dc); }
    afx_msg void OnTimer(UINT_PTR id) {}
    afx_msg void OnOpen() {
        CFileDialog dlg(TRUE, nullptr, nullptr, OFN_HIDEREADONLY | OFN_FILEMUSTEXIST,
                        "视频文件 (*.mpg)|*.mpg|所有文件 (*.*)|*.*||", this);
        dlg.m_ofn.lpstrTitle = "选择视频转换文件...";
        // On a cancel, text and the control keep their values.
        if (dlg.DoModal() != IDOK) return;
        text = dlg.GetPathName();
        char dir[MAX_PATH];
        // Without OFN_NOCHANGEDIR the confirmed dialog has moved the current directory to the
        // file's folder, so the free space is asked for that drive.
        GetCurrentDirectory(sizeof dir, dir);
        ULARGE_INTEGER free;
        GetDiskFreeSpaceEx(dir, &free, nullptr, nullptr);
        AfxMessageBox("文件名太短!");
        MSG msg;
        // Handles what is waiting and then goes on; unlike GetMessage, PeekMessage does not block
        // on an empty queue.
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        // FALSE copies from the members to the controls, so the chosen path appears in control
        // 1001.
        UpdateData(FALSE);
    }
    afx_msg void OnChanged() {
        char buf[256];
        GetPrivateProfileString("Morlandt", "CompressorNumber", "1", buf, sizeof buf,
                                "Morlandt.ini");
        WritePrivateProfileString("Morlandt", "CompressorNumber", buf, "Morlandt.ini");
        MessageBeep(MB_OK);
        ShellExecute(nullptr, "open", "https://example.org/", nullptr, nullptr, SW_SHOWNORMAL);
        char windir[MAX_PATH];
        GetWindowsDirectory(windir, MAX_PATH);
        HMODULE m = LoadLibrary((CString(windir) + "\\winhlp32.exe"));
        if (m) {
            // The cursor belongs to the loaded module. The copy stays usable after FreeLibrary.
            HCURSOR c = CopyCursor(LoadCursor(m, MAKEINTRESOURCE(106)));
            SetCursor(c);
            FreeLibrary(m);
        }
        LOGFONT lf;
        CFont font;
        // The size is in tenths of a point, so 90 means 9 points.
        font.CreatePointFont(90, "宋体");
        font.GetLogFont(&lf);
        CFont* current = GetFont();
        if (current) current->GetLogFont(&lf);
        HBRUSH nullBrush = static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
        (void)nullBrush;
        (void)GetSysColor(COLOR_WINDOW);
        (void)GetFileAttributes("C:\\");
        (void)FILE_ATTRIBUTE_DIRECTORY;
        (void)INVALID_FILE_ATTRIBUTES;
        GetDlgItem(1007)->EnableWindow(FALSE);
        InvalidateRect(nullptr, TRUE);
        SetTimer(1, 500, nullptr);
        CString s;
        s.Format("%ld", 5L);
        (void)s.Mid(1, 2).Left(1).Find('a');
        // The buffer may be written only until ReleaseBuffer, which then measures the text again.
        // The zero in the first place makes the string empty.
        LPSTR b = s.GetBuffer(10);
        b[0] = 0;
        s.ReleaseBuffer();
    }

  private:
    HICON icon_;
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SampleDialog, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_BN_CLICKED(1000, OnOpen)
ON_CBN_SELCHANGE(1006, OnChanged)
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_ERASEBKGND()
ON_WM_CREATE()
ON_WM_TIMER()
END_MESSAGE_MAP()

class SampleApp : public CWinApp {
  public:
    // The whole program runs inside the modal dialog. Returning FALSE tells the framework not to
    // start a message loop afterwards.
    BOOL InitInstance() override {
        AfxEnableControlContainer();
        SampleDialog dlg;
        m_pMainWnd = &dlg;
        dlg.DoModal();
        return FALSE;
    }
    int ExitInstance() override { return CWinApp::ExitInstance(); }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(SampleApp, CWinApp)
ON_COMMAND(ID_HELP, CWinApp::OnHelp)
END_MESSAGE_MAP()

}  // namespace header_check

namespace header_check {
// The application comes first because the dialog's constructor asks for it.
void Use() {
    SampleApp app;
    app.InitInstance();
    SampleEdit edit;
    SampleLink link;
}
}  // namespace header_check
