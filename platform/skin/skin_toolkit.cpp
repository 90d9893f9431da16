// The toolkit's state and its five operations. The state is the toolkit's own
// process-wide registry: the current skin, the default dialog object, the watch of the
// starting thread and the windows dressed so far with what they looked like before.
#include "platform/skin/skin_toolkit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QThread>
#include <QWidget>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/mfc/qt_bridge.h"
#include "platform/skin/skin_apply.h"
#include "platform/skin/skin_file.h"
#include "platform/win32/codepage.h"
#include "platform/win32/log.h"

namespace {

using skin::ObjectKind;
using skin::OriginalLook;
using skin::SkinFile;
using skin::SkinObject;

enum class Role { Frame, Dialog, Child };

struct Dressed {
    Role role;
    std::string object;  // the object's name; a child has its parent's
    OriginalLook original;
};

class WindowWatch;

struct ToolkitState {
    std::shared_ptr<const SkinFile> skin;
    std::string dialogDefault;
    WindowWatch* watch = nullptr;
    std::unordered_map<QWidget*, Dressed> dressed;
};

// Never destroyed: widgets may still be torn down after static destruction has begun.
ToolkitState& State() {
    static auto* state = new ToolkitState;
    return *state;
}

QWidget* WidgetOf(HWND window) {
    return mfc::bridge::WidgetFromHwnd(window);
}

// Widgets may only be touched on the application's thread; before there is an
// application there are no widgets to touch.
bool OnWidgetThread() {
    const QCoreApplication* app = QCoreApplication::instance();
    return app == nullptr || QThread::currentThread() == app->thread();
}

bool IsLiveWidget(QWidget* widget) {
    return widget != nullptr && QApplication::allWidgets().contains(widget);
}

const SkinObject* FindObject(std::string_view name, ObjectKind kind) {
    const auto& skin = State().skin;
    if (!skin) return nullptr;
    const SkinObject* object = skin->Find(name);
    return object && object->kind == kind ? object : nullptr;
}

ObjectKind KindFor(Role role) {
    return role == Role::Dialog ? ObjectKind::Dialog : ObjectKind::Frame;
}

// Looks the record's object up in the current skin and shows it, or ordinary drawing
// when the skin has no such object.
void Refresh(QWidget* widget, const Dressed& record) {
    if (record.role == Role::Child) {
        // A child follows its top window, whose object may be a frame or a dialog.
        const SkinObject* object = FindObject(record.object, ObjectKind::Frame);
        if (!object) object = FindObject(record.object, ObjectKind::Dialog);
        if (object) {
            skin::DressChild(widget, *object, record.original);
        } else {
            skin::Undress(widget, record.original);
        }
        return;
    }
    if (const SkinObject* object = FindObject(record.object, KindFor(record.role))) {
        skin::DressWindow(widget, *object, record.original);
    } else {
        skin::Undress(widget, record.original);
    }
}

void Remember(QWidget* widget, Role role, std::string object) {
    auto& dressed = State().dressed;
    dressed.insert_or_assign(widget, Dressed{role, std::move(object), OriginalLook::Of(widget)});
    // A later widget may reuse the address; the record must go with the widget.
    QObject::connect(widget, &QObject::destroyed, [widget] { State().dressed.erase(widget); });
}

void DressChildren(QWidget* parent, const std::string& object) {
    for (QWidget* child : parent->findChildren<QWidget*>()) {
        if (State().dressed.count(child)) continue;
        Remember(child, Role::Child, object);
        Refresh(child, State().dressed.at(child));
    }
}

// The object a new widget inherits from its nearest dressed ancestor, if any.
const Dressed* DressedAncestor(QWidget* widget) {
    for (QWidget* p = widget->parentWidget(); p; p = p->parentWidget()) {
        const auto it = State().dressed.find(p);
        if (it != State().dressed.end()) return &it->second;
    }
    return nullptr;
}

// Watches the windows of the starting thread. A dialog box is dressed with the default
// object named at the time it is created (the framework announces every window it
// makes, and platform pieces announce theirs), never later: a window created before the
// default was named, such as the main window, keeps its look. Controls created inside a
// dressed window are dressed as its children, whether they are announced (the
// framework's controls) or only polished before they are first shown (the pieces Qt's own
// dialogs make for themselves).
class WindowWatch : public QObject {
  public:
    explicit WindowWatch(QThread* thread) : thread_(thread) {
        cookie_ = mfc::bridge::AddWindowCreationListener([this](HWND window) {
            if (QThread::currentThread() != thread_) return;
            if (QWidget* widget = mfc::bridge::WidgetFromHwnd(window)) OnCreated(widget);
        });
    }
    ~WindowWatch() override { mfc::bridge::RemoveWindowCreationListener(cookie_); }
    WindowWatch(const WindowWatch&) = delete;
    WindowWatch& operator=(const WindowWatch&) = delete;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Polish && watched->isWidgetType() &&
            QThread::currentThread() == thread_) {
            auto* widget = static_cast<QWidget*>(watched);
            if (!widget->isWindow() || !qobject_cast<QDialog*>(widget)) DressAsChild(widget);
        }
        return false;
    }

  private:
    static void OnCreated(QWidget* widget) {
        auto& state = State();
        if (state.dressed.count(widget)) return;
        if (widget->isWindow() && qobject_cast<QDialog*>(widget)) {
            if (state.dialogDefault.empty()) return;
            if (!FindObject(state.dialogDefault, ObjectKind::Dialog)) return;
            Remember(widget, Role::Dialog, state.dialogDefault);
            Refresh(widget, state.dressed.at(widget));
            DressChildren(widget, state.dialogDefault);
            return;
        }
        DressAsChild(widget);
    }

    static void DressAsChild(QWidget* widget) {
        auto& state = State();
        if (state.dressed.count(widget)) return;
        if (const Dressed* ancestor = DressedAncestor(widget)) {
            const std::string object = ancestor->object;
            Remember(widget, Role::Child, object);
            Refresh(widget, state.dressed.at(widget));
        }
    }

    QThread* thread_;
    int cookie_ = 0;
};

// Reads a regular file whole, refusing anything larger than a skin may be. Opened
// without blocking, so a FIFO or device under the skin's name cannot stall start-up.
// `why` says what stopped it.
bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& out, std::string* why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        *why = std::strerror(errno);
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = "not a regular file";
        return false;
    }
    const std::string tooLarge = "larger than " + std::to_string(skin::kMaxFileSize) + " bytes";
    if (st.st_size < 0 || static_cast<std::uint64_t>(st.st_size) > skin::kMaxFileSize) {
        *why = tooLarge;
        return false;
    }
    out.clear();
    std::uint8_t buffer[16384];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) continue;
            *why = std::strerror(errno);
            return false;
        }
        if (got == 0) return true;
        // The file may grow after fstat; the cap still holds.
        if (out.size() + static_cast<std::size_t>(got) > skin::kMaxFileSize) {
            *why = tooLarge;
            return false;
        }
        out.insert(out.end(), buffer, buffer + got);
    }
}

}  // namespace

BOOL SkinToolkitStart(HINSTANCE, LPCSTR, void*, void*) {
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (!app || QThread::currentThread() != app->thread()) return FALSE;
    auto& state = State();
    if (state.watch) return TRUE;
    state.watch = new WindowWatch(QThread::currentThread());
    app->installEventFilter(state.watch);
    return TRUE;
}

BOOL SkinToolkitLoadFile(LPCSTR path) {
    if (path == nullptr || *path == '\0' || !OnWidgetThread()) return FALSE;
    std::vector<std::uint8_t> bytes;
    const std::string utf8 = win32::GbkToUtf8(path);
    std::error_code ignored;
    const std::string where = std::filesystem::absolute(utf8, ignored).string();
    std::string why;
    // Without a skin the windows are drawn the ordinary way: a note, not a failure.
    if (!ReadWholeFile(utf8, bytes, &why)) {
        win32::log::Note(win32::log::Category::Skin, "no skin from \"%s\": %s", where.c_str(),
                         why.c_str());
        return FALSE;
    }
    auto file = skin::DecodeSkinFile(bytes.data(), bytes.size());
    if (!file) {
        win32::log::Warning(win32::log::Category::Skin,
                            "\"%s\" is not a skin file of this version (its header, checksum "
                            "or a record is wrong): windows drawn the ordinary way",
                            where.c_str());
        return FALSE;
    }
    win32::log::Info(win32::log::Category::Skin, "skin \"%s\": %zu objects", where.c_str(),
                     file->objects.size());
    auto& state = State();
    state.skin = std::make_shared<const SkinFile>(std::move(*file));
    // Refreshing can polish widgets, and a watch may then add records: walk a copy.
    std::vector<QWidget*> widgets;
    for (const auto& [widget, record] : state.dressed) widgets.push_back(widget);
    for (QWidget* widget : widgets) {
        const auto it = state.dressed.find(widget);
        if (it != state.dressed.end()) Refresh(widget, it->second);
    }
    return TRUE;
}

BOOL SkinToolkitAttach(HWND window, LPCSTR objectName) {
    QWidget* widget = WidgetOf(window);
    if (objectName == nullptr || !QCoreApplication::instance() || !OnWidgetThread() ||
        !IsLiveWidget(widget))
        return FALSE;
    auto& state = State();
    if (state.dressed.count(widget)) return FALSE;
    const std::string name(objectName);
    if (!FindObject(name, ObjectKind::Frame)) return FALSE;
    Remember(widget, Role::Frame, name);
    Refresh(widget, state.dressed.at(widget));
    DressChildren(widget, name);
    return TRUE;
}

BOOL SkinToolkitSetDialogDefault(LPCSTR objectName) {
    auto& name = State().dialogDefault;
    name.clear();
    if (objectName) name.assign(objectName, ::strnlen(objectName, skin::kMaxNameLength));
    return TRUE;
}

void SkinToolkitStop() {
    auto& state = State();
    if (state.watch) {
        if (QCoreApplication::instance())
            QCoreApplication::instance()->removeEventFilter(state.watch);
        delete state.watch;
        state.watch = nullptr;
    }
    state.dialogDefault.clear();
    state.skin.reset();
    // The records stay: those windows are still dressed, and a later load or attach
    // must see them so.
}
