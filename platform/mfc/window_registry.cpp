// Window handles: the record of every widget handed out as an HWND, the routing of
// messages to a window's object or raw procedure, the stack of messages being handled,
// and the window-creation announcements that the skin toolkit listens to.
#include <QCursor>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdint>
#include <optional>
#include <unordered_map>

#include "platform/mfc/internal.h"
#include "platform/win32/seams.h"

namespace mfc::detail {
namespace {

// A handle is a slot of this table and the slot's generation: a slot is used again once
// its window has gone, under the next generation, so a handle kept past its window's end
// names nothing, whatever window has the slot (or the widget's address) now.
struct Slot {
    std::unique_ptr<WindowRecord> record;
    std::uint32_t generation = 1;
};

struct HandleTable {
    std::vector<Slot> entries;
    std::vector<std::uint32_t> free;
    std::unordered_map<QWidget*, std::uint32_t> byWidget;
};

HandleTable& Table() {
    static HandleTable table;
    return table;
}

HWND MakeHandle(std::uint32_t index, std::uint32_t generation) {
    const std::uintptr_t value =
        (static_cast<std::uintptr_t>(generation) << 32) | (static_cast<std::uintptr_t>(index) + 1);
    return reinterpret_cast<HWND>(value);
}

// The slot a handle names, while that slot still holds the same window.
Slot* SlotOf(HWND hwnd) {
    const auto value = reinterpret_cast<std::uintptr_t>(hwnd);
    const auto low = static_cast<std::uint32_t>(value & 0xFFFFFFFFu);
    const auto generation = static_cast<std::uint32_t>(value >> 32);
    if (low == 0) return nullptr;
    HandleTable& t = Table();
    const std::uint32_t index = low - 1;
    if (index >= t.entries.size()) return nullptr;
    Slot& slot = t.entries[index];
    if (!slot.record || slot.generation != generation) return nullptr;
    return &slot;
}

WindowRecord* Registered(QWidget* widget) {
    HandleTable& t = Table();
    auto it = t.byWidget.find(widget);
    return it == t.byWidget.end() ? nullptr : t.entries[it->second].record.get();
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
    WindowRecord* r = Registered(widget);
    if (!r || !r->widget || r->gone) return nullptr;
    return r;
}

WindowRecord* Record(HWND hwnd) {
    Slot* slot = SlotOf(hwnd);
    if (!slot) return nullptr;
    WindowRecord* r = slot->record.get();
    if (!r->widget || r->gone) return nullptr;
    return r;
}

WindowRecord& Ensure(QWidget* widget) {
    if (WindowRecord* r = Registered(widget)) return *r;  // live, or being destroyed
    HandleTable& t = Table();
    std::uint32_t index = 0;
    if (!t.free.empty()) {
        index = t.free.back();
        t.free.pop_back();
    } else {
        index = static_cast<std::uint32_t>(t.entries.size());
        t.entries.emplace_back();
    }
    Slot& slot = t.entries[index];
    slot.record = std::make_unique<WindowRecord>();
    slot.record->widget = widget;
    slot.record->handle = MakeHandle(index, slot.generation);
    t.byWidget[widget] = index;
    WindowRecord& ref = *slot.record;
    // The record goes with the widget; an attached object loses its handle, and the slot
    // is free for another window under a new generation.
    QObject::connect(widget, &QObject::destroyed, [widget]() {
        HandleTable& table = Table();
        auto it = table.byWidget.find(widget);
        if (it == table.byWidget.end()) return;
        const std::uint32_t at = it->second;
        table.byWidget.erase(it);
        Slot& gone = table.entries[at];
        std::unique_ptr<WindowRecord> record = std::move(gone.record);
        if (++gone.generation == 0) gone.generation = 1;
        table.free.push_back(at);
        if (record->permanent && record->permanent->m_hWnd == record->handle)
            record->permanent->m_hWnd = nullptr;
    });
    return ref;
}

HWND Handle(QWidget* widget) {
    return widget ? Ensure(widget).handle : nullptr;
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
    if (WindowRecord* r = Record(hwnd)) AnnounceCreated(r->widget);
}

void SetWindowProcedure(QWidget* widget, WindowProcedure procedure) {
    if (!widget) return;
    Ensure(widget).rawProcedure = std::move(procedure);
}

}  // namespace mfc::bridge
