// The frame the window manager has given a top-level window, as it announces it on X11.
//
// Qt learns a window's frame only as part of a move or resize it reports: a window the
// window manager frames exactly where the program asked for it gets no event at all, and
// its cached frame may stay empty or stale. Window managers that follow the EWMH put the
// frame on the client window (_NET_FRAME_EXTENTS) once they have framed it, and change
// it whenever the frame changes: that property is what tells when, and what, the frame is.
#pragma once

#include <QEvent>
#include <QMargins>
#include <optional>

class QWidget;

namespace mfc::bridge {

// The frame announced for the top-level `window`; nothing before the window manager has
// announced one, for a window not created yet, or off X11.
std::optional<QMargins> AnnouncedFrame(const QWidget* window);

// The event posted to a top-level widget of the program each time its announced frame
// changes, once WatchAnnouncedFrames has been called.
QEvent::Type FrameAnnouncedEvent();

// Installs, once per application, the watch that posts FrameAnnouncedEvent. Does
// nothing without a Qt GUI application or off X11.
void WatchAnnouncedFrames();

}  // namespace mfc::bridge
