// AfxMessageBox on QMessageBox: captioned with the application's name, modal to the box
// the user works in (else the main window) and to nothing else; its own loop keeps timers
// and other messages flowing.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include "platform/mfc/internal.h"
#include "platform/win32/seams.h"

using namespace mfc::detail;

namespace {

// The bits under MB_ICONMASK form one value, so they are compared whole, not tested one by one.
// With none set the button set decides: MB_OK (0) and MB_OKCANCEL (1) get the exclamation mark,
// while MB_YESNO (4) gets the question mark.
QMessageBox::Icon IconFor(UINT type) {
    switch (type & MB_ICONMASK) {
        case MB_ICONHAND:
            return QMessageBox::Critical;
        case MB_ICONQUESTION:
            return QMessageBox::Question;
        case MB_ICONASTERISK:
            return QMessageBox::Information;
        case MB_ICONEXCLAMATION:
            return QMessageBox::Warning;
        default:
            // Without an icon the framework shows the exclamation mark for OK boxes.
            return (type & MB_TYPEMASK) <= MB_OKCANCEL ? QMessageBox::Warning
                                                       : QMessageBox::Question;
    }
}

}  // namespace

int AfxMessageBox(LPCSTR text, UINT type, UINT) {
    const std::string caption = AfxGetAppName() ? AfxGetAppName() : "";
    // A seam that is set answers in place of the box. It is asked before the application check, so
    // it works without a QApplication, and it gets null text as an empty string.
    if (const auto& seam = win32::seams::MessageBoxSeam())
        return seam({text ? text : "", caption, type});
    // Widgets need a QApplication; with none, or with only a core application, the call gives
    // IDCANCEL without showing anything.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return IDCANCEL;

    QWidget* owner = mfc::bridge::DefaultOwner();
    QMessageBox box(IconFor(type), ToQt(caption.c_str()), ToQt(text), QMessageBox::NoButton, owner);
    // Left to detect the format itself, Qt would render text that looks like HTML as markup.
    box.setTextFormat(Qt::PlainText);
    struct Choice {
        const char* label;
        int result;
        bool escape;
    };
    std::vector<Choice> choices;
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            choices = {{"确定", IDOK, false}, {"取消", IDCANCEL, true}};
            break;
        case MB_YESNO:
            choices = {{"是(&Y)", IDYES, false}, {"否(&N)", IDNO, true}};
            break;
        case MB_YESNOCANCEL:
            choices = {{"是(&Y)", IDYES, false}, {"否(&N)", IDNO, false}, {"取消", IDCANCEL, true}};
            break;
        case MB_RETRYCANCEL:
            choices = {{"重试(&R)", IDRETRY, false}, {"取消", IDCANCEL, true}};
            break;
        case MB_ABORTRETRYIGNORE:
            // No choice here is an escape, and Qt finds none by itself among several accept-role
            // buttons, so Esc does not end this box.
            choices = {{"中止(&A)", IDABORT, false},
                       {"重试(&R)", IDRETRY, false},
                       {"忽略(&I)", IDIGNORE, false}};
            break;
        default:
            choices = {{"确定", IDOK, true}};
            break;
    }
    std::vector<std::pair<QAbstractButton*, int>> buttons;
    for (const Choice& c : choices) {
        // Every button has the same role, so the role says nothing about the answer; the pairs in
        // `buttons` link each button to its result.
        QPushButton* b = box.addButton(QString::fromUtf8(c.label), QMessageBox::AcceptRole);
        buttons.emplace_back(b, c.result);
        if (c.escape) box.setEscapeButton(b);
    }
    box.setDefaultButton(static_cast<QPushButton*>(buttons.front().first));
    // A dialog box to whoever watches window creation (the skin toolkit).
    Ensure(&box).kind = WindowKind::Dialog;
    // The kind is set before this announcement, so a listener already finds a dialog when it looks
    // the window up.
    mfc::bridge::NotifyWindowCreated(mfc::bridge::HwndFromWidget(&box));
    mfc::bridge::RunModalLoop(&box, owner, mfc::bridge::LoopKind::MessageBox);
    for (auto& [button, result] : buttons)
        if (box.clickedButton() == button) return result;
    // Reached when the loop ended without a clicked button from the list: a plain OK box then
    // counts as confirmed, the others as cancelled.
    return (type & MB_TYPEMASK) == MB_OK ? IDOK : IDCANCEL;
}

int AfxMessageBox(UINT stringId, UINT type, UINT helpId) {
    CString text;
    text.LoadString(stringId);
    return AfxMessageBox(text, type, helpId);
}
