// A window manager (openbox) on a private X server, for the tests where what a window
// manager does matters: its frames and close boxes, its focus, and the close message it
// sends a window (WM_DELETE_WINDOW). It keeps its files in a folder of its own.
#pragma once

#include <sys/types.h>

#include <QString>
#include <QTemporaryDir>

namespace xserver {

class Openbox {
  public:
    // Starts openbox on `display` and waits until it manages the screen; Running() is
    // false when it could not be started.
    explicit Openbox(const QString& display);
    ~Openbox();
    Openbox(const Openbox&) = delete;
    Openbox& operator=(const Openbox&) = delete;

    bool Running() const { return running_; }

  private:
    pid_t pid_ = -1;
    bool running_ = false;
    QTemporaryDir home_;
};

// Asks the window manager to close the top-level window `windowId`, as a task bar or the
// window's menu asks it (_NET_CLOSE_WINDOW); the window manager then sends the window
// its close message. False when the request could not be sent.
bool AskToClose(const QString& display, unsigned long windowId);

// The frame the window manager put around `windowId` (left, right, top, bottom), from
// _NET_FRAME_EXTENTS; false while the window manager does not yet manage it as a shown
// window (WM_STATE) or has not framed it.
struct FrameExtents {
    int left = 0, right = 0, top = 0, bottom = 0;
};
bool FrameOf(const QString& display, unsigned long windowId, FrameExtents* extents);

// Whether the X server gives the keyboard's input to `windowId` now: a key pressed goes
// there.
bool HasInputFocus(const QString& display, unsigned long windowId);

}  // namespace xserver
