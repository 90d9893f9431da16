// The message queue for the system's own pump: posted messages first, then whatever the
// Qt event loop has waiting (input, paints, timers), processed without the dialogs'
// keyboard handling.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <deque>

#include "platform/mfc/internal.h"

using namespace mfc::detail;

namespace {

std::deque<MSG>& Posted() {
    static std::deque<MSG> queue;
    return queue;
}

// Counts the PeekMessage calls that went on to Qt's events since the count was last cleared. A
// call answered from the queue leaves it as it is.
int& RunOfTrue() {
    static int run = 0;
    return run;
}

// A null `hwnd` accepts messages for every window, and 0, 0 accepts every number; otherwise both
// ends of the range are included.
bool Matches(const MSG& m, HWND hwnd, UINT lo, UINT hi) {
    if (hwnd && m.hwnd != hwnd) return false;
    if (lo == 0 && hi == 0) return true;
    return m.message >= lo && m.message <= hi;
}

// Quitting is a flag beside the queue, not an entry in it, so that WM_QUIT comes out only after
// the posted messages that match.
bool& QuitPosted() {
    static bool posted = false;
    return posted;
}
int& QuitCode() {
    static int code = 0;
    return code;
}

}  // namespace

BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT lo, UINT hi, UINT remove) {
    if (!msg) return FALSE;
    auto& q = Posted();
    for (auto it = q.begin(); it != q.end(); ++it) {
        if (!Matches(*it, hwnd, lo, hi)) continue;
        *msg = *it;
        // Erasing invalidates `it`, so the function has to return without another step of the
        // loop.
        if (remove & PM_REMOVE) q.erase(it);
        return TRUE;
    }
    if (QuitPosted() && !hwnd) {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = static_cast<WPARAM>(QuitCode());
        // A look without PM_REMOVE leaves the flag up, and the next call reports WM_QUIT again.
        if (remove & PM_REMOVE) QuitPosted() = false;
        return TRUE;
    }
    if (!(remove & PM_REMOVE))
        return FALSE;  // looking without taking: Qt's events cannot be left in place
    // Endless event sources (an animation, a 0 ms timer) must not trap the caller.
    if (++RunOfTrue() > 256) {
        // 256 calls get through to Qt; the 257th gives FALSE, so the caller's idle work gets a
        // turn, and counting starts anew.
        RunOfTrue() = 0;
        return FALSE;
    }
    QAbstractEventDispatcher* dispatcher = QThread::currentThread()->eventDispatcher();
    if (!dispatcher) {
        RunOfTrue() = 0;
        return FALSE;
    }
    bool processed;
    {
        // The scope marks a pump as the innermost loop only while Qt's events run; it ends before
        // the caller dispatches anything.
        LoopScope scope(mfc::bridge::LoopKind::Pump, nullptr);
        QCoreApplication::sendPostedEvents();
        processed = dispatcher->processEvents(QEventLoop::AllEvents);
    }
    // A handler run just now may have posted a message. The call then still gives TRUE, and the
    // caller's next call finds that message in the queue.
    if (!processed && Posted().empty()) {
        RunOfTrue() = 0;
        return FALSE;
    }
    *msg = MSG{};
    // Qt has already delivered its events, so the caller gets an empty message that
    // DispatchMessage ignores.
    msg->message = WM_NULL;
    msg->time = TickNow();
    msg->pt = CursorScreenPosition();
    return TRUE;
}

BOOL TranslateMessage(const MSG* msg) {
    return msg && msg->message == WM_KEYDOWN ? TRUE : FALSE;
}

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg || msg->message == WM_NULL || !msg->hwnd) return 0;
    return Route(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // A null handle is accepted and queued, though DispatchMessage later drops such a message; a
    // handle without a record is refused.
    if (hwnd && !Record(hwnd)) return FALSE;
    MSG m;
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = TickNow();
    m.pt = CursorScreenPosition();
    Posted().push_back(m);
    // Outside a pump of the system's own the message is delivered by the running loop.
    if (QCoreApplication::instance())
        QTimer::singleShot(0, QCoreApplication::instance(), [] {
            MSG next;
            while (!Posted().empty()) {
                next = Posted().front();
                // The message leaves the queue before it is dispatched, since its handler may pump
                // or post and would otherwise meet it again. One timer empties the whole queue, so
                // the timers of later posts may find nothing to do.
                Posted().pop_front();
                DispatchMessage(&next);
            }
        });
    return TRUE;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WindowRecord* r = Record(hwnd);
    if (!r) return 0;
    // Such a window has nothing to route WM_CLOSE to, so its widget is closed directly.
    if (!r->permanent && !r->rawProcedure && r->kind == WindowKind::Other && message == WM_CLOSE) {
        r->widget->close();
        return 0;
    }
    return Route(hwnd, message, wParam, lParam);
}

void PostQuitMessage(int exitCode) {
    QuitPosted() = true;
    QuitCode() = exitCode;
    // The flag serves callers of PeekMessage, this call ends a running Qt event loop; either may
    // be driving the program.
    if (QCoreApplication::instance()) QCoreApplication::exit(exitCode);
}

DWORD GetMessagePos() {
    const MSG* m = CWnd::GetCurrentMessage();
    const POINT p = m->message ? m->pt : CursorScreenPosition();
    // Each coordinate keeps its low 16 bits, x in the low word: an x of -8, left of the primary
    // screen, becomes 0xFFF8 and must be read back as signed.
    return static_cast<DWORD>(MAKELPARAM(static_cast<WORD>(p.x), static_cast<WORD>(p.y)));
}

BOOL GetCursorPos(POINT* point) {
    if (!point) return FALSE;
    *point = CursorScreenPosition();
    return TRUE;
}
