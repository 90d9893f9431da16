// "开始转换(&B)", second phase: the graph runs while the handler waits on it in slices
// of 100 ms and dispatches the window's messages itself between them, so the window
// stays alive (clock, disk watch, lists, shut-down box, About box, the stop button,
// closing) while the click handler has not returned. During the run the button is
// "停止转换(&B)" and the window's title tells the share done and the time left.
#include <string>

#include "engine/conversion_graph.h"
#include "engine/run_notice.h"
#include "engine/run_stop.h"
#include "monitor/clock_figures.h"
#include "monitor/sleep_inhibitor.h"
#include "platform/mfc/winuser.h"
#include "platform/shell/shellapi.h"
#include "platform/win32/clock.h"
#include "platform/win32/files.h"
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

// The window's title during a run, kept up to date without repeating itself.
class RunTitleShown {
  public:
    explicit RunTitleShown(CWnd& window) : window_(window), began_(::GetTickCount64()) {
        window_.GetWindowText(caption_);
    }
    ~RunTitleShown() { window_.SetWindowText(caption_); }
    RunTitleShown(const RunTitleShown&) = delete;
    RunTitleShown& operator=(const RunTitleShown&) = delete;

    void Show(LONGLONG position, REFERENCE_TIME total) {
        const std::string title =
            RunTitle(caption_.str(), ShareDone(position, total),
                     SecondsLeft(::GetTickCount64() - began_, position, total));
        if (title == shown_) return;
        shown_ = title;
        window_.SetWindowText(title.c_str());
    }

  private:
    CWnd& window_;
    CString caption_;
    ULONGLONG began_;
    std::string shown_;
};

}  // namespace

void ConverterDialog::PumpMessages() {
    MSG msg;
    while (::PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
    }
}

bool ConverterDialog::QueryWatchedDisk() {
    ULARGE_INTEGER available{};
    if (!GetDiskFreeSpaceExA(workingFolder, &available, nullptr, nullptr)) return false;
    freeBytes = available.QuadPart;
    return true;
}

void ConverterDialog::StopConversion(StopCause cause) {
    stopRequested = TRUE;
    if (runStop) runStop->Stop(cause);
}

void ConverterDialog::RunConversion(ConversionGraph& g) {
    // The writer keeps the watch's limit itself, so no write fills the disk between two
    // ticks (or before the first).
    if (auto space = InterfaceHolder<IFileSinkFreeSpace>::Query(g.fileSink.get()))
        space->SetFreeSpaceFloor(kLowSpaceBytes);
    // The watch looks once before anything is written: a disk already low is not
    // touched, and the file at the output's name stays as it was.
    const bool measured = QueryWatchedDisk();
    if (measured && IsLowOnSpace(freeBytes)) {
        // The box speaks of the disk the field shows.
        freeSpaceText = FreeSpaceText(freeBytes).c_str();
        UpdateData(FALSE);
        AfxMessageBox("保存视频文件的硬盘已无空间了!!");
        return;
    }
    if (const HRESULT hr = g.mediaControl->Run(); FAILED(hr)) {
        // The output's own disk (another than the watched one) is below the limit.
        AfxMessageBox(hr == STG_E_MEDIUMFULL ? "保存视频文件的硬盘已无空间了!!" : "格式转换失败!");
        return;
    }
    SetStatusText(0, "正在转换...");
    EnableActionButtons(FALSE);
    openButton.EnableWindow(FALSE);
    saveButton.EnableWindow(FALSE);
    settingsButton.EnableWindow(FALSE);
    // The start button stops this run.
    startButton.SetWindowText("停止转换(&B)");
    startButton.EnableWindow(TRUE);
    stopRequested = FALSE;
    // The run starts from 0, on the disk as it is now.
    elapsedSeconds = 0;
    elapsedText = ClockText(elapsedSeconds).c_str();
    if (measured) freeSpaceText = FreeSpaceText(freeBytes).c_str();
    UpdateData(FALSE);
    SetTimer(kClockTimer, kClockPeriodMs, nullptr);
    // An unattended conversion must not be suspended half-way.
    SleepInhibitor awake;
    // The desktop follows the run on the program's icon and hears of its end.
    RunNotice notice(m_hWnd);
    RunStop stop(g.mediaControl.get(), g.mediaEvent.get());
    runStop = &stop;
    LONG event = 0;
    {
        RunTitleShown title(*this);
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
            title.Show(position, g.totalDuration);
            UpdateData(FALSE);
        } while (event == 0);
    }
    awake.Release();
    EndConversionRun(g, event, notice);
}

void ConverterDialog::EndConversionRun(ConversionGraph& g, LONG event, RunNotice& notice) {
    // Stopping finishes the output file; one that could not be finished where the user
    // asked for it (its folder removed during the run, a last write that failed) is no
    // success either, however the run ended.
    const HRESULT stopped = runStop->Finish();
    const StopCause cause = runStop->Cause();
    runStop = nullptr;
    KillTimer(kClockTimer);
    // The writer stopped at the watch's limit before a tick saw it: told as the tick
    // tells it.
    const bool atFloor = stopped == STG_E_MEDIUMFULL;
    if (atFloor && cause != StopCause::DiskLow) AfxMessageBox("保存视频文件的硬盘已无空间了!!");
    progressBar.SetPos(0);
    // The fields end on the run's last word: how far the file got, and the disk once the
    // file is closed.
    LONGLONG position = 0;
    if (SUCCEEDED(g.mediaSeeking->GetCurrentPosition(&position))) {
        elapsedSeconds = WholeSeconds(position);
        elapsedText = ClockText(elapsedSeconds).c_str();
    }
    if (QueryWatchedDisk()) freeSpaceText = FreeSpaceText(freeBytes).c_str();
    // An error event (a read or write failure, a full disk) is no success; no box, so an
    // unattended run still reaches its power-off. A stop holds only part of the film.
    const bool early = cause != StopCause::None || atFloor;
    const bool failed =
        (!early && event != 0 && event != EC_COMPLETE) || (FAILED(stopped) && !atFloor);
    const char* status = failed ? "格式转换失败!" : early ? "转换已停止" : "压缩完成";
    SetStatusText(0, status);
    // Before the power-off, which would end the session the notice is for.
    noticedOutput = outputPath;
    notice.ShowEnd(status, outputPath, failed);
    startButton.SetWindowText("开始转换(&B)");
    EnableActionButtons(TRUE);
    openButton.EnableWindow(TRUE);
    saveButton.EnableWindow(TRUE);
    settingsButton.EnableWindow(TRUE);
    MessageBeep(MB_OK);
    UpdateData(FALSE);
    if (shutdownWhenDone == TRUE) ShutDownSystem();
}

LRESULT ConverterDialog::OnRunNoticeAction(WPARAM /*icon*/, LPARAM event) {
    if (noticedOutput.GetLength() == 0) return 0;
    if (event == static_cast<LPARAM>(NIN_BALLOONACTION)) {
        // The folder that holds the file (a GBK lead byte is never '/').
        const std::string path = noticedOutput.str();
        const auto slash = path.rfind('/');
        const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
        ::ShellExecute(m_hWnd, "open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    } else if (event == static_cast<LPARAM>(NIN_BALLOONACTION + 1)) {
        // As "播放新视频(&N)", which is not to be pressed while a run goes on.
        if (!runStop) PlayFile(noticedOutput);
    }
    return 0;
}
