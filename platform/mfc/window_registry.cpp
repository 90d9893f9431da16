// Window handles: the record of every widget handed out as an HWND, the routing of
// messages to a window's object or raw procedure, the stack of messages being handled,
// and the window-creation announcements that the skin toolkit listens to.
#include <QCursor>
#include <QElapsedTimer>
#include <QTimer>
#include <optional>
#include <unordered_map>

#include "platform/mfc/internal.h"
#include "platform/win32/seams.h"

namespace mfc::detail {
namespace {

std::unordered_map<QWidget*, std::unique_ptr<WindowRecord>>& Records() {
    static std::unordered_map<QWidget*, std::unique_ptr<WindowRecord>> records;
    return records;
}

std::vector<MessageFrame*>& Frames() {
    static std::vector<MessageFrame*> frames;
    return frames;
}

std::map<int, bridge::WindowCreationListener>& Listeners() {
    static std::map<int, bridge::WindowCreationListener> listeners;
    return listeners;
}

}  // namespace

WindowRecord* Record(QWidget* widget) {
    if (!widget) return nullptr;
    auto it = Records().find(widget);
    if (it == Records().end() || !it->second->widget || it->second->gone) return nullptr;
    return it->second.get();
}

WindowRecord* Record(HWND hwnd) {
    return Record(reinterpret_cast<QWidget*>(hwnd));
}

WindowRecord& Ensure(QWidget* widget) {
    if (WindowRecord* r = Record(widget)) return *r;
    if (auto it = Records().find(widget); it != Records().end())
        return *it->second;  // being destroyed
    auto record = std::make_unique<WindowRecord>();
    record->widget = widget;
    WindowRecord& ref = *record;
    Records()[widget] = std::move(record);
    // The record goes with the widget; an attached object loses its handle.
    QObject::connect(widget, &QObject::destroyed, [widget]() {
        auto it = Records().find(widget);
        if (it == Records().end()) return;
        std::unique_ptr<WindowRecord> gone = std::move(it->second);
        Records().erase(it);
        if (gone->permanent && gone->permanent->m_hWnd == Handle(widget))
            gone->permanent->m_hWnd = nullptr;
    });
    return ref;
}

MessageFrame* CurrentFrame() {
    return Frames().empty() ? nullptr : Frames().back();
}

DWORD TickNow() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return static_cast<DWORD>(clock.elapsed());
}

namespace {
std::optional<POINT>& EventPoint() {
    static std::optional<POINT> point;
    return point;
}
}  // namespace

void SetEventPoint(const POINT* point) {
    if (point)
        EventPoint() = *point;
    else
        EventPoint().reset();
}

POINT CursorScreenPosition() {
    if (EventPoint()) return *EventPoint();
    if (auto p = win32::seams::CursorPositionOverride()) return *p;
    const QPoint q = QCursor::pos();
    return POINT{q.x(), q.y()};
}

LRESULT Route(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool* defaultRan) {
    WindowRecord* record = Record(hwnd);
    if (defaultRan) *defaultRan = false;
    if (!record) return 0;
    MessageFrame frame;
    frame.msg.hwnd = hwnd;
    frame.msg.message = message;
    frame.msg.wParam = wParam;
    frame.msg.lParam = lParam;
    frame.msg.time = TickNow();
    frame.msg.pt = CursorScreenPosition();
    Frames().push_back(&frame);
    struct Pop {
        ~Pop() { Frames().pop_back(); }
    } pop;
    LRESULT result = 0;
    if (record->permanent) {
        result = record->permanent->WindowProc(message, wParam, lParam);
    } else if (record->rawProcedure) {
        auto procedure = record->rawProcedure;  // may drop itself
        result = procedure(hwnd, message, wParam, lParam);
    } else {
        CWnd* temporary = CWnd::FromHandle(hwnd);
        result = temporary ? temporary->WindowProc(message, wParam, lParam) : 0;
    }
    if (defaultRan) *defaultRan = frame.defaultRan;
    return result;
}

void AnnounceCreated(QWidget* widget) {
    Ensure(widget);
    auto listeners = Listeners();  // a listener may add or remove listeners
    for (auto& [cookie, listener] : listeners)
        if (listener && Record(widget)) listener(Handle(widget));
}

}  // namespace mfc::detail

namespace mfc::bridge {

using namespace mfc::detail;

QWidget* WidgetFromHwnd(HWND hwnd) {
    WindowRecord* r = Record(hwnd);
    return r ? r->widget.data() : nullptr;
}

HWND HwndFromWidget(QWidget* widget) {
    if (!widget) return nullptr;
    Ensure(widget);
    return Handle(widget);
}

const char* WindowClassName(HWND hwnd) {
    WindowRecord* r = Record(hwnd);
    if (!r) return "";
    switch (r->kind) {
        case WindowKind::Dialog:
            return "#32770";
        case WindowKind::Button:
        case WindowKind::CheckBox:
        case WindowKind::GroupBox:
            return "Button";
        case WindowKind::ComboBox:
            return "ComboBox";
        case WindowKind::Edit:
            return "Edit";
        case WindowKind::Static:
            return "Static";
        case WindowKind::Progress:
            return "msctls_progress32";
        case WindowKind::StatusBar:
            return "msctls_statusbar32";
        case WindowKind::Other:
            return "";
    }
    return "";
}

int AddWindowCreationListener(WindowCreationListener listener) {
    static int next = 0;
    Listeners()[++next] = std::move(listener);
    return next;
}

void RemoveWindowCreationListener(int cookie) {
    Listeners().erase(cookie);
}

void NotifyWindowCreated(HWND hwnd) {
    if (QWidget* w = reinterpret_cast<QWidget*>(hwnd); w && Record(w)) AnnounceCreated(w);
}

void SetWindowProcedure(QWidget* widget, WindowProcedure procedure) {
    if (!widget) return;
    Ensure(widget).rawProcedure = std::move(procedure);
}

}  // namespace mfc::bridge
