// What the desktop shows of a conversion run outside the window, as a converter on
// Windows shows it on its taskbar button and in a balloon: the progress on the program's
// launcher icon while the run goes on, and, when it ends, a notice titled with the
// window's final status text and naming the output file, with the buttons "打开文件夹"
// and "播放" for a file that was written (their presses come back to the window as
// kRunNoticeMessage). Both are best effort: without a desktop that listens nothing is
// shown and nothing fails.
#pragma once

#include "platform/com/unknown.h"
#include "platform/shell/shobjidl.h"
#include "platform/win32/types.h"
#include "platform/win32/user_constants.h"

// The message a press on the notice's buttons sends the window: lParam is
// NIN_BALLOONACTION for "打开文件夹", NIN_BALLOONACTION + 1 for "播放".
constexpr UINT kRunNoticeMessage = WM_APP + 1;

class RunNotice {
  public:
    // For the run of `window` (the main window); the calling thread is in an apartment.
    explicit RunNotice(HWND window);
    // Takes the progress off the icon if the run did not end through ShowEnd.
    ~RunNotice();
    RunNotice(const RunNotice&) = delete;
    RunNotice& operator=(const RunNotice&) = delete;

    // The run has reached `position` of `total` (media times); nothing for an unknown
    // total.
    void ShowProgress(LONGLONG position, REFERENCE_TIME total);
    // The run has ended, `failed` or not, with the window's status text `status` (GBK)
    // for the AVI file at `outputPath` (GBK).
    void ShowEnd(LPCSTR status, LPCSTR outputPath, bool failed);

  private:
    void HideProgress();

    HWND window_;
    com::Ptr<ITaskbarList3> taskbar_;
    bool progressShown_ = false;
};
