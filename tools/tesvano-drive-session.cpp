// Seams and window hooks of tesvano-drive.
#include "tesvano-drive-session.h"

#include <QApplication>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <memory>

#include "platform/mfc/afxwin.h"
#include "platform/mfc/qt_bridge.h"
#include "platform/mfc/winuser.h"
#include "ui/resource_ids.h"

namespace drive {

namespace seams = win32::seams;

// Each Set call returns the handler it displaces, and the destructor hands these back. The lambdas
// capture `this` and read the answer fields when called, so a test may change an answer between
// two boxes, but the object must stay alive while its handlers are installed.
Seams::Seams() {
    previousSound_ =
        vfw::SetAudioOutputFactory([] { return std::make_unique<vfw::RecordingAudioOutput>(); });
    previousMessageBox_ = seams::SetMessageBoxHandler([this](const seams::MessageBoxCall& call) {
        record.messages.push_back(call);
        // The type also carries icon and default-button bits, which would defeat the comparison.
        // MB_YESNO | MB_ICONQUESTION is 0x24, and the mask leaves 0x04, MB_YESNO.
        const UINT buttons = call.type & MB_TYPEMASK;
        return buttons == MB_YESNO || buttons == MB_YESNOCANCEL ? yesNoAnswer : IDOK;
    });
    previousFileDialog_ = seams::SetFileDialogHandler([this](const seams::FileDialogCall& call) {
        record.fileDialogs.push_back(call);
        return fileAnswer;
    });
    previousBeep_ = seams::SetBeepHandler([this](UINT type) { record.beeps.push_back(type); });
    previousShellOpen_ = seams::SetShellOpenHandler([this](const seams::ShellOpenCall& call) {
        record.shellOpens.push_back(call);
        return shellResult;
    });
    previousFreeSpace_ = seams::SetFreeSpaceHandler([this](const std::string&) {
        // The hook runs before `freeBytes` is read, so a figure it sets already answers this same
        // query.
        if (onFreeSpaceQuery) onFreeSpaceQuery();
        return freeBytes;
    });
    previousPower_ = win32::power::SetBackend(power);
}

// Nested instances must end in reverse order of creation, or an older one's handlers would come
// back after it is gone.
Seams::~Seams() {
    vfw::SetAudioOutputFactory(std::move(previousSound_));
    seams::SetMessageBoxHandler(std::move(previousMessageBox_));
    seams::SetFileDialogHandler(std::move(previousFileDialog_));
    seams::SetBeepHandler(std::move(previousBeep_));
    seams::SetShellOpenHandler(std::move(previousShellOpen_));
    seams::SetFreeSpaceHandler(std::move(previousFreeSpace_));
    win32::power::SetBackend(std::move(previousPower_));
}

// The listener and the timer share one Watch, which keeps both callbacks and the cookie alive
// after this function returns. Without a match the listener stays registered.
void WhenShown(std::function<bool(HWND)> match, std::function<void(HWND)> action) {
    struct Watch {
        int cookie = 0;
        bool found = false;
        std::function<bool(HWND)> match;
        std::function<void(HWND)> action;
    };
    auto watch = std::make_shared<Watch>();
    watch->match = std::move(match);
    watch->action = std::move(action);
    // Windows are announced before they are shown (and before their initialisation), so
    // the action waits on a timer until the window is up; the timer fires inside the
    // window's own modal loop.
    watch->cookie = mfc::bridge::AddWindowCreationListener([watch](HWND hwnd) {
        // The listener stays registered until the timer's work is done, so `found` keeps a second
        // matching window from starting another timer.
        if (watch->found || !watch->match(hwnd)) return;
        watch->found = true;
        auto* timer = new QTimer();
        timer->setInterval(5);
        QObject::connect(timer, &QTimer::timeout, [watch, timer, hwnd] {
            QWidget* widget = mfc::bridge::WidgetFromHwnd(hwnd);
            // A hidden window is polled again 5 ms later. A null widget means the window went
            // before it was shown: the watch is then taken down without running the action.
            if (widget && !widget->isVisible()) return;
            // Stopped before the action, because an action that opens a modal loop would let the
            // timer fire again and act twice. The timer is inside its own signal here, hence
            // deleteLater.
            timer->stop();
            timer->deleteLater();
            mfc::bridge::RemoveWindowCreationListener(watch->cookie);
            if (widget) watch->action(hwnd);
        });
        timer->start();
    });
}

void WhenWidgetShown(std::string objectName, std::function<void(QWidget*)> action) {
    auto* timer = new QTimer();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, objectName, action] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (w->objectName() != QString::fromStdString(objectName) || !w->isVisible()) continue;
            timer->stop();
            timer->deleteLater();
            action(w);
            // Leaves the loop at once, as the action may have destroyed widgets still in the list.
            return;
        }
    });
    timer->start();
}

bool SaveScreenshot(QWidget* widget, const std::string& pngPath) {
    return widget && widget->grab().toImage().save(QString::fromStdString(pngPath), "PNG");
}

bool SaveScreenshot(HWND hwnd, const std::string& pngPath) {
    return SaveScreenshot(mfc::bridge::WidgetFromHwnd(hwnd), pngPath);
}

// The message goes straight to the dialog, whether or not the button is enabled. It returns only
// when the handler does, so a WhenShown for a modal box the click opens must be set up beforehand.
void ClickButton(HWND dialog, int id) {
    HWND button = ::GetDlgItem(dialog, id);
    ::SendMessage(dialog, WM_COMMAND,
                  static_cast<WPARAM>(MAKELPARAM(static_cast<WORD>(id), BN_CLICKED)),
                  reinterpret_cast<LPARAM>(button));
}

bool ChooseListEntry(HWND dialog, int id, int index) {
    auto* list = qobject_cast<QComboBox*>(mfc::bridge::WidgetFromHwnd(::GetDlgItem(dialog, id)));
    if (!list || index < 0 || index >= list->count()) return false;
    // Setting the index in code does not emit `activated`, so that signal is sent separately
    // below.
    list->setCurrentIndex(index);
    // What the list's pop-up emits when the user picks an entry.
    emit list->activated(index);
    return true;
}

}  // namespace drive

namespace drive {

void ClickCheckBox(HWND dialog, int id) {
    CWnd* window = CWnd::FromHandlePermanent(dialog);
    if (!window) return;
    const UINT state = window->IsDlgButtonChecked(id);
    // Flipped before the click, so that the handler reads the new state. An indeterminate box
    // becomes checked.
    window->CheckDlgButton(id, state == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED);
    ClickButton(dialog, id);
}

DropAnswer Drop(HWND dialog, const QMimeData& data, int actions) {
    DropAnswer answer;
    QWidget* over = mfc::bridge::WidgetFromHwnd(::GetDlgItem(dialog, IDC_SOURCE_PATH));
    QWidget* window = mfc::bridge::WidgetFromHwnd(dialog);
    if (!over || !window) return answer;
    const QPointF at = QRectF(over->rect()).center();
    const auto possible = static_cast<Qt::DropActions>(actions);
    QDragEnterEvent enter(at.toPoint(), possible, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(over, &enter);
    answer.entered = enter.isAccepted();
    if (answer.entered) {
        // The drop goes to the window, not the field, so the field's centre is converted through
        // global coordinates into the window's own.
        QDropEvent drop(window->mapFromGlobal(over->mapToGlobal(at)), possible, &data,
                        Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window, &drop);
        answer.dropped = drop.isAccepted();
        answer.action = drop.dropAction();
    }
    // The posted WM_DROPFILES, and any message it brings, come in the next turns.
    QApplication::processEvents();
    QApplication::processEvents();
    return answer;
}

DropAnswer DropFiles(HWND dialog, const std::vector<std::string>& utf8Paths) {
    QMimeData data;
    QList<QUrl> urls;
    for (const std::string& p : utf8Paths)
        urls << QUrl::fromLocalFile(QFileInfo(QString::fromStdString(p)).absoluteFilePath());
    data.setUrls(urls);
    return Drop(dialog, data, Qt::CopyAction | Qt::MoveAction);
}

}  // namespace drive
