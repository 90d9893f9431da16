// The Qt window behind a framework dialog: it turns the window system's events (paint,
// close box, window-state changes, resizing) into the dialog's messages and leaves
// keyboard handling to the framework's rules.
#pragma once

#include <QDialog>

namespace mfc::detail {

class DialogWidget : public QDialog {
    Q_OBJECT

  public:
    using QDialog::QDialog;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void reject() override {}
    void accept() override {}
};

}  // namespace mfc::detail
