// "开始转换(&B)", second phase: the graph runs while the handler waits on it in slices
// of 100 ms and dispatches the window's messages itself between them, so the window
// stays alive (clock, disk watch, lists, shut-down box, About box, closing) while the
// click handler has not returned.
#include "engine/conversion_graph.h"
#include "engine/run_notice.h"
#include "monitor/sleep_inhibitor.h"
#include "platform/mfc/winuser.h"
#include "platform/win32/shell.h"
#include "ui/converter_dialog.h"

namespace {

constexpr LONG kWaitSliceMs = 100;
constexpr UINT kClockPeriodMs = 500;

// position × 100 / total, truncated toward zero; far past the end it stays at the
// largest position a bar takes.
int ProgressPercent(LONGLONG position, REFERENCE_TIME total) {
    if (total <= 0) return 0;
    const double percent = static_cast<double>(position) * 100.0 / static_cast<double>(total);
    if (percent >= 2147483647.0) return 2147483647;
    if (percent <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(percent);
}

}  // namespace

void ConverterDialog::PumpMessages() {
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
    }
}

void ConverterDialog::RunConversion(ConversionGraph& g) {
    if (FAILED(g.mediaControl->Run())) {
        AfxMessageBox("格式转换失败!");
        return;
    }
    SetStatusText(0, "正在转换...");
    EnableActionButtons(FALSE);
    openButton.EnableWindow(FALSE);
    saveButton.EnableWindow(FALSE);
    settingsButton.EnableWindow(FALSE);
    stopRequested = FALSE;
    SetTimer(kClockTimer, kClockPeriodMs, nullptr);
    // An unattended conversion must not be suspended half-way.
    SleepInhibitor awake;
    // The desktop follows the run on the program's icon and hears of its end.
    RunNotice notice(m_hWnd);

    LONG event = 0;
    do {
        event = 0;
        g.mediaEvent->WaitForCompletion(kWaitSliceMs, &event);
        PumpMessages();
        if (stopRequested) break;
        LONGLONG position = 0;
        if (FAILED(g.mediaSeeking->GetCurrentPosition(&position))) position = 0;
        elapsedSeconds = WholeSeconds(position);
        progressBar.SetPos(ProgressPercent(position, g.totalDuration));
        notice.ShowProgress(position, g.totalDuration);
        UpdateData(FALSE);
    } while (event == 0);

    awake.Release();
    EndConversionRun(g, event, notice);
}

void ConverterDialog::EndConversionRun(ConversionGraph& g, LONG event, RunNotice& notice) {
    // Stopping finishes the output file; one that could not be finished where the user
    // asked for it (its folder removed during the run, a last write that failed) is no
    // success either, however the run ended.
    const bool finished = SUCCEEDED(g.mediaControl->Stop());
    KillTimer(kClockTimer);
    progressBar.SetPos(0);
    // An error event (a read or write failure, a full disk) is no success; no box, so an
    // unattended run still reaches its power-off.
    const bool failed = (event != 0 && event != EC_COMPLETE) || !finished;
    const char* status = failed ? "格式转换失败!" : "压缩完成";
    SetStatusText(0, status);
    // Before the power-off, which would end the session the notice is for.
    notice.ShowEnd(status, outputPath, failed);
    EnableActionButtons(TRUE);
    openButton.EnableWindow(TRUE);
    saveButton.EnableWindow(TRUE);
    settingsButton.EnableWindow(TRUE);
    MessageBeep(MB_OK);
    UpdateData(FALSE);
    if (shutdownWhenDone == TRUE) ShutDownSystem();
}
