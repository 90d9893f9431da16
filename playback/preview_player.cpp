// The preview player's handlers of ConverterDialog: the two play buttons and the stop
// button. The player is an MCI window of its own that plays by itself; the dialog only
// creates it, tells it to play, and stops and closes it.
#include "platform/mfc/afxwin.h"
#include "platform/vfw/mci_window.h"
#include "playback/player_placement.h"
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
    PlacePlayerWindow();
    MCIWndPlay(playerWindow);
}

// A large film would open over the window and hide it, the stop button with it: the
// player goes beside the window instead, as large as the screen's free area allows.
void ConverterDialog::PlacePlayerWindow() {
    if (!playerWindow) return;
    PlayerPlacement p;
    MONITORINFO monitor;
    if (!GetMonitorInfo(MonitorFromWindow(m_hWnd, MONITOR_DEFAULTTONEAREST), &monitor)) return;
    p.workArea = monitor.rcWork;
    GetWindowRect(&p.mainWindow);
    // The frame the window manager gives the player, which the user can resize (some
    // themes give such a window a grip below that this window lacks).
    CWnd* player = CWnd::FromHandle(playerWindow);
    RECT outer;
    CRect client;
    ::GetWindowRect(playerWindow, &outer);
    player->GetClientRect(&client);
    player->ClientToScreen(&client);
    p.frame = RECT{client.left - outer.left, client.top - outer.top, outer.right - client.right,
                   outer.bottom - client.bottom};
    stopPlayButton.GetWindowRect(&p.stopButton);
    RECT picture;
    if (MCIWndGetSource(playerWindow, &picture) != 0) {
        // Nothing to show: the player keeps the size it gave itself.
        CWnd::FromHandle(playerWindow)->GetClientRect(&picture);
    }
    p.film = SIZE{picture.right - picture.left, picture.bottom - picture.top};
    const RECT place = PlacePlayer(p);
    SetWindowPos(playerWindow, nullptr, place.left - p.frame.left, place.top - p.frame.top,
                 place.right - place.left + p.frame.left + p.frame.right,
                 place.bottom - place.top + p.frame.top + p.frame.bottom,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

void ConverterDialog::OnPlaySource() {
    PlayFile(sourcePath);
}

void ConverterDialog::OnPlayOutput() {
    PlayFile(outputPath);
}
