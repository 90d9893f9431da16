// The preview player's handlers of ConverterDialog: the two play buttons and the stop
// button. The player is an MCI window of its own that plays by itself; the dialog only
// creates it, tells it to play, and stops and closes it.
#include "platform/mfc/afxwin.h"
#include "platform/vfw/mci_window.h"
#include "ui/converter_dialog.h"

namespace {
constexpr DWORD kPlayerStyle = WS_POPUP | WS_VISIBLE | WS_SYSMENU | MCIWNDF_NOPLAYBAR;
}  // namespace

void ConverterDialog::StopPlayback() {
    if (!playerWindow) return;
    MCIWndStop(playerWindow);
    MCIWndDestroy(playerWindow);
    playerWindow = nullptr;
}

// The path is taken as the state holds it: the controls are not read first.
void ConverterDialog::PlayFile(const CString& path) {
    if (path.GetLength() == 0) {
        AfxMessageBox("没有要播放的视频文件!", MB_OK);
        return;
    }
    StopPlayback();
    playerWindow = MCIWndCreateA(nullptr, AfxGetInstanceHandle(), kPlayerStyle, path);
    MCIWndPlay(playerWindow);
}

void ConverterDialog::OnPlaySource() {
    PlayFile(sourcePath);
}

void ConverterDialog::OnPlayOutput() {
    PlayFile(outputPath);
}
