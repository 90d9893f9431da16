// A desktop for a whole test program: the process's Qt application on a private X server
// (Xvfb) with a window manager (openbox) on it, started before the first test and ended
// after the last by a GoogleTest environment.
//
//   [[maybe_unused]] ::testing::Environment* const kEnvironment =
//       ::testing::AddGlobalTestEnvironment(new xserver::DesktopEnvironment("name"));
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <memory>

#include "openbox.h"
#include "x_server.h"

namespace xserver {

struct Desktop {
    Desktop(const char* programName, int width, int height) : screen(programName, width, height) {
        if (!screen.Display().isEmpty())
            windowManager = std::make_unique<Openbox>(screen.Display());
    }
    QString Display() const { return screen.Display(); }
    bool ManagerRunning() const { return windowManager && windowManager->Running(); }

    ScreenApplication screen;
    std::unique_ptr<Openbox> windowManager;
};

// The program's desktop while its tests run; null before and after.
inline Desktop*& TheDesktop() {
    static Desktop* desktop = nullptr;
    return desktop;
}

class DesktopEnvironment : public ::testing::Environment {
  public:
    explicit DesktopEnvironment(const char* programName, int width = 1024, int height = 768)
        : name_(programName), width_(width), height_(height) {}
    void SetUp() override { TheDesktop() = new Desktop(name_, width_, height_); }
    void TearDown() override {
        delete TheDesktop();
        TheDesktop() = nullptr;
    }

  private:
    const char* name_;
    int width_, height_;
};

}  // namespace xserver
