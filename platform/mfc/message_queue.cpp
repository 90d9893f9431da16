// The message queue for the system's own pump: posted messages first, then whatever the
// Qt event loop has waiting (input, paints), processed without the dialogs' keyboard
// handling, and last the windows' timer messages.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

#include "platform/mfc/internal.h"

using namespace mfc::detail;

namespace {

std::deque<MSG>& Posted() {
    static std::deque<MSG> queue;
    return queue;
}

// A window's timer that has elapsed while the system's pump ran: its one WM_TIMER
// message, waiting until nothing else does.
struct WaitingTimer {
    HWND hwnd;
    UINT_PTR id;
    DWORD since;  // when it elapsed
};
std::deque<WaitingTimer>& WaitingTimers() {
    static std::deque<WaitingTimer> timers;
    return timers;
}

// One pass of the caller's pump: the PeekMessage calls from the first one after a FALSE
// up to the next FALSE. A pass hands out each timer's message once at most, so a
// handler slower than its timer's period cannot keep the pass going: the caller gets
// control back after every pass, however long the handlers take.
struct Pass {
    bool open = false;
    int results = 0;  // TRUE results so far, Qt's events and timers
    std::vector<std::pair<HWND, UINT_PTR>> timersHanded;
};
Pass& CurrentPass() {
    static Pass pass;
    return pass;
}
BOOL EndPass() {
    CurrentPass() = Pass{};
    return FALSE;
}

bool HandedThisPass(const WaitingTimer& t) {
    const auto& handed = CurrentPass().timersHanded;
    return std::find(handed.begin(), handed.end(), std::make_pair(t.hwnd, t.id)) != handed.end();
}

// The first timer message the pass may still hand out; timers of windows that have gone
// are dropped on the way.
std::deque<WaitingTimer>::iterator NextTimer() {
    auto& timers = WaitingTimers();
    for (auto it = timers.begin(); it != timers.end();) {
        if (!Record(it->hwnd)) {
            it = timers.erase(it);
            continue;
        }
        if (!HandedThisPass(*it)) return it;
        ++it;
    }
    return timers.end();
}

void TimerMessage(const WaitingTimer& t, MSG* msg) {
    *msg = MSG{};
    msg->hwnd = t.hwnd;
    msg->message = WM_TIMER;
    msg->wParam = t.id;
    msg->time = t.since;
    msg->pt = CursorScreenPosition();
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
        if (remove & PM_REMOVE) q.erase(it);
        return TRUE;
    }
    if (QuitPosted() && !hwnd) {
        *msg = MSG{};
        msg->message = WM_QUIT;
        msg->wParam = static_cast<WPARAM>(QuitCode());
        if (remove & PM_REMOVE) QuitPosted() = false;
        return TRUE;
    }
    if (!(remove & PM_REMOVE)) {
        // Looking without taking: Qt's events cannot be left in place, timer messages can.
        const auto next = hwnd ? WaitingTimers().end() : NextTimer();
        if (next == WaitingTimers().end()) return FALSE;
        TimerMessage(*next, msg);
        return TRUE;
    }
    Pass& pass = CurrentPass();
    pass.open = true;
    // Endless event sources (an animation, a 0 ms timer) must not trap the caller.
    if (++pass.results > 256) return EndPass();
    QAbstractEventDispatcher* dispatcher = QThread::currentThread()->eventDispatcher();
    if (!dispatcher) return EndPass();
    bool processed;
    {
        LoopScope scope(mfc::bridge::LoopKind::Pump, nullptr);
        QCoreApplication::sendPostedEvents();
        processed = dispatcher->processEvents(QEventLoop::AllEvents);
    }
    if (processed || !Posted().empty()) {
        *msg = MSG{};
        msg->message = WM_NULL;
        msg->time = TickNow();
        msg->pt = CursorScreenPosition();
        return TRUE;
    }
    // Nothing else waits: a timer's message, as Windows makes them, last.
    const auto next = hwnd ? WaitingTimers().end() : NextTimer();
    if (next == WaitingTimers().end()) return EndPass();
    TimerMessage(*next, msg);
    pass.timersHanded.emplace_back(next->hwnd, next->id);
    WaitingTimers().erase(next);
    return TRUE;
}

namespace mfc::detail {

void TimerElapsed(HWND hwnd, UINT_PTR id) {
    if (mfc::bridge::InnermostLoop() != mfc::bridge::LoopKind::Pump) {
        // A modal loop, or Qt's own: delivered at once, and any message the pump still
        // held for it is the same tick.
        ForgetTimer(hwnd, id);
        Route(hwnd, WM_TIMER, id, 0);
        return;
    }
    auto& timers = WaitingTimers();
    const bool waiting = std::any_of(timers.begin(), timers.end(), [&](const WaitingTimer& t) {
        return t.hwnd == hwnd && t.id == id;
    });
    if (!waiting) timers.push_back({hwnd, id, TickNow()});
}

void ForgetTimer(HWND hwnd, UINT_PTR id) {
    auto& timers = WaitingTimers();
    timers.erase(
        std::remove_if(timers.begin(), timers.end(),
                       [&](const WaitingTimer& t) { return t.hwnd == hwnd && t.id == id; }),
        timers.end());
}

}  // namespace mfc::detail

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
