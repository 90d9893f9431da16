// Modality as the platform has it: a modal box disables its owner window and runs a loop
// of its own; windows it does not own (the player, an unowned chooser, the main window
// under an unowned box) keep their input. Qt's application modality would block every
// other window of the program, the close boxes of the player and the chooser among them,
// so every box here is modal to its owner's window alone, and one without an owner to
// nothing.
#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QPointer>

#include "platform/mfc/internal.h"

using namespace mfc::detail;

namespace mfc::detail {

void MakeModalTo(QWidget* box, QWidget* owner) {
    // Blocks the owner's window (and the windows that own it), nothing else.
    box->setWindowModality(owner ? Qt::WindowModal : Qt::NonModal);
}

namespace {

// Qt's own dialogs run their boxes with QDialog::exec, which makes a box without an
// explicit modality modal to the whole application (a file dialog's "replace the file?").
// A box that has an owner is turned into one modal to that owner before it is shown.
class OwnedBoxFilter : public QObject {
  public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Polish) return false;
        auto* box = qobject_cast<QDialog*>(watched);
        if (box && box->isWindow() && box->parentWidget() &&
            box->windowModality() == Qt::ApplicationModal) {
            // Through no modality first: the window system's side takes a new modality
            // only when the box's modal state changes.
            box->setWindowModality(Qt::NonModal);
            MakeModalTo(box, box->parentWidget()->window());
        }
        return false;
    }
};

}  // namespace

void InstallModalityFilter() {
    // Owned by the application: a later application object gets its own.
    static QPointer<OwnedBoxFilter> filter;
    if (!filter && QCoreApplication::instance()) {
        filter = new OwnedBoxFilter;
        filter->setParent(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(filter);
    }
}

}  // namespace mfc::detail

namespace mfc::bridge {

QWidget* DefaultOwner() {
    // The innermost box whose own loop runs is the one the user works in.
    if (QWidget* box = InnermostLoopWindow()) return box->window();
    if (CWnd* main = AfxGetMainWnd())
        if (QWidget* w = WidgetFromHwnd(main->m_hWnd)) return w->window();
    return QApplication::activeWindow();
}

int RunModalLoop(QDialog* box, QWidget* owner, LoopKind kind) {
    InstallModalityFilter();
    if (owner) owner = owner->window();
    if (owner && box->parentWidget() != owner) box->setParent(owner, box->windowFlags());
    MakeModalTo(box, owner);
    QEventLoop loop;
    bool done = false;
    QPointer<QDialog> guard(box);
    const QMetaObject::Connection finished =
        QObject::connect(box, &QDialog::finished, &loop, [&done, &loop] {
            done = true;
            loop.quit();
        });
    LoopScope scope(kind, box);
    box->show();
    if (!done && guard) loop.exec(QEventLoop::DialogExec);
    QObject::disconnect(finished);
    if (!guard) return QDialog::Rejected;
    box->hide();
    return box->result();
}

}  // namespace mfc::bridge
