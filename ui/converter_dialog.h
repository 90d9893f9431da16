// ConverterDialog: the program's one main window (template 102), modal from start-up to
// exit. It owns every control of the window and the state that the handlers of all the
// subsystems share: paths, the texts of the information fields, the two compressor
// slots, the flags, the watched folder and the conversion clock. Handlers live in the
// folder of the subsystem they belong to; this folder holds the window itself and the
// About box.
#pragma once

#include "engine/run_stop.h"
#include "platform/com/unknown.h"
#include "platform/dshow/interfaces.h"
#include "platform/mfc/afxwin.h"
#include "ui/my_edit.h"
#include "ui/static_link.h"

struct ConversionGraph;
class RunNotice;

class ConverterDialog : public CDialog {
  public:
    explicit ConverterDialog(CWnd* parent = nullptr);
    ~ConverterDialog() override;

    // Enables or disables, in this order, start, play source, play output and stop play.
    void EnableActionButtons(BOOL enable);
    // Text of status part 0 or 1, drawn with the sunken border (type 0).
    void SetStatusText(int part, LPCSTR text);
    // Runs the About box modally and forgets it.
    void ShowAbout();
    // Stops and closes the preview player, if one is open (also the stop button's click).
    afx_msg void StopPlayback();
    // Powers the machine off, where this user may (monitor/shutdown.cpp).
    void ShutDownSystem();
    // Asks a conversion under way to end, and stops its graph's writing now, so that
    // the file is finished before any box waits for the user (engine/conversion_run.cpp).
    void StopConversion(StopCause cause);

    // The conversion clock and disk watch: the dialog's only timer.
    static constexpr UINT_PTR kClockTimer = 1;

    // Compressor catalogue (codecs/). The lists are filled once, at start-up; creation
    // empties *slot (without releasing it: the caller has) and leaves the filter of the
    // device at `position` in it, or nothing, with the failure's message shown.
    HRESULT FillVideoCompressorList();
    void FillAudioCompressorList();
    void RestoreCompressorChoices();
    void CreateVideoCompressor(LONG position, IBaseFilter** slot);
    void CreateAudioCompressor(LONG position, IBaseFilter** slot);

  protected:
    void DoDataExchange(CDataExchange* dx) override;
    BOOL OnInitDialog() override;
    // Enter and Escape; during a run they ask first whether to stop it.
    void OnOK() override;
    void OnCancel() override;
    // Refuses the maximise command before the message table sees it.
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    void ApplyFieldColours();

    afx_msg void OnSysCommand(UINT id, LPARAM lParam);
    afx_msg void OnPaint();
    afx_msg HCURSOR OnQueryDragIcon();
    afx_msg void OnClose();
    afx_msg void OnDestroy();
    afx_msg BOOL OnEraseBkgnd(CDC* dc);
    // The session ends (a signal, the display gone): a run under way is stopped and its
    // file finished before the process ends.
    afx_msg void OnEndSession(BOOL ending);
    // A button of the notice at the end of a run: the output's folder, or the output
    // played (engine/conversion_run.cpp).
    afx_msg LRESULT OnRunNoticeAction(WPARAM icon, LPARAM event);
    afx_msg int OnCreate(LPCREATESTRUCT createStruct);
    afx_msg void OnRelatedHelp();
    afx_msg void OnVideoCompressorChanged();
    afx_msg void OnAudioCompressorChanged();
    afx_msg void OnPlaySource();
    afx_msg void OnPlayOutput();
    afx_msg void OnCompressorSettings();
    // Source and output selection (media/).
    afx_msg void OnOpenSource();
    afx_msg void OnChooseOutput();
    // A file dropped on the window, taken as "打开(&O)" takes the file its dialog chose.
    afx_msg void OnDropFiles(HDROP drop);
    // The conversion: build and run (engine/conversion_handler.cpp).
    afx_msg void OnStartConversion();
    // The clock, the disk watch and the automatic shut-down (monitor/).
    afx_msg void OnTimer(UINT_PTR id);
    afx_msg void OnAutoShutdown();

    // Dispatches every waiting window message, without dialog keyboard handling.
    void PumpMessages();

    DECLARE_MESSAGE_MAP()

    // Shared state, in the order the handlers of every subsystem rely on.
    com::Ptr<IBaseFilter> videoCompressor;
    com::Ptr<IBaseFilter> audioCompressor;
    BOOL stopRequested = FALSE;
    RunStop* runStop = nullptr;  // the run under way, for the stops nested in it; else null
    HWND playerWindow = nullptr;
    CStatusBarCtrl statusBar;
    DWORD elapsedSeconds = 0;  // whole seconds of source time
    ULONGLONG freeBytes = 0;
    char workingFolder[200] = {};
    BOOL shutdownWhenDone = FALSE;
    CStaticLink sponsorLink;
    CMyEdit freeSpaceEdit;
    CMyEdit elapsedEdit;
    CMyEdit outputPathEdit;
    CMyEdit sourcePathEdit;
    CButton settingsButton;
    CMyEdit resolutionEdit;
    CMyEdit durationEdit;
    CButton shutdownCheck;
    CButton saveButton;
    CComboBox audioCompressorList;
    CButton openButton;
    CButton stopPlayButton;
    CButton playOutputButton;
    CButton playSourceButton;
    CButton startButton;
    CComboBox videoCompressorList;
    CProgressCtrl progressBar;
    BOOL saveAudio = FALSE;
    CString sourcePath;
    CString outputPath;
    CString progressText;
    BOOL suppressDurationWarning = FALSE;
    CString durationText;
    CString resolutionText;
    CString elapsedText;
    CString freeSpaceText;
    HICON mainIcon = nullptr;
    CString noticedOutput;  // the file the last notice of a run named (GBK)

  private:
    // Replaces any open player by a new one on `path` and starts it playing.
    void PlayFile(const CString& path);
    // Puts the new player beside the window, clear of it where the screen has room.
    void PlacePlayerWindow();
    friend class ConversionWindowHost;
    // The second phase of a conversion: runs the built graph to its end or a stop
    // request, then restores the window (engine/conversion_run.cpp).
    void RunConversion(ConversionGraph& graph);
    // Every step after the run, in order; `event` is the graph's last event (0: stopped);
    // `notice` tells the desktop how the run ended.
    void EndConversionRun(ConversionGraph& graph, LONG event, RunNotice& notice);
    // What "打开(&O)" does with the chosen path (GBK): check, store, probe, show.
    void TakeSource(const CString& chosen);
    // Lets the window take dropped files of the open dialog's kinds.
    void AcceptSourceDrops();
    // Copies the process's current directory into workingFolder.
    void RecordWorkingFolder();
    // Empties the fields that tell of the film opened before and of its run.
    void ClearFilmFields();
    // Asks before a run writes over an existing output file, unless the save dialog has
    // just asked for that path; FALSE when the user keeps the file.
    BOOL ConfirmReplacingOutput();
    // The output the save dialog's own question let the user replace, for the next start.
    CString replaceConfirmedPath;

    // What closing and destruction both do first: ask a running conversion to end,
    // stop and close the preview player, stop the conversion clock.
    void StopBeforeClosing();
    // Whether the window may end now: without a run, or once the user has said yes to
    // stopping it (which stops it).
    bool MayEndDuringRun();
    // Fills freeBytes from the watched disk; false when the disk cannot tell.
    bool QueryWatchedDisk();

    // Read access for tesvano-drive and the window's tests.
    friend struct ConverterDialogProbe;
};
