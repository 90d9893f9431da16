// ConverterDialog: construction, data exchange, creation and initialisation of the
// window, the enabling rule, painting, maximise refusal, closing and destruction.
#include "ui/converter_dialog.h"

#include "engine/run_notice.h"
#include "platform/com/runtime.h"
#include "platform/skin/skin_toolkit.h"
#include "platform/vfw/mci_window.h"
#include "ui/links.h"
#include "ui/resource_ids.h"

namespace {
// Green on black marks the four information fields: free space, elapsed time, resolution and
// duration. The two path fields get only the white background and keep the system text colour set
// by the CMyEdit constructor.
constexpr COLORREF kFieldBlack = RGB(0, 0, 0);
constexpr COLORREF kFieldGreen = RGB(0, 250, 0);
constexpr COLORREF kPathWhite = RGB(255, 255, 255);
}  // namespace

BEGIN_MESSAGE_MAP(ConverterDialog, CDialog)
ON_WM_SYSCOMMAND()
ON_WM_PAINT()
ON_WM_QUERYDRAGICON()
ON_CBN_SELCHANGE(IDC_VIDEO_COMPRESSORS, OnVideoCompressorChanged)
ON_WM_CLOSE()
ON_WM_DESTROY()
ON_WM_ERASEBKGND()
ON_CBN_SELCHANGE(IDC_AUDIO_COMPRESSORS, OnAudioCompressorChanged)
ON_WM_CREATE()
ON_BN_CLICKED(IDC_OPEN_SOURCE, OnOpenSource)
ON_BN_CLICKED(IDC_START_CONVERSION, OnStartConversion)
ON_BN_CLICKED(IDC_CHOOSE_OUTPUT, OnChooseOutput)
ON_BN_CLICKED(IDC_RELATED_HELP, OnRelatedHelp)
ON_BN_CLICKED(IDC_PLAY_SOURCE, OnPlaySource)
ON_BN_CLICKED(IDC_PLAY_OUTPUT, OnPlayOutput)
ON_BN_CLICKED(IDC_STOP_PLAY, StopPlayback)
ON_WM_TIMER()
ON_BN_CLICKED(IDC_AUTO_SHUTDOWN, OnAutoShutdown)
ON_BN_CLICKED(IDC_COMPRESSOR_SETTINGS, OnCompressorSettings)
ON_WM_DROPFILES()
ON_WM_ENDSESSION()
ON_MESSAGE(kRunNoticeMessage, OnRunNoticeAction)
END_MESSAGE_MAP()

ConverterDialog::ConverterDialog(CWnd* parent)
    : CDialog(IDD_CONVERTER_DIALOG, parent), sponsorLink(nullptr, false) {
    // LoadIcon returns a shared icon, so nothing here destroys it. It is loaded before the window
    // exists because OnInitDialog, OnPaint and OnQueryDragIcon all use it.
    mainIcon = ::LoadIcon(AfxGetInstanceHandle(), MAKEINTRESOURCE(IDR_MAINFRAME));
}

// The dialog owns the two compressor filters; the audio one goes first.
ConverterDialog::~ConverterDialog() {
    audioCompressor = nullptr;
    videoCompressor = nullptr;
}

// Runs first from CDialog::OnInitDialog, where the DDX_Control lines attach the members to the
// template's controls; until then those members have no window. Later UpdateData calls use the
// same list for the values: FALSE writes the members to the controls, TRUE reads them back.
void ConverterDialog::DoDataExchange(CDataExchange* dx) {
    CDialog::DoDataExchange(dx);
    DDX_Control(dx, IDC_FREE_SPACE, freeSpaceEdit);
    DDX_Control(dx, IDC_ELAPSED, elapsedEdit);
    DDX_Control(dx, IDC_OUTPUT_PATH, outputPathEdit);
    DDX_Control(dx, IDC_SOURCE_PATH, sourcePathEdit);
    DDX_Control(dx, IDC_COMPRESSOR_SETTINGS, settingsButton);
    DDX_Control(dx, IDC_RESOLUTION, resolutionEdit);
    DDX_Control(dx, IDC_DURATION, durationEdit);
    DDX_Control(dx, IDC_AUTO_SHUTDOWN, shutdownCheck);
    DDX_Control(dx, IDC_CHOOSE_OUTPUT, saveButton);
    DDX_Control(dx, IDC_AUDIO_COMPRESSORS, audioCompressorList);
    DDX_Control(dx, IDC_OPEN_SOURCE, openButton);
    DDX_Control(dx, IDC_STOP_PLAY, stopPlayButton);
    DDX_Control(dx, IDC_PLAY_OUTPUT, playOutputButton);
    DDX_Control(dx, IDC_PLAY_SOURCE, playSourceButton);
    DDX_Control(dx, IDC_START_CONVERSION, startButton);
    DDX_Control(dx, IDC_VIDEO_COMPRESSORS, videoCompressorList);
    DDX_Control(dx, IDC_PROGRESS, progressBar);
    DDX_Check(dx, IDC_SAVE_AUDIO, saveAudio);
    DDX_Text(dx, IDC_SOURCE_PATH, sourcePath);
    DDX_Text(dx, IDC_OUTPUT_PATH, outputPath);
    DDX_Text(dx, IDC_PROGRESS_TEXT, progressText);
    DDX_Check(dx, IDC_SUPPRESS_DURATION_WARNING, suppressDurationWarning);
    DDX_Text(dx, IDC_DURATION, durationText);
    DDX_Text(dx, IDC_RESOLUTION, resolutionText);
    DDX_Text(dx, IDC_ELAPSED, elapsedText);
    DDX_Text(dx, IDC_FREE_SPACE, freeSpaceText);
}

// A return of -1 makes the creation of the window fail. The status bar is made here, not taken
// from the template, so that it exists when OnInitDialog writes its first text.
int ConverterDialog::OnCreate(LPCREATESTRUCT createStruct) {
    if (CDialog::OnCreate(createStruct) == -1) return -1;
    // The bar sizes itself to the window's width; the rectangle is not used.
    const CRect none(0, 0, 0, 0);
    if (!statusBar.Create(WS_CHILD | WS_VISIBLE | CCS_BOTTOM, none, this, AFX_IDW_STATUS_BAR))
        return -1;
    // Right edges in client pixels: part 0 runs from 0 to 250 and part 1 from 250 to 500.
    int rightEdges[2] = {250, 500};
    statusBar.SetParts(2, rightEdges);
    return 0;
}

BOOL ConverterDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    CenterWindow();
    // Must follow the base call, which attaches the edits: the colour setters repaint through the
    // control's window.
    ApplyFieldColours();
    // Set before the control is attached, so that no click finds the target empty and falls back
    // to a string resource or the control's own text.
    sponsorLink.linkTarget.text = links::kSponsorAddress;
    sponsorLink.SubclassDlgItem(IDC_WEB_LINK, this);
    SetIcon(mainIcon, TRUE);
    SetIcon(mainIcon, FALSE);
    // Not examined and never balanced: the apartment lives as long as the process, and a
    // failure shows up where the compressor lists are filled.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    FillVideoCompressorList();  // its status is not examined: it has shown its message
    FillAudioCompressorList();
    // Comes after both fills, since a choice can be restored only in a list that has its entries.
    RestoreCompressorChoices();
    EnableActionButtons(FALSE);
    stopRequested = FALSE;
    SetStatusText(0, "请正确选择编码解码格式");
    UpdateData(FALSE);
    SkinToolkitAttach(m_hWnd, "MainFrame");
    SkinToolkitSetDialogDefault("Dialog");
    AcceptSourceDrops();
    return TRUE;
}

void ConverterDialog::ApplyFieldColours() {
    freeSpaceEdit.SetBkColor(kFieldBlack);
    elapsedEdit.SetBkColor(kFieldBlack);
    resolutionEdit.SetBkColor(kFieldBlack);
    durationEdit.SetBkColor(kFieldBlack);
    freeSpaceEdit.SetTextColor(kFieldGreen);
    elapsedEdit.SetTextColor(kFieldGreen);
    resolutionEdit.SetTextColor(kFieldGreen);
    durationEdit.SetTextColor(kFieldGreen);
    sourcePathEdit.SetBkColor(kPathWhite);
    outputPathEdit.SetBkColor(kPathWhite);
}

void ConverterDialog::EnableActionButtons(BOOL enable) {
    startButton.EnableWindow(enable);
    playSourceButton.EnableWindow(enable);
    playOutputButton.EnableWindow(enable);
    stopPlayButton.EnableWindow(enable);
}

void ConverterDialog::SetStatusText(int part, LPCSTR text) {
    statusBar.SetText(text, part, 0);
}

LRESULT ConverterDialog::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SYSCOMMAND && wParam == SC_MAXIMIZE) return 1;
    return CDialog::WindowProc(message, wParam, lParam);
}

void ConverterDialog::OnPaint() {
    if (!IsIconic()) {
        CDialog::OnPaint();
        return;
    }
    // Made only on the minimised path: CDialog::OnPaint does its own painting, and a CPaintDC made
    // before it would already have validated the update region.
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
    const int iconWidth = GetSystemMetrics(SM_CXICON);
    const int iconHeight = GetSystemMetrics(SM_CYICON);
    CRect client;
    GetClientRect(&client);
    // Centres the icon, with an odd spare pixel going to the left: a client width of 37 and an
    // icon of 32 give (37 - 32 + 1) / 2 = 3.
    const int x = (client.Width() - iconWidth + 1) / 2;
    const int y = (client.Height() - iconHeight + 1) / 2;
    dc.DrawIcon(x, y, mainIcon);
}

HCURSOR ConverterDialog::OnQueryDragIcon() {
    return static_cast<HCURSOR>(mainIcon);
}

BOOL ConverterDialog::OnEraseBkgnd(CDC* dc) {
    return CDialog::OnEraseBkgnd(dc);
}

// Runs twice on an ordinary close, from OnClose and again from OnDestroy, and also when no
// conversion or player is active, so each step must accept having nothing to stop.
void ConverterDialog::StopBeforeClosing() {
    StopConversion(StopCause::Closing);
    StopPlayback();
    KillTimer(kClockTimer);
}

bool ConverterDialog::MayEndDuringRun() {
    // No question without a run, or when a stop has already been requested.
    if (!runStop || stopRequested) return true;
    if (AfxMessageBox("正在转换视频,是否停止转换并关闭窗口?", MB_YESNO | MB_ICONQUESTION) != IDYES)
        return false;
    // The box's own loop let the run go on: it may have ended meanwhile.
    if (runStop) StopConversion(StopCause::Closing);
    return true;
}

void ConverterDialog::OnClose() {
    if (!MayEndDuringRun()) return;
    StopBeforeClosing();
    // This leads to OnCancel, which calls MayEndDuringRun again; the question returns only if a
    // run is still there and stopRequested is still FALSE.
    CDialog::OnClose();  // a dialog's close is its Cancel command
}

// Unlike OnClose, this and OnCancel leave the player and the clock to OnDestroy.
void ConverterDialog::OnOK() {
    if (MayEndDuringRun()) CDialog::OnOK();
}

void ConverterDialog::OnCancel() {
    if (MayEndDuringRun()) CDialog::OnCancel();
}

void ConverterDialog::OnEndSession(BOOL ending) {
    // FALSE means that the session goes on after all, so a run is left alone. When it does end,
    // the user is not asked.
    if (ending) StopBeforeClosing();
}

void ConverterDialog::OnDestroy() {
    // Covers every way the window can go, and comes before the base call while the window handle
    // is still valid for KillTimer.
    StopBeforeClosing();
    CDialog::OnDestroy();
}
