// A private X server for the tests that check what a real screen shows: Xvfb on a free
// display number the server picks itself (-displayfd), and captures of the server's own
// pixels with xwd, read from the XWD format here.
#pragma once

#include <sys/types.h>

#include <QImage>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string>

class QApplication;

namespace xserver {

class Xvfb {
  public:
    // Starts the server with one screen of `width` x `height`; `Display()` is empty
    // when it could not be started.
    explicit Xvfb(int width = 1024, int height = 768);
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    QString Display() const { return display_; }  // ":N"

  private:
    pid_t pid_ = -1;
    QString display_;
};

// The process's Qt application on a private server: starts Xvfb, gives Qt a runtime
// folder of the process's own and the xcb platform on that display, and makes the
// QApplication. Display() is empty when the server could not be started, and there is
// then no application. The end deletes the application, then stops the server.
class ScreenApplication {
  public:
    explicit ScreenApplication(const char* programName, int width = 1024, int height = 768);
    ~ScreenApplication();
    ScreenApplication(const ScreenApplication&) = delete;
    ScreenApplication& operator=(const ScreenApplication&) = delete;

    QString Display() const { return server_.Display(); }

  private:
    Xvfb server_;
    QTemporaryDir runtime_;
    std::string name_;
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> app_;
};

// The screen's pixels where the window `windowId` (an X window id) lies, from a capture of
// the whole screen, or a null image when xwd failed or the window is not wholly on screen. Runs xwd
// and waits for it; the caller's event loop does not run meanwhile, so only what was already on the
// screen is captured.
QImage CaptureWindow(const QString& display, unsigned long windowId);

// Reads an XWD file's image (24- and 32-bit true-colour ZPixmap, either byte order).
QImage ReadXwd(const QByteArray& data);

// Share of pixels of `a` and `b` (same size) whose channels differ by at most
// `tolerance`; 0 when the sizes differ.
double SameShare(const QImage& a, const QImage& b, int tolerance = 8);

}  // namespace xserver
