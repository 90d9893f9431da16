// Shared pieces of the framework's tests: one QApplication for the process (offscreen),
// small dialog templates of our own, and running code inside a dialog's modal loop.
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <functional>
#include <string>

#include "platform/mfc/afxwin.h"
#include "platform/mfc/qt_bridge.h"
#include "platform/win32/codepage.h"

namespace mfc_test {

// GBK bytes of a UTF-8 literal: the texts the system's code hands the framework.
inline std::string G(const char* utf8) {
    return win32::Utf8ToGbk(utf8);
}

inline QApplication& App() {
    static int argc = 1;
    static char name[] = "mfc_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = [] {
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        return new QApplication(argc, argv);
    }();
    return *app;
}

// The framework needs one application object; tests use this one.
class TestApp : public CWinApp {};
inline TestApp& TheTestApp() {
    static TestApp app;
    return app;
}

inline void Setup() {
    App();
    TheTestApp();
}

// Runs `step` once the innermost loop is running (e.g. the dialog's modal loop).
inline void Soon(std::function<void()> step, int ms = 0) {
    QTimer::singleShot(ms, &App(), std::move(step));
}

inline QWidget* Widget(const CWnd& w) {
    return mfc::bridge::WidgetFromHwnd(w.m_hWnd);
}
inline QWidget* Item(const CWnd& dialog, int id) {
    return mfc::bridge::WidgetFromHwnd(::GetDlgItem(dialog.m_hWnd, id));
}

// What a test waits for at most, in milliseconds: a bound against a hang, never a
// measure of the machine's speed.
constexpr int kPatience = 120000;

// Processes events until `done` or kPatience has passed.
inline bool WaitFor(const std::function<bool()>& done) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < kPatience) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        if (!done()) QThread::msleep(1);
    }
    return done();
}

}  // namespace mfc_test
