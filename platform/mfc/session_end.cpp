// The end of the session as a program meets it here: SIGTERM (the session manager, a
// shut-down, kill), SIGHUP (the terminal or the login session closed), SIGINT (Ctrl+C),
// and the X server going away. Each becomes WM_ENDSESSION for the program's top-level
// windows, as Windows sends it when the user logs off, on the user-interface thread
// and whatever loop is running (the system's own pump included); once they have
// handled it the process ends: by the same signal, so that its parent sees why, or
// with status 1 for the display gone, as Qt itself ends then.
//
// The signal handlers only write the signal's number into a pipe (the one call they
// make, write, is async-signal-safe); the pipe's reader on the Qt loop does the rest.
// The X server's loss is known to Qt only: it warns that "The X11 connection broke"
// and then exits the process from inside its event processing, so the warning is where
// the windows hear of it.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QSocketNotifier>
#include <QWidget>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/mfc/internal.h"
#include "platform/win32/log.h"

using namespace mfc::detail;

namespace {

constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

// The pipe's writing end, for the signal handler: set once, before any handler is.
int pipeWriteEnd = -1;
int& PipeWriteEnd() {
    return pipeWriteEnd;
}

extern "C" void OnEndingSignal(int signal) {
    const int saved = errno;
    const unsigned char number = static_cast<unsigned char>(signal);
    if (PipeWriteEnd() >= 0) {
        [[maybe_unused]] const ssize_t n = ::write(PipeWriteEnd(), &number, 1);
    }
    errno = saved;
}

QtMessageHandler& PreviousMessageHandler() {
    static QtMessageHandler previous = nullptr;
    return previous;
}

// Tells every top-level window of the framework that the session ends, then ends the
// process: by `signal` when it is one, else with status 1. Once.
[[noreturn]] void EndSession(int signal, const char* why) {
    win32::log::Note(win32::log::Category::Power, "the session ends: %s", why);
    std::vector<HWND> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (WindowRecord* r = Record(w); r && r->permanent) windows.push_back(r->handle);
    for (HWND hwnd : windows) ::SendMessage(hwnd, WM_ENDSESSION, TRUE, 0);
    win32::log::Note(win32::log::Category::Power, "the program ends: %s", why);
    if (signal > 0) {
        ::signal(signal, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, signal);
        ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
        ::raise(signal);
    }
    ::_exit(1);
}

bool& Ending() {
    static bool ending = false;
    return ending;
}

void OnQtMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (type == QtWarningMsg && message.startsWith(QLatin1String("The X11 connection broke")) &&
        !Ending()) {
        Ending() = true;
        EndSession(0, "the X server has gone");
    }
    if (QtMessageHandler previous = PreviousMessageHandler())
        previous(type, context, message);
    else
        qt_message_output(type, context, message);
}

}  // namespace

namespace mfc::detail {

void InstallSessionEnd() {
    if (PipeWriteEnd() >= 0) return;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        win32::log::Warning(win32::log::Category::Power,
                            "no pipe for the session's end: %s; signals end the program at once",
                            std::strerror(errno));
        return;
    }
    PipeWriteEnd() = fds[1];
    auto* reader = new QSocketNotifier(fds[0], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(reader, &QSocketNotifier::activated, [fd = fds[0]] {
        unsigned char number = 0;
        if (::read(fd, &number, 1) != 1 || Ending()) return;
        Ending() = true;
        const int signal = number;
        EndSession(signal, sigabbrev_np(signal)
                               ? (std::string("SIG") + sigabbrev_np(signal)).c_str()
                               : "a signal");
    });
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
    PreviousMessageHandler() = qInstallMessageHandler(OnQtMessage);
}

}  // namespace mfc::detail
