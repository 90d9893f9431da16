// RunNotice: the run's progress on the launcher icon and its end in a notification.
#include "engine/run_notice.h"

#include <algorithm>
#include <cstring>

#include "platform/com/runtime.h"
#include "platform/mfc/winuser.h"
#include "platform/shell/shellapi.h"

namespace {

// The notification area icon the notice is given for; the program has only this one.
constexpr UINT kNoticeIcon = 1;

// Copies `text` into a fixed member, cut at a character boundary of the GBK text and
// always terminated.
template <std::size_t N>
void CopyText(CHAR (&member)[N], LPCSTR text) {
    std::size_t n = 0;
    for (std::size_t i = 0; text && text[i] != '\0';) {
        const std::size_t step =
            (static_cast<unsigned char>(text[i]) >= 0x81 && text[i + 1] != '\0') ? 2 : 1;
        if (i + step > N - 1) break;
        i += step;
        n = i;
    }
    std::memcpy(member, text, n);
    member[n] = '\0';
}

// The file's own name: what follows the last '/' (a GBK trail byte is never '/').
LPCSTR FileName(LPCSTR path) {
    if (!path) return "";
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

}  // namespace

RunNotice::RunNotice(HWND window) : window_(window) {
    if (SUCCEEDED(::CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                     IID_ITaskbarList3, taskbar_.put_void())) &&
        FAILED(taskbar_->HrInit()))
        taskbar_.reset();
}

RunNotice::~RunNotice() {
    HideProgress();
}

void RunNotice::ShowProgress(LONGLONG position, REFERENCE_TIME total) {
    if (!taskbar_ || total <= 0) return;
    const auto done = static_cast<ULONGLONG>(std::max<LONGLONG>(position, 0));
    if (SUCCEEDED(taskbar_->SetProgressValue(window_, done, static_cast<ULONGLONG>(total))))
        progressShown_ = true;
}

void RunNotice::HideProgress() {
    if (taskbar_ && progressShown_) taskbar_->SetProgressState(window_, TBPF_NOPROGRESS);
    progressShown_ = false;
}

void RunNotice::ShowEnd(LPCSTR status, LPCSTR outputPath, bool failed) {
    HideProgress();
    NOTIFYICONDATA icon;
    icon.hWnd = window_;
    icon.uID = kNoticeIcon;
    icon.uFlags = NIF_TIP | NIF_INFO;
    // A file to look at: its folder and the file itself, from the notice.
    if (!failed) {
        icon.uFlags |= NIF_MESSAGE | NIF_INFOACTIONS;
        icon.uCallbackMessage = kRunNoticeMessage;
        CopyText(icon.szInfoActions[0], "打开文件夹");
        CopyText(icon.szInfoActions[1], "播放");
    }
    // The tip names the program: the window's caption.
    ::GetWindowText(window_, icon.szTip, static_cast<int>(sizeof icon.szTip));
    CopyText(icon.szInfoTitle, status);
    CopyText(icon.szInfo, FileName(outputPath));
    icon.dwInfoFlags = failed ? NIIF_ERROR : NIIF_INFO;
    // Shown and let go at once: the notice stays in the desktop's list on its own.
    ::Shell_NotifyIcon(NIM_ADD, &icon);
    ::Shell_NotifyIcon(NIM_DELETE, &icon);
}
